// What the game's overlays leave of each other and what a form leaves of
// them, read from the program's screenshots against its server with our
// game: the chat lines must wrap beside the minimap, not run over it; with
// chat lines and the debug text (F5) on screen, the /help form, the pause
// menu and the inventory are opened in turn. The overlays' text must not show
// through a form, the minimap in the upper right must not cover the
// inventory's top right corner, and the crosshair must not show through the
// inventory in the middle of the window. Each shot is compared with a
// committed reference too.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/local_player.h"
#include "client/game/menu_manager.h"
#include "gui/menus/game_ui.h"
#include "gui/menus/status_text_helper.h"
#include "play/game.h"
#include "play/game_overlays.h"
#include "tests/support/gl_frame.h"
#include "tests/play/display/shot_measures.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace form_overlays_display_test
{
using namespace vxtest;

// The player floats in an empty world at noon: the sky behind everything,
// of one colour (the day's sky fades in after the join, as fast as the
// frames come).
constexpr const char *k_scene_mod = R"LUA(
core.register_on_joinplayer(function(player)
	player:set_sky({type = "plain", base_color = "#8AC4EC", clouds = false})
	player:set_physics_override({gravity = 0, speed = 0})
	player:set_look_horizontal(0)
	player:set_look_vertical(-0.3)
	core.set_timeofday(0.5)
end)
)LUA";

constexpr s32 k_width = 640, k_height = 480;

using Action = std::function<bool(Game &)>;

std::string reference(const std::string &name)
{
	return std::string(VX_SOURCE_DIR) + "/tests/play/display/references/" + name;
}

// The count of pixels of a region that are near white (the overlays' text)
// in a shot.
long white_pixels(const std::string &shot, const std::string &region)
{
	const ProcessResult r = run_process("/usr/bin/convert", {shot, "-crop", region, "+repage",
			"-fx", "(r>0.85&&g>0.85&&b>0.85)?1:0", "-format", "%[fx:mean*w*h]", "info:"});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return std::atol(r.out.c_str());
}

