// Searches of the map for nodes by name: the nearest one, all in a box,
// and those in a box with air above them.
#include "server/lua/mod_api_env.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "base/math/face_position_cache.h"
#include "script/lua/lua_headers.h"
#include "world/common/gamedef.h"
#include "script/lua/value_converters.h"
#include "world/block/mapblock.h"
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

namespace
{

// The list index of a content id: that of its first entry, -1 for none.
// Long lists (a group of many nodes) and large boxes get a table by
// content id, so a node costs one lookup whatever the list's length.
class ListIndex
{
public:
	ListIndex(const std::vector<content_t> &ids, bool large_search) : m_ids(ids)
	{
		if (ids.empty() || (ids.size() <= SCAN_LIMIT && !large_search))
			return;
		m_table.assign(*std::max_element(ids.begin(), ids.end()) + 1, -1);
		for (size_t i = ids.size(); i-- > 0;)
			m_table[ids[i]] = static_cast<int>(i);
	}

	int operator()(content_t c) const
	{
		if (m_table.empty()) {
			for (size_t i = 0; i < m_ids.size(); i++) {
				if (m_ids[i] == c)
					return static_cast<int>(i);
			}
			return -1;
		}
		return c < m_table.size() ? m_table[c] : -1;
	}

	// Whether entry i is the first of its id: a later one never matches.
	bool isFirst(size_t i) const
	{
		return std::find(m_ids.begin(), m_ids.begin() + i, m_ids[i]) == m_ids.begin() + i;
	}

private:
	static constexpr size_t SCAN_LIMIT = 8;
	const std::vector<content_t> &m_ids;
	std::vector<int> m_table;
};

// Both corners read, sorted per coordinate and limited.
void read_search_box(lua_State *L, v3s16 &minp, v3s16 &maxp)
{
	const v3s16 a = read_v3s16(L, 1);
	const v3s16 b = read_v3s16(L, 2);
	minp = v3s16(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z));
	maxp = v3s16(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z));
	ModApiEnvBase::checkArea(minp, maxp);
}

// Visits every node of the box block by block (block z, then x, then y;
// inside a block z, y, x), reading each block once. Nodes of blocks that
// are not in memory read as "ignore".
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
	const v3s16 pos = read_v3s16(L, 1);
	const lua_Number radius_arg = luaL_checknumber(L, 2);
	if (std::isnan(radius_arg))
		luaL_argerror(L, 2, "radius is not a number");
	const lua_Number radius_whole = std::trunc(radius_arg);
	if (radius_whole > FacePositionCache::MAX_DISTANCE) {
		std::ostringstream radius_text;
		radius_text << radius_whole;
		throw LuaError("find_node_near: radius " + radius_text.str() +
				" is larger than the largest searchable radius " +
				std::to_string(FacePositionCache::MAX_DISTANCE));
	}
	std::vector<content_t> ids;
	collectNodeIds(L, 3, env->getGameDef()->getNodeDefManager(), ids);
	const int start = lua_isboolean(L, 4) && lua_toboolean(L, 4) ? 0 : 1;
	if (radius_whole < start)
		return 0;
	const int radius = static_cast<int>(radius_whole);
	const ListIndex list_index(ids, radius > 8);

	for (int d = start; d <= radius; d++) {
		for (const v3s16 &offset : FacePositionCache::getFacePositions(d)) {
			// Whole-number arithmetic: positions near the map edge wrap
			// as 16-bit node coordinates do.
			const v3s16 p(static_cast<s16>(pos.X + offset.X), static_cast<s16>(pos.Y + offset.Y),
					static_cast<s16>(pos.Z + offset.Z));
			if (list_index(map.getNode(p).getContent()) >= 0) {
				push_v3s16(L, p);
				return 1;
			}
		}
	}
	return 0;
}

int ModApiEnv::l_find_nodes_in_area(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	const NodeDefManager *ndef = env->getGameDef()->getNodeDefManager();
	v3s16 minp, maxp;
	read_search_box(L, minp, maxp);
	std::vector<content_t> ids;
	collectNodeIds(L, 3, ndef, ids);
	const bool grouped = lua_isboolean(L, 4) && lua_toboolean(L, 4);
	Map &map = env->getMap();

	const ListIndex list_index(ids, true);
	if (grouped) {
		lua_createtable(L, 0, static_cast<int>(ids.size()));
		const int result = lua_gettop(L);
		// The array of entry i at key i + 1, made on its first match.
		lua_newtable(L);
		const int arrays = lua_gettop(L);
		std::vector<int> counts(ids.size(), 0);
		for_each_match_in_box(map, minp, maxp, list_index, [&](v3s16 p, int i) {
			if (counts[i] == 0) {
				lua_newtable(L);
				lua_rawseti(L, arrays, i + 1);
			}
			lua_rawgeti(L, arrays, i + 1);
			push_v3s16(L, p);
			lua_rawseti(L, -2, ++counts[i]);
			lua_pop(L, 1);
		});
		for (size_t i = ids.size(); i-- > 0;) {
			if (counts[i] == 0)
				continue;
			lua_rawgeti(L, arrays, static_cast<int>(i + 1));
			lua_setfield(L, result, ndef->get(ids[i]).name.c_str());
		}
		lua_settop(L, result);
		return 1;
	}

	lua_newtable(L);
	const int found = lua_gettop(L);
	std::vector<u32> counts(ids.size(), 0);
	int n = 0;
	for_each_match_in_box(map, minp, maxp, list_index, [&](v3s16 p, int i) {
		push_v3s16(L, p);
		lua_rawseti(L, found, ++n);
		counts[i]++;
	});
	lua_createtable(L, 0, static_cast<int>(ids.size()));
	for (size_t i = 0; i < ids.size(); i++) {
		// A repeated id (a name and a group holding it) has its matches
		// with its first entry; a later one must not write 0 over them.
		if (!list_index.isFirst(i))
			continue;
		lua_pushnumber(L, counts[i]);
		lua_setfield(L, -2, ndef->get(ids[i]).name.c_str());
	}
	return 2;
}

int ModApiEnv::l_find_nodes_in_area_under_air(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	v3s16 minp, maxp;
	read_search_box(L, minp, maxp);
	std::vector<content_t> ids;
	collectNodeIds(L, 3, env->getGameDef()->getNodeDefManager(), ids);
	Map &map = env->getMap();
	const ListIndex list_index(ids, true);

	lua_newtable(L);
	int n = 0;
	for (s32 x = minp.X; x <= maxp.X; x++)
	for (s32 z = minp.Z; z <= maxp.Z; z++) {
		content_t c = map.getNode(v3s16(x, minp.Y, z)).getContent();
		for (s32 y = minp.Y; y <= maxp.Y; y++) {
			// The node above the box's top is read too (the box is
			// clamped well inside the coordinate range).
			const content_t above = map.getNode(v3s16(x, y + 1, z)).getContent();
			if (c != CONTENT_AIR && above == CONTENT_AIR && list_index(c) >= 0) {
				push_v3s16(L, v3s16(x, y, z));
				lua_rawseti(L, -2, ++n);
			}
			c = above;
		}
	}
	return 1;
}
