#include "script/lua/lua_helper.h"

#include <cmath>

#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"

template <>
bool LuaHelper::readParam(lua_State *L, int index)
{
	return lua_toboolean(L, index) != 0;
}

template <>
s16 LuaHelper::readParam(lua_State *L, int index)
{
	return static_cast<s16>(luaL_checkinteger(L, index));
}

template <>
int LuaHelper::readParam(lua_State *L, int index)
{
	return static_cast<int>(luaL_checkinteger(L, index));
}

template <>
float LuaHelper::readParam(lua_State *L, int index)
{
	const lua_Number n = luaL_checknumber(L, index);
	if (!std::isfinite(n))
		throw LuaError("Invalid number value (NaN or infinity)");
	const float f = static_cast<float>(n);
	if (std::isinf(f))
		throw LuaError("Number value is out-of-range for float");
	return f;
}

template <>
std::string_view LuaHelper::readParam(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, index, &len);
	return std::string_view(s, len);
}

template <>
std::string LuaHelper::readParam(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, index, &len);
	return std::string(s, len);
}
