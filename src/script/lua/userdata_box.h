// The one-pointer userdata block shared by the engine's Lua classes: the
// userdata owns the object, and __gc deletes it and leaves null behind, so
// a method reached through a stale reference raises instead of crashing.
#pragma once

#include "script/lua/lua_headers.h"

// The object behind argument narg, with the class's argument error for
// anything else and "Object of type ... has been deleted already" for null.
template <typename T>
T *check_userdata_box(lua_State *L, int narg)
{
	auto **block = static_cast<T **>(luaL_checkudata(L, narg, T::className));
	if (!*block)
		luaL_error(L, "Object of type %s has been deleted already", T::className);
	return *block;
}

// Pushes a new userdata of the class holding null and returns its block:
// the caller stores the object after making it, so neither a failed
// allocation of the block nor a throwing constructor leaks anything.
template <typename T>
T **push_userdata_box(lua_State *L)
{
	auto **block = static_cast<T **>(lua_newuserdata(L, sizeof(T *)));
	*block = nullptr;
	luaL_getmetatable(L, T::className);
	lua_setmetatable(L, -2);
	return block;
}

template <typename T>
int gc_userdata_box(lua_State *L)
{
	auto **block = static_cast<T **>(luaL_checkudata(L, 1, T::className));
	T *object = *block;
	*block = nullptr;
	delete object;
	return 0;
}
