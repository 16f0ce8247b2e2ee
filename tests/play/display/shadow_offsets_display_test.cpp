// Dynamic shadows through the real program wherever the player stands.
// The scene moves its origin by 200 nodes steps with the camera (the camera
// offset), so the light's box, the shadow map and the look-up of every
// face must agree however the offset moves. One scene - a floor with a
// small roof three nodes above part of it, lit by the noon sun - is built
// at four places whose camera offsets are (0,0,0), (-200,0,0), (0,200,0)
// and (200,-200,400) and shot from the same spot relative to it; then
// once more with the shadows' strength at 0. The roof's shadow must fall
// on the same nodes in all four shots, and the open floor must look as it
// does without shadows.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "tests/support/gl_frame.h"
#include "tests/play/display/shot_measures.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "world/block/mapblock.h"

namespace shadow_offsets_display_test
{
using namespace vxtest;

// "so_at x y z" builds the scene with its floor's middle at the node and
// puts the player above and behind it.
constexpr const char *k_scene_mod = R"LUA(
core.register_node("so_scene:plain", {
	description = "Plain",
	tiles = {"so_scene_plain.png"},
	groups = {cracky = 3},
})
local function build_at(player, x, y, z)
	core.emerge_area({x = x - 8, y = y - 2, z = z - 8}, {x = x + 8, y = y + 8, z = z + 8},
		function(_, _, remaining)
			if remaining > 0 then return end
			for dx = -6, 6 do
				for dz = -6, 6 do
					core.set_node({x = x + dx, y = y, z = z + dz}, {name = "so_scene:plain"})
				end
			end
			for dx = -1, 1 do
				for dz = 2, 3 do
					core.set_node({x = x + dx, y = y + 3, z = z + dz}, {name = "so_scene:plain"})
				end
			end
			player:set_pos({x = x, y = y + 6, z = z - 3})
			player:set_look_horizontal(0)
			player:set_look_vertical(0.9)
		end)
end
core.register_chatcommand("so_at", {
	func = function(name, param)
		local x, y, z = param:match("^(%-?%d+) (%-?%d+) (%-?%d+)$")
		build_at(core.get_player_by_name(name), tonumber(x), tonumber(y), tonumber(z))
		return true
	end,
})
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0, speed = 0})
	player:set_lighting({shadows = {intensity = 0.6}})
	core.set_timeofday(0.5)
end)
)LUA";

// Both scenes' mods begin with this: a bare view, and the shadows'
// strength set by "so_strength s" (no answer in the chat, which would
// cover the picture).
constexpr const char *k_common_mod = R"LUA(
core.register_chatcommand("so_strength", {
	func = function(name, param)
		core.get_player_by_name(name):set_lighting({shadows = {intensity = tonumber(param)}})
		return true
	end,
})
core.register_on_joinplayer(function(player)
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false,
		crosshair = false, wielditem = false, chat = false})
end)
)LUA";

struct Place
{
	v3s16 floor;  // the floor's middle node
	v3s16 offset; // the camera offset there, in nodes
};

// The camera stands 6 nodes (and its eye height) above the floor and 3
// behind its middle: inside the offset's 200-node cell in every case.
// Every move changes the offset (the player joins at offset (0,0,0)).
const std::vector<Place> k_places = {
		{{-100, 100, 100}, {-200, 0, 0}},
		{{100, 100, 100}, {0, 0, 0}},
		{{100, 300, 100}, {0, 200, 0}},
		{{300, -100, 500}, {200, -200, 400}},
};

constexpr s32 k_width = 200, k_height = 150;

// The count of pixels of the floor, the roof and its shadow that differ
// between two shots by more than the fuzz (the sky's colour settles
// during the first seconds of a game, so it stays out).
constexpr s32 k_scene_w = 100, k_scene_h = 90;
long pixels_apart(const std::string &a, const std::string &b)
{
	const std::string scene = std::to_string(k_scene_w) + "x" + std::to_string(k_scene_h) + "+50+55";
	const ProcessResult r = run_process("/usr/bin/compare",
			{"-metric", "AE", "-fuzz", "4%", "-extract", scene, a, b, "null:"});
	return std::atol(r.err.c_str());
}

