// The inventory callbacks of node definitions ("allow_metadata_inventory_*",
// "on_metadata_inventory_*"), called for the node at the action's position.
#pragma once

#include "base/system/types.h"
#include "script/lua/script_api_base.h"

struct ItemStack;
struct MoveAction;
class ServerActiveObject;

class ScriptApiNodemeta : virtual public ScriptApiBase
{
public:
	// The callback's number is the allowed count (-1: any number, this end
	// infinite); a node without the callback allows count, or the stack's
	// count; any other answer raises LuaError naming the node.
	virtual int nodemeta_inventory_AllowMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual int nodemeta_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual int nodemeta_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);

	virtual void nodemeta_inventory_OnMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual void nodemeta_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual void nodemeta_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);

protected:
	ScriptApiNodemeta() : ScriptApiBase(ScriptingType::Server) {}
};
