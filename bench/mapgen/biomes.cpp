// Choosing the biomes of one 80 x 80 chunk among 20 registered biomes:
// the four climate noise maps and the per-column choice.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mapgen/biome.h"

namespace
{

void BM_BiomesPerChunk(benchmark::State &state)
{
	BiomeManager mgr(nullptr);
	for (int i = 0; i < 20; i++) {
		Biome *b = mgr.create(BIOMETYPE_NORMAL);
		b->name = "b" + std::to_string(i);
		b->heat_point = (float)(i * 37 % 100);
		b->humidity_point = (float)(i * 53 % 100);
		b->min_pos.Y = (s16)(-100 + i * 5);
		b->max_pos.Y = (s16)(200 + i * 10);
		b->vertical_blend = (s16)(i % 4);
		mgr.add(b);
	}
	BiomeParamsOriginal params;
	params.seed = 42;
	BiomeGenOriginal gen(&mgr, &params, v3s16(80, 80, 80));
	std::vector<s16> heights(80 * 80);
	for (size_t i = 0; i < heights.size(); i++)
		heights[i] = (s16)(i % 60);
	s16 x = 0;
	for (auto _ : state) {
		const v3s16 pmin(x, -32, 48);
		gen.calcBiomeNoise(pmin);
		benchmark::DoNotOptimize(gen.getBiomes(heights.data(), pmin));
		x = (s16)(x + 80);
	}
}
BENCHMARK(BM_BiomesPerChunk)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
