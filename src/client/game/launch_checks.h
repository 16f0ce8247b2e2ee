// Turning the command line, the settings and the main menu's answer into a
// request to start a game, and checking it before a game is started. No
// window is needed: the main menu is reached through an interface.
#pragma once

#include <string>

#include "client/game/launch_records.h"

class Settings;

// The main menu as the launch sees it.
class MainMenuRunner
{
public:
	virtual ~MainMenuRunner() = default;
	// Shows the main menu until the player starts a game or leaves, and
	// fills the data with the choice. False when the window closed or the
	// process is being stopped meanwhile.
	virtual bool runMainMenu(MainMenuData &data) = 0;
};

// What the command line asks of the launcher itself.
struct LaunchMode
{
	// Start one game from the command line, never show the main menu.
	bool skip_main_menu = false;
	bool random_input = false;
};

// Fills a fresh start request from the program's launch parameters, the
// command line and the settings.
LaunchMode init_start_request(GameStartData &start, const GameParams &params, const Settings &cmd_args);

// One launch: password, main menu (unless skipped), name and world checks.
// On failure the message is in the error record and false is returned.
// The menu may be null only when the main menu is skipped.
bool launch_game(GameStartData &start, GameErrorData &error, const Settings &cmd_args,
		bool skip_main_menu, MainMenuRunner *menu);

// The longest first line a password file may have.
constexpr size_t k_password_file_line_limit = 64 * 1024;
