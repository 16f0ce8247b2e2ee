// The program as a dedicated server of our game and a client on 127.0.0.1
// digging stone with the stone pickaxe: the game's own Lua code takes the
// node out of the map, the client is told, and the drop lands in the
// player's "main" list. And a new player's way in survival, as a client
// sends it: from punching a tree with the bare hand, through the crafting
// grid, to stone dug with a stone pickaxe it made itself.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/encoding/serialize.h"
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

// "set <node>" lays the node under the spawn point and tells whether it
// was there already; "state" tells the node there and the player's "main"
// list (and the crafting grid when it holds anything). A new player gets
// the stone pickaxe unless the setting dig_test_bare_hands is on.
const char *DIG_MOD = R"(
local spot = {x = 1, y = 1, z = 1}

core.register_on_joinplayer(function(player)
	if not core.settings:get_bool("dig_test_bare_hands", false) then
		player:get_inventory():set_stack("main", 1, "sf_base:pick_stone")
	end
	core.log("action", "DIG JOINED")
end)

local function list_text(inv, list)
	local items = {}
	for i = 1, inv:get_size(list) do
		local stack = inv:get_stack(list, i)
		if not stack:is_empty() then
			items[#items + 1] = stack:get_name() .. " " .. stack:get_count()
		end
	end
	return table.concat(items, ",")
end

core.register_on_chat_message(function(name, message)
	local node = message:match("^set (.+)$")
	if node then
		local kept = core.get_node(spot).name == node
		if not kept then
			core.set_node(spot, {name = node})
		end
		core.log("action", "DIG SET " .. (kept and "kept" or "set"))
	elseif message == "state" then
		local inv = core.get_player_by_name(name):get_inventory()
		local craft = list_text(inv, "craft")
		core.log("action", "DIG STATE " .. core.get_node(spot).name ..
			" main=" .. list_text(inv, "main") .. (craft ~= "" and " craft=" .. craft or ""))
	end
	return true
end)
)";

// Digging the node under the player's feet, the item of the slot in hand
// (an empty one is the hand), standing at the spawn point.
std::string dig(u8 action, u16 slot = 0)
{
	const std::string pointed = Bytes().u8_(0).u8_(1).v3s16_(1, 1, 1).v3s16_(1, 2, 1).s;
	Bytes b;
	b.u8_(action).u16_(slot).u32_((u32)pointed.size());
	b.s += pointed;
	b.s += pos_record(v3s32(1000, 2000, 1000));
	return b.s;
}

// Starts digging, waits a little longer than the dig takes (the server
// refuses a dig finished sooner than its time allows) and finishes it,
// until the game's state is the expected one or the tries run out; the
// last state.
std::string dig_until(ScriptedClient &client, BlockAcks &blocks, ChatAnswers &game, u16 slot,
		int dig_ms, const std::string &expected)
{
	std::string state;
	for (int tries = 0; tries < 5 && state != expected; tries++) {
		client.send(TOSERVER_INTERACT, dig(START_DIGGING, slot));
		blocks.receiveFor(dig_ms + 300);
		client.send(TOSERVER_INTERACT, dig(DIGGING_COMPLETED, slot));
		state = game.ask(client, "state", "DIG STATE ");
	}
	return state;
}

// The last inventory form the server sent, empty when none came.
std::string last_inventory_form(ScriptedClient &client)
{
	for (auto m = client.received.rbegin(); m != client.received.rend(); ++m) {
		if (m->command != TOCLIENT_INVENTORY_FORMSPEC || m->payload.size() < 4)
			continue;
		std::istringstream is(m->payload, std::ios::binary);
		return deSerializeString32(is);
	}
	return "";
}

bool received(ScriptedClient &client, u16 command, const std::string &payload)
{
	for (const auto &m : client.received)
		if (m.command == command && m.payload == payload)
			return true;
	return false;
}

} // namespace

