// A client that speaks only the transport: it connects to a server on
// 127.0.0.1 over a real connection, sends raw TOSERVER messages and keeps
// every message it receives. For tests and benchmarks of the server.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"
#include "tests/support/wait.h"

namespace vxtest
{

class ScriptedClient : public con::PeerHandler
{
public:
	struct Received
	{
		u16 command;
		std::string payload;
		// When the test took it from the connection: the monotonic clock
		// in microseconds, the clock the server's Lua reads too.
		u64 at_us = 0;
	};

	explicit ScriptedClient(u16 server_port)
	{
		sockets_init();
		UDPSocket sock;
		sock.Bind(Address(127, 0, 0, 1, 0));
		m_con = con::createZMP(false, std::move(sock), this);
		m_con->Connect(Address(127, 0, 0, 1, server_port));
	}
	// A server on another loopback address (::1 among them); the client
	// binds the loopback address of the same family.
	explicit ScriptedClient(const Address &server)
	{
		sockets_init();
		UDPSocket sock;
		Address local(127, 0, 0, 1, 0);
		if (server.isIPv6()) {
			IPv6AddressBytes loopback;
			loopback.bytes[15] = 1;
			local = Address(&loopback, 0);
		}
		sock.Bind(local);
		m_con = con::createZMP(false, std::move(sock), this);
		m_con->Connect(server);
	}
	~ScriptedClient() override { m_con.reset(); }

	// Waits until the server has given us a peer id.
	bool waitConnected(int timeout_ms = k_patience.count())
	{
		return wait_until([&] {
			NetworkPacket pkt;
			if (m_con->ReceiveTimeoutMs(&pkt, 10))
				keep(pkt);
			return m_con->Connected();
		}, std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(0));
	}

	void send(u16 command, const std::string &payload = "", u8 channel = 0,
			bool reliable = true)
	{
		NetworkPacket pkt(command, (u32)payload.size());
		if (!payload.empty())
			pkt.putRawString(payload);
		m_con->Send(PEER_ID_SERVER, channel, &pkt, reliable);
	}

	// Takes what arrives within the time.
	void receiveFor(int ms)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
		while (std::chrono::steady_clock::now() < end) {
			NetworkPacket pkt;
			if (m_con->ReceiveTimeoutMs(&pkt, 5))
				keep(pkt);
		}
	}

	// Takes what has arrived already, without waiting: one thread can
	// serve many clients in turn.
	void receiveNow()
	{
		NetworkPacket pkt;
		while (m_con->ReceiveTimeoutMs(&pkt, 0)) {
			keep(pkt);
			pkt.clear();
		}
	}

	session_t peerId() const { return m_con->GetPeerID(); }
	// Leaves cleanly: the server hears of it at once, not by time-out.
	void disconnect() { m_con->Disconnect(); }

	void peerAdded(con::IPeer *) override {}
	void deletingPeer(con::IPeer *, bool) override { disconnected = true; }

	std::vector<Received> received;
	bool disconnected = false;

private:
	void keep(NetworkPacket &pkt)
	{
		received.push_back({pkt.getCommand(), std::string(pkt.getRemainingNoCopy()),
				porting::getTimeUs()});
	}

	std::unique_ptr<con::IConnection> m_con;
};

} // namespace vxtest
