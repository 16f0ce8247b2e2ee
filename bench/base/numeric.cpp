// The locked global generator, MurmurHash64A and the block visibility test.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/math/numeric.h"

namespace
{

void BM_Myrand(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(myrand());
}
BENCHMARK(BM_Myrand);

void BM_MurmurHash(benchmark::State &state)
{
	std::vector<u8> data(state.range(0));
	for (size_t i = 0; i < data.size(); i++)
		data[i] = (u8)(i * 31);
	for (auto _ : state)
		benchmark::DoNotOptimize(murmur_hash_64_ua(data.data() + 1, data.size() - 1, 7));
	state.SetBytesProcessed((int64_t)state.iterations() * (data.size() - 1));
}
BENCHMARK(BM_MurmurHash)->Arg(64)->Arg(1 << 20);

void BM_IsBlockInSight(benchmark::State &state)
{
	// A view of 32 x 8 x 32 blocks around the camera, as the draw list scans.
	const v3f camera(1234, 56, -789);
	const v3f dir(0.6f, -0.08f, 0.7956f);
	int visible = 0;
	for (auto _ : state) {
		for (s16 x = -16; x < 16; x++)
		for (s16 y = -4; y < 4; y++)
		for (s16 z = -16; z < 16; z++) {
			float d;
			visible += isBlockInSight(v3s16(x, y, z), camera, dir, 1.2f, 2400.0f, &d);
		}
	}
	benchmark::DoNotOptimize(visible);
	state.SetItemsProcessed((int64_t)state.iterations() * 32 * 8 * 32);
}
BENCHMARK(BM_IsBlockInSight);

} // namespace

BENCHMARK_MAIN();
