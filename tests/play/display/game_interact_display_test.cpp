// Digging and placing as a player does it: a real window, the program's
// frame steps (camera, interaction, drawing) and the real input handler
// against the program's dedicated server. The server's world mod places the
// camera with a forced look, so the ray is known; the mouse buttons and the
// wheel go in as SDL events. The server's callbacks, the client map and the
// block stored in map.sqlite must agree with what the client predicted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "client/core/local_player.h"
#include "client/objects/camera.h"
#include "play/game_interact.h"
#include "tests/play/game_client_reads.h"
#include "tests/support/live_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stored_blocks.h"
#include "tests/support/window_game.h"

namespace game_interact_display_test
{
using namespace vxtest;

// A floor, a 0.2-s node at (0,1,3) in front of a wall node at (0,1,4), the
// player at the origin with a pick and torches, its look forced down onto
// the 0.2-s node's near face (again every half second, so nothing but the
// server decides where the ray goes); a line in the log for every dig and
// place, and the look the server set.
constexpr const char *k_aim_mod = R"(
local function at(p) return p.x .. "," .. p.y .. "," .. p.z end
core.register_node("iwin:solid", {tiles = {"sf_base_cobble.png"}})
core.register_node("iwin:quick", {tiles = {"sf_base_cobble.png"}, groups = {cracky = 1}})
core.register_node("iwin:torch", {
	drawtype = "torchlike", paramtype = "light", paramtype2 = "wallmounted",
	walkable = false, tiles = {"sf_base_cobble.png"}, groups = {dig_immediate = 3},
})
core.register_tool("iwin:pick", {
	range = 5,
	tool_capabilities = {full_punch_interval = 1,
		groupcaps = {cracky = {times = {[1] = 0.2}, uses = 0, maxlevel = 1}}},
})
core.register_on_dignode(function(pos, oldnode)
	core.log("action", "iwin dug " .. oldnode.name .. " at " .. at(pos))
end)
core.register_on_placenode(function(pos, newnode)
	core.log("action", "iwin placed " .. newnode.name .. " at " .. at(pos) ..
		" param2=" .. newnode.param2)
end)
local aimed = {}
local function aim(player)
	-- The eye over the origin looks at (0, 1.2, 2.5): the quick node's
	-- near face, and once it is dug, the wall's near face behind it.
	local eye = 0.5 + player:get_properties().eye_height
	player:set_look_horizontal(0)
	player:set_look_vertical(math.atan((eye - 1.2) / 2.5))
end
core.register_on_joinplayer(function(player)
	-- No fall into the empty world while the area emerges (a slow machine
	-- lets the player drop far and get hurt before the floor is there).
	player:set_physics_override({gravity = 0})
	player:set_pos({x = 0, y = 0.5, z = 0})
	core.emerge_area({x = -8, y = -8, z = -8}, {x = 8, y = 8, z = 8}, function(_, _, remaining)
		if remaining > 0 then return end
		for x = -2, 2 do
			for z = -2, 5 do core.set_node({x = x, y = 0, z = z}, {name = "iwin:solid"}) end
		end
		core.set_node({x = 0, y = 1, z = 3}, {name = "iwin:quick"})
		core.set_node({x = 0, y = 1, z = 4}, {name = "iwin:solid"})
		player:set_pos({x = 0, y = 0.5, z = 0})
		local inv = player:get_inventory()
		inv:set_stack("main", 1, "iwin:pick")
		inv:set_stack("main", 2, "iwin:torch 5")
		aimed[player:get_player_name()] = true
		aim(player)
		core.log("action", "iwin ready")
	end)
end)
local t = 0
core.register_globalstep(function(dtime)
	t = t + dtime
	if t < 0.5 then return end
	t = 0
	for _, player in ipairs(core.get_connected_players()) do
		if aimed[player:get_player_name()] then aim(player) end
	end
end)
)";

// The node the interaction step pointed at in the last frame, if a node.
std::optional<v3s16> pointed_node(ProgramFrameSteps &steps)
{
	const GameInteraction *interaction = steps.interaction();
	if (!interaction || interaction->state.pointed_old.type != POINTEDTHING_NODE)
		return std::nullopt;
	return interaction->state.pointed_old.node_undersurface;
}

