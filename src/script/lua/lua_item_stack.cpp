#include "script/lua/lua_item_stack.h"

#include "script/lua/lua_headers.h"

namespace
{

// Frees the stack and clears the block, so a handle that is still reached
// (a finaliser that stored it) reads as released instead of freed memory.
int gc_item_stack(lua_State *L)
{
	auto **block = static_cast<LuaItemStack **>(luaL_checkudata(L, 1, LuaItemStack::className));
	delete *block;
	*block = nullptr;
	return 0;
}

} // namespace

void LuaItemStack::registerMetatable(lua_State *L)
{
	if (luaL_newmetatable(L, className)) {
		lua_pushcfunction(L, gc_item_stack);
		lua_setfield(L, -2, "__gc");
	}
	lua_pop(L, 1);
}

void LuaItemStack::create(lua_State *L, const ItemStack &item)
{
	registerMetatable(L);
	auto **block = static_cast<LuaItemStack **>(lua_newuserdata(L, sizeof(LuaItemStack *)));
	*block = nullptr;
	luaL_getmetatable(L, className);
	lua_setmetatable(L, -2);
	// Set after the metatable, so a failed allocation above leaves no
	// stack the collector could not reach.
	*block = new LuaItemStack(item);
}

LuaItemStack *LuaItemStack::checkObject(lua_State *L, int narg)
{
	auto **block = static_cast<LuaItemStack **>(luaL_checkudata(L, narg, className));
	if (!*block)
		luaL_error(L, "Object of type %s has been deleted already", className);
	return *block;
}
