// The world functions that work on whole map blocks: loading, emerging
// with a Lua callback per finished block, deleting, forceloading, the lists
// of loaded, stored and active blocks, and a block's status.
//
// Boxes may span the whole map: blocks are counted in 64 bits and handled
// one at a time as the loops go, so memory grows only with what the map or
// the emerge queue itself keeps.
#include "server/lua/mod_api_env.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/core/server.h"
#include "server/lua/environment_callbacks.h"
#include "server/lua/server_scripting.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/map/map.h"
#include "world/map/mapsector.h"

namespace
{

// The blocks of two node corners, sorted per axis.
void sorted_block_box(v3s16 a, v3s16 b, v3s16 &lo, v3s16 &hi)
{
	a = getNodeBlockPos(a);
	b = getNodeBlockPos(b);
	lo = v3s16(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z));
	hi = v3s16(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z));
}

// Calls f for every block of the sorted box, z outermost, then y, then x.
// The counters are wider than block coordinates, so a box reaching the
// largest one still ends.
template <typename F>
void for_each_block(v3s16 lo, v3s16 hi, F &&f)
{
	for (s32 z = lo.Z; z <= hi.Z; z++)
	for (s32 y = lo.Y; y <= hi.Y; y++)
	for (s32 x = lo.X; x <= hi.X; x++)
		f(v3s16(x, y, z));
}

// The completion callback of every block of an emerge_area request with a
// Lua callback; runs on the thread that finished the block.
void LuaEmergeAreaCallback(v3s16 blockpos, EmergeAction action, void *param)
{
	auto *state = static_cast<ScriptCallbackState *>(param);
	Server *server = state->script->getServer<Server>();
	std::lock_guard<std::mutex> lock(server->getEnvMutex());
	state->blocks_pending--;
	// The last block frees the request also when its callback throws.
	std::unique_ptr<ScriptCallbackState> last(state->blocks_pending == 0 ? state : nullptr);
	state->script->on_emerge_area_completion(blockpos, action, state);
}

} // namespace

u64 ModApiEnvBase::countBlocks(v3s16 lo, v3s16 hi)
{
	return (u64)(hi.X - lo.X + 1) * (u64)(hi.Y - lo.Y + 1) * (u64)(hi.Z - lo.Z + 1);
}

void ModApiEnvBase::pushPositionList(lua_State *L, const std::vector<v3s16> &list)
{
	lua_createtable(L, static_cast<int>(list.size()), 0);
	for (size_t i = 0; i < list.size(); i++) {
		push_v3s16(L, list[i]);
		lua_rawseti(L, -2, static_cast<int>(i + 1));
	}
}

void ModApiEnv::InitializeAreas(lua_State *L, int top)
{
	registerFunction(L, "load_area", l_load_area, top);
	registerFunction(L, "emerge_area", l_emerge_area, top);
	registerFunction(L, "delete_area", l_delete_area, top);
	registerFunction(L, "forceload_block", l_forceload_block, top);
	registerFunction(L, "forceload_free_block", l_forceload_free_block, top);
	registerFunction(L, "get_loaded_blocks", l_get_loaded_blocks, top);
	registerFunction(L, "get_loadable_blocks", l_get_loadable_blocks, top);
	registerFunction(L, "get_active_blocks", l_get_active_blocks, top);
	registerFunction(L, "compare_block_status", l_compare_block_status, top);
}

int ModApiEnv::l_load_area(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	ServerMap &map = env->getServerMap();
	const v3s16 pos1 = check_v3s16(L, 1);
	v3s16 lo, hi;
	if (lua_istable(L, 2))
		sorted_block_box(pos1, check_v3s16(L, 2), lo, hi);
	else
		sorted_block_box(pos1, pos1, lo, hi);
	// Blocks beyond the map limit can be neither stored nor made.
	for_each_block(lo, hi, [&](v3s16 p) {
		if (!blockpos_over_max_limit(p))
			map.emergeBlock(p, true);
	});
	return 0;
}

int ModApiEnv::l_emerge_area(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	Server *server = getServer(L);
	EmergeManager *emerge = server ? server->getEmergeManager() : nullptr;
	if (!emerge)
		throw LuaError("emerge_area: the server has no emerge manager");
	v3s16 lo, hi;
	sorted_block_box(read_v3s16(L, 1), read_v3s16(L, 2), lo, hi);
	const u64 count = countBlocks(lo, hi);

	EmergeCompletionCallback callback = nullptr;
	ScriptCallbackState *state = nullptr;
	if (lua_isfunction(L, 3)) {
		auto owned = std::make_unique<ScriptCallbackState>();
		owned->script = getScriptApi<ServerScripting>(L);
		owned->origin = getScriptApiBase(L)->getOrigin();
		owned->blocks_pending = count;
		lua_pushvalue(L, 3);
		owned->callback_ref = luaL_ref(L, LUA_REGISTRYINDEX);
		lua_pushvalue(L, 4);
		owned->param_ref = luaL_ref(L, LUA_REGISTRYINDEX);
		callback = LuaEmergeAreaCallback;
		state = owned.release();
	}
	// With the force flag every block is queued, so each one reports back
	// exactly once and the last report frees the state.
	for_each_block(lo, hi, [&](v3s16 p) {
		emerge->enqueueBlockEmergeEx(p, 0, EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE,
				callback, state);
	});
	return 0;
}

int ModApiEnv::l_delete_area(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	ServerMap &map = env->getServerMap();
	v3s16 lo, hi;
	sorted_block_box(read_v3s16(L, 1), read_v3s16(L, 2), lo, hi);

	MapEditEvent event;
	event.type = MEET_OTHER;
	bool success = true;
	for_each_block(lo, hi, [&](v3s16 p) {
		if (map.deleteBlock(p)) {
			env->setStaticForActiveObjectsInBlock(p, false);
			event.changed_blocks.push_back(p);
		} else {
			success = false;
		}
	});
	map.dispatchEvent(event);
	lua_pushboolean(L, success);
	return 1;
}

int ModApiEnv::l_forceload_block(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	env->getForceloadedBlocks().insert(read_v3s16(L, 1));
	return 0;
}

int ModApiEnv::l_forceload_free_block(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	env->getForceloadedBlocks().erase(read_v3s16(L, 1));
	return 0;
}

int ModApiEnv::l_get_loaded_blocks(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	std::vector<v3s16> blocks;
	env->getServerMap().listAllLoadedBlocks(blocks);
	pushPositionList(L, blocks);
	return 1;
}

int ModApiEnv::l_get_loadable_blocks(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	std::vector<v3s16> blocks;
	env->getServerMap().listAllLoadableBlocks(blocks);
	pushPositionList(L, blocks);
	return 1;
}

int ModApiEnv::l_get_active_blocks(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const SortedBlockSet &active = env->getActiveBlocks();
	pushPositionList(L, std::vector<v3s16>(active.begin(), active.end()));
	return 1;
}

int ModApiEnv::l_compare_block_status(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = check_v3s16(L, 1);
	size_t len = 0;
	const char *condition = luaL_checklstring(L, 2, &len);
	int level = 0;
	if (!string_to_enum(es_BlockStatusType, level, std::string_view(condition, len)))
		return 0;
	lua_pushboolean(L, env->getBlockStatus(getNodeBlockPos(pos)) >= level);
	return 1;
}
