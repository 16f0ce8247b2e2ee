#include "server/lua/node_inventory_callbacks.h"

#include "base/system/debug.h"

// The Lua side of these callbacks comes with the scripting layer.

int ScriptApiNodemeta::nodemeta_inventory_AllowMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiNodemeta::nodemeta_inventory_AllowMove");
}

int ScriptApiNodemeta::nodemeta_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiNodemeta::nodemeta_inventory_AllowPut");
}

int ScriptApiNodemeta::nodemeta_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiNodemeta::nodemeta_inventory_AllowTake");
}

void ScriptApiNodemeta::nodemeta_inventory_OnMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiNodemeta::nodemeta_inventory_OnMove");
}

void ScriptApiNodemeta::nodemeta_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiNodemeta::nodemeta_inventory_OnPut");
}

void ScriptApiNodemeta::nodemeta_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiNodemeta::nodemeta_inventory_OnTake");
}
