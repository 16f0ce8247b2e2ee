// The world functions of an emerge thread's Lua state. Generation scripts
// run while their thread's generator fills a chunk, so these read and
// change that chunk's voxel manipulator instead of the map: what they write
// reaches the map when the thread writes the chunk back, with no map event,
// callback or light update of its own. Outside a chunk (while the scripts
// load) there is nothing to work on and every function returns nothing.
#pragma once

#include "server/lua/mod_api_env.h"

class MMVManip;
class NodeDefManager;
struct MapNode;

class ModApiEnvVM : public ModApiEnvBase
{
public:
	// Sets the functions as fields of the table at `top`: the `core` table
	// of an emerge thread's state.
	static void InitializeEmerge(lua_State *L, int top);

private:
	// The manipulator of the chunk the state's thread is generating; null
	// outside one.
	static MMVManip *getVManip(lua_State *L);
	// The level getter's value for the node at argument 1.
	static int push_level(lua_State *L, u8 (MapNode::*level)(const NodeDefManager *) const);
	// The level changer applied to the node at argument 1 with the level
	// at argument 2; pushes the rest and writes the node back.
	static int change_level(lua_State *L,
			s8 (MapNode::*change)(const NodeDefManager *, s16));

	static int l_get_node_or_nil(lua_State *L);
	static int l_get_node_max_level(lua_State *L);
	static int l_get_node_level(lua_State *L);
	static int l_set_node_level(lua_State *L);
	static int l_add_node_level(lua_State *L);
	static int l_find_node_near(lua_State *L);
	static int l_find_nodes_in_area(lua_State *L);
	static int l_find_nodes_in_area_under_air(lua_State *L);
	static int l_spawn_tree(lua_State *L);
};
