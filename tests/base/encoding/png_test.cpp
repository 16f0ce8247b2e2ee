#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

#include "base/encoding/png.h"
#include "base/system/exceptions.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

struct Image
{
	const char *label;
	u32 w, h;
	std::vector<u8> rgba;
	int expected_type;  // when the pixels are examined
};

Image make_image(const char *label, u32 w, u32 h, int kind, unsigned seed)
{
	std::mt19937 rng(seed);
	Image img{label, w, h, std::vector<u8>((size_t)w * h * 4), 0};
	for (size_t i = 0; i < (size_t)w * h; i++) {
		u8 *p = &img.rgba[i * 4];
		u8 v = (u8)rng();
		switch (kind) {
		case 0:  // opaque grey
			p[0] = p[1] = p[2] = v;
			p[3] = 255;
			break;
		case 2:  // opaque colour
			p[0] = v;
			p[1] = (u8)rng();
			p[2] = (u8)rng();
			p[3] = 255;
			break;
		default:  // translucent, even if only one pixel is
			p[0] = p[1] = p[2] = v;
			p[3] = i == (size_t)w * h - 1 ? 254 : 255;
		}
	}
	img.expected_type = kind;
	return img;
}

u32 be32_at(const std::string &s, size_t pos)
{
	return (u32)(u8)s[pos] << 24 | (u32)(u8)s[pos + 1] << 16 |
		(u32)(u8)s[pos + 2] << 8 | (u8)s[pos + 3];
}

vxtest::ProcessResult run_ok(const std::string &prog, const std::vector<std::string> &args)
{
	auto r = vxtest::run_process(prog, args);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << prog << ": " << r.out << r.err;
	return r;
}

} // namespace

TEST(Png, ReadersAcceptOutputAndGetPixelsBack)
{
	const Image images[] = {
		make_image("grey", 37, 23, 0, 1),
		make_image("rgb", 64, 5, 2, 2),
		make_image("rgba", 1, 40, 6, 3),
	};
	vxtest::TempDir dir;
	for (const Image &img : images) {
		for (s32 level : {-1, 0, 9}) {
			SCOPED_TRACE(std::string(img.label) + " level " + std::to_string(level));
			const std::string png = encodePNG(img.rgba.data(), img.w, img.h, level);
			const int type = level == 0 ? 6 : img.expected_type;
			const std::string path = dir.file("out.png");
			vxtest::write_file(path, png);

			// Every chunk and CRC valid, the colour type as chosen.
			auto check = run_ok("/usr/bin/pngcheck", {"-v", path});
			EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
			EXPECT_EQ((u8)png[25], type);

			auto id = run_ok("/usr/bin/identify", {"-format",
				"%w %h %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", path});
			EXPECT_EQ(id.out, std::to_string(img.w) + " " + std::to_string(img.h) +
				" " + std::to_string(type) + " 8");

			auto px = run_ok("/usr/bin/convert", {path, "-depth", "8", "rgba:-"});
			EXPECT_EQ(px.out, std::string(img.rgba.begin(), img.rgba.end()));
		}
	}
}

TEST(Png, SmallestTypeForOnePixel)
{
	struct Case
	{
		u8 rgba[4];
		s32 level;
		u8 type;
		size_t row_bytes;
	};
	const Case cases[] = {
		{{255, 255, 255, 255}, -1, 0, 2},
		{{255, 0, 0, 255}, -1, 2, 4},
		{{255, 255, 255, 128}, -1, 6, 5},
		{{255, 0, 0, 255}, 9, 2, 4},
		{{255, 255, 255, 255}, 0, 6, 5},
		{{255, 0, 0, 255}, 1, 6, 5},
		{{255, 255, 255, 255}, 2, 0, 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE("level " + std::to_string(c.level) + " type " + std::to_string(c.type));
		const std::string png = encodePNG(c.rgba, 1, 1, c.level);
		ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
		ASSERT_EQ(png.substr(12, 4), "IHDR");
		EXPECT_EQ(be32_at(png, 16), 1u);
		EXPECT_EQ(be32_at(png, 20), 1u);
		EXPECT_EQ((u8)png[24], 8);
		EXPECT_EQ((u8)png[25], c.type);

		// IDAT holds one zlib stream of the filter byte and the pixel.
		const size_t idat = 8 + 25;
		ASSERT_EQ(png.substr(idat + 4, 4), "IDAT");
		const u32 len = be32_at(png, idat);
		std::string raw(64, '\0');
		uLongf raw_len = raw.size();
		ASSERT_EQ(uncompress((Bytef *)raw.data(), &raw_len,
			(const Bytef *)png.data() + idat + 8, len), Z_OK);
		EXPECT_EQ(raw_len, c.row_bytes);
		EXPECT_EQ(raw[0], 0);
		EXPECT_EQ(png.substr(png.size() - 12),
			std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
	}
}

TEST(Png, RefusesImagesItCannotWrite)
{
	const u8 px[4] = {1, 2, 3, 4};
	struct Case
	{
		u32 w, h;
		s32 level;
	};
	const Case cases[] = {
		{0, 1, -1}, {1, 0, -1}, {0, 0, 9}, {0, 5, 0},
		{0x80000000u, 1, -1}, {1, 0x80000000u, 0}, {0xffffffffu, 0xffffffffu, 9},
		{1, 1, 10}, {1, 1, -2},  // levels zlib refuses
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
		EXPECT_THROW(encodePNG(px, c.w, c.h, c.level), SerializationError);
	}
}
