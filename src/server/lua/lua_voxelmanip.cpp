#include "server/lua/lua_voxelmanip.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/math/container.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "mapgen/mapgen.h"
#include "script/api/mod_api_generators.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/script_errors.h"
#include "script/lua/userdata_box.h"
#include "script/lua/value_packer.h"
#include "server/core/server.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "world/map/block_lighting.h"
#include "world/map/map.h"
#include "world/map/mmvmanip.h"
#include "world/objects/environment.h"

namespace
{

// The block-aligned area covering both node positions.
VoxelArea block_aligned_area(v3s16 p1, v3s16 p2)
{
	const v3s16 b1 = getNodeBlockPos(p1);
	const v3s16 b2 = getNodeBlockPos(p2);
	const v3s16 bmin(std::min(b1.X, b2.X), std::min(b1.Y, b2.Y), std::min(b1.Z, b2.Z));
	const v3s16 bmax(std::max(b1.X, b2.X), std::max(b1.Y, b2.Y), std::max(b1.Z, b2.Z));
	return VoxelArea(bmin * MAP_BLOCKSIZE,
			bmax * MAP_BLOCKSIZE + v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1));
}

void push_area(lua_State *L, const VoxelArea &area)
{
	push_v3s16(L, area.MinEdge);
	push_v3s16(L, area.MaxEdge);
}

// A buffer entry as an integer: numbers wrap to their low bits, anything
// else (strings and tables included) and non-finite numbers are 0.
u32 entry_value(lua_State *L, int idx)
{
	if (lua_type(L, idx) != LUA_TNUMBER)
		return 0;
	const double d = lua_tonumber(L, idx);
	if (!std::isfinite(d))
		return 0;
	if (d > -2147483648.0 && d < 2147483648.0)
		return (u32)(s32)d;
	return (u32)(s64)std::fmod(std::trunc(d), 4294967296.0);
}

// Argument idx when it is a table, else a new table sized for count.
void push_buffer_table(lua_State *L, int idx, u32 count)
{
	if (lua_istable(L, idx))
		lua_pushvalue(L, idx);
	else
		lua_createtable(L, (int)count, 0);
}

// The box of the lighting methods: the corners given, else the area less
// one block at the top and bottom; sorted and required inside the area.
void lighting_box(lua_State *L, const MMVManip *vm, int i1, int i2, v3s16 &pmin, v3s16 &pmax)
{
	const v3s16 fy(0, MAP_BLOCKSIZE, 0);
	v3s16 p1 = lua_istable(L, i1) ? check_v3s16(L, i1) : vm->m_area.MinEdge + fy;
	v3s16 p2 = lua_istable(L, i2) ? check_v3s16(L, i2) : vm->m_area.MaxEdge - fy;
	pmin = v3s16(std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::min(p1.Z, p2.Z));
	pmax = v3s16(std::max(p1.X, p2.X), std::max(p1.Y, p2.Y), std::max(p1.Z, p2.Z));
	if (!vm->m_area.contains(VoxelArea(pmin, pmax)))
		throw LuaError("Specified voxel area out of VoxelManipulator bounds");
}

// Pushes one value per voxel into argument 2 when it is a table, else into
// a new table; voxels without data give `none`.
template <typename Value>
int push_voxel_values(lua_State *L, const MMVManip *vm, lua_Integer none, Value value)
{
	const u32 volume = vm->m_area.getVolume();
	push_buffer_table(L, 2, volume);
	for (u32 i = 0; i < volume; i++) {
		const bool no_data = vm->m_voxel_flags[i] & VOXELFLAG_INEXISTENT;
		lua_pushinteger(L, no_data ? none : (lua_Integer)value(vm->m_nodes[i]));
		lua_rawseti(L, -2, (int)(i + 1));
	}
	return 1;
}

// Stores entry i of the table at argument 2 into voxel i; `missing` is the
// error for anything but a table.
template <typename Store>
void store_voxel_values(lua_State *L, MMVManip *vm, const char *missing, Store store)
{
	if (!lua_istable(L, 2))
		throw LuaError(missing);
	const u32 volume = vm->m_area.getVolume();
	for (u32 i = 0; i < volume; i++) {
		lua_rawgeti(L, 2, (int)(i + 1));
		store(vm->m_nodes[i], entry_value(L, -1));
		lua_pop(L, 1);
	}
}

} // namespace

LuaVoxelManip::LuaVoxelManip(MMVManip *vm, bool is_mapgen_vm) :
	m_is_mapgen_vm(is_mapgen_vm), m_vm(vm), m_tracked_slot(vm->addTrackedRef(&m_vm))
{
}

