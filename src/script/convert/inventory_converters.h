// Inventories and item arrays between the engine and Lua: lists pushed as
// arrays of "ItemStack" handles, item arrays read back into a list.
#pragma once

#include <vector>

#include "script/lua/script_types.h"
#include "world/items/inventory.h"

class IGameDef;

void push_inventory_list(lua_State *L, const InventoryList &list);
void push_items(lua_State *L, const std::vector<ItemStack> &items);
// {list name = array of stacks} for every list.
void push_inventory_lists(lua_State *L, const Inventory &inv);

// Replaces the list `name` with the item array at the index, sized by
// forcesize when it is 0 or more, else by the array; nil deletes the list.
// Every error (a bad index, a bad item, a name the inventory refuses) is
// raised before the inventory is touched.
void read_inventory_list(lua_State *L, int index, Inventory *inv, const char *name,
		IGameDef *gamedef, int forcesize = -1);

// The array at the index (a table; holes become empty stacks, the result is
// as long as the largest key). A key below 1 or above
// INVENTORY_LIST_MAX_SIZE throws LuaError "Invalid inventory list index".
std::vector<ItemStack> read_items(lua_State *L, int index, IGameDef *gamedef);
