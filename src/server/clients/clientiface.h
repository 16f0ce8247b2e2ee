// What the server core needs of its client records: the state machine of a
// connected peer, the record's serialization version, and the sends that
// take their channel and reliability from the message table. The records
// and their table (login, media, block sending) are built over this
// interface by the client services.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "net/protocol/networkprotocol.h"

class NetworkPacket;

// Ordered: "at least state X" is a numeric comparison.
enum ClientState
{
	CS_Invalid,
	CS_Disconnecting,
	CS_Denied,
	CS_Created,
	CS_HelloSent,
	CS_AwaitingInit2,
	CS_InitDone,
	CS_DefinitionsSent,
	CS_Active,
	CS_SudoMode
};

enum ClientStateEvent
{
	CSE_ServerHello,
	CSE_AuthAccepted,
	CSE_GotInit2,
	CSE_SetDenied,
	CSE_SetDefinitionsSent,
	CSE_ClientReady,
	CSE_SudoSuccess,
	CSE_SudoLeave,
	CSE_Disconnect
};

constexpr u8 SER_FMT_VER_INVALID = 255;

class RemoteClient
{
public:
	explicit RemoteClient(session_t peer_id) : m_peer_id(peer_id) {}
	virtual ~RemoteClient() = default;

	session_t getPeerId() const { return m_peer_id; }
	virtual ClientState getState() const = 0;
	virtual u8 getSerializationVersion() const = 0;

private:
	const session_t m_peer_id;
};

class ClientInterface
{
public:
	virtual ~ClientInterface() = default;

	// The record when its state is at least min_state, else null. Takes the
	// client list's lock.
	virtual RemoteClient *getClientNoEx(session_t peer_id, ClientState min_state) = 0;
	// CS_Invalid without a record.
	virtual ClientState getClientState(session_t peer_id) = 0;
	virtual std::vector<session_t> getClientIDs(ClientState min_state = CS_Active) = 0;
	// Applies the event; throws ClientStateError for a transition the
	// record's state does not allow (never for CSE_SetDenied).
	virtual void event(session_t peer_id, ClientStateEvent event) = 0;
	// Channel and reliability come from the message's table entry.
	virtual void send(session_t peer_id, NetworkPacket *pkt) = 0;
	virtual void sendToAll(NetworkPacket *pkt, ClientState min_state = CS_Active) = 0;
};
