#include "server/lua/environment_callbacks.h"

#include "base/math/constants.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/convert/field_getters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "server/core/server.h"
#include "server/lua/callback_lists.h"
#include "server/lua/server_scripting.h"
#include "server/world/lua_block_modifiers.h"
#include "server/world/serverenvironment.h"

namespace
{

// Pushes core.<name> when it holds callbacks and answers true; a nil or
// empty list pushes nothing (nothing would run). Any other value goes to
// core.run_callbacks, which reports it.
bool push_nonempty_list(lua_State *L, const char *name)
{
	push_core_field(L, name);
	if (lua_isnil(L, -1) || (lua_istable(L, -1) && lua_objlen(L, -1) == 0)) {
		lua_pop(L, 1);
		return false;
	}
	return true;
}

// Reads core.<name> and insists on a table: outside any protected call a
// broken built-in layer must become a LuaError, never the panic function.
void push_core_table(lua_State *L, const char *name, const char *what)
{
	push_core_field(L, name);
	if (!lua_istable(L, -1))
		throw LuaError(std::string("core.") + name + " was not a lua table, as expected." +
				(what[0] ? std::string(" (") + what + ")" : std::string()));
}

// The name list in field `field` of the table at `table`.
std::vector<std::string> read_names_field(lua_State *L, int table, const char *field,
		const std::string &owner)
{
	std::vector<std::string> names;
	lua_getfield(L, table, field);
	ScriptApiEnv::read_nodenames(L, -1, names, owner + " field \"" + field + "\"");
	lua_pop(L, 1);
	return names;
}

std::string definition_label(const char *kind, lua_State *L, int key)
{
	std::string label = std::string(kind) + " ";
	if (lua_type(L, key) == LUA_TNUMBER || lua_type(L, key) == LUA_TSTRING) {
		// On a copy: converting the key itself in place would break lua_next.
		lua_pushvalue(L, key);
		label += lua_tostring(L, -1);
		lua_pop(L, 1);
	} else {
		label += lua_typename(L, lua_type(L, key));
	}
	return label;
}

} // namespace

void ScriptApiEnv::read_nodenames(lua_State *L, int index, std::vector<std::string> &list,
		const std::string &what)
{
	if (index < 0 && index > LUA_REGISTRYINDEX)
		index = lua_gettop(L) + 1 + index;
	if (lua_istable(L, index)) {
		for (int i = 1;; i++) {
			lua_rawgeti(L, index, i);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				break;
			}
			if (lua_type(L, -1) != LUA_TSTRING) {
				const std::string type = lua_typename(L, lua_type(L, -1));
				lua_pop(L, 1);
				throw LuaError(what + ": entry " + std::to_string(i) +
						" is a " + type + ", not a node name");
			}
			list.emplace_back(lua_tostring(L, -1));
			lua_pop(L, 1);
		}
	} else if (lua_isstring(L, index)) {
		list.emplace_back(lua_tostring(L, index));
	}
}

