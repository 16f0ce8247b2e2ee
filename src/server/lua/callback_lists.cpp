#include "server/lua/callback_lists.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"

void push_core_field(lua_State *L, const char *name)
{
	lua_pushliteral(L, "core");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_pushnil(L);
		return;
	}
	lua_pushstring(L, name);
	lua_rawget(L, -2);
	lua_remove(L, -2);
}

void push_form_fields(lua_State *L, const std::map<std::string, std::string> &fields)
{
	lua_createtable(L, 0, static_cast<int>(fields.size()));
	for (const auto &[name, value] : fields) {
		lua_pushstring(L, name.c_str());
		lua_pushlstring(L, value.data(), value.size());
		lua_rawset(L, -3);
	}
}

void push_object_or_nil(lua_State *L, ServerActiveObject *obj)
{
	if (obj)
		ScriptApiBase::objectrefGetOrCreate(L, obj);
	else
		lua_pushnil(L);
}

std::optional<int> count_from_number(double value)
{
	if (std::isnan(value))
		return std::nullopt;
	constexpr double low = std::numeric_limits<int>::min();
	constexpr double high = std::numeric_limits<int>::max();
	return static_cast<int>(std::trunc(std::clamp(value, low, high)));
}

int run_allow_callback(ScriptApiBase *script, lua_State *L, int handler, int nargs,
		const char *label, const std::string &not_a_number)
{
	const int result = lua_pcall(L, nargs, 1, handler);
	if (result != 0)
		script->scriptError(result, label);
	const std::optional<int> allowed =
			lua_isnumber(L, -1) ? count_from_number(lua_tonumber(L, -1)) : std::nullopt;
	if (!allowed)
		throw LuaError(not_a_number);
	lua_pop(L, 2);
	return *allowed;
}

void run_on_callback(ScriptApiBase *script, lua_State *L, int handler, int nargs,
		const char *label)
{
	const int result = lua_pcall(L, nargs, 0, handler);
	if (result != 0)
		script->scriptError(result, label);
	lua_pop(L, 1);
}
