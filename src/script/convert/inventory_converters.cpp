#include "script/convert/inventory_converters.h"

#include "base/system/exceptions.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/record_converters.h"
#include "script/lua/lua_item_stack.h"
#include "world/common/gamedef.h"

using namespace converter_support;
using definition_support::StackRestore;

namespace
{

template <typename Stacks>
void push_stack_array(lua_State *L, const Stacks &stacks, u32 count)
{
	lua_createtable(L, static_cast<int>(count), 0);
	for (u32 i = 0; i < count; i++) {
		LuaItemStack::create(L, stacks(i));
		lua_rawseti(L, -2, static_cast<int>(i + 1));
	}
}

void push_list_array(lua_State *L, const InventoryList &list)
{
	push_stack_array(L, [&](u32 i) -> const ItemStack & { return list.getItem(i); },
			list.getSize());
}

} // namespace

void push_inventory_list(lua_State *L, const InventoryList &list)
{
	push_list_array(L, list);
}

void push_items(lua_State *L, const std::vector<ItemStack> &items)
{
	push_stack_array(L, [&](u32 i) -> const ItemStack & { return items[i]; },
			static_cast<u32>(items.size()));
}

void push_inventory_lists(lua_State *L, const Inventory &inv)
{
	const auto &lists = inv.getLists();
	lua_createtable(L, 0, static_cast<int>(lists.size()));
	for (const auto &list : lists) {
		lua_pushlstring(L, list->getName().data(), list->getName().size());
		push_list_array(L, *list);
		lua_rawset(L, -3);
	}
}

std::vector<ItemStack> read_items(lua_State *L, int index, IGameDef *gamedef)
{
	index = absolute_index(L, index);
	StackRestore restore(L);
	luaL_checktype(L, index, LUA_TTABLE);
	const IItemDefManager *idef = gamedef ? gamedef->getItemDefManager() : nullptr;

	std::vector<ItemStack> items;
	lua_pushnil(L);
	while (lua_next(L, index) != 0) {
		// The key is checked on a copy: luaL_checkinteger would turn a
		// numeric string key into a number in place and break lua_next.
		lua_pushvalue(L, -2);
		const s32 key = static_cast<s32>(luaL_checkinteger(L, lua_gettop(L)));
		lua_pop(L, 1);
		// The bound keeps a script's {[2^31 - 1] = "x"} from asking for
		// billions of stacks; no list may be longer anyway.
		if (key < 1 || static_cast<u32>(key) > INVENTORY_LIST_MAX_SIZE)
			throw LuaError("Invalid inventory list index");
		if (items.size() < static_cast<size_t>(key))
			items.resize(key);
		items[key - 1] = read_item(L, -1, idef);
		lua_pop(L, 1);
	}
	return items;
}

void read_inventory_list(lua_State *L, int index, Inventory *inv, const char *name,
		IGameDef *gamedef, int forcesize)
{
	index = absolute_index(L, index);
	if (lua_isnoneornil(L, index)) {
		inv->deleteList(name);
		return;
	}

	std::vector<ItemStack> items = read_items(L, index, gamedef);
	const u32 size = forcesize >= 0 ? static_cast<u32>(forcesize)
			: static_cast<u32>(items.size());

	InventoryList *list = inv->addList(name, size);
	if (!list) {
		luaL_error(L, "inventory list: cannot create list named '%s'", name);
		return;
	}
	for (u32 i = 0; i < size && i < items.size(); i++)
		list->changeItem(i, items[i]);
}
