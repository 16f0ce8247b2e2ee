// The program as a dedicated server of our game with rollback recording on
// and a client on 127.0.0.1: the client's node form makes the game change
// three nodes, which the log keeps under the player; a revert from Lua
// restores them, and the stopped server's stored world holds the restored
// nodes.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>

#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "server/world/servermap.h"
#include "tests/app/server_process.h"
#include "tests/server/core/message_bytes.h"
#include "tests/support/background_process.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// A panel whose form builds three stone nodes beside it; chat lines place
// the panel (outside any player's action) and revert the speaker's changes.
const char *const ROLLBACK_MOD = R"(
local panel = {x = 1, y = 3, z = 1}
local built = {{x = 2, y = 3, z = 1}, {x = 3, y = 3, z = 1}, {x = 4, y = 3, z = 1}}
local function names()
	local out = {}
	for i, p in ipairs(built) do out[i] = core.get_node(p).name end
	return table.concat(out, " ")
end
core.register_node("rbround:panel", {
	on_receive_fields = function(pos, formname, fields, sender)
		if fields.build then
			for _, p in ipairs(built) do core.set_node(p, {name = "sf_base:stone"}) end
			core.log("action", "rbround: built " .. names())
		end
	end,
})
core.register_on_chat_message(function(name, message)
	if message == "panel" then
		local ok = core.set_node(panel, {name = "rbround:panel"})
		core.log("action", "rbround: panel " .. tostring(ok ~= false))
	elseif message == "revert" then
		local ok, log = core.rollback_revert_actions_by("player:" .. name, 3600)
		local lines = 0
		for _ in pairs(log) do lines = lines + 1 end
		core.log("action", "rbround: revert " .. tostring(ok) .. " " .. lines .. " " .. names())
	end
	return true
end)
)";

} // namespace

TEST(RollbackTwoProcess, ARevertFromLuaRestoresWhatAPlayersFormChanged)
{
	TempDir user;
	const std::string world = user.path() + "/worlds/w";
	user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = sqlite3\n"
			"mod_storage_backend = sqlite3\n");
	user.write("worlds/w/worldmods/rbround/mod.conf", "name = rbround\ndepends = sf_base\n");
	user.write("worlds/w/worldmods/rbround/init.lua", ROLLBACK_MOD);
	user.write("test.conf", "bind_address = 127.0.0.1\nmg_name = singlenode\n"
			"enable_rollback_recording = true\nstatic_spawnpoint = (0, 2, 0)\n");
	const u16 port = free_port();
	ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
			{"LOG_TIMESTAMP", "none"}};
	BackgroundProcess server(voxara_path(),
			{"--server", "--gameid", "stonefield", "--world", world, "--port",
					std::to_string(port), "--config", user.path() + "/test.conf"},
			opts);
	const std::string log = user.path() + "/debug.txt";
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:", 60)) << file_text(log);

	{
		ScriptedClient alice(port);
		ASSERT_TRUE(alice.waitConnected());
		ASSERT_TRUE(join(alice, "alice", "pw"));
		// The player's own block is made and sent first; the panel goes in
		// it once it is there.
		bool have_block = false;
		for (vxtest::Deadline d; !have_block && d.pending();) {
			alice.receiveFor(50);
			for (const auto &m : alice.received)
				have_block |= m.command == TOCLIENT_BLOCKDATA && m.payload.size() > 6 &&
						m.payload.substr(0, 6) == std::string(6, '\0');
		}
		ASSERT_TRUE(have_block);
		alice.send(TOSERVER_CHAT_MESSAGE, utf16be(u"panel"));
		ASSERT_TRUE(wait_for_log(log, "rbround: panel true", 10)) << file_text(log);

		alice.send(TOSERVER_NODEMETA_FIELDS,
				Bytes().v3s16_(1, 3, 1).str16("").fields({{"build", "1"}}));
		ASSERT_TRUE(wait_for_log(log, "rbround: built sf_base:stone sf_base:stone sf_base:stone",
				10))
				<< file_text(log);

		alice.send(TOSERVER_CHAT_MESSAGE, utf16be(u"revert"));
		EXPECT_TRUE(wait_for_log(log, "rbround: revert true 3 air air air", 10))
				<< file_text(log);
		alice.disconnect();
	}

	ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
	const ProcessResult r = server.wait(60);
	ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;

	// The log keeps the three changes under the player, none a guess.
	EXPECT_EQ(sqlite_cli(world + "/rollback.sqlite",
				  "SELECT a.x, a.y, a.z FROM action a JOIN actor p ON p.id = a.actor"
				  " JOIN node n ON n.id = a.newNode WHERE p.name = 'player:alice'"
				  " AND n.name = 'sf_base:stone' AND a.guessedActor = 0 ORDER BY a.x"),
			"2|3|1\n3|3|1\n4|3|1\n");

	// The stored world: the panel stands, the three nodes are air again.
	GlobalSettings settings;
	MapGameDef game(TestGameDef::SERVER);
	FakeEmergeManager emerge(game.getNodeDefManager());
	RecordingMetricsBackend metrics;
	ServerMap map(world, &game, &emerge, &metrics);
	MapBlock *block = map.emergeBlock(v3s16(0, 0, 0), false);
	ASSERT_NE(block, nullptr);
	EXPECT_NE(block->getNodeNoCheck(v3s16(1, 3, 1)).getContent(), CONTENT_AIR);
	for (s16 x : {2, 3, 4})
		EXPECT_EQ(block->getNodeNoCheck(v3s16(x, 3, 1)).getContent(), CONTENT_AIR) << x;
}
