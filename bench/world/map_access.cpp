// Node reads through the map's caches, node edits with their light update,
// and unloading passes over many blocks.
#include <benchmark/benchmark.h>

#include <random>

#include "tests/support/light_oracle.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"

namespace
{

// 3 × 3 × 3 blocks: stone up to y = 0, air above, lit as block lighting
// would leave it.
struct Terrain
{
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes{game};
	vxtest::TestMap map{&game};

	Terrain()
	{
		map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), MapNode(CONTENT_AIR));
		for (s16 z = -16; z <= 31; z++)
		for (s16 y = -16; y <= 0; y++)
		for (s16 x = -16; x <= 31; x++)
			map.setNode(v3s16(x, y, z), MapNode(nodes.stone));
		vxtest::write_expected_light(map, VoxelArea(v3s16(-16, -16, -16), v3s16(31, 31, 31)));
	}
};

// Reads that stay inside one block: both one-entry caches hit.
void BM_GetNode_WarmCache(benchmark::State &state)
{
	Terrain t;
	u32 i = 0;
	for (auto _ : state) {
		const v3s16 p(i & 15, (i >> 4) & 15, (i >> 8) & 15);
		benchmark::DoNotOptimize(t.map.getNode(p));
		i++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNode_WarmCache);

// Reads that change block every time, in the same sector.
void BM_GetNode_AcrossBlocks(benchmark::State &state)
{
	Terrain t;
	u32 i = 0;
	for (auto _ : state) {
		const v3s16 p(i & 15, (i & 1) ? 20 : -5, (i >> 4) & 15);
		benchmark::DoNotOptimize(t.map.getNode(p));
		i++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNode_AcrossBlocks);

// Sets a node at one spot after another, then undoes it untimed.
void edit_and_undo(benchmark::State &state, s16 y, bool dig)
{
	Terrain t;
	const MapNode made = dig ? MapNode(CONTENT_AIR) : MapNode(t.nodes.stone);
	const MapNode undone = dig ? MapNode(t.nodes.stone) : MapNode(CONTENT_AIR);
	std::map<v3s16, MapBlock *> modified;
	u32 i = 0;
	for (auto _ : state) {
		const v3s16 p(i % 24, y, (i / 24) % 24);
		modified.clear();
		t.map.addNodeAndUpdate(p, made, modified);
		state.PauseTiming();
		t.map.addNodeAndUpdate(p, undone, modified);
		i++;
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations());
}

// Digging a surface node under the open sky: sunlight falls into the hole
// and the light around it spreads.
void BM_AddNodeAndUpdate_Dig(benchmark::State &state)
{
	edit_and_undo(state, 0, true);
}
BENCHMARK(BM_AddNodeAndUpdate_Dig)->Unit(benchmark::kMicrosecond);

// Placing a node in the sunlit air above the ground: the column below it
// goes dark and is relit from the sides.
void BM_AddNodeAndUpdate_Place(benchmark::State &state)
{
	edit_and_undo(state, 3, false);
}
BENCHMARK(BM_AddNodeAndUpdate_Place)->Unit(benchmark::kMicrosecond);

// One unloading pass over 10k loaded blocks under a block limit: the heap
// of all blocks is built and the 100 idle longest are unloaded; they are
// made again untimed.
void BM_TimerUpdate_10kBlocksWithLimit(benchmark::State &state)
{
	vxtest::MapGameDef game;
	vxtest::TestMap map(&game);
	auto make = [&](s16 i) {
		map.makeBlock(v3s16(i % 100, 0, i / 100), MapNode(CONTENT_AIR))->addUsageTime(i);
	};
	for (s16 i = 0; i < 10000; i++)
		make(i);
	std::vector<v3s16> unloaded;
	for (auto _ : state) {
		unloaded.clear();
		map.timerUpdate(0.1f, 1e9f, 9900, &unloaded);
		state.PauseTiming();
		for (const v3s16 &p : unloaded)
			make(p.X + p.Z * 100);
		state.ResumeTiming();
	}
}
BENCHMARK(BM_TimerUpdate_10kBlocksWithLimit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
