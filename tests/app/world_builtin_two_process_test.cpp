// The program as a dedicated server of our game and a scripted client on
// 127.0.0.1 living through the built-in layer's world: placed sand falls,
// digging under a stack brings it down, a torch drops with its wall, the
// pickaxe wears, a full inventory drops the item, a fall kills and the
// death screen respawns at the static spawn point; and a forceloaded
// block that keeps running across a restart of the program.
#include <gtest/gtest.h>

#include <regex>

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

// "setup" builds the scene near the spawn point (1, 2, 1) once its blocks
// are generated and tells whether it is there; "state" tells the nodes, the player and the items
// lying around; "fill" fills every free slot of "main"; "away" moves the
// player off the spawn point.
const char *BUILTIN_WORLD_MOD = R"(
local function p(x, y, z) return {x = x, y = y, z = z} end

core.register_on_joinplayer(function(player)
	local inv = player:get_inventory()
	inv:set_stack("main", 1, "sf_base:pick_stone")
	inv:set_stack("main", 2, "sf_base:sand 5")
	core.log("action", "WB JOINED")
end)

local scene_state

local function build_scene()
	for x = 0, 5 do for z = 0, 5 do
		core.set_node(p(x, 0, z), {name = "sf_base:stone"})
	end end
	core.set_node(p(3, 1, 1), {name = "sf_base:dirt"})
	for y = 2, 4 do core.set_node(p(3, y, 1), {name = "sf_base:sand"}) end
	-- A stone in the air to place sand against, and a torch on the side
	-- of another one.
	core.set_node(p(3, 3, 3), {name = "sf_base:stone"})
	core.set_node(p(1, 1, 3), {name = "sf_base:stone"})
	core.set_node(p(1, 1, 2), {name = "sf_base:torch", param2 = 4})
end

