#include "net/transport/commands.h"

#include <cstring>

#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/packets.h"

namespace con
{

namespace
{

Buffer<u8> control_packet(ControlType type, u16 value)
{
	Buffer<u8> b(4);
	writeU8(*b, PACKET_TYPE_CONTROL);
	writeU8(*b + 1, type);
	writeU16(*b + 2, value);
	return b;
}

} // namespace

ConnectionCommandPtr ConnectionCommand::create(ConnectionCommandType type)
{
	return std::allocate_shared<ConnectionCommand>(BlockAllocator<ConnectionCommand>(), type);
}

ConnectionCommandPtr ConnectionCommand::connect(const Address &address)
{
	auto c = create(CONNCMD_CONNECT);
	c->address = address;
	return c;
}

ConnectionCommandPtr ConnectionCommand::disconnect()
{
	return create(CONNCMD_DISCONNECT);
}

ConnectionCommandPtr ConnectionCommand::disconnect_peer(session_t peer_id)
{
	auto c = create(CONNCMD_DISCONNECT_PEER);
	c->peer_id = peer_id;
	return c;
}

ConnectionCommandPtr ConnectionCommand::send(session_t peer_id, u8 channelnum,
		const NetworkPacket *pkt, bool reliable)
{
	auto c = create(CONNCMD_SEND);
	c->peer_id = peer_id;
	c->channelnum = channelnum;
	c->reliable = reliable;
	c->data = pkt->oldForgePacket();
	return c;
}

ConnectionCommandPtr ConnectionCommand::sendWithSharedTail(session_t peer_id, u8 channelnum,
		u16 command, std::string_view head, std::shared_ptr<const std::string> tail,
		bool reliable)
{
	auto c = create(CONNCMD_SEND);
	c->peer_id = peer_id;
	c->channelnum = channelnum;
	c->reliable = reliable;
	c->data = Buffer<u8>::unfilled(2 + head.size());
	writeU16(*c->data, command);
	if (!head.empty())
		std::memcpy(*c->data + 2, head.data(), head.size());
	c->shared_tail = std::move(tail);
	return c;
}

void ConnectionCommand::joinSharedTail()
{
	if (!shared_tail)
		return;
	const size_t head = data.getSize();
	Buffer<u8> whole = Buffer<u8>::unfilled(head + shared_tail->size());
	std::memcpy(*whole, *data, head);
	if (!shared_tail->empty())
		std::memcpy(*whole + head, shared_tail->data(), shared_tail->size());
	data = std::move(whole);
	shared_tail.reset();
}

ConnectionCommandPtr ConnectionCommand::ack(session_t peer_id, u8 channelnum, u16 seqnum)
{
	auto c = create(CONCMD_ACK);
	c->peer_id = peer_id;
	c->channelnum = channelnum;
	c->data = control_packet(CONTROLTYPE_ACK, seqnum);
	return c;
}

ConnectionCommandPtr ConnectionCommand::createPeer(session_t peer_id)
{
	auto c = create(CONCMD_CREATE_PEER);
	c->peer_id = peer_id;
	c->channelnum = 0;
	c->reliable = true;
	c->raw = true;
	c->data = control_packet(CONTROLTYPE_SET_PEER_ID, peer_id);
	return c;
}

ConnectionCommandPtr ConnectionCommand::resend_one(session_t peer_id)
{
	auto c = create(CONNCMD_RESEND_ONE);
	c->peer_id = peer_id;
	c->channelnum = 0;
	c->reliable = true;
	return c;
}

ConnectionCommandPtr ConnectionCommand::peer_id_set(session_t own_peer_id)
{
	auto c = create(CONNCMD_PEER_ID_SET);
	c->peer_id = own_peer_id;
	return c;
}

const char *describe_connection_event_type(u32 type)
{
	switch (type) {
	case CONNEVENT_NONE:
		return "CONNEVENT_NONE";
	case CONNEVENT_DATA_RECEIVED:
		return "CONNEVENT_DATA_RECEIVED";
	case CONNEVENT_PEER_ADDED:
		return "CONNEVENT_PEER_ADDED";
	case CONNEVENT_PEER_REMOVED:
		return "CONNEVENT_PEER_REMOVED";
	}
	return "Invalid ConnectionEvent";
}

ConnectionEventPtr ConnectionEvent::create(ConnectionEventType type)
{
	// Made on the receiving thread and freed on the owner's, one per
	// message: from the blocks the two trade, not the heap's arenas.
	return std::allocate_shared<ConnectionEvent>(BlockAllocator<ConnectionEvent>(), type);
}

ConnectionEventPtr ConnectionEvent::dataReceived(session_t peer_id, const Buffer<u8> &data)
{
	auto e = create(CONNEVENT_DATA_RECEIVED);
	e->peer_id = peer_id;
	e->data = data;
	return e;
}

ConnectionEventPtr ConnectionEvent::dataReceived(session_t peer_id, Buffer<u8> &&data)
{
	auto e = create(CONNEVENT_DATA_RECEIVED);
	e->peer_id = peer_id;
	e->data = std::move(data);
	return e;
}

ConnectionEventPtr ConnectionEvent::dataReceived(session_t peer_id, ReceivedMessage &&message)
{
	auto e = create(CONNEVENT_DATA_RECEIVED);
	e->peer_id = peer_id;
	e->message = std::move(message);
	e->has_message = true;
	return e;
}

ConnectionEventPtr ConnectionEvent::peerAdded(session_t peer_id, const Address &address)
{
	auto e = create(CONNEVENT_PEER_ADDED);
	e->peer_id = peer_id;
	e->address = address;
	return e;
}

ConnectionEventPtr ConnectionEvent::peerRemoved(session_t peer_id, bool timeout,
		const Address &address)
{
	auto e = create(CONNEVENT_PEER_REMOVED);
	e->peer_id = peer_id;
	e->timeout = timeout;
	e->address = address;
	return e;
}

} // namespace con
