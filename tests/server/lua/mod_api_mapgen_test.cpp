// The map generation queries, map settings and notification settings from
// Lua, in the server state of a running world of our game, in a world mod
// while the mods load, and in a bare state that an emerge thread would run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/noise_params.h"
#include "base/system/filesys.h"
#include "mapgen/biome.h"
#include "mapgen/mapgen.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "tests/script/lua/test_script.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_world.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// The names of core's functions in a state.
std::vector<std::string> core_functions(ScriptApiBase &script)
{
	run_code(script, "__names = {} for k, v in pairs(core) do "
			"if type(v) == 'function' then __names[#__names + 1] = k end end "
			"table.sort(__names) __names = table.concat(__names, ' ')");
	const std::string all = eval_code(script, "__names");
	std::vector<std::string> names;
	size_t start = 0;
	while (start < all.size()) {
		size_t end = all.find(' ', start);
		if (end == std::string::npos)
			end = all.size();
		names.push_back(all.substr(start, end - start));
		start = end + 1;
	}
	return names;
}

bool has(const std::vector<std::string> &names, const std::string &name)
{
	return std::find(names.begin(), names.end(), name) != names.end();
}

class EmergeTestScript : public TestScript
{
public:
	EmergeTestScript(IGameDef *gamedef, EmergeThread *thread) :
		TestScript(ScriptingType::Emerge, gamedef)
	{
		setEmergeThread(thread);
	}
};

// An emerge thread's Lua state with this module, over a world whose
// generator parameters exist; its thread never runs.
struct MapgenEmergeState
{
	explicit MapgenEmergeState(const std::string &seed)
	{
		world.seed = seed;
		world.open();
		script = std::make_unique<EmergeTestScript>(&world.game, world.emerge->getThread(0));
		lua_State *L = script->getStack();
		lua_getglobal(L, "core");
		ModApiMapgen::InitializeEmerge(L, lua_gettop(L));
		lua_pop(L, 1);
	}

	EmergeWorld world{"1", "5"};
	std::unique_ptr<EmergeTestScript> script;
};

TEST(ModApiMapgenRegistration, EachStateGetsItsOwnNames)
{
	std::vector<std::string> emerge_names, bare_names;
	{
		MapgenEmergeState emerge("1");
		emerge_names = core_functions(*emerge.script);
		EmergeTestScript bare(&emerge.world.game, emerge.world.emerge->getThread(0));
		bare_names = core_functions(bare);
	}
	StonefieldServer s;
	s.start();
	const std::vector<std::string> server_names = core_functions(s.script());

	struct Case
	{
		const char *name;
		bool server, emerge;
	};
	const Case cases[] = {
		{"get_biome_id", true, true}, {"get_biome_name", true, true},
		{"get_heat", true, true}, {"get_humidity", true, true},
		{"get_biome_data", true, true}, {"get_mapgen_object", true, true},
		{"get_seed", false, true}, {"get_spawn_level", true, false},
		{"get_mapgen_params", true, true}, {"set_mapgen_params", true, false},
		{"get_mapgen_edges", true, true}, {"get_mapgen_chunksize", true, true},
		{"get_mapgen_setting", true, true}, {"set_mapgen_setting", true, false},
		{"get_mapgen_setting_noiseparams", true, true},
		{"set_mapgen_setting_noiseparams", true, false},
		{"set_noiseparams", true, false}, {"get_noiseparams", true, true},
		{"set_gen_notify", true, false}, {"get_gen_notify", true, true},
		{"get_decoration_id", true, true}, {"save_gen_notify", false, true},
		{"register_biome", true, false}, {"register_decoration", true, false},
		{"register_ore", true, false}, {"register_schematic", true, false},
		{"clear_registered_biomes", true, false},
		{"clear_registered_decorations", true, false},
		{"clear_registered_ores", true, false}, {"clear_registered_schematics", true, false},
		{"generate_ores", true, true}, {"generate_decorations", true, true},
		{"create_schematic", true, false}, {"place_schematic", true, false},
		{"place_schematic_on_vmanip", true, true}, {"spawn_tree_on_vmanip", true, true},
		{"serialize_schematic", true, true}, {"read_schematic", true, true},
	};
	size_t emerge_count = 0, server_count = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(has(server_names, c.name), c.server);
		EXPECT_EQ(has(emerge_names, c.name), c.emerge);
		emerge_count += c.emerge;
		server_count += c.server;
	}
	EXPECT_EQ(server_count, 36u);
	EXPECT_EQ(emerge_count, 22u);
	// The module adds its functions and nothing else.
	EXPECT_EQ(emerge_names.size(), bare_names.size() + emerge_count);
}

