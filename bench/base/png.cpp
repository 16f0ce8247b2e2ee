// encodePNG of a 1024x1024 RGBA image at zlib's default and best levels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/encoding/png.h"

static void BM_EncodePng(benchmark::State &state)
{
	const u32 side = 1024;
	// A smooth picture with noise, translucent so that RGBA is kept and
	// the scan over the pixels runs to the end.
	std::vector<u8> px((size_t)side * side * 4);
	std::mt19937 rng(5);
	for (u32 y = 0; y < side; y++) {
		for (u32 x = 0; x < side; x++) {
			u8 *p = &px[((size_t)y * side + x) * 4];
			p[0] = (u8)(x / 4 + (rng() & 7));
			p[1] = (u8)(y / 4);
			p[2] = (u8)((x + y) / 8);
			p[3] = (x == side - 1 && y == side - 1) ? 128 : 255;
		}
	}
	const s32 level = (s32)state.range(0);
	for (auto _ : state)
		benchmark::DoNotOptimize(encodePNG(px.data(), side, side, level));
}
BENCHMARK(BM_EncodePng)->Arg(-1)->Arg(9)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