TEST(GameInteractDisplay, ForcedLookDigsAndPlacesWithTheMouse)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!have_sqlite3_tool())
		GTEST_SKIP() << "the sqlite3 tool is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("iwin", k_aim_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\nserver_map_save_interval = 0.2\n"
			"default_privs = interact, shout\n"));
	const std::string map_path = server.user.path() + "/worlds/w/map.sqlite";

	enum Stage
	{
		WaitForAim,
		Dig,
		WaitForStoredDig,
		Wield,
		Place,
		WaitForStoredPlace,
		Done,
	};
	Stage stage = WaitForAim;
	f64 stage_start = 0;
	std::string before, after_dig;
	v3f aimed_direction;
	u8 predicted_param2 = 255;
	f64 last_store_read = 0;
	auto next = [&](Stage s, f64 t) {
		stage = s;
		stage_start = t;
	};
	// Reading map.sqlite costs a process: a few times a second is plenty.
	auto store_due = [&](f64 t) {
		if (t - last_store_read < 0.25)
			return false;
		last_store_read = t;
		return true;
	};

	LogCapture client_info(LL_INFO);
	const GameErrorData error = play_in_window(join_start(server.port, "aimer"),
			[&](Game &game, ProgramFrameSteps &steps, f64 t) {
				if (t > 40) {
					ADD_FAILURE() << "stuck at stage " << stage;
					push_sdl_quit();
					return;
				}
				switch (stage) {
				case WaitForAim:
					// The dig starts only once the server's look has put
					// the ray on the quick node, and its block is stored.
					if (client_node(game, v3s16(0, 1, 3)) == "iwin:quick" &&
							inventory_holds(game, "iwin:pick") &&
							pointed_node(steps) == v3s16(0, 1, 3) && store_due(t)) {
						const std::string blob = stored_block(map_path);
						if (!blob.empty() &&
								stored_node(blob, v3s16(0, 1, 3)).first == "iwin:quick") {
							before = blob;
							aimed_direction = game.m_camera->getDirection();
							push_sdl_button(SDL_BUTTON_LEFT, true, 160, 120);
							next(Dig, t);
						}
					}
					break;
				case Dig:
					if (server.logHolds("iwin dug iwin:quick at 0,1,3")) {
						push_sdl_button(SDL_BUTTON_LEFT, false, 160, 120);
						next(WaitForStoredDig, t);
					}
					break;
				case WaitForStoredDig:
					// The dug item comes with the server's next inventory,
					// which may reach the client after the block is stored.
					if (inventory_holds(game, "iwin:quick") && store_due(t)) {
						const std::string blob = stored_block(map_path);
						if (!blob.empty() && blob != before) {
							after_dig = blob;
							EXPECT_EQ(stored_node(blob, v3s16(0, 1, 3)).first, "air");
							EXPECT_EQ(client_node(game, v3s16(0, 1, 3)), "air");
							push_sdl_wheel(-1);
							next(Wield, t);
						}
					}
					break;
				case Wield:
					// The torches' slot, and the ray now on the wall.
					if (game.m_client->getEnv().getLocalPlayer()->getWieldIndex() == 1 &&
							pointed_node(steps) == v3s16(0, 1, 4)) {
						push_sdl_button(SDL_BUTTON_RIGHT, true, 160, 120);
						next(Place, t);
					}
					break;
				case Place: {
					// The first frame that shows the torch shows the
					// prediction: the server's answer comes in later in
					// the frame than this.
					u8 param2 = 0;
					if (predicted_param2 == 255 &&
							client_node(game, v3s16(0, 1, 3), &param2) == "iwin:torch") {
						predicted_param2 = param2;
						push_sdl_button(SDL_BUTTON_RIGHT, false, 160, 120);
					}
					if (server.logHolds("iwin placed iwin:torch at 0,1,3"))
						next(WaitForStoredPlace, t);
					break;
				}
				case WaitForStoredPlace:
					if (store_due(t)) {
						const std::string blob = stored_block(map_path);
						if (!blob.empty() && blob != after_dig &&
								stored_node(blob, v3s16(0, 1, 3)).first == "iwin:torch") {
							EXPECT_EQ(stored_node(blob, v3s16(0, 1, 3)).second,
									predicted_param2);
							next(Done, t);
							push_sdl_quit();
						}
					}
					break;
				case Done:
					break;
				}
			});

	EXPECT_EQ(stage, Done) << server.logText();
	EXPECT_EQ(error.error_message, "");
	// The camera looked where the server put it: yaw 0 is +Z, and down
	// onto (0, 1.2, 2.5).
	EXPECT_NEAR(aimed_direction.X, 0.0f, 0.01f);
	EXPECT_GT(aimed_direction.Z, 0.9f);
	EXPECT_LT(aimed_direction.Y, -0.3f);
	// The wall's -Z face: wallmounted 4, predicted and stored alike.
	EXPECT_EQ(predicted_param2, 4);
	EXPECT_TRUE(server.logHolds("iwin placed iwin:torch at 0,1,3 param2=4"));
	EXPECT_TRUE(client_info.contains("Started digging"));
	EXPECT_TRUE(client_info.contains("Digging completed"));
	// One dig: the quick node only, not the wall behind it.
	EXPECT_FALSE(server.logHolds("iwin dug iwin:solid"));
}

