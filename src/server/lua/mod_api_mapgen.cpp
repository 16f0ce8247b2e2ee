#include "server/lua/mod_api_mapgen.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/settings/noise_params.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "mapgen/biome.h"
#include "mapgen/decoration.h"
#include "mapgen/mapgen.h"
#include "mapgen/mapgen_basic.h"
#include "mapgen/schematic.h"
#include "script/convert/field_getters.h"
#include "script/convert/mapgen_converters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/core/server.h"
#include "server/lua/lua_voxelmanip.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/map_settings_manager.h"

const EnumString ModApiMapgen::es_MapgenObject[] = {
	{0, "voxelmanip"},
	{1, "heightmap"},
	{2, "biomemap"},
	{3, "heatmap"},
	{4, "humiditymap"},
	{5, "gennotify"},
	{0, nullptr},
};

const EnumString ModApiMapgen::es_Rotation[] = {
	{ROTATE_0, "0"},
	{ROTATE_90, "90"},
	{ROTATE_180, "180"},
	{ROTATE_270, "270"},
	{ROTATE_RAND, "random"},
	{0, nullptr},
};

const EnumString ModApiMapgen::es_SchematicFormatType[] = {
	{0, "handle"},
	{1, "zms"},
	{2, "lua"},
	{0, nullptr},
};

namespace
{

enum MapgenObject
{
	MGOBJ_VMANIP = 0,
	MGOBJ_HEIGHTMAP = 1,
	MGOBJ_BIOMEMAP = 2,
	MGOBJ_HEATMAP = 3,
	MGOBJ_HUMIDMAP = 4,
	MGOBJ_GENNOTIFY = 5,
};

// The column a spawn level query answers with for an unsuitable column.
constexpr int UNSUITABLE_SPAWN_LEVEL = MAX_MAP_GENERATION_LIMIT;
// The largest chunk size the map settings allow, per axis in blocks.
constexpr lua_Integer MAX_CHUNK_SIZE = 999;

// The noise parameters a function starts from when it reads or writes a
// noise description.
NoiseParams default_noiseparams()
{
	return NoiseParams(0, 1, v3f(250, 250, 250), 12345, 3, 0.6f, 2.0f);
}

MapSettingsManager *map_settings_of(lua_State *L)
{
	MapSettingsManager *settings = ModApiMapgen::getEmergeManager(L)->map_settings_mgr;
	if (!settings)
		throw LuaError("This server has no map settings");
	return settings;
}

// override_meta of the settings writers: argument idx unless absent or nil.
bool read_override_meta(lua_State *L, int idx)
{
	return !lua_isnoneornil(L, idx) && lua_toboolean(L, idx);
}

// The biome generator a point query uses: the thread's own in an emerge
// state, the manager's (once the generators exist) in the server state.
const BiomeGenOriginal *point_biome_gen(lua_State *L)
{
	const BiomeGen *gen = nullptr;
	if (EmergeThread *thread = ModApiBase::getEmergeThread(L)) {
		Mapgen *mg = thread->getMapgen();
		if (mg && mg->emerge_params)
			gen = mg->emerge_params->biomegen.get();
	} else {
		gen = ModApiMapgen::getEmergeManager(L)->getBiomeGen();
	}
	return dynamic_cast<const BiomeGenOriginal *>(gen);
}

// get_heat and get_humidity: the value at argument 1, or nothing without
// a biome generator.
int push_climate_at(lua_State *L, float (BiomeGenOriginal::*calc)(v3s16) const)
{
	const v3s16 pos = read_v3s16(L, 1);
	const BiomeGenOriginal *gen = point_biome_gen(L);
	if (!gen)
		return 0;
	lua_pushnumber(L, (gen->*calc)(pos));
	return 1;
}

template <typename T>
void push_array(lua_State *L, const T *values, size_t count)
{
	lua_createtable(L, (int)count, 0);
	for (size_t i = 0; i < count; i++) {
		lua_pushnumber(L, (lua_Number)values[i]);
		lua_rawseti(L, -2, (int)i + 1);
	}
}

void push_gennotify(lua_State *L, const GenerateNotifier &notifier)
{
	std::map<std::string, std::vector<v3s16>> events;
	notifier.getEvents(events);

	lua_createtable(L, 0, (int)events.size() + 1);
	const int result = lua_gettop(L);
	for (const auto &[name, positions] : events) {
		lua_createtable(L, (int)positions.size(), 0);
		for (size_t i = 0; i < positions.size(); i++) {
			push_v3s16(L, positions[i]);
			lua_rawseti(L, -2, (int)i + 1);
		}
		lua_setfield(L, result, name.c_str());
	}

	const auto &custom = notifier.getCustomData();
	lua_createtable(L, 0, (int)custom.size());
	const int custom_table = lua_gettop(L);
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "deserialize");
	const int deserialize = lua_gettop(L);
	for (const auto &[key, text] : custom) {
		lua_pushvalue(L, deserialize);
		lua_pushlstring(L, text.data(), text.size());
		lua_pushboolean(L, true);
		lua_call(L, 2, 1);
		lua_setfield(L, custom_table, key.c_str());
	}
	lua_settop(L, custom_table);
	lua_setfield(L, result, "custom");
}

} // namespace

