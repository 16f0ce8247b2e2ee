#include "server/lua/mod_api_env.h"

#include "script/api/lua_raycast.h"

#include <cmath>
#include <optional>
#include <string>

#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "script/lua/script_errors.h"
#include "server/lua/lua_voxelmanip.h"
#include "server/lua/mod_api_env_support.h"
#include "server/lua/node_callbacks.h"
#include "server/lua/node_meta_ref.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/common/gamedef.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

namespace
{

ServerMap &server_map(ServerEnvironment *env)
{
	return env->getServerMap();
}

// Writes a node back as a swap does: keeping its metadata, then into a
// map generator's buffer that covers it.
bool swap_into_map(ServerEnvironment *env, v3s16 pos, const MapNode &n)
{
	ServerMap &map = server_map(env);
	if (!map.addNodeWithEvent(pos, n, false))
		return false;
	map.updateVManip(pos);
	return true;
}

// The time of day argument at idx as 0..23999, else the clock's: the
// fraction of a day times 24000 truncated toward zero, its low 32 bits as
// an unsigned number, reduced to one day.
u32 time_of_day_argument(lua_State *L, int idx, Environment *env)
{
	u32 t = env->getTimeOfDay();
	if (lua_isnumber(L, idx))
		t = static_cast<u32>(low_bits(lua_tonumber(L, idx) * TIME_OF_DAY_UNITS, 32));
	return t % TIME_OF_DAY_UNITS;
}

} // namespace

const EnumString ModApiEnvBase::es_ClearObjectsMode[] = {
	{0, "full"},
	{1, "quick"},
	{0, nullptr},
};

const EnumString ModApiEnvBase::es_BlockStatusType[] = {
	{0, "unknown"},
	{1, "emerging"},
	{2, "loaded"},
	{3, "active"},
	{0, nullptr},
};

ServerEnvironment *ModApiEnv::getServerEnvOrRefuse(lua_State *L)
{
	auto *env = dynamic_cast<ServerEnvironment *>(getEnv(L));
	if (!env)
		log_deprecated(L, INIT_REFUSAL, 1, false);
	return env;
}

void ModApiEnv::InitializeClient(lua_State *L, int top)
{
	registerFunction(L, "get_node_light", l_get_node_light, top);
	registerFunction(L, "get_timeofday", l_get_timeofday, top);
	registerFunction(L, "get_node_max_level", l_get_node_max_level, top);
	registerFunction(L, "get_node_level", l_get_node_level, top);
	registerFunction(L, "find_nodes_with_meta", l_find_nodes_with_meta, top);
	registerFunction(L, "find_node_near", l_find_node_near, top);
	registerFunction(L, "find_nodes_in_area", l_find_nodes_in_area, top);
	registerFunction(L, "find_nodes_in_area_under_air", l_find_nodes_in_area_under_air, top);
	registerFunction(L, "line_of_sight", l_line_of_sight, top);
	registerFunction(L, "raycast", LuaRaycast::create_object, top);
}

void ModApiEnv::Initialize(lua_State *L, int top)
{
	registerFunction(L, "set_node", l_set_node, top);
	registerFunction(L, "bulk_set_node", l_bulk_set_node, top);
	registerFunction(L, "add_node", l_add_node, top);
	registerFunction(L, "swap_node", l_swap_node, top);
	registerFunction(L, "bulk_swap_node", l_bulk_swap_node, top);
	registerFunction(L, "add_item", l_add_item, top);
	registerFunction(L, "remove_node", l_remove_node, top);
	registerFunction(L, "get_node_raw", l_get_node_raw, top);
	registerFunction(L, "get_node_light", l_get_node_light, top);
	registerFunction(L, "get_natural_light", l_get_natural_light, top);
	registerFunction(L, "place_node", l_place_node, top);
	registerFunction(L, "dig_node", l_dig_node, top);
	registerFunction(L, "punch_node", l_punch_node, top);
	registerFunction(L, "get_node_max_level", l_get_node_max_level, top);
	registerFunction(L, "get_node_level", l_get_node_level, top);
	registerFunction(L, "set_node_level", l_set_node_level, top);
	registerFunction(L, "add_node_level", l_add_node_level, top);
	registerFunction(L, "get_node_boxes", l_get_node_boxes, top);
	registerFunction(L, "add_entity", l_add_entity, top);
	registerFunction(L, "find_nodes_with_meta", l_find_nodes_with_meta, top);
	registerFunction(L, "get_meta", l_get_meta, top);
	registerFunction(L, "get_node_timer", l_get_node_timer, top);
	registerFunction(L, "get_connected_players", l_get_connected_players, top);
	registerFunction(L, "get_player_by_name", l_get_player_by_name, top);
	registerFunction(L, "get_objects_in_area", l_get_objects_in_area, top);
	registerFunction(L, "get_objects_inside_radius", l_get_objects_inside_radius, top);
	registerFunction(L, "set_timeofday", l_set_timeofday, top);
	registerFunction(L, "get_timeofday", l_get_timeofday, top);
	registerFunction(L, "get_gametime", l_get_gametime, top);
	registerFunction(L, "get_day_count", l_get_day_count, top);
	registerFunction(L, "find_node_near", l_find_node_near, top);
	registerFunction(L, "find_nodes_in_area", l_find_nodes_in_area, top);
	registerFunction(L, "find_nodes_in_area_under_air", l_find_nodes_in_area_under_air, top);
	registerFunction(L, "get_voxel_manip", l_get_voxel_manip, top);
	registerFunction(L, "clear_objects", l_clear_objects, top);
	InitializeAlgorithms(L, top);
	InitializeAreas(L, top);
}

