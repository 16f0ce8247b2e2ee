#include "client/core/pause_menu_scripting.h"

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_mod_api.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_util.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"

void ScriptApiPauseMenu::open_settings()
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "open_settings");
	scriptError(lua_pcall(L, 0, 0, error_handler), "open_settings");
	lua_pop(L, 2);
}

PauseMenuScripting::PauseMenuScripting(Client *client, MenuCommonApi &menu_common) :
	ScriptApiBase(ScriptingType::PauseMenu)
{
	setGameDef(client);

	SCRIPT_CALL_PROLOGUE;
	initializeSecurity();

	lua_getglobal(L, "core");
	const int top = lua_gettop(L);
	LuaSettings::Register(L);
	ModApiPauseMenu::Initialize(L, top);
	menu_common.registerFunctions(L, top);
	ModApiClientCommon::Initialize(L, top);
	ModApiUtil::Initialize(L, top);
	lua_pop(L, 1);

	lua_pushstring(L, "pause_menu");
	lua_setglobal(L, "INIT");
	infostream << "SCRIPTAPI: Initialized pause menu modules" << std::endl;
}

void PauseMenuScripting::loadBuiltin()
{
	loadScript(Client::getBuiltinLuaPath() + "/init.lua");
	checkSetByBuiltin();
}

bool PauseMenuScripting::checkPathInternal(const std::string &abs_path, bool write_required,
		bool *write_allowed)
{
	if (write_required)
		return false;
	const std::string builtin = fs::AbsolutePath(Client::getBuiltinLuaPath());
	if (builtin.empty())
		return false;
	// Whole components, and letters as they are: "builtin_extra" is not
	// inside "builtin", nor is "Builtin".
	if (abs_path.size() < builtin.size() || abs_path.compare(0, builtin.size(), builtin) != 0)
		return false;
	return abs_path.size() == builtin.size() || abs_path[builtin.size()] == '/' ||
			builtin.back() == '/';
}

void ModApiPauseMenu::Initialize(lua_State *L, int top)
{
	registerFunction(L, "show_touchscreen_layout", l_show_touchscreen_layout, top);
	registerFunction(L, "is_internal_server", l_is_internal_server, top);
}

int ModApiPauseMenu::l_show_touchscreen_layout(lua_State *L)
{
	Client *client = getClient<Client>(L);
	// Outside a game (a bare client) there is no editor to open.
	ClientGameRequests *requests = client ? client->getGameRequests() : nullptr;
	if (!requests)
		return luaL_error(L, "show_touchscreen_layout: the client is not in a game");
	requests->touchscreenLayout();
	return 0;
}

int ModApiPauseMenu::l_is_internal_server(lua_State *L)
{
	Client *client = getClient<Client>(L);
	lua_pushboolean(L, client && client->isInternalServer());
	return 1;
}
