// Dynamic shadows as a player of our game sees them, through the real
// program against its server with stonefield's own lighting:
// - the setting "Dynamic shadows" on shows the roof's shadow that the
//   setting off does not (both shots against committed references);
// - the first-person hand is lit as the player's place is: as bright as
//   without shadows in the open wherever the scene's origin (the camera
//   offset) lies, darker under a roof (in the roof's shade without shadows
//   too, by the node's own light), and lit at once in the open after a
//   teleport from under a roof at a frame rate too low for the light to be
//   refitted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/render/directional_light.h"
#include "client/render/rendering_engine.h"
#include "client/render/shadow_renderer.h"
#include "play/game.h"
#include "tests/play/display/settled_shots.h"
#include "tests/support/gl_frame.h"
#include "tests/play/display/shot_measures.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "world/block/mapblock.h"

namespace game_shadows_display_test
{
using namespace vxtest;

// "/gs_at x y z roof|open" builds a plain floor around the node (and a roof
// over part of it or over the player) and stands the player there;
// "/gs_strength s" changes the player's shadows. The game's own lighting
// gives the shadows their strength: nothing here sets it at the join.
constexpr const char *k_scene_mod = R"LUA(
core.register_node("gs_scene:plain", {
	description = "Plain",
	tiles = {"gs_scene_plain.png"},
	groups = {cracky = 3},
})
-- The hand as one plain slab, so its brightness is its light.
core.register_on_mods_loaded(function()
	core.override_item("", {wield_image = "gs_scene_plain.png"})
end)

local function build_at(player, x, y, z, over_player)
	core.emerge_area({x = x - 8, y = y - 2, z = z - 8}, {x = x + 8, y = y + 8, z = z + 8},
		function(_, _, remaining)
			if remaining > 0 then return end
			for dx = -6, 6 do
				for dz = -6, 6 do
					core.set_node({x = x + dx, y = y, z = z + dz}, {name = "gs_scene:plain"})
				end
			end
			if over_player then
				-- A roof two nodes over the player's head.
				for dx = -2, 2 do
					for dz = -2, 2 do
						core.set_node({x = x + dx, y = y + 4, z = z + dz}, {name = "gs_scene:plain"})
					end
				end
				player:set_pos({x = x, y = y + 0.5, z = z})
				player:set_look_horizontal(0)
				player:set_look_vertical(0.5)
			else
				-- A small roof seen from above, its shadow below it.
				for dx = -1, 1 do
					for dz = 2, 3 do
						core.set_node({x = x + dx, y = y + 3, z = z + dz}, {name = "gs_scene:plain"})
					end
				end
				player:set_pos({x = x, y = y + 6, z = z - 3})
				player:set_look_horizontal(0)
				player:set_look_vertical(0.9)
			end
		end)
end
core.register_chatcommand("gs_at", {
	func = function(name, param)
		local x, y, z, kind = param:match("^(%-?%d+) (%-?%d+) (%-?%d+) (%a+)$")
		build_at(core.get_player_by_name(name), tonumber(x), tonumber(y), tonumber(z),
			kind == "roof")
		return true
	end,
})
core.register_chatcommand("gs_to", {
	func = function(name, param)
		local x, y, z = param:match("^(%-?%d+) (%-?%d+) (%-?%d+)$")
		local player = core.get_player_by_name(name)
		player:set_pos({x = tonumber(x), y = tonumber(y), z = tonumber(z)})
		player:set_look_horizontal(0)
		player:set_look_vertical(0)
		-- A sky of one colour: the day's sky there depends on which blocks
		-- have come yet.
		player:set_sky({type = "plain", base_color = "#8AC4EC", clouds = false})
		return true
	end,
})
core.register_chatcommand("gs_strength", {
	func = function(name, param)
		core.get_player_by_name(name):set_lighting({shadows = {intensity = tonumber(param)}})
		return true
	end,
})
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0, speed = 0})
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false,
		crosshair = false, chat = false})
	player:get_inventory():set_stack("main", 1, "")
	core.set_timeofday(0.5)
end)
)LUA";

constexpr s32 k_width = 200, k_height = 150;

std::string reference(const char *name)
{
	return std::string(VX_SOURCE_DIR) + "/tests/play/display/references/" + name;
}

