#include "server/lua/mod_api_env_vm.h"

#include <algorithm>
#include <vector>

#include "mapgen/mapgen.h"
#include "mapgen/treegen.h"
#include "script/convert/mapgen_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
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

// Calls match(p, list index) for the matching nodes of the part of the
// box the manipulator holds, z, then y, then x ascending, straight through
// its buffer: the generator's manipulator has a node in every voxel.
template <typename Match>
void for_each_match_in_vmanip(const MMVManip &vm, v3s16 minp, v3s16 maxp,
		const std::vector<content_t> &ids, const env_search::ListIndex &list_index,
		Match match)
{
	const VoxelArea &area = vm.m_area;
	const v3s32 lo(std::max<s32>(minp.X, area.MinEdge.X), std::max<s32>(minp.Y, area.MinEdge.Y),
			std::max<s32>(minp.Z, area.MinEdge.Z));
	const v3s32 hi(std::min<s32>(maxp.X, area.MaxEdge.X), std::min<s32>(maxp.Y, area.MaxEdge.Y),
			std::min<s32>(maxp.Z, area.MaxEdge.Z));
	if (ids.empty() || lo.X > hi.X || lo.Y > hi.Y || lo.Z > hi.Z)
		return;
	const MapNode *nodes = vm.m_nodes.get();
	const auto scan = [&](auto index_of) {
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
	// A single name, the usual search, is one comparison a node.
	if (ids.size() == 1) {
		const content_t id = ids[0];
		scan([id](content_t c) { return c == id ? 0 : -1; });
	} else {
		scan([&](content_t c) { return list_index(c); });
	}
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
	return push_level(L, &MapNode::getMaxLevel);
}

int ModApiEnvVM::l_get_node_level(lua_State *L)
{
	return push_level(L, &MapNode::getLevel);
}

int ModApiEnvVM::l_set_node_level(lua_State *L)
{
	return change_level(L, &MapNode::setLevel);
}

int ModApiEnvVM::l_add_node_level(lua_State *L)
{
	return change_level(L, &MapNode::addLevel);
}

int ModApiEnvVM::push_level(lua_State *L, u8 (MapNode::*level)(const NodeDefManager *) const)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const MapNode n = vm->getNodeNoExNoEmerge(read_v3s16(L, 1));
	lua_pushnumber(L, (n.*level)(node_defs(L)));
	return 1;
}

int ModApiEnvVM::change_level(lua_State *L, s8 (MapNode::*change)(const NodeDefManager *, s16))
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	// 1 when absent, else the number's low 8 bits: -1 is 255, 256 is 0.
	s16 level = 1;
	if (lua_isnumber(L, 2))
		level = static_cast<s16>(low_bits(lua_tonumber(L, 2), 8));
	MapNode n = vm->getNodeNoExNoEmerge(pos);
	lua_pushnumber(L, (n.*change)(node_defs(L), level));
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
	return env_search::find_nodes_in_area(L, node_defs(L),
			[vm](v3s16 minp, v3s16 maxp, const std::vector<content_t> &ids,
					const env_search::ListIndex &list_index, auto match) {
				for_each_match_in_vmanip(*vm, minp, maxp, ids, list_index, match);
			});
}

int ModApiEnvVM::l_find_nodes_in_area_under_air(lua_State *L)
{
	MMVManip *vm = getVManip(L);
	if (!vm)
		return 0;
	return env_search::find_nodes_in_area_under_air(L, node_defs(L),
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
