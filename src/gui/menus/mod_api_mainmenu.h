// The main menu's Lua API: what is installed (games, worlds, mods), world
// creation and deletion, the installation's folders and the file functions
// the menu uses to manage content, downloads, and the engine's own queries.
// Every path a function reads or writes passes the state's path policy
// first, so the menu reads anywhere but writes only in its own folders.
#pragma once

#include <cstdint>

#include "script/lua/lua_helper.h"

// The newest formspec language version this engine reads and offers to the
// menu scripts.
constexpr std::uint16_t FORMSPEC_API_VERSION = 12;

class ModApiMainMenu
{
public:
	// The functions of the menu state.
	static void Initialize(lua_State *L, int top);
	// The subset a background job may use: no engine, no window.
	static void InitializeAsync(lua_State *L, int top);
};

// The menu's sound functions and the handle sound_play returns.
class ModApiMainMenuSound
{
public:
	static int l_sound_play(lua_State *L);
};

class MainMenuSoundHandle
{
public:
	static constexpr const char *className = "MainMenuSoundHandle";
	static void Register(lua_State *L);

private:
	static int gc_object(lua_State *L);
	static int l_stop(lua_State *L);
};
