// Image work on the texture path: small PNG decodes (texture packs hold
// thousands), span conversion per pixel against whole spans, same-format
// rectangle copies beside memcpy, and the box filter used for downscaling.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <png.h>

#include "engine/io/read_files.h"
#include "engine/io/write_files.h"
#include "engine/video/color_converter.h"
#include "engine/video/image.h"
#include "engine/video/image_codecs.h"

using namespace engine;
using namespace engine::video;

namespace
{

CImage *benchPattern(ECOLOR_FORMAT format, u32 w, u32 h)
{
	CImage *image = createImageChecked(format, core::dimension2d<u32>(w, h));
	for (u32 y = 0; y < h; ++y)
		for (u32 x = 0; x < w; ++x)
			image->setPixel(x, y, SColor(0xFF, x * 16, y * 16, (x ^ y) * 8));
	return image;
}

// A 16 x 16 RGBA PNG as the engine's writer makes it.
std::vector<u8> benchTexturePng()
{
	CImage *image = benchPattern(ECF_A8R8G8B8, 16, 16);
	std::vector<u8> buffer(64 * 1024);
	io::IWriteFile *file = io::createMemoryWriteFile(buffer.data(), static_cast<long>(buffer.size()), "t.png", false);
	IImageWriter *writer = createImageWriterPNG();
	writer->writeImage(file, image, 0);
	buffer.resize(static_cast<size_t>(file->getPos()));
	writer->drop();
	file->drop();
	image->drop();
	return buffer;
}

void BM_Png16x16Decode(benchmark::State &state)
{
	const std::vector<u8> png = benchTexturePng();
	IImageLoader *loader = createImageLoaderPNG();
	for (auto _ : state) {
		io::IReadFile *file = io::createMemoryReadFile(png.data(), static_cast<long>(png.size()), "t.png", false);
		IImage *image = loader->loadImage(file);
		benchmark::DoNotOptimize(image->getData());
		image->drop();
		file->drop();
	}
	loader->drop();
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Png16x16Decode);

// The same bytes through libpng's simplified reader alone: the floor.
void BM_Png16x16DecodeLibpngAlone(benchmark::State &state)
{
	const std::vector<u8> png = benchTexturePng();
	std::vector<u8> pixels(16 * 16 * 4);
	for (auto _ : state) {
		png_image image;
		std::memset(&image, 0, sizeof(image));
		image.version = PNG_IMAGE_VERSION;
		png_image_begin_read_from_memory(&image, png.data(), png.size());
		image.format = PNG_FORMAT_BGRA;
		png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
		benchmark::DoNotOptimize(pixels.data());
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Png16x16DecodeLibpngAlone);

constexpr s32 k_bench_span = 64 * 1024;

void BM_ConvertViaFormatPerPixel(benchmark::State &state)
{
	std::vector<u32> source(k_bench_span, 0x80123456);
	std::vector<u8> target(k_bench_span * 3);
	for (auto _ : state) {
		for (s32 i = 0; i < k_bench_span; ++i)
			CColorConverter::convert_viaFormat(&source[i], ECF_A8R8G8B8, 1, &target[size_t(i) * 3], ECF_R8G8B8);
		benchmark::DoNotOptimize(target.data());
	}
	state.SetItemsProcessed(state.iterations() * k_bench_span);
}
BENCHMARK(BM_ConvertViaFormatPerPixel);

void BM_ConvertSpan(benchmark::State &state)
{
	std::vector<u32> source(k_bench_span, 0x80123456);
	std::vector<u8> target(k_bench_span * 3);
	for (auto _ : state) {
		CColorConverter::convert_A8R8G8B8toR8G8B8(source.data(), k_bench_span, target.data());
		benchmark::DoNotOptimize(target.data());
	}
	state.SetItemsProcessed(state.iterations() * k_bench_span);
}
BENCHMARK(BM_ConvertSpan);

// A 64 x 64 tile into a 256 x 256 atlas: rows of another pitch.
void BM_BlitSameFormat(benchmark::State &state)
{
	CImage *tile = benchPattern(ECF_A8R8G8B8, 64, 64);
	CImage *atlas = createImageChecked(ECF_A8R8G8B8, core::dimension2d<u32>(256, 256));
	for (auto _ : state) {
		tile->copyTo(atlas, core::vector2d<s32>(64, 128));
		benchmark::DoNotOptimize(atlas->getData());
	}
	state.SetBytesProcessed(state.iterations() * 64 * 64 * 4);
	tile->drop();
	atlas->drop();
}
BENCHMARK(BM_BlitSameFormat);

void BM_BlitSameFormatMemcpyRows(benchmark::State &state)
{
	std::vector<u8> tile(64 * 64 * 4, 7), atlas(256 * 256 * 4);
	for (auto _ : state) {
		for (size_t y = 0; y < 64; ++y)
			std::memcpy(&atlas[((128 + y) * 256 + 64) * 4], &tile[y * 64 * 4], 64 * 4);
		benchmark::DoNotOptimize(atlas.data());
	}
	state.SetBytesProcessed(state.iterations() * 64 * 64 * 4);
}
BENCHMARK(BM_BlitSameFormatMemcpyRows);

// 256 x 256 down to 64 x 64: boxes of 4 x 4.
void BM_BoxFilterDownscale(benchmark::State &state)
{
	CImage *source = benchPattern(ECF_A8R8G8B8, 256, 256);
	CImage *target = createImageChecked(ECF_A8R8G8B8, core::dimension2d<u32>(64, 64));
	for (auto _ : state) {
		source->copyToScalingBoxFilter(target, 0, false);
		benchmark::DoNotOptimize(target->getData());
	}
	state.SetItemsProcessed(state.iterations() * 256 * 256);
	source->drop();
	target->drop();
}
BENCHMARK(BM_BoxFilterDownscale);

} // namespace

BENCHMARK_MAIN();
