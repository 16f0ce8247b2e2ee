// Games describe biomes, ores and decorations as Lua tables while they
// load; these functions turn the tables into the generators' objects and
// register them. Node names wait in the node definition manager's resolver
// queue until every node is registered.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "mapgen/biome.h"
#include "mapgen/decoration.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "mapgen/treegen.h"
#include "script/convert/field_getters.h"
#include "script/convert/mapgen_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/world/emerge.h"
#include "world/nodes/nodedef.h"

const EnumString ModApiMapgen::es_BiomeTerrainType[] = {
	{BIOMETYPE_NORMAL, "normal"},
	{0, nullptr},
};

const EnumString ModApiMapgen::es_DecorationType[] = {
	{DECO_SIMPLE, "simple"},
	{DECO_SCHEMATIC, "schematic"},
	{DECO_LSYSTEM, "lsystem"},
	{0, nullptr},
};

const EnumString ModApiMapgen::es_OreType[] = {
	{ORE_SCATTER, "scatter"},
	{ORE_SHEET, "sheet"},
	{ORE_PUFF, "puff"},
	{ORE_BLOB, "blob"},
	{ORE_VEIN, "vein"},
	{ORE_STRATUM, "stratum"},
	{0, nullptr},
};

namespace
{

// The registries are cloned into every emerge thread when the generators
// are made; the emerge manager ends the process when a script asks for a
// writable registry afterwards, so such calls are refused here first.
EmergeManager *emerge_for_writing(lua_State *L, const char *function)
{
	EmergeManager *emerge = ModApiMapgen::getEmergeManager(L);
	if (emerge->getBiomeGen())
		throw LuaError(std::string(function) +
				": the generation registries can only change while the mods load");
	return emerge;
}

// Appends the names of the field to the resolver's list as one group.
size_t read_name_group(lua_State *L, int table, const char *field, NodeResolver *nr)
{
	const size_t count = getstringlistfield(L, table, field, &nr->m_node_names);
	nr->m_list_sizes.push_back(count);
	return count;
}

void read_single_name(lua_State *L, int table, const char *field, NodeResolver *nr)
{
	nr->m_node_names.push_back(getstringfield_default(L, table, field, ""));
}

// "noise_params" into the record; true when the table held one.
bool read_noise_field(lua_State *L, int table, const char *field, NoiseParams *np)
{
	lua_getfield(L, table, field);
	const bool read = read_noiseparams(L, -1, np);
	lua_pop(L, 1);
	return read;
}

// The new key's value, or else the deprecated key's with its report.
template <typename T>
void read_with_deprecated(lua_State *L, int table, const char *key, const char *old_key,
		const std::string &ore_name, T &value)
{
	if (getintfield(L, table, key, value))
		return;
	if (getintfield(L, table, old_key, value))
		log_deprecated(L, std::string("Field \"") + old_key + "\" on ore " + ore_name +
				" is deprecated, use \"" + key + "\" instead.", 2, false);
}

// "biomes" of the definition into the set.
size_t read_biomes_field(lua_State *L, int table, BiomeManager *bmgr,
		std::unordered_set<biome_t> *set)
{
	lua_getfield(L, table, "biomes");
	const size_t failed = ModApiMapgen::get_biome_list(L, bmgr, set);
	lua_pop(L, 1);
	return failed;
}

// The text a biome list entry is reported with.
std::string entry_text(lua_State *L, int index)
{
	if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
		return lua_tostring(L, index);
	return "";
}

// Biome maps hold a biome's index in a biome_t: a biome past that range
// would read back as another one there, so it is refused like one past a
// full registry.
u32 add_biome(BiomeManager *bmgr, Biome *biome)
{
	if (bmgr->getNumObjects() > std::numeric_limits<biome_t>::max())
		return OBJDEF_INVALID_HANDLE;
	return bmgr->add(biome);
}

// A biome the value names (handle or name), else one read from a biome
// table and registered now; null when neither works.
Biome *resolve_biome(lua_State *L, int index, BiomeManager *bmgr)
{
	if (auto *biome = static_cast<Biome *>(ModApiMapgen::get_objdef(L, index, bmgr)))
		return biome;
	std::unique_ptr<Biome> biome(ModApiMapgen::read_biome_def(L, index, bmgr->getNodeDef()));
	if (!biome || add_biome(bmgr, biome.get()) == OBJDEF_INVALID_HANDLE)
		return nullptr;
	return biome.release();
}

// The decoration kinds' own fields; false ends the registration.
bool read_simple_deco(lua_State *L, int table, DecoSimple *deco)
{
	deco->height = 1;
	getintfield(L, table, "height", deco->height);
	getintfield(L, table, "height_max", deco->height_max);
	if (deco->height <= 0) {
		errorstream << "register_decoration: simple decoration height"
				" must be greater than 0" << std::endl;
		return false;
	}
	if (read_name_group(L, table, "decoration", deco) == 0) {
		errorstream << "register_decoration: no decoration nodes defined" << std::endl;
		return false;
	}
	s64 param2 = 0, param2_max = 0;
	getintfield_s64(L, table, "param2", param2);
	getintfield_s64(L, table, "param2_max", param2_max);
	if (param2 < 0 || param2 > 255 || param2_max < 0 || param2_max > 255) {
		errorstream << "register_decoration: param2 or param2_max out of bounds (0-255)"
				<< std::endl;
		return false;
	}
	deco->param2 = (u8)param2;
	deco->param2_max = (u8)param2_max;
	return true;
}

bool read_schematic_deco(lua_State *L, int table, DecoSchematic *deco,
		SchematicManager *schemmgr)
{
	deco->rotation = (Rotation)getenumfield(L, table, "rotation", ModApiMapgen::es_Rotation,
			ROTATE_0);

	StringMap replacements;
	lua_getfield(L, table, "replacements");
	if (lua_istable(L, -1))
		ModApiMapgen::read_schematic_replacements(L, -1, &replacements);
	lua_pop(L, 1);

	lua_getfield(L, table, "schematic");
	const int value = lua_gettop(L);
	Schematic *schem = static_cast<Schematic *>(ModApiMapgen::get_objdef(L, value, schemmgr));
	if (!schem) {
		std::unique_ptr<Schematic> loaded(ModApiMapgen::load_schematic(L, value,
				schemmgr->getNodeDef(), &replacements));
		if (loaded && schemmgr->add(loaded.get()) != OBJDEF_INVALID_HANDLE)
			schem = loaded.release();
	}
	lua_settop(L, value - 1);
	deco->schematic = schem;
	return schem != nullptr;
}

bool read_lsystem_deco(lua_State *L, int table, DecoLSystem *deco,
		const NodeDefManager *ndef)
{
	auto tree = std::make_shared<treegen::TreeDef>();
	lua_getfield(L, table, "treedef");
	const bool read = read_tree_def(L, -1, ndef, *tree);
	lua_pop(L, 1);
	if (!read)
		return false;
	deco->tree_def = std::move(tree);
	return true;
}

} // namespace

