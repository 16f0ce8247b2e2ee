// Helpers for the connection tests: loopback sockets, the recording
// stand-in for the owner's peer callbacks, hand-made datagrams and a raw
// socket that speaks the datagram format without a connection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/packets.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"

namespace vxtest
{

inline UDPSocket loopback_socket()
{
	sockets_init();
	UDPSocket s;
	s.Bind(Address(127, 0, 0, 1, 0));
	return s;
}

inline Address loopback_address(const UDPSocket &s)
{
	return Address(127, 0, 0, 1, s.GetLocalAddress().getPort());
}

// Records the owner's peer callbacks; they run on the owner's thread.
class RecordingHandler : public con::PeerHandler
{
public:
	struct Call
	{
		bool added;
		session_t id;
		bool timeout;
		bool operator==(const Call &o) const
		{
			return added == o.added && id == o.id && timeout == o.timeout;
		}
	};

	void peerAdded(con::IPeer *peer) override { calls.push_back({true, peer->id, false}); }
	void deletingPeer(con::IPeer *peer, bool timeout) override
	{
		calls.push_back({false, peer->id, timeout});
	}

	std::vector<Call> calls;
};

struct Message
{
	session_t peer_id;
	u16 command;
	std::string payload;
};

// The next message, or nothing within the time; peer events on the way go
// to the connection's handler.
inline std::optional<Message> receive_message(con::IConnection &c, int timeout_ms)
{
	const auto deadline = std::chrono::steady_clock::now() +
			std::chrono::milliseconds(timeout_ms);
	for (;;) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now()).count();
		if (left < 0)
			return std::nullopt;
		NetworkPacket pkt;
		if (c.ReceiveTimeoutMs(&pkt, (u32)std::min<long long>(left, 50))) {
			return Message{pkt.getPeerId(), pkt.getCommand(),
					std::string(pkt.getRemainingNoCopy())};
		}
	}
}

// Calls ReceiveTimeoutMs until the condition holds or the time passes;
// messages on the way are kept in *messages when given.
template <typename Pred>
bool pump_until(con::IConnection &c, Pred pred, int timeout_ms,
		std::vector<Message> *messages = nullptr)
{
	const auto deadline = std::chrono::steady_clock::now() +
			std::chrono::milliseconds(timeout_ms);
	while (!pred()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		NetworkPacket pkt;
		if (c.ReceiveTimeoutMs(&pkt, 10) && messages) {
			messages->push_back(Message{pkt.getPeerId(), pkt.getCommand(),
					std::string(pkt.getRemainingNoCopy())});
		}
	}
	return true;
}

inline NetworkPacket make_packet(u16 command, const std::string &payload)
{
	NetworkPacket pkt(command, (u32)payload.size());
	if (!payload.empty())
		pkt.putRawString(payload);
	return pkt;
}

// Hand-made datagrams

typedef std::vector<u8> Bytes;

inline Bytes datagram(session_t sender, u8 channel, const Bytes &body,
		u32 protocol = con::PROTOCOL_ID)
{
	Bytes d(con::BASE_HEADER_SIZE);
	writeU32(d.data(), protocol);
	writeU16(d.data() + 4, sender);
	d[6] = channel;
	d.insert(d.end(), body.begin(), body.end());
	return d;
}

inline Bytes reliable(u16 seqnum, const Bytes &inner)
{
	Bytes b{con::PACKET_TYPE_RELIABLE, (u8)(seqnum >> 8), (u8)seqnum};
	b.insert(b.end(), inner.begin(), inner.end());
	return b;
}

// An original packet carrying a message of the command and payload.
inline Bytes original(u16 command, const std::string &payload)
{
	Bytes b{con::PACKET_TYPE_ORIGINAL, (u8)(command >> 8), (u8)command};
	b.insert(b.end(), payload.begin(), payload.end());
	return b;
}

inline Bytes control(u8 type)
{
	return Bytes{con::PACKET_TYPE_CONTROL, type};
}

inline Bytes control(u8 type, u16 value)
{
	return Bytes{con::PACKET_TYPE_CONTROL, type, (u8)(value >> 8), (u8)value};
}

// A socket on 127.0.0.1 that speaks the datagram format by hand.
class RawPeer
{
public:
	RawPeer() : sock(loopback_socket()) { sock.setTimeoutMs(0); }

	Address address() const { return loopback_address(sock); }

	void send(const Address &to, const Bytes &d)
	{
		sock.Send(to, d.data(), (int)d.size());
	}

	// The next datagram within the time, or nothing.
	std::optional<Bytes> receive(int timeout_ms)
	{
		u8 buf[2048];
		Address from;
		sock.setTimeoutMs(timeout_ms);
		const int n = sock.Receive(from, buf, sizeof(buf));
		if (n < 0)
			return std::nullopt;
		return Bytes(buf, buf + n);
	}

	// Datagrams until none arrives for quiet_ms.
	std::vector<Bytes> drain(int quiet_ms)
	{
		std::vector<Bytes> all;
		while (auto d = receive(quiet_ms))
			all.push_back(*d);
		return all;
	}

	UDPSocket sock;
};

inline bool is_control(const Bytes &d, u8 type)
{
	return d.size() >= 9 && d[7] == con::PACKET_TYPE_CONTROL && d[8] == type;
}

// The inner packet of a reliable datagram starts at offset 10.
inline bool is_reliable_control(const Bytes &d, u8 type)
{
	return d.size() >= 12 && d[7] == con::PACKET_TYPE_RELIABLE &&
			d[10] == con::PACKET_TYPE_CONTROL && d[11] == type;
}

inline u16 u16_at(const Bytes &d, size_t at)
{
	return (u16)((d[at] << 8) | d[at + 1]);
}

// A peer by hand: its first message opens it on the server; the id the
// server gives it, 0 when none came.
inline session_t open_peer(con::IConnection &server, const Address &server_address,
		RawPeer &peer)
{
	peer.send(server_address, datagram(0, 0, reliable(65500, original(0x10, "hello"))));
	if (!receive_message(server, 2000))
		return 0;
	session_t id = 0;
	const auto note = [&](const Bytes &d) {
		if (is_reliable_control(d, con::CONTROLTYPE_SET_PEER_ID))
			id = u16_at(d, 12);
	};
	// The id comes from the send thread, which a loaded machine may hold
	// up well past a pause of 200 ms: wait for the id itself, then take
	// what follows it.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (id == 0 && std::chrono::steady_clock::now() < deadline) {
		if (const auto d = peer.receive(200))
			note(*d);
	}
	for (const Bytes &d : peer.drain(200))
		note(d);
	return id;
}

inline bool contains(const std::vector<std::string> &lines, const std::string &part)
{
	for (const auto &l : lines)
		if (l.find(part) != std::string::npos)
			return true;
	return false;
}

inline size_t count_containing(const std::vector<std::string> &lines, const std::string &part)
{
	size_t n = 0;
	for (const auto &l : lines)
		if (l.find(part) != std::string::npos)
			n++;
	return n;
}

} // namespace vxtest
