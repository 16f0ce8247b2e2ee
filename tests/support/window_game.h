// A whole game in a real SDL window (run under xvfb-run): the program's
// frame steps, the real event receiver and input handler, with a script
// that runs at the start of every frame once the player stands in the
// world. Input goes in as SDL events through the device's event loop, as
// a player's would.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "net/transport/socket.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/global_settings.h"
#include "tests/support/program_folders.h"

namespace vxtest
{

// The script sees the game, the program's steps and the seconds since the
// player first stood in the world.
using WindowScript = std::function<void(Game &, ProgramFrameSteps &, f64)>;

class ScriptedWindowSteps : public ProgramFrameSteps
{
public:
	explicit ScriptedWindowSteps(WindowScript script) : m_script(std::move(script)) {}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		// Without a window manager the focus follows the pointer, which an
		// earlier test may have left anywhere: take it.
		if (auto *sdl = dynamic_cast<engine::CEngineDeviceSDL *>(game.m_device)) {
			SDL_Window *window = sdl->getWindow();
			if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
				SDL_RaiseWindow(window);
				SDL_SetWindowInputFocus(window);
			}
		}
		if (game.m_client && game.m_client->getEnv().getLocalPlayer() && game.m_game_focused) {
			const f64 now = porting::getTimeMs() / 1000.0;
			if (m_start < 0)
				m_start = now;
			m_script(game, *this, now - m_start);
		}
		ProgramFrameSteps::handleFrameInput(game, dtime);
	}

private:
	WindowScript m_script;
	f64 m_start = -1;
};

inline void push_sdl_key(SDL_Keycode sym, SDL_Scancode scancode, bool down)
{
	SDL_Event e{};
	e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
	e.key.keysym.sym = sym;
	e.key.keysym.scancode = scancode;
	SDL_PushEvent(&e);
}

// A mouse button at a window position; `clicks` is SDL's click count
// (2 for the second press of a double click).
inline void push_sdl_button(u8 button, bool down, s32 x, s32 y, u8 clicks = 1)
{
	SDL_Event e{};
	e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
	e.button.button = button;
	e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
	e.button.clicks = clicks;
	e.button.x = x;
	e.button.y = y;
	SDL_PushEvent(&e);
}

inline void push_sdl_motion(s32 x, s32 y)
{
	SDL_Event e{};
	e.type = SDL_MOUSEMOTION;
	e.motion.x = x;
	e.motion.y = y;
	SDL_PushEvent(&e);
}

inline void push_sdl_wheel(s32 y)
{
	SDL_Event e{};
	e.type = SDL_MOUSEWHEEL;
	e.wheel.y = y;
	e.wheel.preciseY = (float)y;
	SDL_PushEvent(&e);
}

inline void push_sdl_quit()
{
	SDL_Event e{};
	e.type = SDL_QUIT;
	SDL_PushEvent(&e);
}

struct WindowGameOptions
{
	s32 width = 320;
	s32 height = 240;
	// Extra global settings for the session.
	std::function<void()> settings;
	// The game's other parts (forms, overlays); the frame steps are ours.
	GameParts parts;
};

// Plays until the script pushes a quit (or sets the kill flag); the error
// the game ended with.
inline GameErrorData play_in_window(GameStartData start, WindowScript script,
		WindowGameOptions options = {}, std::atomic<int> *kill = nullptr)
{
	GlobalSettings settings;
	ProgramFolders folders;
	sockets_init();
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", std::to_string(options.width));
	g_settings->set("screen_h", std::to_string(options.height));
	g_settings->set("mesh_generation_threads", "1");
	g_settings->set("pause_on_lost_focus", "false");
	if (options.settings)
		options.settings();

	MyEventReceiver receiver;
	auto rendering = std::make_unique<RenderingEngine>(&receiver);
	auto *device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
	GameErrorData error;
	if (!device) {
		error.error_message = "the rendering engine made no SDL device";
		return error;
	}
	receiver.setDevice(device);
	setKeyDevice(device);
	clearKeyCache();
	RealInputHandler input(&receiver);
	guienv = device->getGUIEnvironment();
	SDL_RaiseWindow(device->getWindow());
	SDL_SetWindowInputFocus(device->getWindow());

	ChatBackend chat;
	std::atomic<int> own_kill{0};
	GameParts parts = std::move(options.parts);
	parts.make_frame_steps = [&] { return std::make_unique<ScriptedWindowSteps>(script); };
	the_game(kill ? kill : &own_kill, &input, rendering.get(), start, error, chat, parts);

	guienv = nullptr;
	clearKeyCache();
	setKeyDevice(nullptr);
	rendering.reset();
	return error;
}

// The start record of a join of the server on 127.0.0.1.
inline GameStartData join_start(u16 port, const std::string &name)
{
	GameStartData start;
	start.address = "127.0.0.1";
	start.udp_port = port;
	start.name = name;
	start.start_mode = 2;
	return start;
}

} // namespace vxtest