EmergeManager *ModApiMapgen::getEmergeManager(lua_State *L)
{
	if (EmergeThread *thread = getEmergeThread(L))
		return thread->getEmergeManager();
	Server *server = getServer(L);
	if (!server || !server->getEmergeManager())
		throw LuaError("Map generation functions are not available in this Lua state");
	return server->getEmergeManager();
}

Mapgen *ModApiMapgen::getCallingMapgen(lua_State *L)
{
	if (EmergeThread *thread = getEmergeThread(L))
		return thread->getMapgen();
	return getEmergeManager(L)->getCurrentMapgen();
}

SchematicManager *ModApiMapgen::getSchematicManager(lua_State *L)
{
	if (EmergeThread *thread = getEmergeThread(L)) {
		Mapgen *mg = thread->getMapgen();
		if (!mg || !mg->emerge_params || !mg->emerge_params->schemmgr)
			throw LuaError("The emerge thread has no schematic registry");
		return mg->emerge_params->schemmgr.get();
	}
	return getEmergeManager(L)->getServerSchematicManager();
}

ObjDef *ModApiMapgen::get_objdef(lua_State *L, int index, const ObjDefManager *objmgr)
{
	if (index < 0)
		index = lua_gettop(L) + 1 + index;
	if (lua_isnumber(L, index)) {
		const lua_Number n = lua_tonumber(L, index);
		// A handle is a u32; anything else names no object.
		if (!(n >= 0 && n <= 4294967295.0))
			return nullptr;
		return objmgr->get((u32)n);
	}
	if (lua_isstring(L, index))
		return objmgr->getByName(lua_tostring(L, index));
	return nullptr;
}

void ModApiMapgen::forEachArrayEntry(lua_State *L, int table,
		const std::function<void()> &visit)
{
	for (int i = 1;; i++) {
		lua_rawgeti(L, table, i);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			return;
		}
		visit();
		lua_pop(L, 1);
	}
}

/*
	Queries
*/

int ModApiMapgen::l_get_biome_id(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	const BiomeManager *bmgr = getEmergeManager(L)->getBiomeManager();
	const ObjDef *biome = bmgr ? bmgr->getByName(name) : nullptr;
	if (!biome || biome->index == OBJDEF_INVALID_INDEX)
		return 0;
	lua_pushinteger(L, biome->index);
	return 1;
}

int ModApiMapgen::l_get_biome_name(lua_State *L)
{
	const lua_Integer id = luaL_checkinteger(L, 1);
	const BiomeManager *bmgr = getEmergeManager(L)->getBiomeManager();
	// Ids come from scripts: one that is no index of the list names nothing.
	if (!bmgr || id < 0 || (u64)id >= bmgr->getNumObjects())
		return 0;
	const ObjDef *biome = bmgr->getRaw((u32)id);
	if (!biome)
		return 0;
	lua_pushstring(L, biome->name.c_str());
	return 1;
}

int ModApiMapgen::l_get_heat(lua_State *L)
{
	return push_climate_at(L, &BiomeGenOriginal::calcHeatAtPoint);
}

int ModApiMapgen::l_get_humidity(lua_State *L)
{
	return push_climate_at(L, &BiomeGenOriginal::calcHumidityAtPoint);
}