// A target entity in front of a floating player, the look forced onto its
// middle; every punch logged with the time since the last one.
constexpr const char *k_punch_mod = R"(
core.register_entity("iwin:target", {
	initial_properties = {
		physical = false, visual = "cube", visual_size = {x = 0.8, y = 0.8},
		textures = {"sf_base_cobble.png", "sf_base_cobble.png", "sf_base_cobble.png",
			"sf_base_cobble.png", "sf_base_cobble.png", "sf_base_cobble.png"},
		collisionbox = {-0.4, -0.4, -0.4, 0.4, 0.4, 0.4},
		selectionbox = {-0.4, -0.4, -0.4, 0.4, 0.4, 0.4},
	},
	on_punch = function(self, puncher, time_from_last_punch)
		core.log("action", string.format("iwin punch %.3f", time_from_last_punch or -1))
		return true
	end,
})
local aimed = {}
local function aim(player)
	local eye = 0.5 + player:get_properties().eye_height
	player:set_look_horizontal(0)
	player:set_look_vertical(math.atan((eye - 1.5) / 2))
end
-- The target waits for its block to be active: an object added to a block
-- that is only loaded is stored away at the next object management and
-- comes back under a new id, which would end the punches.
local function add_target_when_active(player)
	if not player:is_player() then return end
	if not core.compare_block_status({x = 0, y = 1, z = 2}, "active") then
		core.after(0.1, add_target_when_active, player)
		return
	end
	player:set_pos({x = 0, y = 0.5, z = 0})
	core.add_entity({x = 0, y = 1.5, z = 2}, "iwin:target")
	aimed[player:get_player_name()] = true
	aim(player)
	core.log("action", "iwin ready")
end
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
	player:set_pos({x = 0, y = 0.5, z = 0})
	core.emerge_area({x = -8, y = -8, z = -8}, {x = 8, y = 8, z = 8}, function(_, _, remaining)
		if remaining > 0 then return end
		core.after(0, add_target_when_active, player)
	end)
end)
local t = 0
core.register_globalstep(function(dtime)
	t = t + dtime
	if t < 0.5 then return end
	t = 0
	for _, player in ipairs(core.get_connected_players()) do
		if aimed[player:get_player_name()] then aim(player) end
	end
end)
)";

std::vector<f64> punch_times(const std::string &log)
{
	std::vector<f64> out;
	std::istringstream in(log);
	std::string line;
	while (std::getline(in, line)) {
		const size_t at = line.find("iwin punch ");
		if (at != std::string::npos)
			out.push_back(std::atof(line.c_str() + at + 11));
	}
	return out;
}

// Holding the dig button on an object for a second punches it at once and
// then every 0.2 s, as the server's log shows.
TEST(GameInteractDisplay, HoldingDigOnAnObjectPunchesEveryFifthOfASecond)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("iwin", k_punch_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ndefault_privs = interact, shout\n"));

	f64 pressed_at = -1, released_at = -1;
	LogCapture client_info(LL_INFO);
	const GameErrorData error = play_in_window(join_start(server.port, "puncher"),
			[&](Game &, ProgramFrameSteps &steps, f64 t) {
				if (t > 40) {
					ADD_FAILURE() << "the ray never reached the object";
					push_sdl_quit();
					return;
				}
				const GameInteraction *interaction = steps.interaction();
				if (pressed_at < 0) {
					if (interaction && interaction->state.pointed_old.type == POINTEDTHING_OBJECT &&
							server.logHolds("iwin ready")) {
						pressed_at = t;
						push_sdl_button(SDL_BUTTON_LEFT, true, 160, 120);
					}
				} else if (released_at < 0 && t - pressed_at >= 1.0) {
					released_at = t;
					push_sdl_button(SDL_BUTTON_LEFT, false, 160, 120);
				} else if (released_at >= 0 &&
						(punch_times(server.logText()).size() >= client_info.count("Punched object") ||
								t - released_at > 15.0)) {
					// Every report has reached the server's callback (a
					// loaded server may take seconds for a step).
					push_sdl_quit();
				}
			});
	EXPECT_EQ(error.error_message, "");
	ASSERT_GE(released_at, 0.0);
	// At once, then every 0.2 s of the second held: 5 or 6 reports, each
	// one punch in the server's log.
	const size_t reported = client_info.count("Punched object");
	EXPECT_GE(reported, 5u);
	EXPECT_LE(reported, 6u);
	const std::vector<f64> punches = punch_times(server.logText());
	EXPECT_EQ(punches.size(), reported) << server.logText();
	// Each report carries the server's time since the player's last punch.
	// That time follows the server's steps, which a loaded machine spaces
	// seconds apart (several punches then arrive in one step with 0), so
	// only its sign holds here; the 0.2-s spacing of the client's reports
	// is pinned frame by frame in the interaction tests.
	for (size_t i = 0; i < punches.size(); ++i)
		EXPECT_GE(punches[i], 0.0) << "punch " << i;
}

} // namespace game_interact_display_test