Biome *ModApiMapgen::read_biome_def(lua_State *L, int index, const NodeDefManager *ndef)
{
	if (!lua_istable(L, index))
		return nullptr;
	if (index < 0)
		index = lua_gettop(L) + 1 + index;

	const BiomeType type = (BiomeType)getenumfield(L, index, "type", es_BiomeTerrainType,
			BIOMETYPE_NORMAL);
	(void)type; // one kind so far
	auto *b = new Biome;
	getstringfield(L, index, "name", b->name);
	getintfield(L, index, "depth_top", b->depth_top);
	getintfield(L, index, "depth_filler", b->depth_filler);
	getintfield(L, index, "depth_water_top", b->depth_water_top);
	getintfield(L, index, "depth_riverbed", b->depth_riverbed);
	getfloatfield(L, index, "heat_point", b->heat_point);
	getfloatfield(L, index, "humidity_point", b->humidity_point);
	getintfield(L, index, "vertical_blend", b->vertical_blend);
	getfloatfield(L, index, "weight", b->weight);
	b->min_pos = getv3s16field_default(L, index, "min_pos", b->min_pos);
	getintfield(L, index, "y_min", b->min_pos.Y);
	b->max_pos = getv3s16field_default(L, index, "max_pos", b->max_pos);
	getintfield(L, index, "y_max", b->max_pos.Y);

	for (const char *field : {"node_top", "node_filler", "node_stone", "node_water_top",
			     "node_water", "node_river_water", "node_riverbed", "node_dust"})
		read_single_name(L, index, field, b);
	if (read_name_group(L, index, "node_cave_liquid", b) == 0) {
		b->m_node_names.push_back("ignore");
		b->m_list_sizes.back() = 1;
	}
	for (const char *field : {"node_dungeon", "node_dungeon_alt", "node_dungeon_stair"})
		read_single_name(L, index, field, b);

	if (ndef)
		ndef->pendNodeResolve(b);
	return b;
}