core.register_on_chat_message(function(name, message)
	local player = core.get_player_by_name(name)
	if message == "setup" then
		-- The scene is built once the blocks around are generated, so that
		-- no late generation replaces it.
		if not scene_state then
			scene_state = "waiting"
			core.emerge_area(p(-16, -16, -16), p(31, 31, 31), function(_, _, remaining)
				if remaining == 0 then
					build_scene()
					scene_state = "built"
				end
			end)
		end
		core.log("action", "WB SETUP " .. scene_state)
	elseif message == "fill" then
		local inv = player:get_inventory()
		inv:set_stack("main", 2, "sf_base:sand 99")
		for i = 1, inv:get_size("main") do
			if inv:get_stack("main", i):is_empty() then
				inv:set_stack("main", i, "sf_base:cobble 99")
			end
		end
		core.log("action", "WB FILLED done")
	elseif message == "away" then
		player:set_pos(p(4, 1, 4))
		core.log("action", "WB AWAY done")
	elseif message == "state" then
		local nodes = {}
		for _, q in ipairs({p(3, 1, 2), p(3, 1, 1), p(3, 2, 1), p(3, 3, 1), p(3, 4, 1),
				p(1, 1, 2), p(1, 1, 3)}) do
			nodes[#nodes + 1] = core.get_node(q).name:gsub("^sf_base:", "")
		end
		local items = {}
		for _, entity in pairs(core.luaentities) do
			if entity.name == "__builtin:item" then
				items[#items + 1] = entity.itemstring:gsub("^sf_base:", "")
			elseif entity.name == "__builtin:falling_node" then
				items[#items + 1] = "falling"
			end
		end
		table.sort(items)
		local inv = player:get_inventory()
		local main = {}
		for i = 2, inv:get_size("main") do
			local stack = inv:get_stack("main", i)
			if not stack:is_empty() and stack:to_string() ~= "sf_base:cobble 99" then
				main[#main + 1] = stack:to_string():gsub("^sf_base:", "")
			end
		end
		local pos = vector.round(player:get_pos())
		core.log("action", "WB STATE " .. table.concat(nodes, ",") ..
			" | items=" .. table.concat(items, ",") ..
			" | wear=" .. inv:get_stack("main", 1):get_wear() ..
			" | main=" .. table.concat(main, ",") ..
			" | hp=" .. player:get_hp() .. " at " .. pos.x .. "," .. pos.y .. "," .. pos.z)
	end
	return true
end)
)";

constexpr u8 k_world_start_digging = 0;
constexpr u8 k_world_digging_completed = 2;
constexpr u8 k_world_place = 3;

std::string world_interact(u8 action, u16 item, v3s16 under, v3s16 above)
{
	const std::string pointed = Bytes()
			.u8_(0).u8_(1)
			.v3s16_(under.X, under.Y, under.Z)
			.v3s16_(above.X, above.Y, above.Z).s;
	Bytes b;
	b.u8_(action).u16_(item).u32_((u32)pointed.size());
	b.s += pointed;
	b.s += pos_record(v3s32(1000, 2000, 1000));
	return b.s;
}

bool received_with(ScriptedClient &client, u16 command, const std::string &part)
{
	for (const auto &m : client.received)
		if (m.command == command && m.payload.find(part) != std::string::npos)
			return true;
	return false;
}

// The node at a position in the stopped server's map, read by the sqlite3
// command and our block reader.
std::string stored_world_node(TempDir &user, const char *pos)
{
	const ProcessResult read = run_process("/bin/bash",
			{"-c", "set -o pipefail; sqlite3 \"$1/map.sqlite\" "
					"'SELECT x, y, z, hex(data) FROM blocks' | "
					"python3 \"$2/tests/tools/block_objects.py\" --node " + std::string(pos),
					"bash", user.path() + "/worlds/w", source_dir()});
	EXPECT_TRUE(read.exited && read.exit_status == 0) << read.err;
	return read.out;
}

} // namespace

TEST(WorldBuiltinTwoProcess, FallingDiggingDyingAndRespawning)
{
	TempDir user;
	const u16 port = free_port();
	auto server = start_game_server(user, port, "wb", "sf_base", BUILTIN_WORLD_MOD,
			"static_spawnpoint = (1, 2, 1)\ndefault_privs = interact, shout\n"
			"enable_damage = true\n"
			// The test drives the mod over chat, several lines a second
			// while it polls; the flood limit would refuse some of them
			// (on a slow machine "fill" or "away" among them).
			"chat_message_limit_per_10sec = 0\n");
	const std::string log_path = user.path() + "/debug.txt";
	ASSERT_TRUE(wait_for_log(log_path, "listening on 127.0.0.1:", 60)) << file_text(log_path);
	ScriptedClient alice(port);
	ASSERT_TRUE(alice.waitConnected());
	ASSERT_TRUE(join(alice, "alice", "alice-pw"));
	ASSERT_TRUE(wait_for_log(log_path, "WB JOINED", 30));
	ChatAnswers game(log_path);
	BlockAcks blocks(alice);

	auto state_until = [&](const std::string &pattern) {
		std::string state;
		for (Deadline d; d.pending();) {
			state = game.ask(alice, "state", "WB STATE ");
			if (std::regex_search(state, std::regex(pattern)))
				break;
			blocks.receiveFor(200);
		}
		return state;
	};
	// Each try digs a little longer than the pickaxe needs.
	auto dig_until = [&](v3s16 node, v3s16 face, const std::string &pattern) {
		std::string state;
		for (int tries = 0; tries < 5; tries++) {
			alice.send(TOSERVER_INTERACT, world_interact(k_world_start_digging, 0, node, face));
			blocks.receiveFor(1300);
			alice.send(TOSERVER_INTERACT, world_interact(k_world_digging_completed, 0, node, face));
			state = state_until(pattern);
			if (std::regex_search(state, std::regex(pattern)))
				break;
		}
		return state;
	};

	// A command the mod must have carried out before the test goes on.
	auto command = [&](const std::string &what, const char *prefix) {
		for (Deadline d; d.pending();)
			if (game.ask(alice, what, prefix) == "done")
				return true;
		return false;
	};

	std::string setup;
	for (Deadline d; setup != "built" && d.pending();) {
		blocks.receiveFor(250);
		setup = game.ask(alice, "setup", "WB SETUP ");
	}
	ASSERT_EQ(setup, "built") << file_text(log_path);
	// The health bar came with the join, drawn with our game's heart.
	for (Deadline d; !received_with(alice, TOCLIENT_HUDADD, "heart.png") && d.pending();)
		blocks.receiveFor(50);
	EXPECT_TRUE(received_with(alice, TOCLIENT_HUDADD, "heart.png"));

	// Sand placed on the side of the floating stone falls to the floor.
	alice.send(TOSERVER_INTERACT, world_interact(k_world_place, 1, v3s16(3, 3, 3), v3s16(3, 3, 2)));
	std::string state = state_until("^sand,.*items= ");
	EXPECT_TRUE(std::regex_search(state, std::regex("^sand,dirt,sand,sand,sand,torch,stone "
			"\\| items= \\| wear=0 \\| main=sand 4 ")))
			<< state << file_text(log_path);

	// Digging the dirt under the stack brings all three sand down; the
	// pickaxe wears and the dirt is in "main".
	state = dig_until(v3s16(3, 1, 1), v3s16(3, 1, 0), "^sand,sand,sand,sand,air,.*items= ");
	std::smatch m;
	ASSERT_TRUE(std::regex_search(state, m, std::regex(
			"^sand,sand,sand,sand,air,torch,stone \\| items= \\| wear=([0-9]+) \\| "
			"main=sand 4,dirt \\|")))
			<< state << file_text(log_path);
	const int wear_after_dirt = std::stoi(m[1]);
	EXPECT_GT(wear_after_dirt, 0);

	// The torch's wall goes: the torch drops as an item, the cobble goes
	// to "main", the pickaxe wears on.
	state = dig_until(v3s16(1, 1, 3), v3s16(1, 1, 2), "air,air \\| items=torch ");
	ASSERT_TRUE(std::regex_search(state, m, std::regex(
			"air,air \\| items=torch \\| wear=([0-9]+) \\| main=sand 4,dirt,cobble \\|")))
			<< state << file_text(log_path);
	EXPECT_GT(std::stoi(m[1]), wear_after_dirt);

	// With "main" full the dug sand lands beside the node instead.
	ASSERT_TRUE(command("fill", "WB FILLED ")) << file_text(log_path);
	state = dig_until(v3s16(3, 3, 1), v3s16(3, 3, 0), "items=sand,torch ");
	EXPECT_TRUE(std::regex_search(state, std::regex(
			"^sand,sand,sand,air,air,air,air \\| items=sand,torch \\| wear=[0-9]+ \\| "
			"main=sand 99,dirt,cobble \\|")))
			<< state << file_text(log_path);

	// A fall of more than the player's health: the death screen, and its
	// button respawns the player at the static spawn point.
	ASSERT_TRUE(command("away", "WB AWAY ")) << file_text(log_path);
	alice.send(TOSERVER_DAMAGE, Bytes().u16_(25).s);
	for (Deadline d; !received_with(alice, TOCLIENT_SHOW_FORMSPEC, "__builtin:death") &&
			d.pending();)
		blocks.receiveFor(50);
	ASSERT_TRUE(received_with(alice, TOCLIENT_SHOW_FORMSPEC, "__builtin:death"))
			<< file_text(log_path);
	EXPECT_NE(state_until("hp=0 ").find("hp=0 at 4,1,4"), std::string::npos);
	alice.send(TOSERVER_INVENTORY_FIELDS,
			Bytes().str16("__builtin:death").fields({{"btn_respawn", "Respawn"}}).s);
	EXPECT_NE(state_until("hp=20 ").find("hp=20 at 1,2,1"), std::string::npos)
			<< file_text(log_path);

	alice.disconnect();
	stop_cleanly(*server);
	EXPECT_EQ(stored_world_node(user, "3,1,2"), "3,1,2 name=sf_base:sand\n");
	EXPECT_EQ(stored_world_node(user, "3,3,1"), "3,3,1 name=air\n");
}

// The block at node (100, 1, 1) is forceloaded in a first run and a node
// put in it; the second run has no player at all, and its block modifier
// still runs there until the mod lets the block go.
const char *BUILTIN_FORCELOAD_MOD = R"(
local storage = core.get_mod_storage()
local spot = {x = 100, y = 1, z = 1}
local block = {x = 6, y = 0, z = 0}
local run = storage:get_int("runs") + 1
storage:set_int("runs", run)

core.register_node("fl:ticker", {})
local ticked = false
core.register_abm({nodenames = {"fl:ticker"}, interval = 1, chance = 1, action = function()
	if run < 2 or ticked then
		return
	end
	ticked = true
	core.log("action", "FL TICK")
	core.forceload_free_block(block)
	core.after(4, function()
		local active = false
		for _, b in ipairs(core.get_active_blocks()) do
			if b.x == 6 and b.y == 0 and b.z == 0 then active = true end
		end
		core.log("action", "FL ACTIVE " .. tostring(active))
	end)
end})

if run == 1 then
	core.after(0.5, function()
		core.log("action", "FL FORCELOAD " .. tostring(core.forceload_block(block)))
		core.emerge_area(spot, spot, function(blockpos, action, remaining)
			if remaining == 0 then
				core.set_node(spot, {name = "fl:ticker"})
				core.log("action", "FL PLACED")
			end
		end)
	end)
end
)";

TEST(WorldBuiltinTwoProcess, ForceloadedBlockRunsAfterARestartUntilFreed)
{
	TempDir user;
	const std::string log_path = user.path() + "/debug.txt";
	{
		auto first = start_game_server(user, free_port(), "fl", "", BUILTIN_FORCELOAD_MOD, "");
		ASSERT_TRUE(wait_for_log(log_path, "FL PLACED", 60)) << file_text(log_path);
		EXPECT_NE(file_text(log_path).find("FL FORCELOAD true"), std::string::npos);
		stop_cleanly(*first);
	}
	EXPECT_NE(file_text(user.path() + "/worlds/w/forceloaded_blocks.txt").find("6,0,0"),
			std::string::npos);
	EXPECT_EQ(sqlite_cli(user.path() + "/worlds/w/map.sqlite",
			"SELECT count(*) FROM blocks WHERE x = 6 AND y = 0 AND z = 0;"), "1\n");

	auto second = start_game_server(user, free_port(), "fl", "", BUILTIN_FORCELOAD_MOD, "");
	ASSERT_TRUE(wait_for_log(log_path, "FL TICK", 60)) << file_text(log_path);
	ASSERT_TRUE(wait_for_log(log_path, "FL ACTIVE ", 30)) << file_text(log_path);
	EXPECT_NE(file_text(log_path).find("FL ACTIVE false"), std::string::npos)
			<< file_text(log_path);
	stop_cleanly(*second);
	EXPECT_EQ(file_text(user.path() + "/worlds/w/forceloaded_blocks.txt").find("6,0,0"),
			std::string::npos);
}
