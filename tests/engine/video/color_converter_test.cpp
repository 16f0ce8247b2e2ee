// Colour conversions: every span converter on the values where widening,
// narrowing and alpha rules differ, the row converters' palettes, padding,
// flips and byte order, and the format-level dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/video/color_converter.h"

namespace engine
{
namespace video
{
namespace
{

typedef void (*SpanFunction)(const void *, s32, void *);
typedef CColorConverter CC;

std::vector<u8> le16(std::initializer_list<u16> words)
{
	std::vector<u8> out;
	for (u16 w : words) {
		out.push_back(static_cast<u8>(w));
		out.push_back(static_cast<u8>(w >> 8));
	}
	return out;
}

std::vector<u8> le32(std::initializer_list<u32> words)
{
	std::vector<u8> out;
	for (u32 w : words)
		for (int i = 0; i < 4; ++i)
			out.push_back(static_cast<u8>(w >> (8 * i)));
	return out;
}

struct SpanCase
{
	const char *Name;
	SpanFunction Function;
	std::vector<u8> Source;
	s32 Count;
	std::vector<u8> Expected;
};

// By name: the raw bytes of the record include padding.
void PrintTo(const SpanCase &c, std::ostream *os)
{
	*os << c.Name;
}

class SpanConverterTable : public ::testing::TestWithParam<SpanCase>
{};

TEST_P(SpanConverterTable, ConvertsTheEdgeValues)
{
	const SpanCase &c = GetParam();
	// One guard byte past the span must stay as it was.
	std::vector<u8> out(c.Expected.size() + 1, 0xAB);
	c.Function(c.Source.data(), c.Count, out.data());
	EXPECT_EQ(std::vector<u8>(out.begin(), out.end() - 1), c.Expected);
	EXPECT_EQ(out.back(), 0xAB);
}

std::vector<u8> rgb(std::initializer_list<u8> bytes) { return std::vector<u8>(bytes); }

INSTANTIATE_TEST_SUITE_P(EdgeValues, SpanConverterTable, ::testing::Values(
	// 5-bit channels widen by replication from A1R5G5B5 to 32 bits only.
	SpanCase{"A1R5G5B5_white_to_A8R8G8B8", CC::convert_A1R5G5B5toA8R8G8B8, le16({0xFFFF, 0x7FFF, 0x8000}), 3,
		le32({0xFFFFFFFF, 0x00FFFFFF, 0xFF000000})},
	SpanCase{"A1R5G5B5_to_R8G8B8_shifts", CC::convert_A1R5G5B5toR8G8B8, le16({0xFFFF, 0x8421}), 2,
		rgb({0xF8, 0xF8, 0xF8, 0x08, 0x08, 0x08})},
	SpanCase{"A1R5G5B5_to_B8G8R8", CC::convert_A1R5G5B5toB8G8R8, le16({0xFC00}), 1, rgb({0x00, 0x00, 0xF8})},
	SpanCase{"A1R5G5B5_to_R5G6B5_low_green_bit_clear", CC::convert_A1R5G5B5toR5G6B5, le16({0xFFFF, 0x03E0}), 2,
		le16({0xFFDF, 0x07C0})},
	SpanCase{"A1R5G5B5_to_R5G5B5A1_rotates", CC::convert_A1R5G5B5toR5G5B5A1, le16({0xFC00, 0x0001}), 2,
		le16({0xF801, 0x0002})},
	SpanCase{"A1R5G5B5_copy", CC::convert_A1R5G5B5toA1R5G5B5, le16({0x1234}), 1, le16({0x1234})},
	SpanCase{"R5G6B5_red_to_A8R8G8B8", CC::convert_R5G6B5toA8R8G8B8, le16({0xF800, 0xFFFF}), 2,
		le32({0xFFF80000, 0xFFF8FCF8})},
	SpanCase{"R5G6B5_red_to_A1R5G5B5", CC::convert_R5G6B5toA1R5G5B5, le16({0xF800, 0x07E0, 0x0000}), 3,
		le16({0xFC00, 0x83E0, 0x8000})},
	SpanCase{"R5G6B5_to_R8G8B8", CC::convert_R5G6B5toR8G8B8, le16({0xFFFF}), 1, rgb({0xF8, 0xFC, 0xF8})},
	SpanCase{"R5G6B5_to_B8G8R8", CC::convert_R5G6B5toB8G8R8, le16({0xF800}), 1, rgb({0x00, 0x00, 0xF8})},
	SpanCase{"R5G6B5_copy", CC::convert_R5G6B5toR5G6B5, le16({0xBEEF}), 1, le16({0xBEEF})},
	SpanCase{"R8G8B8_to_A8R8G8B8", CC::convert_R8G8B8toA8R8G8B8, rgb({0x12, 0x34, 0x56}), 1, le32({0xFF123456})},
	SpanCase{"R8G8B8_to_B8G8R8", CC::convert_R8G8B8toB8G8R8, rgb({0x12, 0x34, 0x56}), 1, rgb({0x56, 0x34, 0x12})},
	SpanCase{"R8G8B8_to_A1R5G5B5", CC::convert_R8G8B8toA1R5G5B5, rgb({0x12, 0x34, 0x56}), 1, le16({0x88CA})},
	SpanCase{"R8G8B8_to_R5G6B5", CC::convert_R8G8B8toR5G6B5, rgb({0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}), 2,
		le16({0x11AA, 0xFFFF})},
	SpanCase{"R8G8B8_copy", CC::convert_R8G8B8toR8G8B8, rgb({1, 2, 3}), 1, rgb({1, 2, 3})},
	// Alpha 127 is below the one-bit threshold, 128 reaches it.
	SpanCase{"A8R8G8B8_alpha_threshold_to_A1R5G5B5", CC::convert_A8R8G8B8toA1R5G5B5,
		le32({0x7FFFFFFF, 0x80000000, 0xFF123456}), 3, le16({0x7FFF, 0x8000, 0x88CA})},
	SpanCase{"A8R8G8B8_to_A1B5G5R5", CC::convert_A8R8G8B8toA1B5G5R5, le32({0x80FF0000, 0x000000FF}), 2,
		le16({0x801F, 0x7C00})},
	SpanCase{"A8R8G8B8_to_R5G6B5", CC::convert_A8R8G8B8toR5G6B5, le32({0x00123456}), 1, le16({0x11AA})},
	SpanCase{"A8R8G8B8_to_R3G3B2", CC::convert_A8R8G8B8toR3G3B2, le32({0xFF123456, 0xFFE0A0C0}), 2,
		rgb({0x05, 0xF7})},
	SpanCase{"A8R8G8B8_to_R8G8B8A8", CC::convert_A8R8G8B8toR8G8B8A8, le32({0x80123456}), 1, le32({0x12345680})},
	SpanCase{"A8R8G8B8_to_A8B8G8R8", CC::convert_A8R8G8B8toA8B8G8R8, le32({0x80123456}), 1, le32({0x80563412})},
	SpanCase{"A8R8G8B8_to_R8G8B8", CC::convert_A8R8G8B8toR8G8B8, le32({0x80123456}), 1, rgb({0x12, 0x34, 0x56})},
	SpanCase{"A8R8G8B8_to_B8G8R8", CC::convert_A8R8G8B8toB8G8R8, le32({0x80123456}), 1, rgb({0x56, 0x34, 0x12})},
	SpanCase{"A8R8G8B8_copy", CC::convert_A8R8G8B8toA8R8G8B8, le32({0xDEADBEEF}), 1, le32({0xDEADBEEF})}),
	[](const ::testing::TestParamInfo<SpanCase> &info) { return std::string(info.param.Name); });

TEST(SpanConverters, ZeroAndNegativeCountsWriteNothing)
{
	const SpanFunction all[] = {CC::convert_A1R5G5B5toA1R5G5B5, CC::convert_A1R5G5B5toR5G6B5,
		CC::convert_A1R5G5B5toR8G8B8, CC::convert_A1R5G5B5toB8G8R8, CC::convert_A1R5G5B5toA8R8G8B8,
		CC::convert_A1R5G5B5toR5G5B5A1, CC::convert_R5G6B5toR5G6B5, CC::convert_R5G6B5toA1R5G5B5,
		CC::convert_R5G6B5toR8G8B8, CC::convert_R5G6B5toB8G8R8, CC::convert_R5G6B5toA8R8G8B8,
		CC::convert_R8G8B8toR8G8B8, CC::convert_R8G8B8toA8R8G8B8, CC::convert_R8G8B8toA1R5G5B5,
		CC::convert_R8G8B8toR5G6B5, CC::convert_R8G8B8toB8G8R8, CC::convert_A8R8G8B8toA8R8G8B8,
		CC::convert_A8R8G8B8toR8G8B8, CC::convert_A8R8G8B8toB8G8R8, CC::convert_A8R8G8B8toA1R5G5B5,
		CC::convert_A8R8G8B8toA1B5G5R5, CC::convert_A8R8G8B8toR5G6B5, CC::convert_A8R8G8B8toR3G3B2,
		CC::convert_A8R8G8B8toR8G8B8A8, CC::convert_A8R8G8B8toA8B8G8R8};
	const std::vector<u8> source(64, 0x5A);
	for (SpanFunction f : all) {
		for (s32 count : {0, -1, -1000}) {
			std::vector<u8> out(64, 0xAB);
			f(source.data(), count, out.data());
			EXPECT_EQ(out, std::vector<u8>(64, 0xAB)) << "count " << count;
		}
	}
}

TEST(FormatConversion, ViaFormatCoversTheWorkingFormatsOnly)
{
	const ECOLOR_FORMAT working[] = {ECF_A1R5G5B5, ECF_R5G6B5, ECF_R8G8B8, ECF_A8R8G8B8};
	for (ECOLOR_FORMAT s : working)
		for (ECOLOR_FORMAT d : working)
			EXPECT_TRUE(CC::canConvertFormat(s, d));
	for (ECOLOR_FORMAT other : {ECF_R16F, ECF_R8, ECF_D24S8, ECF_UNKNOWN}) {
		EXPECT_FALSE(CC::canConvertFormat(other, ECF_A8R8G8B8));
		EXPECT_FALSE(CC::canConvertFormat(ECF_A8R8G8B8, other));
		std::vector<u8> out(16, 0xAB);
		const std::vector<u8> source(16, 0x11);
		CC::convert_viaFormat(source.data(), other, 1, out.data(), ECF_A8R8G8B8);
		CC::convert_viaFormat(source.data(), ECF_A8R8G8B8, 1, out.data(), other);
		EXPECT_EQ(out, std::vector<u8>(16, 0xAB));
	}
	// The pair's own rule: R5G6B5 red through the via-format path.
	const std::vector<u8> red = le16({0xF800});
	std::vector<u8> out(4);
	CC::convert_viaFormat(red.data(), ECF_R5G6B5, 1, out.data(), ECF_A8R8G8B8);
	EXPECT_EQ(out, le32({0xFFF80000}));
}

// Row converters: 2 x 3 source with one padding unit per row, so row
// order, padding and flip all show.
TEST(RowConverters, PaletteGreyPaddingAndFlip)
{
	const u8 indices[] = {0, 1, 0xEE, 2, 3, 0xEE, 0x80, 0xFF, 0xEE};
	const std::vector<u8> palette = le32({0x80112233, 0xFF445566, 0x00778899, 0xFFAABBCC});
	std::vector<u8> palette256(256 * 4, 0);
	std::memcpy(palette256.data(), palette.data(), palette.size());

	struct RowCase
	{
		const char *Name;
		bool Flip;
		bool WithPalette;
		bool To32;
		std::vector<u8> Expected;
	};
	const RowCase cases[] = {
		{"32 with palette, flipped", true, true, true,
			le32({0x00000000, 0x00000000, 0x00778899, 0xFFAABBCC, 0x80112233, 0xFF445566})},
		{"32 grey", false, false, true,
			le32({0xFF000000, 0xFF010101, 0xFF020202, 0xFF030303, 0xFF808080, 0xFFFFFFFF})},
		{"24 with palette", false, true, false,
			rgb({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0, 0})},
		{"24 grey, flipped", true, false, false,
			rgb({0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 2, 2, 2, 3, 3, 3, 0, 0, 0, 1, 1, 1})},
	};
	for (const RowCase &c : cases) {
		std::vector<u8> out(c.Expected.size() + 1, 0xAB);
		const u8 *pal = c.WithPalette ? palette256.data() : nullptr;
		if (c.To32)
			CC::convert8BitTo32Bit(indices, out.data(), 2, 3, pal, 1, c.Flip);
		else
			CC::convert8BitTo24Bit(indices, out.data(), 2, 3, pal, 1, c.Flip);
		EXPECT_EQ(std::vector<u8>(out.begin(), out.end() - 1), c.Expected) << c.Name;
		EXPECT_EQ(out.back(), 0xAB) << c.Name;
	}
}

TEST(RowConverters, CopiesKeepOrSwapBytesAndSkipPadding)
{
	// 24 bit, two pixels per row, 2 bytes of padding, two rows.
	const u8 bgr[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
	std::vector<u8> out(12);
	CC::convert24BitTo24Bit(bgr, out.data(), 2, 2, 2, true, true);
	EXPECT_EQ(out, rgb({9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
	CC::convert24BitTo24Bit(bgr, out.data(), 2, 2, 2, false, false);
	EXPECT_EQ(out, rgb({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

	// 16 bit: padding counts 16-bit units.
	const s16 words[] = {1, 2, -1, 3, 4, -1};
	s16 out16[4] = {};
	CC::convert16BitTo16Bit(words, out16, 2, 2, 1, true);
	EXPECT_EQ(std::vector<s16>(out16, out16 + 4), (std::vector<s16>{3, 4, 1, 2}));

	// 32 bit: padding counts 32-bit units.
	const s32 dwords[] = {1, 2, 3, -1, -1, 4, 5, 6, -1, -1};
	s32 out32[6] = {};
	CC::convert32BitTo32Bit(dwords, out32, 3, 2, 2, false);
	EXPECT_EQ(std::vector<s32>(out32, out32 + 6), (std::vector<s32>{1, 2, 3, 4, 5, 6}));

	// Null buffers and empty sizes are ignored.
	CC::convert8BitTo24Bit(nullptr, out.data(), 2, 2, nullptr);
	CC::convert24BitTo24Bit(bgr, nullptr, 2, 2);
	CC::convert8BitTo32Bit(bgr, out.data(), 0, 2, nullptr);
	EXPECT_EQ(out, rgb({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(RowConverters, ResizeTakesHalfAlphaAndShiftedChannels)
{
	// 2 x 2 source halved to 1 x 1: the top-left word is sampled.
	const s16 source[] = {static_cast<s16>(0xFFFF), 0x001F, 0x03E0, 0x7C00};
	s32 out[1] = {0};
	CC::convert16bitToA8R8G8B8andResize(source, out, 1, 1, 2, 2);
	EXPECT_EQ(static_cast<u32>(out[0]), 0x80F8F8F8u);
	// Doubled: every destination pixel from its nearest source word.
	s32 big[16] = {};
	CC::convert16bitToA8R8G8B8andResize(source, big, 4, 4, 2, 2);
	EXPECT_EQ(static_cast<u32>(big[0]), 0x80F8F8F8u);
	EXPECT_EQ(static_cast<u32>(big[3]), 0x000000F8u);
	EXPECT_EQ(static_cast<u32>(big[12]), 0x0000F800u);
	EXPECT_EQ(static_cast<u32>(big[15]), 0x00F80000u);
	s32 untouched = 7;
	CC::convert16bitToA8R8G8B8andResize(source, &untouched, 0, 4, 2, 2);
	EXPECT_EQ(untouched, 7);
}

} // namespace
} // namespace video
} // namespace engine
