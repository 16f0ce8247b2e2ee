// What the server and the client see of the reliable-UDP transport: the
// connection interface they hold, the callbacks they implement, and the
// function that makes a connection.
//
// A connection runs two threads of its own ("ConnectionSend" and
// "ConnectionReceive"). Its owner talks to them only through the
// operations below: sends and connects become commands for the send
// thread; messages and peer arrivals and departures come back as events
// that ReceiveTimeoutMs hands out, calling the PeerHandler on the owner's
// own thread. The implementation lives beside it (connection.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/system/types.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/networkprotocol.h"
#include "net/transport/address.h"

class UDPSocket;

namespace con
{

// Round-trip statistics of one peer, in seconds (getPeerStat).
enum rtt_stat_type
{
	MIN_RTT,
	MAX_RTT,
	AVG_RTT,
	MIN_JITTER,
	MAX_JITTER,
	AVG_JITTER
};

// Transfer rates of the link to the server, in KiB/s (getLocalStat).
enum rate_stat_type
{
	CUR_KBPS_SENT,
	AVG_KBPS_SENT,
	CUR_KBPS_RECEIVED,
	AVG_KBPS_RECEIVED,
	CUR_KBPS_LOST,
	AVG_KBPS_LOST
};

// What the owner's peer callbacks see of a peer.
class IPeer
{
public:
	explicit IPeer(session_t id_) : id(id_) {}
	virtual ~IPeer() = default;

	const session_t id;
};

// Implemented by the connection's owner. Both calls come from inside
// ReceiveTimeoutMs on the owner's thread; the peer passed lives only for
// the call.
class PeerHandler
{
public:
	virtual ~PeerHandler() = default;
	virtual void peerAdded(IPeer *peer) = 0;
	// timeout: the peer stopped answering (rather than leaving or being
	// disconnected).
	virtual void deletingPeer(IPeer *peer, bool timeout) = 0;
};

class IConnection
{
public:
	virtual ~IConnection() = default;

	// Client side: make the server peer and say hello to it.
	virtual void Connect(Address address) = 0;
	// Client side: the server peer exists and has given us our id.
	virtual bool Connected() = 0;
	// Tells every peer goodbye; the peers stay until they time out.
	virtual void Disconnect() = 0;
	// Tells one peer goodbye and removes it once that is sent.
	virtual void DisconnectPeer(session_t peer_id) = 0;

	// The next message into pkt (an empty packet), waiting up to
	// timeout_ms for each event; peer events on the way go to the
	// PeerHandler. False when nothing arrived in time.
	virtual bool ReceiveTimeoutMs(NetworkPacket *pkt, u32 timeout_ms) = 0;

	// Queues one message for the peer. Throws BaseException, queuing
	// nothing, for a message too large to be sent whole.
	virtual void Send(session_t peer_id, u8 channelnum, NetworkPacket *pkt,
			bool reliable) = 0;
	// The same, but the datagrams always leave from the send thread, even
	// where Send would send them on the caller's: for bulk data (map
	// blocks) whose sender has its own work to get on with.
	virtual void SendFromSendThread(session_t peer_id, u8 channelnum, NetworkPacket *pkt,
			bool reliable)
	{
		Send(peer_id, channelnum, pkt, reliable);
	}
	// The message of the command whose payload is head, then tail, from
	// the send thread like SendFromSendThread: tail, whose bytes many
	// messages share (a map block's for each client that gets it), is
	// referred to, not copied, on the caller's thread.
	virtual void SendWithSharedTail(session_t peer_id, u8 channelnum, u16 command,
			std::string_view head, const std::shared_ptr<const std::string> &tail,
			bool reliable)
	{
		NetworkPacket pkt(command, (u32)(head.size() + tail->size()), peer_id);
		pkt.putRawString(head);
		pkt.putRawString(*tail);
		SendFromSendThread(peer_id, channelnum, &pkt, reliable);
	}

	// Whether sends queued earlier still wait for the send thread: an owner
	// queueing faster than it moves them can hold back what a later call
	// replaces anyway. A transport without such a thread has none waiting.
	virtual bool sendsWaiting() const { return false; }

	virtual session_t GetPeerID() const = 0;
	// Throws PeerNotFoundException for an unknown peer.
	virtual Address GetPeerAddress(session_t peer_id) = 0;
	// -1 for an unknown peer or a statistic without a value yet.
	virtual float getPeerStat(session_t peer_id, rtt_stat_type type) = 0;
	// The link to the server, summed over its channels; 0 without one.
	virtual float getLocalStat(rate_stat_type type) = 0;

	// Server side: peers made from now on may hold only this many bytes of
	// unfinished split messages until the owner says they have logged in
	// (0, as at the start: logins make no difference).
	virtual void setSplitAllowanceBeforeLogin(u64 bytes) = 0;
	// The peer has logged in: it may hold the full allowance.
	virtual void setPeerLoggedIn(session_t peer_id) = 0;
};

// A running connection with 512-byte datagrams and a 30-second peer
// time-out over the given socket: the dedicated server hands in the socket
// it bound, a client an ephemeral one of the server address's family.
std::unique_ptr<IConnection> createZMP(bool is_server, UDPSocket &&socket,
		PeerHandler *handler);

} // namespace con
