// The emerge threads end to end over a real SQLite3 world: blocks per
// second from memory, from the database and by single-node generation, with
// 1 and 4 threads; and queueing from 4 producers beside the limit of the
// same map and mutex without the emerge bookkeeping.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>

#include "bench/support/emerge_bench_world.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"

namespace
{

using World = EmergeBenchWorld;

std::vector<v3s16> box(s16 edge, s16 y0 = 0)
{
	std::vector<v3s16> out;
	for (s16 x = 0; x < edge; x++)
	for (s16 y = y0; y < y0 + 4; y++)
	for (s16 z = 0; z < edge; z++)
		out.emplace_back(x, y, z);
	return out;
}

void BM_EmergeFromMemory(benchmark::State &state)
{
	World w((int)state.range(0));
	w.open();
	const std::vector<v3s16> blocks = box(16);
	{
		std::lock_guard<std::mutex> lock(w.server.env_mutex);
		for (const v3s16 &p : blocks)
			w.map->emergeBlock(p, true)->setGenerated(true);
	}
	w.emerge->startThreads();
	for (auto _ : state)
		w.emergeAll(blocks, 0);
	state.SetItemsProcessed(state.iterations() * blocks.size());
}

void BM_EmergeFromSqlite(benchmark::State &state)
{
	World w((int)state.range(0));
	const std::vector<v3s16> blocks = box(24);
	w.open();
	for (const v3s16 &p : blocks) {
		MapBlock *b = w.map->emergeBlock(p, true);
		for (s16 i = 0; i < 4096; i += 7)
			b->setNode(v3s16(i % 16, (i / 16) % 16, i / 256), MapNode(w.stone));
		b->setGenerated(true);
		b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
	}
	w.map->save(MOD_STATE_WRITE_NEEDED);
	for (auto _ : state) {
		state.PauseTiming();
		// A fresh map: nothing in memory.
		w.close();
		w.open();
		w.emerge->startThreads();
		state.ResumeTiming();
		w.emergeAll(blocks, 0);
	}
	state.SetItemsProcessed(state.iterations() * blocks.size());
}

void BM_EmergeGenerate(benchmark::State &state)
{
	World w((int)state.range(0));
	s16 round = 0;
	w.open();
	w.emerge->startThreads();
	for (auto _ : state) {
		// One block of each of 4 x 2 x 4 new chunks of 5 x 5 x 5 blocks.
		std::vector<v3s16> blocks;
		for (s16 x = 0; x < 4; x++)
		for (s16 y = 0; y < 2; y++)
		for (s16 z = 0; z < 4; z++)
			blocks.emplace_back(x * 5, y * 5 + round * 10, z * 5);
		round++;
		w.emergeAll(blocks, EMERGE_FLAG_GENERATE);
	}
	state.SetItemsProcessed(state.iterations() * 32 * 125);
	state.counters["chunks/s"] = benchmark::Counter((double)state.iterations() * 32,
			benchmark::Counter::kIsRate);
}

// Queueing from several producers into threads that are not running: the
// first round inserts, the later ones join the queued blocks.
struct Queueing
{
	Queueing() : w(1) { w.open(); }
	World w;
};
Queueing *g_queueing = nullptr;

void BM_Enqueue(benchmark::State &state)
{
	if (state.thread_index() == 0)
		g_queueing = new Queueing();
	// Google Benchmark starts the timing of all threads together.
	u32 i = 0;
	const s16 row = (s16)state.thread_index();
	for (auto _ : state) {
		const v3s16 p((s16)(i % 64), row, (s16)((i / 64) % 64));
		benchmark::DoNotOptimize(g_queueing->w.emerge->enqueueBlockEmergeEx(p,
				(u16)(state.thread_index() + 1), EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE,
				nullptr, nullptr));
		i++;
	}
	state.SetItemsProcessed(state.iterations());
	if (state.thread_index() == 0) {
		delete g_queueing;
		g_queueing = nullptr;
	}
}

// The limit: the same ordered map under one mutex.
std::mutex g_limit_mutex;
std::map<v3s16, int> g_limit_map;

void BM_EnqueueLimit(benchmark::State &state)
{
	u32 i = 0;
	const s16 row = (s16)state.thread_index();
	for (auto _ : state) {
		const v3s16 p((s16)(i % 64), row, (s16)((i / 64) % 64));
		{
			std::lock_guard<std::mutex> lock(g_limit_mutex);
			g_limit_map[p] |= 1;
		}
		i++;
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_EmergeFromMemory)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmergeFromSqlite)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmergeGenerate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Enqueue)->Threads(4)->UseRealTime();
BENCHMARK(BM_EnqueueLimit)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