void ScriptApiEnv::initializeEnvironment(ServerEnvironment *env)
{
	SCRIPT_CALL_PROLOGUE;
	verbosestream << "ScriptApiEnv: Environment initialized" << std::endl;
	setEnv(env);

	push_core_table(L, "registered_abms", "");
	const int abms = lua_gettop(L);
	lua_pushnil(L);
	while (lua_next(L, abms)) {
		// key at -2, definition at -1
		const int def = lua_gettop(L);
		const std::string label = definition_label("ABM", L, def - 1);
		if (!lua_istable(L, def))
			throw LuaError(label + ": the definition is not a table");
		const int id = static_cast<int>(lua_tointeger(L, def - 1));

		std::vector<std::string> trigger_contents =
				read_names_field(L, def, "nodenames", label);
		std::vector<std::string> required = read_names_field(L, def, "neighbors", label);
		std::vector<std::string> without =
				read_names_field(L, def, "without_neighbors", label);
		float interval = 10.0f;
		getfloatfield(L, def, "interval", interval);
		u32 chance = 50;
		getintfield(L, def, "chance", chance);
		bool catch_up = true;
		getboolfield(L, def, "catch_up", catch_up);
		s64 min_y = -32768;
		getintfield_s64(L, def, "min_y", min_y);
		s64 max_y = 32767;
		getintfield_s64(L, def, "max_y", max_y);

		lua_getfield(L, def, "action");
		if (!lua_isfunction(L, -1))
			throw LuaError(label + ": \"action\" is not a function");
		lua_pop(L, 1);

		env->addActiveBlockModifier(new LuaABM(id, std::move(trigger_contents),
				std::move(required), std::move(without), interval, chance, catch_up,
				static_cast<s16>(min_y), static_cast<s16>(max_y)));
		lua_settop(L, def - 1);
	}
	lua_settop(L, abms - 1);

	push_core_table(L, "registered_lbms", "");
	const int lbms = lua_gettop(L);
	lua_pushnil(L);
	while (lua_next(L, lbms)) {
		const int def = lua_gettop(L);
		const std::string label = definition_label("LBM", L, def - 1);
		if (!lua_istable(L, def))
			throw LuaError(label + ": the definition is not a table");
		const int id = static_cast<int>(lua_tointeger(L, def - 1));

		std::vector<std::string> trigger_contents =
				read_names_field(L, def, "nodenames", label);
		std::string name;
		getstringfield(L, def, "name", name);
		bool run_at_every_load = false;
		getboolfield(L, def, "run_at_every_load", run_at_every_load);

		env->addLoadingBlockModifierDef(
				new LuaLBM(id, std::move(trigger_contents), name, run_at_every_load));
		lua_settop(L, def - 1);
	}
}

void ScriptApiEnv::environment_Step(float dtime)
{
	SCRIPT_CALL_PROLOGUE;
	if (!push_nonempty_list(L, "registered_globalsteps"))
		return;
	lua_pushnumber(L, dtime);
	runCallbacksRaw(1, RUN_ALL, "environment_Step");
}

void ScriptApiEnv::environment_OnGenerated(v3s16 minp, v3s16 maxp, u32 blockseed)
{
	SCRIPT_CALL_PROLOGUE;
	if (!push_nonempty_list(L, "registered_on_generateds"))
		return;
	push_v3s16(L, minp);
	push_v3s16(L, maxp);
	lua_pushnumber(L, blockseed);
	runCallbacksRaw(3, RUN_ALL, "environment_OnGenerated");
}

void ScriptApiEnv::player_event(ServerActiveObject *player, const std::string &type)
{
	if (!player)
		return;
	SCRIPT_CALL_PROLOGUE;
	if (!push_nonempty_list(L, "registered_playerevents"))
		return;
	objectrefGetOrCreate(L, player);
	lua_pushlstring(L, type.data(), type.size());
	runCallbacksRaw(2, RUN_ALL, "player_event");
}

void ScriptApiEnv::on_liquid_transformed(const std::vector<std::pair<v3s16, MapNode>> &list)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_table(L, "registered_on_liquid_transformed", "on_liquid_transformed");
	if (lua_objlen(L, -1) == 0)
		return;
	lua_createtable(L, static_cast<int>(list.size()), 0);
	lua_createtable(L, static_cast<int>(list.size()), 0);
	int i = 1;
	for (const auto &[pos, node] : list) {
		push_v3s16(L, pos);
		lua_rawseti(L, -3, i);
		pushnode(L, node);
		lua_rawseti(L, -2, i);
		i++;
	}
	runCallbacksRaw(2, RUN_ALL, "on_liquid_transformed");
}

bool ScriptApiEnv::has_on_mapblocks_changed()
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_mapblocks_changed");
	if (lua_isnil(L, -1))
		return false;
	if (!lua_istable(L, -1)) {
		throw LuaError("core.registered_on_mapblocks_changed was not a lua table, as "
				"expected.");
	}
	return lua_objlen(L, -1) != 0;
}