// The standard deviation 0..1 of the grey levels of a shot's region.
double grey_spread(const std::string &shot, const std::string &region)
{
	const ProcessResult r = run_process("/usr/bin/convert", {shot, "-crop", region, "+repage",
			"-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return std::atof(r.out.c_str());
}

// The pixels of a shot's region apart from a reference by more than the
// fuzz, or -1 when compare failed.
long pixels_apart(const std::string &a, const std::string &b)
{
	const ProcessResult r = run_process("/usr/bin/compare", {"-metric", "AE", "-fuzz", "6%", a, b, "null:"});
	char *end = nullptr;
	const long count = std::strtol(r.err.c_str(), &end, 10);
	return end == r.err.c_str() ? -1 : count;
}

bool menu_open() { return g_menumgr.menuCount() > 0; }

TEST(FormOverlaysDisplay, OverlaysDoNotShowThroughFormsNorTheMinimapOverTheInventory)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("fo_scene", k_scene_mod);
	server.skipFirstJoinHint();
	ASSERT_TRUE(server.startWorld("time_speed = 0\nmg_name = singlenode\n")) << server.logText();

	TempDir shots_dir;
	std::vector<std::string> taken;
	std::deque<Action> actions;
	auto after = [&](int frames) {
		auto left = std::make_shared<int>(frames);
		actions.push_back([left](Game &) { return --*left <= 0; });
	};
	auto key = [&](SDL_Keycode sym, SDL_Scancode code) {
		actions.push_back([=](Game &) {
			push_sdl_key(sym, code, true);
			return true;
		});
		actions.push_back([=](Game &) {
			push_sdl_key(sym, code, false);
			return true;
		});
	};
	auto shoot = [&] {
		auto asked = std::make_shared<bool>(false);
		actions.push_back([&, asked](Game &game) {
			if (!*asked) {
				game.m_client->makeScreenshot();
				*asked = true;
				return false;
			}
			const std::vector<std::filesystem::path> files = files_oldest_first(shots_dir.path());
			if (files.size() <= taken.size())
				return false;
			taken.push_back(files.back().string());
			return true;
		});
	};
	actions.push_back([](Game &game) {
		const LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
		return player && player->physics_override.gravity == 0.0f;
	});
	// Chat lines longer than the window is wide, the debug text above
	// them: they wrap beside the minimap.
	for (int i = 0; i < 5; i++)
		actions.push_back([i](Game &game) {
			game.m_client->sendChatMessage(utf8_to_wide("chat line " + std::to_string(i) +
					" WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW"));
			return true;
		});
	// The minimap on, in the upper right corner; shot once its notice
	// faded (its timer runs in seconds, not frames).
	key(SDLK_v, SDL_SCANCODE_V);
	after(20);
	actions.push_back([](Game &game) {
		const auto *overlays = dynamic_cast<const ProgramOverlays *>(game.m_game_ui.get());
		return overlays && overlays->ui() && overlays->ui()->statusText()->getText().empty();
	});
	shoot(); // 0: the chat beside the minimap
	key(SDLK_F5, SDL_SCANCODE_F5);
	after(30);
	shoot(); // 1: the overlays without a form
	actions.push_back([](Game &game) {
		game.m_client->sendChatMessage(L"/help");
		return true;
	});
	actions.push_back([](Game &) { return menu_open(); });
	after(60);
	shoot(); // 2: the /help form
	key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
	actions.push_back([](Game &) { return !menu_open(); });
	after(20);
	key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
	actions.push_back([](Game &) { return menu_open(); });
	after(60);
	shoot(); // 3: the pause menu
	key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
	actions.push_back([](Game &) { return !menu_open(); });
	after(20);
	key(SDLK_i, SDL_SCANCODE_I);
	actions.push_back([](Game &) { return menu_open(); });
	after(60);
	shoot(); // 4: the inventory
	actions.push_back([](Game &) {
		push_sdl_quit();
		return true;
	});

	WindowGameOptions options;
	options.width = k_width;
	options.height = k_height;
	options.font_engine = true;
	options.limit_s = 150;
	const std::string shots = shots_dir.path();
	bool started = false;
	options.settings = [shots] {
		g_settings->set("enable_clouds", "false");
		g_settings->set("screenshot_path", shots);
		g_settings->set("screenshot_format", "png");
		g_settings->set("fallback_font_path", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
	};
	const GameErrorData error = play_in_window(join_start(server.port, "reader"),
			[&](Game &game, ProgramFrameSteps &, f64) {
				// The game has no focus while a form is open: the steps run
				// once it had it.
				started = started || game.m_game_focused;
				if (started && !actions.empty() && actions.front()(game))
					actions.pop_front();
			},
			options);
	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(taken.size(), 5u) << actions.size() << " steps left\n" << server.logText();

	const char *names[] = {"overlays_chat_minimap.png", "overlays_plain.png", "overlays_help.png",
			"overlays_pause.png", "overlays_inventory.png"};
	std::vector<std::string> kept;
	for (size_t i = 0; i < taken.size(); i++) {
		kept.push_back(::testing::TempDir() + "/form_" + names[i]);
		std::filesystem::copy_file(taken[i], kept[i], std::filesystem::copy_options::overwrite_existing);
	}
	// The chat beside the minimap, and the forms over what the game draws
	// with no overlay text: the same picture each time. (Without a form the
	// debug text's figures change.)
	for (size_t i : {0, 2, 3, 4}) {
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
			std::filesystem::copy_file(taken[i], reference(names[i]),
					std::filesystem::copy_options::overwrite_existing);
		const long apart = pixels_apart(taken[i], reference(names[i]));
		EXPECT_GE(apart, 0) << kept[i];
		EXPECT_LE(apart, 200) << kept[i] << " against " << reference(names[i]);
	}
	// The minimap's left half, where chat lines of the full width would
	// run: only the dark map.
	EXPECT_LT(white_pixels(taken[0], "80x120+400+80"), 5) << "the chat over the minimap: " << kept[0];
	// The left edge, left of every form: the debug text and the chat begin
	// there.
	const std::string left_edge = "20x250+0+0";
	EXPECT_GT(white_pixels(taken[1], left_edge), 100) << "no overlay text without a form: " << kept[1];
	for (size_t i : {2, 3, 4})
		EXPECT_LT(white_pixels(taken[i], left_edge), 10) << "overlay text with a form open: " << kept[i];
	// The minimap's place in the upper right, inside the inventory form's
	// corner: the map is dark, the form's corner without it is not.
	const std::string minimap_corner = "60x60+500+40";
	EXPECT_GT(shot_mean(taken[4], minimap_corner), 0.2) << "the minimap over the inventory: " << kept[4];
	// The window's middle, between the crafting grid and the main list:
	// only the form's even background is there (the crosshair seen through
	// it would spread the grey levels).
	const std::string middle = "24x20+308+228";
	EXPECT_LT(grey_spread(taken[4], middle), 0.02) << "the crosshair over the inventory: " << kept[4];
}

} // namespace form_overlays_display_test
