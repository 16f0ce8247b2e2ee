#include "gui/menus/main_menu_scripting.h"

#include <algorithm>
#include <cmath>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/game/launch_records.h"
#include "gui/menus/mod_api_mainmenu.h"
#include "gui/menus/mod_api_menu_common.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_http.h"
#include "script/api/mod_api_util.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"

namespace
{

MainMenuEngineState *menuStateOf(lua_State *L)
{
	return ModApiBase::getScriptApi<MainMenuScripting>(L)->getEngineState();
}

// A text field of gamedata: nil reads as "", numbers as their text.
std::string menuGamedataText(lua_State *L, int gamedata, const char *field)
{
	lua_getfield(L, gamedata, field);
	std::string value;
	if (!lua_isnil(L, -1)) {
		if (!lua_isstring(L, -1))
			luaL_error(L, "gamedata.%s: a string is required", field);
		size_t len = 0;
		const char *s = lua_tolstring(L, -1, &len);
		value.assign(s, len);
	}
	lua_pop(L, 1);
	return value;
}

int l_menu_start(lua_State *L)
{
	MainMenuEngineState *state = menuStateOf(L);
	if (state->start_game)
		return luaL_error(L, "start: a game is already starting");
	MainMenuData *data = state->data;
	if (!data)
		return luaL_error(L, "start: no main menu data");
	lua_getglobal(L, "gamedata");
	if (!lua_istable(L, -1))
		return luaL_error(L, "start: the global gamedata is not a table");
	const int gamedata = lua_gettop(L);

	lua_getfield(L, gamedata, "do_reconnect");
	data->do_reconnect = lua_toboolean(L, -1);
	lua_pop(L, 1);

	const std::string mode = menuGamedataText(L, gamedata, "mode");
	if (mode == "singleplayer")
		data->start_mode = 0;
	else if (mode == "host")
		data->start_mode = 1;
	else if (mode == "join")
		data->start_mode = 2;
	else if (!data->do_reconnect)
		return luaL_error(L, "unknown start mode");

	lua_getfield(L, gamedata, "selected_world");
	if (lua_isnil(L, -1)) {
		data->selected_world = -2;
	} else {
		const lua_Number world = luaL_checknumber(L, -1);
		if (!std::isfinite(world) || world < -1e9 || world > 1e9)
			return luaL_error(L, "gamedata.selected_world: not a world index");
		data->selected_world = static_cast<int>(world) - 1;
	}
	lua_pop(L, 1);

	if (!data->do_reconnect) {
		data->name = trim(menuGamedataText(L, gamedata, "playername"));
		data->password = menuGamedataText(L, gamedata, "password");
		data->address = trim(menuGamedataText(L, gamedata, "address"));
		data->port = trim(menuGamedataText(L, gamedata, "port"));
		const std::string login = menuGamedataText(L, gamedata, "allow_login_or_register");
		data->allow_login_or_register = login == "register" ? 2 : login == "login" ? 1 : 0;
	}
	state->start_game = true;
	return 0;
}

int l_menu_close(lua_State *L)
{
	MainMenuEngineState *state = menuStateOf(L);
	if (state->kill)
		*state->kill = 1;
	return 0;
}

int l_menu_update_formspec(lua_State *L)
{
	// Once a game is starting the menu is going away: nothing changes.
	if (menuStateOf(L)->start_game)
		return 0;
	size_t len = 0;
	const char *text = luaL_checklstring(L, 1, &len);
	menuStateOf(L)->formspec.assign(text, len);
	return 0;
}

int l_menu_set_formspec_prepend(lua_State *L)
{
	if (menuStateOf(L)->start_game)
		return 0;
	size_t len = 0;
	const char *text = luaL_checklstring(L, 1, &len);
	menuStateOf(L)->formspec_prepend.assign(text, len);
	return 0;
}

int l_menu_set_clouds(lua_State *L)
{
	menuStateOf(L)->clouds = lua_toboolean(L, 1);
	return 0;
}

int l_menu_set_topleft_text(lua_State *L)
{
	size_t len = 0;
	const char *text = lua_isnoneornil(L, 1) ? "" : luaL_checklstring(L, 1, &len);
	MainMenuEngineState *state = menuStateOf(L);
	state->topleft_text.assign(text, len);
	state->topleft_text_changed = true;
	return 0;
}

int l_menu_set_background(lua_State *L)
{
	static const char *const layer_names[] = {"background", "overlay", "header", "footer"};
	const std::string name = luaL_checkstring(L, 1);
	const std::string path = luaL_checkstring(L, 2);
	const bool tile = lua_toboolean(L, 3);
	unsigned minsize = 16;
	if (!lua_isnone(L, 4)) {
		const lua_Number n = lua_tonumber(L, 4);
		// An explicit nil reads as 0. Beyond a screen's size a minimum means
		// nothing; NaN is none.
		minsize = std::isfinite(n) && n >= 1 ? static_cast<unsigned>(std::min<lua_Number>(n, 65535)) : 0;
	}
	int layer = -1;
	for (int i = 0; i < 4; ++i)
		if (name == layer_names[i])
			layer = i;
	MainMenuEngineState *state = menuStateOf(L);
	const bool ok = layer >= 0 && state->set_layer && state->set_layer(layer, path, tile, minsize);
	lua_pushboolean(L, ok);
	return 1;
}

int l_menu_show_touchscreen_layout(lua_State *L)
{
	MainMenuEngineState *state = menuStateOf(L);
	if (!state->show_touchscreen_layout)
		return luaL_error(L, "show_touchscreen_layout: this menu has no window to open the editor in");
	state->show_touchscreen_layout();
	return 0;
}

} // namespace

