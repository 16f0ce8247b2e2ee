// The frame's input end to end: a real window, the real input handler and
// the program's steps against the program's dedicated server. Keys and the
// wheel go in as SDL events through the device's event loop (and once as X
// key events with xdotool); the server's world mod logs what it sees of the
// player.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "tests/play/display/watch_mod.h"

namespace game_input_display_test
{

using vxtest::Watch;

void push_key(bool down, bool repeat = false)
{
	SDL_Event e{};
	e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
	e.key.repeat = repeat ? 1 : 0;
	e.key.keysym.sym = SDLK_w;
	e.key.keysym.scancode = SDL_SCANCODE_W;
	SDL_PushEvent(&e);
}

class GameInputDisplay : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		server.addWorldMod("watch", vxtest::k_watch_mod);
		ASSERT_TRUE(server.startWorld("mg_name = singlenode\n"));
	}

	// Plays until the script pushes a quit. The world is air: the player
	// falls, and walks through the air while falling.
	void play(std::function<void(Game &, f64)> script)
	{
		vxtest::WindowGameOptions options;
		options.script_needs_focus = true;
		const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "walker"),
				[&](Game &game, ProgramFrameSteps &, f64 t) { script(game, t); }, std::move(options));
		EXPECT_EQ(error.error_message, "");
	}

	vxtest::LiveServer server;
};

// The horizontal way the server saw the player go while "up" was held.
f64 walked(const std::vector<Watch> &log, int *up_reports)
{
	const Watch *first = nullptr, *last = nullptr;
	*up_reports = 0;
	for (const Watch &w : log) {
		if (!w.up)
			continue;
		++*up_reports;
		if (!first)
			first = &w;
		last = &w;
	}
	if (!first)
		return 0.0;
	return std::hypot(last->x - first->x, last->z - first->z);
}

TEST_F(GameInputDisplay, HoldingForwardWalksAndTheWheelChangesTheSlot)
{
	bool pressed = false, released = false, wheeled = false;
	play([&](Game &, f64 t) {
		if (t > 1.0 && !pressed) {
			pressed = true;
			push_key(true);
		} else if (pressed && !released) {
			// Told again each frame while held: a focus change in between
			// (SDL then syncs with the X keyboard, where no key is down)
			// does not end the hold.
			push_key(true);
		}
		if (t > 2.2 && !released) {
			released = true;
			push_key(false);
		}
		if (t > 2.6 && !wheeled) {
			wheeled = true;
			vxtest::push_sdl_wheel(-1);
		}
		if (t > 3.6)
			vxtest::push_sdl_quit();
	});
	const std::vector<vxtest::Watch> log = vxtest::watched(server.logText());
	int up_reports = 0;
	const f64 distance = walked(log, &up_reports);
	EXPECT_GE(up_reports, 3) << server.logText();
	EXPECT_GT(distance, 0.5) << "W held for a second moves the player";
	ASSERT_FALSE(log.empty());
	EXPECT_FALSE(log.back().up) << "released";
	// Wheel down: the next slot, sent to the server in the frame update.
	EXPECT_EQ(log.front().wield, 1);
	EXPECT_EQ(log.back().wield, 2);
}

// The same walk with the key from the X server: setxkbmap pins the layout.
TEST_F(GameInputDisplay, HoldingForwardThroughXdotool)
{
	if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "xdotool is not installed";
	ASSERT_EQ(std::system("setxkbmap us"), 0);
	bool pressed = false, released = false;
	play([&](Game &, f64 t) {
		if (t > 1.0 && !pressed) {
			pressed = true;
			ASSERT_EQ(std::system("xdotool keydown w"), 0);
		}
		if (t > 2.2 && !released) {
			released = true;
			ASSERT_EQ(std::system("xdotool keyup w"), 0);
		}
		if (t > 2.8)
			vxtest::push_sdl_quit();
	});
	const std::vector<vxtest::Watch> log = vxtest::watched(server.logText());
	int up_reports = 0;
	EXPECT_GT(walked(log, &up_reports), 0.5) << server.logText();
	EXPECT_GE(up_reports, 3);
}

} // namespace game_input_display_test
