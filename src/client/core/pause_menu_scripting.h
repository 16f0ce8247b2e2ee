// The Lua state of the in-game menus (the pause menu and the forms that
// hang off it): the server-style sandbox, reading allowed only inside the
// client's built-in folder and writing nowhere, and a small API: settings,
// the menu functions, the utility functions, show_formspec and two
// pause-menu functions. The game's form handling owns it.
#pragma once

#include <string>

#include "client/core/client_scripting.h"
#include "script/lua/mod_api_base.h"

class Client;

// The functions both menu states share (translation, the video driver,
// key names); the side that owns the window and key names provides them.
class MenuCommonApi
{
public:
	virtual ~MenuCommonApi() = default;
	virtual void registerFunctions(lua_State *L, int top) = 0;
};

// core.open_settings: the built-in layer's settings page.
class ScriptApiPauseMenu : virtual public ScriptApiBase
{
public:
	// Raises the script error (LuaError) of a failing core.open_settings.
	void open_settings();

protected:
	ScriptApiPauseMenu() : ScriptApiBase(ScriptingType::PauseMenu) {}
};

class PauseMenuScripting :
		public ScriptApiPauseMenu,
		public ScriptApiClientCommon,
		public ScriptApiSecurity
{
public:
	// menu_common registers the functions the main menu's state shares.
	PauseMenuScripting(Client *client, MenuCommonApi &menu_common);

	// Runs "<built-in folder>/init.lua" and checks what it registered;
	// failures throw ModError.
	void loadBuiltin();

protected:
	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;
};

class ModApiPauseMenu : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);

private:
	static int l_show_touchscreen_layout(lua_State *L);
	static int l_is_internal_server(lua_State *L);
};
