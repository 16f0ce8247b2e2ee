// Two players, alice and bob, joined over 127.0.0.1 through the scripted
// client's login to a login server running in a process of its own.
#pragma once

#include <memory>
#include <string>

#include "tests/server/core/driver_output.h"
#include "tests/support/background_process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

struct LoopbackPlayers
{
	LoopbackPlayers() : server(VX_SERVER_DRIVER, {"login-server", user.path()})
	{
		const std::string port = line_after(server, "PORT ", 30);
		if (port == "(nothing)")
			return;
		alice = std::make_unique<ScriptedClient>((u16)std::stoi(port));
		bob = std::make_unique<ScriptedClient>((u16)std::stoi(port));
		joined = alice->waitConnected() && bob->waitConnected() &&
				join(*alice, "alice", "a") && join(*bob, "bob", "b");
	}
	~LoopbackPlayers()
	{
		if (alice)
			alice->disconnect();
		if (bob)
			bob->disconnect();
		server.terminate();
		server.wait(10);
	}

	TempDir user;
	BackgroundProcess server;
	std::unique_ptr<ScriptedClient> alice, bob;
	// Both reached the game.
	bool joined = false;
};

} // namespace vxtest