// A small window with shadows on (a small map, redrawn in 4 frames after
// each refit) that saves its screenshots as PNG files into a folder.
WindowGameOptions shadow_window(const std::string &shots, s32 width, s32 height,
		const char *viewing_range)
{
	WindowGameOptions options;
	options.width = width;
	options.height = height;
	options.limit_s = 240;
	options.settings = [shots, viewing_range] {
		g_settings->set("enable_clouds", "false");
		if (viewing_range)
			g_settings->set("viewing_range", viewing_range);
		g_settings->set("enable_dynamic_shadows", "true");
		g_settings->set("shadow_map_texture_size", "512");
		g_settings->set("shadow_update_frames", "4");
		g_settings->set("screenshot_path", shots);
		g_settings->set("screenshot_format", "png");
	};
	return options;
}

// Waits for the file of a screenshot the game was asked for.
struct ShotCollector
{
	explicit ShotCollector(std::string folder_) : folder(std::move(folder_)) {}
	void ask(Client &client)
	{
		client.makeScreenshot();
		waiting = true;
		frames = 0;
	}
	// True on the frame the file appears; a file that never comes ends the
	// game (the count of shots then tells).
	bool arrived()
	{
		const std::vector<std::filesystem::path> files = files_oldest_first(folder);
		if (files.size() > taken.size()) {
			taken.push_back(files.back().string());
			waiting = false;
			return true;
		}
		if (++frames > 600)
			push_sdl_quit();
		return false;
	}
	std::string folder;
	std::vector<std::string> taken;
	bool waiting = false;
	int frames = 0;
};

// Copies of the shots beside the test's temporary files, when it failed or
// VX_KEEP_SHOTS asks for them.
void keep_shots(const std::vector<std::string> &taken, const std::string &name, bool failed)
{
	if (!failed && !std::getenv("VX_KEEP_SHOTS"))
		return;
	for (size_t i = 0; i < taken.size(); i++)
		std::filesystem::copy_file(taken[i],
				::testing::TempDir() + "/" + name + "_" + std::to_string(i) + ".png",
				std::filesystem::copy_options::overwrite_existing);
}

