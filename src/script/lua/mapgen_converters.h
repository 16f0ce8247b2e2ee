// Noise parameters between Lua tables and the NoiseParams record, for
// biomes, ores, decorations, noise objects and generator settings.
#pragma once

#include "script/lua/script_types.h"

struct NoiseParams;

// Fills the record from the table at the index; false, with the record
// untouched, for anything but a table. "spread" is required (the vector
// LuaError otherwise).
bool read_noiseparams(lua_State *L, int index, NoiseParams *np);

void push_noiseparams(lua_State *L, const NoiseParams *np);
