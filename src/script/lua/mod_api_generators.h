// Registers the noise, random generator and voxel manipulator classes in a
// Lua state. The server state, the async worker states and the map
// generator threads' states all call this one function.
#pragma once

#include "script/lua/lua_headers.h"

void register_generator_classes(lua_State *L);

// The same, in the form the async engine's state initializers take.
void register_generator_classes_async(lua_State *L, int top);
