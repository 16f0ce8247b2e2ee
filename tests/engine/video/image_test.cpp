// In-memory images: sizes and the buffer budget, pixel access, rectangle
// copies with clipping, the blitter's jobs and the conversion fallback,
// scaling, the box filter and fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/video/image.h"
#include "tests/engine/video/engine_log_lines.h"

namespace engine
{
namespace video
{
namespace
{

struct ImageHolder
{
	explicit ImageHolder(IImage *image) : Image(image) {}
	~ImageHolder()
	{
		if (Image)
			Image->drop();
	}
	IImage *operator->() const { return Image; }
	IImage *Image;
};

ImageHolder make_image(ECOLOR_FORMAT format, u32 w, u32 h)
{
	return ImageHolder(createImageChecked(format, core::dimension2d<u32>(w, h)));
}

TEST(ImageSize, PitchAndBufferPerFormat)
{
	struct SizeCase
	{
		ECOLOR_FORMAT Format;
		u32 BytesPerPixel;
	};
	const SizeCase cases[] = {{ECF_A1R5G5B5, 2}, {ECF_R5G6B5, 2}, {ECF_R8G8B8, 3}, {ECF_A8R8G8B8, 4},
		{ECF_R16F, 2}, {ECF_G16R16F, 4}, {ECF_A16B16G16R16F, 8}, {ECF_R32F, 4}, {ECF_G32R32F, 8},
		{ECF_A32B32G32R32F, 16}, {ECF_R8, 1}, {ECF_R8G8, 2}, {ECF_R16, 2}, {ECF_R16G16, 4},
		{ECF_A2R10G10B10, 4}, {ECF_D16, 2}, {ECF_D24, 4}, {ECF_D32, 4}, {ECF_D24S8, 4}, {ECF_UNKNOWN, 0}};
	for (const SizeCase &c : cases) {
		ImageHolder image = make_image(c.Format, 7, 3);
		ASSERT_NE(image.Image, nullptr) << ColorFormatNames[c.Format];
		EXPECT_EQ(image->getBytesPerPixel(), c.BytesPerPixel) << ColorFormatNames[c.Format];
		EXPECT_EQ(image->getPitch(), 7 * c.BytesPerPixel) << ColorFormatNames[c.Format];
		EXPECT_EQ(image->getImageDataSizeInBytes(), size_t(21) * c.BytesPerPixel);
		size_t bytes = 0;
		ASSERT_TRUE(CImage::getAllocationSize(c.Format, core::dimension2d<u32>(7, 3), bytes));
		EXPECT_EQ(bytes, (size_t(21) * c.BytesPerPixel + 15) / 16 * 16) << ColorFormatNames[c.Format];
	}
	// The first number past the table that the type can still hold: a
	// larger one would be no value of the type at all (undefined behaviour).
	EXPECT_EQ(getBytesPerPixelOfFormat(static_cast<ECOLOR_FORMAT>(ECF_UNKNOWN + 1)), 0u);
	EXPECT_STREQ(ColorFormatNames[ECF_R16F], "R16F");
	EXPECT_EQ(ColorFormatNames[ECF_UNKNOWN + 1], nullptr);
}

// Sizes whose byte count wraps 32 bits (or 64) or passes the budget are
// refused with one line instead of becoming tiny buffers.
TEST(ImageSize, SizesAboveTheBudgetAreRefused)
{
	struct BudgetCase
	{
		ECOLOR_FORMAT Format;
		u32 Width, Height;
		bool Fits;
	};
	const BudgetCase cases[] = {
		{ECF_A32B32G32R32F, 16384, 16384, false}, // 4 GiB: wraps to 0 in 32 bits
		{ECF_A8R8G8B8, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
		{ECF_A8R8G8B8, 8192, 8192, true},          // exactly 256 MiB
		{ECF_A8R8G8B8, 8192, 8193, false},
		{ECF_R8G8B8, 23000, 23000, false},
		{ECF_R8G8B8, 0, 5, true},
	};
	for (const BudgetCase &c : cases) {
		const std::string what = std::to_string(c.Width) + "x" + std::to_string(c.Height);
		size_t bytes = 0;
		EXPECT_EQ(CImage::getAllocationSize(c.Format, core::dimension2d<u32>(c.Width, c.Height), bytes),
				c.Fits) << what;
		if (c.Fits)
			continue;
		EngineLogLines log;
		EXPECT_EQ(createImageChecked(c.Format, core::dimension2d<u32>(c.Width, c.Height)), nullptr) << what;
		ASSERT_EQ(log.Lines.size(), 1u) << log.joined();
		EXPECT_NE(log.Lines[0].find("memory budget"), std::string::npos) << log.Lines[0];
		// The constructor itself leaves an empty image that writes nowhere.
		CImage *empty = new CImage(c.Format, core::dimension2d<u32>(c.Width, c.Height));
		EXPECT_TRUE(empty->isRefusedSize());
		EXPECT_EQ(empty->getDimension(), core::dimension2d<u32>(0, 0));
		empty->fill(SColor(0xFFFFFFFF));
		empty->setPixel(0, 0, SColor(0xFFFFFFFF));
		EXPECT_EQ(empty->getData(), nullptr);
		empty->drop();
	}
}

TEST(ImagePixels, ReadAndWriteEachWorkingFormat)
{
	struct PixelCase
	{
		ECOLOR_FORMAT Format;
		std::vector<u8> Stored;
		u32 Read;
	};
	const PixelCase cases[] = {
		{ECF_A1R5G5B5, {0x00, 0x80}, 0xFF000000},
		{ECF_A1R5G5B5, {0xFF, 0x7F}, 0x00FFFFFF},
		{ECF_A1R5G5B5, {0x21, 0x84}, 0xFF080808},
		{ECF_R5G6B5, {0xFF, 0xFF}, 0xFFF8FCF8},
		{ECF_R8G8B8, {0x12, 0x34, 0x56}, 0xFF123456},
		{ECF_A8R8G8B8, {0x56, 0x34, 0x12, 0x80}, 0x80123456},
	};
	for (const PixelCase &c : cases) {
		ImageHolder image = make_image(c.Format, 2, 2);
		std::memcpy(static_cast<u8 *>(image->getData()) + image->getPitch() + image->getBytesPerPixel(),
				c.Stored.data(), c.Stored.size());
		EXPECT_EQ(image->getPixel(1, 1).color, c.Read) << ColorFormatNames[c.Format];
		EXPECT_EQ(image->getPixel(2, 0).color, 0u);
		EXPECT_EQ(image->getPixel(0, 2).color, 0u);
		// Written back, the read value gives the stored bytes (the formats'
		// narrowing keeps the top bits, which the widening left intact).
		image->setPixel(0, 0, SColor(c.Read));
		EXPECT_EQ(std::memcmp(image->getData(), c.Stored.data(), c.Stored.size()), 0)
				<< ColorFormatNames[c.Format];
	}
	// Outside the image nothing is written.
	ImageHolder image = make_image(ECF_A8R8G8B8, 2, 2);
	image->fill(SColor(0x11223344));
	image->setPixel(2, 0, SColor(0xFFFFFFFF));
	image->setPixel(0, 2, SColor(0xFFFFFFFF));
	for (u32 y = 0; y < 2; ++y)
		for (u32 x = 0; x < 2; ++x)
			EXPECT_EQ(image->getPixel(x, y).color, 0x11223344u);
	// Formats without pixel access read 0; UNKNOWN says so.
	ImageHolder opaque = make_image(ECF_R16F, 2, 2);
	EXPECT_EQ(opaque->getPixel(0, 0).color, 0u);
	ImageHolder unknown = make_image(ECF_UNKNOWN, 2, 2);
	EngineLogLines log;
	EXPECT_EQ(unknown->getPixel(0, 0).color, 0u);
	unknown->setPixel(0, 0, SColor(0));
	EXPECT_EQ(log.Lines, (std::vector<std::string>{"IImage::getPixel unknown format.",
			"IImage::setPixel unknown format."}));
}

TEST(ImagePixels, BlendedSetPixelWeighsByTheSourceAlpha)
{
	struct BlendCase
	{
		u32 Source, Dest, Expected;
	};
	const BlendCase cases[] = {
		{0x00FFFFFF, 0xFF102030, 0xFF102030}, // alpha 0 keeps the pixel
		{0xFFFFFFFF, 0x80102030, 0xFFFFFFFF}, // alpha 255 replaces it
		// alpha 128 weighs 129/256, and the result takes alpha 128:
		// 0x10 + ((0xF0 * 129) >> 8) = 0x88, ...
		{0x80FFFFFF, 0xFF101010, 0x80888888},
		{0x80000000, 0xFFFFFFFF, 0x807E7E7E},
	};
	for (const BlendCase &c : cases) {
		ImageHolder image = make_image(ECF_A8R8G8B8, 1, 1);
		image->fill(SColor(c.Dest));
		image->setPixel(0, 0, SColor(c.Source), true);
		EXPECT_EQ(image->getPixel(0, 0).color, c.Expected) << std::hex << c.Source;
	}
	// Blending matters for A8R8G8B8 only.
	ImageHolder rgb = make_image(ECF_R8G8B8, 1, 1);
	rgb->setPixel(0, 0, SColor(0x00123456), true);
	EXPECT_EQ(rgb->getPixel(0, 0).color, 0xFF123456u);
}

// A 3 x 3 source of letters 'a' to 'i' copied into a 4 x 4 target of '.':
// pixels carry their letter as value, grids read row by row.
std::string copy_grid(const core::vector2d<s32> &pos, const core::rect<s32> *source_rect,
		const core::rect<s32> *clip)
{
	ImageHolder source = make_image(ECF_A8R8G8B8, 3, 3);
	for (u32 i = 0; i < 9; ++i)
		source->setPixel(i % 3, i / 3, SColor('a' + i));
	ImageHolder target = make_image(ECF_A8R8G8B8, 4, 4);
	target->fill(SColor('.'));
	if (source_rect)
		source->copyTo(target.Image, pos, *source_rect, clip);
	else
		source->copyTo(target.Image, pos);
	std::string grid;
	for (u32 y = 0; y < 4; ++y) {
		if (y)
			grid += '/';
		for (u32 x = 0; x < 4; ++x)
			grid += static_cast<char>(target->getPixel(x, y).color);
	}
	return grid;
}

TEST(ImageCopy, ClipsAtEveryEdge)
{
	struct ClipCase
	{
		const char *Name;
		core::vector2d<s32> Pos;
		bool WithRect;
		core::rect<s32> Source, Clip;
		bool WithClip;
		const char *Expected;
	};
	const core::rect<s32> none;
	const ClipCase cases[] = {
		{"whole", {0, 0}, false, none, none, false, "abc./def./ghi./...."},
		{"lower right", {2, 2}, false, none, none, false, "..../..../..ab/..de"},
		{"negative position", {-1, -1}, false, none, none, false, "ef../hi../..../...."},
		{"past the right, above", {3, -2}, false, none, none, false, "...g/..../..../...."},
		{"past the left, below", {-2, 3}, false, none, none, false, "..../..../..../c..."},
		{"right of the target", {4, 0}, false, none, none, false, "..../..../..../...."},
		{"below the target", {0, 4}, false, none, none, false, "..../..../..../...."},
		{"left of the target", {-3, 0}, false, none, none, false, "..../..../..../...."},
		{"above the target", {0, -3}, false, none, none, false, "..../..../..../...."},
		{"far negative", {-2147483647, -2147483647}, false, none, none, false, "..../..../..../...."},
		{"far positive", {2147483647, 0}, false, none, none, false, "..../..../..../...."},
		{"clip rectangle", {0, 0}, true, {0, 0, 3, 3}, {1, 1, 3, 3}, true, "..../.ef./.hi./...."},
		{"source rectangle", {1, 0}, true, {1, 0, 3, 2}, none, false, ".bc./.ef./..../...."},
		{"source right of the image is clamped to its last column", {0, 0}, true, {5, 0, 9, 3}, none,
			false, "c.../f.../i.../...."},
		{"source below the image is clamped to its last row", {0, 1}, true, {0, 7, 3, 9}, none, false,
			"..../ghi./..../...."},
		{"source left of the image copies nothing", {0, 0}, true, {-5, 0, -1, 3}, none, false,
			"..../..../..../...."},
		{"source above the image copies nothing", {0, 0}, true, {0, -5, 3, -1}, none, false,
			"..../..../..../...."},
		{"clip outside the target", {0, 0}, true, {0, 0, 3, 3}, {10, 10, 20, 20}, true,
			"..../..../..../...."},
		{"clip with negative corners", {-1, 0}, true, {0, 0, 3, 3}, {-5, -5, 1, 2}, true,
			"b.../e.../..../...."},
	};
	for (const ClipCase &c : cases)
		EXPECT_EQ(copy_grid(c.Pos, c.WithRect ? &c.Source : nullptr, c.WithClip ? &c.Clip : nullptr),
				c.Expected) << c.Name;
}

TEST(ImageCopy, BlitJobsConvertBetweenFormats)
{
	struct JobCase
	{
		ECOLOR_FORMAT From, To;
		std::vector<u8> Source, Expected;
	};
	const JobCase cases[] = {
		// premultiplied: 0xFF * 129 >> 8 = 0x80, top 5 bits 16 ...
		{ECF_A8R8G8B8, ECF_A1R5G5B5, {0x40, 0x80, 0xFF, 0x80}, {0x04, 0xC1}},
		{ECF_A8R8G8B8, ECF_A1R5G5B5, {0xFF, 0xFF, 0xFF, 0x7F}, {0xEF, 0x3D}},
		{ECF_R8G8B8, ECF_A1R5G5B5, {0x12, 0x34, 0x56}, {0xCA, 0x88}},
		{ECF_A1R5G5B5, ECF_A8R8G8B8, {0x21, 0x04}, {0x08, 0x08, 0x08, 0x00}},
		{ECF_R8G8B8, ECF_A8R8G8B8, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12, 0xFF}},
		{ECF_A1R5G5B5, ECF_R8G8B8, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
		{ECF_A8R8G8B8, ECF_R8G8B8, {0x56, 0x34, 0x12, 0x00}, {0x12, 0x34, 0x56}},
		{ECF_R16F, ECF_R16F, {0xAB, 0xCD}, {0xAB, 0xCD}},
	};
	for (const JobCase &c : cases) {
		ImageHolder source = make_image(c.From, 1, 1);
		std::memcpy(source->getData(), c.Source.data(), c.Source.size());
		ImageHolder target = make_image(c.To, 2, 1);
		std::memset(target->getData(), 0xEE, target->getImageDataSizeInBytes());
		source->copyTo(target.Image, core::vector2d<s32>(1, 0));
		const u8 *t = static_cast<const u8 *>(target->getData());
		EXPECT_EQ(std::vector<u8>(t + target->getBytesPerPixel(), t + 2 * target->getBytesPerPixel()),
				c.Expected) << ColorFormatNames[c.From] << " to " << ColorFormatNames[c.To];
		EXPECT_EQ(t[0], 0xEE);
	}
}

TEST(ImageCopy, PairsWithoutAJobConvertOnlyAtTheOrigin)
{
	ImageHolder source = make_image(ECF_R5G6B5, 2, 2);
	source->fill(SColor(0xFFFF0000));
	ImageHolder target = make_image(ECF_A8R8G8B8, 4, 4);
	target->fill(SColor(0x11111111));
	source->copyTo(target.Image, core::vector2d<s32>(3, 3));
	EXPECT_EQ(target->getPixel(3, 3).color, 0x11111111u);
	// At (0, 0) it is converted and scaled to the whole target.
	source->copyTo(target.Image, core::vector2d<s32>(0, 0));
	for (u32 y = 0; y < 4; ++y)
		for (u32 x = 0; x < 4; ++x)
			EXPECT_EQ(target->getPixel(x, y).color, 0xFFF80000u) << x << "," << y;
	// The rectangle form has no such fallback.
	target->fill(SColor(0x11111111));
	source->copyTo(target.Image, core::vector2d<s32>(0, 0), core::rect<s32>(0, 0, 2, 2));
	EXPECT_EQ(target->getPixel(0, 0).color, 0x11111111u);
	// copyToScaling of the same size converts too.
	ImageHolder same = make_image(ECF_A8R8G8B8, 2, 2);
	source->copyToScaling(same.Image);
	EXPECT_EQ(same->getPixel(1, 1).color, 0xFFF80000u);
}

// The source columns (or rows) a nearest-neighbour scale samples.
std::vector<u32> sampled_columns(u32 from, u32 to)
{
	ImageHolder source = make_image(ECF_A8R8G8B8, from, 1);
	for (u32 x = 0; x < from; ++x)
		source->setPixel(x, 0, SColor(x));
	std::vector<u32> target(to, 0xDEAD);
	source->copyToScaling(target.data(), to, 1, ECF_A8R8G8B8, 0);
	return target;
}

TEST(ImageScaling, NearestNeighbourSamples)
{
	EXPECT_EQ(sampled_columns(2, 3), (std::vector<u32>{0, 1, 1}));
	EXPECT_EQ(sampled_columns(2, 4), (std::vector<u32>{0, 0, 1, 1}));
	EXPECT_EQ(sampled_columns(4, 2), (std::vector<u32>{0, 3}));
	EXPECT_EQ(sampled_columns(5, 1), (std::vector<u32>{0}));
	EXPECT_EQ(sampled_columns(3, 7), (std::vector<u32>{0, 0, 1, 1, 1, 2, 2}));
	// Whole multiples repeat every pixel exactly: steps of 1/3 summed in
	// floats once fell short of the next pixel.
	EXPECT_EQ(sampled_columns(8, 24), (std::vector<u32>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5,
			6, 6, 6, 7, 7, 7}));

	// Rows scale the same way, into another format, with a padded pitch.
	ImageHolder source = make_image(ECF_A8R8G8B8, 1, 2);
	source->setPixel(0, 0, SColor(0xFF102030));
	source->setPixel(0, 1, SColor(0xFF405060));
	std::vector<u8> rows(3 * 4, 0xEE);
	source->copyToScaling(rows.data(), 1, 3, ECF_R8G8B8, 4);
	EXPECT_EQ(rows, (std::vector<u8>{0x10, 0x20, 0x30, 0xEE, 0x40, 0x50, 0x60, 0xEE, 0x40, 0x50, 0x60, 0xEE}));

	// Scaling to nothing, or into a format without conversion, writes nothing.
	std::vector<u8> untouched(16, 0xEE);
	source->copyToScaling(untouched.data(), 0, 0, ECF_A8R8G8B8, 0);
	source->copyToScaling(untouched.data(), 2, 2, ECF_R16F, 0);
	source->copyToScaling(nullptr, 2, 2, ECF_A8R8G8B8, 0);
	EXPECT_EQ(untouched, std::vector<u8>(16, 0xEE));
}

TEST(ImageScaling, NoScalingCopyZeroesTheRestOfEachRow)
{
	ImageHolder source = make_image(ECF_R8G8B8, 2, 2);
	source->fill(SColor(0xFF010203));
	std::vector<u8> target(2 * 8, 0xEE);
	EXPECT_TRUE(source->copyToNoScaling(target.data(), 2, 2, ECF_R8G8B8, 8));
	EXPECT_EQ(target, (std::vector<u8>{1, 2, 3, 1, 2, 3, 0, 0, 1, 2, 3, 1, 2, 3, 0, 0}));
	// Another size or format, or a pitch too short for a row, is refused.
	EXPECT_FALSE(source->copyToNoScaling(target.data(), 1, 2, ECF_R8G8B8, 8));
	EXPECT_FALSE(source->copyToNoScaling(target.data(), 2, 2, ECF_A8R8G8B8, 8));
	EXPECT_FALSE(source->copyToNoScaling(target.data(), 2, 2, ECF_R8G8B8, 5));
	EXPECT_FALSE(source->copyToNoScaling(nullptr, 2, 2, ECF_R8G8B8, 0));
}

TEST(ImageBoxFilter, AveragesAndClamps)
{
	// A 4 x 4 checkerboard of opaque white and opaque black.
	ImageHolder board = make_image(ECF_A8R8G8B8, 4, 4);
	for (u32 y = 0; y < 4; ++y)
		for (u32 x = 0; x < 4; ++x)
			board->setPixel(x, y, SColor((x + y) % 2 ? 0xFFFFFFFF : 0xFF000000));
	struct BoxCase
	{
		u32 Width, Height;
		s32 Bias;
		u32 Expected;
	};
	const BoxCase cases[] = {
		{2, 2, 0, 0xFF7F7F7F},  // 2 of 4 white: 510 >> 2
		{1, 1, 0, 0xFF7F7F7F},  // 8 of 16 white: 2040 >> 4
		{2, 2, 10, 0xFF898989}, // bias raises every channel, alpha clamps
		{2, 2, -200, 0x37000000},
		// 4 / 3 columns per pixel: boxes of 2 x 2.
		{3, 3, 0, 0xFF7F7F7F},
	};
	for (const BoxCase &c : cases) {
		ImageHolder target = make_image(ECF_A8R8G8B8, c.Width, c.Height);
		board->copyToScalingBoxFilter(target.Image, c.Bias, false);
		EXPECT_EQ(target->getPixel(0, 0).color, c.Expected) << c.Width << " bias " << c.Bias;
	}
	// A 3 x 1 box is divided by 2: bright boxes clamp at 255.
	ImageHolder white = make_image(ECF_A8R8G8B8, 3, 1);
	white->fill(SColor(0xFFFFFFFF));
	EXPECT_EQ(static_cast<CImage *>(white.Image)->getPixelBox(0, 0, 3, 1, 0).color, 0xFFFFFFFFu);
	ImageHolder grey = make_image(ECF_A8R8G8B8, 3, 1);
	grey->fill(SColor(0x40404040));
	EXPECT_EQ(static_cast<CImage *>(grey.Image)->getPixelBox(0, 0, 3, 1, 0).color, 0x60606060u);
	// Blending onto the target: a half-transparent average over black.
	ImageHolder half = make_image(ECF_A8R8G8B8, 2, 2);
	half->fill(SColor(0x80FFFFFF));
	ImageHolder onto = make_image(ECF_A8R8G8B8, 1, 1);
	onto->fill(SColor(0xFF000000));
	half->copyToScalingBoxFilter(onto.Image, 0, true);
	EXPECT_EQ(onto->getPixel(0, 0).color, 0x80808080u);
	// An empty target is left alone.
	ImageHolder empty = make_image(ECF_A8R8G8B8, 0, 3);
	board->copyToScalingBoxFilter(empty.Image, 0, false);
}

TEST(ImageFill, EveryPixelOfSmallAndOddSizes)
{
	struct FillCase
	{
		ECOLOR_FORMAT Format;
		u32 Width, Height;
		u32 Color, Read;
	};
	const FillCase cases[] = {
		{ECF_A8R8G8B8, 1, 1, 0x80123456, 0x80123456},
		{ECF_R8G8B8, 1, 1, 0x80123456, 0xFF123456},
		{ECF_R8G8B8, 5, 3, 0x00ABCDEF, 0xFFABCDEF},
		{ECF_A1R5G5B5, 3, 1, 0xFFFF0000, 0xFFFF0000},
		{ECF_R5G6B5, 7, 3, 0xFF00FF00, 0xFF00FC00},
	};
	for (const FillCase &c : cases) {
		ImageHolder image = make_image(c.Format, c.Width, c.Height);
		image->fill(SColor(c.Color));
		for (u32 y = 0; y < c.Height; ++y)
			for (u32 x = 0; x < c.Width; ++x)
				EXPECT_EQ(image->getPixel(x, y).color, c.Read) << ColorFormatNames[c.Format] << " " << x;
	}
	// Other formats are left as they are.
	ImageHolder opaque = make_image(ECF_R32F, 2, 1);
	std::memset(opaque->getData(), 0x5A, 8);
	opaque->fill(SColor(0xFFFFFFFF));
	EXPECT_EQ(static_cast<const u8 *>(opaque->getData())[7], 0x5A);
}

TEST(ImageMemory, ForeignAndCopiedBuffers)
{
	u8 *pixels = new u8[4 * 4];
	std::memset(pixels, 0x22, 16);
	{
		EngineLogLines log;
		CImage *adopted = new CImage(ECF_A8R8G8B8, core::dimension2d<u32>(2, 2), pixels, true, true);
		EXPECT_EQ(adopted->getData(), pixels);
		EXPECT_TRUE(log.Lines.empty());
		adopted->drop(); // frees pixels
	}
	u8 stack_pixels[17];
	std::memset(stack_pixels, 0x33, sizeof(stack_pixels));
	// Unaligned on purpose when the array is: one warning, used as it is.
	u8 *unaligned = reinterpret_cast<uintptr_t>(stack_pixels) % 4 ? stack_pixels : stack_pixels + 1;
	{
		EngineLogLines log;
		CImage *borrowed = new CImage(ECF_A8R8G8B8, core::dimension2d<u32>(2, 2), unaligned, true, false);
		EXPECT_EQ(log.Lines, (std::vector<std::string>{"CImage created with foreign memory that's not aligned"}));
		EXPECT_EQ(borrowed->getPixel(1, 1).color, 0x33333333u);
		borrowed->drop();
	}
	// Copied: the image owns its own buffer whatever deleteMemory says.
	CImage *copied = new CImage(ECF_R8G8B8, core::dimension2d<u32>(1, 2), stack_pixels, false, false);
	EXPECT_NE(copied->getData(), stack_pixels);
	stack_pixels[0] = 0;
	EXPECT_EQ(copied->getPixel(0, 0).color, 0xFF333333u);
	copied->drop();
}

} // namespace
} // namespace video
} // namespace engine
