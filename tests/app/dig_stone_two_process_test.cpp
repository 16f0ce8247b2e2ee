// The program as a dedicated server of our game and a client on 127.0.0.1
// digging stone with the stone pickaxe: the game's own Lua code takes the
// node out of the map, the client is told, and the drop lands in the
// player's "main" list.
#include <gtest/gtest.h>

#include <set>

#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/app/block_acks.h"
#include "tests/app/chat_answers.h"
#include "tests/app/server_process.h"
#include "tests/server/core/message_bytes.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

constexpr u8 START_DIGGING = 0;
constexpr u8 DIGGING_COMPLETED = 2;

// "stone" lays the stone under the spawn point and tells whether it was
// there already; "state" tells the node there and the player's "main" list.
const char *DIG_MOD = R"(
local spot = {x = 1, y = 1, z = 1}

core.register_on_joinplayer(function(player)
	player:get_inventory():set_stack("main", 1, "sf_base:pick_stone")
	core.log("action", "DIG JOINED")
end)

core.register_on_chat_message(function(name, message)
	if message == "stone" then
		local kept = core.get_node(spot).name == "sf_base:stone"
		if not kept then
			core.set_node(spot, {name = "sf_base:stone"})
		end
		core.log("action", "DIG STONE " .. (kept and "kept" or "set"))
	elseif message == "state" then
		local inv = core.get_player_by_name(name):get_inventory()
		local items = {}
		for i = 1, inv:get_size("main") do
			local stack = inv:get_stack("main", i)
			if not stack:is_empty() then
				items[#items + 1] = stack:get_name() .. " " .. stack:get_count()
			end
		end
		core.log("action", "DIG STATE " .. core.get_node(spot).name ..
			" main=" .. table.concat(items, ","))
	end
	return true
end)
)";

// Digging the node under the player's feet, the pickaxe in hand (slot 0),
// standing at the spawn point.
std::string dig(u8 action)
{
	const std::string pointed = Bytes().u8_(0).u8_(1).v3s16_(1, 1, 1).v3s16_(1, 2, 1).s;
	Bytes b;
	b.u8_(action).u16_(0).u32_((u32)pointed.size());
	b.s += pointed;
	b.s += pos_record(v3s32(1000, 2000, 1000));
	return b.s;
}

bool received(ScriptedClient &client, u16 command, const std::string &payload)
{
	for (const auto &m : client.received)
		if (m.command == command && m.payload == payload)
			return true;
	return false;
}

} // namespace

TEST(DigStoneTwoProcess, PickaxeDigsStoneIntoTheMainList)
{
	TempDir user;
	const std::string log_path = user.path() + "/debug.txt";
	const u16 port = free_port();
	auto server = start_game_server(user, port, "dig", "sf_base", DIG_MOD,
			"static_spawnpoint = (1, 2, 1)\ndefault_privs = interact, shout\n");
	ASSERT_TRUE(wait_for_log(log_path, "listening on 127.0.0.1:", 60)) << file_text(log_path);
	ScriptedClient alice(port);
	ASSERT_TRUE(alice.waitConnected());
	ASSERT_TRUE(join(alice, "alice", "alice-pw"));
	ASSERT_TRUE(wait_for_log(log_path, "DIG JOINED", 30));
	ChatAnswers game(log_path);
	BlockAcks blocks(alice);

	// Until the block is in the server's memory the stone cannot be set:
	// it is ready once it stays.
	std::string stone;
	for (vxtest::Deadline d; stone != "kept" && d.pending();) {
		blocks.receiveFor(250);
		stone = game.ask(alice, "stone", "DIG STONE ");
	}
	ASSERT_EQ(stone, "kept") << file_text(log_path);
	EXPECT_EQ(game.ask(alice, "state", "DIG STATE "), "sf_base:stone main=sf_base:pick_stone 1");
	// Removals go to clients that hold the block.
	ASSERT_TRUE(blocks.waitFor({v3s16(0, 0, 0)}, 30000)) << file_text(log_path);

	// The pickaxe takes a second on this stone, and the server refuses a
	// dig finished sooner than its time allows: each try digs for a
	// little longer than that.
	const std::string dug = "air main=sf_base:pick_stone 1,sf_base:cobble 1";
	std::string state;
	for (int tries = 0; tries < 5 && state != dug; tries++) {
		alice.send(TOSERVER_INTERACT, dig(START_DIGGING));
		blocks.receiveFor(1300);
		alice.send(TOSERVER_INTERACT, dig(DIGGING_COMPLETED));
		state = game.ask(alice, "state", "DIG STATE ");
	}
	EXPECT_EQ(state, dug) << file_text(log_path);

	const std::string removal = Bytes().v3s16_(1, 1, 1).s;
	for (vxtest::Deadline d; !received(alice, TOCLIENT_REMOVENODE, removal) && d.pending();)
		blocks.receiveFor(50);
	EXPECT_TRUE(received(alice, TOCLIENT_REMOVENODE, removal));

	alice.disconnect();
	stop_cleanly(*server);

	// The map file as the sqlite3 command and a reader of our own see it.
	const ProcessResult read = run_process("/bin/bash",
			{"-c", "set -o pipefail; sqlite3 \"$1/map.sqlite\" "
					"'SELECT x, y, z, hex(data) FROM blocks' | "
					"python3 \"$2/tests/tools/block_objects.py\" --node 1,1,1",
					"bash", user.path() + "/worlds/w", source_dir()});
	ASSERT_TRUE(read.exited && read.exit_status == 0) << read.err;
	EXPECT_EQ(read.out, "1,1,1 name=air\n");
}
