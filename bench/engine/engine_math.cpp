// The matrix operations the scene graph runs per node and per joint every
// frame: product, inverse, Euler angles, and a bounding box moved by a
// matrix.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/matrix4.h"

using namespace engine;
using core::matrix4;

namespace
{

// A few hundred different well-conditioned matrices, so that nothing is
// folded to constants.
std::vector<matrix4> matrices()
{
	std::mt19937 rng(7);
	std::uniform_real_distribution<f32> angle(-3, 3), move(-50, 50);
	std::vector<matrix4> out(256);
	for (matrix4 &m : out) {
		m.setRotationRadians(core::vector3d<f32>(angle(rng), angle(rng), angle(rng)));
		m.setTranslation(core::vector3d<f32>(move(rng), move(rng), move(rng)));
	}
	return out;
}

void BM_SetByProduct(benchmark::State &state)
{
	const std::vector<matrix4> ms = matrices();
	matrix4 out;
	size_t i = 0;
	for (auto _ : state) {
		out.setbyproduct_nocheck(ms[i & 255], ms[(i + 1) & 255]);
		benchmark::DoNotOptimize(out);
		++i;
	}
}
BENCHMARK(BM_SetByProduct);

void BM_GetInverse(benchmark::State &state)
{
	const std::vector<matrix4> ms = matrices();
	matrix4 out;
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ms[i++ & 255].getInverse(out));
		benchmark::DoNotOptimize(out);
	}
}
BENCHMARK(BM_GetInverse);

void BM_GetRotationRadians(benchmark::State &state)
{
	const std::vector<matrix4> ms = matrices();
	size_t i = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(ms[i++ & 255].getRotationRadians());
}
BENCHMARK(BM_GetRotationRadians);

void BM_TransformBox(benchmark::State &state)
{
	const std::vector<matrix4> ms = matrices();
	const core::aabbox3d<f32> box(-1, -2, -3, 4, 5, 6);
	size_t i = 0;
	for (auto _ : state) {
		core::aabbox3d<f32> b = box;
		ms[i++ & 255].transformBoxEx(b);
		benchmark::DoNotOptimize(b);
	}
}
BENCHMARK(BM_TransformBox);

} // namespace

BENCHMARK_MAIN();
