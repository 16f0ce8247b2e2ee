// The Lua class "VoxelManip": a script reads a block-aligned box of the map
// into a buffer, changes it in bulk through flat arrays, relights it and
// writes it back in one operation. A manipulator made by a script belongs
// to its userdata; the map generator's own one (made with is_mapgen_vm)
// belongs to the generation job, and its userdata fails cleanly once the
// job has ended. Copies travel into async jobs without a map.
#pragma once

#include <cstddef>

#include "script/lua/mod_api_base.h"

class MMVManip;

class LuaVoxelManip : public ModApiBase
{
public:
	static constexpr const char *className = "VoxelManip";

	// Pushes a userdata over vm: owned by it unless is_mapgen_vm.
	static void create(lua_State *L, MMVManip *vm, bool is_mapgen_vm);
	// The class, the global VoxelManip([p1, p2]) and the pack hooks.
	static void Register(lua_State *L);

	// The manipulator behind argument narg, for the module functions that
	// generate on it; LuaError when its object or its manipulator is gone.
	static MMVManip *checkManip(lua_State *L, int narg);

	// Removes the tracked reference; deletes the manipulator it owns.
	~LuaVoxelManip();

private:
	LuaVoxelManip(MMVManip *vm, bool is_mapgen_vm);

	// The object behind argument narg, its manipulator alive.
	static LuaVoxelManip *checkObject(lua_State *L, int narg = 1);

	static int gc_object(lua_State *L);
	static int create_object(lua_State *L);

	static int l_read_from_map(lua_State *L);
	static int l_initialize(lua_State *L);
	static int l_get_data(lua_State *L);
	static int l_set_data(lua_State *L);
	static int l_get_node_at(lua_State *L);
	static int l_set_node_at(lua_State *L);
	static int l_write_to_map(lua_State *L);
	static int l_update_map(lua_State *L);
	static int l_update_liquids(lua_State *L);
	static int l_calc_lighting(lua_State *L);
	static int l_set_lighting(lua_State *L);
	static int l_get_light_data(lua_State *L);
	static int l_set_light_data(lua_State *L);
	static int l_get_param2_data(lua_State *L);
	static int l_set_param2_data(lua_State *L);
	static int l_was_modified(lua_State *L);
	static int l_get_emerged_area(lua_State *L);
	static int l_close(lua_State *L);

	static void *packIn(lua_State *L, int idx);
	static void packOut(lua_State *L, void *ptr);

	bool m_is_mapgen_vm;
	MMVManip *m_vm;
	size_t m_tracked_slot;

	friend int gc_userdata_box_for_voxelmanip(lua_State *L);
	// core.get_voxel_manip is this class's constructor.
	friend class ModApiEnv;
};

// Registers every map generation class (noise, random generators, voxel
// manipulators) in a state: the server state, the async workers and the
// map generator threads' states call this.
void register_map_generation_classes(lua_State *L);
void register_map_generation_classes_async(lua_State *L, int top);