// A world of stonefield with the scene's mod and its texture.
void start_server(LiveServer &server)
{
	server.addWorldMod("gs_scene", k_scene_mod);
	server.skipFirstJoinHint();
	const std::string texture = LiveServer::modFolder("gs_scene") + "/textures/gs_scene_plain.png";
	server.user.write(texture, "");
	ASSERT_EQ(run_process("/usr/bin/convert", {"-size", "16x16", "xc:rgb(200,200,200)",
					"PNG32:" + server.user.path() + "/" + texture})
					  .exit_status,
			0);
	ASSERT_TRUE(server.startWorld("time_speed = 0\nmg_name = singlenode\n")) << server.logText();
}

WindowGameOptions window(const std::string &shots, bool shadows)
{
	WindowGameOptions options;
	options.width = k_width;
	options.height = k_height;
	options.limit_s = 240;
	options.settings = [shots, shadows] {
		g_settings->set("enable_clouds", "false");
		g_settings->set("viewing_range", "30");
		g_settings->setBool("enable_dynamic_shadows", shadows);
		g_settings->set("shadow_map_texture_size", "512");
		g_settings->set("shadow_update_frames", "4");
		g_settings->set("screenshot_path", shots);
		g_settings->set("screenshot_format", "png");
		// No bobbing or arm lag: the hand rests in one place.
		g_settings->set("view_bobbing_amount", "0");
		g_settings->set("arm_inertia", "false");
	};
	return options;
}

// The scene of "/gs_at" is around the player, meshed, and the shadows are
// as asked: drawn with a light fitted around this camera, or not drawn.
bool scene_ready(Game &game, v3s16 floor, bool roof_over_player, bool want_shadows,
		std::string &progress)
{
	Client &client = *game.m_client;
	ClientMap &map = client.getEnv().getClientMap();
	const v3s16 roof = roof_over_player ? floor + v3s16(0, 4, 0) : floor + v3s16(0, 3, 2);
	bool meshed = client.getMeshUpdateManager().queuedTasks() == 0;
	for (const v3s16 node : {floor, roof}) {
		MapBlock *b = map.getBlockNoCreateNoEx(client.getMeshGrid().getMeshPos(getNodeBlockPos(node)));
		meshed = meshed && b && b->m_mesh;
	}
	const v3f standing = roof_over_player ? v3f(floor.X, floor.Y + 0.5f, floor.Z) * 10.0f
	                                      : v3f(floor.X, floor.Y + 6, floor.Z - 3) * 10.0f;
	const LocalPlayer *player = client.getEnv().getLocalPlayer();
	const Camera &camera = *game.m_camera;
	const v3s16 offset = camera.getOffset();
	const v3f scene_camera = camera.getPosition() - v3f(offset.X, offset.Y, offset.Z) * 10.0f;
	const ShadowRenderer *shadows = RenderingEngine::current_shadow_renderer();
	const bool shadows_as_asked = want_shadows
			? shadows && shadows->isActive() &&
					shadows->getDirectionalLight(0).getPlayerPos().getDistanceFrom(scene_camera) < 20.0f
			: !shadows || !shadows->isActive();
	const bool placed = player && player->getPosition().getDistanceFrom(standing) < 1.0f &&
			client.getNodeDefManager()->get(map.getNode(roof)).name == "gs_scene:plain";
	progress = std::string(meshed ? "meshed" : "not meshed") + (placed ? ", placed" : ", not placed") +
			(shadows_as_asked ? ", shadows as asked" : ", shadows not as asked") + ", offset " +
			std::to_string(offset.X) + " " + std::to_string(offset.Y) + " " + std::to_string(offset.Z);
	return meshed && placed && shadows_as_asked;
}

// The weightlessness reaches the player's own object some frames after the
// join: a move before it would start a fall.
bool weightless(Game &game)
{
	const LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
	return player && player->physics_override.gravity == 0.0f;
}

