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

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/program_folders.h"
#include "tests/support/temp_dir.h"

namespace game_input_display_test
{

// Every fifth of a second: position in nodes, whether "up" is held and the
// wield index, of each player.
constexpr const char *k_watch_mod = R"(
local t = 0
core.register_globalstep(function(dtime)
	t = t + dtime
	if t < 0.2 then return end
	t = 0
	for _, player in ipairs(core.get_connected_players()) do
		local p = player:get_pos()
		local c = player:get_player_control()
		core.log("action", string.format("WATCH %.2f %.2f %.2f up=%s wield=%d",
			p.x, p.y, p.z, tostring(c.up), player:get_wield_index()))
	end
end)
)";

struct Watch
{
	f64 x, y, z;
	bool up;
	int wield;
};

std::vector<Watch> watched(const std::string &log)
{
	std::vector<Watch> out;
	std::istringstream in(log);
	std::string line;
	while (std::getline(in, line)) {
		const size_t at = line.find("WATCH ");
		if (at == std::string::npos)
			continue;
		Watch w{};
		char up[8] = {};
		if (std::sscanf(line.c_str() + at, "WATCH %lf %lf %lf up=%5[a-z] wield=%d", &w.x, &w.y,
					&w.z, up, &w.wield) == 5) {
			w.up = std::string(up) == "true";
			out.push_back(w);
		}
	}
	return out;
}

using Folders = vxtest::ProgramFolders;

// The program's steps; the script runs at the start of each frame with the
// seconds since the player first stood in the world.
class ScriptedSteps : public ProgramFrameSteps
{
public:
	explicit ScriptedSteps(std::function<void(Game &, f64)> script) : m_script(std::move(script)) {}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		// Without a window manager the focus follows the pointer, which an
		// earlier test may have left anywhere: take it.
		if (auto *sdl = dynamic_cast<engine::CEngineDeviceSDL *>(game.m_device)) {
			SDL_Window *window = sdl->getWindow();
			if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
				SDL_WarpMouseInWindow(window, 160, 120);
				SDL_RaiseWindow(window);
				SDL_SetWindowInputFocus(window);
			}
		}
		if (game.m_client && game.m_client->getEnv().getLocalPlayer() && game.m_game_focused) {
			const f64 now = porting::getTimeMs() / 1000.0;
			if (m_start < 0)
				m_start = now;
			m_script(game, now - m_start);
		}
		ProgramFrameSteps::handleFrameInput(game, dtime);
	}

private:
	std::function<void(Game &, f64)> m_script;
	f64 m_start = -1;
};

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

void push_wheel(s32 y)
{
	SDL_Event e{};
	e.type = SDL_MOUSEWHEEL;
	e.wheel.y = y;
	e.wheel.preciseY = (float)y;
	SDL_PushEvent(&e);
}

void push_quit()
{
	SDL_Event e{};
	e.type = SDL_QUIT;
	SDL_PushEvent(&e);
}

class GameInputDisplay : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		setenv("SDL_VIDEODRIVER", "x11", 1);
		server.addWorldMod("watch", k_watch_mod);
		ASSERT_TRUE(server.startWorld("mg_name = singlenode\n"));
	}

	// Plays until the script pushes a quit. The world is air: the player
	// falls, and walks through the air while falling.
	void play(std::function<void(Game &, f64)> script)
	{
		vxtest::GlobalSettings settings;
		Folders folders;
		sockets_init();
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", "320");
		g_settings->set("screen_h", "240");
		g_settings->set("mesh_generation_threads", "1");
		g_settings->set("pause_on_lost_focus", "false");

		MyEventReceiver receiver;
		auto rendering = std::make_unique<RenderingEngine>(&receiver);
		auto *device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
		ASSERT_NE(device, nullptr);
		receiver.setDevice(device);
		setKeyDevice(device);
		clearKeyCache();
		RealInputHandler input(&receiver);
		guienv = device->getGUIEnvironment();
		SDL_RaiseWindow(device->getWindow());
		SDL_SetWindowInputFocus(device->getWindow());

		GameStartData start;
		start.address = "127.0.0.1";
		start.udp_port = server.port;
		start.name = "walker";
		start.start_mode = 2;
		GameErrorData error;
		ChatBackend chat;
		std::atomic<int> killed{0};
		GameParts parts;
		parts.make_frame_steps = [&] { return std::make_unique<ScriptedSteps>(script); };
		the_game(&killed, &input, rendering.get(), start, error, chat, parts);
		EXPECT_EQ(error.error_message, "");

		guienv = nullptr;
		clearKeyCache();
		setKeyDevice(nullptr);
		rendering.reset();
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
			push_wheel(-1);
		}
		if (t > 3.6)
			push_quit();
	});
	const std::vector<Watch> log = watched(server.logText());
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
			push_quit();
	});
	const std::vector<Watch> log = watched(server.logText());
	int up_reports = 0;
	EXPECT_GT(walked(log, &up_reports), 0.5) << server.logText();
	EXPECT_GE(up_reports, 3);
}

} // namespace game_input_display_test
