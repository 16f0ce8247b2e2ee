// Object properties between Lua tables and the ObjectProperties record of
// players and entities: the entity definition read at creation, the
// object's set_properties and get_properties.
#pragma once

#include "script/lua/script_types.h"

class IItemDefManager;
class ServerActiveObject;
struct ObjectProperties;

// Updates the record from the table at the index, changing only the fields
// the table names; nil changes nothing, another non-table value is a Lua
// argument error. The object (may be null) is the record's owner: an
// "hp_max" below its HP lowers the HP, a player's "breath_max" below its
// breath lowers the breath. top_level skips "node", which an entity
// definition's top level uses for something else. Throws LuaError for
// hp_max 0 or less on an entity, an unknown "step_up_mode" and a bad
// "pointable"; fields read before the error stay applied.
void read_object_properties(lua_State *L, int index, ServerActiveObject *object,
		ObjectProperties *prop, const IItemDefManager *idef, bool top_level = false);

// A table of every property.
void push_object_properties(lua_State *L, const ObjectProperties *prop);