TEST(ShadowOffsetsDisplay, RoofShadowFallsOnTheSameNodesAtEveryCameraOffset)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("so_scene", std::string(k_common_mod) + k_scene_mod);
	const std::string texture = LiveServer::modFolder("so_scene") + "/textures/so_scene_plain.png";
	server.user.write(texture, "");
	ASSERT_EQ(run_process("/usr/bin/convert", {"-size", "16x16", "xc:rgb(200,200,200)",
					"PNG32:" + server.user.path() + "/" + texture})
					  .exit_status,
			0);
	ASSERT_TRUE(server.startWorld("time_speed = 0\nmg_name = singlenode\n"));

	TempDir shots_dir;
	// One shot per place, then the last place without shadows.
	ShotCollector shots(shots_dir.path());
	const std::vector<std::string> &taken = shots.taken;
	size_t phase = 0;
	bool asked = false;
	int settled = 0;
	std::string progress;
	f64 settled_at = 0;
	WindowScript script = [&](Game &game, ProgramFrameSteps &, f64 t) {
		Client &client = *game.m_client;
		ClientMap &map = client.getEnv().getClientMap();
		const bool shadowless = phase == k_places.size();
		const Place &place = k_places[shadowless ? phase - 1 : phase];
		if (shots.waiting) {
			if (shots.arrived()) {
				asked = false;
				settled = 0;
				if (++phase > k_places.size())
					push_sdl_quit();
			}
			return;
		}
		if (!asked) {
			// The server's weightlessness reaches the player's own object
			// some frames after the join: a move before it lets one frame
			// of gravity start a fall that nothing stops until the floor.
			const LocalPlayer *player = client.getEnv().getLocalPlayer();
			if (!player || player->physics_override.gravity != 0.0f)
				return;
			const v3s16 p = place.floor;
			client.sendChatMessage(shadowless ? std::wstring(L"/so_strength 0")
			                                  : utf8_to_wide("/so_at " + std::to_string(p.X) + " " +
							std::to_string(p.Y) + " " + std::to_string(p.Z)));
			asked = true;
			return;
		}
		// The scene is in place, meshed, and the light's box was fitted
		// around this camera (its map redrawn), or shadows are off.
		const Camera &camera = *game.m_camera;
		const ShadowRenderer *shadows = RenderingEngine::current_shadow_renderer();
		const v3s16 roof = place.floor + v3s16(0, 3, 2);
		const v3s16 offset = camera.getOffset();
		const v3f scene_camera =
				camera.getPosition() - v3f(offset.X, offset.Y, offset.Z) * 10.0f;
		bool meshed = client.getMeshUpdateManager().queuedTasks() == 0;
		for (const v3s16 node : {place.floor, roof}) {
			MapBlock *b = map.getBlockNoCreateNoEx(
					client.getMeshGrid().getMeshPos(getNodeBlockPos(node)));
			meshed = meshed && b && b->m_mesh;
		}
		const v3f standing = v3f(place.floor.X, place.floor.Y + 6, place.floor.Z - 3) * 10.0f;
		LocalPlayer *player = client.getEnv().getLocalPlayer();
		const bool ready = offset == place.offset && meshed && player &&
				player->getPosition().getDistanceFrom(standing) < 1.0f &&
				client.getNodeDefManager()->get(map.getNode(roof)).name == "so_scene:plain" &&
				shadows &&
				(shadowless ? !shadows->isActive()
				            : shadows->isActive() &&
								shadows->getDirectionalLight(0).getPlayerPos().getDistanceFrom(
										scene_camera) < 20.0f);
		if (!ready || settled == 0)
			settled_at = t;
		settled = ready ? settled + 1 : 0;
		progress = "phase " + std::to_string(phase) + ", offset " + std::to_string(offset.X) +
				" " + std::to_string(offset.Y) + " " + std::to_string(offset.Z) +
				(meshed ? ", meshed" : ", not meshed") +
				(shadows && shadows->isActive() ? ", shadows active" : ", no shadows") +
				(player ? ", player " + std::to_string(player->getPosition().getDistanceFrom(
								standing)) + " units from its place"
				        : ", no player") +
				(shadows ? ", light fitted " +
								std::to_string(shadows->getDirectionalLight(0)
												.getPlayerPos()
												.getDistanceFrom(scene_camera)) +
								" units from the camera"
				         : "");
		// A while more: the draw lists rebuilt (five times a second) with
		// the meshes that came last, and the map's shadow redrawn.
		if (settled > 10 && t - settled_at > 1.0)
			shots.ask(client);
	};
	const GameErrorData error = play_in_window(join_start(server.port, "watcher"), script,
			shadow_window(shots.folder, k_width, k_height, "30"));
	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(taken.size(), k_places.size() + 1) << progress << "\n" << server.logText();

	const std::string &off = taken.back();
	// Open floor to the lower left; the roof's shadow below its middle.
	// The origin's shot is the second.
	const std::string open = "40x20+10+120", shade = "30x10+85+78";
	const double open_off = shot_mean(off, open), shade_off = shot_mean(off, shade);
	EXPECT_GT(open_off, 0.6) << off;
	for (size_t i = 0; i < k_places.size(); i++) {
		SCOPED_TRACE(taken[i]);
		EXPECT_NEAR(shot_mean(taken[i], open), open_off, 0.03);
		EXPECT_LT(shot_mean(taken[i], shade), shade_off - 0.2);
		// The same shadow on the same nodes as at the origin: only edge
		// pixels may round differently.
		EXPECT_LT(pixels_apart(taken[i], taken[1]), k_scene_w * k_scene_h / 100);
	}
	keep_shots(taken, "shadow_offsets", HasFailure());
}

