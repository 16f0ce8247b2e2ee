#include "server/lua/mod_api_env_vm.h"

#include <algorithm>
#include <vector>

#include "mapgen/mapgen.h"
#include "mapgen/treegen.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mapgen_converters.h"
#include "script/lua/record_converters.h"
#include "script/lua/value_converters.h"
#include "server/lua/mod_api_env_search.h"
#include "server/lua/mod_api_env_support.h"
#include "server/world/emerge_thread.h"
#include "world/common/gamedef.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace
{

// Outside the area a write is dropped: the chunk's manipulator is all a
// generation script may change.
void write_node(MMVManip &vm, v3s16 p, MapNode n)
{
	if (!vm.m_area.contains(p))
		return;
	const u32 i = vm.m_area.index(p);
	vm.m_nodes[i] = n;
	vm.m_voxel_flags[i] &= static_cast<u8>(~VOXELFLAG_INEXISTENT);
}

// A level argument: 1 when absent, else the number's low 8 bits, so -1
// is 255 and 256 is 0.
s16 read_level(lua_State *L, int idx)
{
	if (!lua_isnumber(L, idx))
		return 1;
	return static_cast<s16>(low_bits(lua_tonumber(L, idx), 8));
}

const NodeDefManager *node_defs(lua_State *L)
{
	return ModApiBase::getGameDef(L)->getNodeDefManager();
}

} // namespace

void ModApiEnvVM::InitializeEmerge(lua_State *L, int top)
{
	registerFunction(L, "get_node_or_nil", l_get_node_or_nil, top);
	registerFunction(L, "get_node_max_level", l_get_node_max_level, top);
	registerFunction(L, "get_node_level", l_get_node_level, top);
	registerFunction(L, "set_node_level", l_set_node_level, top);
	registerFunction(L, "add_node_level", l_add_node_level, top);
	registerFunction(L, "find_node_near", l_find_node_near, top);
	registerFunction(L, "find_nodes_in_area", l_find_nodes_in_area, top);
	registerFunction(L, "find_nodes_in_area_under_air", l_find_nodes_in_area_under_air, top);
	registerFunction(L, "spawn_tree", l_spawn_tree, top);
}

MMVManip *ModApiEnvVM::getVManip(lua_State *L)
{
	EmergeThread *thread = getEmergeThread(L);
	Mapgen *mg = thread ? thread->getMapgen() : nullptr;
	return mg ? mg->vm : nullptr;
}

int ModApiEnvVM::l_get_node_or_nil(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	if (vm->exists(pos))
		pushnode(L, vm->m_nodes[vm->m_area.index(pos)]);
	else
		lua_pushnil(L);
	return 1;
}

int ModApiEnvVM::l_get_node_max_level(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const MapNode n = vm->getNodeNoExNoEmerge(read_v3s16(L, 1));
	lua_pushnumber(L, n.getMaxLevel(node_defs(L)));
	return 1;
}

int ModApiEnvVM::l_get_node_level(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const MapNode n = vm->getNodeNoExNoEmerge(read_v3s16(L, 1));
	lua_pushnumber(L, n.getLevel(node_defs(L)));
	return 1;
}

int ModApiEnvVM::l_set_node_level(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	const s16 level = read_level(L, 2);
	MapNode n = vm->getNodeNoExNoEmerge(pos);
	lua_pushnumber(L, n.setLevel(node_defs(L), level));
	write_node(*vm, pos, n);
	return 1;
}

int ModApiEnvVM::l_add_node_level(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	const s16 level = read_level(L, 2);
	MapNode n = vm->getNodeNoExNoEmerge(pos);
	lua_pushnumber(L, n.addLevel(node_defs(L), level));
	write_node(*vm, pos, n);
	return 1;
}

int ModApiEnvVM::l_find_node_near(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	return env_search::find_node_near(L, node_defs(L),
			[vm](v3s16 p) { return vm->getNodeNoExNoEmerge(p); });
}

int ModApiEnvVM::l_find_nodes_in_area(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const NodeDefManager *ndef = node_defs(L);
	v3s16 minp, maxp;
	env_search::read_search_box(L, minp, maxp);
	std::vector<content_t> ids;
	collectNodeIds(L, 3, ndef, ids);
	const bool grouped = lua_isboolean(L, 4) && lua_toboolean(L, 4);
	const env_search::ListIndex list_index(ids, true);

	// Only the part of the box the manipulator holds is searched, straight
	// through its buffer: the generator's manipulator has a node in every
	// voxel.
	const VoxelArea &area = vm->m_area;
	const v3s32 lo(std::max<s32>(minp.X, area.MinEdge.X), std::max<s32>(minp.Y, area.MinEdge.Y),
			std::max<s32>(minp.Z, area.MinEdge.Z));
	const v3s32 hi(std::min<s32>(maxp.X, area.MaxEdge.X), std::min<s32>(maxp.Y, area.MaxEdge.Y),
			std::min<s32>(maxp.Z, area.MaxEdge.Z));
	const bool overlap = !ids.empty() && lo.X <= hi.X && lo.Y <= hi.Y && lo.Z <= hi.Z;
	const MapNode *nodes = vm->m_nodes.get();
	const auto scan = [&](auto index_of, auto match) {
		for (s32 z = lo.Z; z <= hi.Z; z++)
		for (s32 y = lo.Y; y <= hi.Y; y++) {
			u32 i = area.index(lo.X, y, z);
			for (s32 x = lo.X; x <= hi.X; x++, i++) {
				const int k = index_of(nodes[i].getContent());
				if (k >= 0)
					match(v3s16(x, y, z), k);
			}
		}
	};
	return env_search::push_area_matches(L, ndef, ids, list_index, grouped, [&](auto match) {
		if (!overlap)
			return;
		// A single name, the usual search, is one comparison a node.
		if (ids.size() == 1) {
			const content_t id = ids[0];
			scan([id](content_t c) { return c == id ? 0 : -1; }, match);
		} else {
			scan([&](content_t c) { return list_index(c); }, match);
		}
	});
}

int ModApiEnvVM::l_find_nodes_in_area_under_air(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	v3s16 minp, maxp;
	env_search::read_search_box(L, minp, maxp);
	std::vector<content_t> ids;
	collectNodeIds(L, 3, node_defs(L), ids);
	const env_search::ListIndex list_index(ids, true);
	return env_search::push_under_air_matches(L, minp, maxp, list_index,
			[vm](v3s16 p) { return vm->getNodeNoExNoEmerge(p); });
}

int ModApiEnvVM::l_spawn_tree(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	treegen::TreeDef def;
	if (!read_tree_def(L, 2, node_defs(L), def))
		return 0;
	return pushTreeResult(L, treegen::make_ltree(*vm, pos, def));
}
