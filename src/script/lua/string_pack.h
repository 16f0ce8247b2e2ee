// string.pack, string.unpack and string.packsize for every Lua state: the
// format language of the standard Lua string library, with LuaJIT's 64-bit
// integers. Unlike there, "l" and "L" are 4 bytes on every platform, so a
// format packs the same bytes wherever the engine runs.
#pragma once

#include "script/lua/script_types.h"

// Sets the fields "pack", "unpack" and "packsize" of the global table
// "string" of the state.
void setup_lstrpack(lua_State *L);
