// A whole game in a real SDL window (run under xvfb-run): the program's
// frame steps, the real event receiver and input handler, with a script
// that runs at the start of every frame once the player stands in the
// world. Input goes in as SDL events through the device's event loop, as
// a player's would.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/objects/generic_cao.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/fonts/font_engine.h"
#include "net/transport/socket.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/program_folders.h"

namespace vxtest
{

// The script sees the game, the program's steps and the seconds since the
// player first stood in the world.
using WindowScript = std::function<void(Game &, ProgramFrameSteps &, f64)>;

class ScriptedWindowSteps : public ProgramFrameSteps
{
public:
	ScriptedWindowSteps(WindowScript script, f64 limit_s, bool needs_focus = false) :
			m_script(std::move(script)), m_limit_s(limit_s), m_needs_focus(needs_focus)
	{
	}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		const f64 now = porting::getTimeMs() / 1000.0;
		if (m_began < 0)
			m_began = now;
		if (now - m_began > m_limit_s && !m_timed_out) {
			m_timed_out = true;
			ADD_FAILURE() << "the game in the window ran past " << m_limit_s << " s";
			push_quit();
		}
		// Without a window manager the focus follows the pointer, which an
		// earlier test may have left anywhere: take it.
		if (auto *sdl = dynamic_cast<engine::CEngineDeviceSDL *>(game.m_device)) {
			SDL_Window *window = sdl->getWindow();
			if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
				if (m_needs_focus)
					SDL_WarpMouseInWindow(window, 160, 120);
				SDL_RaiseWindow(window);
				SDL_SetWindowInputFocus(window);
			}
		}
		// Also while a form has the focus (the script may be playing it),
		// unless the script plays the game itself.
		if (game.m_client && game.m_client->getEnv().getLocalPlayer() &&
				(!m_needs_focus || game.m_game_focused)) {
			if (m_start < 0)
				m_start = now;
			m_script(game, *this, now - m_start);
		}
		ProgramFrameSteps::handleFrameInput(game, dtime);
	}

private:
	static void push_quit()
	{
		SDL_Event e{};
		e.type = SDL_QUIT;
		SDL_PushEvent(&e);
	}

	WindowScript m_script;
	f64 m_limit_s;
	bool m_needs_focus;
	f64 m_began = -1;
	f64 m_start = -1;
	bool m_timed_out = false;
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
	// A game still running after this long fails the test and is ended.
	f64 limit_s = 120;
	// The game's other parts (forms, overlays). The frame steps are the
	// scripted ones unless the test brings its own: those then run the game
	// as they please and end it themselves (the script and the time limit
	// go unused).
	GameParts parts;
	// The launcher's font engine over the DejaVu fonts at 16 px, for what
	// writes with it (the profiler graph's labels); the settings hook may
	// change the fonts.
	bool font_engine = false;
	// The client makes the server's objects (the players' own among them)
	// as under the launcher; off, for a picture of the map alone (the type,
	// once registered, stays for the process).
	bool object_types = true;
	// The script runs only while the game itself has the input (no form or
	// console open), its clock starting at the first such frame; a window
	// that lost the focus also gets the pointer back.
	bool script_needs_focus = false;
	// Runs after the game, while the window still exists (what the
	// launcher releases after each game).
	std::function<void()> after_game;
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
	if (options.font_engine) {
		const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("font_size", "16");
		g_settings->set("font_path", fonts + "DejaVuSans.ttf");
		g_settings->set("mono_font_path", fonts + "DejaVuSansMono.ttf");
	}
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
	if (options.font_engine)
		g_fontengine = new FontEngine(guienv, [] { return 1.0f; });
	// What the launcher sets up around a game: the root of the pass's
	// menus, the game callback and the object type.
	guiroot = guienv->addStaticText(L"", core::rect<s32>(0, 0, 10000, 10000), false, true, nullptr, -1, false);
	MainGameCallback callback;
	g_gamecallback = &callback;
	if (options.object_types)
		GenericCAO::registerObjectType();
	SDL_RaiseWindow(device->getWindow());
	SDL_SetWindowInputFocus(device->getWindow());

	ChatBackend chat;
	std::atomic<int> own_kill{0};
	GameParts parts = std::move(options.parts);
	if (!parts.make_frame_steps)
		parts.make_frame_steps = [&] {
			return std::make_unique<ScriptedWindowSteps>(script, options.limit_s, options.script_needs_focus);
		};
	the_game(kill ? kill : &own_kill, &input, rendering.get(), start, error, chat, parts);
	if (options.after_game)
		options.after_game();
	if (options.font_engine) {
		delete g_fontengine;
		g_fontengine = nullptr;
	}

	g_gamecallback = nullptr;
	guiroot->remove();
	guiroot = nullptr;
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

// The files in a folder (the program's screenshots), oldest first; none
// when there is no such folder.
inline std::vector<std::filesystem::path> files_oldest_first(const std::string &folder)
{
	std::vector<std::filesystem::path> files;
	if (std::filesystem::exists(folder))
		for (const auto &entry : std::filesystem::directory_iterator(folder))
			files.push_back(entry.path());
	std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) {
		return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
	});
	return files;
}

// A PNG the test wrote (a screenshot of the game) against a committed
// reference below the source folder, by ImageMagick's compare: empty when
// at most max_fraction of the pixels differ by more than fuzz, else why,
// with the shot and a difference image kept in the test's temporary
// folder. VX_WRITE_REFERENCE_IMAGES=1 writes the reference instead.
inline std::string compare_with_reference(const std::string &shot, const std::string &reference,
		const char *fuzz = "1%", double max_fraction = 0.005)
{
	const std::string full = std::string(VX_SOURCE_DIR) + "/" + reference;
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES")) {
		run_process("cp", {shot, full});
		return "";
	}
	const std::string diff = shot + "_diff.png";
	const ProcessResult compared = run_process("compare", {"-metric", "AE", "-fuzz", fuzz, shot, full, diff});
	// compare prints the count on standard error; the size from identify.
	const std::string count = compared.err.substr(0, compared.err.find_first_of(" \n"));
	const ProcessResult size = run_process("identify", {"-format", "%w %h", full});
	long w = 0, h = 0;
	if (std::sscanf(size.out.c_str(), "%ld %ld", &w, &h) != 2)
		return "cannot read " + reference + ": " + size.err;
	char *end = nullptr;
	const double differing = std::strtod(count.c_str(), &end);
	if (end == count.c_str())
		return "compare failed on " + shot + ": " + compared.err;
	if (differing <= max_fraction * (double)(w * h))
		return "";
	return count + " pixels differ from " + reference + ": shot " + shot + ", difference " + diff;
}

} // namespace vxtest