// The program serving the dig mod's world, alice joined at the spawn
// point above the spot.
class DigStoneTwoProcess : public ::testing::Test
{
protected:
	void start(const std::string &extra_config)
	{
		const u16 port = free_port();
		server = start_game_server(user, port, "dig", "sf_base", DIG_MOD,
				"static_spawnpoint = (1, 2, 1)\ndefault_privs = interact, shout\n" + extra_config);
		ASSERT_TRUE(wait_for_log(log_path, "listening on 127.0.0.1:", 60)) << file_text(log_path);
		client = std::make_unique<ScriptedClient>(port);
		ASSERT_TRUE(client->waitConnected());
		ASSERT_TRUE(join(*client, "alice", "alice-pw"));
		ASSERT_TRUE(wait_for_log(log_path, "DIG JOINED", 30));
		blocks = std::make_unique<BlockAcks>(*client);
	}

	// Lays the node on the spot. Until the block is in the server's memory
	// the node cannot be set: it is ready once it stays.
	void lay(const std::string &node)
	{
		std::string laid;
		for (vxtest::Deadline d; laid != "kept" && d.pending();) {
			blocks->receiveFor(250);
			laid = game.ask(*client, "set " + node, "DIG SET ");
		}
		ASSERT_EQ(laid, "kept") << file_text(log_path);
	}

	TempDir user;
	const std::string log_path = user.path() + "/debug.txt";
	std::unique_ptr<BackgroundProcess> server;
	std::unique_ptr<ScriptedClient> client;
	ChatAnswers game{log_path};
	std::unique_ptr<BlockAcks> blocks;
};

