// The item callbacks that dropping and crafting run: an item definition's
// "on_drop" and the scripts' craft-predict and on-craft hooks.
#pragma once

#include "base/system/types.h"

struct InventoryLocation;
struct ItemStack;
class InventoryList;
class ServerActiveObject;

class ScriptApiItem
{
public:
	virtual ~ScriptApiItem() = default;

	// Runs the item's drop callback at pos (world units); answers the count
	// of the stack it gives back, or the stack's own count when the item
	// has no callback or it gives nothing back. stack is not changed.
	virtual u16 item_OnDrop(const ItemStack &stack, ServerActiveObject *dropper, v3f pos);
	// The hook may replace item; old_craft_grid is the grid as it was
	// before the craft consumed it.
	virtual bool item_CraftPredict(ItemStack &item, ServerActiveObject *user,
			const InventoryList *old_craft_grid, const InventoryLocation &craft_inv);
	virtual bool item_OnCraft(ItemStack &item, ServerActiveObject *user,
			const InventoryList *old_craft_grid, const InventoryLocation &craft_inv);
};
