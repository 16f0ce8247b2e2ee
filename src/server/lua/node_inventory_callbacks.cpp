#include "server/lua/node_inventory_callbacks.h"

#include "base/system/exceptions.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "server/lua/callback_lists.h"
#include "server/lua/item_callbacks.h"
#include "server/world/inventory_action.h"
#include "world/common/gamedef.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/objects/environment.h"

namespace
{

// What a node callback call needs to know before its arguments go on.
struct NodeCall
{
	bool found = false;
	// The node was not loaded: allow nothing, tell nothing.
	bool unloaded = false;
	std::string node_name;
	int handler = 0;
};

NodeCall push_node_callback(ScriptApiBase *script, lua_State *L, v3s16 p, const char *field)
{
	NodeCall call;
	Environment *env = script->getEnv();
	IGameDef *gamedef = script->getGameDef();
	if (!env || !gamedef)
		throw LuaError(std::string("node inventory callback ") + field +
				": the scripts have no environment yet");
	const MapNode node = env->getMap().getNode(p);
	if (node.getContent() == CONTENT_IGNORE) {
		call.unloaded = true;
		return call;
	}
	call.node_name = gamedef->getNodeDefManager()->get(node).name;
	auto *items = dynamic_cast<ScriptApiItem *>(script);
	if (!items)
		throw LuaError(std::string("node inventory callback ") + field +
				": the state has no item callbacks");
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	call.handler = lua_gettop(L);
	call.found = items->getItemCallback(call.node_name.c_str(), field, &p);
	if (!call.found)
		lua_pop(L, 1);
	return call;
}

void push_node_move(lua_State *L, const MoveAction &ma, int count, ServerActiveObject *player)
{
	push_v3s16(L, ma.from_inv.p);
	push_string(L, ma.from_list);
	lua_pushinteger(L, ma.from_i + 1);
	push_string(L, ma.to_list);
	lua_pushinteger(L, ma.to_i + 1);
	lua_pushinteger(L, count);
	push_object_or_nil(L, player);
}

void push_node_put_take(lua_State *L, v3s16 p, const std::string &list, int index,
		const ItemStack &stack, ServerActiveObject *player)
{
	push_v3s16(L, p);
	push_string(L, list);
	lua_pushinteger(L, index + 1);
	LuaItemStack::create(L, stack);
	push_object_or_nil(L, player);
}

} // namespace

int ScriptApiNodemeta::nodemeta_inventory_AllowMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	const char *field = "allow_metadata_inventory_move";
	const NodeCall call = push_node_callback(this, L, ma.from_inv.p, field);
	if (!call.found)
		return call.unloaded ? 0 : count;
	push_node_move(L, ma, count, player);
	return run_allow_callback(this, L, call.handler, 7, "nodemeta_inventory_AllowMove",
			std::string(field) + " should return a number. node=" + call.node_name);
}

int ScriptApiNodemeta::nodemeta_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	const char *field = "allow_metadata_inventory_put";
	const NodeCall call = push_node_callback(this, L, ma.to_inv.p, field);
	if (!call.found)
		return call.unloaded ? 0 : stack.count;
	push_node_put_take(L, ma.to_inv.p, ma.to_list, ma.to_i, stack, player);
	return run_allow_callback(this, L, call.handler, 5, "nodemeta_inventory_AllowPut",
			std::string(field) + " should return a number. node=" + call.node_name);
}

int ScriptApiNodemeta::nodemeta_inventory_AllowTake(const MoveAction &ma,
		const ItemStack &stack, ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	const char *field = "allow_metadata_inventory_take";
	const NodeCall call = push_node_callback(this, L, ma.from_inv.p, field);
	if (!call.found)
		return call.unloaded ? 0 : stack.count;
	push_node_put_take(L, ma.from_inv.p, ma.from_list, ma.from_i, stack, player);
	return run_allow_callback(this, L, call.handler, 5, "nodemeta_inventory_AllowTake",
			std::string(field) + " should return a number. node=" + call.node_name);
}

void ScriptApiNodemeta::nodemeta_inventory_OnMove(const MoveAction &ma, int count,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	const NodeCall call = push_node_callback(this, L, ma.from_inv.p,
			"on_metadata_inventory_move");
	if (!call.found)
		return;
	push_node_move(L, ma, count, player);
	run_on_callback(this, L, call.handler, 7, "nodemeta_inventory_OnMove");
}

void ScriptApiNodemeta::nodemeta_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	const NodeCall call = push_node_callback(this, L, ma.to_inv.p, "on_metadata_inventory_put");
	if (!call.found)
		return;
	push_node_put_take(L, ma.to_inv.p, ma.to_list, ma.to_i, stack, player);
	run_on_callback(this, L, call.handler, 5, "nodemeta_inventory_OnPut");
}

void ScriptApiNodemeta::nodemeta_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
		ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	const NodeCall call = push_node_callback(this, L, ma.from_inv.p,
			"on_metadata_inventory_take");
	if (!call.found)
		return;
	push_node_put_take(L, ma.from_inv.p, ma.from_list, ma.from_i, stack, player);
	run_on_callback(this, L, call.handler, 5, "nodemeta_inventory_OnTake");
}