// Far terrain seen with shadows on: the map's faces inside the light's box
// once all read as shaded while the hills beyond it kept their colour, so
// a long view showed a dark region ending where the box ended on the far
// hills.
// A view over generated terrain (a fixed seed) at the default view range,
// shot with the shadows' strength at 0.6 and at 0: the terrain must look
// the same in both apart from the few shadows of the noon sun, with no
// near-black pixel anywhere.
constexpr const char *k_view_mod = R"LUA(
core.register_on_joinplayer(function(player)
	player:set_physics_override({speed = 0})
	player:set_lighting({shadows = {intensity = 0.6}})
	-- Along the open desert of this seed's spawn, hills to the horizon.
	player:set_look_horizontal(1.5708)
	player:set_look_vertical(0.05)
	core.set_timeofday(0.5)
end)
)LUA";

TEST(ShadowOffsetsDisplay, LongViewOverTerrainHasNoDarkWedge)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("so_view", std::string(k_common_mod) + k_view_mod);
	// The engine's spawn on this seed; our game would start a new player
	// among trees instead.
	ASSERT_TRUE(server.startWorld("time_speed = 0\nfixed_map_seed = 1234\nstatic_spawnpoint = (-54, 17, -32)\n"));

	TempDir shots_dir;
	ShotCollector shots(shots_dir.path());
	const std::vector<std::string> &taken = shots.taken;
	bool asked = false;
	int quiet = 0;
	f64 quiet_since = 0;
	std::string progress;
	WindowScript script = [&](Game &game, ProgramFrameSteps &, f64 t) {
		Client &client = *game.m_client;
		if (shots.waiting) {
			if (shots.arrived()) {
				quiet = 0;
				if (taken.size() == 2)
					push_sdl_quit();
			}
			return;
		}
		if (taken.size() == 1 && !asked) {
			client.sendChatMessage(L"/so_strength 0");
			asked = true;
		}
		const ShadowRenderer *shadows = RenderingEngine::current_shadow_renderer();
		const bool lit = taken.empty() ? shadows && shadows->isActive()
		                               : shadows && !shadows->isActive();
		// The meshes of what has come stop changing for a while.
		const bool settled = client.getMeshUpdateManager().queuedTasks() == 0 && lit;
		if (!settled || quiet == 0)
			quiet_since = t;
		quiet = settled ? quiet + 1 : 0;
		progress = std::to_string(taken.size()) + " shots" + (lit ? "" : ", shadows not as asked");
		if (quiet > 10 && t - quiet_since > (taken.empty() ? 3.0 : 1.0) && t > 8.0)
			shots.ask(client);
	};
	// The default view range.
	const GameErrorData error = play_in_window(join_start(server.port, "watcher"), script,
			shadow_window(shots.folder, 240, 135, nullptr));
	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(taken.size(), 2u) << progress << "\n" << server.logText();

	// Below the horizon: terrain from the feet to the far hills.
	const std::string ground = "240x75+0+60";
	for (const std::string &shot : taken) {
		const ProcessResult dark = run_process("/usr/bin/convert", {shot, "-crop", ground,
				"+repage", "-fx", "(r<0.06&&g<0.06&&b<0.06)?1:0", "-format", "%[fx:mean*w*h]",
				"info:"});
		EXPECT_EQ(dark.out, "0") << shot;
	}
	EXPECT_NEAR(shot_mean(taken[0], ground), shot_mean(taken[1], ground), 0.04)
			<< taken[0] << " against " << taken[1];
	keep_shots(taken, "shadow_long_view", HasFailure());
}

} // namespace shadow_offsets_display_test
