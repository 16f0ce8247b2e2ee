// The callbacks of detached inventories ("allow_move", "allow_put",
// "allow_take", "on_move", "on_put", "on_take"), which scripts give when
// they create one.
#pragma once

#include <string>

#include "base/system/types.h"
#include "script/lua/script_api_base.h"

struct ItemStack;
struct MoveAction;
class ServerActiveObject;

class ScriptApiDetached : virtual public ScriptApiBase
{
public:
	// The callback's number is the allowed count (-1: any number, this end
	// infinite); an inventory without the callback allows count, or the
	// stack's count; any other answer raises LuaError naming the inventory.
	virtual int detached_inventory_AllowMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual int detached_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual int detached_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);

	virtual void detached_inventory_OnMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual void detached_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual void detached_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);

protected:
	// Inside a call: pushes the named callback of the detached inventory
	// and answers true, or pushes nothing and answers false (logged).
	bool getDetachedInventoryCallback(const std::string &name, const char *callback);
	ScriptApiDetached() : ScriptApiBase(ScriptingType::Server) {}
};
