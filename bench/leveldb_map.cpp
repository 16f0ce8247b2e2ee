// Map blocks of 4 KiB through the LevelDB store, with the SQLite3 store in
// the same run for comparison: 10,000 saves in one batch, then 10,000 loads
// in random order. Both are opened through the backend factory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "database/backends.h"
#include "database/database.h"

namespace
{

constexpr int BLOCK_COUNT = 10000;
constexpr size_t BLOCK_BYTES = 4096;
const char *const BACKENDS[] = {"sqlite3", "leveldb"};

const std::vector<std::string> &blobs()
{
	static const std::vector<std::string> data = [] {
		std::mt19937 rng(7);
		std::vector<std::string> v;
		for (int i = 0; i < 64; ++i) {
			std::string b(BLOCK_BYTES, '\0');
			for (char &c : b)
				c = (char)(rng() & 0x0F); // compressible, like real blocks
			v.push_back(std::move(b));
		}
		return v;
	}();
	return data;
}

v3s16 positionOf(int i)
{
	return v3s16((s16)(i % 40 - 20), (s16)(i / 1600 - 3), (s16)((i / 40) % 40 - 20));
}

void saveAll(MapDatabase &db)
{
	db.beginSave();
	for (int i = 0; i < BLOCK_COUNT; ++i)
		db.saveBlock(positionOf(i), blobs()[i % blobs().size()]);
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
	std::vector<int> order(BLOCK_COUNT);
	for (int i = 0; i < BLOCK_COUNT; ++i)
		order[i] = i;
	std::shuffle(order.begin(), order.end(), std::mt19937(11));
	std::string out;
	for (auto _ : state) {
		for (int i : order)
			db->loadBlock(positionOf(i), &out);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
}

} // namespace

BENCHMARK(BM_SaveBlocks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBlocks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