TEST(ModApiMapgenEdges, KnownValuesErrorsAndClampedLimits)
{
	StonefieldServer s;
	s.start();
	struct Case
	{
		const char *args;
		const char *expected;
	};
	const Case cases[] = {
		{"31007, 5", "-30912,-30912,-30912 30927,30927,30927"},
		{"0, 5", "-32,-32,-32 47,47,47"},
		{"40000, 5", "-30912,-30912,-30912 30927,30927,30927"},
		{"-100, 5", "-32,-32,-32 47,47,47"},
		{"31007, {x = 1, y = 5, z = 2}", "-30976,-30912,-30960 30991,30927,30991"},
		// The world's own settings: the default limit and chunk size.
		{"", "-30912,-30912,-30912 30927,30927,30927"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		EXPECT_EQ(s.eval(std::string("(function() local a, b = core.get_mapgen_edges(") +
						  c.args + ") return a.x..','..a.y..','..a.z..' '..b.x..','..b.y.."
								   "','..b.z end)()"),
				c.expected);
	}
	for (const char *bad : {"0, 0", "0, -3", "0, {x = 1, y = 0, z = 1}"}) {
		SCOPED_TRACE(bad);
		EXPECT_NE(s.errorOf(std::string("core.get_mapgen_edges(") + bad + ")")
						  .find("chunk size must be 1 to 999"),
				std::string::npos);
	}
}

// Over every chunk size 1 to 10 and limits across 0 to 31007: both edges
// lie on chunk boundaries; when the central chunk with its border fits the
// limit, the edges (with their border) lie inside it and one more chunk
// outward would pass it.
TEST(ModApiMapgenEdges, EdgesAreTheOutermostWholeChunks)
{
	StonefieldServer s;
	s.start();
	s.run(R"(
		failure = "none"
		for c = 1, 10 do
			local csize = c * 16
			local ccmin = -math.floor(c / 2) * 16
			for limit = 0, 31007, 37 do
				local lo, hi = core.get_mapgen_edges(limit, c)
				local lmin = -math.floor(limit / 16) * 16
				local lmax = math.floor(limit / 16) * 16 + 15
				for _, axis in ipairs({"x", "y", "z"}) do
					local a, b = lo[axis], hi[axis]
					local bad
					if (a - ccmin) % csize ~= 0 or (b + 1 - ccmin) % csize ~= 0 then
						bad = "not on a chunk boundary"
					elseif ccmin - 16 >= lmin and ccmin + csize + 15 <= lmax then
						if a - 16 < lmin or b + 16 > lmax then
							bad = "past the limit"
						elseif a - csize - 16 >= lmin or b + csize + 16 <= lmax then
							bad = "one more chunk would fit"
						end
					end
					if bad and failure == "none" then
						failure = bad .. " at chunk " .. c .. " limit " .. limit
					end
				end
			end
		end
	)");
	EXPECT_EQ(s.eval("failure"), "none");
}

// While the mods load: the edges follow what a mod set, without fixing the
// settings; the spawn level and the biome generator do not exist yet.
TEST(ModApiMapgenSettings, WhileModsLoad)
{
	StonefieldServer s;
	s.addWorldMod("early", R"(
		core.set_mapgen_setting("chunksize", "2", true)
		local lo, hi = core.get_mapgen_edges()
		early_edges = lo.x .. " " .. hi.x
		core.set_mapgen_setting("chunksize", "3", true)
		early_chunksize = core.get_mapgen_chunksize().y
		early_spawn = core.get_spawn_level(0, 0)
		early_heat = tostring((core.get_heat({x = 0, y = 0, z = 0})))
		early_humidity = tostring((core.get_humidity({x = 0, y = 0, z = 0})))
		early_biome = tostring((core.get_biome_data({x = 0, y = 0, z = 0})))
		early_object = select("#", core.get_mapgen_object("nothing"))
	)");
	s.start();
	EXPECT_EQ(s.eval("early_edges"), "-30960 30991");
	EXPECT_EQ(s.eval("early_chunksize"), "3");
	EXPECT_EQ(s.eval("early_spawn"), "1");
	EXPECT_EQ(s.eval("early_heat"), "nil");
	EXPECT_EQ(s.eval("early_humidity"), "nil");
	EXPECT_EQ(s.eval("early_biome"), "nil");
	EXPECT_EQ(s.eval("early_object"), "0");
	// The last value before the parameters were made is the world's.
	EXPECT_EQ(s.server->getEmergeManager()->mapgen_params->chunksize, v3s16(3, 3, 3));
}

// Written while the mods load: with override_meta into the map settings
// that "map_meta.txt" keeps, without it into the defaults below them, which
// the next start does not see.
TEST(ModApiMapgenSettings, OverrideMetaReachesMapMetaAcrossARestart)
{
	std::string world;
	{
		StonefieldServer s;
		world = s.worldPath();
		s.addWorldMod("settings", R"(
			core.set_mapgen_setting("water_level", "7", true)
			core.set_mapgen_setting("test_kept", "yes", true)
			core.set_mapgen_setting("test_default_only", "no")
			core.set_mapgen_setting_noiseparams("mg_biome_np_heat", {offset = 3, scale = 2,
				spread = {x = 10, y = 20, z = 30}, seed = 4, octaves = 1, persistence = 0.5,
				lacunarity = 2}, true)
			core.set_mapgen_setting_noiseparams("test_np_default", {offset = 9,
				spread = {x = 1, y = 1, z = 1}})
		)");
		s.start();
		EXPECT_EQ(s.eval("core.get_mapgen_setting('water_level')"), "7");
		EXPECT_EQ(s.eval("core.get_mapgen_setting('test_default_only')"), "no");
		EXPECT_EQ(s.eval("core.get_mapgen_setting_noiseparams('test_np_default').offset"), "9");
		// Unset names give nothing.
		EXPECT_EQ(s.eval("select('#', core.get_mapgen_setting('test_never_set'))"), "0");
		EXPECT_EQ(s.eval("select('#', core.get_mapgen_setting_noiseparams('test_never'))"), "0");
		EXPECT_EQ(s.server->getEmergeManager()->mapgen_params->water_level, 7);
		s.server->getEnv()->getServerMap().save(MOD_STATE_CLEAN);
		s.server.reset();

		// The file as the settings parser reads it.
		Settings meta("[end_of_params]");
		std::ifstream is(world + "/map_meta.txt");
		ASSERT_TRUE(meta.parseConfigLines(is));
		EXPECT_EQ(meta.get("water_level"), "7");
		EXPECT_EQ(meta.get("test_kept"), "yes");
		EXPECT_FALSE(meta.exists("test_default_only"));

		// Started again without the mod.
		fs::RecursiveDelete(world + "/worldmods/settings");
		s.start();
		EXPECT_EQ(s.eval("core.get_mapgen_setting('test_kept')"), "yes");
		EXPECT_EQ(s.eval("select('#', core.get_mapgen_setting('test_default_only'))"), "0");
		EXPECT_EQ(s.eval("core.get_mapgen_setting_noiseparams('mg_biome_np_heat').spread.z"),
				"30");
		EXPECT_EQ(s.server->getEmergeManager()->mapgen_params->water_level, 7);
	}
}

TEST(ModApiMapgenSettings, AfterInitialisationNothingChanges)
{
	StonefieldServer s;
	s.start();
	const std::string before = s.eval("core.get_mapgen_setting('water_level')");
	struct Case
	{
		const char *call;
		const char *error_line;
	};
	const Case cases[] = {
		{"core.set_mapgen_setting('water_level', '20')",
				"set_mapgen_setting: cannot set 'water_level' after initialization"},
		{"core.set_mapgen_setting('water_level', 20, true)",
				"set_mapgen_setting: cannot set 'water_level' after initialization"},
		{"core.set_mapgen_setting_noiseparams('mg_biome_np_heat', "
		 "{spread = {x = 1, y = 1, z = 1}})",
				"set_mapgen_setting_noiseparams: cannot set 'mg_biome_np_heat' after "
				"initialization"},
		{"core.set_mapgen_setting_noiseparams('mg_biome_np_heat', 'flat')",
				"set_mapgen_setting_noiseparams: cannot set 'mg_biome_np_heat'; invalid "
				"noiseparams table"},
		{"core.set_noiseparams('test_np', 5)",
				"set_noiseparams: cannot set 'test_np'; invalid noiseparams table"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.call);
		LogCapture errors(LL_ERROR);
		EXPECT_EQ(s.errorOf(c.call), "");
		EXPECT_TRUE(errors.contains(c.error_line));
	}
	EXPECT_EQ(s.eval("core.get_mapgen_setting('water_level')"), before);
	EXPECT_EQ(s.eval("select('#', core.get_mapgen_setting_noiseparams('mg_biome_np_heat'))"),
			"0");

	// The deprecated pair still works; its writes are dropped silently now.
	EXPECT_EQ(s.eval("core.get_mapgen_params().water_level"), before);
	EXPECT_EQ(s.eval("core.get_mapgen_params().mgname"), "singlenode");
	LogCapture errors(LL_ERROR);
	s.run("core.set_mapgen_params({water_level = 30, mgname = 'flat'})");
	EXPECT_EQ(s.eval("core.get_mapgen_setting('mg_name')"), "singlenode");
}

// Layer 0 holds the built-in defaults, layer 2 the user configuration.
TEST(ModApiMapgenSettings, SetNoiseparamsChoosesTheLayer)
{
	StonefieldServer s;
	s.start();
	const char *np = "{offset = 1, scale = 2, spread = {x = 3, y = 4, z = 5}, seed = 6, "
					 "octaves = 2, persistence = 0.5, lacunarity = 3}";
	s.run(std::string("core.set_noiseparams('mg_biome_np_heat', ") + np + ", false)");
	s.run(std::string("core.set_noiseparams('test_np_default', ") + np + ")");
	NoiseParams got;
	EXPECT_TRUE(g_settings->existsLocal("mg_biome_np_heat"));
	EXPECT_TRUE(g_settings->getNoiseParamsFromGroup("mg_biome_np_heat", got));
	EXPECT_EQ(got.spread, v3f(3, 4, 5));
	EXPECT_FALSE(g_settings->existsLocal("test_np_default"));
	EXPECT_TRUE(Settings::getLayer(SL_BUILTIN)->getNoiseParamsFromGroup("test_np_default",
			got));
	EXPECT_EQ(got.seed, 6);
	// get_noiseparams reads through every layer.
	EXPECT_EQ(s.eval("core.get_noiseparams('test_np_default').octaves"), "2");
	EXPECT_EQ(s.eval("select('#', core.get_noiseparams('test_np_missing'))"), "0");
}

TEST(ModApiMapgenQueries, BiomesByNameAndIndex)
{
	StonefieldServer s;
	s.start();
	EmergeManager *emerge = s.server->getEmergeManager();
	// One more biome after the game's; the threads are not running.
	auto *bmgr = const_cast<BiomeManager *>(emerge->getBiomeManager());
	Biome *b = bmgr->create(BIOMETYPE_NORMAL);
	b->name = "Marshland";
	ASSERT_NE(bmgr->add(b), OBJDEF_INVALID_HANDLE);
	const std::string index = std::to_string(b->index);

	EXPECT_EQ(s.eval("core.get_biome_id('marshland')"), index);
	EXPECT_EQ(s.eval("core.get_biome_id('MARSHLAND')"), index);
	EXPECT_EQ(s.eval("select('#', core.get_biome_id('nowhere'))"), "0");
	EXPECT_EQ(s.eval("core.get_biome_name(" + index + ")"), "Marshland");
	for (const std::string &id : {std::string("-1"), std::to_string(b->index + 1),
				 std::string("2^40"), std::string("-2^40")}) {
		SCOPED_TRACE(id);
		EXPECT_EQ(s.eval("select('#', core.get_biome_name(" + id + "))"), "0");
	}
	EXPECT_NE(s.errorOf("core.get_biome_name('x')"), "");
	EXPECT_EQ(s.eval("select('#', core.get_decoration_id('nothing'))"), "0");

	// The generators exist now: heat and humidity at a point.
	EXPECT_NE(s.eval("core.get_heat({x = 0, y = 0, z = 0})"), "nil");
	EXPECT_EQ(s.eval("type(core.get_humidity({x = 10.4, y = 0, z = -3.5}))"), "number");
	EXPECT_EQ(s.eval("core.get_biome_data({x = 0, y = 0, z = 0}).biome ~= nil"), "true");
}

// The flat generator with lakes: a column under a lake gives nothing, any
// other the generator's level one node up.
TEST(ModApiMapgenQueries, SpawnLevel)
{
	StonefieldServer s;
	g_settings->set("mg_name", "flat");
	g_settings->set("mgflat_spflags", "lakes");
	g_settings->set("mgflat_lake_threshold", "0.2");
	s.start();
	Mapgen *mg = s.server->getEmergeManager()->getMapgen(0);
	int unsuitable = 0, suitable = 0;
	for (s16 x = -400; x <= 400; x += 16) {
		const int level = mg->getSpawnLevelAtPoint(v2s16(x, 7));
		const std::string got =
				s.eval("(core.get_spawn_level(" + std::to_string(x) + ", 7))");
		if (level == MAX_MAP_GENERATION_LIMIT) {
			unsuitable++;
			EXPECT_EQ(got, "nil") << x;
		} else {
			suitable++;
			EXPECT_EQ(got, std::to_string(level + 1)) << x;
		}
	}
	EXPECT_GT(unsuitable, 0);
	EXPECT_GT(suitable, 0);
}

TEST(ModApiMapgenQueries, MapgenObjectOutsideGeneration)
{
	StonefieldServer s;
	s.start();
	for (const char *name : {"'nothing'", "'VoxelManip'", "nil", "{}", "5"}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(s.eval(std::string("select('#', core.get_mapgen_object(") + name + "))"),
				"0");
	}
	for (const char *name : {"heightmap", "voxelmanip", "gennotify"}) {
		SCOPED_TRACE(name);
		EXPECT_NE(s.errorOf(std::string("core.get_mapgen_object('") + name + "')")
						  .find("Must only be called in a mapgen thread!"),
				std::string::npos);
	}
}

TEST(ModApiMapgenSeed, WrapsInThirtyTwoBits)
{
	struct Case
	{
		const char *world_seed;
		const char *call;
		const char *expected;
	};
	const Case cases[] = {
		// 0xFFFFFFFF00000001
		{"18446744069414584321", "core.get_seed(5)", "6"},
		{"2147483647", "core.get_seed(1)", "-2147483648"},
		{"2147483647", "core.get_seed('1')", "-2147483648"},
		{"2147483647", "core.get_seed()", "2147483647"},
		{"2147483647", "core.get_seed('x')", "2147483647"},
		{"3", "core.get_seed(-4)", "-1"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.world_seed) + " " + c.call);
		MapgenEmergeState state(c.world_seed);
		EXPECT_EQ(state.script->eval(c.call), c.expected);
	}
}