// One game with the setting on or off, shot once the scene settled and
// compared with its reference; the shot's path, or empty.
std::string shot_of_roof(LiveServer &server, bool shadows, const char *reference_name,
		std::string &difference)
{
	TempDir shots_dir;
	SettledShots shots(shots_dir.path(), reference(reference_name), 40);
	const v3s16 floor(20, 10, 20);
	bool asked = false;
	std::string progress;
	f64 last_t = 0;
	WindowScript script = [&](Game &game, ProgramFrameSteps &, f64 t) {
		const f32 dtime = (f32)(t - last_t);
		last_t = t;
		if (!asked) {
			if (!weightless(game))
				return;
			game.m_client->sendChatMessage(L"/gs_at 20 10 20 open");
			asked = true;
		}
		const bool ready = scene_ready(game, floor, false, shadows, progress);
		shots.beforeFrame(*game.m_client, dtime, ready);
		shots.afterFrame();
	};
	const GameErrorData error = play_in_window(join_start(server.port, "looker"), script,
			window(shots_dir.path(), shadows));
	EXPECT_EQ(error.error_message, "");
	shots.writeReferenceIfAsked();
	difference = shots.last_difference;
	if (shots.shots.empty()) {
		ADD_FAILURE() << "no shot: " << progress;
		return "";
	}
	// Out of the temporary folder, which goes with this function.
	const std::string kept = ::testing::TempDir() + "/game_shadows_" + reference_name;
	std::filesystem::copy_file(shots.shots.back(), kept, std::filesystem::copy_options::overwrite_existing);
	EXPECT_TRUE(shots.matched) << kept << " against " << reference(reference_name) << ": "
				   << difference << " pixels apart";
	return kept;
}

TEST(GameShadowsDisplay, SettingOnShowsTheGamesShadowsAndOffShowsNone)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	start_server(server);
	std::string apart_off, apart_on;
	const std::string off = shot_of_roof(server, false, "shadows_off.png", apart_off);
	const std::string on = shot_of_roof(server, true, "shadows_on.png", apart_on);
	ASSERT_FALSE(off.empty());
	ASSERT_FALSE(on.empty());
	// The roof's shadow below its middle, the open floor to the lower left.
	const std::string open = "40x20+10+120", shade = "30x10+85+78";
	EXPECT_LT(shot_mean(on, shade), shot_mean(off, shade) - 0.1) << on << " against " << off;
	EXPECT_NEAR(shot_mean(on, open), shot_mean(off, open), 0.03) << on << " against " << off;
}

struct HandPlace
{
	v3s16 floor;  // the floor's middle node, the player stands on it
	v3s16 offset; // the camera offset there, in nodes
	bool roof;    // a roof over the player's head
	bool shadows; // the player's shadows at the game's strength, else 0
	// Teleported from the place before into empty air at floor (no scene
	// built) while the frame rate is below 5: every frame then rebuilds the
	// draw list and the light is not refitted, and the new offset had the
	// whole shadow map redrawn at once. Shot a few frames after, not settled.
	bool slow_teleport = false;
};

// The player near the origin of each offset's cell, where the hand's own
// small scene would put its shadow look-up (under the floor).
const std::vector<HandPlace> k_hand_places = {
		{{4, 3, 4}, {0, 0, 0}, false, true},
		{{4, 3, 4}, {0, 0, 0}, false, false},
		{{4, 203, 4}, {0, 200, 0}, false, true},
		{{-196, 3, 4}, {-200, 0, 0}, true, false},
		{{-196, 3, 4}, {-200, 0, 0}, true, true},
		{{404, 3, 4}, {400, 0, 0}, false, true, true},
};

