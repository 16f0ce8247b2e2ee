// The world as the server's scripts reach it: reading and changing nodes,
// placing and digging through the game's callbacks, levels, node boxes,
// metadata and timers; entities, dropped items, players and objects near a
// point; the clock; searches for nodes by name; rays, paths, trees, liquids,
// light, noise and translations; and whole blocks: loading, emerging,
// deleting, forceloading and their status.
//
// Before the mods have finished loading there is no world yet: functions
// that need the server's world report "Calling this function during script
// init is disallowed." through the deprecation reporter and return nothing,
// the ones that need only the clock or the map quietly return nothing.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "base/text/string.h"
#include "script/lua/mod_api_base.h"
#include "world/common/content_ids.h"

class NodeDefManager;
class ServerEnvironment;

class ModApiEnvBase : public ModApiBase
{
public:
	// The largest box a search may cover, in nodes.
	static constexpr u64 MAX_AREA_VOLUME = 150000000;
	// The node coordinates a search box is clamped to.
	static constexpr s16 MAP_SEARCH_LIMIT = 31007;

	// Argument 3 as content ids: a name or "group:<group>", or an array of
	// such strings up to its first nil (a non-string entry is the Lua type
	// error). Names that are not defined add nothing; anything else leaves
	// the list empty.
	static void collectNodeIds(lua_State *L, int idx, const NodeDefManager *ndef,
			std::vector<content_t> &ids);
	// Refuses a sorted box of more than MAX_AREA_VOLUME nodes (LuaError),
	// then clamps both corners to the searchable map.
	static void checkArea(v3s16 &minp, v3s16 &maxp);
	// The blocks of a sorted block box, for any two s16 corners.
	static u64 countBlocks(v3s16 lo, v3s16 hi);
	// Pushes the positions as an array, in their order.
	static void pushPositionList(lua_State *L, const std::vector<v3s16> &list);
	// The outcome of growing an L-system tree (a treegen::error): true, or
	// the LuaError "spawn_tree(): " and what went wrong.
	static int pushTreeResult(lua_State *L, int result);

	static const EnumString es_ClearObjectsMode[];
	static const EnumString es_BlockStatusType[];
};

class ModApiEnv : public ModApiEnvBase
{
public:
	// The ten functions of client-side mods, over the client's map.
	static void InitializeClient(lua_State *L, int top);
	static void Initialize(lua_State *L, int top);

	// The refusal of a function that needs the server's world, or the
	// environment when there is one.
	static ServerEnvironment *getServerEnvOrRefuse(lua_State *L);

private:
	// Nodes
	static int l_set_node(lua_State *L);
	static int l_bulk_set_node(lua_State *L);
	static int l_add_node(lua_State *L);
	static int l_swap_node(lua_State *L);
	static int l_bulk_swap_node(lua_State *L);
	static int l_remove_node(lua_State *L);
	static int l_get_node_raw(lua_State *L);
	static int l_get_node_light(lua_State *L);
	static int l_get_natural_light(lua_State *L);
	static int l_place_node(lua_State *L);
	static int l_dig_node(lua_State *L);
	static int l_punch_node(lua_State *L);
	static int l_get_node_max_level(lua_State *L);
	static int l_get_node_level(lua_State *L);
	static int l_set_node_level(lua_State *L);
	static int l_add_node_level(lua_State *L);
	static int l_get_node_boxes(lua_State *L);
	static int l_find_nodes_with_meta(lua_State *L);
	static int l_get_meta(lua_State *L);
	static int l_get_node_timer(lua_State *L);

	// Objects, players and time
	static int l_add_entity(lua_State *L);
	static int l_add_item(lua_State *L);
	static int l_get_connected_players(lua_State *L);
	static int l_get_player_by_name(lua_State *L);
	static int l_get_objects_in_area(lua_State *L);
	static int l_get_objects_inside_radius(lua_State *L);
	static int l_set_timeofday(lua_State *L);
	static int l_get_timeofday(lua_State *L);
	static int l_get_gametime(lua_State *L);
	static int l_get_day_count(lua_State *L);
	static int l_clear_objects(lua_State *L);

	// Searches
	static int l_find_node_near(lua_State *L);
	static int l_find_nodes_in_area(lua_State *L);
	static int l_find_nodes_in_area_under_air(lua_State *L);

	static int l_get_voxel_manip(lua_State *L);

	// Rays, paths, trees, liquids, light, noise and translations
	// (mod_api_env_algorithms.cpp)
	static void InitializeAlgorithms(lua_State *L, int top);
	static int l_line_of_sight(lua_State *L);
	static int l_find_path(lua_State *L);
	static int l_spawn_tree(lua_State *L);
	static int l_transforming_liquid_add(lua_State *L);
	static int l_fix_light(lua_State *L);
	static int l_get_value_noise(lua_State *L);
	static int l_get_value_noise_map(lua_State *L);
	static int l_get_translated_string(lua_State *L);

	// Whole blocks (mod_api_env_areas.cpp)
	static void InitializeAreas(lua_State *L, int top);
	static int l_load_area(lua_State *L);
	static int l_emerge_area(lua_State *L);
	static int l_delete_area(lua_State *L);
	static int l_forceload_block(lua_State *L);
	static int l_forceload_free_block(lua_State *L);
	static int l_get_loaded_blocks(lua_State *L);
	static int l_get_loadable_blocks(lua_State *L);
	static int l_get_active_blocks(lua_State *L);
	static int l_compare_block_status(lua_State *L);
};
