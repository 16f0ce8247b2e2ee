#include "server/lua/node_callbacks.h"

#include "base/system/exceptions.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "server/lua/callback_lists.h"
#include "world/common/gamedef.h"
#include "world/common/pointedthing.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/objects/environment.h"

bool ScriptApiNode::pushNodeCallback(MapNode node, v3s16 p, const char *field)
{
	IGameDef *gamedef = getGameDef();
	if (!gamedef)
		throw LuaError(std::string("ScriptApiNode: no game definition for ") + field);
	// get() answers "unknown"'s definition for an id without one.
	const std::string &name = gamedef->getNodeDefManager()->get(node).name;
	return getItemCallback(name.c_str(), field, &p);
}

template <typename PushArgs>
bool ScriptApiNode::runNodeCallback(MapNode node, v3s16 p, const char *field, const char *label,
		int nresults, PushArgs push_args)
{
	lua_State *L = getStack();
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	if (!pushNodeCallback(node, p, field))
		return false;
	const int nargs = push_args();
	const int result = lua_pcall(L, nargs, nresults, handler);
	if (result != 0)
		scriptError(result, label);
	return true;
}

bool ScriptApiNode::node_on_punch(v3s16 p, MapNode node, ServerActiveObject *puncher,
		const PointedThing &pointed)
{
	SCRIPT_CALL_PROLOGUE;
	return runNodeCallback(node, p, "on_punch", "node_on_punch", 0, [&] {
		push_v3s16(L, p);
		pushnode(L, node);
		push_object_or_nil(L, puncher);
		push_pointed_thing(L, pointed);
		return 4;
	});
}

bool ScriptApiNode::node_on_dig(v3s16 p, MapNode node, ServerActiveObject *digger)
{
	SCRIPT_CALL_PROLOGUE;
	if (!runNodeCallback(node, p, "on_dig", "node_on_dig", 1, [&] {
			push_v3s16(L, p);
			pushnode(L, node);
			push_object_or_nil(L, digger);
			return 3;
		}))
		return false;
	return lua_isnil(L, -1) || lua_toboolean(L, -1);
}

void ScriptApiNode::node_on_construct(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	runNodeCallback(node, p, "on_construct", "node_on_construct", 0, [&] {
		push_v3s16(L, p);
		return 1;
	});
}

void ScriptApiNode::node_on_destruct(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	runNodeCallback(node, p, "on_destruct", "node_on_destruct", 0, [&] {
		push_v3s16(L, p);
		return 1;
	});
}

void ScriptApiNode::node_after_destruct(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	runNodeCallback(node, p, "after_destruct", "node_after_destruct", 0, [&] {
		push_v3s16(L, p);
		pushnode(L, node);
		return 2;
	});
}

bool ScriptApiNode::node_on_flood(v3s16 p, MapNode node, MapNode newnode)
{
	SCRIPT_CALL_PROLOGUE;
	return runNodeCallback(node, p, "on_flood", "node_on_flood", 1, [&] {
		push_v3s16(L, p);
		pushnode(L, node);
		pushnode(L, newnode);
		return 3;
	}) && lua_toboolean(L, -1);
}

bool ScriptApiNode::node_on_timer(v3s16 p, MapNode node, f32 elapsed, f32 timeout)
{
	SCRIPT_CALL_PROLOGUE;
	return runNodeCallback(node, p, "on_timer", "node_on_timer", 1, [&] {
		push_v3s16(L, p);
		lua_pushnumber(L, elapsed);
		pushnode(L, node);
		lua_pushnumber(L, timeout);
		return 4;
	}) && lua_toboolean(L, -1);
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
	runNodeCallback(node, p, "on_receive_fields", "node_on_receive_fields", 0,
			[&] {
				push_v3s16(L, p);
				lua_pushstring(L, formname.c_str());
				push_form_fields(L, fields);
				push_object_or_nil(L, sender);
				return 4;
			});
}
