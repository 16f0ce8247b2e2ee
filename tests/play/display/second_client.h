// A second player for a test of the game in a window: a client of the live
// server in the test's own process, without a window or media, that the
// test steps on the windowed game's frames; and a player's figure as a
// client shows it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "net/transport/address.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/support/test_gamedef.h"

namespace vxtest
{

// Joins the server when made (password: the name and "-pw"); its
// connection stops when it goes.
class SecondClient
{
public:
	SecondClient(const std::string &name, const Address &server)
	{
		ClientParts parts;
		parts.command_table = m_commands.table;
		m_client = std::make_unique<Client>(name.c_str(), name + "-pw", m_game.idef(), m_game.ndef(),
				std::move(parts));
		m_client->connect(server, "127.0.0.1");
	}
	~SecondClient() { m_client->Stop(); }
	SecondClient(const SecondClient &) = delete;
	SecondClient &operator=(const SecondClient &) = delete;

	Client &client() { return *m_client; }

private:
	TestGameDef m_game{TestGameDef::CLIENT};
	ReadyWithoutMediaCommands m_commands;
	std::unique_ptr<Client> m_client;
};

// The figure of the player of that name near the client's own, as the
// client shows it; null while it has none.
inline GenericCAO *figure_of(Client &client, const std::string &name)
{
	LocalPlayer *me = client.getEnv().getLocalPlayer();
	if (!me)
		return nullptr;
	std::vector<DistanceSortedActiveObject> near;
	client.getEnv().getActiveObjects(me->getPosition(), 500.0f, near);
	for (const DistanceSortedActiveObject &o : near) {
		auto *cao = dynamic_cast<GenericCAO *>(o.obj);
		if (cao && !cao->isLocalPlayer() && cao->getName() == name)
			return cao;
	}
	return nullptr;
}

} // namespace vxtest