TEST(GameShadowsDisplay, HandIsLitAsThePlayersPlaceAtEveryCameraOffset)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	start_server(server);

	TempDir shots_dir;
	std::vector<std::string> taken;
	size_t phase = 0;
	bool asked = false, shot_asked = false;
	int settled = 0, waited = 0;
	f64 settled_at = 0;
	std::string progress, fps_max;
	WindowScript script = [&](Game &game, ProgramFrameSteps &, f64 t) {
		Client &client = *game.m_client;
		if (fps_max.empty())
			fps_max = g_settings->get("fps_max");
		if (shot_asked) {
			const std::vector<std::filesystem::path> files = files_oldest_first(shots_dir.path());
			if (files.size() > taken.size()) {
				taken.push_back(files.back().string());
				shot_asked = false;
				asked = false;
				settled = 0;
				if (++phase == k_hand_places.size())
					push_sdl_quit();
			} else if (++waited > 600) {
				push_sdl_quit();
			}
			return;
		}
		const HandPlace &place = k_hand_places[phase];
		if (!asked) {
			if (!weightless(game))
				return;
			const v3s16 p = place.floor;
			const bool moved = phase == 0 || k_hand_places[phase - 1].floor != p;
			g_settings->set("fps_max", place.slow_teleport ? "3" : fps_max);
			if (place.slow_teleport)
				client.sendChatMessage(utf8_to_wide("/gs_to " + std::to_string(p.X) + " " +
						std::to_string(p.Y) + " " + std::to_string(p.Z)));
			else if (moved)
				client.sendChatMessage(utf8_to_wide("/gs_at " + std::to_string(p.X) + " " +
						std::to_string(p.Y) + " " + std::to_string(p.Z) +
						(place.roof ? " roof" : " open")));
			// The game's own strength, or none.
			client.sendChatMessage(place.shadows ? std::wstring(L"/gs_strength 0.4")
			                                     : std::wstring(L"/gs_strength 0"));
			asked = true;
			return;
		}
		if (place.slow_teleport) {
			// The frames the spread map takes after the redraw (4), and two.
			if (game.m_camera->getOffset() == place.offset && ++settled > 6) {
				client.makeScreenshot();
				shot_asked = true;
				waited = 0;
			}
			progress = "phase " + std::to_string(phase) + ": away for " + std::to_string(settled) + " frames";
			return;
		}
		const bool ready = game.m_camera->getOffset() == place.offset &&
				scene_ready(game, place.floor, place.roof, place.shadows, progress);
		if (!ready || settled == 0)
			settled_at = t;
		settled = ready ? settled + 1 : 0;
		progress = "phase " + std::to_string(phase) + ": " + progress;
		if (settled > 10 && t - settled_at > 1.0) {
			client.makeScreenshot();
			shot_asked = true;
			waited = 0;
		}
	};
	const GameErrorData error =
			play_in_window(join_start(server.port, "holder"), script, window(shots_dir.path(), true));
	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(taken.size(), k_hand_places.size()) << progress << "\n" << server.logText();

	// The hand: the slab in the lower right corner.
	const std::string hand = "30x30+160+115";
	const double open_off = shot_mean(taken[1], hand), roof_off = shot_mean(taken[3], hand);
	EXPECT_GT(open_off, 0.5) << taken[1];
	for (size_t i : {0, 2}) {
		EXPECT_NEAR(shot_mean(taken[i], hand), open_off, 0.04)
				<< "in the open, place " << i << ": " << taken[i] << " against " << taken[1];
	}
	// Without shadows the hand takes the light of the node the player's head
	// is in, as the map's meshes show it: a roof's shade is darker than the
	// open (no full-bright hand in caves and at night).
	EXPECT_LT(roof_off, open_off * 0.9) << "under the roof: " << taken[3] << " against " << taken[1];
	EXPECT_LT(shot_mean(taken[4], hand), roof_off * 0.8)
			<< "under the roof: " << taken[4] << " against " << taken[3];
	// Lit at once in the open after the slow teleport from under the roof,
	// not only once the light is refitted: as bright as in the open before,
	// and the picture as its reference (a shaded hand is a third darker;
	// the fuzz lets the sky's brightness settle).
	const std::string teleported = ::testing::TempDir() + "/game_shadows_teleported.png";
	std::filesystem::copy_file(taken[5], teleported, std::filesystem::copy_options::overwrite_existing);
	EXPECT_NEAR(shot_mean(teleported, hand), open_off, 0.04) << teleported << " against " << taken[1];
	EXPECT_EQ(compare_with_reference(teleported, "tests/play/display/references/shadows_teleported.png",
					  "8%"),
			"");
	if (HasFailure() || std::getenv("VX_KEEP_SHOTS")) {
		for (size_t i = 0; i < taken.size(); i++)
			std::filesystem::copy_file(taken[i],
					::testing::TempDir() + "/game_shadows_hand_" + std::to_string(i) + ".png",
					std::filesystem::copy_options::overwrite_existing);
	}
}

} // namespace game_shadows_display_test
