// The engine's own generation steps on a script's voxel manipulator: the
// registered ores and decorations, a schematic, an L-system tree. On an
// emerge thread they use the thread's own copies of the registries, so
// threads never share a definition object (ores and decorations keep noise
// buffers).
#include <algorithm>
#include <memory>

#include "base/system/log.h"
#include "mapgen/decoration.h"
#include "mapgen/mapgen.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "mapgen/treegen.h"
#include "script/convert/field_getters.h"
#include "script/convert/mapgen_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "server/lua/lua_voxelmanip.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/world/emerge.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace
{

// The box of arguments pos1 and pos2, each defaulting to the manipulator's
// area without its one-block border, sorted per axis.
VoxelArea read_box(lua_State *L, int pos1, int pos2, const VoxelArea &area)
{
	const v3s16 border(MAP_BLOCKSIZE, MAP_BLOCKSIZE, MAP_BLOCKSIZE);
	v3s16 a = lua_istable(L, pos1) ? check_v3s16(L, pos1) : area.MinEdge + border;
	v3s16 b = lua_istable(L, pos2) ? check_v3s16(L, pos2) : area.MaxEdge - border;
	return VoxelArea(v3s16(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z)),
			v3s16(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z)));
}

void check_inside(const MMVManip *vm, const VoxelArea &box)
{
	if (!vm->m_area.contains(box))
		throw LuaError("Specified voxel area out of VoxelManipulator bounds");
}

// The generator's own manipulator is put back also when a step throws.
class ManipulatorSwap
{
public:
	ManipulatorSwap(Mapgen *mg, MMVManip *vm) : m_mg(mg), m_previous(mg->vm) { mg->vm = vm; }
	~ManipulatorSwap() { m_mg->vm = m_previous; }
	ManipulatorSwap(const ManipulatorSwap &) = delete;
	ManipulatorSwap &operator=(const ManipulatorSwap &) = delete;

private:
	Mapgen *m_mg;
	MMVManip *m_previous;
};

} // namespace

int ModApiMapgen::l_generate_ores(lua_State *L)
{
	EmergeManager *emerge = getEmergeManager(L);
	if (!emerge->mapgen_params)
		return 0;
	MMVManip *vm = LuaVoxelManip::checkManip(L, 1);

	Mapgen *calling = getCallingMapgen(L);
	const OreManager *oremgr = calling && calling->emerge_params ?
			calling->emerge_params->oremgr.get() :
			emerge->getOreManager();
	const s32 seed = (s32)emerge->mapgen_params->seed;

	const VoxelArea box = read_box(L, 2, 3, vm->m_area);
	check_inside(vm, box);

	u32 blockseed = Mapgen::getBlockSeed(box.MinEdge, seed);
	for (size_t i = 0; i < oremgr->getNumObjects(); i++) {
		// Ores belong to the calling thread (its clones, or the server
		// thread's master registry): their noise buffers are free to use.
		auto *ore = static_cast<Ore *>(oremgr->getRaw((u32)i));
		if (!ore)
			continue;
		const u32 ore_seed = blockseed++;
		if (box.MinEdge.Y > ore->y_max || box.MaxEdge.Y < ore->y_min)
			continue;
		const s16 ymin = std::max<s16>(box.MinEdge.Y, ore->y_min);
		const s16 ymax = std::min<s16>(box.MaxEdge.Y, ore->y_max);
		if (ymax - ymin < ore->clust_size)
			continue;
		ore->generate(vm, seed, ore_seed, v3s16(box.MinEdge.X, ymin, box.MinEdge.Z),
				v3s16(box.MaxEdge.X, ymax, box.MaxEdge.Z), nullptr);
	}
	return 0;
}

