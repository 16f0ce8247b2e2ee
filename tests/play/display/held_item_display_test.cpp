// What the player holds and digs, in the real program against its dedicated
// server, under each OpenGL driver: the hand with an empty slot and the
// stone pickaxe once it is selected, drawn in first person over the world
// (the program's screenshots against references); the crack on a stone
// while the pickaxe digs it, gone once the dig stops; and two name tags of
// different font sizes measured by the height of their text.
//
// Scene (made by the world mod at noon with time stopped, in a world of
// air): the player on a stone floor facing a stone wall 1.5 nodes away,
// with no hotbar, hearts, crosshair or chat; the view is all wall and
// floor. Two tiny objects in front of the wall carry red tags "Hg", of 16
// and 32 pixels, without a background.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "client/objects/camera.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/live_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace held_item_display_test
{
using namespace vxtest;

constexpr const char *k_scene_mod = R"LUA(
core.register_entity("held:tag", {
	initial_properties = {
		visual = "sprite", textures = {"sf_base_stone.png"}, visual_size = {x = 0.01, y = 0.01},
		physical = false, pointable = false, static_save = false,
		nametag_color = "#FF0000", nametag_bgcolor = "#00000000",
	},
})
-- Slower than the game's pickaxe, so that the crack has time to show.
core.override_item("sf_base:pick_stone", {tool_capabilities = {full_punch_interval = 1,
	groupcaps = {cracky = {times = {[3] = 10.0}, uses = 0, maxlevel = 1}}}})

core.register_on_joinplayer(function(player)
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false, chat = false,
		crosshair = false})
	player:set_physics_override({gravity = 0})
	core.set_timeofday(0.5)
	core.emerge_area({x = -8, y = -8, z = -8}, {x = 8, y = 8, z = 8}, function(_, _, remaining)
		if remaining > 0 then return end
		for x = -4, 4 do
			for z = -3, 2 do
				core.set_node({x = x, y = 0, z = z}, {name = "sf_base:stone"})
			end
			for y = 1, 5 do
				core.set_node({x = x, y = y, z = 2}, {name = "sf_base:stone"})
			end
		end
		player:set_pos({x = 0, y = 0.5, z = 0})
		-- The eye looks at the middle of the near face of the stone at
		-- (0, 2, 2).
		local eye = 0.5 + player:get_properties().eye_height
		player:set_look_horizontal(0)
		player:set_look_vertical(math.atan((eye - 2) / 1.5))
		local inv = player:get_inventory()
		inv:set_stack("main", 1, "")
		inv:set_stack("main", 2, "sf_base:pick_stone")
		-- Added again until both stay: an object added to a block that is
		-- not active yet is only stored, and these are never stored.
		local tags = {{x = -0.6, size = 16}, {x = 0.6, size = 32}}
		local alive_checks = 0
		local function keep_tags()
			local alive = 0
			for _, tag in ipairs(tags) do
				if tag.obj and tag.obj:get_pos() then
					alive = alive + 1
				else
					tag.obj = core.add_entity({x = tag.x, y = 1.7, z = 1.2}, "held:tag")
					if tag.obj then
						tag.obj:set_properties({nametag = "Hg", nametag_fontsize = tag.size})
					end
				end
			end
			alive_checks = alive == 2 and alive_checks + 1 or 0
			if alive_checks == 2 then
				core.log("action", "held scene ready")
			else
				core.after(0.3, keep_tags)
			end
		end
		keep_tags()
	end)
end)
)LUA";

std::string reference(const std::string &driver, const char *what)
{
	return "tests/play/display/references/held_" + std::string(what) + "_" + driver + ".png";
}

// The pixels of two images of a region that differ by more than 8 % in
// colour (compare -metric AE), or -1 when compare failed.
long pixels_apart(const std::string &a, const std::string &b, const std::string &region)
{
	const ProcessResult compared = run_process("compare",
			{"-metric", "AE", "-fuzz", "8%", "-extract", region, a, b, "null:"});
	char *end = nullptr;
	const long count = std::strtol(compared.err.c_str(), &end, 10);
	return end == compared.err.c_str() ? -1 : count;
}

