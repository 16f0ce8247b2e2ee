// Client mods reading the local player and making particles: get_pos,
// get_velocity and get_control from Lua on a real client's mod state, and
// add_particle from Lua through the event queue into the real particle
// manager. Beside them the floor: the same Lua loop calling a bare C
// function that builds a vector table in a plain LuaJIT state.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/objects/client_view_lua_objects.h"
#include "client/objects/particle_manager.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"

namespace
{

constexpr int k_calls_per_run = 1000;

class BenchModClient
{
public:
	BenchModClient()
	{
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("enable_client_modding", "true");
		const std::string mods = f.user.path() + "/clientmods";
		fs::CreateAllDirs(mods + "/bench");
		vxtest::write_file(mods + "/bench/mod.conf", "name = bench\n");
		vxtest::write_file(mods + "/bench/init.lua", "\n");
		vxtest::write_file(mods + "/mods.conf", "load_mod_bench = true\n");
		ClientParts parts;
		parts.lua_objects = &objects;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30125), "localhost");
		client->setServerVersions(29, 46);
		particles = std::make_unique<ParticleManager>(&client->getEnv());
		client->loadMods();
		client->getScript()->on_client_ready(&objects, client->getEnv().getLocalPlayer());
	}
	~BenchModClient()
	{
		particles.reset();
		client.reset();
		porting::path_share = saved_share;
	}

	std::string saved_share;
	vxtest::ClientFixture f;
	std::unique_ptr<ParticleManager> particles;
	ClientViewLuaObjects objects{[this] { return particles.get(); }};
	std::unique_ptr<Client> client;
};

void BM_ModReadsLocalPlayer(benchmark::State &state)
{
	BenchModClient b;
	b.client->getEnv().getLocalPlayer()->setPosition(v3f(100, 50, -25));
	const std::string loop = "local p = core.localplayer for i = 1, " +
			std::to_string(k_calls_per_run / 3) +
			" do local a = p:get_pos() local v = p:get_velocity() local c = p:get_control() end";
	vxtest::run_code(*b.client->getScript(), "bench_reads = function() " + loop + " end");
	for (auto _ : state)
		vxtest::run_code(*b.client->getScript(), "bench_reads()");
	state.SetItemsProcessed(state.iterations() * (k_calls_per_run / 3) * 3);
}
BENCHMARK(BM_ModReadsLocalPlayer)->Unit(benchmark::kMicrosecond);

void BM_ModAddParticleToManager(benchmark::State &state)
{
	BenchModClient b;
	LocalPlayer *player = b.client->getEnv().getLocalPlayer();
	vxtest::run_code(*b.client->getScript(),
			"bench_particles = function() for i = 1, " + std::to_string(k_calls_per_run) +
					" do core.add_particle({pos = {x = i, y = 0, z = 0}, velocity = {x = 0, y = 1, "
					"z = 0}, expirationtime = 1, size = 1, texture = 'spark.png'}) end end");
	for (auto _ : state) {
		vxtest::run_code(*b.client->getScript(), "bench_particles()");
		while (auto e = b.client->getClientEvent())
			b.particles->handleParticleEvent(e.get(), player);
		state.PauseTiming();
		b.particles->step(10.0f);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_calls_per_run);
}
BENCHMARK(BM_ModAddParticleToManager)->Unit(benchmark::kMicrosecond);

int bare_vector(lua_State *L)
{
	lua_createtable(L, 0, 3);
	lua_pushnumber(L, 10.0);
	lua_setfield(L, -2, "x");
	lua_pushnumber(L, 5.0);
	lua_setfield(L, -2, "y");
	lua_pushnumber(L, -2.5);
	lua_setfield(L, -2, "z");
	return 1;
}

// The floor of the reads: the same number of calls of a C function that
// builds a three-field table, on a plain LuaJIT state.
void BM_BareLuaJitVectorCalls(benchmark::State &state)
{
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	lua_pushcfunction(L, bare_vector);
	lua_setglobal(L, "bare_vector");
	const std::string code = "bench_bare = function() for i = 1, " +
			std::to_string(k_calls_per_run) + " do local a = bare_vector() end end";
	luaL_dostring(L, code.c_str());
	for (auto _ : state) {
		lua_getglobal(L, "bench_bare");
		lua_call(L, 0, 0);
	}
	state.SetItemsProcessed(state.iterations() * k_calls_per_run);
	lua_close(L);
}
BENCHMARK(BM_BareLuaJitVectorCalls)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
