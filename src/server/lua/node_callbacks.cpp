#include "server/lua/node_callbacks.h"

#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"
#include "script/lua/record_converters.h"
#include "script/lua/value_converters.h"
#include "server/lua/callback_lists.h"
#include "world/common/gamedef.h"
#include "world/common/pointedthing.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/objects/environment.h"

namespace
{

// Calls the function below `nargs` arguments under the error handler at
// `handler`; a failure becomes LuaError with the label.
void call(ScriptApiBase *script, lua_State *L, int nargs, int nresults, int handler,
		const char *label)
{
	const int result = lua_pcall(L, nargs, nresults, handler);
	if (result != 0)
		script->scriptError(result, label);
}

void push_object(lua_State *L, ServerActiveObject *obj)
{
	if (obj)
		ScriptApiBase::objectrefGetOrCreate(L, obj);
	else
		lua_pushnil(L);
}

} // namespace

bool ScriptApiNode::pushNodeCallback(MapNode node, v3s16 p, const char *field)
{
	IGameDef *gamedef = getGameDef();
	if (!gamedef)
		throw LuaError(std::string("ScriptApiNode: no game definition for ") + field);
	// get() answers "unknown"'s definition for an id without one.
	const std::string &name = gamedef->getNodeDefManager()->get(node).name;
	return getItemCallback(name.c_str(), field, &p);
}

bool ScriptApiNode::node_on_punch(v3s16 p, MapNode node, ServerActiveObject *puncher,
		const PointedThing &pointed)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "on_punch"))
		return false;
	push_v3s16(L, p);
	pushnode(L, node);
	push_object(L, puncher);
	push_pointed_thing(L, pointed);
	call(this, L, 4, 0, handler, "node_on_punch");
	return true;
}

bool ScriptApiNode::node_on_dig(v3s16 p, MapNode node, ServerActiveObject *digger)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "on_dig"))
		return false;
	push_v3s16(L, p);
	pushnode(L, node);
	push_object(L, digger);
	call(this, L, 3, 1, handler, "node_on_dig");
	return lua_isnil(L, -1) || lua_toboolean(L, -1);
}

void ScriptApiNode::node_on_construct(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "on_construct"))
		return;
	push_v3s16(L, p);
	call(this, L, 1, 0, handler, "node_on_construct");
}

void ScriptApiNode::node_on_destruct(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "on_destruct"))
		return;
	push_v3s16(L, p);
	call(this, L, 1, 0, handler, "node_on_destruct");
}

void ScriptApiNode::node_after_destruct(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "after_destruct"))
		return;
	push_v3s16(L, p);
	pushnode(L, node);
	call(this, L, 2, 0, handler, "node_after_destruct");
}

bool ScriptApiNode::node_on_flood(v3s16 p, MapNode node, MapNode newnode)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "on_flood"))
		return false;
	push_v3s16(L, p);
	pushnode(L, node);
	pushnode(L, newnode);
	call(this, L, 3, 1, handler, "node_on_flood");
	return lua_toboolean(L, -1) != 0;
}

bool ScriptApiNode::node_on_timer(v3s16 p, MapNode node, f32 elapsed, f32 timeout)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "on_timer"))
		return false;
	push_v3s16(L, p);
	lua_pushnumber(L, elapsed);
	pushnode(L, node);
	lua_pushnumber(L, timeout);
	call(this, L, 4, 1, handler, "node_on_timer");
	return lua_toboolean(L, -1) != 0;
}

void ScriptApiNode::node_on_receive_fields(v3s16 p, const std::string &formname,
		const std::map<std::string, std::string> &fields, ServerActiveObject *sender)
{
	SCRIPT_CALL_PROLOGUE;
	Environment *env = getEnv();
	if (!env)
		throw LuaError("node_on_receive_fields: the scripts have no environment yet");
	const MapNode node = env->getMap().getNode(p);
	if (node.getContent() == CONTENT_IGNORE)
		return;

	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, "on_receive_fields"))
		return;
	push_v3s16(L, p);
	lua_pushstring(L, formname.c_str());
	push_form_fields(L, fields);
	push_object(L, sender);
	call(this, L, 4, 0, handler, "node_on_receive_fields");
}