LuaVoxelManip::~LuaVoxelManip()
{
	if (!m_vm)
		return;
	m_vm->removeTrackedRef(m_tracked_slot);
	if (!m_is_mapgen_vm)
		delete m_vm;
}

void LuaVoxelManip::create(lua_State *L, MMVManip *vm, bool is_mapgen_vm)
{
	LuaVoxelManip **block = push_userdata_box<LuaVoxelManip>(L);
	*block = new LuaVoxelManip(vm, is_mapgen_vm);
}

LuaVoxelManip *LuaVoxelManip::checkObject(lua_State *L, int narg)
{
	LuaVoxelManip *o = check_userdata_box<LuaVoxelManip>(L, narg);
	if (!o->m_vm)
		throw LuaError("LuaVoxelManip::checkObjectValid(): vm is null");
	return o;
}

MMVManip *LuaVoxelManip::checkManip(lua_State *L, int narg)
{
	return checkObject(L, narg)->m_vm;
}

int LuaVoxelManip::gc_object(lua_State *L)
{
	return gc_userdata_box<LuaVoxelManip>(L);
}

int LuaVoxelManip::create_object(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env) {
		log_deprecated(L, INIT_REFUSAL, 1, false);
		return 0;
	}
	auto vm = std::make_unique<MMVManip>(&env->getMap());
	LuaVoxelManip **block = push_userdata_box<LuaVoxelManip>(L);
	*block = new LuaVoxelManip(vm.release(), false);
	if (lua_istable(L, 1) && lua_istable(L, 2)) {
		lua_pushcfunction(L, l_read_from_map);
		lua_pushvalue(L, -2);
		lua_pushvalue(L, 1);
		lua_pushvalue(L, 2);
		lua_call(L, 3, 0);
	}
	return 1;
}

int LuaVoxelManip::l_read_from_map(lua_State *L)
{
	MMVManip *vm = checkObject(L)->m_vm;
	if (vm->isOrphan())
		return 0;
	if (getEmergeThread(L))
		throw LuaError("VoxelManip:read_from_map called in mapgen environment");
	const VoxelArea area = block_aligned_area(check_v3s16(L, 2), check_v3s16(L, 3));
	vm->initialEmerge(getNodeBlockPos(area.MinEdge), getNodeBlockPos(area.MaxEdge), true);
	push_area(L, vm->m_area);
	return 2;
}

int LuaVoxelManip::l_initialize(lua_State *L)
{
	LuaVoxelManip *o = checkObject(L);
	if (o->m_is_mapgen_vm)
		throw LuaError("Cannot modify mapgen VoxelManip object");
	const VoxelArea area = block_aligned_area(check_v3s16(L, 2), check_v3s16(L, 3));
	const bool fill = lua_istable(L, 4);
	const MapNode node = fill ? readnode(L, 4) : MapNode(CONTENT_IGNORE);
	// Sized on an empty manipulator first, so that an area over the limit
	// leaves the old contents in place instead of an emptied buffer.
	VoxelManipulator sized;
	sized.addArea(area);
	MMVManip *vm = o->m_vm;
	vm->clear();
	vm->m_area = sized.m_area;
	vm->m_nodes = std::move(sized.m_nodes);
	vm->m_voxel_flags = std::move(sized.m_voxel_flags);
	if (fill) {
		std::fill_n(vm->m_nodes.get(), vm->m_area.getVolume(), node);
		vm->clearFlags(vm->m_area, VOXELFLAG_INEXISTENT);
	}
	push_area(L, vm->m_area);
	return 2;
}

int LuaVoxelManip::l_get_data(lua_State *L)
{
	return push_voxel_values(L, checkObject(L)->m_vm, CONTENT_IGNORE,
			[](const MapNode &n) { return n.getContent(); });
}

int LuaVoxelManip::l_set_data(lua_State *L)
{
	MMVManip *vm = checkObject(L)->m_vm;
	store_voxel_values(L, vm, "VoxelManip:set_data called with missing parameter",
			[](MapNode &n, u32 v) { n.setContent((content_t)v); });
	if (vm->m_area.getVolume())
		vm->clearFlags(vm->m_area, VOXELFLAG_INEXISTENT);
	return 0;
}

int LuaVoxelManip::l_get_light_data(lua_State *L)
{
	return push_voxel_values(L, checkObject(L)->m_vm, 0,
			[](const MapNode &n) { return n.param1; });
}