size_t ModApiMapgen::get_biome_list(lua_State *L, BiomeManager *bmgr,
		std::unordered_set<u16> *set)
{
	const int value = lua_gettop(L);
	if (lua_isnil(L, value))
		return 0;

	// Only a table has fields to look at: a handle or a name is one biome.
	bool is_list = false;
	if (lua_istable(L, value)) {
		lua_getfield(L, value, "name");
		is_list = lua_isnil(L, -1);
		lua_pop(L, 1);
	}

	if (!is_list) {
		Biome *biome = resolve_biome(L, value, bmgr);
		if (!biome) {
			warningstream << "get_biome_list: failed to get biome '" << entry_text(L, value)
					<< "'." << std::endl;
			return 1;
		}
		set->insert((u16)biome->index);
		return 0;
	}

	size_t failed = 0;
	forEachArrayEntry(L, value, [&] {
		Biome *biome = resolve_biome(L, -1, bmgr);
		if (!biome) {
			warningstream << "get_biome_list: failed to get biome '" << entry_text(L, -1)
					<< "'" << std::endl;
			failed++;
			return;
		}
		set->insert((u16)biome->index);
	});
	return failed;
}

int ModApiMapgen::l_register_biome(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	BiomeManager *bmgr = emerge_for_writing(L, "register_biome")->getWritableBiomeManager();

	std::unique_ptr<Biome> biome(read_biome_def(L, 1, bmgr->getNodeDef()));
	const u32 handle = add_biome(bmgr, biome.get());
	if (handle == OBJDEF_INVALID_HANDLE)
		return 0;
	biome.release();
	lua_pushinteger(L, handle);
	return 1;
}

