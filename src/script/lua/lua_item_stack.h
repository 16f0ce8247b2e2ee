// The Lua handle of an item stack: a full userdata with the metatable
// "ItemStack" whose block is one LuaItemStack pointer, null once the stack
// was released. Scripts make their own stacks with the global ItemStack and
// change them in place; engine code hands out copies with create, so a
// handle never shares a stack with an inventory. Here is the handle itself,
// which the converters make and read; its methods, the global constructor
// and the packer hooks' registration are in script/api/item_stack_api.h.
#pragma once

#include "script/lua/mod_api_base.h"
#include "script/lua/script_types.h"
#include "world/items/inventory.h"

class LuaItemStack : public ModApiBase
{
public:
	static constexpr const char *className = "ItemStack";

	explicit LuaItemStack(const ItemStack &item) : m_stack(item) {}

	const ItemStack &getItem() const { return m_stack; }
	ItemStack &getItem() { return m_stack; }

	// The handle owns one reference; a metadata reference made from the
	// stack holds another, so the stack outlives whichever goes first.
	// Plain counting: a stack never leaves its state (the packer copies).
	void grab() { ++m_refs; }
	void drop()
	{
		if (--m_refs == 0)
			delete this;
	}

	// Pushes a new handle holding a copy of the item.
	static void create(lua_State *L, const ItemStack &item);

	// The stack of the handle at the index: a Lua argument error when the
	// value is not an "ItemStack" userdata, the Lua error "Object of type
	// ItemStack has been deleted already" when it was released.
	static LuaItemStack *checkObject(lua_State *L, int narg);

	// Creates the metatable (with the collector that releases the stack)
	// when the state has none yet; leaves the stack as it was.
	static void registerMetatable(lua_State *L);

	// Packer hooks: a heap copy of the handle's stack, and a new handle
	// made from such a copy (or, with no state, the copy freed).
	static void *packIn(lua_State *L, int idx);
	static void packOut(lua_State *L, void *ptr);

	// __gc: drops the handle's reference and clears its block.
	static int l_gc(lua_State *L);

private:
	~LuaItemStack() = default;

	ItemStack m_stack;
	u32 m_refs = 1;
};
