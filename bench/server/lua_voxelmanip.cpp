// Bulk map access and generators from Lua in the server's state of our
// game, each beside its limit: get_data + set_data of an 80^3 area beside
// Lua filling a table of the same size; read_from_map + write_to_map of
// 5x5x5 blocks; get_3d_map_flat 80^3 beside the same noise map in C++;
// PcgRandom:next beside LuaJIT's math.random.
#include <benchmark/benchmark.h>

#include <string>

#include "base/settings/noise_params.h"
#include "mapgen/noise.h"
#include "bench/support/game_server.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"

namespace
{

// Runs `setup` once, then `body` once per iteration, in a started server.
void lua_bench(benchmark::State &state, const std::string &setup, const std::string &body)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game(0);
	game.server->init();
	vxtest::run_code(game.script(), setup);
	for (auto _ : state)
		vxtest::run_code(game.script(), body);
}

const char *AREA_80 = "vm = VoxelManip() vm:initialize({x = 0, y = 0, z = 0}, "
					  "{x = 79, y = 79, z = 79}, {name = 'sf_base:stone'}) buf = {}";

void BM_VoxelManipGetSetData80(benchmark::State &state)
{
	lua_bench(state, AREA_80, "vm:get_data(buf) vm:set_data(buf)");
}
BENCHMARK(BM_VoxelManipGetSetData80)->Unit(benchmark::kMillisecond);

// The limit: Lua writing and reading the same number of entries itself.
void BM_LuaTableFillAndRead80(benchmark::State &state)
{
	lua_bench(state, "buf = {}",
			"local b = buf for i = 1, 512000 do b[i] = 5 end "
			"local s = 0 for i = 1, 512000 do s = s + b[i] end");
}
BENCHMARK(BM_LuaTableFillAndRead80)->Unit(benchmark::kMillisecond);

void BM_VoxelManipReadWrite125Blocks(benchmark::State &state)
{
	lua_bench(state, "vm = VoxelManip()",
			"vm:read_from_map({x = 0, y = 0, z = 0}, {x = 79, y = 79, z = 79}) "
			"vm:write_to_map()");
	state.SetItemsProcessed(state.iterations() * 125);
}
BENCHMARK(BM_VoxelManipReadWrite125Blocks)->Unit(benchmark::kMillisecond);

const char *NOISE_SETUP = "np = {offset = 0, scale = 1, spread = {x = 100, y = 100, z = 100}, "
						  "seed = 5, octaves = 3, persist = 0.6, lacunarity = 2} "
						  "m = ValueNoiseMap(np, {x = 80, y = 80, z = 80}) buf = {}";

void BM_Get3dMapFlat80(benchmark::State &state)
{
	lua_bench(state, NOISE_SETUP, "m:get_3d_map_flat({x = 0, y = 0, z = 0}, buf)");
	state.SetItemsProcessed(state.iterations() * 512000);
}
BENCHMARK(BM_Get3dMapFlat80)->Unit(benchmark::kMillisecond);

// The limit: the noise map alone, without handing values to Lua.
void BM_NoiseMap3D80Native(benchmark::State &state)
{
	NoiseParams np;
	np.spread = v3f(100, 100, 100);
	np.seed = 5;
	Noise noise(&np, 0, 80, 80, 80);
	for (auto _ : state)
		benchmark::DoNotOptimize(noise.noiseMap3D(0, 0, 0));
	state.SetItemsProcessed(state.iterations() * 512000);
}
BENCHMARK(BM_NoiseMap3D80Native)->Unit(benchmark::kMillisecond);

void BM_PcgRandomNextFromLua(benchmark::State &state)
{
	lua_bench(state, "r = PcgRandom(1)", "local r = r for i = 1, 100000 do r:next(1, 6) end");
	state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PcgRandomNextFromLua);

// The peer: LuaJIT's own generator, compiled into the trace.
void BM_MathRandomFromLua(benchmark::State &state)
{
	lua_bench(state, "", "local rnd = math.random for i = 1, 100000 do rnd(1, 6) end");
	state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MathRandomFromLua);

} // namespace

BENCHMARK_MAIN();
