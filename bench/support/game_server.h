// A server of our game over a new world in its own folder, for the
// benchmarks: `extra_nodes` more nodes come from a world mod. init() is the
// caller's, so a benchmark can time the start itself.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "server/core/server.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "tests/support/server_fakes.h"

namespace vxbench
{

inline void write(const std::string &path, const std::string &text)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path) << text;
}

inline std::string many_nodes_mod(int extra_nodes)
{
	if (extra_nodes <= 0)
		return "";
	return "for i = 1, " + std::to_string(extra_nodes) + " do\n"
	       "\tcore.register_node('many:n' .. i, {tiles = {'sf_base_stone.png'},"
	       " groups = {cracky = 3}})\nend\n";
}

class GameServer
{
public:
	explicit GameServer(int extra_nodes) : GameServer(many_nodes_mod(extra_nodes)) {}

	// A non-empty `world_mod` is the init.lua of one more mod of the world.
	explicit GameServer(const std::string &world_mod)
	{
		m_old_user = porting::path_user;
		m_old_share = porting::path_share;
		porting::path_user = m_dir.path();
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("mg_name", "singlenode");
		const std::string world = m_dir.path() + "/worlds/w";
		write(world + "/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		if (!world_mod.empty()) {
			write(world + "/worldmods/many/mod.conf", "name = many\n");
			write(world + "/worldmods/many/init.lua", world_mod);
		}
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<vxtest::ScriptedConnection>(nullptr);
		};
		parts.make_clients = [](std::shared_ptr<con::IConnection>) {
			return std::make_unique<vxtest::FakeClients>();
		};
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		server = std::make_unique<Server>(world,
				SubgameSpec("stonefield", game, game + "/mods"), false,
				vxtest::bound_local_socket(), true, std::move(parts));
	}
	~GameServer()
	{
		server.reset();
		porting::path_user = m_old_user;
		porting::path_share = m_old_share;
	}

	ServerScripting &script() { return *server->getEnv()->getScriptIface(); }

	std::unique_ptr<Server> server;

private:
	BenchDir m_dir;
	std::string m_old_user, m_old_share;
};

} // namespace vxbench