int ModApiMapgen::l_get_biome_data(lua_State *L)
{
	const v3s16 pos = read_v3s16(L, 1);
	const BiomeGenOriginal *gen = point_biome_gen(L);
	if (!gen)
		return 0;
	const float heat = gen->calcHeatAtPoint(pos);
	const float humidity = gen->calcHumidityAtPoint(pos);
	const Biome *biome = gen->calcBiomeFromNoise(heat, humidity, pos);
	if (!biome || biome->index == OBJDEF_INVALID_INDEX)
		return 0;
	lua_createtable(L, 0, 3);
	lua_pushinteger(L, biome->index);
	lua_setfield(L, -2, "biome");
	lua_pushnumber(L, heat);
	lua_setfield(L, -2, "heat");
	lua_pushnumber(L, humidity);
	lua_setfield(L, -2, "humidity");
	return 1;
}

int ModApiMapgen::l_get_decoration_id(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	const DecorationManager *dmgr = getEmergeManager(L)->getDecorationManager();
	const ObjDef *deco = dmgr ? dmgr->getByName(name) : nullptr;
	if (!deco)
		return 0;
	lua_pushinteger(L, deco->index);
	return 1;
}

int ModApiMapgen::l_get_mapgen_object(lua_State *L)
{
	const char *name = lua_tostring(L, 1);
	int kind;
	if (!string_to_enum(es_MapgenObject, kind, name ? name : ""))
		return 0;

	Mapgen *mg = getCallingMapgen(L);
	if (!mg)
		throw LuaError("Must only be called in a mapgen thread!");

	const size_t maplen = (size_t)mg->csize.X * (size_t)mg->csize.Z;
	auto *basic = dynamic_cast<MapgenBasic *>(mg);
	const auto *biomegen =
			dynamic_cast<const BiomeGenOriginal *>(basic ? basic->biomegen : nullptr);

	switch (kind) {
	case MGOBJ_VMANIP: {
		MMVManip *vm = mg->vm;
		if (!vm)
			throw LuaError("Must only be called in a mapgen thread!");
		LuaVoxelManip::create(L, vm, true);
		push_v3s16(L, vm->m_area.MinEdge);
		push_v3s16(L, vm->m_area.MaxEdge);
		return 3;
	}
	case MGOBJ_HEIGHTMAP:
		if (!mg->heightmap)
			return 0;
		push_array(L, mg->heightmap, maplen);
		return 1;
	case MGOBJ_BIOMEMAP:
		if (!biomegen || biomegen->biomemap.size() < maplen)
			return 0;
		push_array(L, biomegen->biomemap.data(), maplen);
		return 1;
	case MGOBJ_HEATMAP:
		if (!biomegen || !biomegen->heatmap)
			return 0;
		push_array(L, biomegen->heatmap, maplen);
		return 1;
	case MGOBJ_HUMIDMAP:
		if (!biomegen || !biomegen->humidmap)
			return 0;
		push_array(L, biomegen->humidmap, maplen);
		return 1;
	case MGOBJ_GENNOTIFY:
		push_gennotify(L, mg->gennotify);
		return 1;
	}
	return 0;
}

int ModApiMapgen::l_get_spawn_level(lua_State *L)
{
	const s16 x = (s16)luaL_checkinteger(L, 1);
	const s16 z = (s16)luaL_checkinteger(L, 2);
	const int level = getEmergeManager(L)->getSpawnLevelAtPoint(v2s16(x, z));
	if (level == UNSUITABLE_SPAWN_LEVEL)
		return 0;
	lua_pushinteger(L, level + 1);
	return 1;
}

int ModApiMapgen::l_get_seed(lua_State *L)
{
	const MapgenParams *params = getEmergeManager(L)->mapgen_params;
	if (!params)
		return 0;
	const u32 add = lua_isnumber(L, 1) ? (u32)luaL_checkinteger(L, 1) : 0;
	// Wraps in 32 bits, as the generators' seeds do.
	lua_pushinteger(L, (s32)((u32)params->seed + add));
	return 1;
}

/*
	Map settings
*/

