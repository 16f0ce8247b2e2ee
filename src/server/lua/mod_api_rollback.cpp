#include "server/lua/mod_api_rollback.h"

#include <algorithm>
#include <limits>
#include <list>
#include <string>

#include "script/convert/converter_support.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "server/core/server.h"
#include "world/map/rollback_interface.h"

using converter_support::to_s64;

namespace
{

// Saturating, so a huge range or limit asks for everything rather than a
// wrapped, arbitrary window.
int check_int32(lua_State *L, int index)
{
	const s64 v = to_s64(luaL_checknumber(L, index));
	return (int)std::clamp<s64>(v, std::numeric_limits<int>::min(),
			std::numeric_limits<int>::max());
}

void push_rollback_node(lua_State *L, const RollbackNode &node)
{
	lua_createtable(L, 0, 3);
	lua_pushlstring(L, node.name.data(), node.name.size());
	lua_setfield(L, -2, "name");
	lua_pushinteger(L, node.param1);
	lua_setfield(L, -2, "param1");
	lua_pushinteger(L, node.param2);
	lua_setfield(L, -2, "param2");
}

} // namespace

void ModApiRollback::Initialize(lua_State *L, int top)
{
	registerFunction(L, "rollback_get_node_actions", l_rollback_get_node_actions, top);
	registerFunction(L, "rollback_revert_actions_by", l_rollback_revert_actions_by, top);
}

int ModApiRollback::l_rollback_get_node_actions(lua_State *L)
{
	const v3s16 pos = read_v3s16(L, 1);
	const int range = check_int32(L, 2);
	const s64 seconds = to_s64(luaL_checknumber(L, 3));
	const int limit = check_int32(L, 4);
	IRollbackManager *rollback = getServer(L)->getRollbackManager();
	if (!rollback)
		return 0;

	const std::list<RollbackAction> actions =
			rollback->getNodeActors(pos, range, seconds, limit);
	lua_createtable(L, (int)actions.size(), 0);
	int i = 0;
	for (const RollbackAction &action : actions) {
		lua_createtable(L, 0, 5);
		lua_pushlstring(L, action.actor.data(), action.actor.size());
		lua_setfield(L, -2, "actor");
		push_v3s16(L, action.p);
		lua_setfield(L, -2, "pos");
		lua_pushnumber(L, (lua_Number)action.unix_time);
		lua_setfield(L, -2, "time");
		push_rollback_node(L, action.n_old);
		lua_setfield(L, -2, "oldnode");
		push_rollback_node(L, action.n_new);
		lua_setfield(L, -2, "newnode");
		lua_rawseti(L, -2, ++i);
	}
	return 1;
}

int ModApiRollback::l_rollback_revert_actions_by(lua_State *L)
{
	size_t len = 0;
	const char *name = luaL_checklstring(L, 1, &len);
	const std::string actor(name, len);
	const int seconds = check_int32(L, 2);
	Server *server = getServer(L);
	IRollbackManager *rollback = server->getRollbackManager();
	if (!rollback) {
		lua_pushboolean(L, false);
		lua_newtable(L);
		return 2;
	}

	const std::list<RollbackAction> actions = rollback->getRevertActions(actor, seconds);
	std::list<std::string> log;
	const bool success = server->rollbackRevertActions(actions, &log);
	lua_pushboolean(L, success);
	lua_createtable(L, (int)log.size(), 0);
	int i = 0;
	for (const std::string &line : log) {
		lua_pushlstring(L, line.data(), line.size());
		// The first line goes under 0, as scripts have always read it.
		lua_rawseti(L, -2, i++);
	}
	return 2;
}
