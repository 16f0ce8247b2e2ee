// A server that is never initialised, over client records that only count
// what the server sends them: the setting of the message benchmarks. Every
// peer is one Active client of the chosen protocol.
#pragma once

#include <memory>

#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "net/protocol/networkpacket.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"

class CountingClient : public RemoteClient
{
public:
	explicit CountingClient(u16 proto) : RemoteClient(2), proto(proto) {}
	ClientState getState() const override { return CS_Active; }
	u8 getSerializationVersion() const override { return 29; }
	u16 getProtocolVersion() const override { return proto; }
	u16 proto;
};

// Keeps the size of what it is given, so nothing is optimised away.
class CountingClients : public ClientInterface
{
public:
	CountingClients() : ClientInterface(nullptr) {}
	RemoteClient *getClientNoEx(session_t, ClientState) override { return &client; }
	ClientState getClientState(session_t) override { return CS_Active; }
	std::vector<session_t> getClientIDs(ClientState) override { return {2}; }
	void event(session_t, ClientStateEvent) override {}
	void send(session_t, NetworkPacket *pkt) override
	{
		bytes += pkt->getSize();
		messages++;
	}
	void sendToAll(NetworkPacket *pkt, ClientState) override
	{
		bytes += pkt->getSize();
		messages++;
	}
	CountingClient client{54};
	u64 bytes = 0;
	u64 messages = 0;
};

struct CountingServer
{
	CountingServer()
	{
		porting::path_user = dir.path();
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<vxtest::ScriptedConnection>(nullptr);
		};
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<CountingClients>();
			clients = c.get();
			return c;
		};
		server = std::make_unique<Server>(dir.path() + "/world", SubgameSpec("g", dir.path()),
				false, vxtest::bound_local_socket(), true, std::move(parts));
	}
	vxtest::GlobalSettings settings;
	BenchDir dir;
	CountingClients *clients = nullptr;
	std::unique_ptr<Server> server;
};