int ModApiMapgen::l_get_mapgen_params(lua_State *L)
{
	log_deprecated(L, "get_mapgen_params is deprecated; use get_mapgen_setting instead");
	const MapSettingsManager *settings = map_settings_of(L);
	std::string value;
	auto get = [&](const char *name) {
		value.clear();
		settings->getMapSetting(name, value);
		return value;
	};
	auto to_s16 = [](const std::string &text) {
		return (int)std::clamp(std::atoi(text.c_str()), -32768, 32767);
	};

	lua_createtable(L, 0, 5);
	lua_pushstring(L, get("mg_name").c_str());
	lua_setfield(L, -2, "mgname");

	u64 seed = 0;
	const std::string seed_text = get("seed");
	char *end = nullptr;
	if (!seed_text.empty() && seed_text[0] >= '0' && seed_text[0] <= '9') {
		seed = std::strtoull(seed_text.c_str(), &end, 10);
		if (*end != '\0')
			seed = 0;
	}
	lua_pushnumber(L, (lua_Number)(s64)seed);
	lua_setfield(L, -2, "seed");

	lua_pushinteger(L, to_s16(get("water_level")));
	lua_setfield(L, -2, "water_level");
	lua_pushinteger(L, to_s16(get("chunksize")));
	lua_setfield(L, -2, "chunksize");
	lua_pushstring(L, get("mg_flags").c_str());
	lua_setfield(L, -2, "flags");
	return 1;
}

int ModApiMapgen::l_set_mapgen_params(lua_State *L)
{
	log_deprecated(L, "set_mapgen_params is deprecated; use set_mapgen_setting instead");
	if (!lua_istable(L, 1))
		return 0;
	MapSettingsManager *settings = map_settings_of(L);

	struct Field
	{
		const char *key;
		const char *setting;
		bool strings_too;
	};
	static const Field fields[] = {
		{"mgname", "mg_name", true},
		{"seed", "seed", true},
		{"water_level", "water_level", false},
		{"chunksize", "chunksize", false},
		{"flags", "mg_flags", true},
	};
	for (const Field &f : fields) {
		lua_getfield(L, 1, f.key);
		const int t = lua_type(L, -1);
		const bool usable = t == LUA_TNUMBER ||
				(f.strings_too && t == LUA_TSTRING &&
						(f.setting != std::string("seed") || lua_isnumber(L, -1)));
		if (usable)
			settings->setMapSetting(f.setting, lua_tostring(L, -1), true);
		lua_pop(L, 1);
	}
	return 0;
}

int ModApiMapgen::l_get_mapgen_edges(lua_State *L)
{
	std::unique_ptr<MapgenParams> params(map_settings_of(L)->makeMapgenParamsCopy());
	if (!params)
		throw LuaError("get_mapgen_edges: the map generator parameters cannot be made");

	s16 limit = params->mapgen_limit;
	if (lua_isnumber(L, 1)) {
		limit = (s16)std::clamp<lua_Integer>(luaL_checkinteger(L, 1), 0,
				MAX_MAP_GENERATION_LIMIT);
	}

	v3s16 chunksize = params->chunksize;
	if (lua_isnumber(L, 2)) {
		const lua_Integer c = luaL_checkinteger(L, 2);
		// The edges are whole chunks: a size below one divides by zero.
		luaL_argcheck(L, c >= 1 && c <= MAX_CHUNK_SIZE, 2, "chunk size must be 1 to 999");
		chunksize = v3s16((s16)c, (s16)c, (s16)c);
	} else if (lua_istable(L, 2)) {
		chunksize = check_v3s16(L, 2);
		for (const s16 c : {chunksize.X, chunksize.Y, chunksize.Z})
			luaL_argcheck(L, c >= 1 && c <= MAX_CHUNK_SIZE, 2, "chunk size must be 1 to 999");
	}

	const auto [emin, emax] = get_mapgen_edges(limit, chunksize);
	push_v3s16(L, emin);
	push_v3s16(L, emax);
	return 2;
}

int ModApiMapgen::l_get_mapgen_chunksize(lua_State *L)
{
	std::unique_ptr<MapgenParams> params(map_settings_of(L)->makeMapgenParamsCopy());
	if (!params)
		throw LuaError("get_mapgen_chunksize: the map generator parameters cannot be made");
	push_v3s16(L, params->chunksize);
	return 1;
}

int ModApiMapgen::l_get_mapgen_setting(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	std::string value;
	if (!map_settings_of(L)->getMapSetting(name, value))
		return 0;
	lua_pushlstring(L, value.data(), value.size());
	return 1;
}

int ModApiMapgen::l_set_mapgen_setting(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	const char *value = luaL_checkstring(L, 2);
	const bool override_meta = read_override_meta(L, 3);
	MapSettingsManager *settings = map_settings_of(L);
	if (settings->getMapgenParams()) {
		errorstream << "set_mapgen_setting: cannot set '" << name << "' after initialization"
				<< std::endl;
		return 0;
	}
	if (!settings->setMapSetting(name, value, override_meta))
		errorstream << "set_mapgen_setting: cannot set '" << name << "'" << std::endl;
	return 0;
}

