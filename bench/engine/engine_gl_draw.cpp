// Drawing through the fixed-function driver on offscreen llvmpipe: a batch
// of 10,000 glyph-sized quads, and a fixed scene of 500 mesh buffers whose
// GL calls per frame are counted by wrappers around the real entry points
// (the regression figure); its frame rate is informational (it measures
// Mesa).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/engine/legacy_gl_bench_context.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IContextManager.h"

namespace
{

using namespace engine;
using legacy_gl_bench::g_legacy_bench_gl_calls;
using legacy_gl_bench::LegacyBenchContext;

void BM_LegacyGlyphBatch(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	video::COpenGLDriver *driver = bench.Driver;
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(256, 256));
	image->fill(video::SColor(255, 255, 255, 255));
	video::ITexture *font = driver->addTexture("bench glyphs", image);
	image->drop();
	core::array<core::vector2d<s32>> positions;
	core::array<core::rect<s32>> sources;
	for (u32 i = 0; i < 10000; ++i) {
		positions.push_back(core::vector2d<s32>(static_cast<s32>(i % 8) * 8, static_cast<s32>(i / 8 % 8) * 8));
		const s32 glyph = static_cast<s32>(i % 256);
		sources.push_back(core::rect<s32>((glyph % 16) * 16, (glyph / 16) * 16, (glyph % 16) * 16 + 8,
				(glyph / 16) * 16 + 8));
	}
	for (auto _ : state) {
		driver->draw2DImageBatch(font, positions, sources, nullptr, video::SColor(255, 255, 255, 255), true);
		// Mesa draws lazily: the flush makes the batch's cost count here.
		driver->GL11.glFlush();
	}
	driver->removeTexture(font);
}
BENCHMARK(BM_LegacyGlyphBatch)->Unit(benchmark::kMillisecond);

// 500 mesh buffers of 24 triangles with 10 materials, drawn in material
// order, one frame per iteration.
void BM_LegacyFixedScene(benchmark::State &state)
{
	LegacyBenchContext &bench = LegacyBenchContext::get();
	if (!bench.Driver) {
		state.SkipWithError(bench.Error.c_str());
		return;
	}
	video::COpenGLDriver *driver = bench.Driver;
	std::vector<video::ITexture *> textures;
	std::vector<scene::CMeshBuffer<video::S3DVertex> *> buffers;
	for (u32 i = 0; i < 10; ++i) {
		video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(8, 8));
		image->fill(video::SColor(255, i * 25, 100, 200));
		textures.push_back(driver->addTexture(("bench scene " + std::to_string(i)).c_str(), image));
		image->drop();
	}
	for (u32 b = 0; b < 500; ++b) {
		auto *buffer = new scene::CMeshBuffer<video::S3DVertex>();
		std::vector<video::S3DVertex> vertices;
		std::vector<u16> indices;
		const f32 x = static_cast<f32>(b % 25) / 12.5f - 1.f, y = static_cast<f32>(b / 25) / 10.f - 1.f;
		for (u32 q = 0; q < 12; ++q) {
			const u16 base = static_cast<u16>(vertices.size());
			const f32 z = static_cast<f32>(q) * 0.01f;
			vertices.push_back({x, y, z, 0, 0, 1, video::SColor(0xFFFFFFFF), 0, 0});
			vertices.push_back({x + 0.08f, y, z, 0, 0, 1, video::SColor(0xFFFFFFFF), 1, 0});
			vertices.push_back({x + 0.08f, y + 0.1f, z, 0, 0, 1, video::SColor(0xFFFFFFFF), 1, 1});
			vertices.push_back({x, y + 0.1f, z, 0, 0, 1, video::SColor(0xFFFFFFFF), 0, 1});
			for (u16 index : {base, u16(base + 1), u16(base + 2), base, u16(base + 2), u16(base + 3)})
				indices.push_back(index);
		}
		buffer->append(vertices.data(), static_cast<u32>(vertices.size()), indices.data(),
				static_cast<u32>(indices.size()));
		buffer->getMaterial().setTexture(0, textures[b / 50]);
		buffer->getMaterial().BackfaceCulling = false;
		buffers.push_back(buffer);
	}
	unsigned long callsPerFrame = 0;
	for (auto _ : state) {
		const unsigned long before = g_legacy_bench_gl_calls;
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.f, 0,
				video::SExposedVideoData());
		for (auto *buffer : buffers) {
			driver->setMaterial(buffer->getMaterial());
			driver->drawMeshBuffer(buffer);
		}
		driver->endScene();
		callsPerFrame = g_legacy_bench_gl_calls - before;
	}
	state.counters["gl_calls_per_frame"] = static_cast<double>(callsPerFrame);
	state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
			benchmark::Counter::kIsRate);
	for (auto *buffer : buffers)
		buffer->drop();
	for (video::ITexture *texture : textures)
		driver->removeTexture(texture);
}
BENCHMARK(BM_LegacyFixedScene)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
