// The texture source: id lookups of known names from one and eight threads
// (the per-thread rate shows what the lookup lock costs under contention);
// the time a worker thread waits for a new texture while the main loop
// serves the queue at 60 frames a second; and rebuilding 5,000 textures
// from their strings, as when all media have arrived.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
#include "engine/video/image.h"
#include "tests/client/textures/memory_texture_driver.h"

namespace
{

constexpr int k_rebuilt_textures = 5000;

// A base pack of 16 images under a temporary share folder and a texture
// source over the memory driver, made on the thread that uses it as its
// main thread.
class BenchTextureWorld
{
public:
	BenchTextureWorld()
	{
		old_share = porting::path_share;
		porting::path_share = dir.path();
		const std::string pack = dir.path() + "/" + k_base_pack_subpath;
		std::filesystem::create_directories(pack);
		for (int i = 0; i < 16; ++i) {
			video::IImage *image = video::createImageChecked(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
			image->fill(video::SColor(0xff000000u | (i * 0x0f0d0bu)));
			driver->writeImageToFile(image, io::path((pack + "/img" + std::to_string(i) + ".png").c_str()));
			image->drop();
		}
		clearTextureNameCache();
		source.reset(createTextureSource(driver.get()));
	}
	~BenchTextureWorld()
	{
		source.reset();
		clearTextureNameCache();
		porting::path_share = old_share;
	}

	static std::string name(int i)
	{
		return "img" + std::to_string(i % 16) + ".png^[colorize:#" +
				std::to_string(100000 + i % 900000) + ":" + std::to_string(i % 256);
	}

	BenchDir dir;
	std::string old_share;
	vxtest::MemoryDriverHolder driver;
	std::unique_ptr<IWritableTextureSource> source;
};

// Made once by the first thread of the first lookup run, which is then the
// texture source's main thread and generates the names; every later lookup
// is a hit from whatever thread. Dropped after the last run.
BenchTextureWorld *g_lookup_world = nullptr;
std::atomic<bool> g_lookup_world_ready{false};
constexpr int k_lookup_names = 1024;

void BM_TextureIdHits(benchmark::State &state)
{
	if (state.thread_index() == 0 && !g_lookup_world) {
		g_lookup_world = new BenchTextureWorld();
		for (int i = 0; i < k_lookup_names; ++i)
			g_lookup_world->source->getTextureId(BenchTextureWorld::name(i));
		g_lookup_world_ready = true;
	}
	while (!g_lookup_world_ready)
		std::this_thread::yield();
	std::vector<std::string> names;
	for (int i = 0; i < k_lookup_names; ++i)
		names.push_back(BenchTextureWorld::name(i));
	size_t i = static_cast<size_t>(state.thread_index()) * 131;
	for (auto _ : state) {
		benchmark::DoNotOptimize(g_lookup_world->source->getTextureId(names[i % names.size()]));
		++i;
	}
	state.counters["lookups/s"] = benchmark::Counter(
			static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextureIdHits)->Threads(1)->Threads(8)->UseRealTime();

// Each iteration: a worker asks for a name nobody asked for yet and waits;
// the main loop serves the queue once every 16.7 ms. The time is the
// worker's wait.
void BM_RequestLatencyAt60Fps(benchmark::State &state)
{
	BenchTextureWorld world;
	int counter = 0;
	for (auto _ : state) {
		const std::string name = BenchTextureWorld::name(k_lookup_names + counter++);
		std::atomic<bool> answered{false};
		std::chrono::steady_clock::duration waited{};
		// Asked at a random point of the frame: the main loop's phase is
		// unrelated to the worker's.
		const auto phase = std::chrono::microseconds((counter * 7919) % 16667);
		std::thread worker([&] {
			std::this_thread::sleep_for(phase);
			const auto start = std::chrono::steady_clock::now();
			benchmark::DoNotOptimize(world.source->getTextureId(name));
			waited = std::chrono::steady_clock::now() - start;
			answered = true;
		});
		while (!answered) {
			std::this_thread::sleep_for(std::chrono::microseconds(16667));
			world.source->processQueue();
		}
		worker.join();
		state.SetIterationTime(std::chrono::duration<double>(waited).count());
	}
}
BENCHMARK(BM_RequestLatencyAt60Fps)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_RebuildFiveThousandTextures(benchmark::State &state)
{
	BenchTextureWorld world;
	for (int i = 0; i < k_rebuilt_textures; ++i)
		world.source->getTextureId(BenchTextureWorld::name(i));
	for (auto _ : state)
		world.source->rebuildImagesAndTextures();
	state.counters["textures/s"] = benchmark::Counter(
			static_cast<double>(state.iterations()) * k_rebuilt_textures, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RebuildFiveThousandTextures)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	delete g_lookup_world;
	return 0;
}