/*
	Setting and removing
*/

int ModApiEnv::l_set_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	const MapNode n = readnode(L, 2);
	lua_pushboolean(L, env->setNode(pos, n));
	return 1;
}

int ModApiEnv::l_add_node(lua_State *L)
{
	return l_set_node(L);
}

int ModApiEnv::l_bulk_set_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	if (!lua_istable(L, 1))
		return 0;
	const size_t len = lua_objlen(L, 1);
	if (len == 0) {
		lua_pushboolean(L, true);
		return 1;
	}
	const MapNode n = readnode(L, 2);
	bool all = true;
	for (size_t i = 1; i <= len; i++) {
		lua_rawgeti(L, 1, static_cast<int>(i));
		const v3s16 pos = read_v3s16(L, -1);
		lua_pop(L, 1);
		if (!env->setNode(pos, n))
			all = false;
	}
	lua_pushboolean(L, all);
	return 1;
}

int ModApiEnv::l_swap_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	const MapNode n = readnode(L, 2);
	lua_pushboolean(L, swap_into_map(env, pos, n));
	return 1;
}

int ModApiEnv::l_bulk_swap_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	luaL_checktype(L, 1, LUA_TTABLE);
	const MapNode n = readnode(L, 2);
	const size_t len = lua_objlen(L, 1);
	bool all = true;
	for (size_t i = 1; i <= len; i++) {
		lua_rawgeti(L, 1, static_cast<int>(i));
		const v3s16 pos = read_v3s16(L, -1);
		lua_pop(L, 1);
		if (!swap_into_map(env, pos, n))
			all = false;
	}
	lua_pushboolean(L, all);
	return 1;
}

int ModApiEnv::l_remove_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	lua_pushboolean(L, env->removeNode(pos));
	return 1;
}

/*
	Reading
*/

int ModApiEnv::l_get_node_raw(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	static const char *const missing[] = {
		"X position is nil", "Y position is nil", "Z position is nil"};
	s16 c[3];
	for (int i = 0; i < 3; i++) {
		if (lua_isnoneornil(L, i + 1))
			throw LuaError(missing[i]);
		c[i] = round_to_s16(lua_tonumber(L, i + 1));
	}
	bool found = false;
	const MapNode n = env->getMap().getNode(v3s16(c[0], c[1], c[2]), &found);
	lua_pushinteger(L, n.getContent());
	lua_pushinteger(L, n.getParam1());
	lua_pushinteger(L, n.getParam2());
	lua_pushboolean(L, found);
	return 4;
}

int ModApiEnv::l_get_node_light(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	const u32 t = time_of_day_argument(L, 2, env);
	const u32 ratio = time_to_daynight_ratio(static_cast<f32>(t));

	bool found = false;
	const MapNode n = env->getMap().getNode(pos, &found);
	if (!found) {
		lua_pushnil(L);
		return 1;
	}
	const u8 flags = env->getGameDef()->getNodeDefManager()->getLightingFlags(n);
	const u32 day = n.getLight(LIGHTBANK_DAY, flags);
	const u32 night = n.getLight(LIGHTBANK_NIGHT, flags);
	const u32 blend = (ratio * day + (1000 - ratio) * night) / 1000;
	lua_pushinteger(L, blend > 15 ? 15 : blend);
	return 1;
}

int ModApiEnv::l_get_natural_light(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	bool found = false;
	const MapNode n = env->getMap().getNode(pos, &found);
	if (!found)
		return 0;
	u32 day = n.getParam1() & 0x0F;
	if (day == 0) {
		lua_pushinteger(L, 0);
		return 1;
	}
	const u32 t = time_of_day_argument(L, 2, env);
	const u32 ratio = time_to_daynight_ratio(static_cast<f32>(t));
	// With equal banks the light may come from a lamp, not from the sky.
	if (day == static_cast<u32>(n.getParam1() >> 4))
		day = env->findSunlight(pos);
	lua_pushinteger(L, ratio * day / 1000);
	return 1;
}

/*
	Placing, digging, punching
*/

namespace
{

// The object of an optional ObjectRef argument: none for nil, a missing
// argument or an object that is gone.
ServerActiveObject *optional_object(lua_State *L, int idx)
{
	if (lua_isnoneornil(L, idx))
		return nullptr;
	return ObjectRef::getobject(ObjectRef::checkObject(L, idx));
}

} // namespace