void ScriptApiEnv::on_mapblocks_changed(const std::set<v3s16> &set)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_table(L, "registered_on_mapblocks_changed", "on_mapblocks_changed");
	lua_createtable(L, 0, static_cast<int>(set.size()));
	for (const v3s16 &p : set) {
		// Exact as a double: the key stays below 2^48.
		const double key = static_cast<double>(p.Z + 32768) * 4294967296.0 +
				static_cast<double>(p.Y + 32768) * 65536.0 + static_cast<double>(p.X + 32768);
		lua_pushnumber(L, key);
		lua_pushboolean(L, true);
		lua_rawset(L, -3);
	}
	lua_pushinteger(L, static_cast<lua_Integer>(set.size()));
	runCallbacksRaw(2, RUN_ALL, "on_mapblocks_changed");
}

void ScriptApiEnv::check_for_falling(v3s16 p)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	push_core_field(L, "check_for_falling");
	if (!lua_isfunction(L, -1))
		throw LuaError("core.check_for_falling is not a function");
	push_v3s16(L, p);
	const int result = lua_pcall(L, 1, 0, handler);
	if (result != 0)
		scriptError(result, "check_for_falling");
}

void ScriptApiEnv::on_emerge_area_completion(v3s16 blockpos, int action,
		ScriptCallbackState *state)
{
	SCRIPT_CALL_PROLOGUE;
	try {
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
		const int handler = lua_gettop(L);
		lua_rawgeti(L, LUA_REGISTRYINDEX, state->callback_ref);
		if (!lua_isfunction(L, -1))
			throw LuaError("on_emerge_area_completion: the request's callback is gone");
		push_v3s16(L, blockpos);
		lua_pushinteger(L, action);
		lua_pushinteger(L, state->blocks_pending);
		lua_rawgeti(L, LUA_REGISTRYINDEX, state->param_ref);
		setOriginDirect(state->origin.empty() ? nullptr : state->origin.c_str());
		const int result = lua_pcall(L, 4, 0, handler);
		if (result != 0)
			scriptError(result, "on_emerge_area_completion");
	} catch (const LuaError &e) {
		Server *server = getServer();
		if (!server)
			throw;
		server->setAsyncFatalError(e);
	}
	if (state->blocks_pending == 0) {
		luaL_unref(L, LUA_REGISTRYINDEX, state->callback_ref);
		luaL_unref(L, LUA_REGISTRYINDEX, state->param_ref);
	}
}

void ScriptApiEnv::triggerABM(int id, v3s16 p, MapNode n, u32 active_object_count,
		u32 active_object_count_wider)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	push_core_table(L, "registered_abms", "LuaABM::trigger");
	lua_rawgeti(L, -1, id);
	lua_remove(L, -2);
	if (!lua_istable(L, -1)) {
		// A mod took the entry away after start: the ABM has nothing left
		// to run. The server goes on.
		if (m_missing_abms_reported.insert(id).second) {
			errorstream << "ScriptApiEnv: ABM " << id
					<< ": entry with given id not found in registered_abms table; skipping it"
					<< std::endl;
		}
		return;
	}
	setOriginFromTableRaw(-1, "triggerABM");
	lua_getfield(L, -1, "action");
	lua_remove(L, -2);
	if (!lua_isfunction(L, -1))
		throw LuaError("ABM " + std::to_string(id) + ": \"action\" is not a function");
	push_v3s16(L, p);
	pushnode(L, n);
	lua_pushnumber(L, active_object_count);
	lua_pushnumber(L, active_object_count_wider);
	const int result = lua_pcall(L, 4, 0, handler);
	if (result != 0)
		scriptError(result, "LuaABM::trigger");
}

void ScriptApiEnv::triggerLBM(int id, v3s16 block_pos,
		const std::unordered_set<v3s16> &positions, float dtime_s)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	push_core_field(L, "run_lbm");
	if (!lua_isfunction(L, -1))
		throw LuaError("core.run_lbm is not a function: LBMs cannot run (LBM " +
				std::to_string(id) + ")");
	lua_pushinteger(L, id);
	const v3s16 origin = block_pos * MAP_BLOCKSIZE;
	lua_createtable(L, static_cast<int>(positions.size()), 0);
	int i = 1;
	for (const v3s16 &rel : positions) {
		push_v3s16(L, origin + rel);
		lua_rawseti(L, -2, i++);
	}
	lua_pushnumber(L, dtime_s);
	const int result = lua_pcall(L, 3, 0, handler);
	if (result != 0)
		scriptError(result, "LuaLBM::trigger");
}
