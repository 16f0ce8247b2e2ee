// Peers for server tests: a scripted transport that keeps what was sent
// after the server (and with it the connection) is gone, and a peer raised
// through the login's state events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/server.h"
#include "tests/support/server_fakes.h"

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
