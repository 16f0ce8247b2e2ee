#include "server/lua/player_callbacks.h"

#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "server/lua/callback_lists.h"
#include "server/lua/inventory_ref.h"
#include "server/world/inventory_action.h"

namespace
{

// player, "move", inv, {from_list, to_list, from_index, to_index, count}
void push_move_arguments(lua_State *L, const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	push_object_or_nil(L, player);
	lua_pushstring(L, "move");
	InvRef::create(L, ma.from_inv);
	lua_createtable(L, 0, 5);
	push_string(L, ma.from_list);
	lua_setfield(L, -2, "from_list");
	push_string(L, ma.to_list);
	lua_setfield(L, -2, "to_list");
	lua_pushinteger(L, ma.from_i + 1);
	lua_setfield(L, -2, "from_index");
	lua_pushinteger(L, ma.to_i + 1);
	lua_setfield(L, -2, "to_index");
	lua_pushinteger(L, count);
	lua_setfield(L, -2, "count");
}

// player, "put" or "take", inv, {listname, index, stack}
void push_put_take_arguments(lua_State *L, const char *what, const InventoryLocation &loc,
		const std::string &list, int index, const ItemStack &stack, ServerActiveObject *player)
{
	push_object_or_nil(L, player);
	lua_pushstring(L, what);
	InvRef::create(L, loc);
	lua_createtable(L, 0, 3);
	push_string(L, list);
	lua_setfield(L, -2, "listname");
	lua_pushinteger(L, index + 1);
	lua_setfield(L, -2, "index");
	LuaItemStack::create(L, stack);
	lua_setfield(L, -2, "stack");
}

// A Lua number (not a numeric string) truncated; else, NaN included, the
// default.
int allowed(lua_State *L, int fallback)
{
	if (lua_type(L, -1) != LUA_TNUMBER)
		return fallback;
	return count_from_number(lua_tonumber(L, -1)).value_or(fallback);
}

} // namespace

int ScriptApiPlayer::player_inventory_AllowMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_allow_player_inventory_actions");
	push_move_arguments(L, ma, count, player);
	runCallbacksRaw(4, UNTIL_TRUE, "player_inventory_AllowMove");
	return allowed(L, count);
}

int ScriptApiPlayer::player_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_allow_player_inventory_actions");
	push_put_take_arguments(L, "put", ma.to_inv, ma.to_list, ma.to_i, stack, player);
	runCallbacksRaw(4, UNTIL_TRUE, "player_inventory_AllowPut");
	return allowed(L, stack.count);
}

int ScriptApiPlayer::player_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_allow_player_inventory_actions");
	push_put_take_arguments(L, "take", ma.from_inv, ma.from_list, ma.from_i, stack, player);
	runCallbacksRaw(4, UNTIL_TRUE, "player_inventory_AllowTake");
	return allowed(L, stack.count);
}

void ScriptApiPlayer::player_inventory_OnMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_player_inventory_actions");
	push_move_arguments(L, ma, count, player);
	runCallbacksRaw(4, RUN_ALL, "player_inventory_OnMove");
}

void ScriptApiPlayer::player_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_player_inventory_actions");
	push_put_take_arguments(L, "put", ma.to_inv, ma.to_list, ma.to_i, stack, player);
	runCallbacksRaw(4, RUN_ALL, "player_inventory_OnPut");
}

void ScriptApiPlayer::player_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_player_inventory_actions");
	push_put_take_arguments(L, "take", ma.from_inv, ma.from_list, ma.from_i, stack, player);
	runCallbacksRaw(4, RUN_ALL, "player_inventory_OnTake");
}