int ModApiMapgen::l_get_mapgen_setting_noiseparams(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	NoiseParams np = default_noiseparams();
	if (!map_settings_of(L)->getNoiseParams(name, np))
		return 0;
	push_noiseparams(L, &np);
	return 1;
}

int ModApiMapgen::l_set_mapgen_setting_noiseparams(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	NoiseParams np = default_noiseparams();
	if (!read_noiseparams(L, 2, &np)) {
		errorstream << "set_mapgen_setting_noiseparams: cannot set '" << name
				<< "'; invalid noiseparams table" << std::endl;
		return 0;
	}
	const bool override_meta = read_override_meta(L, 3);
	MapSettingsManager *settings = map_settings_of(L);
	if (settings->getMapgenParams()) {
		errorstream << "set_mapgen_setting_noiseparams: cannot set '" << name
				<< "' after initialization" << std::endl;
		return 0;
	}
	settings->setMapSettingNoiseParams(name, np, override_meta);
	return 0;
}

int ModApiMapgen::l_set_noiseparams(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	NoiseParams np = default_noiseparams();
	if (!read_noiseparams(L, 2, &np)) {
		errorstream << "set_noiseparams: cannot set '" << name
				<< "'; invalid noiseparams table" << std::endl;
		return 0;
	}
	const bool set_default = lua_isboolean(L, 3) ? (bool)lua_toboolean(L, 3) : true;
	Settings *layer = set_default ? Settings::getLayer(SL_BUILTIN) : g_settings;
	if (!layer)
		throw LuaError("set_noiseparams: the settings layer is not available");
	layer->setNoiseParams(name, np);
	return 0;
}

int ModApiMapgen::l_get_noiseparams(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	NoiseParams np = default_noiseparams();
	if (!g_settings || !g_settings->getNoiseParams(name, np))
		return 0;
	push_noiseparams(L, &np);
	return 1;
}

/*
	Generation notifications
*/

int ModApiMapgen::l_set_gen_notify(lua_State *L)
{
	EmergeManager *emerge = getEmergeManager(L);
	GenNotifySettings notify = emerge->getGenNotify();

	u32 flags = 0, mask = 0;
	if (read_flags(L, 1, flagdesc_gennotify, &flags, &mask))
		notify.on = (notify.on & ~mask) | flags;

	if (lua_istable(L, 2)) {
		forEachArrayEntry(L, 2, [&] {
			if (!lua_isnumber(L, -1))
				return;
			const lua_Number n = lua_tonumber(L, -1);
			// Decoration indices are u32; other numbers name none.
			if (n >= 0 && n <= 4294967295.0)
				notify.deco_ids.insert((u32)n);
		});
	}

	if (lua_istable(L, 3)) {
		forEachArrayEntry(L, 3, [&] {
			size_t len;
			const char *id = luaL_checklstring(L, -1, &len);
			notify.custom.emplace(id, len);
		});
	}

	if (!(notify.on & (1u << GENNOTIFY_DECORATION)))
		notify.deco_ids.clear();
	if (!(notify.on & (1u << GENNOTIFY_CUSTOM)))
		notify.custom.clear();
	emerge->setGenNotify(std::move(notify));
	return 0;
}

int ModApiMapgen::l_get_gen_notify(lua_State *L)
{
	const GenNotifySettings notify = getEmergeManager(L)->getGenNotify();
	push_flags_string(L, flagdesc_gennotify, notify.on, notify.on);

	lua_createtable(L, (int)notify.deco_ids.size(), 0);
	int i = 1;
	for (const u32 id : notify.deco_ids) {
		lua_pushnumber(L, id);
		lua_rawseti(L, -2, i++);
	}

	lua_createtable(L, (int)notify.custom.size(), 0);
	i = 1;
	for (const std::string &id : notify.custom) {
		lua_pushlstring(L, id.data(), id.size());
		lua_rawseti(L, -2, i++);
	}
	return 3;
}

