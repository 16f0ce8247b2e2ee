// The world functions that stand on the engine's algorithms: rays and line
// of sight, paths, L-system trees, queued liquids, light repair, the noise
// factories that take the map's seed, and translations of mod text.
#include "server/lua/mod_api_env.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/math/constants.h"
#include "base/math/numeric.h"
#include "base/settings/noise_params.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "mapgen/treegen.h"
#include "script/api/lua_noise.h"
#include "script/api/lua_random.h"
#include "script/api/lua_raycast.h"
#include "script/convert/mapgen_converters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/common/gamedef.h"
#include "world/map/map.h"
#include "world/objects/pathfinder.h"

namespace
{

// The map seed's low 32 bits, which every noise made here adds to its own.
s32 map_seed_low_bits(ServerEnvironment *env)
{
	return static_cast<s32>(static_cast<u32>(env->getServerMap().getSeed()));
}

} // namespace

void ModApiEnv::InitializeAlgorithms(lua_State *L, int top)
{
	registerFunction(L, "raycast", LuaRaycast::create_object, top);
	registerFunction(L, "line_of_sight", l_line_of_sight, top);
	registerFunction(L, "find_path", l_find_path, top);
	registerFunction(L, "spawn_tree", l_spawn_tree, top);
	registerFunction(L, "transforming_liquid_add", l_transforming_liquid_add, top);
	registerFunction(L, "fix_light", l_fix_light, top);
	registerFunction(L, "get_value_noise", l_get_value_noise, top);
	registerFunction(L, "get_value_noise_map", l_get_value_noise_map, top);
	registerFunction(L, "get_translated_string", l_get_translated_string, top);
}

int ModApiEnv::l_line_of_sight(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	const v3f pos1 = check_v3f(L, 1) * BS;
	const v3f pos2 = check_v3f(L, 2) * BS;
	// Corners near the float limit become infinite in world units: such a
	// line reaches nothing and has no blocking node to name.
	if (!is_finite(pos1) || !is_finite(pos2) || !is_finite(pos2 - pos1)) {
		lua_pushboolean(L, false);
		return 1;
	}
	v3s16 blocker;
	if (env->line_of_sight(pos1, pos2, &blocker)) {
		lua_pushboolean(L, true);
		return 1;
	}
	lua_pushboolean(L, false);
	push_v3s16(L, blocker);
	return 2;
}

int ModApiEnv::l_find_path(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos1 = read_v3s16(L, 1);
	const v3s16 pos2 = read_v3s16(L, 2);
	// Integer arguments wrap as everywhere else; the search itself keeps
	// any distance inside the map.
	const u32 searchdistance = static_cast<u32>(check_wrapped_integer(L, 3));
	const u32 max_jump = static_cast<u32>(check_wrapped_integer(L, 4));
	const u32 max_drop = static_cast<u32>(check_wrapped_integer(L, 5));
	PathAlgorithm algo = PA_PLAIN_NP;
	if (!lua_isnoneornil(L, 6)) {
		size_t len = 0;
		const char *name = luaL_checklstring(L, 6, &len);
		algo = path_algorithm_from_name(std::string_view(name, len));
	}

	const std::vector<v3s16> path = get_path(&env->getServerMap(),
			env->getGameDef()->getNodeDefManager(), pos1, pos2, searchdistance, max_jump,
			max_drop, algo);
	if (path.empty())
		return 0;
	pushPositionList(L, path);
	return 1;
}

int ModApiEnv::l_spawn_tree(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 pos = read_v3s16(L, 1);
	treegen::TreeDef def;
	if (!read_tree_def(L, 2, env->getGameDef()->getNodeDefManager(), def))
		return 0;
	return pushTreeResult(L, treegen::spawn_ltree(&env->getServerMap(), pos, def));
}

int ModApiEnvBase::pushTreeResult(lua_State *L, int result)
{
	if (result == treegen::SUCCESS) {
		lua_pushboolean(L, true);
		return 1;
	}
	const char *what = result == treegen::UNBALANCED_BRACKETS
			? treegen::error_to_string(treegen::UNBALANCED_BRACKETS)
			: "unknown error";
	throw LuaError(std::string("spawn_tree(): ") + what);
}

int ModApiEnv::l_transforming_liquid_add(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	env->getServerMap().transforming_liquid_add(read_v3s16(L, 1));
	return 0;
}

int ModApiEnv::l_fix_light(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3s16 first = getNodeBlockPos(read_v3s16(L, 1));
	const v3s16 last = getNodeBlockPos(read_v3s16(L, 2));
	ServerMap &map = env->getServerMap();

	// The corners are taken as given: a box whose second corner lies
	// below the first on any axis is empty. Counters are wider than block
	// coordinates so that a box reaching the largest one still ends.
	bool success = true;
	std::map<v3s16, MapBlock *> modified;
	for (s32 x = first.X; x <= last.X; x++)
	for (s32 y = first.Y; y <= last.Y; y++)
	for (s32 z = first.Z; z <= last.Z; z++)
		success &= map.repairBlockLight(v3s16(x, y, z), &modified);

	if (!modified.empty()) {
		MapEditEvent event;
		event.type = MEET_OTHER;
		event.setModifiedBlocks(modified);
		map.dispatchEvent(event);
	}
	lua_pushboolean(L, success);
	return 1;
}

int ModApiEnv::l_get_value_noise(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	NoiseParams params;
	if (!read_noiseparams(L, 1, &params)) {
		// The legacy form: seed difference, octaves, persistence, spread.
		params.seed = static_cast<s32>(static_cast<u32>(check_wrapped_integer(L, 1)));
		params.octaves = static_cast<u16>(check_wrapped_integer(L, 2));
		params.persist = readParam<float>(L, 3);
		const float spread = readParam<float>(L, 4);
		params.spread = v3f(spread, spread, spread);
	}
	params.seed = static_cast<s32>(
			static_cast<u32>(params.seed) + static_cast<u32>(map_seed_low_bits(env)));
	LuaValueNoise::create(L, params);
	return 1;
}

int ModApiEnv::l_get_value_noise_map(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	NoiseParams params;
	if (!read_noiseparams(L, 1, &params))
		return 0;
	const v3s16 size = read_v3s16(L, 2);
	LuaValueNoiseMap::create(L, params, map_seed_low_bits(env), size);
	return 1;
}

int ModApiEnv::l_get_translated_string(lua_State *L)
{
	size_t code_len = 0;
	const char *code = luaL_checklstring(L, 1, &code_len);
	size_t text_len = 0;
	const char *text = luaL_checklstring(L, 2, &text_len);
	// Needs only the server's media, so it works before the world exists.
	Server *server = getServer(L);
	Translations *translations =
			server ? server->getTranslationLanguage(std::string(code, code_len)) : nullptr;
	const std::wstring translated =
			translate_string(utf8_to_wide(std::string_view(text, text_len)), translations);
	const std::string out = wide_to_utf8(translated);
	lua_pushlstring(L, out.data(), out.size());
	return 1;
}
