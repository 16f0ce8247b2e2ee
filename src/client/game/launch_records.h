// What passes between the launcher, the main menu and a game: the player's
// request, the main menu's answer, and the error a game or a launch ended
// with, shown by the next main menu. Also the menu's clouds, which the
// launcher makes once and the main menu and the load screen draw.
#pragma once

#include <string>

#include "content/gameparams.h"
#include "content/subgames.h"

namespace engine::scene
{
class ISceneManager;
}
namespace engine::gui
{
class IGUIEnvironment;
class IGUIElement;
}
class Clouds;

// The player-facing part of a request to play.
struct GameClientData
{
	std::string name;
	std::string password;
	// Empty for a game on a server of our own.
	std::string address;
	// 0 singleplayer, 1 host, 2 join, 3 none chosen.
	int start_mode = 3;
	// 0 login or register, 1 login only, 2 register only.
	int allow_login_or_register = 0;
};

// The launcher's request to start a game: what the program was started
// with, the player's part, and the world to play. The launcher keeps
// world_path equal to world_spec.path whenever it picks a world.
struct GameStartData : GameParams, GameClientData
{
	WorldSpec world_spec;
};

// How a game or a launch ended.
struct GameErrorData
{
	bool reconnect_requested = false;
	// Empty when nothing went wrong.
	std::string error_message;
	// The last game got as far as its world: the server took the player in.
	// The menu keeps a server among the recent ones only then.
	bool joined = false;

	// Keeps the error for the next main menu and writes it to the error log.
	void setError(const std::string &message, bool reconnect);
};

// What the main menu hands the launcher for the next game.
struct MainMenuData : GameClientData
{
	std::string port;
	bool do_reconnect = false;
	// Index into the list of worlds; negative for none.
	int selected_world = 0;
	// The launcher's error record, not owned.
	GameErrorData *errordata = nullptr;
	// Start-up found no configuration file: the menu greets a newcomer.
	bool first_run = false;
};

// Null until the launcher makes them, and again after it drops them.
extern Clouds *g_menuclouds;
extern engine::scene::ISceneManager *g_menucloudsmgr;

// The device's GUI environment while the launcher runs, else null; and the
// element each menu-game pass builds its menus under.
extern engine::gui::IGUIEnvironment *guienv;
extern engine::gui::IGUIElement *guiroot;
