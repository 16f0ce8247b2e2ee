// The Lua state of an emerge thread in a started server of our game: what
// one empty generation callback costs per 80^3 chunk, alone and on top of
// preparing and generating the same chunk with no Lua state at all.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/system/filesys.h"
#include "bench/support/game_server.h"
#include "mapgen/mapgen.h"
#include "server/lua/emerge_scripting.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"

namespace
{

// The chunk of block (0, 0, 0): blocks -2..2 on each axis, 80 nodes a side.
const v3s16 CHUNK_BLOCK(0, 0, 0);

// A started server (single-node generator) and an emerge state built over
// it, as an emerge thread builds its own.
struct World
{
	World() : game("")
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
	World world;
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
	World world;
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

} // namespace

BENCHMARK_MAIN();
