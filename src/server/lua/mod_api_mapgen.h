// The map generation functions of the Lua API: what a game asks of the
// world's generator (edges, chunk size, seed, spawn level, biome, heat and
// humidity at a point), the per-world map settings it may change while it
// loads, the generation notifications it wants, the generator's buffers
// inside a generation callback, and schematics (read from files and
// tables, registered, captured from the map, placed, written out).
//
// Two Lua states carry these functions: the server's (Initialize) and the
// state of each emerge thread (InitializeEmerge), which sees only what a
// generator may use while it generates in parallel with the server.
//
// The registration of biomes, ores and decorations lives in
// mod_api_mapgen_registration.cpp, the generation functions over voxel
// manipulators (generate_ores, generate_decorations,
// place_schematic_on_vmanip, spawn_tree_on_vmanip) in
// mod_api_mapgen_vmanip.cpp.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/text/string.h"
#include "script/lua/mod_api_base.h"

class EmergeManager;
class Mapgen;
class NodeDefManager;
class ObjDef;
class ObjDefManager;
class Biome;
class BiomeManager;
class Schematic;
class SchematicManager;

// Names to replacement names, for the nodes of a schematic.
typedef std::unordered_map<std::string, std::string> StringMap;

class ModApiMapgen : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);
	static void InitializeEmerge(lua_State *L, int top);

	static const EnumString es_BiomeTerrainType[];
	static const EnumString es_DecorationType[];
	static const EnumString es_OreType[];
	static const EnumString es_MapgenObject[];
	static const EnumString es_Rotation[];
	static const EnumString es_SchematicFormatType[];

	// The emerge manager of the state: the thread's in an emerge state,
	// the server's otherwise; LuaError when the state has neither.
	static EmergeManager *getEmergeManager(lua_State *L);
	// The generator that runs on the calling thread, or null.
	static Mapgen *getCallingMapgen(lua_State *L);
	// The schematic registry the state's functions use: the emerge
	// thread's own clone in an emerge state, the server's master
	// registry otherwise.
	static SchematicManager *getSchematicManager(lua_State *L);

	// The registered object of the manager that the value at index names:
	// by handle for a number (numeric strings included), by name
	// (ignoring ASCII case) for another string; null otherwise.
	static ObjDef *get_objdef(lua_State *L, int index, const ObjDefManager *objmgr);

	// A new schematic, owned by the caller, from the value at index: a
	// schematic table, or a file name (relative ones are taken in the
	// current mod's folder); null for other values and for files that
	// cannot be read. ndef and replacements may be null.
	static Schematic *load_schematic(lua_State *L, int index, const NodeDefManager *ndef,
			StringMap *replacements);
	// The registered schematic the value names, else one loaded from it
	// and registered with the manager; null when neither works.
	static Schematic *get_or_load_schematic(lua_State *L, int index,
			SchematicManager *schemmgr, StringMap *replacements);
	// Reads the replacement table at index (-1 or positive): a map of
	// names, or an array of {from, to} pairs, or both mixed. The first
	// pair met for a name stays.
	static void read_schematic_replacements(lua_State *L, int index, StringMap *replacements);

	// A new biome, owned by the caller, from the table at index (null for
	// anything else); its node names wait in ndef's resolver queue.
	static Biome *read_biome_def(lua_State *L, int index, const NodeDefManager *ndef);
	// Reads the biome list on top of the stack into the set of biome
	// indices; a biome table in it is registered on the spot. Returns the
	// number of entries that named no biome.
	static size_t get_biome_list(lua_State *L, BiomeManager *bmgr,
			std::unordered_set<u16> *set);

	// Visits entries 1, 2, ... of the array at the absolute index up to the
	// first nil, each on top of the stack while `visit` runs (which must
	// leave the stack as it found it).
	static void forEachArrayEntry(lua_State *L, int table, const std::function<void()> &visit);

private:
	static void registerFunctions(lua_State *L, int top, bool emerge_state);

	// Queries
	static int l_get_biome_id(lua_State *L);
	static int l_get_biome_name(lua_State *L);
	static int l_get_heat(lua_State *L);
	static int l_get_humidity(lua_State *L);
	static int l_get_biome_data(lua_State *L);
	static int l_get_decoration_id(lua_State *L);
	static int l_get_mapgen_object(lua_State *L);
	static int l_get_spawn_level(lua_State *L);
	static int l_get_seed(lua_State *L);

	// Map settings
	static int l_get_mapgen_params(lua_State *L);
	static int l_set_mapgen_params(lua_State *L);
	static int l_get_mapgen_edges(lua_State *L);
	static int l_get_mapgen_chunksize(lua_State *L);
	static int l_get_mapgen_setting(lua_State *L);
	static int l_set_mapgen_setting(lua_State *L);
	static int l_get_mapgen_setting_noiseparams(lua_State *L);
	static int l_set_mapgen_setting_noiseparams(lua_State *L);
	static int l_set_noiseparams(lua_State *L);
	static int l_get_noiseparams(lua_State *L);

	// Generation notifications
	static int l_set_gen_notify(lua_State *L);
	static int l_get_gen_notify(lua_State *L);
	static int l_save_gen_notify(lua_State *L);

	// Registration (mod_api_mapgen_registration.cpp)
	static int l_register_biome(lua_State *L);
	static int l_register_ore(lua_State *L);
	static int l_register_decoration(lua_State *L);
	static int l_clear_registered_biomes(lua_State *L);
	static int l_clear_registered_ores(lua_State *L);
	static int l_clear_registered_decorations(lua_State *L);
	static int l_clear_registered_schematics(lua_State *L);

	// Generation over voxel manipulators (mod_api_mapgen_vmanip.cpp)
	static int l_generate_ores(lua_State *L);
	static int l_generate_decorations(lua_State *L);
	static int l_place_schematic_on_vmanip(lua_State *L);
	static int l_spawn_tree_on_vmanip(lua_State *L);

	// Schematics (mod_api_mapgen_schematics.cpp)
	static int l_register_schematic(lua_State *L);
	static int l_create_schematic(lua_State *L);
	static int l_place_schematic(lua_State *L);
	static int l_serialize_schematic(lua_State *L);
	static int l_read_schematic(lua_State *L);

	// The schematic table reader of load_schematic.
	static Schematic *read_schematic_def(lua_State *L, int index, const NodeDefManager *ndef,
			StringMap *replacements);
};
