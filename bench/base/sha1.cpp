// Throughput of the engine's own SHA-1 (media names, legacy hashes).
#include <benchmark/benchmark.h>

#include <string>

#include "base/crypto/hashing.h"

static void BM_Sha1(benchmark::State &state)
{
	const std::string data((size_t)state.range(0), 'x');
	for (auto _ : state)
		benchmark::DoNotOptimize(hashing::sha1(data));
	state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha1)->Arg(64)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
