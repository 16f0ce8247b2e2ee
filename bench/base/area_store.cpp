// Position queries over 10k areas, answered from the cache and by a scan.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "base/math/areastore.h"

namespace
{

std::unique_ptr<AreaStore> make_store(bool cache)
{
	std::unique_ptr<AreaStore> store(AreaStore::getOptimalImplementation());
	store->setCacheParams(cache, 64, 1000);
	std::mt19937 rng(42);
	std::uniform_int_distribution<int> pos(-2000, 2000), size(1, 64);
	store->reserve(10000);
	for (int i = 0; i < 10000; i++) {
		v3s16 lo(pos(rng), pos(rng) / 8, pos(rng));
		v3s16 hi(lo.X + size(rng), lo.Y + size(rng), lo.Z + size(rng));
		Area a(lo, hi);
		store->insertArea(&a);
	}
	return store;
}

// Repeated queries around one spot: after the first, every one hits.
void BM_GetAreasForPos_CacheHit(benchmark::State &state)
{
	auto store = make_store(true);
	std::vector<Area *> result;
	s16 i = 0;
	for (auto _ : state) {
		result.clear();
		store->getAreasForPos(&result, v3s16(100 + (i & 31), 10, 100 + (i >> 5 & 31)));
		i++;
		benchmark::DoNotOptimize(result.data());
	}
	state.counters["queries/s"] = benchmark::Counter((double)state.iterations(),
		benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetAreasForPos_CacheHit);

// Each query in a new cell: a box scan over all areas to fill it.
void BM_GetAreasForPos_CacheMiss(benchmark::State &state)
{
	auto store = make_store(true);
	std::vector<Area *> result;
	int i = 0;
	for (auto _ : state) {
		result.clear();
		// Cells of 64: step 64 along x and z over more than the limit.
		v3s16 p((s16)(-2000 + (i % 60) * 64), 0, (s16)(-2000 + (i / 60 % 60) * 64));
		store->getAreasForPos(&result, p);
		i++;
		benchmark::DoNotOptimize(result.data());
	}
	state.counters["queries/s"] = benchmark::Counter((double)state.iterations(),
		benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetAreasForPos_CacheMiss);

void BM_GetAreasForPos_NoCache(benchmark::State &state)
{
	auto store = make_store(false);
	std::vector<Area *> result;
	int i = 0;
	for (auto _ : state) {
		result.clear();
		store->getAreasForPos(&result, v3s16((s16)(i % 4000 - 2000), 0, 0));
		i++;
		benchmark::DoNotOptimize(result.data());
	}
	state.counters["queries/s"] = benchmark::Counter((double)state.iterations(),
		benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetAreasForPos_NoCache);

} // namespace

BENCHMARK_MAIN();
