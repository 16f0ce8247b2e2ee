// The small records that cross between the engine and Lua: item stacks in
// every form a script may give one, map nodes, pointed things, object
// references, the collision result of an entity step and mod descriptions.
// Readers leave the Lua stack as they found it, also when they throw; each
// pusher leaves exactly one new value.
#pragma once

#include "base/system/types.h"
#include "script/lua/script_types.h"
#include "world/items/inventory.h"
#include "world/nodes/mapnode.h"

class IItemDefManager;
struct CollisionMoveResult;
struct ModSpec;
struct PlayerHPChangeReason;
struct PointedThing;

// nil (an empty stack), an "ItemStack" userdata (a copy of its stack), an
// item string or number (parsed; an unparsable one is warned about and
// gives an empty stack) or a table {name, count, wear, metadata, meta};
// anything else throws LuaError "Expecting itemstack, itemstring, table or
// nil".
ItemStack read_item(lua_State *L, int index, const IItemDefManager *idef);

// A node value through the built-in layer's read_node (content id, param1,
// param2) and back through its push_node.
MapNode readnode(lua_State *L, int index);
void pushnode(lua_State *L, const MapNode &n);

// {type = "nothing" | "node" | "object", under, above | ref | id}; the
// client's environments name objects by id (csm), the hit details
// (intersection point in nodes, normal, 1-based box id) are added on
// request (hitpoint).
void push_pointed_thing(lua_State *L, const PointedThing &pointed, bool csm = false,
		bool hitpoint = false);

// core.object_refs[id], nil when the object has no reference; the Lua
// type error when core.object_refs is not a table.
void push_objectRef(lua_State *L, u16 id);

// {touching_ground, collides, standing_on_object, collisions = {...}}; a
// result of exactly one node collision goes through the built-in layer's
// push_moveresult1, which builds the same table faster.
void push_collision_move_result(lua_State *L, const CollisionMoveResult &res);

// {name, author, release, description, path, virtual_path} and, when
// include_unsatisfied, the names of unsatisfied dependencies.
void push_mod_spec(lua_State *L, const ModSpec &spec, bool include_unsatisfied);

// The reason table of an HP change: its mod-given table (or a new one) with
// type, from ("mod" or "engine"), and object, node and node_pos when known.
// Inside a call of the server's state: the object goes through its handle.
void push_hp_change_reason(lua_State *L, const PlayerHPChangeReason &reason);

// core.luaentities[id] (the Lua type error when that is not a table).
void luaentity_get(lua_State *L, u16 id);
