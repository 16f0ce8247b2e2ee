// Lua in the emerge threads, on a real emerge thread over an 80³ chunk of
// the single-node generator: find_nodes_in_area over the whole chunk in the
// generator's manipulator (nodes searched per second), with a few matches
// and with every node matching, beside the limit: a plain C++ loop over
// the same manipulator data collecting the same positions.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/emerge_bench_world.h"
#include "script/lua/lua_headers.h"
#include "server/lua/mod_api_env_vm.h"
#include "server/world/emerge_thread.h"
#include "tests/server/lua/emerge_hook_scripting.h"
#include "world/map/mmvmanip.h"

namespace
{

constexpr s64 CHUNK_NODES = 80 * 80 * 80;

// Generates one 80³ chunk and runs body on the emerge thread while the
// chunk's manipulator is the generator's, every 1000th node of the chunk
// made stone.
void run_in_chunk(benchmark::State &state,
		const std::function<void(lua_State *, MMVManip &, v3s16, v3s16)> &body)
{
	EmergeBenchWorld w(1);
	w.chunksize = "5";
	vxtest::HookScripting::Shared shared;
	shared.setup = [](lua_State *L) {
		lua_getglobal(L, "core");
		ModApiEnvVM::InitializeEmerge(L, lua_gettop(L));
		lua_pop(L, 1);
	};
	const content_t stone = w.stone;
	shared.before_hook = [&](lua_State *L, BlockMakeData *data) {
		MMVManip &vm = *data->vmanip;
		const v3s16 minp = data->blockpos_min * MAP_BLOCKSIZE;
		const v3s16 maxp = data->blockpos_max * MAP_BLOCKSIZE + v3s16(15, 15, 15);
		s64 n = 0;
		for (s16 z = minp.Z; z <= maxp.Z; z++)
		for (s16 y = minp.Y; y <= maxp.Y; y++)
		for (s16 x = minp.X; x <= maxp.X; x++) {
			if (n++ % 1000 == 0)
				vm.m_nodes[vm.m_area.index(x, y, z)] = MapNode(stone);
		}
		body(L, vm, minp, maxp);
	};
	w.server.make_scripting = [&](EmergeThread *thread) {
		return std::make_unique<vxtest::HookScripting>(thread, &w.game, shared);
	};
	w.open();
	w.emerge->startThreads();
	w.emergeAll({v3s16(0, 0, 0)}, EMERGE_FLAG_GENERATE);
	w.close();
	state.SetItemsProcessed(state.iterations() * CHUNK_NODES);
}

// find_nodes_in_area(minp, maxp, name) called from C++, its two results
// dropped.
void BM_FindNodesInAreaInChunk(benchmark::State &state)
{
	const char *name = state.range(0) ? "air" : "test:stone";
	run_in_chunk(state, [&](lua_State *L, MMVManip &, v3s16 minp, v3s16 maxp) {
		const std::string setup = "local a = " + vxtest::lua_pos(minp) + " local b = " +
				vxtest::lua_pos(maxp) + " local name = '" + name + "' " +
				"function find() return core.find_nodes_in_area(a, b, name) end";
		if (luaL_dostring(L, setup.c_str()) != 0) {
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}
		for (auto _ : state) {
			lua_getglobal(L, "find");
			lua_call(L, 0, 2);
			lua_pop(L, 2);
		}
	});
}
// 0: one node in 1000 matches; 1: every node (air, with the stone's
// voxels the only misses).
BENCHMARK(BM_FindNodesInAreaInChunk)->Arg(0)->Arg(1)->UseRealTime()->Unit(
		benchmark::kMillisecond);

// The limit: the chunk's voxels read in the same order, matches collected.
void BM_PlainLoopOverChunk(benchmark::State &state)
{
	run_in_chunk(state, [&](lua_State *, MMVManip &vm, v3s16 minp, v3s16 maxp) {
		const content_t wanted = state.range(0) ? CONTENT_AIR : vm.m_nodes[vm.m_area.index(
				minp)].getContent();
		std::vector<v3s16> found;
		for (auto _ : state) {
			found.clear();
			for (s16 z = minp.Z; z <= maxp.Z; z++)
			for (s16 y = minp.Y; y <= maxp.Y; y++) {
				u32 i = vm.m_area.index(minp.X, y, z);
				for (s16 x = minp.X; x <= maxp.X; x++, i++) {
					if (vm.m_nodes[i].getContent() == wanted)
						found.emplace_back(x, y, z);
				}
			}
			benchmark::DoNotOptimize(found.data());
		}
	});
}
BENCHMARK(BM_PlainLoopOverChunk)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
