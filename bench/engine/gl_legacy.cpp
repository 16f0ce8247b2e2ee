// Shader materials on the fixed-function driver (offscreen llvmpipe): GL
// calls per frame of 500 one-triangle draws alternating two shader
// materials, counted by wrappers around the real entry points (a
// regression figure, not a time), and the cost of a filtered redundant
// state set in its cache.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/engine/legacy_gl_bench_context.h"

namespace
{

using namespace engine;
using legacy_gl_bench::g_legacy_bench_gl_calls;
using legacy_gl_bench::LegacyBenchContext;

const char *const k_bench_vertex = "void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }\n";
const char *const k_bench_pixels[2] = {
	"void main() { gl_FragColor = gl_Color; }\n",
	"void main() { gl_FragColor = vec4(1.0) - gl_Color; }\n",
};

void BM_LegacyShaderMaterialsPerFrame(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	video::COpenGLDriver *driver = bench.Driver;
	video::SMaterial materials[2];
	for (int i = 0; i < 2; ++i) {
		materials[i].MaterialType = driver->addHighLevelShaderMaterial(k_bench_vertex, k_bench_pixels[i], nullptr);
		if (materials[i].MaterialType < 0) {
			state.SkipWithError("a shader material did not build");
			return;
		}
	}
	const video::S3DVertex triangle[3] = {{-1, -1, 0, 0, 0, 1, video::SColor(255, 255, 0, 0), 0, 0},
		{1, -1, 0, 0, 0, 1, video::SColor(255, 0, 255, 0), 1, 0},
		{0, 1, 0, 0, 0, 1, video::SColor(255, 0, 0, 255), 0, 1}};
	const u16 indices[3] = {0, 1, 2};
	unsigned long callsPerFrame = 0;
	for (auto _ : state) {
		const unsigned long before = g_legacy_bench_gl_calls;
		for (u32 draw = 0; draw < 500; ++draw) {
			driver->setMaterial(materials[draw % 2]);
			driver->drawVertexPrimitiveList(triangle, 3, indices, 1, video::EVT_STANDARD, scene::EPT_TRIANGLES,
					video::EIT_16BIT);
		}
		callsPerFrame = g_legacy_bench_gl_calls - before;
	}
	state.counters["gl_calls_per_frame"] = static_cast<double>(callsPerFrame);
}
BENCHMARK(BM_LegacyShaderMaterialsPerFrame)->Unit(benchmark::kMicrosecond);

// A shader draw's cache sets when nothing changes: program, alpha test,
// blending and client arrays.
void BM_LegacyShaderStatesFiltered(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	video::COpenGLCacheHandler *cache = bench.Driver->getCacheHandler();
	const GLuint program = cache->getProgram();
	cache->setAlphaTest(false);
	cache->setBlend(false);
	cache->setClientState(true, true, true, true);
	const unsigned long before = g_legacy_bench_gl_calls;
	for (auto _ : state) {
		cache->setProgram(program);
		cache->setAlphaTest(false);
		cache->setBlend(false);
		cache->setClientState(true, true, true, true);
		benchmark::ClobberMemory();
	}
	if (g_legacy_bench_gl_calls != before)
		state.SkipWithError("a redundant set reached GL");
	state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_LegacyShaderStatesFiltered);

} // namespace

BENCHMARK_MAIN();
