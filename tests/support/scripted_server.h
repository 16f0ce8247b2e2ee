// The server side of a real connection for client tests: it listens on a
// free port of 127.0.0.1, keeps every message a client sends with the
// sender's peer id, and sends raw TOCLIENT payloads. The mirror of
// scripted_client.h.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/protocol/networkpacket.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"

namespace vxtest
{

class ScriptedServer : public con::PeerHandler
{
public:
	struct Received
	{
		session_t peer;
		u16 command;
		std::string payload;
	};

	ScriptedServer()
	{
		sockets_init();
		UDPSocket sock;
		sock.Bind(Address(127, 0, 0, 1, 0));
		m_port = sock.GetLocalAddress().getPort();
		m_con = con::createZMP(true, std::move(sock), this);
	}
	~ScriptedServer() override { m_con.reset(); }

	u16 port() const { return m_port; }

	// Channel 0, reliable unless said otherwise.
	void send(session_t peer, u16 command, const std::string &payload = "", u8 channel = 0,
			bool reliable = true)
	{
		NetworkPacket pkt(command, (u32)payload.size());
		if (!payload.empty())
			pkt.putRawString(payload);
		m_con->Send(peer, channel, &pkt, reliable);
	}

	// Takes what arrives within the time.
	void receiveFor(int ms)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
		while (std::chrono::steady_clock::now() < end) {
			NetworkPacket pkt;
			if (m_con->ReceiveTimeoutMs(&pkt, 5))
				received.push_back({pkt.getPeerId(), pkt.getCommand(),
						std::string(pkt.getRemainingNoCopy())});
		}
	}

	std::vector<Received> receivedOf(u16 command) const
	{
		std::vector<Received> out;
		for (const Received &r : received)
			if (r.command == command)
				out.push_back(r);
		return out;
	}

	void peerAdded(con::IPeer *peer) override { peers.push_back(peer->id); }
	void deletingPeer(con::IPeer *peer, bool timeout) override { gone.push_back(peer->id); }

	std::vector<Received> received;
	std::vector<session_t> peers;
	std::vector<session_t> gone;

private:
	u16 m_port = 0;
	std::unique_ptr<con::IConnection> m_con;
};

} // namespace vxtest
