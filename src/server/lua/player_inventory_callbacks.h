// The server scripts' player inventory callbacks, as inventory actions ask
// them: the allow callbacks answer how many of the offered items may go,
// the on-callbacks hear what happened. Each passes the player, the word
// "move", "put" or "take", the player's inventory and the action's details.
#pragma once

#include "base/system/types.h"

struct ItemStack;
struct MoveAction;
class ServerActiveObject;

class ScriptApiPlayer
{
public:
	virtual ~ScriptApiPlayer() = default;

	// A number the callbacks return is the allowed count (-1: any number,
	// this end infinite); otherwise count, or the stack's count.
	virtual int player_inventory_AllowMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual int player_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual int player_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);

	virtual void player_inventory_OnMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual void player_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual void player_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
};