// The height in pixels of the red text in a region of a shot (0 without).
long red_text_height(const std::string &shot, const std::string &region)
{
	const ProcessResult trimmed = run_process("convert", {shot, "-crop", region, "+repage", "-fuzz", "25%",
			"-fill", "black", "+opaque", "#FF0000", "-trim", "-format", "%h", "info:"});
	long h = 0;
	if (std::sscanf(trimmed.out.c_str(), "%ld", &h) != 1)
		return 0;
	// An all-black crop trims to one pixel.
	return h <= 1 ? 0 : h;
}

struct HeldSeen
{
	std::string hand_shot, pick_shot, before_dig_shot, crack_shot, after_dig_shot;
	int max_crack_level = -1;
	size_t tags = 0, objects = 0;
	std::string stuck_at;
};

enum Stage
{
	WaitForScene,
	WaitForShot,
	SelectPick,
	ShotPick,
	ShotBeforeDig,
	PressDig,
	Digging,
	Release,
	ShotAfter,
	Done,
};

// Plays the scene: waits for the view to settle, takes the shots and
// closes the window.
void play_scene(LiveServer &server, const std::string &driver, const std::string &shots, HeldSeen &seen)
{
	Stage stage = WaitForScene;
	f64 stage_start = 0;
	int quiet_frames = 0;
	size_t shots_before = 0;
	std::string *wanted = nullptr;
	Stage after_shot = Done;
	auto next = [&](Stage s, f64 t) {
		stage = s;
		stage_start = t;
	};
	// Asks the program for a screenshot; the stage after waits for it.
	auto shoot = [&](std::string &into, Stage then, Game &game, f64 t) {
		shots_before = files_oldest_first(shots).size();
		wanted = &into;
		after_shot = then;
		game.m_client->makeScreenshot();
		next(WaitForShot, t);
	};
	auto settled = [&](Game &game) {
		quiet_frames = game.m_client->getMeshUpdateManager().queuedTasks() == 0 ? quiet_frames + 1 : 0;
		return quiet_frames > 20;
	};

	WindowGameOptions options;
	options.font_engine = true;
	options.limit_s = 150;
	options.settings = [&] {
		g_settings->set("video_driver", driver);
		g_settings->set("enable_clouds", "false");
		g_settings->set("viewing_range", "40");
		g_settings->set("screenshot_path", shots);
		g_settings->set("screenshot_format", "png");
		g_settings->set("fallback_font_path", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
		// No bobbing or arm lag: the hand rests where the references have it.
		g_settings->set("view_bobbing_amount", "0");
		g_settings->set("arm_inertia", "false");
	};
	const GameErrorData error = play_in_window(join_start(server.port, "holder"),
			[&](Game &game, ProgramFrameSteps &, f64 t) {
				if (t > 120) {
					seen.stuck_at = "stage " + std::to_string(stage);
					push_sdl_quit();
					return;
				}
				LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
				seen.max_crack_level = std::max(seen.max_crack_level, game.m_client->getCrackLevel());
				seen.tags = game.m_camera->getNametags().size();
				{
					std::vector<DistanceSortedActiveObject> objs;
					game.m_client->getEnv().getActiveObjects(player->getPosition(), 1000, objs);
					seen.objects = objs.size();
				}
				switch (stage) {
				case WaitForScene:
					// Standing before the wall, the item shown and the
					// meshes quiet.
					if (server.logHolds("held scene ready") && player->getPosition().Y > 4.0f &&
							player->getPosition().Y < 6.0f && game.m_client->dayNightRatio() == 1000 &&
							game.m_camera->getWieldChangeTimer() >= 0.125f && settled(game) &&
							t - stage_start > 2.0)
						shoot(seen.hand_shot, SelectPick, game, t);
					break;
				case WaitForShot: {
					// Every shot ends here: the file appears at the end of
					// the frame that asked for it.
					const std::vector<std::filesystem::path> files = files_oldest_first(shots);
					if (files.size() > shots_before) {
						*wanted = files.back().string();
						next(after_shot, t);
					}
					break;
				}
				case SelectPick:
					push_sdl_wheel(-1);
					next(ShotPick, t);
					break;
				case ShotPick:
					// The dip down and back up is over.
					if (player->getWieldIndex() == 1 && game.m_camera->getWieldChangeTimer() >= 0.125f &&
							t - stage_start > 0.5)
						shoot(seen.pick_shot, ShotBeforeDig, game, t);
					break;
				case ShotBeforeDig:
					shoot(seen.before_dig_shot, PressDig, game, t);
					break;
				case PressDig:
					push_sdl_button(SDL_BUTTON_LEFT, true, 160, 120);
					next(Digging, t);
					break;
				case Digging:
					// A stage past the first, with the cracked mesh in.
					if (game.m_client->getCrackLevel() >= 1 && settled(game))
						shoot(seen.crack_shot, Release, game, t);
					break;
				case Release:
					push_sdl_button(SDL_BUTTON_LEFT, false, 160, 120);
					next(ShotAfter, t);
					break;
				case ShotAfter:
					// The swing is over, the crack gone and its mesh made
					// again.
					if (game.m_client->getCrackLevel() < 0 && game.m_camera->getDiggingButton() == -1 &&
							settled(game) && t - stage_start > 1.5)
						shoot(seen.after_dig_shot, Done, game, t);
					break;
				case Done:
					push_sdl_quit();
					break;
				}
			},
			options);
	EXPECT_EQ(error.error_message, "");
}

class HeldItemDisplay : public ::testing::TestWithParam<const char *>
{
};

TEST_P(HeldItemDisplay, HandPickCrackAndNameTags)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	const std::string driver = GetParam();
	LiveServer server;
	server.addWorldMod("held", k_scene_mod);
	server.skipFirstJoinHint();
	// It changes the game's pickaxe.
	server.user.write(LiveServer::modFolder("held") + "/mod.conf", "name = held\ndepends = sf_base\n");
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ntime_speed = 0\nactive_block_mgmt_interval = 0.2\n"
			"default_privs = interact, shout\n"));
	TempDir shots;
	HeldSeen seen;
	LogCapture info(LL_INFO);
	play_scene(server, driver, shots.path(), seen);
	// The OpenGL 3 driver draws the stone from an array texture, the
	// legacy one from its own.
	EXPECT_EQ(info.contains("Using array textures"), driver == "opengl3");
	ASSERT_EQ(seen.stuck_at, "") << server.logText();
	ASSERT_FALSE(seen.after_dig_shot.empty()) << server.logText();

	// The hand and the pickaxe in the lower right, each as its reference
	// has it.
	EXPECT_EQ(compare_with_reference(seen.hand_shot, reference(driver, "hand"), "3%"), "");
	EXPECT_EQ(compare_with_reference(seen.pick_shot, reference(driver, "pick"), "3%"), "");
	const std::string lower_right = "120x100+200+140";
	EXPECT_GT(pixels_apart(seen.hand_shot, seen.pick_shot, lower_right), 500)
			<< "the hand and the pickaxe look alike";

	// The stone's face in the middle of the view (clear of the tags and of
	// the swinging pickaxe) carries the crack while the dig runs, and not
	// after it stopped.
	const std::string face = "60x60+130+100";
	EXPECT_GE(seen.max_crack_level, 1);
	EXPECT_GT(pixels_apart(seen.before_dig_shot, seen.crack_shot, face), 150)
			<< "no crack on the dug stone: " << seen.crack_shot;
	EXPECT_LT(pixels_apart(seen.before_dig_shot, seen.after_dig_shot, face), 20)
			<< "the crack stayed: " << seen.after_dig_shot;

	// The tags' text: "Hg" at 16 and at 32 pixels.
	const long small = red_text_height(seen.before_dig_shot, "160x110+0+0");
	const long large = red_text_height(seen.before_dig_shot, "160x110+160+0");
	EXPECT_EQ(seen.tags, 2u) << seen.objects << " objects\n" << server.logText();
	EXPECT_GE(small, 10) << seen.before_dig_shot;
	EXPECT_LE(small, 20) << seen.before_dig_shot;
	EXPECT_GE(large, small * 17 / 10) << "the tags' font sizes do not show: " << seen.before_dig_shot;
	EXPECT_LE(large, small * 23 / 10) << seen.before_dig_shot;

	if (HasFailure())
		for (const std::string *shot : {&seen.hand_shot, &seen.pick_shot, &seen.before_dig_shot,
				&seen.crack_shot, &seen.after_dig_shot})
			if (!shot->empty())
				std::filesystem::copy_file(*shot,
						::testing::TempDir() + "/held_" + driver + "_" +
								std::filesystem::path(*shot).filename().string(),
						std::filesystem::copy_options::overwrite_existing);
}

INSTANTIATE_TEST_SUITE_P(Drivers, HeldItemDisplay, ::testing::Values("opengl3", "opengl"),
		[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace held_item_display_test
