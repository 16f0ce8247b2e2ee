#include "server/lua/detached_inventory_callbacks.h"

#include "base/system/debug.h"

// The Lua side of these callbacks comes with the scripting layer.

int ScriptApiDetached::detached_inventory_AllowMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiDetached::detached_inventory_AllowMove");
}

int ScriptApiDetached::detached_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiDetached::detached_inventory_AllowPut");
}

int ScriptApiDetached::detached_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiDetached::detached_inventory_AllowTake");
}

void ScriptApiDetached::detached_inventory_OnMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiDetached::detached_inventory_OnMove");
}

void ScriptApiDetached::detached_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiDetached::detached_inventory_OnPut");
}

void ScriptApiDetached::detached_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiDetached::detached_inventory_OnTake");
}