int ModApiMapgen::l_save_gen_notify(lua_State *L)
{
	const char *id = luaL_checkstring(L, 1);
	EmergeThread *thread = getEmergeThread(L);
	Mapgen *mg = thread ? thread->getMapgen() : nullptr;
	if (!mg)
		throw LuaError("save_gen_notify: must only be called in a mapgen thread");

	lua_getglobal(L, "core");
	lua_getfield(L, -1, "serialize");
	lua_remove(L, -2);
	lua_pushvalue(L, 2);
	lua_call(L, 1, 1);
	size_t len;
	const char *text = luaL_checklstring(L, -1, &len);
	const bool stored = mg->gennotify.setCustom(id, std::string(text, len));
	lua_pop(L, 1);
	lua_pushboolean(L, stored);
	return 1;
}

/*
	Registration
*/

namespace
{

// Which state gets a function: the server's, an emerge thread's, or both.
enum : u8
{
	IN_SERVER = 1,
	IN_EMERGE = 2,
	IN_BOTH = IN_SERVER | IN_EMERGE,
};

struct MapgenFunction
{
	const char *name;
	lua_CFunction func;
	u8 states;
};

} // namespace

// In registration order.
void ModApiMapgen::registerFunctions(lua_State *L, int top, bool emerge_state)
{
	static const MapgenFunction functions[] = {
		{"get_biome_id", l_get_biome_id, IN_BOTH},
		{"get_biome_name", l_get_biome_name, IN_BOTH},
		{"get_heat", l_get_heat, IN_BOTH},
		{"get_humidity", l_get_humidity, IN_BOTH},
		{"get_biome_data", l_get_biome_data, IN_BOTH},
		{"get_mapgen_object", l_get_mapgen_object, IN_BOTH},
		{"get_seed", l_get_seed, IN_EMERGE},
		{"get_spawn_level", l_get_spawn_level, IN_SERVER},
		{"get_mapgen_params", l_get_mapgen_params, IN_BOTH},
		{"set_mapgen_params", l_set_mapgen_params, IN_SERVER},
		{"get_mapgen_edges", l_get_mapgen_edges, IN_BOTH},
		{"get_mapgen_chunksize", l_get_mapgen_chunksize, IN_BOTH},
		{"get_mapgen_setting", l_get_mapgen_setting, IN_BOTH},
		{"set_mapgen_setting", l_set_mapgen_setting, IN_SERVER},
		{"get_mapgen_setting_noiseparams", l_get_mapgen_setting_noiseparams, IN_BOTH},
		{"set_mapgen_setting_noiseparams", l_set_mapgen_setting_noiseparams, IN_SERVER},
		{"set_noiseparams", l_set_noiseparams, IN_SERVER},
		{"get_noiseparams", l_get_noiseparams, IN_BOTH},
		{"set_gen_notify", l_set_gen_notify, IN_SERVER},
		{"get_gen_notify", l_get_gen_notify, IN_BOTH},
		{"get_decoration_id", l_get_decoration_id, IN_BOTH},
		{"save_gen_notify", l_save_gen_notify, IN_EMERGE},
		{"register_biome", l_register_biome, IN_SERVER},
		{"register_decoration", l_register_decoration, IN_SERVER},
		{"register_ore", l_register_ore, IN_SERVER},
		{"register_schematic", l_register_schematic, IN_SERVER},
		{"clear_registered_biomes", l_clear_registered_biomes, IN_SERVER},
		{"clear_registered_decorations", l_clear_registered_decorations, IN_SERVER},
		{"clear_registered_ores", l_clear_registered_ores, IN_SERVER},
		{"clear_registered_schematics", l_clear_registered_schematics, IN_SERVER},
		{"generate_ores", l_generate_ores, IN_BOTH},
		{"generate_decorations", l_generate_decorations, IN_BOTH},
		{"create_schematic", l_create_schematic, IN_SERVER},
		{"place_schematic", l_place_schematic, IN_SERVER},
		{"place_schematic_on_vmanip", l_place_schematic_on_vmanip, IN_BOTH},
		{"spawn_tree_on_vmanip", l_spawn_tree_on_vmanip, IN_BOTH},
		{"serialize_schematic", l_serialize_schematic, IN_BOTH},
		{"read_schematic", l_read_schematic, IN_BOTH},
	};
	const u8 wanted = emerge_state ? IN_EMERGE : IN_SERVER;
	for (const MapgenFunction &f : functions) {
		if (f.states & wanted)
			registerFunction(L, f.name, f.func, top);
	}
}

void ModApiMapgen::Initialize(lua_State *L, int top)
{
	registerFunctions(L, top, false);
}

void ModApiMapgen::InitializeEmerge(lua_State *L, int top)
{
	registerFunctions(L, top, true);
}
