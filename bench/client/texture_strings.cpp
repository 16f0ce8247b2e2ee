// Texture strings composed into images with the source images already
// loaded: 5,000 distinct typical strings (an overlay, a colorize, an
// eight-entry [combine and an [inventorycube, in turn), as a whole batch
// and per image.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "client/textures/image_modifiers.h"
#include "client/textures/image_source.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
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

// One modifier's cost per pixel: eight passes over a 1024 x 1024 image
// (the [fill that makes it is measured on its own as kind 0), reported as
// pixels per second. The bound on a string's work counts pixels alike for
// every modifier, so the slowest of them sets how long a refused string
// may have held the main thread.
const char *const k_modifier_passes[] = {"", "[invert:rgb", "[brighten", "[colorize:#ff8000:128",
	"[multiply:#ff8000", "[hsl:30:20:10", "[contrast:20:10", "[opacity:128", "[transformR90",
	"[overlay:img1.png", "[resize:1024x1024", "[noalpha", "img1.png", "[mask:img1.png",
	"[fill:1024x1024:0,0:#40808080", "[colorizehsl:120", "[hardlight:img1.png", "[screen:#102030",
	"[makealpha:128,64,32", "[applyfiltersformesh", "[verticalframe:2:1^[resize:1024x1024",
	"[sheet:2x2:1,1^[resize:1024x1024", "[lowpart:50:img1.png", "[crack:1:2"};

void BM_ModifierPerPixel(benchmark::State &state)
{
	WarmImageSource warm;
	const std::string pass = k_modifier_passes[state.range(0)];
	std::string text = "[fill:1024x1024:#804020";
	for (int i = 0; pass[0] && i < 8; i++)
		text += "^" + pass;
	for (auto _ : state) {
		std::set<std::string> names;
		video::IImage *image = warm.source->generateImage(text, names);
		benchmark::DoNotOptimize(image);
		image->drop();
	}
	state.SetLabel(pass[0] ? pass : "[fill alone");
	state.SetItemsProcessed(state.iterations() * (pass[0] ? 8 : 1) * 1024 * 1024);
}
BENCHMARK(BM_ModifierPerPixel)->DenseRange(0, 23)->Unit(benchmark::kMillisecond);

// A long string a game makes: a 128 x 128 base, overlays, a [combine of
// four, a [resize, colorizes and the mesh filters' kind of steps, 40 parts
// in all; and the work check alone, called as often as that string calls
// it, inside an allowance as generation runs it.
std::string long_legitimate_string()
{
	std::string text = "[combine:128x128:0,0=img0.png:16,0=img1.png:0,16=img2.png:16,16=img3.png";
	text += "^[resize:128x128";
	for (int i = 0; i < 12; i++) {
		text += "^img" + std::to_string(i % 16) + ".png";
		text += "^[colorize:#" + std::to_string(102030 + i) + ":" + std::to_string(40 + i);
		text += "^[opacity:" + std::to_string(200 + i);
	}
	text += "^[transformR90^[brighten";
	return text;
}

void BM_LongLegitimateString(benchmark::State &state)
{
	WarmImageSource warm;
	const std::string text = long_legitimate_string();
	u64 work = 0;
	for (auto _ : state) {
		std::set<std::string> names;
		const GeneratedImageAllowance outer;
		video::IImage *image = warm.source->generateImage(text, names);
		work = imageWorkUsed();
		benchmark::DoNotOptimize(image);
		image->drop();
	}
	state.counters["work_pixels"] = static_cast<double>(work);
	state.counters["share_of_bound"] = static_cast<double>(work) / static_cast<double>(k_max_image_work_per_string);
}
BENCHMARK(BM_LongLegitimateString)->Unit(benchmark::kMicrosecond);

// The string above calls the check once a part and once for each image it
// draws in or makes: about three times a part.
void BM_WorkCheckForLongString(benchmark::State &state)
{
	const int calls = 3 * 40;
	for (auto _ : state) {
		const GeneratedImageAllowance allowance;
		for (int i = 0; i < calls; i++)
			benchmark::DoNotOptimize(chargeImageWork(128 * 128));
	}
	state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_WorkCheckForLongString)->Unit(benchmark::kNanosecond);

// What finding a string's cost before making it takes: the same 5,000
// strings estimated only (generation estimates each outermost string
// first, so BM_TypicalTextureStrings includes this), and the long string.
void BM_TypicalTextureStringsEstimated(benchmark::State &state)
{
	WarmImageSource warm;
	const std::vector<std::string> strings = typical_texture_strings();
	for (auto _ : state) {
		for (const std::string &text : strings)
			benchmark::DoNotOptimize(warm.source->estimateImage(text));
	}
	state.SetItemsProcessed(state.iterations() * k_distinct_strings);
}
BENCHMARK(BM_TypicalTextureStringsEstimated)->Unit(benchmark::kMillisecond);

void BM_LongLegitimateStringEstimated(benchmark::State &state)
{
	WarmImageSource warm;
	const std::string text = long_legitimate_string();
	for (auto _ : state)
		benchmark::DoNotOptimize(warm.source->estimateImage(text));
}
BENCHMARK(BM_LongLegitimateStringEstimated)->Unit(benchmark::kMicrosecond);

// The 5,000 strings made into textures by a texture source over the null
// driver, as the game loop has it (frames counted, bounds that admit them
// all): per texture, generation with its estimate, the accounting and the
// upload; beside it the hot path, the same names asked for again.
void BM_TextureSourceNewTextures(benchmark::State &state)
{
	WarmImageSource warm;
	const std::vector<std::string> strings = typical_texture_strings();
	for (auto _ : state) {
		state.PauseTiming();
		std::unique_ptr<IWritableTextureSource> textures(createTextureSource(warm.driver));
		textures->setWorkLimits({1ull << 40, 1ull << 40, 1ull << 40, 0});
		textures->beginFrame(0.0f);
		state.ResumeTiming();
		for (const std::string &text : strings)
			benchmark::DoNotOptimize(textures->getTexture(text));
		state.PauseTiming();
		textures.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_distinct_strings);
}
BENCHMARK(BM_TextureSourceNewTextures)->Unit(benchmark::kMillisecond);

void BM_TextureSourceKnownTextures(benchmark::State &state)
{
	WarmImageSource warm;
	const std::vector<std::string> strings = typical_texture_strings();
	std::unique_ptr<IWritableTextureSource> textures(createTextureSource(warm.driver));
	textures->beginFrame(0.0f);
	for (const std::string &text : strings)
		textures->getTexture(text);
	for (auto _ : state) {
		for (const std::string &text : strings)
			benchmark::DoNotOptimize(textures->getTexture(text));
		textures->beginFrame(0.016f);
	}
	state.SetItemsProcessed(state.iterations() * k_distinct_strings);
}
BENCHMARK(BM_TextureSourceKnownTextures)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
