// Typed reading of the arguments of native Lua functions. Each reader
// raises a Lua error (through the exception wrapper) on a value it cannot
// take; no reader lets a bad argument through as a default.
#pragma once

#include <string>
#include <string_view>

#include "base/system/types.h"
#include "script/lua/script_types.h"

class LuaHelper
{
protected:
	// The argument at the index as T. Defined for bool (truth of the
	// value), s16 and int (the integer's low bits), float (finite and in
	// range, else LuaError), std::string_view (into the Lua string, valid
	// while the value is) and std::string here; v2s16, v2f and v3f with the
	// vector converters (script/convert/value_readers.h).
	template <typename T>
	static T readParam(lua_State *L, int index);
};

template <> bool LuaHelper::readParam(lua_State *L, int index);
template <> s16 LuaHelper::readParam(lua_State *L, int index);
template <> int LuaHelper::readParam(lua_State *L, int index);
template <> float LuaHelper::readParam(lua_State *L, int index);
template <> std::string_view LuaHelper::readParam(lua_State *L, int index);
template <> std::string LuaHelper::readParam(lua_State *L, int index);