int ModApiMapgen::l_generate_decorations(lua_State *L)
{
	EmergeManager *emerge = getEmergeManager(L);
	if (!emerge->mapgen_params)
		return 0;
	MMVManip *vm = LuaVoxelManip::checkManip(L, 1);
	const bool use_mapgen_biomes = !lua_isnoneornil(L, 4) && lua_toboolean(L, 4);

	Mapgen *calling = getCallingMapgen(L);
	const DecorationManager *decomgr = calling && calling->emerge_params ?
			calling->emerge_params->decomgr.get() :
			emerge->getDecorationManager();
	if (use_mapgen_biomes && (!calling || !calling->vm))
		throw LuaError("use_mapgen_biomes specified outside a map generation context");

	Mapgen scratch;
	scratch.seed = (s32)emerge->mapgen_params->seed;
	scratch.ndef = emerge->ndef;
	scratch.water_level = emerge->mapgen_params->water_level;
	Mapgen *mg = use_mapgen_biomes ? calling : &scratch;

	const VoxelArea box = read_box(L, 2, 3, vm->m_area);
	if (use_mapgen_biomes) {
		const v3s16 border(MAP_BLOCKSIZE, MAP_BLOCKSIZE, MAP_BLOCKSIZE);
		const VoxelArea &chunk = calling->vm->m_area;
		if (box.MinEdge != chunk.MinEdge + border || box.MaxEdge != chunk.MaxEdge - border)
			throw LuaError("use_mapgen_biomes requires extents matching chunk area");
	}
	// The generator's buffers cover its chunk: a smaller manipulator would
	// be written past its end in either mode.
	check_inside(vm, box);

	ManipulatorSwap swap(mg, vm);
	u32 blockseed = Mapgen::getBlockSeed(box.MinEdge, use_mapgen_biomes ? 0 : scratch.seed);
	for (size_t i = 0; i < decomgr->getNumObjects(); i++) {
		auto *deco = static_cast<Decoration *>(decomgr->getRaw((u32)i));
		if (!deco)
			continue;
		deco->placeDeco(mg, blockseed++, box.MinEdge, box.MaxEdge);
	}
	return 0;
}

int ModApiMapgen::l_place_schematic_on_vmanip(lua_State *L)
{
	Mapgen *calling = getCallingMapgen(L);
	SchematicManager *schemmgr = calling && calling->emerge_params &&
					calling->emerge_params->schemmgr ?
			calling->emerge_params->schemmgr.get() :
			getSchematicManager(L);

	MMVManip *vm = LuaVoxelManip::checkManip(L, 1);
	const v3s16 pos = check_v3s16(L, 2);

	int rotation = ROTATE_0;
	if (!lua_isnoneornil(L, 4)) {
		const char *text = luaL_checklstring(L, 4, nullptr);
		if (!string_to_enum(es_Rotation, rotation, text))
			rotation = ROTATE_0;
	}
	const bool force_placement = lua_isboolean(L, 6) ? lua_toboolean(L, 6) : true;
	StringMap replacements;
	if (lua_istable(L, 5))
		read_schematic_replacements(L, 5, &replacements);

	Schematic *schem = get_or_load_schematic(L, 3, schemmgr, &replacements);
	if (!schem) {
		errorstream << "place_schematic: failed to get schematic" << std::endl;
		return 0;
	}

	u32 flags = 0;
	read_flags(L, 7, flagdesc_deco, &flags, nullptr);

	lua_pushboolean(L, schem->placeOnVManip(vm, pos, flags, (Rotation)rotation,
			force_placement));
	return 1;
}

int ModApiMapgen::l_spawn_tree_on_vmanip(lua_State *L)
{
	MMVManip *vm = LuaVoxelManip::checkManip(L, 1);
	const v3s16 pos = read_v3s16(L, 2);

	treegen::TreeDef tree;
	if (!read_tree_def(L, 3, getEmergeManager(L)->ndef, tree))
		return 0;

	switch (treegen::make_ltree(*vm, pos, tree)) {
	case treegen::SUCCESS:
		lua_pushboolean(L, true);
		return 1;
	case treegen::UNBALANCED_BRACKETS:
		throw LuaError("spawn_tree_on_vmanip(): closing ']' has no matching opening bracket");
	default:
		throw LuaError("spawn_tree_on_vmanip(): unknown error");
	}
}
