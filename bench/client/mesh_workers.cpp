// Blocks through the mesh queue and its workers to the client's side, and
// the cost of queueing one more block behind many.
#include <benchmark/benchmark.h>

#include "client/core/mesh_update_manager.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/block/mapblock_mesh.h"

namespace
{

struct MeshBenchWorld
{
	explicit MeshBenchWorld(unsigned workers) : map(&game), meshes(workers)
	{
		const content_t stone = game.node("test:stone");
		for (s16 x = 0; x < 16; x++)
			for (s16 z = 0; z < 16; z++)
				for (s16 y = 0; y < 4; y++)
					map.makeBlock({x, y, z}, MapNode(y == 3 ? CONTENT_AIR : stone));
		MeshInputSettings input;
		input.ndef = game.getNodeDefManager();
		meshes.setMeshInput(input);
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	MeshUpdateManager meshes;
};

// Each iteration queues 256 blocks and waits for every result.
void BM_MeshWorkersEndToEnd(benchmark::State &state)
{
	MeshBenchWorld w((unsigned)state.range(0));
	w.meshes.start();
	for (auto _ : state) {
		for (s16 x = 0; x < 16; x++)
			for (s16 z = 0; z < 16; z++)
				w.meshes.updateBlock(&w.map, {x, 1, z}, true, false);
		size_t got = 0;
		MeshUpdateResult r;
		while (got < 256) {
			if (!w.meshes.getNextResult(r))
				continue;
			for (MapBlock *b : r.map_blocks)
				b->dropRef();
			got++;
		}
	}
	w.meshes.stop();
	w.meshes.wait();
	state.SetItemsProcessed(state.iterations() * 256);
	state.counters["blocks_per_s_per_worker"] = benchmark::Counter(
			(double)state.iterations() * 256 / (double)state.range(0),
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeshWorkersEndToEnd)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Queueing with many distinct cells already waiting (the merge search is
// linear in the queue).
void BM_MeshQueueAddBehindMany(benchmark::State &state)
{
	vxtest::MapGameDef game;
	vxtest::TestMap map(&game);
	const content_t stone = game.node("test:stone");
	const s16 side = 100;
	for (s16 x = 0; x < side; x++)
		for (s16 z = 0; z < side; z++)
			map.makeBlock({x, 0, z}, MapNode(stone));
	MeshUpdateManager meshes(0);
	MeshInputSettings input;
	input.ndef = game.getNodeDefManager();
	meshes.setMeshInput(input);
	for (s16 x = 0; x < side; x++)
		for (s16 z = 0; z < side; z++)
			meshes.updateBlock(&map, {x, 0, z}, false, false);
	s16 i = 0;
	for (auto _ : state) {
		// Merges into the last queued cells: the search runs to the end.
		meshes.updateBlock(&map, {(s16)(side - 1), 0, (s16)(side - 1 - (i++ % 10))}, false, false);
	}
	state.counters["queued"] = (double)meshes.queuedTasks();
	meshes.clearAllQueues(true);
}
BENCHMARK(BM_MeshQueueAddBehindMany)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
