// The fixed-function driver on a real llvmpipe context (SDL's offscreen
// video, no display needed): GL calls per frame of 1,000 buffers sharing 10
// materials, counted by wrappers around the real entry points (a regression
// figure, not a time); the cost of a redundant set in its state cache; and
// texture upload speed (informational: it measures Mesa).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/engine/legacy_gl_bench_context.h"

namespace
{

using namespace engine;
using legacy_gl_bench::g_legacy_bench_gl_calls;
using legacy_gl_bench::LegacyBenchContext;

// 1,000 buffers drawn with 10 materials (each its own texture and type),
// sorted by material as the scene manager's solid pass hands them over, or
// interleaved (range 1) as an unsorted pass would.
void BM_LegacyMaterialStatesPerFrame(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	video::COpenGLDriver *driver = bench.Driver;
	std::vector<video::SMaterial> materials(10);
	std::vector<video::ITexture *> textures;
	for (u32 i = 0; i < materials.size(); ++i) {
		video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
		image->fill(video::SColor(255, i * 20, 0, 0));
		textures.push_back(driver->addTexture(("bench material " + std::to_string(i)).c_str(), image));
		image->drop();
		materials[i].setTexture(0, textures.back());
		materials[i].MaterialType = static_cast<s32>(i % 3);
	}
	const bool interleaved = state.range(0) != 0;
	unsigned long callsPerFrame = 0;
	for (auto _ : state) {
		const unsigned long before = g_legacy_bench_gl_calls;
		for (u32 buffer = 0; buffer < 1000; ++buffer) {
			const u32 index = interleaved ? buffer % 10 : buffer / 100;
			driver->setMaterial(materials[index]);
			driver->setRenderStates3DMode();
		}
		callsPerFrame = g_legacy_bench_gl_calls - before;
	}
	state.counters["gl_calls_per_frame"] = static_cast<double>(callsPerFrame);
	for (video::ITexture *texture : textures)
		driver->removeTexture(texture);
}
BENCHMARK(BM_LegacyMaterialStatesPerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Fixed-function states a material switch sets, all already in place: the
// cost of the comparison that saves a GL call.
void BM_LegacyCacheRedundantSets(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	video::COpenGLCacheHandler *cache = bench.Driver->getCacheHandler();
	cache->setAlphaFunc(GL_GREATER, 0.5f);
	cache->setAlphaTest(true);
	cache->setMatrixMode(GL_MODELVIEW);
	cache->setBlend(true);
	cache->setDepthFunc(GL_LEQUAL);
	cache->setClientState(true, false, true, true);
	const unsigned long before = g_legacy_bench_gl_calls;
	for (auto _ : state) {
		cache->setAlphaFunc(GL_GREATER, 0.5f);
		cache->setAlphaTest(true);
		cache->setMatrixMode(GL_MODELVIEW);
		cache->setBlend(true);
		cache->setDepthFunc(GL_LEQUAL);
		cache->setClientState(true, false, true, true);
		benchmark::ClobberMemory();
	}
	if (g_legacy_bench_gl_calls != before)
		state.SkipWithError("a redundant set reached GL");
	state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_LegacyCacheRedundantSets);

// The same six states sent to Mesa each time: what the filtering saves.
void BM_LegacyDirectStateSets(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	const video::SOpenGL11Procedures &gl11 = bench.Driver->GL11;
	for (auto _ : state) {
		gl11.glAlphaFunc(GL_GREATER, 0.5f);
		gl11.glEnable(GL_ALPHA_TEST);
		gl11.glMatrixMode(GL_MODELVIEW);
		gl11.glEnable(GL_BLEND);
		video::GL.glDepthFunc(GL_LEQUAL);
		gl11.glEnableClientState(GL_VERTEX_ARRAY);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_LegacyDirectStateSets);

// A 512 x 512 texture written through lock and sent on unlock.
void BM_LegacyTextureUpload(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	video::COpenGLDriver *driver = bench.Driver;
	driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(512, 512));
	image->fill(video::SColor(255, 1, 2, 3));
	video::ITexture *texture = driver->addTexture("bench upload", image);
	image->drop();
	for (auto _ : state) {
		void *pixels = texture->lock(video::ETLM_WRITE_ONLY);
		benchmark::DoNotOptimize(pixels);
		texture->unlock();
	}
	state.SetBytesProcessed(state.iterations() * 512 * 512 * 4);
	driver->removeTexture(texture);
}
BENCHMARK(BM_LegacyTextureUpload)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