int LuaVoxelManip::l_set_light_data(lua_State *L)
{
	store_voxel_values(L, checkObject(L)->m_vm,
			"VoxelManip:set_light_data called with missing parameter",
			[](MapNode &n, u32 v) { n.param1 = (u8)v; });
	return 0;
}

int LuaVoxelManip::l_get_param2_data(lua_State *L)
{
	return push_voxel_values(L, checkObject(L)->m_vm, 0,
			[](const MapNode &n) { return n.param2; });
}

int LuaVoxelManip::l_set_param2_data(lua_State *L)
{
	store_voxel_values(L, checkObject(L)->m_vm,
			"VoxelManip:set_param2_data called with missing parameter",
			[](MapNode &n, u32 v) { n.param2 = (u8)v; });
	return 0;
}

int LuaVoxelManip::l_get_node_at(lua_State *L)
{
	const MMVManip *vm = checkObject(L)->m_vm;
	const v3s16 pos = check_v3s16(L, 2);
	pushnode(L, vm->exists(pos) ? vm->m_nodes[vm->m_area.index(pos)] : MapNode(CONTENT_IGNORE));
	return 1;
}

int LuaVoxelManip::l_set_node_at(lua_State *L)
{
	MMVManip *vm = checkObject(L)->m_vm;
	const v3s16 pos = check_v3s16(L, 2);
	const MapNode node = readnode(L, 3);
	if (!vm->m_area.contains(pos)) {
		lua_pushboolean(L, false);
		return 1;
	}
	const u32 i = vm->m_area.index(pos);
	vm->m_nodes[i] = node;
	vm->m_voxel_flags[i] &= ~VOXELFLAG_INEXISTENT;
	lua_pushboolean(L, true);
	return 1;
}

int LuaVoxelManip::l_write_to_map(lua_State *L)
{
	LuaVoxelManip *o = checkObject(L);
	const bool light = !(lua_isboolean(L, 2) && !lua_toboolean(L, 2));
	MMVManip *vm = o->m_vm;
	if (vm->isOrphan())
		return 0;
	if (getEmergeThread(L))
		throw LuaError("VoxelManip:write_to_map called in mapgen environment");
	Environment *env = getEnv(L);
	if (!env) {
		log_deprecated(L, INIT_REFUSAL, 1, false);
		return 0;
	}
	Map &map = env->getMap();
	if (auto *server_map = dynamic_cast<ServerMap *>(&map)) {
		std::vector<v3s16> written;
		for (const auto &[p, has_data] : vm->getCoveredBlocks()) {
			if (has_data)
				written.push_back(p);
		}
		// All of the write or nothing of it: half an edit is worse.
		if (!server_map->mayKeepEditsOf(written)) {
			// The server logs the refusals once and tells the players.
			infostream << "VoxelManip:write_to_map: not written, the world cannot be "
					<< "saved and its memory for unsaved edits is used up" << std::endl;
			return 0;
		}
	}
	std::map<v3s16, MapBlock *> modified;
	if (light && !o->m_is_mapgen_vm)
		voxalgo::blit_back_with_light(&map, vm, &modified);
	else
		vm->blitBackAll(&modified, true);
	MapEditEvent event;
	event.type = MEET_OTHER;
	event.setModifiedBlocks(modified);
	map.dispatchEvent(event);
	return 0;
}

int LuaVoxelManip::l_update_map(lua_State *L)
{
	checkObject(L);
	return 0;
}

int LuaVoxelManip::l_update_liquids(lua_State *L)
{
	MMVManip *vm = checkObject(L)->m_vm;
	Mapgen mg;
	mg.vm = vm;
	mg.ndef = getGameDef(L)->getNodeDefManager();
	if (EmergeThread *thread = getEmergeThread(L)) {
		// Outside a generation job the thread has no queue to fill.
		if (UniqueQueue<v3s16> *queue = thread->getLiquidQueue())
			mg.updateLiquid(queue, vm->m_area.MinEdge, vm->m_area.MaxEdge);
		return 0;
	}
	Environment *env = getEnv(L);
	if (!env) {
		log_deprecated(L, INIT_REFUSAL, 1, false);
		return 0;
	}
	auto *map = dynamic_cast<ServerMap *>(&env->getMap());
	if (!map)
		return 0;
	UniqueQueue<v3s16> queue;
	mg.updateLiquid(&queue, vm->m_area.MinEdge, vm->m_area.MaxEdge);
	while (!queue.empty())
		map->transforming_liquid_add(queue.pop_front());
	return 0;
}