MainMenuScripting::MainMenuScripting(MainMenuEngineState *state, GUIEngine *engine) :
	ScriptApiBase(ScriptingType::MainMenu), m_state(state),
	m_async(nullptr, porting::path_share + DIR_DELIM + "builtin")
{
	setGuiEngine(engine);
	SCRIPT_CALL_PROLOGUE;
	initializeSecurity();
	lua_getglobal(L, "core");
	const int core = lua_gettop(L);
	lua_newtable(L);
	lua_setglobal(L, "gamedata");
	registerLuaClasses(L, core);

	ModApiMenuCommon::Initialize(L, core);
	const struct
	{
		const char *name;
		lua_CFunction function;
	} functions[] = {
		{"update_formspec", l_menu_update_formspec},
		{"set_formspec_prepend", l_menu_set_formspec_prepend},
		{"set_clouds", l_menu_set_clouds},
		{"start", l_menu_start},
		{"close", l_menu_close},
		{"show_touchscreen_layout", l_menu_show_touchscreen_layout},
		{"set_background", l_menu_set_background},
		{"set_topleft_text", l_menu_set_topleft_text},
	};
	for (const auto &f : functions) {
		lua_pushcfunction(L, f.function);
		lua_setfield(L, core, f.name);
	}
	ModApiMainMenu::Initialize(L, core);
	ModApiUtil::Initialize(L, core);
	lua_pushcfunction(L, ModApiMainMenuSound::l_sound_play);
	lua_setfield(L, core, "sound_play");
	ModApiHttp::Initialize(L, core);

	// The engine gives every worker the settings class and the utilities;
	// the rest is the menu's.
	m_async.registerStateInitializer([](lua_State *W, int) { MainMenuSoundHandle::Register(W); });
	m_async.registerStateInitializer(ModApiMenuCommon::InitializeAsync);
	m_async.registerStateInitializer(ModApiMainMenu::InitializeAsync);
	m_async.registerStateInitializer(ModApiHttp::InitializeAsync);
	m_async.initialize(2);

	lua_pop(L, 1);
	lua_pushliteral(L, "mainmenu");
	lua_setglobal(L, "INIT");
	infostream << "SCRIPTAPI: Initialized main menu modules" << std::endl;
}

MainMenuScripting::~MainMenuScripting() = default;

void MainMenuScripting::registerLuaClasses(lua_State *L, int)
{
	LuaSettings::Register(L);
	MainMenuSoundHandle::Register(L);
}

bool MainMenuScripting::mayModifyPath(const std::string &path)
{
	return mainMenuMayModifyPath(path);
}

bool MainMenuScripting::checkPathInternal(const std::string &abs_path, bool write_required,
		bool *write_allowed)
{
	if (mayModifyPath(abs_path)) {
		if (write_allowed)
			*write_allowed = true;
		return true;
	}
	return !write_required;
}

std::uint32_t MainMenuScripting::queueAsync(std::string &&serialized_function,
		std::string &&serialized_params)
{
	return m_async.queueAsyncJob(std::move(serialized_function), std::move(serialized_params), "");
}

void MainMenuScripting::step()
{
	SCRIPT_CALL_PROLOGUE;
	m_async.step(L);
}

bool MainMenuScripting::pushHandler(lua_State *L, const char *name)
{
	lua_getglobal(L, "core");
	if (!lua_istable(L, -1))
		throw LuaError("The global core is not a table");
	lua_getfield(L, -1, name);
	lua_remove(L, -2);
	if (lua_isnil(L, -1)) {
		lua_pop(L, 1);
		return false;
	}
	if (!lua_isfunction(L, -1))
		throw LuaError(std::string("core.") + name + " is not a function but a " + luaL_typename(L, -1));
	return true;
}

void MainMenuScripting::setMainMenuData(const GameErrorData *data)
{
	SCRIPT_CALL_PROLOGUE;
	lua_getglobal(L, "gamedata");
	const int gamedata = lua_gettop(L);
	if (data->error_message.empty())
		lua_pushnil(L);
	else
		lua_pushlstring(L, data->error_message.data(), data->error_message.size());
	lua_setfield(L, gamedata, "errormessage");
	lua_pushboolean(L, data->reconnect_requested);
	lua_setfield(L, gamedata, "reconnect_requested");
	lua_pushboolean(L, data->joined);
	lua_setfield(L, gamedata, "joined");
}

void MainMenuScripting::handleMainMenuEvent(const std::string &text)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	if (!pushHandler(L, "event_handler"))
		return;
	lua_pushlstring(L, text.data(), text.size());
	scriptError(lua_pcall(L, 1, 0, error_handler), "handleMainMenuEvent");
}

void MainMenuScripting::handleMainMenuButtons(const std::unordered_map<std::string, std::string> &fields)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	if (!pushHandler(L, "button_handler"))
		return;
	lua_createtable(L, 0, static_cast<int>(fields.size()));
	for (const auto &[name, value] : fields) {
		lua_pushstring(L, name.c_str());
		lua_pushlstring(L, value.data(), value.size());
		lua_settable(L, -3);
	}
	scriptError(lua_pcall(L, 1, 0, error_handler), "handleMainMenuButtons");
}

void MainMenuScripting::beforeClose()
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	if (!pushHandler(L, "on_before_close"))
		return;
	scriptError(lua_pcall(L, 0, 0, error_handler), "beforeClose");
}
