// The image codecs against independent encoders and readers: fixtures made
// by tests/engine/video/image_fixtures.py (struct and zlib by hand, and
// ImageMagick), decoded pixels compared with ImageMagick's; written files
// checked by pngcheck, identify and a Python PNG reader. Then hostile files:
// truncations at every byte, impossible sizes, damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/read_files.h"
#include "engine/io/write_files.h"
#include "engine/video/image.h"
#include "engine/video/image_codecs.h"
#include "engine/video/null_driver.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace video
{
namespace
{

// Drops an engine object when it goes out of scope.
template <class T>
struct CodecRef
{
	explicit CodecRef(T *p = nullptr) : P(p) {}
	~CodecRef()
	{
		if (P)
			P->drop();
	}
	CodecRef(const CodecRef &) = delete;
	CodecRef &operator=(const CodecRef &) = delete;
	T *operator->() const { return P; }
	T *get() const { return P; }
	T *P;
};

class CodecFixtures : public ::testing::Test
{
public:
	static void SetUpTestSuite()
	{
		Folder = new vxtest::TempDir();
		const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
				{vxtest::source_dir() + "/tests/engine/video/image_fixtures.py", Folder->path()});
		ASSERT_EQ(r.exit_status, 0) << r.err;
	}
	static void TearDownTestSuite()
	{
		delete Folder;
		Folder = nullptr;
	}

	static std::string fixture(const std::string &name) { return Folder->file(name); }

	static vxtest::TempDir *Folder;
};

vxtest::TempDir *CodecFixtures::Folder = nullptr;

IImage *load_with(IImageLoader *loader, const std::string &path)
{
	CodecRef<io::IReadFile> file(io::CReadFile::createReadFile(path.c_str()));
	if (!file.get())
		return nullptr;
	return loader->loadImage(file.get());
}

IImage *load_bytes(IImageLoader *loader, const std::string &bytes, const char *name)
{
	CodecRef<io::IReadFile> file(io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), name, false));
	return loader->loadImage(file.get());
}

// ImageMagick's reading of the file as ARGB words, row by row.
std::vector<u32> magick_pixels(const std::string &path, bool to_srgb, u32 &width, u32 &height)
{
	std::vector<std::string> args = {path};
	if (to_srgb)
		args.insert(args.end(), {"-colorspace", "sRGB"});
	// ImageMagick records a TGA's row order without applying it.
	args.insert(args.end(), {"-auto-orient", "-depth", "8", "txt:-"});
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/convert", args);
	EXPECT_EQ(r.exit_status, 0) << r.err;
	std::istringstream in(r.out);
	std::string line;
	std::getline(in, line);
	// "# ImageMagick pixel enumeration: W,H,255,colourspace"
	const size_t colon = line.find(':');
	width = static_cast<u32>(std::atoi(line.c_str() + colon + 2));
	height = static_cast<u32>(std::atoi(line.c_str() + line.find(',', colon) + 1));
	std::vector<u32> pixels(size_t(width) * height, 0);
	while (std::getline(in, line)) {
		const u32 x = static_cast<u32>(std::atoi(line.c_str()));
		const u32 y = static_cast<u32>(std::atoi(line.c_str() + line.find(',') + 1));
		const size_t hash = line.find('#');
		std::string hex = line.substr(hash + 1, line.find(' ', hash) - hash - 1);
		u32 value = static_cast<u32>(std::stoul(hex, nullptr, 16));
		// RRGGBB or RRGGBBAA
		const u32 argb = hex.size() == 8 ? (value >> 8) | (value & 0xFF) << 24 : 0xFF000000u | value;
		pixels[size_t(y) * width + x] = argb;
	}
	return pixels;
}

int channel_distance(u32 a, u32 b)
{
	int worst = 0;
	for (int shift = 0; shift < 32; shift += 8)
		worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
	return worst;
}

