// The pixel work under texture strings: the alpha blit on A8R8G8B8 images
// beside the engine's plain copy of the same rectangle; cleaning a sparse
// 512 x 512 image; a cached texture path answer beside the one stat() call
// an uncached probe costs at least; an inventory cube of 64-texel faces.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "client/textures/image_filters.h"
#include "client/textures/image_operations.h"
#include "client/textures/source_image_cache.h"
#include "client/textures/texture_paths.h"
#include "engine/video/image.h"

namespace
{

video::IImage *bench_image(u32 w, u32 h, u32 argb)
{
	video::IImage *image = video::createImageChecked(video::ECF_A8R8G8B8, core::dimension2d<u32>(w, h));
	image->fill(video::SColor(argb));
	return image;
}

void BM_BlitWithAlpha2(benchmark::State &state)
{
	const u32 side = static_cast<u32>(state.range(0));
	video::IImage *src = bench_image(side, side, 0x80ff8040u);
	video::IImage *dst = bench_image(side, side, 0xc0204080u);
	for (auto _ : state) {
		blit_with_alpha2(src, dst, v2s32(0, 0), v2s32(0, 0), core::dimension2d<u32>(side, side));
		benchmark::DoNotOptimize(dst->getData());
	}
	state.SetItemsProcessed(state.iterations() * side * side);
	src->drop();
	dst->drop();
}
BENCHMARK(BM_BlitWithAlpha2)->Arg(16)->Arg(256);

void BM_EngineCopyTo(benchmark::State &state)
{
	const u32 side = static_cast<u32>(state.range(0));
	video::IImage *src = bench_image(side, side, 0x80ff8040u);
	video::IImage *dst = bench_image(side, side, 0xc0204080u);
	for (auto _ : state) {
		src->copyTo(dst, core::vector2d<s32>(0, 0));
		benchmark::DoNotOptimize(dst->getData());
	}
	state.SetItemsProcessed(state.iterations() * side * side);
	src->drop();
	dst->drop();
}
BENCHMARK(BM_EngineCopyTo)->Arg(16)->Arg(256);

void BM_CleanTransparentSparse512(benchmark::State &state)
{
	video::IImage *pattern = bench_image(512, 512, 0);
	for (u32 i = 0; i < 64; ++i)
		pattern->setPixel((i * 97) % 512, (i * 57) % 512, video::SColor(0xffff0000u));
	video::IImage *work = bench_image(512, 512, 0);
	for (auto _ : state) {
		state.PauseTiming();
		pattern->copyTo(work, core::vector2d<s32>(0, 0));
		state.ResumeTiming();
		imageCleanTransparent(work, 0);
	}
	pattern->drop();
	work->drop();
}
BENCHMARK(BM_CleanTransparentSparse512)->Unit(benchmark::kMillisecond);

void BM_CachedTexturePathHit(benchmark::State &state)
{
	BenchDir dir;
	const std::string old_share = porting::path_share;
	porting::path_share = dir.path();
	std::filesystem::create_directories(dir.path() + "/" + k_base_pack_subpath);
	std::ofstream(dir.path() + "/" + k_base_pack_subpath + "/stone.png") << "x";
	clearTextureNameCache();
	getTexturePath("stone.png");
	for (auto _ : state)
		benchmark::DoNotOptimize(getTexturePath("stone.png"));
	clearTextureNameCache();
	porting::path_share = old_share;
}
BENCHMARK(BM_CachedTexturePathHit);

void BM_OneStatCall(benchmark::State &state)
{
	BenchDir dir;
	const std::string path = dir.path() + "/stone.png";
	std::ofstream(path) << "x";
	struct stat st;
	for (auto _ : state)
		benchmark::DoNotOptimize(stat(path.c_str(), &st));
}
BENCHMARK(BM_OneStatCall);

void BM_InventoryCube64(benchmark::State &state)
{
	video::IImage *top = bench_image(64, 64, 0xff808080u);
	video::IImage *left = bench_image(64, 64, 0xff406080u);
	video::IImage *right = bench_image(64, 64, 0x80204060u);
	for (auto _ : state) {
		video::IImage *cube = createInventoryCubeImage(top, left, right);
		benchmark::DoNotOptimize(cube);
		cube->drop();
	}
	top->drop();
	left->drop();
	right->drop();
}
BENCHMARK(BM_InventoryCube64)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