int ModApiEnv::l_place_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	ScriptApiItem *items = getScriptApi<ScriptApiItem>(L);
	const NodeDefManager *ndef = env->getGameDef()->getNodeDefManager();
	IItemDefManager *idef = env->getGameDef()->getItemDefManager();

	const v3s16 pos = read_v3s16(L, 1);
	const MapNode n = readnode(L, 2);
	if (env->getMap().getNode(pos).getContent() == CONTENT_IGNORE) {
		lua_pushboolean(L, false);
		return 1;
	}
	std::optional<ItemStack> item(ItemStack(ndef->get(n).name, 1, 0, idef));
	PointedThing pointed;
	pointed.type = POINTEDTHING_NODE;
	pointed.node_abovesurface = pos;
	pointed.node_undersurface = pos - v3s16(0, 1, 0);
	ServerActiveObject *placer = optional_object(L, 3);
	lua_pushboolean(L, items->item_OnPlace(item, placer, pointed));
	return 1;
}

int ModApiEnv::l_dig_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	ScriptApiNode *nodes = getScriptApi<ScriptApiNode>(L);
	const v3s16 pos = read_v3s16(L, 1);
	const MapNode n = env->getMap().getNode(pos);
	if (n.getContent() == CONTENT_IGNORE) {
		lua_pushboolean(L, false);
		return 1;
	}
	ServerActiveObject *digger = optional_object(L, 2);
	lua_pushboolean(L, nodes->node_on_dig(pos, n, digger));
	return 1;
}

int ModApiEnv::l_punch_node(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	ScriptApiNode *nodes = getScriptApi<ScriptApiNode>(L);
	const v3s16 pos = read_v3s16(L, 1);
	const MapNode n = env->getMap().getNode(pos);
	if (n.getContent() == CONTENT_IGNORE) {
		lua_pushboolean(L, false);
		return 1;
	}
	ServerActiveObject *puncher = optional_object(L, 2);
	lua_pushboolean(L, nodes->node_on_punch(pos, n, puncher, PointedThing()));
	return 1;
}

/*
	Levels
*/

int ModApiEnv::l_get_node_max_level(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	const MapNode n = env->getMap().getNode(pos);
	lua_pushnumber(L, n.getMaxLevel(env->getGameDef()->getNodeDefManager()));
	return 1;
}

int ModApiEnv::l_get_node_level(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	const MapNode n = env->getMap().getNode(pos);
	lua_pushnumber(L, n.getLevel(env->getGameDef()->getNodeDefManager()));
	return 1;
}

int ModApiEnv::l_set_node_level(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	s16 level = 1;
	if (lua_isnumber(L, 2))
		level = static_cast<s16>(low_bits(lua_tonumber(L, 2), 8));
	MapNode n = env->getMap().getNode(pos);
	const s8 rest = n.setLevel(env->getGameDef()->getNodeDefManager(), level);
	lua_pushnumber(L, rest);
	swap_into_map(env, pos, n);
	return 1;
}

int ModApiEnv::l_add_node_level(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	s16 level = 1;
	if (lua_isnumber(L, 2))
		level = static_cast<s16>(static_cast<u16>(low_bits(lua_tonumber(L, 2), 16)));
	MapNode n = env->getMap().getNode(pos);
	const s8 rest = n.addLevel(env->getGameDef()->getNodeDefManager(), level);
	lua_pushnumber(L, rest);
	swap_into_map(env, pos, n);
	return 1;
}

/*
	Boxes, metadata, timers
*/

int ModApiEnv::l_get_node_boxes(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const std::string box_type = readParam<std::string>(L, 1);
	const v3s16 pos = read_v3s16(L, 2);
	Map &map = env->getMap();
	const MapNode n = lua_istable(L, 3) ? readnode(L, 3) : map.getNode(pos);
	const u8 neighbours = map.getNeighbors(pos, n);
	const NodeDefManager *ndef = env->getGameDef()->getNodeDefManager();
	const ContentFeatures &f = ndef->get(n);

	const NodeBox *box;
	if (box_type == "node_box") {
		box = &f.node_box;
	} else if (box_type == "collision_box") {
		box = f.collision_box.fixed.empty() ? &f.node_box : &f.collision_box;
	} else if (box_type == "selection_box") {
		box = &f.selection_box;
	} else {
		throw LuaError("get_node_boxes: box_type is invalid. Allowed values: \"node_box\", "
					   "\"collision_box\", \"selection_box\"");
	}
	std::vector<aabb3f> boxes;
	transformNodeBox(n, *box, ndef, &boxes, neighbours);
	push_aabb3f_vector(L, boxes, BS);
	return 1;
}

int ModApiEnv::l_find_nodes_with_meta(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	pushPositionList(L,
			env->getMap().findNodesWithMetadata(check_v3s16(L, 1), check_v3s16(L, 2)));
	return 1;
}

int ModApiEnv::l_get_meta(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	NodeMetaRef::create(L, read_v3s16(L, 1), env);
	return 1;
}

int ModApiEnv::l_get_voxel_manip(lua_State *L)
{
	return LuaVoxelManip::create_object(L);
}