enum CodecKind
{
	TGA_CODEC,
	PNG_CODEC,
	JPEG_CODEC
};

IImageLoader *make_loader(CodecKind kind)
{
	switch (kind) {
	case TGA_CODEC:
		return createImageLoaderTGA();
	case PNG_CODEC:
		return createImageLoaderPNG();
	default:
		return createImageLoaderJPG();
	}
}

struct DecodeCase
{
	const char *File;
	CodecKind Kind;
	ECOLOR_FORMAT Format;
	// Largest channel difference from ImageMagick's reading.
	int Tolerance;
	bool MagickToSrgb;
};

// By file: the raw bytes of the record include padding.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
	*os << c.File;
}

class DecoderTable : public CodecFixtures, public ::testing::WithParamInterface<DecodeCase>
{};

TEST_P(DecoderTable, PixelsAndFormatAgreeWithImageMagick)
{
	const DecodeCase &c = GetParam();
	CodecRef<IImageLoader> loader(make_loader(c.Kind));
	EngineLogLines log;
	CodecRef<IImage> image(load_with(loader.get(), fixture(c.File)));
	ASSERT_NE(image.get(), nullptr) << log.joined();
	EXPECT_TRUE(log.Lines.empty()) << log.joined();
	EXPECT_EQ(image->getColorFormat(), c.Format) << ColorFormatNames[image->getColorFormat()];
	u32 width = 0, height = 0;
	const std::vector<u32> expected = magick_pixels(fixture(c.File), c.MagickToSrgb, width, height);
	ASSERT_EQ(image->getDimension(), core::dimension2d<u32>(width, height));
	for (u32 y = 0; y < height; ++y) {
		for (u32 x = 0; x < width; ++x) {
			const u32 got = image->getPixel(x, y).color, want = expected[size_t(y) * width + x];
			EXPECT_LE(channel_distance(got, want), c.Tolerance)
					<< x << "," << y << std::hex << " got " << got << " want " << want;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderTable, ::testing::Values(
	DecodeCase{"tga_true24_bottom_up.tga", TGA_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"tga_true24_top_down.tga", TGA_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"tga_true32.tga", TGA_CODEC, ECF_A8R8G8B8, 0, false},
	// Our 5-bit channels widen by replication, ImageMagick's by scaling.
	DecodeCase{"tga_true16.tga", TGA_CODEC, ECF_A1R5G5B5, 4, false},
	DecodeCase{"tga_grey8.tga", TGA_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"tga_map24.tga", TGA_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"tga_map32.tga", TGA_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"tga_map16.tga", TGA_CODEC, ECF_A8R8G8B8, 7, false},
	DecodeCase{"tga_rle24.tga", TGA_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"tga_rle32.tga", TGA_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_grey1.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_grey2.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_grey4.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_grey8.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	// Sixteen to eight bits: rounding may differ by one.
	DecodeCase{"png_grey16.png", PNG_CODEC, ECF_R8G8B8, 1, false},
	DecodeCase{"png_grey8_trns.png", PNG_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_grey_alpha8.png", PNG_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_grey_alpha16.png", PNG_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_rgb8.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_rgb16.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_rgb8_trns.png", PNG_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_rgb8_srgb.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_rgba8.png", PNG_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_rgba16.png", PNG_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_palette1.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_palette2.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_palette4.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_palette8.png", PNG_CODEC, ECF_R8G8B8, 0, false},
	DecodeCase{"png_palette8_trns.png", PNG_CODEC, ECF_A8R8G8B8, 0, false},
	DecodeCase{"png_interlaced.png", PNG_CODEC, ECF_R8G8B8, 1, false},
	DecodeCase{"jpeg_rgb444.jpg", JPEG_CODEC, ECF_R8G8B8, 1, false},
	// Chroma upsampled without smoothing here, with it by ImageMagick.
	DecodeCase{"jpeg_rgb420.jpg", JPEG_CODEC, ECF_R8G8B8, 40, false},
	DecodeCase{"jpeg_grey.jpg", JPEG_CODEC, ECF_R8G8B8, 1, false},
	DecodeCase{"jpeg_cmyk.jpg", JPEG_CODEC, ECF_R8G8B8, 3, true}),
	[](const ::testing::TestParamInfo<DecodeCase> &info) {
		std::string name = info.param.File;
		for (char &ch : name)
			if (!isalnum(static_cast<unsigned char>(ch)))
				ch = '_';
		return name;
	});

TEST_F(CodecFixtures, GammaOfTheFileIsAppliedForTheScreen)
{
	// gAMA 1.0 against screen gamma 2.2: v' = 255 (v / 255) ^ (1 / 2.2).
	CodecRef<IImageLoader> loader(createImageLoaderPNG());
	CodecRef<IImage> image(load_with(loader.get(), fixture("png_rgb8_gamma1.png")));
	ASSERT_NE(image.get(), nullptr);
	const int stored[] = {10, 128, 250, 0, 64, 255};
	for (int i = 0; i < 6; ++i) {
		const SColor c = image->getPixel(i / 3, 0);
		const int got = i % 3 == 0 ? c.getRed() : i % 3 == 1 ? c.getGreen() : c.getBlue();
		const int want = static_cast<int>(std::lround(255.0 * std::pow(stored[i] / 255.0, 1 / 2.2)));
		EXPECT_NEAR(got, want, 2) << "sample " << i;
	}
}

TEST_F(CodecFixtures, ColourMapIndicesBeyondTheMapShowMagenta)
{
	// 16 entries of 24 bits, index 20 past them, index 3 inside.
	std::string tga = {0, 1, 1, 0, 0, 16, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20};
	for (int i = 0; i < 16; ++i)
		tga += std::string{static_cast<char>(i), 0, 0};
	tga += std::string{20, 3};
	CodecRef<IImageLoader> loader(createImageLoaderTGA());
	CodecRef<IImage> image(load_bytes(loader.get(), tga, "map.tga"));
	ASSERT_NE(image.get(), nullptr);
	EXPECT_EQ(image->getPixel(0, 0).color, 0xFFFF00CDu);
	EXPECT_EQ(image->getPixel(1, 0).color, 0xFF000003u);
}

TEST_F(CodecFixtures, RunLengthPacketsPastTheEndStopWithAWarning)
{
	// 2 x 1 grey-less 24-bit: a raw packet of 3 pixels cannot fit.
	const std::string header = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20};
	struct RleCase
	{
		const char *Name;
		std::string Data;
		const char *Warning;
		u32 First, Second;
	};
	const RleCase cases[] = {
		{"raw packet too long", std::string{2, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "RAW chunk", 0xFF000000, 0xFF000000},
		{"raw then run overflowing", std::string{0, 1, 2, 3} + std::string{static_cast<char>(0x85), 9, 8, 7},
			nullptr, 0xFF030201, 0xFF070809},
		// The last pixel is exactly the run's first: decoded.
		{"run on the last pixel", std::string{0, 1, 2, 3} + std::string{static_cast<char>(0x80), 9, 8, 7},
			nullptr, 0xFF030201, 0xFF070809},
	};
	CodecRef<IImageLoader> loader(createImageLoaderTGA());
	for (const RleCase &c : cases) {
		EngineLogLines log;
		CodecRef<IImage> image(load_bytes(loader.get(), header + c.Data, "rle.tga"));
		ASSERT_NE(image.get(), nullptr) << c.Name << log.joined();
		EXPECT_EQ(image->getPixel(0, 0).color, c.First) << c.Name;
		EXPECT_EQ(image->getPixel(1, 0).color, c.Second) << c.Name;
		if (c.Warning) {
			ASSERT_EQ(log.Lines.size(), 1u) << c.Name;
			EXPECT_NE(log.Lines[0].find(c.Warning), std::string::npos) << log.Lines[0];
			EXPECT_EQ(log.Levels[0], ELL_WARNING);
		} else {
			EXPECT_TRUE(log.Lines.empty()) << c.Name << log.joined();
		}
	}
}

// Every shorter prefix of a valid file is refused with exactly one line.
TEST_F(CodecFixtures, TruncationAtEveryByteIsRefusedWithOneLine)
{
	struct TruncationCase
	{
		const char *File;
		CodecKind Kind;
		// Bytes at the end that decoding does not need (the TGA footer).
		size_t Unneeded;
	};
	const TruncationCase cases[] = {
		{"tga_map24.tga", TGA_CODEC, 26}, {"tga_rle32.tga", TGA_CODEC, 26},
		{"tga_true24_top_down.tga", TGA_CODEC, 26}, {"png_palette8_trns.png", PNG_CODEC, 0},
		{"png_rgba16.png", PNG_CODEC, 0}, {"jpeg_grey.jpg", JPEG_CODEC, 0},
	};
	for (const TruncationCase &c : cases) {
		const std::string bytes = vxtest::read_file(fixture(c.File));
		CodecRef<IImageLoader> loader(make_loader(c.Kind));
		for (size_t n = 0; n + c.Unneeded < bytes.size(); ++n) {
			EngineLogLines log;
			CodecRef<IImage> image(load_bytes(loader.get(), bytes.substr(0, n), c.File));
			EXPECT_EQ(image.get(), nullptr) << c.File << " cut at " << n;
			EXPECT_EQ(log.Lines.size(), 1u) << c.File << " cut at " << n << "\n" << log.joined();
		}
	}
}

TEST_F(CodecFixtures, ImpossibleSizesAndDamagedDataAreRefused)
{
	auto tga_header = [](u16 w, u16 h, u8 depth, u8 type, u8 map_type = 0, u8 map_bits = 0) {
		return std::string{0, static_cast<char>(map_type), static_cast<char>(type), 0, 0, 1, 0,
			static_cast<char>(map_bits), 0, 0, 0, 0, static_cast<char>(w & 0xFF), static_cast<char>(w >> 8),
			static_cast<char>(h & 0xFF), static_cast<char>(h >> 8), static_cast<char>(depth), 0};
	};
	const std::string png_ok = vxtest::read_file(fixture("png_rgb8.png"));
	std::string png_bad_crc = png_ok;
	png_bad_crc[png_bad_crc.size() - 20] ^= 0x40; // inside IDAT
	const std::string jpeg_ok = vxtest::read_file(fixture("jpeg_grey.jpg"));
	std::string jpeg_bad_precision = jpeg_ok;
	const size_t sof = jpeg_ok.find("\xFF\xC0");
	ASSERT_NE(sof, std::string::npos);
	jpeg_bad_precision[sof + 4] = 12; // 12-bit samples: not for this library

	struct HostileCase
	{
		const char *Name;
		CodecKind Kind;
		std::string Bytes;
		const char *LineHolds;
	};
	const HostileCase cases[] = {
		{"tga zero width", TGA_CODEC, tga_header(0, 4, 24, 2) + std::string(12, 0), "zero width"},
		{"tga zero height", TGA_CODEC, tga_header(4, 0, 24, 2), "zero width"},
		{"tga 23001 wide", TGA_CODEC, tga_header(23001, 1, 24, 2), "Image dimensions too large in file"},
		{"tga depth 0", TGA_CODEC, tga_header(1, 1, 0, 2), "Unsupported TGA format"},
		{"tga depth 33", TGA_CODEC, tga_header(1, 1, 33, 2), "Unsupported TGA format"},
		{"tga depth 12", TGA_CODEC, tga_header(1, 1, 12, 2) + std::string(2, 0), "Unsupported TGA format"},
		{"tga type 9", TGA_CODEC, tga_header(1, 1, 8, 9) + std::string(1, 0), "Unsupported TGA file type"},
		{"tga map entries of 8 bits", TGA_CODEC, tga_header(1, 1, 8, 1, 1, 8) + std::string(2, 0),
			"colour map entry size"},
		{"tga map entries of 255 bits", TGA_CODEC, tga_header(1, 1, 8, 1, 1, 255) + std::string(40, 0),
			"colour map entry size"},
		{"png damaged IDAT", PNG_CODEC, png_bad_crc, "PNG fatal error for hostile: "},
		{"png no signature", PNG_CODEC, "GIF89a......", "LOAD PNG: not really a png (wrong signature)"},
		{"jpeg 12-bit precision", JPEG_CODEC, jpeg_bad_precision, "JPEG FATAL ERROR in hostile"},
		{"jpeg not a jpeg", JPEG_CODEC, "hello world", "JPEG FATAL ERROR in hostile"},
	};
	for (const HostileCase &c : cases) {
		CodecRef<IImageLoader> loader(make_loader(c.Kind));
		EngineLogLines log;
		CodecRef<IImage> image(load_bytes(loader.get(), c.Bytes, "hostile"));
		EXPECT_EQ(image.get(), nullptr) << c.Name;
		ASSERT_EQ(log.Lines.size(), 1u) << c.Name << "\n" << log.joined();
		EXPECT_NE(log.Lines[0].find(c.LineHolds), std::string::npos) << c.Name << ": " << log.Lines[0];
	}
}

// IHDR-only PNGs (with a minimal IDAT) of a chosen size.
u32 png_crc(const std::string &bytes)
{
	u32 crc = 0xFFFFFFFFu;
	for (unsigned char b : bytes) {
		crc ^= b;
		for (int k = 0; k < 8; ++k)
			crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
	}
	return ~crc;
}

std::string be32(u32 v)
{
	return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
		static_cast<char>(v)};
}

std::string png_chunk(const char *kind, const std::string &body)
{
	const std::string typed = kind + body;
	return be32(static_cast<u32>(body.size())) + typed + be32(png_crc(typed));
}

std::string png_of_size(u32 width, u32 height, u8 colour_type)
{
	const std::string ihdr = be32(width) + be32(height) + std::string{8, static_cast<char>(colour_type), 0, 0, 0};
	// An empty stored zlib block: no row can be read from it.
	const std::string idat = {0x78, 0x01, 0x01, 0x00, 0x00, static_cast<char>(0xFF), static_cast<char>(0xFF),
		0, 0, 0, 1};
	return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
			png_chunk("IEND", "");
}

TEST_F(CodecFixtures, SidesAndBytesBeyondTheLimitsAreRefusedBeforeAnyRow)
{
	CodecRef<IImageLoader> png(createImageLoaderPNG());
	struct LimitCase
	{
		const char *Name;
		std::string Bytes;
		const char *LineEnds;
	};
	const LimitCase cases[] = {
		{"23001 x 1", png_of_size(23001, 1, 2), "Unreasonable size"},
		{"1 x 23001", png_of_size(1, 23001, 6), "Unreasonable size"},
		// Within the side limit, but 2 GiB of pixels.
		{"23000 x 23000 RGBA", png_of_size(23000, 23000, 6), "in file: huge.png"},
		{"zero width", png_of_size(0, 5, 2), nullptr},
	};
	for (const LimitCase &c : cases) {
		EngineLogLines log;
		CodecRef<IImage> image(load_bytes(png.get(), c.Bytes, "huge.png"));
		EXPECT_EQ(image.get(), nullptr) << c.Name;
		// libpng may warn about the header before its error: one error.
		ASSERT_FALSE(log.Lines.empty()) << c.Name;
		EXPECT_EQ(std::count(log.Levels.begin(), log.Levels.end(), ELL_ERROR), 1) << c.Name << "\n" << log.joined();
		EXPECT_NE(log.Lines.back().find("huge.png"), std::string::npos) << log.Lines.back();
		if (c.LineEnds) {
			const std::string &line = log.Lines.back();
			const std::string end = c.LineEnds;
			ASSERT_GE(line.size(), end.size());
			EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
		}
	}
	// A JPEG whose frame header says 23001 wide: one line, no image.
	std::string wide = vxtest::read_file(fixture("jpeg_grey.jpg"));
	const size_t sof = wide.find("\xFF\xC0");
	ASSERT_NE(sof, std::string::npos);
	wide[sof + 7] = static_cast<char>(23001 >> 8);
	wide[sof + 8] = static_cast<char>(23001 & 0xFF);
	CodecRef<IImageLoader> jpeg(createImageLoaderJPG());
	EngineLogLines log;
	CodecRef<IImage> image(load_bytes(jpeg.get(), wide, "wide.jpg"));
	EXPECT_EQ(image.get(), nullptr);
	ASSERT_EQ(log.Lines.size(), 1u) << log.joined();
	EXPECT_NE(log.Lines[0].find("wide.jpg"), std::string::npos) << log.Lines[0];
}

// Images of the four working formats with distinct pixels.
IImage *patterned_image(ECOLOR_FORMAT format, u32 w, u32 h)
{
	IImage *image = createImageChecked(format, core::dimension2d<u32>(w, h));
	for (u32 y = 0; y < h; ++y)
		for (u32 x = 0; x < w; ++x)
			image->setPixel(x, y, SColor(((x * 37 + y * 11) & 0xFF) | 0x80, x * 50 + 3, y * 70 + 1, (x ^ y) * 30));
	return image;
}

bool write_with(IImageWriter *writer, IImage *image, const std::string &path, u32 param)
{
	CodecRef<io::IWriteFile> file(io::CWriteFile::createWriteFile(path.c_str(), false));
	return file.get() && writer->writeImage(file.get(), image, param);
}

TEST_F(CodecFixtures, PngWriterRoundTripsEveryWorkingFormat)
{
	CodecRef<IImageWriter> writer(createImageWriterPNG());
	vxtest::TempDir dir;
	for (ECOLOR_FORMAT format : {ECF_A1R5G5B5, ECF_R5G6B5, ECF_R8G8B8, ECF_A8R8G8B8}) {
		SCOPED_TRACE(ColorFormatNames[format]);
		CodecRef<IImage> image(patterned_image(format, 7, 5));
		const std::string path = dir.file(std::string(ColorFormatNames[format]) + ".png");
		ASSERT_TRUE(write_with(writer.get(), image.get(), path, 0));
		const vxtest::ProcessResult check = vxtest::run_process("/usr/bin/pngcheck", {path});
		EXPECT_EQ(check.exit_status, 0) << check.out;
		const vxtest::ProcessResult read = vxtest::run_process("/usr/bin/python3",
				{vxtest::source_dir() + "/tests/engine/video/image_fixtures.py", "--decode-png", path});
		ASSERT_EQ(read.exit_status, 0) << read.err;
		std::istringstream in(read.out);
		u32 w, h, colour_type;
		in >> w >> h >> colour_type;
		EXPECT_EQ(w, 7u);
		EXPECT_EQ(h, 5u);
		const bool alpha = format == ECF_A1R5G5B5 || format == ECF_A8R8G8B8;
		EXPECT_EQ(colour_type, alpha ? 6u : 2u);
		for (u32 y = 0; y < h; ++y) {
			for (u32 x = 0; x < w; ++x) {
				std::string hex;
				in >> hex;
				const u32 rgba = static_cast<u32>(std::stoul(hex, nullptr, 16));
				const u32 argb = (rgba >> 8) | (rgba & 0xFF) << 24;
				EXPECT_EQ(argb, image->getPixel(x, y).color) << x << "," << y;
			}
		}
	}
}

TEST_F(CodecFixtures, JpegWriterQualityAndRefusedFormats)
{
	CodecRef<IImageWriter> jpeg(createImageWriterJPG());
	CodecRef<IImageWriter> png(createImageWriterPNG());
	vxtest::TempDir dir;
	CodecRef<IImage> image(patterned_image(ECF_A8R8G8B8, 16, 16));
	struct QualityCase
	{
		u32 Param;
		const char *Identified;
	};
	for (const QualityCase &c : {QualityCase{0, "75"}, QualityCase{90, "90"}, QualityCase{100, "100"}}) {
		const std::string path = dir.file("q" + std::to_string(c.Param) + ".jpg");
		ASSERT_TRUE(write_with(jpeg.get(), image.get(), path, c.Param));
		const vxtest::ProcessResult q = vxtest::run_process("/usr/bin/identify", {"-format", "%Q", path});
		EXPECT_EQ(q.out, c.Identified) << q.err;
	}
	// Every working format writes an image that reads back close to it.
	for (ECOLOR_FORMAT format : {ECF_A1R5G5B5, ECF_R5G6B5, ECF_R8G8B8}) {
		CodecRef<IImage> source(createImageChecked(format, core::dimension2d<u32>(8, 8)));
		source->fill(SColor(0xFF8040C0));
		const std::string path = dir.file(std::string(ColorFormatNames[format]) + ".jpg");
		ASSERT_TRUE(write_with(jpeg.get(), source.get(), path, 95));
		u32 w, h;
		const std::vector<u32> read = magick_pixels(path, false, w, h);
		// The fill colour's channels are multiples of 8: every format keeps them.
		EXPECT_LE(channel_distance(read[0], 0xFF8040C0u), 3) << ColorFormatNames[format];
	}
	// A format the writers refuse: false, and the warning names it.
	CodecRef<IImage> half_float(createImageChecked(ECF_R16F, core::dimension2d<u32>(2, 2)));
	for (IImageWriter *writer : {jpeg.get(), png.get()}) {
		EngineLogLines log;
		EXPECT_FALSE(write_with(writer, half_float.get(), dir.file("f.out"), 0));
		ASSERT_EQ(log.Lines.size(), 1u) << log.joined();
		EXPECT_NE(log.Lines[0].find("does not support image format: R16F"), std::string::npos) << log.Lines[0];
		EXPECT_EQ(log.Levels[0], ELL_WARNING);
	}
}

TEST_F(CodecFixtures, ShortWritesFailWithoutEndingTheProcess)
{
	// Noise: it compresses to far more than the room below.
	CodecRef<IImage> image(createImageChecked(ECF_R8G8B8, core::dimension2d<u32>(128, 128)));
	u32 seed = 12345;
	for (size_t i = 0; i < image->getImageDataSizeInBytes(); ++i) {
		seed = seed * 1103515245u + 12345u;
		static_cast<u8 *>(image->getData())[i] = static_cast<u8>(seed >> 16);
	}
	for (IImageWriter *raw : {createImageWriterJPG(), createImageWriterPNG()}) {
		CodecRef<IImageWriter> writer(raw);
		// Room for the start of the file only: a full disk.
		for (long room : {0L, 100L, 5000L}) {
			std::vector<u8> memory(static_cast<size_t>(room) + 1);
			CodecRef<io::IWriteFile> file(io::createMemoryWriteFile(memory.data(), room, "full.out", false));
			EngineLogLines log;
			EXPECT_FALSE(writer->writeImage(file.get(), image.get(), 0)) << room;
			EXPECT_EQ(log.Lines.size(), 1u) << room << "\n" << log.joined();
		}
	}
}

TEST_F(CodecFixtures, NullDriverPicksLoadersByNameThenContent)
{
	CNullDriver driver(nullptr, core::dimension2d<u32>(640, 480));
	ASSERT_EQ(driver.getImageLoaderCount(), 3u);
	ASSERT_EQ(driver.getImageWriterCount(), 2u);
	struct PickCase
	{
		const char *Fixture;
		const char *Name;
		bool Loads;
		ECOLOR_FORMAT Format;
	};
	const PickCase cases[] = {
		{"png_rgba8.png", "a.png", true, ECF_A8R8G8B8},
		{"png_rgba8.png", "a.jpg", true, ECF_A8R8G8B8}, // second pass: by content
		{"jpeg_grey.jpg", "a.png", true, ECF_R8G8B8},
		{"tga_true32.tga", "a.tga", true, ECF_A8R8G8B8},
		{"tga_true32.tga", "a.", true, ECF_A8R8G8B8},
		{"tga_true32.tga", "a.bin", true, ECF_A8R8G8B8},
	};
	for (const PickCase &c : cases) {
		const std::string bytes = vxtest::read_file(fixture(c.Fixture));
		CodecRef<io::IReadFile> file(io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), c.Name, false));
		CodecRef<IImage> image(driver.createImageFromFile(file.get()));
		ASSERT_EQ(image.get() != nullptr, c.Loads) << c.Fixture << " as " << c.Name;
		EXPECT_EQ(image->getColorFormat(), c.Format);
	}
	// A TGA without its footer is not recognised, whatever its name.
	std::string bare = vxtest::read_file(fixture("tga_true32.tga"));
	bare.resize(bare.size() - 26);
	CodecRef<io::IReadFile> file(io::createMemoryReadFile(bare.data(), static_cast<long>(bare.size()), "a.tga", false));
	EXPECT_EQ(driver.createImageFromFile(file.get()), nullptr);
	EXPECT_EQ(driver.createImageFromFile(static_cast<io::IReadFile *>(nullptr)), nullptr);

	// Names ending in a dot pass every extension test.
	for (u32 i = 0; i < 3; ++i)
		EXPECT_TRUE(driver.getImageLoader(i)->isALoadableFileExtension("x."));
	EXPECT_TRUE(driver.getImageLoader(2)->isALoadableFileExtension("X.JPEG"));
	EXPECT_FALSE(driver.getImageLoader(0)->isALoadableFileExtension("tga"));
}

