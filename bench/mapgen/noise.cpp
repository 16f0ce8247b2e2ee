// Value noise: the map forms over one chunk (80 x 80 with 5 octaves,
// 80 x 82 x 80 with 3) in ns per point, and the point forms per sample.
// Beside them, when built with it, libnoise's Perlin module on the same
// points with equal octaves, persistence, lacunarity, frequency and seed:
// its best quality against our eased noise, its fast quality against our
// linear noise (libnoise has no 2D noise: 2D samples take z = 0).
#include <benchmark/benchmark.h>

#include <memory>

#include "mapgen/noise.h"

#ifdef VX_HAVE_LIBNOISE
#include <libnoise/noise.h>
#endif

namespace
{

constexpr float SPREAD = 250.0f;

NoiseParams params(u16 octaves, u32 flags)
{
	return NoiseParams(0, 1, v3f(SPREAD, SPREAD, SPREAD), 5, octaves, 0.6f, 2.0f, flags);
}

void BM_NoiseMap2D(benchmark::State &state)
{
	const NoiseParams np = params(5, (u32)state.range(0));
	Noise n(&np, 1, 80, 80);
	int x = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(n.noiseMap2D((float)x, -160.0f));
		x += 80;
	}
	state.SetItemsProcessed(state.iterations() * 80 * 80);
}
BENCHMARK(BM_NoiseMap2D)->Arg(NOISE_FLAG_DEFAULTS)->Arg(0)->ArgName("eased");

void BM_NoiseMap3D(benchmark::State &state)
{
	const NoiseParams np = params(3, (u32)state.range(0));
	Noise n(&np, 1, 80, 82, 80);
	int x = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(n.noiseMap3D((float)x, -32.0f, -160.0f));
		x += 80;
	}
	state.SetItemsProcessed(state.iterations() * 80 * 82 * 80);
}
BENCHMARK(BM_NoiseMap3D)->Arg(NOISE_FLAG_EASED)->Arg(0)->ArgName("eased");

void BM_NoiseFractal2D(benchmark::State &state)
{
	const NoiseParams np = params(5, (u32)state.range(0));
	float acc = 0;
	int i = 0;
	for (auto _ : state) {
		acc += NoiseFractal2D(&np, (float)(i % 80), (float)(i / 80 % 80), 1);
		i++;
	}
	benchmark::DoNotOptimize(acc);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseFractal2D)->Arg(NOISE_FLAG_DEFAULTS)->Arg(0)->ArgName("eased");

void BM_NoiseFractal3D(benchmark::State &state)
{
	const NoiseParams np = params(3, (u32)state.range(0));
	float acc = 0;
	int i = 0;
	for (auto _ : state) {
		acc += NoiseFractal3D(&np, (float)(i % 80), (float)(i / 80 % 82),
				(float)(i / 6560 % 80), 1);
		i++;
	}
	benchmark::DoNotOptimize(acc);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseFractal3D)->Arg(NOISE_FLAG_EASED)->Arg(0)->ArgName("eased");

#ifdef VX_HAVE_LIBNOISE
noise::module::Perlin perlin(int octaves, bool best)
{
	noise::module::Perlin p;
	p.SetOctaveCount(octaves);
	p.SetPersistence(0.6);
	p.SetLacunarity(2.0);
	p.SetFrequency(1.0 / SPREAD);
	p.SetSeed(6);
	p.SetNoiseQuality(best ? noise::QUALITY_BEST : noise::QUALITY_FAST);
	return p;
}

void BM_LibnoisePerlin2D(benchmark::State &state)
{
	const noise::module::Perlin p = perlin(5, state.range(0) != 0);
	double acc = 0;
	int i = 0;
	for (auto _ : state) {
		acc += p.GetValue(i % 80, i / 80 % 80, 0);
		i++;
	}
	benchmark::DoNotOptimize(acc);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibnoisePerlin2D)->Arg(1)->Arg(0)->ArgName("best");

void BM_LibnoisePerlin3D(benchmark::State &state)
{
	const noise::module::Perlin p = perlin(3, state.range(0) != 0);
	double acc = 0;
	int i = 0;
	for (auto _ : state) {
		acc += p.GetValue(i % 80, i / 80 % 82, i / 6560 % 80);
		i++;
	}
	benchmark::DoNotOptimize(acc);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibnoisePerlin3D)->Arg(1)->Arg(0)->ArgName("best");
#endif

} // namespace

BENCHMARK_MAIN();
