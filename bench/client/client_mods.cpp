// Client-side mods loaded: 100 small mods from the folder scan and the
// dependency order to the last init.lua, in a new client each time; beside
// it the floor, the same 100 scripts run in a bare LuaJIT state.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "script/lua/lua_headers.h"
#include "tests/support/client_fixture.h"

namespace
{

const char k_bench_mod_init[] =
		"local state = {count = 0, name = core.get_current_modname()}\n"
		"core.register_on_mods_loaded(function() state.count = state.count + 1 end)\n"
		"for i = 1, 10 do state[i] = i * i end\n";

void BM_LoadHundredClientMods(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const std::string saved_share = porting::path_share;
	porting::path_share = VX_SOURCE_DIR;
	g_settings->set("enable_client_modding", "true");

	const int mod_count = 100;
	const std::string mods = f.user.path() + "/clientmods";
	std::string conf;
	for (int i = 0; i < mod_count; i++) {
		char name[16];
		snprintf(name, sizeof(name), "mod_%03d", i);
		const std::string dir = mods + "/" + name;
		fs::CreateAllDirs(dir);
		// Every other mod depends on the one before it.
		std::string mod_conf = std::string("name = ") + name + "\n";
		if (i % 2 == 1) {
			char dep[16];
			snprintf(dep, sizeof(dep), "mod_%03d", i - 1);
			mod_conf += std::string("depends = ") + dep + "\n";
		}
		vxtest::write_file(dir + "/mod.conf", mod_conf);
		vxtest::write_file(dir + "/init.lua", k_bench_mod_init);
		conf += std::string("load_mod_") + name + " = true\n";
	}
	vxtest::write_file(mods + "/mods.conf", conf);

	for (auto _ : state) {
		state.PauseTiming();
		auto client = f.makeClient();
		state.ResumeTiming();
		client->loadMods();
		state.PauseTiming();
		if (!client->modsLoaded())
			state.SkipWithError("the mods did not load");
		client->Stop();
		client.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * mod_count);
	porting::path_share = saved_share;
}
BENCHMARK(BM_LoadHundredClientMods)->Unit(benchmark::kMillisecond);

// The floor: a new LuaJIT state with its libraries and a two-function core,
// then the 100 scripts from strings.
void BM_BareLuaJitHundredScripts(benchmark::State &state)
{
	const int mod_count = 100;
	const char *prelude =
			"core = {callbacks = {}}\n"
			"function core.get_current_modname() return 'mod' end\n"
			"function core.register_on_mods_loaded(f) "
			"core.callbacks[#core.callbacks + 1] = f end\n";
	for (auto _ : state) {
		lua_State *L = luaL_newstate();
		luaL_openlibs(L);
		if (luaL_dostring(L, prelude) != 0)
			state.SkipWithError("prelude failed");
		for (int i = 0; i < mod_count; i++) {
			if (luaL_dostring(L, k_bench_mod_init) != 0)
				state.SkipWithError("script failed");
		}
		lua_close(L);
	}
	state.SetItemsProcessed(state.iterations() * mod_count);
}
BENCHMARK(BM_BareLuaJitHundredScripts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