TEST_F(CodecFixtures, NullDriverWritesByExtension)
{
	vxtest::TempDir dir;
	CNullDriver driver(nullptr, core::dimension2d<u32>(640, 480));
	CodecRef<IImage> image(patterned_image(ECF_R8G8B8, 4, 4));
	struct WriteCase
	{
		const char *Name;
		bool Written;
		const char *Identified;
	};
	for (const WriteCase &c : {WriteCase{"a.png", true, "PNG"}, WriteCase{"a.JPG", true, "JPEG"},
				WriteCase{"a.jpeg", true, "JPEG"}, WriteCase{"a.bmp", false, nullptr}}) {
		const std::string path = dir.file(c.Name);
		CodecRef<io::IWriteFile> file(io::CWriteFile::createWriteFile(path.c_str(), false));
		ASSERT_NE(file.get(), nullptr);
		EXPECT_EQ(driver.writeImageToFile(image.get(), file.get(), 0), c.Written) << c.Name;
		file->flush();
		if (c.Identified) {
			const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/identify", {"-format", "%m", path});
			EXPECT_EQ(r.out, c.Identified) << c.Name << r.err;
		}
	}
	// The driver made images of what it is given, or none above the budget.
	CodecRef<IImage> made(driver.createImage(ECF_A8R8G8B8, core::dimension2d<u32>(3, 2)));
	ASSERT_NE(made.get(), nullptr);
	EXPECT_EQ(made->getReferenceCount(), 1);
	EngineLogLines log;
	EXPECT_EQ(driver.createImage(ECF_A32B32G32R32F, core::dimension2d<u32>(16384, 16384)), nullptr);
	EXPECT_EQ(log.Lines.size(), 1u);
}

} // namespace
} // namespace video
} // namespace engine
