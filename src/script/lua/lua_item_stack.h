// The Lua handle of an item stack: a full userdata with the metatable
// "ItemStack" whose block is one LuaItemStack pointer, null once the stack
// was released. The converters create handles and copy stacks out of them;
// the methods a script calls on a stack come with the item-stack API, which
// fills the same metatable.
#pragma once

#include "script/lua/script_types.h"
#include "world/items/inventory.h"

class LuaItemStack
{
public:
	static constexpr const char *className = "ItemStack";

	explicit LuaItemStack(const ItemStack &item) : m_stack(item) {}

	const ItemStack &getItem() const { return m_stack; }
	ItemStack &getItem() { return m_stack; }

	// Pushes a new handle holding a copy of the item.
	static void create(lua_State *L, const ItemStack &item);

	// The stack of the handle at the index: a Lua argument error when the
	// value is not an "ItemStack" userdata, the Lua error "Object of type
	// ItemStack has been deleted already" when it was released.
	static LuaItemStack *checkObject(lua_State *L, int narg);

	// Creates the metatable (with the collector that releases the stack)
	// when the state has none yet; leaves the stack as it was.
	static void registerMetatable(lua_State *L);

private:
	ItemStack m_stack;
};
