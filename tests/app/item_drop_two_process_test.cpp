// The program as a dedicated server of our game and a client on 127.0.0.1
// moving items: a detached inventory's "allow_put" limits what a move puts
// in, dropped items become one entity in the world, and punching it gives
// them back.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>

#include "net/protocol/toserver.h"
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

// Reports to the log what the test asks for over chat: "floor" lays stone
// under the spawn point and tells how much of it was there already, "state"
// tells the player's slots, the shared
// inventory and the dropped items.
const char *DROP_MOD = R"(
local function text(stack) return stack:is_empty() and "-" or stack:to_string() end

core.register_on_joinplayer(function(player)
	local inv = player:get_inventory()
	inv:set_stack("main", 1, "sf_base:dirt 5")
	inv:set_stack("main", 2, "sf_base:dirt 5")
	local shared = core.create_detached_inventory("shared", {
		allow_put = function(inv, list, index, stack, player) return 2 end,
	})
	shared:set_size("main", 4)
	core.log("action", "E2E JOINED")
end)

core.register_on_chat_message(function(name, message)
	if message == "floor" then
		local kept = 0
		-- Wide enough to catch the stack thrown from the player's eyes.
		for x = -3, 5 do
			for z = -3, 5 do
				local pos = {x = x, y = 0, z = z}
				if core.get_node(pos).name == "sf_base:stone" then
					kept = kept + 1
				else
					core.set_node(pos, {name = "sf_base:stone"})
				end
			end
		end
		core.log("action", "E2E FLOOR " .. kept)
	elseif message == "state" then
		local inv = core.get_player_by_name(name):get_inventory()
		local shared = core.get_inventory({type = "detached", name = "shared"})
		local items = {}
		for id, entity in pairs(core.luaentities) do
			if entity.name == "__builtin:item" then
				items[#items + 1] = id .. "=" .. entity.itemstring
			end
		end
		core.log("action", "E2E STATE main1=" .. text(inv:get_stack("main", 1)) ..
			" main2=" .. text(inv:get_stack("main", 2)) ..
			" shared=" .. text(shared:get_stack("main", 1)) ..
			" items=" .. table.concat(items, ","))
	end
	return true
end)
)";

class DropServer
{
public:
	DropServer()
	{
		port = free_port();
		process = start_game_server(user, port, "drop", "sf_base", DROP_MOD,
				"static_spawnpoint = (1, 2, 1)\ndefault_privs = interact, shout\n");
	}

	std::string log() { return file_text(user.path() + "/debug.txt"); }

	std::string ask(ScriptedClient &client, const std::string &what, const char *prefix)
	{
		return answers.ask(client, what, prefix);
	}

	TempDir user;
	u16 port = 0;
	std::unique_ptr<BackgroundProcess> process;
	ChatAnswers answers{user.path() + "/debug.txt"};
};

std::string punch_object(u16 id, v3f player_pos)
{
	const std::string pointed = Bytes().u8_(0).u8_(2).u16_(id).s;
	Bytes b;
	b.u8_(0).u16_(0).u32_((u32)pointed.size());
	b.s += pointed;
	b.s += pos_record(v3s32(std::lround(player_pos.X * 100), std::lround(player_pos.Y * 100),
			std::lround(player_pos.Z * 100)));
	return b.s;
}

} // namespace

TEST(ItemDropTwoProcess, AllowedPutDropAndPickUp)
{
	DropServer game;
	ASSERT_TRUE(wait_for_log(game.user.path() + "/debug.txt", "listening on 127.0.0.1:", 60))
			<< game.log();
	ScriptedClient alice(game.port);
	ASSERT_TRUE(alice.waitConnected());
	ASSERT_TRUE(join(alice, "alice", "alice-pw"));
	ASSERT_TRUE(wait_for_log(game.user.path() + "/debug.txt", "E2E JOINED", 30));

	// Until the blocks around the spawn point are in the server's memory
	// the floor cannot be laid whole: it is ready once it stays.
	std::string floor;
	for (vxtest::Deadline d; floor != "81" && d.pending();) {
		alice.receiveFor(250);
		floor = game.ask(alice, "floor", "E2E FLOOR ");
	}
	ASSERT_EQ(floor, "81") << game.log();

	alice.send(TOSERVER_INVENTORY_ACTION, "Move 5 current_player main 0 detached:shared main 0");
	EXPECT_EQ(game.ask(alice, "state", "E2E STATE "),
			"main1=sf_base:dirt 3 main2=sf_base:dirt 5 shared=sf_base:dirt 2 items=");

	alice.send(TOSERVER_INVENTORY_ACTION, "Drop 5 current_player main 1");
	const std::string dropped = game.ask(alice, "state", "E2E STATE ");
	std::smatch m;
	ASSERT_TRUE(std::regex_match(dropped, m, std::regex(
			"main1=sf_base:dirt 3 main2=- shared=sf_base:dirt 2 items=([0-9]+)=sf_base:dirt 5")))
			<< dropped;

	// Let it land on the stone, within reach. Until the server's first
	// round of active blocks includes the spawn, the item may be stored and
	// come back under a new id: punch the one the game reports.
	const std::string picked_up = "main1=sf_base:dirt 8 main2=- shared=sf_base:dirt 2 items=";
	std::string state = dropped;
	for (vxtest::Deadline d; state != picked_up && d.pending();) {
		alice.receiveFor(500);
		if (std::regex_match(state, m, std::regex(".* items=([0-9]+)=sf_base:dirt 5"))) {
			const u16 item_id = static_cast<u16>(std::stoi(m[1].str()));
			alice.send(TOSERVER_INTERACT, punch_object(item_id, v3f(10, 20, 10)));
		}
		state = game.ask(alice, "state", "E2E STATE ");
	}
	EXPECT_EQ(state, picked_up) << game.log();

	alice.disconnect();
	stop_cleanly(*game.process);
}
