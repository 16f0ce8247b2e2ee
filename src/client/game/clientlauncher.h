// The client role: the main menu and the games started from it, over one
// window that outlives them all.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "base/system/types.h"

struct GameParams;
struct GameStartData;
struct GameErrorData;
class ChatBackend;
class IMenuManager;
class InputHandler;
class MainMenuRunner;
class RenderingEngine;
class Settings;

namespace engine::gui
{
class IGUIEnvironment;
}

// The program's font engine lives in a layer above the launcher's, so the
// program hands the launcher the way to start it: over the window's GUI
// environment, with the display density from the rendering engine. The
// font engine ends when what the starter returned is destroyed; a starter
// that cannot build even the default font throws BaseException.
class FontEngineHandle
{
public:
	virtual ~FontEngineHandle() = default;
};
using FontEngineStarter = std::function<std::unique_ptr<FontEngineHandle>(
		engine::gui::IGUIEnvironment *env, std::function<float()> display_density)>;

// The running game lives in a layer above the launcher's, so the program
// hands the launcher the way to run one session over the launcher's input
// handler and rendering engine (either may still be null while the parts
// that make them are missing).
using GameRunner = std::function<void(InputHandler *input, RenderingEngine *rendering_engine,
		GameStartData &start, GameErrorData &error, ChatBackend &chat)>;

// The main menu lives in a layer above the launcher's, so the program hands
// the launcher the way to make it: one runner over the rendering engine and
// the menu stack, for the whole run. The menu ends the program by setting
// kill (the process's kill flag).
using MainMenuMaker = std::function<std::unique_ptr<MainMenuRunner>(
		RenderingEngine *rendering_engine, IMenuManager *menu_manager, std::atomic<int> &kill)>;

// The long-lived parts the launcher starts, runs menus and games on, and
// stops. Starting a part may throw BaseException; the launcher reports it.
class LauncherParts
{
public:
	virtual ~LauncherParts() = default;

	// Event receiver and rendering engine with its window (icon set,
	// resizable).
	virtual void startEngine() = 0;
	// The sound device; the client runs without sound when it fails.
	virtual void startSound() = 0;
	// Random or real input handler; the key bindings loaded.
	virtual void startInput(bool random_input) = 0;
	// The GUI environment and its skin settings, kept up to date when the
	// settings change.
	virtual void startGui() = 0;
	// Applies the GUI skin settings again (a watched setting changed).
	virtual void configGuiEnv() = 0;
	// Font engine, the menu clouds' shader source, scene manager and clouds.
	virtual void startFontsAndClouds(u32 cloud_seed) = 0;

	virtual bool deviceRuns() = 0;
	virtual std::string driverName() = 0;
	virtual void setWindowCaption(const std::wstring &caption) = 0;
	// A fresh root element for the menus of one pass.
	virtual void resetGuiRoot() = 0;
	virtual MainMenuRunner &mainMenu() = 0;
	virtual void runGame(GameStartData &start, GameErrorData &error, ChatBackend &chat) = 0;
	// After a game or a failed pass.
	virtual void clearScene() = 0;
	virtual void showErrorMessageBox(const std::string &text) = 0;

	// Releases what the start calls made, in the reverse of their use:
	// input, setting callbacks, clouds, fonts, (the game callback is the
	// launcher's), rendering engine, GUI pointers, receiver, sound.
	virtual void stopBeforeGameCallback() = 0;
	virtual void stopAfterGameCallback() = 0;
};

// The menu clouds look the same for a whole day of local time.
u32 menu_cloud_seed(std::time_t now);

// The parts the program runs on: the rendering engine's window, sound,
// input, the GUI skin, the font engine from start_fonts, the menu clouds,
// games through run_game and the main menu from make_menu ("not available
// yet" when run_game or make_menu is empty).
std::unique_ptr<LauncherParts> make_program_launcher_parts(
		FontEngineStarter start_fonts, GameRunner run_game = {}, MainMenuMaker make_menu = {});

class ClientLauncher
{
public:
	// The program's parts (make_program_launcher_parts).
	explicit ClientLauncher(FontEngineStarter start_fonts, GameRunner run_game = {},
			MainMenuMaker make_menu = {});
	explicit ClientLauncher(std::unique_ptr<LauncherParts> parts);
	~ClientLauncher();

	// Runs menus and games until the window closes, the process is told to
	// stop or an exit is asked for. False when start-up failed, or when a
	// direct start failed or its game ended with an error.
	bool run(const GameParams &game_params, const Settings &cmd_args);

private:
	static void setting_changed_callback(const std::string &name, void *data);

	std::unique_ptr<LauncherParts> m_parts;
	bool m_skip_main_menu = false;
	bool m_random_input = false;
};