int ModApiMapgen::l_register_ore(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	const int table = 1;
	EmergeManager *emerge = emerge_for_writing(L, "register_ore");
	BiomeManager *bmgr = emerge->getWritableBiomeManager();
	OreManager *oremgr = emerge->getWritableOreManager();

	const std::string type_text = getstringfield_default(L, table, "ore_type", "nil");
	int type;
	if (!string_to_enum(es_OreType, type, type_text))
		throw LuaError("register_ore: unknown oretype \"" + type_text + "\"");

	std::unique_ptr<Ore> ore(OreManager::create((OreType)type));
	getstringfield(L, table, "name", ore->name);
	ore->ore_param2 = 0;
	ore->clust_scarcity = 1;
	ore->clust_num_ores = 1;
	ore->clust_size = 0;
	getintfield(L, table, "ore_param2", ore->ore_param2);
	getintfield(L, table, "clust_scarcity", ore->clust_scarcity);
	getintfield(L, table, "clust_num_ores", ore->clust_num_ores);
	getintfield(L, table, "clust_size", ore->clust_size);
	ore->flags = 0;

	ore->noise_threshold = 0.0f;
	if (!getfloatfield(L, table, "noise_threshold", ore->noise_threshold) &&
			getfloatfield(L, table, "noise_threshhold", ore->noise_threshold))
		log_deprecated(L, "Field \"noise_threshhold\" on ore " + ore->name +
				" is deprecated, use \"noise_threshold\" instead.", 2, false);
	ore->y_min = -31000;
	ore->y_max = 31000;
	read_with_deprecated(L, table, "y_min", "height_min", ore->name, ore->y_min);
	read_with_deprecated(L, table, "y_max", "height_max", ore->name, ore->y_max);

	if (ore->clust_scarcity == 0 || ore->clust_num_ores <= 0) {
		errorstream << "register_ore: clust_scarcity and clust_num_ores"
				"must be greater than 0" << std::endl;
		return 0;
	}

	getflagsfield(L, table, "flags", flagdesc_ore, &ore->flags, nullptr);
	if (read_biomes_field(L, table, bmgr, &ore->biomes))
		infostream << "register_ore: couldn't get all biomes " << std::endl;

	ore->noise_params = NoiseParams();
	if (read_noise_field(L, table, "noise_params", &ore->noise_params))
		ore->flags |= ORE_FLAG_NOISE;
	else if (ore->requires_noise)
		log_deprecated(L, "register_ore: ore type requires 'noise_params' but it is not "
				"specified, falling back to defaults", 2, false);

	switch (type) {
	case ORE_SHEET: {
		auto *sheet = static_cast<OreSheet *>(ore.get());
		sheet->column_height_min = 1;
		sheet->column_height_max = (u16)ore->clust_size;
		getintfield(L, table, "column_height_min", sheet->column_height_min);
		getintfield(L, table, "column_height_max", sheet->column_height_max);
		sheet->column_midpoint_factor = 0.5f;
		getfloatfield(L, table, "column_midpoint_factor", sheet->column_midpoint_factor);
		break;
	}
	case ORE_PUFF: {
		auto *puff = static_cast<OrePuff *>(ore.get());
		read_noise_field(L, table, "np_puff_top", &puff->np_puff_top);
		read_noise_field(L, table, "np_puff_bottom", &puff->np_puff_bottom);
		break;
	}
	case ORE_VEIN: {
		auto *vein = static_cast<OreVein *>(ore.get());
		vein->random_factor = 1.0f;
		getfloatfield(L, table, "random_factor", vein->random_factor);
		break;
	}
	case ORE_STRATUM: {
		auto *stratum = static_cast<OreStratum *>(ore.get());
		if (read_noise_field(L, table, "np_stratum_thickness",
				    &stratum->np_stratum_thickness))
			ore->flags |= ORE_FLAG_THICKNESS_NOISE;
		stratum->stratum_thickness = 8;
		getintfield(L, table, "stratum_thickness", stratum->stratum_thickness);
		break;
	}
	default:
		break;
	}

	const u32 handle = oremgr->add(ore.get());
	if (handle == OBJDEF_INVALID_HANDLE)
		return 0;
	Ore *registered = ore.release();

	read_single_name(L, table, "ore", registered);
	read_name_group(L, table, "wherein", registered);
	if (const NodeDefManager *ndef = oremgr->getNodeDef())
		ndef->pendNodeResolve(registered);

	lua_pushinteger(L, handle);
	return 1;
}

