// The toggle keys end to end: a real window, the real input handler and the
// program's steps against the program's dedicated server, whose test mod
// grants and revokes privileges on chat commands. Keys go in as SDL key
// events; the test reads back the stored setting, the local player's cached
// flag and the game UI's status line.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "gui/menus/game_ui.h"
#include "gui/menus/status_text_helper.h"
#include "play/game.h"
#include "engine/video/IImage.h"
#include "play/game_overlays.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace game_toggles_display_test
{

// One step of the script; true when done (a wait returns false until its
// condition holds).
using Action = std::function<bool(Game &)>;

std::string status_text(Game &game)
{
	auto *overlays = dynamic_cast<ProgramOverlays *>(game.m_game_ui.get());
	GameUI *ui = overlays ? overlays->ui() : nullptr;
	return ui && ui->statusText() ? wide_to_utf8(ui->statusText()->getText()) : "(no game UI)";
}

struct Key
{
	SDL_Scancode scancode;
	SDL_Keycode sym;
};
const Key k_fly{SDL_SCANCODE_K, SDLK_k};
const Key k_fast{SDL_SCANCODE_J, SDLK_j};
const Key k_noclip{SDL_SCANCODE_H, SDLK_h};
const Key k_debug{SDL_SCANCODE_F5, SDLK_F5};
const Key k_minimap{SDL_SCANCODE_V, SDLK_v};

class Script
{
public:
	std::deque<Action> actions;
	std::vector<std::string> seen;

	void after(f64 frames)
	{
		auto left = std::make_shared<f64>(frames);
		actions.push_back([left](Game &) { return --*left <= 0; });
	}
	// Down in one frame, up in the next; the action runs in the frame
	// after the down event.
	void press(Key key)
	{
		actions.push_back([key](Game &) {
			vxtest::push_sdl_key(key.sym, key.scancode, true);
			return true;
		});
		actions.push_back([key](Game &) {
			vxtest::push_sdl_key(key.sym, key.scancode, false);
			return true;
		});
	}
	void chat(const std::string &line)
	{
		actions.push_back([line](Game &game) {
			game.m_client->sendChatMessage(utf8_to_wide(line));
			return true;
		});
	}
	void waitFor(std::function<bool(Game &)> condition) { actions.push_back(std::move(condition)); }
	// What the player was told, with the stored setting and the local
	// player's cached flag when a setting is named.
	void record(const std::string &label, const char *setting = nullptr,
			bool PlayerSettings::*cached = nullptr)
	{
		actions.push_back([this, label, setting, cached](Game &game) {
			std::string line = label + ": \"" + status_text(game) + "\"";
			if (setting)
				line += std::string(" ") + setting + "=" +
						(g_settings->getBool(setting) ? "on" : "off");
			if (cached) {
				const LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
				line += std::string(" player=") +
						(player->getPlayerSettings().*cached ? "on" : "off");
			}
			seen.push_back(line);
			return true;
		});
	}
	void privilege(const std::string &name, bool granted)
	{
		chat("/probe " + std::string(granted ? "grant " : "revoke ") + name);
		waitFor([name, granted](Game &game) { return game.m_client->hasPrivilege(name) == granted; });
	}
};

class GameTogglesDisplay : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		const std::string mod = std::string(VX_TEST_DATA_DIR) + "/mods/toggle_probe/init.lua";
		server.addWorldMod("toggle_probe", vxtest::read_file(mod));
		server.skipFirstJoinHint();
		ASSERT_TRUE(server.startWorld(worldConfig()));
	}

	virtual std::string worldConfig() const { return "mg_name = singlenode\n"; }

	// Runs the script's steps one per frame while the game has the focus;
	// a step that never comes true ends the game at the time limit, and
	// the test then finds what it did not see.
	void play(std::deque<Action> &actions, vxtest::WindowGameOptions options = {})
	{
		options.limit_s = 90;
		const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "toggler"),
				[&](Game &game, ProgramFrameSteps &, f64) {
					if (game.m_game_focused && !actions.empty() && actions.front()(game))
						actions.pop_front();
				},
				std::move(options));
		EXPECT_EQ(error.error_message, "");
	}

	vxtest::LiveServer server;
};

TEST_F(GameTogglesDisplay, KeysToggleAsTheServerGrantsAndRevokes)
{
	Script s;
	s.after(10);
	struct Row
	{
		Key key;
		const char *privilege, *setting;
		bool PlayerSettings::*cached;
		const char *mode;
	};
	const Row rows[] = {
		{k_fly, "fly", "free_move", &PlayerSettings::free_move, "Fly"},
		{k_fast, "fast", "fast_move", &PlayerSettings::fast_move, "Fast"},
		{k_noclip, "noclip", "noclip", &PlayerSettings::noclip, "Noclip"},
	};
	std::vector<std::string> expected;
	for (const Row &r : rows) {
		const std::string m = r.mode;
		const std::string p = r.privilege;
		s.press(r.key);
		s.record(p + " without", r.setting, r.cached);
		expected.push_back(p + " without: \"" + m + " mode enabled (note: no '" + p +
				"' privilege)\" " + r.setting + "=on player=on");
		s.press(r.key);
		s.record(p + " off", r.setting, r.cached);
		expected.push_back(p + " off: \"" + m + " mode disabled\" " + r.setting + "=off player=off");
		s.privilege(p, true);
		s.press(r.key);
		s.record(p + " granted", r.setting, r.cached);
		expected.push_back(p + " granted: \"" + m + " mode enabled\" " + r.setting + "=on player=on");
		s.privilege(p, false);
		s.press(r.key);
		s.record(p + " revoked", r.setting, r.cached);
		expected.push_back(p + " revoked: \"" + m + " mode disabled\" " + r.setting + "=off player=off");
	}

	// The debug cycle: three modes without the privilege, five with it.
	const char *const modes[] = {"All debug info hidden", "Debug info shown",
		"Profiler graph shown", "Wireframe shown", "Bounding boxes shown"};
	for (int i : {1, 2, 0}) {
		s.press(k_debug);
		s.record("debug without");
		expected.push_back(std::string("debug without: \"") + modes[i] + "\"");
	}
	s.privilege("debug", true);
	for (int i : {1, 2, 3, 4, 0}) {
		s.press(k_debug);
		s.record("debug with");
		expected.push_back(std::string("debug with: \"") + modes[i] + "\"");
	}

	s.actions.push_back([](Game &) {
		vxtest::push_sdl_quit();
		return true;
	});

	play(s.actions);
	EXPECT_TRUE(s.actions.empty()) << s.actions.size() << " steps never ran\n" << server.logText();
	EXPECT_EQ(s.seen, expected);
}

