// Peers for server tests: a scripted transport that keeps what was sent
// after the server (and with it the connection) is gone, and a peer raised
// through the login's state events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/server.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

class KeptConnection : public ScriptedConnection
{
public:
	KeptConnection(FakeClock *clock, std::vector<Sent> *kept) :
			ScriptedConnection(clock), kept(kept)
	{
	}
	~KeptConnection() override { *kept = sends; }
	std::vector<Sent> *kept;
};

// Parts over a kept scripted transport (handed out through `out`) and the
// fake clock.
inline ServerParts kept_transport_parts(FakeClock *clock,
		std::vector<ScriptedConnection::Sent> *kept, ScriptedConnection **out)
{
	ServerParts parts;
	parts.make_connection = [clock, kept, out](UDPSocket &&, con::PeerHandler *) {
		auto c = std::make_unique<KeptConnection>(clock, kept);
		*out = c.get();
		return c;
	};
	parts.clock_us = [clock] { return clock->now_us.load(); };
	parts.sleep_ms = [clock](u32 ms) { clock->now_us += ms * 1000; };
	return parts;
}

// The server, not initialised, of the world "worlds/w" of "testgame" that
// write_server_world_files made in the user folder.
inline std::unique_ptr<Server> world_server(const TempDir &user, ServerParts parts,
		bool singleplayer = false)
{
	return std::make_unique<Server>(user.file("worlds/w"),
			SubgameSpec("testgame", user.file("games/testgame"),
					user.file("games/testgame/mods")),
			singleplayer, bound_local_socket(), true, std::move(parts));
}

// A new peer with the name, raised by the login's events up to `state`
// (serialisation version 29).
inline void raise_peer(Server *server, session_t id, ClientState state,
		const std::string &name = "")
{
	con::IPeer peer(id);
	server->peerAdded(&peer);
	ClientInterface *clients = server->getClients();
	RemoteClient *client = clients->getClientNoEx(id, CS_Created);
	ASSERT_NE(client, nullptr);
	client->setName(name);
	client->setPendingSerializationVersion(29);
	for (ClientStateEvent e : {CSE_ServerHello, CSE_AuthAccepted, CSE_GotInit2,
				 CSE_SetDefinitionsSent, CSE_ClientReady}) {
		if (clients->getClientState(id) >= state)
			break;
		clients->event(id, e);
	}
}

} // namespace vxtest