TEST_F(DigStoneTwoProcess, PickaxeDigsStoneIntoTheMainList)
{
	ASSERT_NO_FATAL_FAILURE(start(""));
	ScriptedClient &alice = *client;
	ASSERT_NO_FATAL_FAILURE(lay("sf_base:stone"));
	EXPECT_EQ(game.ask(alice, "state", "DIG STATE "), "sf_base:stone main=sf_base:pick_stone 1");
	// Removals go to clients that hold the block.
	ASSERT_TRUE(blocks->waitFor({v3s16(0, 0, 0)}, 30000)) << file_text(log_path);

	// The pickaxe takes a second on this stone, and the server refuses a
	// dig finished sooner than its time allows: each try digs for a
	// little longer than that.
	const std::string dug = "air main=sf_base:pick_stone 1,sf_base:cobble 1";
	EXPECT_EQ(dig_until(alice, *blocks, game, 0, 1000, dug), dug) << file_text(log_path);

	const std::string removal = Bytes().v3s16_(1, 1, 1).s;
	for (vxtest::Deadline d; !received(alice, TOCLIENT_REMOVENODE, removal) && d.pending();)
		blocks->receiveFor(50);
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

// A crafting step as the inventory form sends it: the ingredients moved
// from "main" into the grid (slot of main, slot of the grid), the craft,
// and the result taken from the crafted list into a slot of "main".
struct CraftStep
{
	std::vector<std::pair<int, int>> into_grid;
	int result_count;
	int result_slot;
};

void craft(ScriptedClient &client, const CraftStep &step)
{
	for (const auto &[from, to] : step.into_grid)
		client.send(TOSERVER_INVENTORY_ACTION, "Move 1 current_player main " +
				std::to_string(from) + " current_player craft " + std::to_string(to));
	client.send(TOSERVER_INVENTORY_ACTION, "Craft 1 current_player ");
	client.send(TOSERVER_INVENTORY_ACTION, "Move " + std::to_string(step.result_count) +
			" current_player craftresult 0 current_player main " +
			std::to_string(step.result_slot));
}

TEST_F(DigStoneTwoProcess, BareHandsToTheStonePickaxeInSurvival)
{
	ASSERT_NO_FATAL_FAILURE(start("creative_mode = false\ndig_test_bare_hands = true\n"));
	ScriptedClient &alice = *client;

	// The inventory form's guide: a button for each craftable item; the
	// wooden pickaxe's shows its recipe, planks over sticks.
	for (Deadline d; last_inventory_form(alice).find("guide_") == std::string::npos && d.pending();)
		alice.receiveFor(50);
	const std::string guide = last_inventory_form(alice);
	std::smatch button;
	ASSERT_TRUE(std::regex_search(guide, button, std::regex("sf_base:pick_wood;(guide_[0-9]+);")))
			<< guide;
	EXPECT_NE(guide.find("sf_base:stick;guide_"), std::string::npos) << guide;
	EXPECT_NE(guide.find("sf_base:wood;guide_"), std::string::npos) << guide;
	EXPECT_NE(guide.find("sf_base:pick_stone;guide_"), std::string::npos) << guide;
	alice.send(TOSERVER_INVENTORY_FIELDS, Bytes().str16("").fields({{button[1].str(), ""}}).s);
	for (Deadline d; last_inventory_form(alice).find("Wooden Pickaxe:]") == std::string::npos && d.pending();)
		alice.receiveFor(50);
	const std::string recipe = last_inventory_form(alice);
	EXPECT_NE(recipe.find("Wooden Pickaxe:]"), std::string::npos) << recipe;
	EXPECT_NE(recipe.find(";sf_base:wood]"), std::string::npos) << recipe;
	EXPECT_NE(recipe.find(";sf_base:stick]"), std::string::npos) << recipe;
	ASSERT_NO_FATAL_FAILURE(lay("sf_base:tree"));
	ASSERT_EQ(game.ask(alice, "state", "DIG STATE "), "sf_base:tree main=");

	// The bare hand (an empty slot) fells the tree in 3 seconds.
	const std::string felled = "air main=sf_base:tree 1";
	ASSERT_EQ(dig_until(alice, *blocks, game, 0, 3000, felled), felled) << file_text(log_path);

	// Each step: what it crafts, and "main" (with the grid) afterwards.
	const struct
	{
		const char *what;
		CraftStep step;
		const char *after;
	} steps[] = {
			{"planks from the tree", {{{0, 0}}, 4, 0}, "air main=sf_base:wood 4"},
			{"sticks from a plank", {{{0, 0}}, 4, 1}, "air main=sf_base:wood 3,sf_base:stick 4"},
			{"the wooden pickaxe", {{{0, 0}, {0, 1}, {0, 2}, {1, 4}, {1, 7}}, 1, 0},
					"air main=sf_base:pick_wood 1,sf_base:stick 2"},
	};
	for (const auto &s : steps) {
		craft(alice, s.step);
		EXPECT_EQ(game.ask(alice, "state", "DIG STATE "), s.after) << s.what;
	}

	// The wooden pickaxe (slot 0) digs stone into cobble, 1.6 seconds a node.
	for (int n = 1; n <= 3; n++) {
		ASSERT_EQ(game.ask(alice, "set sf_base:stone", "DIG SET "), "set");
		const std::string dug = "air main=sf_base:pick_wood 1,sf_base:stick 2,sf_base:cobble " +
				std::to_string(n);
		ASSERT_EQ(dig_until(alice, *blocks, game, 0, 1600, dug), dug) << file_text(log_path);
	}

	craft(alice, {{{2, 0}, {2, 1}, {2, 2}, {1, 4}, {1, 7}}, 1, 1});
	ASSERT_EQ(game.ask(alice, "state", "DIG STATE "),
			"air main=sf_base:pick_wood 1,sf_base:pick_stone 1");

	// The stone pickaxe (slot 1) digs stone in a second.
	ASSERT_EQ(game.ask(alice, "set sf_base:stone", "DIG SET "), "set");
	const std::string dug = "air main=sf_base:pick_wood 1,sf_base:pick_stone 1,sf_base:cobble 1";
	EXPECT_EQ(dig_until(alice, *blocks, game, 1, 1000, dug), dug) << file_text(log_path);

	alice.disconnect();
	stop_cleanly(*server);
}
