// The LuaJIT C API, for the .cpp files of the scripting layer only: headers
// that many files include forward-declare lua_State instead (script_types.h).
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}