TEST(ModApiMapgenNotify, FlagsDecorationsAndCustomIds)
{
	StonefieldServer s;
	s.start();
	const auto notify = [&] {
		s.run("local f, d, c = core.get_gen_notify() "
			  "__n = f .. '|' .. table.concat(d, ',') .. '|' .. table.concat(c, ',')");
		return s.eval("__n");
	};
	EXPECT_EQ(notify(), "||");

	s.run("core.set_gen_notify({decoration = true}, {7, 'x', 3, '12', {}, 7})");
	EXPECT_EQ(notify(), "decoration|3,7,12|");
	// Later entries after a hole are not reached.
	s.run("core.set_gen_notify('dungeon,custom', {1, nil, 2}, {'b', 'a', 'ab'})");
	EXPECT_EQ(notify(), "dungeon, decoration, custom|1,3,7,12|a,ab,b");
	s.run("core.set_gen_notify('nodecoration')");
	EXPECT_EQ(notify(), "dungeon, custom||a,ab,b");
	s.run("core.set_gen_notify({custom = false, temple = true})");
	EXPECT_EQ(notify(), "dungeon, temple||");
	// An unreadable flags value leaves the kinds alone.
	s.run("core.set_gen_notify(nil, {5})");
	EXPECT_EQ(notify(), "dungeon, temple||");
	EXPECT_NE(s.errorOf("core.set_gen_notify('custom', nil, {'a', {}})"), "");

	const GenNotifySettings now = s.server->getEmergeManager()->getGenNotify();
	EXPECT_EQ(now.on, (1u << GENNOTIFY_DUNGEON) | (1u << GENNOTIFY_TEMPLE));
}

} // namespace
