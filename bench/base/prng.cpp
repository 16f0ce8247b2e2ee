// The deterministic generators of world generation, per draw.
#include <benchmark/benchmark.h>

#include "base/math/random.h"

namespace
{

void BM_PcgNext(benchmark::State &state)
{
	PcgRandom pcg(1);
	for (auto _ : state)
		benchmark::DoNotOptimize(pcg.next());
}
BENCHMARK(BM_PcgNext);

void BM_PcgRange(benchmark::State &state)
{
	PcgRandom pcg(1);
	for (auto _ : state)
		benchmark::DoNotOptimize(pcg.range(-1000, 1000));
}
BENCHMARK(BM_PcgRange);

void BM_PseudoRandomRange(benchmark::State &state)
{
	PseudoRandom pr(1);
	for (auto _ : state)
		benchmark::DoNotOptimize(pr.range(0, 100));
}
BENCHMARK(BM_PseudoRandomRange);

} // namespace

BENCHMARK_MAIN();