// Our game on flat land: its players get the minimap element and flags.
class GameMinimapDisplay : public GameTogglesDisplay
{
protected:
	std::string worldConfig() const override { return "mg_name = flat\n"; }
};

// The minimap key cycles the modes our game allows, and the map shows in
// the element's place, the upper right corner, once a mode is on.
TEST_F(GameMinimapDisplay, KeyCyclesTheModesAndTheMapShows)
{
	vxtest::TempDir shots;
	Script s;
	auto shoot = [&] {
		s.actions.push_back([](Game &game) {
			game.m_client->makeScreenshot();
			return true;
		});
		s.after(3);
	};
	// Blocks around and the minimap's own thread take a moment.
	s.after(60);
	shoot();
	const char *const modes[] = {"Minimap in surface mode, Zoom x1",
		"Minimap in surface mode, Zoom x2", "Minimap in surface mode, Zoom x4",
		"Minimap in radar mode, Zoom x1", "Minimap in radar mode, Zoom x2",
		"Minimap in radar mode, Zoom x4", "Minimap hidden"};
	std::vector<std::string> expected;
	for (int i = 0; i < 7; i++) {
		s.press(k_minimap);
		s.record("minimap");
		expected.push_back(std::string("minimap: \"") + modes[i] + "\"");
		if (i == 0) {
			s.after(60);
			shoot();
		}
	}
	s.actions.push_back([](Game &) {
		vxtest::push_sdl_quit();
		return true;
	});

	// The screenshots as loaded, dropped whatever the checks find.
	struct Images
	{
		std::vector<engine::video::IImage *> list;
		~Images()
		{
			for (engine::video::IImage *image : list)
				if (image)
					image->drop();
		}
	} shots_taken;
	auto &images = shots_taken.list;
	vxtest::WindowGameOptions options;
	options.width = 640;
	options.height = 480;
	options.settings = [&] {
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("screenshot_format", "png");
		g_settings->set("enable_dynamic_shadows", "false");
		g_settings->set("minimap_shape_round", "false");
	};
	options.after_game = [&] {
		for (const auto &file : vxtest::files_oldest_first(shots.path()))
			images.push_back(RenderingEngine::get_video_driver()->createImageFromFile(
					file.string().c_str()));
	};
	play(s.actions, std::move(options));
	EXPECT_TRUE(s.actions.empty()) << s.actions.size() << " steps never ran\n" << server.logText();
	EXPECT_EQ(s.seen, expected);

	// Hidden, then shown: the element's 256-pixel square 10 pixels in from
	// the upper right corner gets the map's frame (its light line 2 and 3
	// pixels in from the left, right and lower edges) and the player's
	// arrow in the middle. The upper rows are left out, where the chat's
	// line about the first screenshot may reach.
	ASSERT_EQ(images.size(), 2u);
	ASSERT_TRUE(images[0] && images[1]);
	const u32 w = images[0]->getDimension().Width;
	ASSERT_EQ(w, 640u);
	const s32 left = (s32)w - 10 - 256, top = 10;
	auto near = [](video::SColor c, u32 r, u32 g, u32 b) {
		return std::abs((int)c.getRed() - (int)r) <= 4 && std::abs((int)c.getGreen() - (int)g) <= 4 &&
				std::abs((int)c.getBlue() - (int)b) <= 4;
	};
	auto frame_lit = [&](engine::video::IImage *image) {
		u32 lit = 0, probed = 0;
		for (s32 along = 80; along < 250; along += 10) {
			for (const auto &[x, y] : {std::pair{left + 2, top + along}, std::pair{left + 253, top + along},
						 std::pair{left + along, top + 253}}) {
				lit += near(image->getPixel(x, y), 150, 140, 125) ? 1 : 0;
				probed++;
			}
		}
		return lit == probed;
	};
	EXPECT_FALSE(frame_lit(images[0])) << "the map was there before the key";
	EXPECT_TRUE(frame_lit(images[1])) << "no map frame after the key";
	const video::SColor middle = images[1]->getPixel(left + 128, top + 128);
	EXPECT_TRUE(near(middle, 255, 230, 60)) << "the arrow's middle is " << std::hex << middle.color;
}

} // namespace game_toggles_display_test
