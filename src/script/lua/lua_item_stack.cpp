#include "script/lua/lua_item_stack.h"

#include <memory>

#include "script/lua/lua_headers.h"

int LuaItemStack::l_gc(lua_State *L)
{
	// Drops the handle's reference and clears the block, so a handle that
	// is still reached (a finaliser that stored it) reads as released
	// instead of freed memory.
	auto **block = static_cast<LuaItemStack **>(luaL_checkudata(L, 1, className));
	if (LuaItemStack *stack = *block) {
		*block = nullptr;
		stack->drop();
	}
	return 0;
}

void LuaItemStack::registerMetatable(lua_State *L)
{
	if (luaL_newmetatable(L, className)) {
		lua_pushcfunction(L, l_gc);
		lua_setfield(L, -2, "__gc");
	}
	lua_pop(L, 1);
}

void LuaItemStack::create(lua_State *L, const ItemStack &item)
{
	registerMetatable(L);
	*newObjectBlock(L, className) = new LuaItemStack(item);
}

LuaItemStack *LuaItemStack::checkObject(lua_State *L, int narg)
{
	return checkObjectOf<LuaItemStack>(L, narg);
}

void *LuaItemStack::packIn(lua_State *L, int idx)
{
	return new ItemStack(checkObject(L, idx)->getItem());
}

void LuaItemStack::packOut(lua_State *L, void *ptr)
{
	std::unique_ptr<ItemStack> item(static_cast<ItemStack *>(ptr));
	if (L)
		create(L, *item);
}
