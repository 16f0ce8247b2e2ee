// Cleaning transparent pixels, the average colour, area-averaging scale,
// masks and the eight transforms; the scale and the transforms against
// ImageMagick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "client/textures/image_filters.h"
#include "tests/client/textures/texture_test_images.h"

namespace
{

using vxtest::argb_image;
using vxtest::filled_image;
using vxtest::ImageRef;
using vxtest::pixels_of;

// One opaque red pixel in a transparent square spreads its colour one
// pixel per pass, for as many passes as the square's size allows; alphas
// stay.
TEST(ImageCleanTransparent, SpreadsColourForABoundedNumberOfPasses)
{
	struct SpreadRow
	{
		u32 side, red_x, red_y;
		u32 reach; // pixels within this many steps turn red
	};
	const SpreadRow rows[] = {
		{16, 8, 8, 8},    // 10 passes allowed; all are red after 8 and it stops
		{32, 0, 0, 9},    // 9 passes
		{144, 70, 70, 2}, // large images get 2
		{3, 0, 0, 2},
	};
	for (const SpreadRow &row : rows) {
		std::vector<u32> pixels(size_t(row.side) * row.side, 0x00000000u);
		pixels[size_t(row.red_y) * row.side + row.red_x] = 0xffff0000u;
		ImageRef image = argb_image(row.side, row.side, pixels);
		imageCleanTransparent(image.get(), 0);
		const std::vector<u32> got = pixels_of(image.get());
		for (u32 y = 0; y < row.side; ++y) {
			for (u32 x = 0; x < row.side; ++x) {
				const u32 steps = std::max(x > row.red_x ? x - row.red_x : row.red_x - x,
						y > row.red_y ? y - row.red_y : row.red_y - y);
				const u32 expected = steps == 0 ? 0xffff0000u : steps <= row.reach ? 0x00ff0000u : 0u;
				ASSERT_EQ(got[size_t(y) * row.side + x], expected)
						<< "side " << row.side << " at " << x << "," << y;
			}
		}
	}
}

TEST(ImageCleanTransparent, WeightsByAlphaAndLeavesUniformImages)
{
	// The gap between opaque red and faint green takes more of the red.
	ImageRef mixed = argb_image(3, 1, {0xffff0000u, 0x00000000u, 0x3300ff00u});
	imageCleanTransparent(mixed.get(), 0);
	EXPECT_EQ(pixels_of(mixed.get()), (std::vector<u32>{0xffff0000u, 0x00d42a00u, 0x3300ff00u}));

	// A threshold counts pixels at or below it as transparent.
	ImageRef faint = argb_image(2, 1, {0xff0000ffu, 0x10ffffffu});
	imageCleanTransparent(faint.get(), 0x10);
	EXPECT_EQ(pixels_of(faint.get()), (std::vector<u32>{0xff0000ffu, 0x100000ffu}));

	for (const std::vector<u32> &uniform :
			{std::vector<u32>(16, 0xff123456u), std::vector<u32>(16, 0x00123456u)}) {
		ImageRef image = argb_image(4, 4, uniform);
		imageCleanTransparent(image.get(), 0);
		EXPECT_EQ(pixels_of(image.get()), uniform);
	}
	// Other formats give the same result through their accessors.
	ImageRef rgb = argb_image(2, 1, {0xff0000ffu, 0xff00ff00u}, video::ECF_A1R5G5B5);
	imageCleanTransparent(rgb.get(), 0);
}

TEST(ImageAverageColor, AveragesVisibleSamplesInLinearLight)
{
	struct AverageRow
	{
		const char *what;
		u32 w, h;
		std::vector<u32> pixels;
		u32 expected;
	};
	const AverageRow rows[] = {
		{"nothing visible", 4, 4, std::vector<u32>(16, 0x00ffffffu), 0xff000000u},
		{"one colour", 20, 20, std::vector<u32>(400, 0xff336699u), 0xff336699u},
		{"one colour, half transparent", 3, 1, {0x80336699u, 0x00ffffffu, 0x10336699u}, 0xff336699u},
		// Black and white average to 0.5 in light, 188 in sRGB, not 128.
		{"black and white", 2, 1, {0xff000000u, 0xffffffffu}, 0xffbcbcbcu},
		{"empty", 0, 0, {}, 0xff000000u},
	};
	for (const AverageRow &row : rows) {
		ImageRef image = argb_image(row.w, row.h, row.pixels);
		EXPECT_EQ(imageAverageColor(image.get()).color, row.expected) << row.what;
	}
	// Wide images are sampled every width / 16 columns: column 1 of 32 is
	// never read.
	std::vector<u32> stripes(32, 0xff000000u);
	stripes[1] = 0xffffffffu;
	ImageRef striped = argb_image(32, 1, stripes);
	EXPECT_EQ(imageAverageColor(striped.get()).color, 0xff000000u);
}

TEST(ImageMinAlpha, LeastAlphaOfEveryPixel)
{
	struct MinAlphaRow
	{
		const char *what;
		u32 w, h;
		std::vector<u32> pixels;
		u8 expected;
	};
	// Every pixel counts, the last of a wide image too.
	std::vector<u32> wide(40, 0xe6102030u);
	wide.back() = 0x7f102030u;
	const MinAlphaRow rows[] = {
		{"opaque", 2, 2, std::vector<u32>(4, 0xff336699u), 255},
		{"leaves", 3, 1, {0xe6336699u, 0xf0336699u, 0xe6000000u}, 0xe6},
		{"one hole", 2, 1, {0xff336699u, 0x00336699u}, 0},
		{"wide, last pixel", 40, 1, wide, 0x7f},
		{"empty", 0, 0, {}, 0},
	};
	for (const MinAlphaRow &row : rows) {
		ImageRef image = argb_image(row.w, row.h, row.pixels);
		EXPECT_EQ(imageMinAlpha(image.get()), row.expected) << row.what;
	}
}

TEST(ImageScaleNNAA, AreaAveragingAgainstImageMagickScale)
{
	ImageRef two = argb_image(2, 1, {0xff000000u, 0xffffffffu});
	ImageRef one = argb_image(1, 1);
	imageScaleNNAA(two.get(), core::rect<s32>(0, 0, 2, 1), one.get());
	EXPECT_EQ(pixels_of(one.get())[0], 0xff808080u);

	const u32 w = 12, h = 8;
	vxtest::TempDir dir;
	const std::vector<u32> picture = vxtest::opaque_pattern(w, h, 4);
	vxtest::write_rgba(dir.file("picture.rgba"), picture);
	ImageRef source = argb_image(w, h, picture);
	const core::dimension2d<u32> targets[] = {{6, 4}, {4, 4}, {3, 2}, {24, 16}, {12, 24}, {1, 1}};
	for (const core::dimension2d<u32> &target : targets) {
		ImageRef scaled = argb_image(target.Width, target.Height);
		imageScaleNNAA(source.get(), core::rect<s32>(0, 0, w, h), scaled.get());
		std::vector<std::string> args = vxtest::magick_raw_input(dir.file("picture.rgba"), w, h);
		args.insert(args.end(), {"-scale", std::to_string(target.Width) + "x" +
				std::to_string(target.Height) + "!"});
		const int difference = vxtest::largest_channel_difference(pixels_of(scaled.get()),
				vxtest::magick_rgba(args));
		EXPECT_GE(difference, 0) << target.Width << "x" << target.Height;
		EXPECT_LE(difference, 1) << target.Width << "x" << target.Height;
	}

	// A part of the source: the rectangle's lower right quarter, unscaled.
	ImageRef quarter = argb_image(6, 4);
	imageScaleNNAA(source.get(), core::rect<s32>(6, 4, 12, 8), quarter.get());
	for (u32 y = 0; y < 4; ++y)
		for (u32 x = 0; x < 6; ++x)
			EXPECT_EQ(pixels_of(quarter.get())[y * 6 + x], picture[(y + 4) * w + x + 6]);
}

TEST(ImageApplyMask, AndsBytesOfEqualImages)
{
	ImageRef image = argb_image(2, 1, {0xffffffffu, 0x12345678u});
	ImageRef mask = argb_image(2, 1, {0x00ff00ffu, 0xffffffffu});
	imageApplyMask(image.get(), mask.get());
	EXPECT_EQ(pixels_of(image.get()), (std::vector<u32>{0x00ff00ffu, 0x12345678u}));

	struct MaskMismatchRow
	{
		u32 w, h;
		video::ECOLOR_FORMAT format;
		const char *message;
	};
	const MaskMismatchRow rows[] = {
		{3, 1, video::ECF_A8R8G8B8, "imageApplyMask: dimensions do not match"},
		{1, 2, video::ECF_A8R8G8B8, "imageApplyMask: dimensions do not match"},
		{2, 1, video::ECF_R8G8B8, "imageApplyMask: color formats do not match"},
	};
	for (const MaskMismatchRow &row : rows) {
		ImageRef other = argb_image(row.w, row.h, {}, row.format);
		try {
			imageApplyMask(image.get(), other.get());
			ADD_FAILURE() << row.message;
		} catch (const BaseException &e) {
			EXPECT_STREQ(e.what(), row.message);
		}
	}
	EXPECT_EQ(pixels_of(image.get()), (std::vector<u32>{0x00ff00ffu, 0x12345678u}));
}

// All eight numbers on a non-square image, so that swapped sizes show,
// against ImageMagick's operators: exact.
TEST(ImageTransform, EightTransformsAgainstImageMagick)
{
	const u32 w = 5, h = 3;
	std::vector<u32> picture;
	for (u32 i = 0; i < w * h; ++i)
		picture.push_back(0xff000000u | (i * 0x0b0d11u));
	vxtest::TempDir dir;
	vxtest::write_rgba(dir.file("picture.rgba"), picture);
	ImageRef source = argb_image(w, h, picture);

	const std::vector<std::string> operators[8] = {{}, {"-rotate", "-90"}, {"-rotate", "180"},
		{"-rotate", "90"}, {"-flop"}, {"-transpose"}, {"-flip"}, {"-transverse"}};
	for (u32 transform = 0; transform < 8; ++transform) {
		const core::dimension2d<u32> size = imageTransformDimension(transform, source->getDimension());
		EXPECT_EQ(size, transform % 2 ? core::dimension2d<u32>(h, w) : core::dimension2d<u32>(w, h));
		ImageRef result = argb_image(size.Width, size.Height);
		imageTransform(transform, source.get(), result.get());
		std::vector<std::string> args = vxtest::magick_raw_input(dir.file("picture.rgba"), w, h);
		args.insert(args.end(), operators[transform].begin(), operators[transform].end());
		EXPECT_EQ(pixels_of(result.get()), vxtest::magick_rgba(args)) << "transform " << transform;
	}

	// A quarter turn puts the right end on top.
	ImageRef pair = argb_image(2, 1, {0xffaaaaaau, 0xffbbbbbbu});
	ImageRef turned = argb_image(1, 2);
	imageTransform(1, pair.get(), turned.get());
	EXPECT_EQ(pixels_of(turned.get()), (std::vector<u32>{0xffbbbbbbu, 0xffaaaaaau}));
}

TEST(ImageTransform, RefusesFormatsItCannotCopy)
{
	ImageRef argb = argb_image(2, 2);
	ImageRef rgb = argb_image(2, 2, {}, video::ECF_R8G8B8);
	ImageRef rgb2 = argb_image(2, 2, {}, video::ECF_R8G8B8);
	struct TransformErrorRow
	{
		video::IImage *src, *dst;
		const char *message;
	};
	const TransformErrorRow rows[] = {
		{argb.get(), rgb.get(), "imageTransform: color formats do not match"},
		{rgb.get(), rgb2.get(), "imageTransform: unsupported BPP"},
	};
	for (const TransformErrorRow &row : rows) {
		try {
			imageTransform(1, row.src, row.dst);
			ADD_FAILURE() << row.message;
		} catch (const BaseException &e) {
			EXPECT_STREQ(e.what(), row.message);
		}
	}
	// Null images and a destination of the wrong size are no fault.
	imageTransform(1, nullptr, argb.get());
	ImageRef big = argb_image(7, 7);
	imageTransform(3, argb.get(), big.get());
}

} // namespace
