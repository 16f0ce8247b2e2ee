// The node searches shared by the server's world functions and those of the
// emerge threads' states: the same arguments, the same search order and the
// same result tables, whatever the nodes are read from (the map or the
// chunk being generated).
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/math/face_position_cache.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_vfs.h"
#include "server/lua/mod_api_env.h"
#include "world/nodes/nodedef.h"

namespace env_search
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

// Corners at arguments 1 and 2, each narrowed to the client's lookup
// limit in a client-side mods' state, sorted per coordinate and limited
// (ModApiEnvBase::checkArea).
void read_search_box(lua_State *L, v3s16 &minp, v3s16 &maxp);

// The client whose mods' state this is, or null in any other state.
ClientModHost *client_lookup_host(lua_State *L);

// find_node_near(pos, radius, nodenames, [search_center]) over the nodes
// node_at(p) gives: the first match in shells of growing distance, pushed,
// or nothing.
template <typename NodeAt>
int find_node_near(lua_State *L, const NodeDefManager *ndef, NodeAt node_at)
{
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
	ModApiEnvBase::collectNodeIds(L, 3, ndef, ids);
	const int start = lua_isboolean(L, 4) && lua_toboolean(L, 4) ? 0 : 1;
	if (radius_whole < start || ids.empty())
		return 0;
	int radius = static_cast<int>(radius_whole);
	if (ClientModHost *host = client_lookup_host(L)) {
		// A centre outside the range leaves nothing to search, not even
		// the centre itself.
		if (host->clampLookupRadius(pos, 1) == 0)
			return 0;
		radius = host->clampLookupRadius(pos, radius);
	}
	const ListIndex list_index(ids, radius > 8);

	for (int d = start; d <= radius; d++) {
		for (const v3s16 &offset : FacePositionCache::getFacePositions(d)) {
			// Whole-number arithmetic: positions near the map edge wrap
			// as 16-bit node coordinates do.
			const v3s16 p(static_cast<s16>(pos.X + offset.X), static_cast<s16>(pos.Y + offset.Y),
					static_cast<s16>(pos.Z + offset.Z));
			if (list_index(node_at(p).getContent()) >= 0) {
				push_v3s16(L, p);
				return 1;
			}
		}
	}
	return 0;
}

// find_nodes_in_area(pos1, pos2, nodenames, [grouped]). The caller visits
// the box: for_each_match(minp, maxp, ids, list_index, match) reports
// every node of the sorted, limited box whose content is in the list, in
// the caller's order, through match(p, list index). Grouped, one table
// name -> array of positions; otherwise an array of positions and a table
// name -> count.
template <typename ForEachMatch>
int find_nodes_in_area(lua_State *L, const NodeDefManager *ndef, ForEachMatch for_each_match)
{
	v3s16 minp, maxp;
	read_search_box(L, minp, maxp);
	std::vector<content_t> ids;
	ModApiEnvBase::collectNodeIds(L, 3, ndef, ids);
	const bool grouped = lua_isboolean(L, 4) && lua_toboolean(L, 4);
	const ListIndex list_index(ids, true);

	if (grouped) {
		lua_createtable(L, 0, static_cast<int>(ids.size()));
		const int result = lua_gettop(L);
		// The array of entry i at key i + 1, made on its first match.
		lua_newtable(L);
		const int arrays = lua_gettop(L);
		std::vector<int> counts(ids.size(), 0);
		for_each_match(minp, maxp, ids, list_index, [&](v3s16 p, int i) {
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
	for_each_match(minp, maxp, ids, list_index, [&](v3s16 p, int i) {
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

// find_nodes_in_area_under_air(pos1, pos2, nodenames) over the nodes
// node_at(p) gives: the matching nodes that are not air with air right
// above them, x, then z, then y ascending, pushed as one array.
template <typename NodeAt>
int find_nodes_in_area_under_air(lua_State *L, const NodeDefManager *ndef, NodeAt node_at)
{
	v3s16 minp, maxp;
	read_search_box(L, minp, maxp);
	std::vector<content_t> ids;
	ModApiEnvBase::collectNodeIds(L, 3, ndef, ids);
	const ListIndex list_index(ids, true);

	lua_newtable(L);
	int n = 0;
	for (s32 x = minp.X; x <= maxp.X; x++)
	for (s32 z = minp.Z; z <= maxp.Z; z++) {
		content_t c = node_at(v3s16(x, minp.Y, z)).getContent();
		for (s32 y = minp.Y; y <= maxp.Y; y++) {
			// The node above the box's top is read too (the box is
			// clamped well inside the coordinate range).
			const content_t above = node_at(v3s16(x, y + 1, z)).getContent();
			if (c != CONTENT_AIR && above == CONTENT_AIR && list_index(c) >= 0) {
				push_v3s16(L, v3s16(x, y, z));
				lua_rawseti(L, -2, ++n);
			}
			c = above;
		}
	}
	return 1;
}

} // namespace env_search