int LuaVoxelManip::l_calc_lighting(lua_State *L)
{
	LuaVoxelManip *o = checkObject(L);
	if (!o->m_is_mapgen_vm) {
		log_deprecated(L, "calc_lighting called for a non-mapgen VoxelManip object", 1, false);
		return 0;
	}
	MMVManip *vm = o->m_vm;
	v3s16 pmin, pmax;
	lighting_box(L, vm, 2, 3, pmin, pmax);
	const bool propagate_shadow = !(lua_isboolean(L, 4) && !lua_toboolean(L, 4));

	Mapgen mg;
	mg.vm = vm;
	mg.ndef = getGameDef(L)->getNodeDefManager();
	auto *server = dynamic_cast<Server *>(getGameDef(L));
	if (server && server->getEmergeManager() && server->getEmergeManager()->mapgen_params)
		mg.water_level = server->getEmergeManager()->mapgen_params->water_level;
	mg.calcLighting(pmin, pmax, vm->m_area.MinEdge, vm->m_area.MaxEdge, propagate_shadow);
	return 0;
}

int LuaVoxelManip::l_set_lighting(lua_State *L)
{
	LuaVoxelManip *o = checkObject(L);
	if (!o->m_is_mapgen_vm) {
		log_deprecated(L, "set_lighting called for a non-mapgen VoxelManip object", 1, false);
		return 0;
	}
	luaL_checktype(L, 2, LUA_TTABLE);
	lua_getfield(L, 2, "day");
	const u32 day = entry_value(L, -1);
	lua_getfield(L, 2, "night");
	const u32 night = entry_value(L, -1);
	lua_pop(L, 2);
	const u8 light = (u8)((day & 0x0F) | ((night & 0x0F) << 4));
	v3s16 pmin, pmax;
	lighting_box(L, o->m_vm, 3, 4, pmin, pmax);
	Mapgen mg;
	mg.vm = o->m_vm;
	mg.setLighting(light, pmin, pmax);
	return 0;
}

int LuaVoxelManip::l_was_modified(lua_State *L)
{
	LuaVoxelManip *o = checkObject(L);
	if (!o->m_is_mapgen_vm)
		log_deprecated(L, "was_modified called for a non-mapgen VoxelManip object", 1, false);
	lua_pushboolean(L, o->m_vm->m_dirty);
	return 1;
}

int LuaVoxelManip::l_get_emerged_area(lua_State *L)
{
	push_area(L, checkObject(L)->m_vm->m_area);
	return 2;
}

int LuaVoxelManip::l_close(lua_State *L)
{
	LuaVoxelManip *o = checkObject(L);
	if (o->m_is_mapgen_vm)
		throw LuaError("Cannot dispose of mapgen VoxelManip object");
	o->m_vm->clear();
	return 0;
}

void *LuaVoxelManip::packIn(lua_State *L, int idx)
{
	LuaVoxelManip *o = checkObject(L, idx);
	if (o->m_is_mapgen_vm)
		throw LuaError("nope");
	return o->m_vm->clone().release();
}

void LuaVoxelManip::packOut(lua_State *L, void *ptr)
{
	std::unique_ptr<MMVManip> vm(static_cast<MMVManip *>(ptr));
	if (!L)
		return;
	Environment *env = getEnv(L);
	vm->reparent(env ? &env->getMap() : nullptr);
	LuaVoxelManip **block = push_userdata_box<LuaVoxelManip>(L);
	*block = new LuaVoxelManip(vm.release(), false);
}

void LuaVoxelManip::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"read_from_map", l_read_from_map},
		{"initialize", l_initialize},
		{"get_data", l_get_data},
		{"set_data", l_set_data},
		{"get_node_at", l_get_node_at},
		{"set_node_at", l_set_node_at},
		{"write_to_map", l_write_to_map},
		{"update_map", l_update_map},
		{"update_liquids", l_update_liquids},
		{"calc_lighting", l_calc_lighting},
		{"set_lighting", l_set_lighting},
		{"get_light_data", l_get_light_data},
		{"set_light_data", l_set_light_data},
		{"get_param2_data", l_get_param2_data},
		{"set_param2_data", l_set_param2_data},
		{"was_modified", l_was_modified},
		{"get_emerged_area", l_get_emerged_area},
		{"close", l_close},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<LuaVoxelManip>(L, methods, metamethods);
	lua_register(L, className, create_object);
	script_register_packer(L, className, packIn, packOut);
}

void register_map_generation_classes(lua_State *L)
{
	register_generator_classes(L);
	LuaVoxelManip::Register(L);
}

void register_map_generation_classes_async(lua_State *L, int)
{
	register_map_generation_classes(L);
}
