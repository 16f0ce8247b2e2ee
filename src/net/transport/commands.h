// The records by which work reaches a connection's send thread (commands)
// and news reaches the connection's owner (events). Both are filled
// completely before they are queued and never changed afterwards; they
// travel as shared pointers through mutex-guarded first-in-first-out queues.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/encoding/pointer.h"
#include "base/system/types.h"
#include "base/threads/mutexed_queue.h"
#include "net/protocol/networkprotocol.h"
#include "net/transport/address.h"
#include "net/transport/packets.h"

class NetworkPacket;

namespace con
{

enum ConnectionCommandType : u32
{
	CONNCMD_NONE = 0,
	CONNCMD_CONNECT,
	CONNCMD_DISCONNECT,
	CONNCMD_DISCONNECT_PEER,
	CONNCMD_SEND,
	CONNCMD_SEND_TO_ALL,
	CONCMD_ACK,
	CONCMD_CREATE_PEER,
	CONNCMD_RESEND_ONE,
	CONNCMD_PEER_ID_SET,
};

struct ConnectionCommand;
typedef std::shared_ptr<ConnectionCommand> ConnectionCommandPtr;

struct ConnectionCommand
{
	explicit ConnectionCommand(ConnectionCommandType type_) : type(type_) {}
	ConnectionCommand(const ConnectionCommand &) = delete;
	ConnectionCommand &operator=(const ConnectionCommand &) = delete;

	ConnectionCommandType type = CONNCMD_NONE;
	Address address;                      // CONNECT: the server
	session_t peer_id = PEER_ID_INEXISTENT;
	u8 channelnum = 0;
	Buffer<u8> data;                      // a message, or a control packet when raw
	bool reliable = false;
	// data is already a whole packet body, sent as one reliable packet
	// without framing or splitting.
	bool raw = false;
	// The rest of a message whose bytes many messages share (a map block's,
	// for every client that gets it): the send thread joins it to data, so
	// that the sender's thread copies none of it.
	std::shared_ptr<const std::string> shared_tail;

	static ConnectionCommandPtr create(ConnectionCommandType type);
	static ConnectionCommandPtr connect(const Address &address);
	static ConnectionCommandPtr disconnect();
	static ConnectionCommandPtr disconnect_peer(session_t peer_id);
	// The packet's raw form (empty for command id 0).
	static ConnectionCommandPtr send(session_t peer_id, u8 channelnum,
			const NetworkPacket *pkt, bool reliable);
	// A message of the command, its head and then the shared tail.
	static ConnectionCommandPtr sendWithSharedTail(session_t peer_id, u8 channelnum,
			u16 command, std::string_view head, std::shared_ptr<const std::string> tail,
			bool reliable);
	// Joins a shared tail to data; nothing for a command without one.
	void joinSharedTail();
	// The 4-byte acknowledgement of seqnum, unreliable.
	static ConnectionCommandPtr ack(session_t peer_id, u8 channelnum, u16 seqnum);
	// The 4-byte peer id assignment for a new peer: channel 0, reliable, raw.
	static ConnectionCommandPtr createPeer(session_t peer_id);
	static ConnectionCommandPtr resend_one(session_t peer_id);
	static ConnectionCommandPtr peer_id_set(session_t own_peer_id);
};

enum ConnectionEventType : u32
{
	CONNEVENT_NONE = 0,
	CONNEVENT_DATA_RECEIVED,
	CONNEVENT_PEER_ADDED,
	CONNEVENT_PEER_REMOVED,
};

// The kind's name, "Invalid ConnectionEvent" for a value outside the set.
const char *describe_connection_event_type(u32 type);

struct ConnectionEvent;
typedef std::shared_ptr<ConnectionEvent> ConnectionEventPtr;

struct ConnectionEvent
{
	explicit ConnectionEvent(ConnectionEventType type_) : type(type_) {}
	ConnectionEvent(const ConnectionEvent &) = delete;
	ConnectionEvent &operator=(const ConnectionEvent &) = delete;

	ConnectionEventType type;
	session_t peer_id = 0;
	Buffer<u8> data;      // DATA_RECEIVED: u16 command id, then the payload
	// DATA_RECEIVED from the receive side: the message with its payload
	// ready to be taken over, used instead of data when has_message.
	ReceivedMessage message;
	bool has_message = false;
	bool timeout = false; // PEER_REMOVED: the peer timed out
	Address address;      // PEER_ADDED, PEER_REMOVED

	const char *describe() const { return describe_connection_event_type(type); }

	static ConnectionEventPtr create(ConnectionEventType type);
	static ConnectionEventPtr dataReceived(session_t peer_id, const Buffer<u8> &data);
	static ConnectionEventPtr dataReceived(session_t peer_id, Buffer<u8> &&data);
	static ConnectionEventPtr dataReceived(session_t peer_id, ReceivedMessage &&message);
	static ConnectionEventPtr peerAdded(session_t peer_id, const Address &address);
	static ConnectionEventPtr peerRemoved(session_t peer_id, bool timeout,
			const Address &address);
};

// Any thread may push; one consumer pops (the send thread for commands,
// the owner for events). Each post of the semaphore matches one element.
typedef MutexedQueue<ConnectionCommandPtr> ConnectionCommandQueue;
typedef MutexedQueue<ConnectionEventPtr> ConnectionEventQueue;

} // namespace con
