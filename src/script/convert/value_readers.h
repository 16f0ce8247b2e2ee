// Readers of Lua vector values. They go through the built-in converter
// functions in the registry slots of script_types.h; the full set of value
// converters is defined with them.
#pragma once

#include "base/system/types.h"
#include "script/lua/lua_helper.h"
#include "script/lua/script_types.h"

// {x, y} read leniently; a missing coordinate raises "Invalid ..." naming it.
v2f read_v2f(lua_State *L, int index);
// read_v2f truncated toward zero, low 16 bits (NaN 0, clamped to 32 bits
// first).
v2s16 read_v2s16(lua_State *L, int index);
// {x, y} / {x, y, z} read strictly: a coordinate that is not a number, not
// finite or out of range raises a Lua error naming it.
v2f check_v2f(lua_State *L, int index);
v3f check_v3f(lua_State *L, int index);
v3s16 check_v3s16(lua_State *L, int index);
// {x, y, z} through the converter in REGISTRY_READ_VECTOR.
v3d read_v3d(lua_State *L, int index);
v3f read_v3f(lua_State *L, int index);
// Rounded half away from zero, low 16 bits (NaN 0, clamped to 32 bits
// first).
v3s16 read_v3s16(lua_State *L, int index);

// The vector forms of LuaHelper::readParam: read_v2s16, check_v2f and
// check_v3f.
template <> v2s16 LuaHelper::readParam(lua_State *L, int index);
template <> v2f LuaHelper::readParam(lua_State *L, int index);
template <> v3f LuaHelper::readParam(lua_State *L, int index);
