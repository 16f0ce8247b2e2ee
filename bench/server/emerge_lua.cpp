// Lua in the emerge threads over an 80^3 chunk. What one empty generation
// callback costs per chunk, alone and on top of preparing and generating the
// same chunk with no Lua state at all (a started server of our game); and
// find_nodes_in_area over the whole chunk in the generator's manipulator
// (nodes searched per second, on a real emerge thread), with a few matches
// and with every node matching, beside the limit: a plain C++ loop over the
// same manipulator data collecting the same positions.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/system/filesys.h"
#include "bench/support/emerge_bench_world.h"
#include "bench/support/game_server.h"
#include "mapgen/mapgen.h"
#include "script/lua/lua_headers.h"
#include "server/lua/emerge_scripting.h"
#include "server/lua/mod_api_env_vm.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/server/lua/emerge_hook_scripting.h"
#include "tests/support/global_settings.h"
#include "world/map/mmvmanip.h"

namespace
{

// The chunk of block (0, 0, 0): blocks -2..2 on each axis, 80 nodes a side.
const v3s16 CHUNK_BLOCK(0, 0, 0);

// A started server (single-node generator) and an emerge state built over
// it, as an emerge thread builds its own.
struct EmergeLuaWorld
{
	EmergeLuaWorld() : game("")
	{
		game.server->init();
		state = std::make_unique<EmergeScripting>(nullptr, game.server.get());
		state->loadMod(Server::getBuiltinLuaPath() + DIR_DELIM + "init.lua", "*builtin*");
		state->checkSetByBuiltin();
	}

	ServerMap &map() { return game.server->getEnv()->getServerMap(); }
	Mapgen &mapgen() { return *game.server->getEmergeManager()->getMapgen(0); }
	void run(const std::string &code) { vxtest::run_code(*state, code); }

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
	std::unique_ptr<EmergeScripting> state;
};

// What an emerge thread does for a chunk, written back nowhere so that it
// can be repeated; with `lua`, the state's callbacks run as well.
void generate_chunk(benchmark::State &state, bool lua)
{
	EmergeLuaWorld world;
	world.run("core.register_on_generated(function() end)");
	for (auto _ : state) {
		BlockMakeData data;
		if (!world.map().initBlockMake(CHUNK_BLOCK, &data)) {
			state.SkipWithError("the chunk could not be prepared");
			break;
		}
		world.mapgen().makeChunk(&data);
		if (lua)
			world.state->on_generated(&data, 1);
		world.map().cancelBlockMake(&data);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_ChunkWithoutLuaState(benchmark::State &state)
{
	generate_chunk(state, false);
}
BENCHMARK(BM_ChunkWithoutLuaState)->Unit(benchmark::kMicrosecond);

void BM_ChunkWithEmptyOnGenerated(benchmark::State &state)
{
	generate_chunk(state, true);
}
BENCHMARK(BM_ChunkWithEmptyOnGenerated)->Unit(benchmark::kMicrosecond);

// The callback run alone over a prepared chunk: the state's share above.
void BM_OnGeneratedEmptyCallback(benchmark::State &state)
{
	EmergeLuaWorld world;
	world.run("core.register_on_generated(function() end)");
	BlockMakeData data;
	if (!world.map().initBlockMake(CHUNK_BLOCK, &data)) {
		state.SkipWithError("the chunk could not be prepared");
		return;
	}
	for (auto _ : state)
		world.state->on_generated(&data, 1);
	world.map().cancelBlockMake(&data);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OnGeneratedEmptyCallback)->Unit(benchmark::kMicrosecond);


// ---- find_nodes_in_area in the generator's manipulator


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