int ModApiMapgen::l_register_decoration(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	const int table = 1;
	EmergeManager *emerge = emerge_for_writing(L, "register_decoration");
	DecorationManager *decomgr = emerge->getWritableDecorationManager();
	BiomeManager *bmgr = emerge->getWritableBiomeManager();
	SchematicManager *schemmgr = emerge->getWritableSchematicManager();

	const int type = getenumfield(L, table, "deco_type", es_DecorationType, -1);
	if (type != DECO_SIMPLE && type != DECO_SCHEMATIC && type != DECO_LSYSTEM) {
		errorstream << "register_decoration: decoration placement type " << type
				<< " not implemented" << std::endl;
		return 0;
	}

	std::unique_ptr<Decoration> deco(DecorationManager::create((DecorationType)type));
	getstringfield(L, table, "name", deco->name);
	deco->fill_ratio = 0.02f;
	deco->y_min = -31000;
	deco->y_max = 31000;
	deco->num_spawn_by = -1;
	deco->place_offset_y = 0;
	deco->check_offset = -1;
	deco->sidelen = 8;
	getfloatfield(L, table, "fill_ratio", deco->fill_ratio);
	getintfield(L, table, "y_min", deco->y_min);
	getintfield(L, table, "y_max", deco->y_max);
	getintfield(L, table, "num_spawn_by", deco->num_spawn_by);
	getintfield(L, table, "place_offset_y", deco->place_offset_y);
	getintfield(L, table, "check_offset", deco->check_offset);
	if (getintfield(L, table, "sidelen", deco->sidelen) && deco->sidelen <= 0) {
		errorstream << "register_decoration: sidelen must be greater than 0" << std::endl;
		return 0;
	}

	read_name_group(L, table, "place_on", deco.get());
	deco->flags = 0;
	getflagsfield(L, table, "flags", flagdesc_deco, &deco->flags, nullptr);
	deco->noise_params = NoiseParams();
	if (read_noise_field(L, table, "noise_params", &deco->noise_params))
		deco->flags |= DECO_FLAG_NOISE;
	if (read_biomes_field(L, table, bmgr, &deco->biomes))
		infostream << "register_decoration: couldn't get all biomes " << std::endl;
	if (read_name_group(L, table, "spawn_by", deco.get()) == 0 && deco->num_spawn_by != -1)
		errorstream << "register_decoration: no spawn_by nodes defined,"
				" but num_spawn_by specified" << std::endl;

	if (deco->check_offset < -1 || deco->check_offset > 1) {
		deco.reset();
		luaL_error(L, "register_decoration: check_offset out of range!  "
				"Allowed values: [-1, 0, 1]");
	}

	bool complete = false;
	switch (type) {
	case DECO_SIMPLE:
		complete = read_simple_deco(L, table, static_cast<DecoSimple *>(deco.get()));
		break;
	case DECO_SCHEMATIC:
		complete = read_schematic_deco(L, table, static_cast<DecoSchematic *>(deco.get()),
				schemmgr);
		break;
	case DECO_LSYSTEM:
		complete = read_lsystem_deco(L, table, static_cast<DecoLSystem *>(deco.get()),
				decomgr->getNodeDef());
		break;
	}
	if (!complete)
		return 0;

	if (const NodeDefManager *ndef = decomgr->getNodeDef())
		ndef->pendNodeResolve(deco.get());
	const u32 handle = decomgr->add(deco.get());
	if (handle == OBJDEF_INVALID_HANDLE)
		return 0;
	deco.release();
	lua_pushinteger(L, handle);
	return 1;
}

int ModApiMapgen::l_clear_registered_biomes(lua_State *L)
{
	emerge_for_writing(L, "clear_registered_biomes")->getWritableBiomeManager()->clear();
	return 0;
}

int ModApiMapgen::l_clear_registered_ores(lua_State *L)
{
	emerge_for_writing(L, "clear_registered_ores")->getWritableOreManager()->clear();
	return 0;
}

int ModApiMapgen::l_clear_registered_decorations(lua_State *L)
{
	emerge_for_writing(L, "clear_registered_decorations")
			->getWritableDecorationManager()
			->clear();
	return 0;
}

int ModApiMapgen::l_clear_registered_schematics(lua_State *L)
{
	emerge_for_writing(L, "clear_registered_schematics")->getWritableSchematicManager()->clear();
	return 0;
}
