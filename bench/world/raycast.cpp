// Raycasts and line-of-sight tests through built-up terrain.
#include <benchmark/benchmark.h>

#include <random>

#include "base/math/constants.h"
#include "tests/support/test_map.h"
#include "world/objects/raycast.h"

namespace
{

// 3 × 3 × 3 blocks of hills with scattered glass, leaves and torches.
struct RayWorld
{
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes{game};
	vxtest::TestEnvironment env{&game};

	RayWorld()
	{
		env.map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), MapNode(CONTENT_AIR));
		std::mt19937 rng(3);
		const content_t scattered[] = {nodes.glass, nodes.leaves, nodes.torch, nodes.stone};
		for (s16 z = -16; z <= 31; z++)
		for (s16 x = -16; x <= 31; x++) {
			const s16 height = (s16)(4 * std::sin(x * 0.3) + 4 * std::cos(z * 0.2));
			for (s16 y = -16; y <= 31; y++) {
				if (y <= height)
					env.map.setNode(v3s16(x, y, z), MapNode(nodes.stone));
				else if (rng() % 12 == 0)
					env.map.setNode(v3s16(x, y, z), MapNode(scattered[rng() % 4]));
			}
		}
	}
};

// Every hit of a 20-node ray, nearest first, until the ray is used up.
void BM_Raycast_FullWalk20Nodes(benchmark::State &state)
{
	RayWorld w;
	u32 i = 0, hits = 0;
	for (auto _ : state) {
		const f32 x = (f32)(i % 16) - 10;
		const core::line3d<f32> line(v3f(x, 20, -10) * BS, v3f(x + 10, 6, 0) * BS);
		RaycastState rs(line, false, false, std::nullopt);
		PointedThing pt;
		do {
			w.env.continueRaycast(&rs, &pt);
			hits += pt.type != POINTEDTHING_NOTHING;
		} while (pt.type != POINTEDTHING_NOTHING);
		i++;
	}
	state.counters["hits/ray"] = (double)hits / state.iterations();
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Raycast_FullWalk20Nodes)->Unit(benchmark::kMicrosecond);

// The first hit only, as the client asks every frame.
void BM_Raycast_FirstHit(benchmark::State &state)
{
	RayWorld w;
	u32 i = 0;
	for (auto _ : state) {
		const f32 x = (f32)(i % 16) - 10;
		const core::line3d<f32> line(v3f(x, 20, -10) * BS, v3f(x + 10, 6, 0) * BS);
		RaycastState rs(line, false, false, std::nullopt);
		PointedThing pt;
		w.env.continueRaycast(&rs, &pt);
		benchmark::DoNotOptimize(pt);
		i++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Raycast_FirstHit)->Unit(benchmark::kMicrosecond);

// A clear 20-node sight line above the hills: every node is read.
void BM_LineOfSight_Clear20Nodes(benchmark::State &state)
{
	RayWorld w;
	// Clear a slab for the line to run through.
	for (s16 z = -16; z <= 31; z++)
	for (s16 x = -16; x <= 31; x++)
		w.env.map.setNode(v3s16(x, 25, z), MapNode(CONTENT_AIR));
	u32 i = 0;
	bool clear = true;
	for (auto _ : state) {
		const f32 z = (f32)(i % 16) - 10;
		clear &= w.env.line_of_sight(v3f(-12, 25, z) * BS, v3f(8, 25, z + 3) * BS);
		i++;
	}
	if (!clear)
		state.SkipWithError("the sight line was blocked");
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineOfSight_Clear20Nodes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
