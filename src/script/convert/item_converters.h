// Item definitions, tool capabilities and wear bars between the tables mods
// register and their records, and back into the tables the item queries
// return. Readers fill a record in place over the values it holds on entry,
// report wrongly typed fields once and ignore them, and raise LuaError only
// for the values they name; a reader that throws leaves the record half
// filled, so the caller discards it. Every reader leaves the Lua stack as
// it found it, also when it throws LuaError.
#pragma once

#include "base/system/types.h"
#include "script/lua/script_types.h"
#include "world/common/itemgroup.h"
#include "world/common/pointedthing.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"

void read_item_definition(lua_State *L, int index, ItemDefinition &def);
// The value on top of the stack: a texture name or {name, animation}.
ItemImageDef read_item_image_definition(lua_State *L, int index);
// {nodes = {...}, objects = {...}}; "group:" keys go to the group maps.
Pointabilities read_pointabilities(lua_State *L, int index);
// true 1, false 0, "blocking" 2; any other string or a number throws
// LuaError "Invalid pointable type".
PointabilityType read_pointability_type(lua_State *L, int index);
// {name, description}.
void push_item_definition(lua_State *L, const ItemDefinition &def);
void push_item_definition_full(lua_State *L, const ItemDefinition &def);

// Nil leaves the groups; a table replaces them, zero ratings dropped.
void read_groups(lua_State *L, int index, ItemGroupList &groups);
void push_groups(lua_State *L, const ItemGroupList &groups);

ToolCapabilities read_tool_capabilities(lua_State *L, int index);
void push_tool_capabilities(lua_State *L, const ToolCapabilities &caps);
// A colour (one constant stop at 0) or {color_stops = {[pos] = colour},
// blend = "constant" | "linear"}.
WearBarParams read_wear_bar_params(lua_State *L, int index);
void push_wear_bar_params(lua_State *L, const WearBarParams &params);
void push_dig_params(lua_State *L, const DigParams &params);
void push_hit_params(lua_State *L, const HitParams &params);
