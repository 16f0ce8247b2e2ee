// Texture strings composed into images with the source images already
// loaded: 5,000 distinct typical strings (an overlay, a colorize, an
// eight-entry [combine and an [inventorycube, in turn), as a whole batch
// and per image.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "client/textures/image_source.h"
#include "client/textures/texture_paths.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image.h"
#include "engine/video/null_driver.h"

namespace
{

constexpr int k_distinct_strings = 5000;

std::vector<std::string> typical_texture_strings()
{
	std::vector<std::string> out;
	for (int i = 0; i < k_distinct_strings; ++i) {
		const std::string n = std::to_string(i);
		const std::string a = "img" + std::to_string(i % 16) + ".png";
		const std::string b = "img" + std::to_string((i + 5) % 16) + ".png";
		switch (i % 4) {
		case 0:
			out.push_back(a + "^" + b + "^[opacity:" + n);
			break;
		case 1:
			out.push_back(a + "^[colorize:#" + std::to_string(100000 + i) + ":" + std::to_string(i % 256));
			break;
		case 2: {
			std::string combine = "[combine:32x32";
			for (int e = 0; e < 8; ++e)
				combine += ":" + std::to_string((e * 4 + i) % 32) + "," + std::to_string(e * 4) + "=" +
						"img" + std::to_string((i + e) % 16) + ".png";
			out.push_back(combine);
			break;
		}
		default:
			out.push_back("[inventorycube{" + a + "{" + b + "{" + a + "&[transform" + std::to_string(i % 8) + "^[opacity:" + n);
		}
	}
	return out;
}

class WarmImageSource
{
public:
	WarmImageSource() :
		fs(io::createFileSystem()), driver(video::createNullDriver(fs, core::dimension2d<u32>(64, 64)))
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
		source = new ImageSource(driver);
		std::set<std::string> names;
		for (int i = 0; i < 16; ++i)
			source->generateImage("img" + std::to_string(i) + ".png", names)->drop();
	}
	~WarmImageSource()
	{
		delete source;
		driver->drop();
		fs->drop();
		clearTextureNameCache();
		porting::path_share = old_share;
	}

	BenchDir dir;
	std::string old_share;
	io::IFileSystem *fs;
	video::IVideoDriver *driver;
	ImageSource *source = nullptr;
};

void BM_TypicalTextureStrings(benchmark::State &state)
{
	WarmImageSource warm;
	const std::vector<std::string> strings = typical_texture_strings();
	for (auto _ : state) {
		for (const std::string &text : strings) {
			std::set<std::string> names;
			video::IImage *image = warm.source->generateImage(text, names);
			benchmark::DoNotOptimize(image);
			if (image)
				image->drop();
		}
	}
	state.SetItemsProcessed(state.iterations() * k_distinct_strings);
}
BENCHMARK(BM_TypicalTextureStrings)->Unit(benchmark::kMillisecond);

void BM_TextureStringKind(benchmark::State &state)
{
	WarmImageSource warm;
	const std::vector<std::string> strings = typical_texture_strings();
	size_t i = static_cast<size_t>(state.range(0));
	for (auto _ : state) {
		std::set<std::string> names;
		video::IImage *image = warm.source->generateImage(strings[i], names);
		benchmark::DoNotOptimize(image);
		image->drop();
		i = (i + 4) % strings.size();
	}
	state.SetItemsProcessed(state.iterations());
}
// 0 overlay, 1 colorize, 2 combine, 3 inventory cube
BENCHMARK(BM_TextureStringKind)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
