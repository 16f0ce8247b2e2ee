// Map blocks of 4 KiB through the LevelDB store, with the SQLite3 store in
// the same run for comparison: 10,000 saves in one batch, then 10,000 loads
// in random order. Both are opened through the backend factory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_dir.h"
#include "bench/world/map_bench_data.h"
#include "storage/backends.h"
#include "storage/database.h"

namespace
{

using mapbench::BLOCK_COUNT;

const char *const BACKENDS[] = {"sqlite3", "leveldb"};

void saveAll(MapDatabase &db)
{
	db.beginSave();
	for (int i = 0; i < BLOCK_COUNT; ++i)
		db.saveBlock(mapbench::positionOf(i), mapbench::blob(i));
	db.endSave();
}

void BM_SaveBlocks(benchmark::State &state)
{
	const char *backend = BACKENDS[state.range(0)];
	state.SetLabel(backend);
	for (auto _ : state) {
		state.PauseTiming();
		auto dir = std::make_unique<BenchDir>();
		auto db = createMapDatabase(backend, dir->path());
		state.ResumeTiming();
		saveAll(*db);
		state.PauseTiming();
		db.reset();
		dir.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
}

void BM_LoadBlocks(benchmark::State &state)
{
	const char *backend = BACKENDS[state.range(0)];
	state.SetLabel(backend);
	BenchDir dir;
	auto db = createMapDatabase(backend, dir.path());
	saveAll(*db);
	const std::vector<int> order = mapbench::randomOrder();
	std::string out;
	for (auto _ : state) {
		for (int i : order)
			db->loadBlock(mapbench::positionOf(i), &out);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
}

} // namespace

BENCHMARK(BM_SaveBlocks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBlocks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
