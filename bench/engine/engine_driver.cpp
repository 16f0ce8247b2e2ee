// The driver core's bookkeeping: texture registry lookups among 5,000
// textures (the first lookup after an addition pays the lazy sort; a
// std::unordered_map hit on the same names is the peer), normals of a
// 64 x 64 grid (smooth and angle-weighted), and one null-driver frame of
// 10,000 drawMeshBuffer calls, the cost every drawing driver pays before
// touching the GPU.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMeshManipulator.h"
#include "engine/video/image.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;

constexpr u32 k_bench_textures = 5000;

std::string benchTextureName(u32 i)
{
	return "textures/block_" + std::to_string(i * 7919u % 100000u) + ".png";
}

video::CNullDriver *newBenchDriver()
{
	auto *driver = static_cast<video::CNullDriver *>(
			video::createNullDriver(nullptr, core::dimension2d<u32>(800, 600)));
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(1, 1));
	for (u32 i = 0; i < k_bench_textures; ++i)
		driver->addTexture(benchTextureName(i).c_str(), image);
	image->drop();
	return driver;
}

void BM_TextureCacheHits(benchmark::State &state)
{
	video::CNullDriver *driver = newBenchDriver();
	std::vector<io::path> names;
	for (u32 i = 0; i < k_bench_textures; ++i)
		names.emplace_back(benchTextureName(i).c_str());
	u32 i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(driver->findTexture(names[i]));
		i = (i + 1) % k_bench_textures;
	}
	state.SetItemsProcessed(state.iterations());
	driver->drop();
}
BENCHMARK(BM_TextureCacheHits);

void BM_TextureFirstLookupAfterAdding(benchmark::State &state)
{
	video::CNullDriver *driver = newBenchDriver();
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(1, 1));
	u32 n = 0;
	for (auto _ : state) {
		state.PauseTiming();
		video::ITexture *added = driver->addTexture(("new_" + std::to_string(n++)).c_str(), image);
		state.ResumeTiming();
		benchmark::DoNotOptimize(driver->findTexture("textures/block_0.png"));
		state.PauseTiming();
		driver->removeTexture(added);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations());
	image->drop();
	driver->drop();
}
BENCHMARK(BM_TextureFirstLookupAfterAdding);

void BM_UnorderedMapHits(benchmark::State &state)
{
	std::unordered_map<std::string, int> map;
	std::vector<std::string> names;
	for (u32 i = 0; i < k_bench_textures; ++i) {
		names.push_back(benchTextureName(i));
		map[names.back()] = static_cast<int>(i);
	}
	u32 i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(map.find(names[i]));
		i = (i + 1) % k_bench_textures;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapHits);

scene::CMeshBuffer<video::S3DVertex> *newBenchGrid()
{
	constexpr u16 side = 64;
	auto *buffer = new scene::CMeshBuffer<video::S3DVertex>();
	for (u16 y = 0; y < side; ++y)
		for (u16 x = 0; x < side; ++x) {
			video::S3DVertex v;
			v.Pos.set(x, static_cast<f32>((x * 13 + y * 7) % 5) * 0.3f, y);
			buffer->Vertices->Data.push_back(v);
		}
	for (u16 y = 0; y + 1 < side; ++y)
		for (u16 x = 0; x + 1 < side; ++x) {
			const u16 i = static_cast<u16>(y * side + x);
			for (u16 k : {i, static_cast<u16>(i + side), static_cast<u16>(i + 1),
						static_cast<u16>(i + 1), static_cast<u16>(i + side),
						static_cast<u16>(i + side + 1)})
				buffer->Indices->Data.push_back(k);
		}
	return buffer;
}

void BM_RecalculateNormals(benchmark::State &state)
{
	const bool angleWeighted = state.range(0) != 0;
	scene::IMeshManipulator *manipulator = scene::createMeshManipulator();
	auto *grid = newBenchGrid();
	for (auto _ : state) {
		manipulator->recalculateNormals(grid, true, angleWeighted);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * (grid->Indices->Data.size() / 3));
	grid->drop();
	manipulator->drop();
}
BENCHMARK(BM_RecalculateNormals)->Arg(0)->Arg(1);

void BM_NullDriverFrame(benchmark::State &state)
{
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(800, 600));
	auto *grid = newBenchGrid();
	for (auto _ : state) {
		driver->beginScene(video::ECBF_ALL, video::SColor(0), 1.f, 0, video::SExposedVideoData());
		for (int i = 0; i < 10000; ++i)
			driver->drawMeshBuffer(grid);
		driver->endScene();
	}
	state.SetItemsProcessed(state.iterations() * 10000);
	grid->drop();
	driver->drop();
}
BENCHMARK(BM_NullDriverFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
