// A real server of our game (games/stonefield of the checkout) over a new
// world in a temporary user folder, started through Server::init with its
// own Lua state; the built-in layer is the checkout's. Extra mods go into
// the world's worldmods/ before start().
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "server/core/server.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace vxtest
{

// The start of a test mod's init.lua: note(text) adds a line to a log that
// take_log() hands back joined by ";" and empties.
inline const std::string LUA_NOTE_LOG = R"(
log = {}
function note(s) log[#log + 1] = s end
function take_log()
	local s = table.concat(log, ";")
	log = {}
	return s
end
)";

// The first line of the file (which a generation callback on an emerge
// thread writes), once there; empty after `seconds` without one.
inline std::string wait_for_first_line(const std::string &path, int seconds)
{
	std::string line;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (line.empty() && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		std::ifstream is(path);
		std::getline(is, line);
	}
	return line;
}

class StonefieldServer
{
public:
	StonefieldServer()
	{
		m_old_user = porting::path_user;
		m_old_share = porting::path_share;
		porting::path_user = user.path();
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("mg_name", "singlenode");
		user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
	}
	~StonefieldServer()
	{
		server.reset();
		porting::path_user = m_old_user;
		porting::path_share = m_old_share;
	}
	StonefieldServer(const StonefieldServer &) = delete;
	StonefieldServer &operator=(const StonefieldServer &) = delete;

	// A mod of the world with this init.lua.
	void addWorldMod(const std::string &name, const std::string &init_lua)
	{
		addWorldMod(name, "", init_lua);
	}
	void addWorldMod(const std::string &name, const std::string &depends,
			const std::string &init_lua)
	{
		user.write(worldModFolder(name) + "/mod.conf",
				"name = " + name + "\ndepends = " + depends + "\n");
		user.write(worldModFolder(name) + "/init.lua", init_lua);
	}
	// The folder of a world mod, below the user folder.
	static std::string worldModFolder(const std::string &name)
	{
		return "worlds/w/worldmods/" + name;
	}

	std::string worldPath() { return user.file("worlds/w"); }

	void start()
	{
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<ScriptedConnection>(nullptr);
		};
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			return make_clients ? make_clients() : std::make_unique<FakeClients>();
		};
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		server = std::make_unique<Server>(worldPath(),
				SubgameSpec("stonefield", game, game + "/mods"), simple_singleplayer,
				bound_local_socket(), !simple_singleplayer, std::move(parts));
		server->init();
	}

	ServerScripting &script() { return *server->getEnv()->getScriptIface(); }
	void run(const std::string &code) { run_code(script(), code); }
	std::string eval(const std::string &expr) { return eval_code(script(), expr); }
	// The text of the LuaError the code raises; empty when it runs through.
	std::string errorOf(const std::string &code) { return error_of_code(script(), code); }

	// The server's client table, when a test wants its own.
	std::function<std::unique_ptr<ClientInterface>()> make_clients;
	// start() makes the server of a local game of one player.
	bool simple_singleplayer = false;

	GlobalSettings settings;
	TempDir user;
	std::unique_ptr<Server> server;

private:
	std::string m_old_user;
	std::string m_old_share;
};

// Steps the state's async engine until `done` is true in Lua.
inline void wait_for_async(StonefieldServer &s, const std::string &done)
{
	vxtest::wait_until([&] {
		if (s.eval(done) == "true")
			return true;
		s.script().stepAsync();
		return false;
	}, vxtest::k_patience, std::chrono::milliseconds(10));
}

} // namespace vxtest
