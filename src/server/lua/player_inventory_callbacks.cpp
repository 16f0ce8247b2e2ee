#include "server/lua/player_callbacks.h"

#include "base/system/debug.h"

// The Lua side of these callbacks comes with the scripting layer.

int ScriptApiPlayer::player_inventory_AllowMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiPlayer::player_inventory_AllowMove");
}

int ScriptApiPlayer::player_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiPlayer::player_inventory_AllowPut");
}

int ScriptApiPlayer::player_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiPlayer::player_inventory_AllowTake");
}

void ScriptApiPlayer::player_inventory_OnMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiPlayer::player_inventory_OnMove");
}

void ScriptApiPlayer::player_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiPlayer::player_inventory_OnPut");
}

void ScriptApiPlayer::player_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	not_available_yet("ScriptApiPlayer::player_inventory_OnTake");
}
