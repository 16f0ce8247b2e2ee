// Searches of the map for nodes by name: the nearest one, all in a box,
// and those in a box with air above them.
#include "server/lua/mod_api_env.h"

#include <algorithm>
#include <string>

#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"
#include "server/lua/mod_api_env_search.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/map/map.h"
#include "world/map/mapsector.h"
#include "world/nodes/nodedef.h"
#include "world/objects/environment.h"

void ModApiEnvBase::collectNodeIds(lua_State *L, int idx, const NodeDefManager *ndef,
		std::vector<content_t> &ids)
{
	if (lua_istable(L, idx)) {
		for (int i = 1;; i++) {
			lua_rawgeti(L, idx, i);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				break;
			}
			if (lua_type(L, -1) != LUA_TSTRING) {
				const std::string message = "node names must be strings, entry " +
						std::to_string(i) + " is a " + luaL_typename(L, -1);
				luaL_argerror(L, idx, message.c_str());
			}
			ndef->getIds(readParam<std::string>(L, -1), ids);
			lua_pop(L, 1);
		}
	} else if (lua_isstring(L, idx)) {
		ndef->getIds(readParam<std::string>(L, idx), ids);
	}
}

void ModApiEnvBase::checkArea(v3s16 &minp, v3s16 &maxp)
{
	const u64 volume = static_cast<u64>(maxp.X - minp.X + 1) *
			static_cast<u64>(maxp.Y - minp.Y + 1) * static_cast<u64>(maxp.Z - minp.Z + 1);
	if (volume > MAX_AREA_VOLUME) {
		throw LuaError("Area volume exceeds allowed value of " +
				std::to_string(MAX_AREA_VOLUME));
	}
	auto clamp = [](s16 &c) { c = std::clamp<s16>(c, -MAP_SEARCH_LIMIT, MAP_SEARCH_LIMIT); };
	for (v3s16 *p : {&minp, &maxp}) {
		clamp(p->X);
		clamp(p->Y);
		clamp(p->Z);
	}
}

ClientModHost *env_search::client_lookup_host(lua_State *L)
{
	ScriptApiBase *script = ModApiBase::getScriptApiBase(L);
	if (!script || script->getType() != ScriptingType::Client)
		return nullptr;
	return dynamic_cast<ClientModHost *>(script->getGameDef());
}

void env_search::read_search_box(lua_State *L, v3s16 &minp, v3s16 &maxp)
{
	v3s16 a = read_v3s16(L, 1);
	v3s16 b = read_v3s16(L, 2);
	if (ClientModHost *host = client_lookup_host(L)) {
		a = host->clampLookupPos(a);
		b = host->clampLookupPos(b);
	}
	minp = v3s16(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z));
	maxp = v3s16(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z));
	ModApiEnvBase::checkArea(minp, maxp);
}

namespace
{

using env_search::ListIndex;

// Calls match(p, list index) for every node of the box whose content is in
// the list, block by block (block z, then x, then y; inside a block z, y,
// x), reading each block once. Nodes of blocks that are not in memory read
// as "ignore".
template <typename Match>
void for_each_match_in_box(Map &map, v3s16 minp, v3s16 maxp, const ListIndex &list_index,
		Match match)
{
	const int ignore_index = list_index(CONTENT_IGNORE);
	const v3s16 bmin = getNodeBlockPos(minp);
	const v3s16 bmax = getNodeBlockPos(maxp);
	for (s16 bz = bmin.Z; bz <= bmax.Z; bz++)
	for (s16 bx = bmin.X; bx <= bmax.X; bx++) {
		MapSector *sector = map.getSectorNoGenerateNoLock(v2s16(bx, bz));
		if (!sector && ignore_index < 0)
			continue;
		for (s16 by = bmin.Y; by <= bmax.Y; by++) {
			MapBlock *block = sector ? sector->getBlockBuffered(by) : nullptr;
			// A missing block is all "ignore", a uniform one all one node.
			int uniform_index = -2;
			if (!block)
				uniform_index = ignore_index;
			else if (block->isMonoBlock())
				uniform_index = list_index(block->getNodeNoCheck(0, 0, 0).getContent());
			if (uniform_index == -1)
				continue;
			const v3s16 base = v3s16(bx, by, bz) * MAP_BLOCKSIZE;
			const s32 x0 = std::max<s32>(minp.X, base.X) - base.X;
			const s32 y0 = std::max<s32>(minp.Y, base.Y) - base.Y;
			const s32 z0 = std::max<s32>(minp.Z, base.Z) - base.Z;
			const s32 x1 = std::min<s32>(maxp.X, base.X + MAP_BLOCKSIZE - 1) - base.X;
			const s32 y1 = std::min<s32>(maxp.Y, base.Y + MAP_BLOCKSIZE - 1) - base.Y;
			const s32 z1 = std::min<s32>(maxp.Z, base.Z + MAP_BLOCKSIZE - 1) - base.Z;
			for (s32 z = z0; z <= z1; z++)
			for (s32 y = y0; y <= y1; y++)
			for (s32 x = x0; x <= x1; x++) {
				const int i = uniform_index >= 0
						? uniform_index
						: list_index(block->getNodeNoCheck(x, y, z).getContent());
				if (i >= 0)
					match(base + v3s16(x, y, z), i);
			}
		}
	}
}

} // namespace

int ModApiEnv::l_find_node_near(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	Map &map = env->getMap();
	return env_search::find_node_near(L, env->getGameDef()->getNodeDefManager(),
			[&](v3s16 p) { return map.getNode(p); });
}

int ModApiEnv::l_find_nodes_in_area(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	Map &map = env->getMap();
	return env_search::find_nodes_in_area(L, env->getGameDef()->getNodeDefManager(),
			[&](v3s16 minp, v3s16 maxp, const std::vector<content_t> &,
					const ListIndex &list_index, auto match) {
				for_each_match_in_box(map, minp, maxp, list_index, match);
			});
}

int ModApiEnv::l_find_nodes_in_area_under_air(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	Map &map = env->getMap();
	return env_search::find_nodes_in_area_under_air(L, env->getGameDef()->getNodeDefManager(),
			[&](v3s16 p) { return map.getNode(p); });
}
