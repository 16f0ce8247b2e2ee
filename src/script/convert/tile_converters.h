// Node faces and shapes between Lua and their records: tiles (TileDef),
// tile animations and node boxes. Box coordinates are nodes on the Lua side
// (a node spans -0.5 to 0.5) and world units in the record, 10 to a node;
// push_nodebox gives world units back.
#pragma once

#include "base/system/types.h"
#include "script/lua/script_types.h"
#include "world/nodes/nodedef.h"

struct EnumString;

// "regular", "fixed", "wallmounted", "leveled", "connected".
extern const EnumString es_NodeBoxType[];
// "node", "world", "user".
extern const EnumString es_AlignStyle[];

// A tile given as a texture name or a table; the default flags follow the
// drawtype and whether it is one of a node's special tiles. Nil gives an
// empty tile; other types are logged and give one too.
TileDef read_tiledef(lua_State *L, int index, u8 drawtype, bool special);
// The tile as a table, or nil when it has no texture.
void push_tiledef(lua_State *L, const TileDef &tile);

TileAnimationParams read_animation_definition(lua_State *L, int index);

// Nil gives the default box; any other non-table raises a Lua argument
// error.
NodeBox read_nodebox(lua_State *L, int index);
void push_nodebox(lua_State *L, const NodeBox &box);
