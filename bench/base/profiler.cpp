// Profiler::add from contending threads: the server, emerge threads and the
// client all report to the one global profiler.
#include <benchmark/benchmark.h>

#include "base/system/profiler.h"

namespace
{

Profiler *bench_profiler = nullptr;

void BM_ProfilerAdd(benchmark::State &state)
{
	if (state.thread_index() == 0)
		bench_profiler = new Profiler();
	const std::string name = "Server::AsyncRunStep() [ms]";
	for (auto _ : state)
		bench_profiler->add(name, 1.0f);
	state.SetItemsProcessed(state.iterations());
	if (state.thread_index() == 0) {
		delete bench_profiler;
		bench_profiler = nullptr;
	}
}
BENCHMARK(BM_ProfilerAdd)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
