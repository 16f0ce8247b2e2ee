// The item callbacks: an item definition's "on_drop", "on_place", "on_use"
// and "on_secondary_use", and the scripts' craft-predict and on-craft
// hooks (core.craft_predict, core.on_craft). Stacks go to Lua as copies;
// what Lua gives back replaces the engine's stack.
#pragma once

#include <optional>

#include "base/system/types.h"
#include "script/lua/script_api_base.h"

struct InventoryLocation;
struct ItemStack;
struct PointedThing;
class InventoryList;
class ServerActiveObject;

class ScriptApiItem : virtual public ScriptApiBase
{
public:
	// Runs the item's drop callback at pos (world units); answers the count
	// of the stack it gives back, or the stack's own count when the item
	// has no callback or it gives nothing back. stack is not changed.
	virtual u16 item_OnDrop(const ItemStack &stack, ServerActiveObject *dropper, v3f pos);
	// item holds the wielded stack; afterwards the stack Lua gave back, or
	// nothing when it gave back nil. False when the item has no callback
	// (item then unchanged).
	virtual bool item_OnPlace(std::optional<ItemStack> &item, ServerActiveObject *placer,
			const PointedThing &pointed);
	virtual bool item_OnUse(std::optional<ItemStack> &item, ServerActiveObject *user,
			const PointedThing &pointed);
	virtual bool item_OnSecondaryUse(std::optional<ItemStack> &item, ServerActiveObject *user,
			const PointedThing &pointed);
	// The hook may replace item; old_craft_grid is the grid as it was
	// before the craft consumed it.
	virtual bool item_CraftPredict(ItemStack &item, ServerActiveObject *user,
			const InventoryList *old_craft_grid, const InventoryLocation &craft_inv);
	virtual bool item_OnCraft(ItemStack &item, ServerActiveObject *user,
			const InventoryList *old_craft_grid, const InventoryLocation &craft_inv);

	// Inside a call: pushes the callback of the item's definition and
	// answers true, or pushes nothing and answers false. A name without a
	// definition is logged (with pos when given) and core.nodedef_default
	// stands in; a callback that is not a function is logged and absent.
	bool getItemCallback(const char *name, const char *callback,
			const v3s16 *pos = nullptr);

protected:
	// The most derived environment builds the state; this names the base
	// only because a class that is not abstract must.
	ScriptApiItem() : ScriptApiBase(ScriptingType::Server) {}

private:
	bool runUseCallback(std::optional<ItemStack> &item, ServerActiveObject *object,
			const PointedThing &pointed, const char *field, const char *label,
			bool nil_when_absent);
	bool runCraftHook(ItemStack &item, ServerActiveObject *user,
			const InventoryList *old_craft_grid, const InventoryLocation &craft_inv,
			const char *field, const char *label);
};
