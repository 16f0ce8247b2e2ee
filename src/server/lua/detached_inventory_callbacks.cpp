#include "server/lua/detached_inventory_callbacks.h"

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "server/lua/callback_lists.h"
#include "server/lua/inventory_ref.h"
#include "server/world/inventory_action.h"

bool ScriptApiDetached::getDetachedInventoryCallback(const std::string &name,
		const char *callback)
{
	lua_State *L = getStack();
	push_core_field(L, "detached_inventories");
	if (!lua_istable(L, -1))
		throw LuaError(std::string("core.detached_inventories is not a table (looking up \"") +
				name + "\" for " + callback + ")");
	lua_getfield(L, -1, name.c_str());
	lua_remove(L, -2);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		errorstream << "Detached inventory \"" << name << "\" not defined" << std::endl;
		return false;
	}
	setOriginFromTableRaw(-1, "getDetachedInventoryCallback");
	lua_getfield(L, -1, callback);
	lua_remove(L, -2);
	if (lua_isfunction(L, -1))
		return true;
	if (!lua_isnil(L, -1))
		errorstream << "Detached inventory \"" << name << "\" callback \"" << callback
			    << "\" is not a function" << std::endl;
	lua_pop(L, 1);
	return false;
}

namespace
{

// inv, from list, from index, to list, to index, count, player
void push_detached_move(lua_State *L, const MoveAction &ma, int count, ServerActiveObject *player)
{
	InvRef::create(L, ma.from_inv);
	push_string(L, ma.from_list);
	lua_pushinteger(L, ma.from_i + 1);
	push_string(L, ma.to_list);
	lua_pushinteger(L, ma.to_i + 1);
	lua_pushinteger(L, count);
	push_object_or_nil(L, player);
}

// inv, list, index, stack, player
void push_detached_put_take(lua_State *L, const InventoryLocation &loc, const std::string &list,
		int index, const ItemStack &stack, ServerActiveObject *player)
{
	InvRef::create(L, loc);
	push_string(L, list);
	lua_pushinteger(L, index + 1);
	LuaItemStack::create(L, stack);
	push_object_or_nil(L, player);
}

} // namespace

#define DETACHED_PROLOGUE(inv_name, field, fallback)                          \
	SCRIPT_CALL_PROLOGUE;                                                 \
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);             \
	const int handler = lua_gettop(L);                                    \
	if (!getDetachedInventoryCallback(inv_name, field)) {                  \
		lua_pop(L, 1);                                                \
		return fallback;                                              \
	}

int ScriptApiDetached::detached_inventory_AllowMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	DETACHED_PROLOGUE(ma.from_inv.name, "allow_move", count);
	push_detached_move(L, ma, count, player);
	return run_allow_callback(this, L, handler, 7, "detached_inventory_AllowMove",
			"allow_move should return a number. name=" + ma.from_inv.name);
}

int ScriptApiDetached::detached_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	DETACHED_PROLOGUE(ma.to_inv.name, "allow_put", stack.count);
	push_detached_put_take(L, ma.to_inv, ma.to_list, ma.to_i, stack, player);
	return run_allow_callback(this, L, handler, 5, "detached_inventory_AllowPut",
			"allow_put should return a number. name=" + ma.to_inv.name);
}

int ScriptApiDetached::detached_inventory_AllowTake(const MoveAction &ma,
		const ItemStack &stack, ServerActiveObject *player)
{
	DETACHED_PROLOGUE(ma.from_inv.name, "allow_take", stack.count);
	push_detached_put_take(L, ma.from_inv, ma.from_list, ma.from_i, stack, player);
	return run_allow_callback(this, L, handler, 5, "detached_inventory_AllowTake",
			"allow_take should return a number. name=" + ma.from_inv.name);
}

void ScriptApiDetached::detached_inventory_OnMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	DETACHED_PROLOGUE(ma.from_inv.name, "on_move", );
	push_detached_move(L, ma, count, player);
	run_on_callback(this, L, handler, 7, "detached_inventory_OnMove");
}

void ScriptApiDetached::detached_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	DETACHED_PROLOGUE(ma.to_inv.name, "on_put", );
	push_detached_put_take(L, ma.to_inv, ma.to_list, ma.to_i, stack, player);
	run_on_callback(this, L, handler, 5, "detached_inventory_OnPut");
}

void ScriptApiDetached::detached_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	DETACHED_PROLOGUE(ma.from_inv.name, "on_take", );
	push_detached_put_take(L, ma.from_inv, ma.from_list, ma.from_i, stack, player);
	run_on_callback(this, L, handler, 5, "detached_inventory_OnTake");
}
