// The alpha blit and its overlay form, bringing two images to one size,
// and the colour operations, against fixed rows and against ImageMagick
// and Python's colorsys on opaque fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "client/textures/image_operations.h"
#include "tests/client/textures/texture_test_images.h"

namespace
{

using vxtest::argb_image;
using vxtest::filled_image;
using vxtest::ImageRef;
using vxtest::pixels_of;

TEST(BlitWithAlpha, BlendsOnePixelByBothAlphas)
{
	struct BlendRow
	{
		const char *what;
		u32 src, dst, expected;
	};
	const BlendRow rows[] = {
		{"alpha 128 onto alpha 0 copies the source", 0x80ff0000u, 0x000000ffu, 0x80ff0000u},
		{"alpha 128 onto opaque mixes to opaque", 0x80ff0000u, 0xff0000ffu, 0xff80007fu},
		{"alpha 128 onto alpha 100 gives alpha 139", 0x80ff0000u, 0x640000ffu, 0x8b80007fu},
		{"alpha 0 leaves the destination", 0x00ff0000u, 0x640000ffu, 0x640000ffu},
		{"opaque replaces", 0xff102030u, 0x640000ffu, 0xff102030u},
	};
	for (const BlendRow &row : rows) {
		ImageRef src = argb_image(1, 1, {row.src});
		ImageRef dst = argb_image(1, 1, {row.dst});
		blit_with_alpha(src.get(), dst.get(), v2s32(0, 0), core::dimension2d<u32>(1, 1));
		EXPECT_EQ(pixels_of(dst.get())[0], row.expected) << row.what;
	}
}

TEST(BlitWithAlpha, NegativeDestinationDrawsTheLowerRightCorner)
{
	std::vector<u32> source;
	for (u32 i = 0; i < 64; ++i)
		source.push_back(0xff000000u | i);
	ImageRef src = argb_image(8, 8, source);
	ImageRef dst = argb_image(8, 8);
	blit_with_alpha(src.get(), dst.get(), v2s32(-4, -4), core::dimension2d<u32>(8, 8));
	const std::vector<u32> got = pixels_of(dst.get());
	for (u32 y = 0; y < 8; ++y)
		for (u32 x = 0; x < 8; ++x)
			EXPECT_EQ(got[y * 8 + x], x < 4 && y < 4 ? source[(y + 4) * 8 + x + 4] : 0u) << x << "," << y;
}

TEST(BlitWithAlpha, SourceRectangleAndClipping)
{
	// A rectangle from inside the source, partly off the destination's
	// right edge: only the overlap is drawn, nothing outside the rectangle.
	std::vector<u32> source;
	for (u32 i = 0; i < 16; ++i)
		source.push_back(0xff000000u | i);
	ImageRef src = argb_image(4, 4, source);
	ImageRef dst = argb_image(3, 3);
	blit_with_alpha2(src.get(), dst.get(), v2s32(1, 2), v2s32(1, 1), core::dimension2d<u32>(2, 1));
	EXPECT_EQ(pixels_of(dst.get()), (std::vector<u32>{0, 0, 0, 0, 0xff000009u, 0xff00000au, 0, 0, 0}));

	// Zero sizes and starts outside draw nothing.
	for (const v2s32 at : {v2s32(3, 0), v2s32(0, 3), v2s32(-4, 0)}) {
		blit_with_alpha(src.get(), dst.get(), at, core::dimension2d<u32>(4, 4));
	}
	blit_with_alpha(src.get(), dst.get(), v2s32(0, 0), core::dimension2d<u32>(0, 4));
	EXPECT_EQ(pixels_of(dst.get())[0], 0u);
}

TEST(BlitWithAlpha, OverlayTouchesOnlyOpaquePixels)
{
	ImageRef src = filled_image(4, 1, 0x80ff0000u);
	ImageRef dst = argb_image(4, 1, {0xff0000ffu, 0xfe0000ffu, 0x800000ffu, 0x00000000u});
	blit_with_alpha(src.get(), dst.get(), v2s32(0, 0), core::dimension2d<u32>(4, 1), true);
	EXPECT_EQ(pixels_of(dst.get()), (std::vector<u32>{0xff80007fu, 0xfe0000ffu, 0x800000ffu, 0u}));
}

TEST(BlitWithAlpha, OtherFormats)
{
	// An RGB source is converted first and blits like its ARGB twin.
	ImageRef rgb = argb_image(2, 1, {0xff112233u, 0xff445566u}, video::ECF_R8G8B8);
	ImageRef dst = argb_image(2, 1);
	blit_with_alpha(rgb.get(), dst.get(), v2s32(0, 0), core::dimension2d<u32>(2, 1));
	EXPECT_EQ(pixels_of(dst.get()), (std::vector<u32>{0xff112233u, 0xff445566u}));

	ImageRef rgb_dst = argb_image(2, 1, {}, video::ECF_R8G8B8);
	for (bool overlay : {false, true}) {
		try {
			blit_with_alpha(dst.get(), rgb_dst.get(), v2s32(0, 0), core::dimension2d<u32>(2, 1), overlay);
			ADD_FAILURE() << "no exception";
		} catch (const BaseException &e) {
			EXPECT_STREQ(e.what(), "blit_with_alpha() supports only ECF_A8R8G8B8 destination images.");
		}
	}
}

TEST(UpscaleImagesToMatchLargest, ScalesTheSmallerAreaOrTheSecond)
{
	struct UpscaleRow
	{
		u32 aw, ah, bw, bh;
		bool a_replaced, b_replaced;
		u32 w, h;
	};
	const UpscaleRow rows[] = {
		{16, 16, 8, 32, false, true, 16, 16},
		{8, 32, 16, 16, false, true, 8, 32},
		{4, 4, 8, 8, true, false, 8, 8},
		{8, 8, 4, 2, false, true, 8, 8},
		{5, 5, 5, 5, false, false, 5, 5},
	};
	for (const UpscaleRow &row : rows) {
		ImageRef a = filled_image(row.aw, row.ah, 0xff00ff00u);
		ImageRef b = filled_image(row.bw, row.bh, 0xff0000ffu);
		const video::IImage *old_a = a.get(), *old_b = b.get();
		upscaleImagesToMatchLargest(a.ref(), b.ref());
		EXPECT_EQ(a.get() != old_a, row.a_replaced);
		EXPECT_EQ(b.get() != old_b, row.b_replaced);
		EXPECT_EQ(a->getDimension(), core::dimension2d<u32>(row.w, row.h));
		EXPECT_EQ(b->getDimension(), core::dimension2d<u32>(row.w, row.h));
		// The scaled copy keeps the picture.
		EXPECT_EQ(pixels_of(b.get()), std::vector<u32>(size_t(row.w) * row.h, 0xff0000ffu));
		EXPECT_EQ(a->getColorFormat(), video::ECF_A8R8G8B8);
	}
}

TEST(ColourOperations, FixedRows)
{
	const std::vector<u32> picture = {0xff000000u, 0xffffffffu, 0x80123456u, 0xff808080u, 0x00abcdefu,
		0xfffe0102u};
	auto run = [&](auto operation) {
		ImageRef image = argb_image(3, 2, picture);
		operation(image.get(), core::dimension2d<u32>(3, 2));
		return pixels_of(image.get());
	};
	EXPECT_EQ(run([](video::IImage *i, auto s) { apply_multiplication(i, s, 0xffffffffu); }), picture);
	EXPECT_EQ(run([](video::IImage *i, auto s) { apply_screen(i, s, 0xff000000u); }), picture);
	EXPECT_EQ(run([](video::IImage *i, auto s) { apply_colorize(i, s, 0xff00ff00u, 0, false); }), picture);
	EXPECT_EQ(run([](video::IImage *i, auto s) { apply_brightness_contrast(i, s, 0, 0); }), picture);

	// Ratio 255 with a half-transparent colour: every visible pixel becomes
	// that colour; invisible ones stay.
	EXPECT_EQ(run([](video::IImage *i, auto s) { apply_colorize(i, s, 0x8000ff00u, 255, false); }),
			(std::vector<u32>{0x8000ff00u, 0x8000ff00u, 0x8000ff00u, 0x8000ff00u, 0x00abcdefu,
				0x8000ff00u}));
	// keep_alpha scales each pixel's own alpha by the colour's.
	EXPECT_EQ(run([](video::IImage *i, auto s) { apply_colorize(i, s, 0x8000ff00u, 255, true); }),
			(std::vector<u32>{0x8000ff00u, 0x8000ff00u, 0x4000ff00u, 0x8000ff00u, 0x00abcdefu,
				0x8000ff00u}));
	// Ratio -1 mixes by the colour's alpha, the alpha channel too.
	EXPECT_EQ(run([](video::IImage *i, auto s) { apply_colorize(i, s, 0x80ffffffu, -1, false); })[0],
			0xbf808080u);

	// The rectangle is the smaller of size and image.
	ImageRef image = argb_image(3, 2, picture);
	apply_multiplication(image.get(), core::dimension2d<u32>(1, 9), 0xff000000u);
	EXPECT_EQ(pixels_of(image.get()),
			(std::vector<u32>{0xff000000u, 0xffffffffu, 0x80123456u, 0xff000000u, 0x00abcdefu, 0xfffe0102u}));

	// Grey 128 as the overlay blend moves every channel by at most a step.
	ImageRef grey = filled_image(3, 2, 0xff808080u);
	ImageRef base = argb_image(3, 2, vxtest::opaque_pattern(3, 2, 5));
	const std::vector<u32> before = pixels_of(base.get());
	apply_overlay(grey.get(), base.get(), core::dimension2d<u32>(3, 2), false);
	EXPECT_LE(vxtest::largest_channel_difference(before, pixels_of(base.get())), 1);

	// Zero-sized images are left alone.
	ImageRef empty(video::createImageChecked(video::ECF_A8R8G8B8, core::dimension2d<u32>(0, 0)));
	apply_hue_saturation(empty.get(), core::dimension2d<u32>(4, 4), 10, 10, 10, false);
	apply_colorize(empty.get(), core::dimension2d<u32>(4, 4), 0xffffffffu, 255, false);
}

// Opaque fixtures through the operation and through ImageMagick's compose
// operator of the same name: a channel may differ by one (rounding).
TEST(ColourOperations, AgainstImageMagickCompose)
{
	const u32 w = 9, h = 7;
	vxtest::TempDir dir;
	const std::vector<u32> base = vxtest::opaque_pattern(w, h, 1);
	const std::vector<u32> blend = vxtest::opaque_pattern(w, h, 2);
	const u32 colour = 0xff3c9ae1u;
	vxtest::write_rgba(dir.file("base.rgba"), base);
	vxtest::write_rgba(dir.file("blend.rgba"), blend);
	vxtest::write_rgba(dir.file("colour.rgba"), std::vector<u32>(size_t(w) * h, colour));
	const core::dimension2d<u32> size(w, h);

	struct ComposeRow
	{
		const char *compose;
		const char *second; // the source image of the composition
		void (*apply)(video::IImage *dst, video::IImage *blend, video::SColor colour,
				core::dimension2d<u32> size);
	};
	const ComposeRow rows[] = {
		{"Multiply", "colour.rgba",
			[](video::IImage *d, video::IImage *, video::SColor c, auto s) { apply_multiplication(d, s, c); }},
		{"Screen", "colour.rgba",
			[](video::IImage *d, video::IImage *, video::SColor c, auto s) { apply_screen(d, s, c); }},
		{"Overlay", "blend.rgba",
			[](video::IImage *d, video::IImage *b, video::SColor, auto s) { apply_overlay(b, d, s, false); }},
		{"HardLight", "blend.rgba",
			[](video::IImage *d, video::IImage *b, video::SColor, auto s) { apply_overlay(b, d, s, true); }},
	};
	for (const ComposeRow &row : rows) {
		ImageRef dst = argb_image(w, h, base);
		ImageRef blend_image = argb_image(w, h, blend);
		row.apply(dst.get(), blend_image.get(), colour, size);

		std::vector<std::string> args = vxtest::magick_raw_input(dir.file("base.rgba"), w, h);
		const std::vector<std::string> second = vxtest::magick_raw_input(dir.file(row.second), w, h);
		args.insert(args.end(), second.begin(), second.end());
		args.insert(args.end(), {"-compose", row.compose, "-composite"});
		const std::vector<u32> expected = vxtest::magick_rgba(args);
		EXPECT_LE(vxtest::largest_channel_difference(pixels_of(dst.get()), expected), 1) << row.compose;
		EXPECT_GE(vxtest::largest_channel_difference(pixels_of(dst.get()), expected), 0) << row.compose;
	}
}

// Hue shifts and saturation and lightness scales against Python's colorsys.
TEST(ColourOperations, HueSaturationLightnessAgainstColorsys)
{
	const u32 w = 16, h = 8;
	std::vector<u32> picture = vxtest::opaque_pattern(w, h, 3);
	// Greys, primaries and the extremes too.
	const u32 fixed[] = {0xff000000u, 0xffffffffu, 0xff808080u, 0xffff0000u, 0xff00ff00u, 0xff0000ffu,
		0xffffff00u, 0xff00ffffu};
	for (size_t i = 0; i < std::size(fixed); ++i)
		picture[i] = fixed[i];

	struct HslRow
	{
		s32 hue, saturation, lightness;
	};
	const HslRow rows[] = {{0, 0, 0}, {90, 0, 0}, {-45, 30, -20}, {180, -50, 40}, {300, 100, -100},
		{725, -100, 100}};
	std::ostringstream script;
	script << "import colorsys, sys\n"
			  "px = [int(v, 16) for v in sys.argv[1].split(',')]\n"
			  "for row in sys.argv[2:]:\n"
			  "  hue, sat, light = (int(v) for v in row.split(','))\n"
			  "  sf, lf = sat / 100, light / 100\n"
			  "  out = []\n"
			  "  for p in px:\n"
			  "    r, g, b = ((p >> 16) & 255) / 255, ((p >> 8) & 255) / 255, (p & 255) / 255\n"
			  "    hh, l, s = colorsys.rgb_to_hls(r, g, b)\n"
			  "    hh = ((hh * 360 + hue) % 360) / 360\n"
			  "    s = min(max(s * (sf + 1), 0), 1)\n"
			  "    l = l * (lf + 1) if lf < 0 else l + lf * (1 - l)\n"
			  "    r, g, b = colorsys.hls_to_rgb(hh, l, s)\n"
			  "    c = [int(v * 255 + 0.5) for v in (r, g, b)]\n"
			  "    out.append('%08x' % (0xff000000 | c[0] << 16 | c[1] << 8 | c[2]))\n"
			  "  print(','.join(out))\n";
	std::string pixel_arg;
	for (u32 p : picture) {
		char hex[16];
		std::snprintf(hex, sizeof(hex), "%08x", p);
		pixel_arg += (pixel_arg.empty() ? "" : ",") + std::string(hex);
	}
	std::vector<std::string> args = {"-c", script.str(), pixel_arg};
	for (const HslRow &row : rows)
		args.push_back(std::to_string(row.hue) + "," + std::to_string(row.saturation) + "," +
				std::to_string(row.lightness));
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", args);
	ASSERT_EQ(r.exit_status, 0) << r.err;
	std::istringstream lines(r.out);
	for (const HslRow &row : rows) {
		std::string line;
		ASSERT_TRUE(std::getline(lines, line));
		std::vector<u32> expected;
		std::istringstream fields(line);
		for (std::string field; std::getline(fields, field, ',');)
			expected.push_back(static_cast<u32>(std::stoul(field, nullptr, 16)));
		ImageRef image = argb_image(w, h, picture);
		apply_hue_saturation(image.get(), core::dimension2d<u32>(w, h), row.hue, row.saturation,
				row.lightness, false);
		EXPECT_LE(vxtest::largest_channel_difference(pixels_of(image.get()), expected), 1)
				<< row.hue << " " << row.saturation << " " << row.lightness;
		EXPECT_GE(vxtest::largest_channel_difference(pixels_of(image.get()), expected), 0);
	}

	// A hue of 360 is a hue of 0, to the bit.
	ImageRef full_turn = argb_image(w, h, picture);
	ImageRef no_turn = argb_image(w, h, picture);
	apply_hue_saturation(full_turn.get(), core::dimension2d<u32>(w, h), 360, 20, 10, false);
	apply_hue_saturation(no_turn.get(), core::dimension2d<u32>(w, h), 0, 20, 10, false);
	EXPECT_EQ(pixels_of(full_turn.get()), pixels_of(no_turn.get()));
}

TEST(ColourOperations, ColorizeHslGivesOneHue)
{
	// Colorize mode: hue and saturation from the arguments, lightness from
	// the luma; alpha kept.
	ImageRef image = argb_image(3, 1, {0xffffffffu, 0x80000000u, 0xff808080u});
	apply_hue_saturation(image.get(), core::dimension2d<u32>(3, 1), 120, 100, 0, true);
	EXPECT_EQ(pixels_of(image.get()), (std::vector<u32>{0xffffffffu, 0x80000000u, 0xff01ff01u}));
}

} // namespace
