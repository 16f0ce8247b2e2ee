// Read before each source of a benchmark check program (a folder's
// benchmarks compiled together only to see that they build): the program
// has one main, which times nothing, so every benchmark's own gives way.
#pragma once

#include <benchmark/benchmark.h>

#undef BENCHMARK_MAIN
#define BENCHMARK_MAIN() static_assert(true, "")
