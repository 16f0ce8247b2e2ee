#include "server/lua/item_callbacks.h"

#include "base/system/debug.h"

// The Lua side of these callbacks comes with the scripting layer.

u16 ScriptApiItem::item_OnDrop(const ItemStack &stack, ServerActiveObject *dropper, v3f pos)
{
	not_available_yet("ScriptApiItem::item_OnDrop");
}

bool ScriptApiItem::item_CraftPredict(ItemStack &item, ServerActiveObject *user,
		const InventoryList *old_craft_grid, const InventoryLocation &craft_inv)
{
	not_available_yet("ScriptApiItem::item_CraftPredict");
}

bool ScriptApiItem::item_OnCraft(ItemStack &item, ServerActiveObject *user,
		const InventoryList *old_craft_grid, const InventoryLocation &craft_inv)
{
	not_available_yet("ScriptApiItem::item_OnCraft");
}
