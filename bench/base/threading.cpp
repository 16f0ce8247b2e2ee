// The queue between two threads: one pushes, the other pops.
#include <benchmark/benchmark.h>

#include <thread>

#include "base/threads/mutexed_queue.h"

namespace
{

void BM_MutexedQueueTwoThreads(benchmark::State &state)
{
	constexpr int batch = 10000;
	MutexedQueue<int> q;
	for (auto _ : state) {
		std::thread producer([&q] {
			for (int i = 0; i < batch; i++)
				q.push_back(i);
		});
		long long sum = 0;
		for (int i = 0; i < batch; i++)
			sum += q.pop_frontNoEx();
		producer.join();
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed((int64_t)state.iterations() * batch);
}
BENCHMARK(BM_MutexedQueueTwoThreads)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
