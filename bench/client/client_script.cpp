// The client-side mods' state on its hot paths: one environment step with
// ten globalsteps registered, and node lookups under the server's node
// range; beside them the floor, the same Lua work in a bare LuaJIT state.
#include <benchmark/benchmark.h>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

namespace
{

const char k_globalsteps[] =
		"counter = 0\n"
		"for i = 1, 10 do\n"
		"  core.register_globalstep(function(dtime) counter = counter + dtime * i end)\n"
		"end\n";

const char k_lookups[] =
		"function lookups(n)\n"
		"  local found, pos = 0, {x = 0, y = 0, z = 0}\n"
		"  for i = 1, n do\n"
		"    pos.x = i % 12\n"
		"    if core.get_node_or_nil(pos) then found = found + 1 end\n"
		"  end\n"
		"  return found\n"
		"end\n";

// A client with one mod loaded and the block at the origin in its map.
struct BenchClient
{
	explicit BenchClient(const char *init)
	{
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("enable_client_modding", "true");
		const std::string mods = f.user.path() + "/clientmods";
		fs::CreateAllDirs(mods + "/bench");
		vxtest::write_file(mods + "/bench/mod.conf", "name = bench\n");
		vxtest::write_file(mods + "/bench/init.lua", init);
		vxtest::write_file(mods + "/mods.conf", "load_mod_bench = true\n");
		client = f.makeClient();
		ClientMap &map = client->getEnv().getClientMap();
		vxtest::fill(*map.emergeSector(v2s16(0, 0))->createBlankBlock(0),
				MapNode(CONTENT_AIR, 0, 0));
		client->getEnv().getLocalPlayer()->setPosition(v3f(0, 0, 0));
		client->loadMods();
	}
	~BenchClient()
	{
		client->Stop();
		porting::path_share = saved_share;
	}
	vxtest::ClientFixture f;
	std::string saved_share;
	std::unique_ptr<Client> client;
};

void BM_EnvironmentStepTenGlobalsteps(benchmark::State &state)
{
	BenchClient b(k_globalsteps);
	ClientScripting *script = b.client->getScript();
	if (!script) {
		state.SkipWithError("the mod did not load");
		return;
	}
	for (auto _ : state)
		script->environment_step(0.05f);
	if (b.client->accessDenied())
		state.SkipWithError(b.client->accessDeniedReason().c_str());
}
BENCHMARK(BM_EnvironmentStepTenGlobalsteps)->Unit(benchmark::kMicrosecond);

// The floor: ten Lua functions called in turn from a Lua loop started by
// one protected call.
void BM_BareLuaJitTenCalls(benchmark::State &state)
{
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	luaL_dostring(L,
			"counter = 0 local list = {}\n"
			"for i = 1, 10 do list[i] = function(d) counter = counter + d * i end end\n"
			"function step(d) for i = 1, #list do list[i](d) end end\n");
	for (auto _ : state) {
		lua_getglobal(L, "step");
		lua_pushnumber(L, 0.05);
		lua_pcall(L, 1, 0, 0);
	}
	lua_close(L);
}
BENCHMARK(BM_BareLuaJitTenCalls)->Unit(benchmark::kMicrosecond);

void lookups(benchmark::State &state, u64 flags)
{
	BenchClient b(k_lookups);
	b.client->setCSMRestrictions(flags, 8);
	ClientScripting *script = b.client->getScript();
	if (!script) {
		state.SkipWithError("the mod did not load");
		return;
	}
	const int per_iteration = 1000;
	lua_State *L = script->getStack();
	for (auto _ : state) {
		ScriptCallGuard guard(script);
		lua_getglobal(L, "lookups");
		lua_pushinteger(L, per_iteration);
		if (lua_pcall(L, 1, 1, 0) != 0) {
			state.SkipWithError(lua_tostring(L, -1));
			break;
		}
		benchmark::DoNotOptimize(lua_tointeger(L, -1));
		lua_pop(L, 1);
	}
	state.SetItemsProcessed(state.iterations() * per_iteration);
}

void BM_GetNodeOrNilRestricted(benchmark::State &state)
{
	lookups(state, 0x10);
}
BENCHMARK(BM_GetNodeOrNilRestricted)->Unit(benchmark::kMicrosecond);

void BM_GetNodeOrNilUnrestricted(benchmark::State &state)
{
	lookups(state, 0);
}
BENCHMARK(BM_GetNodeOrNilUnrestricted)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
