// Registers the noise and random generator classes in a Lua state. The
// server adds its voxel manipulator on top (register_map_generation_classes
// in server/lua/lua_voxelmanip.h), which every server-side state calls.
#pragma once

#include "script/lua/lua_headers.h"

void register_generator_classes(lua_State *L);

// The same, in the form the async engine's state initializers take.
void register_generator_classes_async(lua_State *L, int top);
