#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "tests/support/bytes.h"

namespace
{

using vxtest::bytes;

// Runs f on a stream holding input; returns the error message ("" when none)
// and where the stream stands afterwards (-1 when it cannot tell).
struct ReadOutcome
{
	std::string error;
	std::streamoff pos;
};

ReadOutcome read_outcome(const std::string &input, const std::function<void(std::istream &)> &f)
{
	std::istringstream is(input);
	std::string error;
	try {
		f(is);
	} catch (const SerializationError &e) {
		error = e.what();
	}
	is.clear();
	return {error, (std::streamoff)is.tellg()};
}

// Restores the float-format code after a test forces another one.
struct FloatTypeScope
{
	explicit FloatTypeScope(u8 type) : saved(g_serialize_f32_type.load()) { g_serialize_f32_type = type; }
	~FloatTypeScope() { g_serialize_f32_type = saved; }
	u8 saved;
};

} // namespace

TEST(Serialize, WritersProduceBigEndianBytesInBothForms)
{
	struct Case
	{
		const char *name;
		std::function<void(u8 *)> to_ptr;
		std::function<void(std::ostream &)> to_stream;
		std::string expected;
	};
	const Case cases[] = {
		{"U8", [](u8 *p) { writeU8(p, 0xAB); }, [](std::ostream &o) { writeU8(o, 0xAB); }, bytes({0xAB})},
		{"S8", [](u8 *p) { writeS8(p, -2); }, [](std::ostream &o) { writeS8(o, -2); }, bytes({0xFE})},
		{"U16", [](u8 *p) { writeU16(p, 0x1234); }, [](std::ostream &o) { writeU16(o, 0x1234); }, bytes({0x12, 0x34})},
		{"S16", [](u8 *p) { writeS16(p, -2); }, [](std::ostream &o) { writeS16(o, -2); }, bytes({0xFF, 0xFE})},
		{"U32", [](u8 *p) { writeU32(p, 0x12345678); }, [](std::ostream &o) { writeU32(o, 0x12345678); },
			bytes({0x12, 0x34, 0x56, 0x78})},
		{"S32", [](u8 *p) { writeS32(p, -256); }, [](std::ostream &o) { writeS32(o, -256); },
			bytes({0xFF, 0xFF, 0xFF, 0x00})},
		{"U64", [](u8 *p) { writeU64(p, 0x0102030405060708ull); },
			[](std::ostream &o) { writeU64(o, 0x0102030405060708ull); }, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
		{"S64", [](u8 *p) { writeS64(p, -1); }, [](std::ostream &o) { writeS64(o, -1); },
			std::string(8, '\xFF')},
		{"F1000 1.5", [](u8 *p) { writeF1000(p, 1.5f); }, [](std::ostream &o) { writeF1000(o, 1.5f); },
			bytes({0x00, 0x00, 0x05, 0xDC})},
		// Truncated towards zero: -1.5 thousandths store -1.
		{"F1000 -0.0015", [](u8 *p) { writeF1000(p, -0.0015f); }, [](std::ostream &o) { writeF1000(o, -0.0015f); },
			bytes({0xFF, 0xFF, 0xFF, 0xFF})},
		// Clamped to F1000_MAX; the product with 1000 in single precision
		// is 2147483008.
		{"F1000 clamp", [](u8 *p) { writeF1000(p, 3000000.0f); }, [](std::ostream &o) { writeF1000(o, 3000000.0f); },
			bytes({0x7F, 0xFF, 0xFD, 0x80})},
		{"F32 1.0", [](u8 *p) { writeF32(p, 1.0f); }, [](std::ostream &o) { writeF32(o, 1.0f); },
			bytes({0x3F, 0x80, 0x00, 0x00})},
		{"ARGB8", [](u8 *p) { writeARGB8(p, video::SColor(0x11, 0x22, 0x33, 0x44)); },
			[](std::ostream &o) { writeARGB8(o, video::SColor(0x11, 0x22, 0x33, 0x44)); },
			bytes({0x11, 0x22, 0x33, 0x44})},
		{"V2S16", [](u8 *p) { writeV2S16(p, v2s16(1, -1)); }, [](std::ostream &o) { writeV2S16(o, v2s16(1, -1)); },
			bytes({0, 1, 0xFF, 0xFF})},
		{"V3S16", [](u8 *p) { writeV3S16(p, v3s16(1, -2, 3)); }, [](std::ostream &o) { writeV3S16(o, v3s16(1, -2, 3)); },
			bytes({0, 1, 0xFF, 0xFE, 0, 3})},
		{"V2S32", [](u8 *p) { writeV2S32(p, v2s32(1, -1)); }, [](std::ostream &o) { writeV2S32(o, v2s32(1, -1)); },
			bytes({0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF})},
		{"V3S32", [](u8 *p) { writeV3S32(p, v3s32(1, 2, 3)); }, [](std::ostream &o) { writeV3S32(o, v3s32(1, 2, 3)); },
			bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3})},
		{"V3F1000", [](u8 *p) { writeV3F1000(p, v3f(0.001f, 1.0f, -1.0f)); },
			[](std::ostream &o) { writeV3F1000(o, v3f(0.001f, 1.0f, -1.0f)); },
			bytes({0, 0, 0, 1, 0, 0, 0x03, 0xE8, 0xFF, 0xFF, 0xFC, 0x18})},
		{"V2F32", [](u8 *p) { writeV2F32(p, v2f(1.0f, -2.0f)); }, [](std::ostream &o) { writeV2F32(o, v2f(1.0f, -2.0f)); },
			bytes({0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0})},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		u8 buf[16] = {};
		c.to_ptr(buf);
		EXPECT_EQ(std::string((const char *)buf, c.expected.size()), c.expected);
		std::ostringstream os;
		c.to_stream(os);
		EXPECT_EQ(os.str(), c.expected);
	}
}

TEST(Serialize, ReadersDecodeWhatWritersWrote)
{
	std::ostringstream os;
	writeU8(os, 200);
	writeS8(os, -100);
	writeU16(os, 60000);
	writeS16(os, -30000);
	writeU32(os, 4000000000u);
	writeS32(os, -2000000000);
	writeU64(os, 0xFEDCBA9876543210ull);
	writeS64(os, -5);
	writeF1000(os, -12.345f);
	writeF32(os, 0.1f);
	writeARGB8(os, video::SColor(0xA0B0C0D0));
	writeV3S16(os, v3s16(-32768, 0, 32767));
	writeV3F1000(os, v3f(1.5f, -2.25f, 0.0f));
	writeV3F32(os, v3f(1e-40f, -0.0f, 3.0e38f));

	std::istringstream is(os.str());
	EXPECT_EQ(readU8(is), 200);
	EXPECT_EQ(readS8(is), -100);
	EXPECT_EQ(readU16(is), 60000);
	EXPECT_EQ(readS16(is), -30000);
	EXPECT_EQ(readU32(is), 4000000000u);
	EXPECT_EQ(readS32(is), -2000000000);
	EXPECT_EQ(readU64(is), 0xFEDCBA9876543210ull);
	EXPECT_EQ(readS64(is), -5);
	EXPECT_FLOAT_EQ(readF1000(is), -12.345f);
	EXPECT_EQ(readF32(is), 0.1f);
	EXPECT_EQ(readARGB8(is).color, 0xA0B0C0D0u);
	EXPECT_EQ(readV3S16(is), v3s16(-32768, 0, 32767));
	EXPECT_EQ(readV3F1000(is), v3f(1.5f, -2.25f, 0.0f));
	const v3f f = readV3F32(is);
	EXPECT_EQ(std::bit_cast<u32>(f.X), std::bit_cast<u32>(1e-40f));
	EXPECT_TRUE(std::signbit(f.Y));
	EXPECT_EQ(f.Z, 3.0e38f);
	// The last value ended the stream exactly: no end-of-file yet.
	EXPECT_FALSE(is.eof());
	EXPECT_THROW(readU8(is), SerializationError);
}

TEST(Serialize, StreamReadersThrowEofOnShortInput)
{
	struct Case
	{
		const char *name;
		size_t width;
		std::function<void(std::istream &)> read;
	};
	const Case cases[] = {
		{"U8", 1, [](std::istream &is) { readU8(is); }},
		{"U16", 2, [](std::istream &is) { readU16(is); }},
		{"S16", 2, [](std::istream &is) { readS16(is); }},
		{"U32", 4, [](std::istream &is) { readU32(is); }},
		{"U64", 8, [](std::istream &is) { readU64(is); }},
		{"F1000", 4, [](std::istream &is) { readF1000(is); }},
		{"F32", 4, [](std::istream &is) { readF32(is); }},
		{"ARGB8", 4, [](std::istream &is) { readARGB8(is); }},
		{"V3S16", 6, [](std::istream &is) { readV3S16(is); }},
		{"V3S32", 12, [](std::istream &is) { readV3S32(is); }},
		{"V3F1000", 12, [](std::istream &is) { readV3F1000(is); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (size_t have = 0; have < c.width; have++) {
			const ReadOutcome r = read_outcome(std::string(have, '\x01'), c.read);
			EXPECT_EQ(r.error, "EOF") << "with " << have << " bytes";
			EXPECT_EQ(r.pos, (std::streamoff)have);
		}
		EXPECT_EQ(read_outcome(std::string(c.width, '\x01'), c.read).error, "");
	}
}

TEST(Serialize, F1000ClampKeepsPositionsInRange)
{
	EXPECT_EQ(clampToF1000(3000000.0f), F1000_MAX);
	EXPECT_EQ(clampToF1000(-3000000.0f), F1000_MIN);
	EXPECT_EQ(clampToF1000(NAN), 0.0f);
	EXPECT_EQ(clampToF1000(v3f(1.0f, 1e9f, -1e9f)), v3f(1.0f, F1000_MAX, F1000_MIN));
	u8 buf[4];
	writeF1000(buf, -1e30f);
	EXPECT_EQ(readS32(buf), (s32)(F1000_MIN * FIXEDPOINT_FACTOR));
}

TEST(Serialize, PortableFloatConversionsMatchTheHardware)
{
	const u32 patterns[] = {
		0x00000000, 0x80000000, // zeros
		0x00000001, 0x80000001, // smallest subnormals
		0x00400000, 0x007FFFFF, 0x807FFFFF, // subnormals up to the largest
		0x00800000, 0x80800000, // smallest normals
		0x00800001, 0x01000000, 0x3F800000, 0xBF800000, 0x3F7FFFFF,
		0x7F7FFFFF, 0xFF7FFFFF, // largest finite
		0x7F000000, 0x7E800000,
		0x7F800000, 0xFF800000, // infinities
	};
	for (u32 p : patterns) {
		SCOPED_TRACE(p);
		const f32 hw = std::bit_cast<f32>(p);
		EXPECT_EQ(std::bit_cast<u32>(u32Tof32Slow(p)), p);
		EXPECT_EQ(f32Tou32Slow(hw), p);
	}

	// NaN: read as a positive quiet NaN whatever the sign and payload;
	// written as the sign and 0x7FC00000.
	for (u32 p : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFFFFFFFu}) {
		const f32 r = u32Tof32Slow(p);
		EXPECT_TRUE(std::isnan(r));
		EXPECT_FALSE(std::signbit(r));
		EXPECT_EQ(f32Tou32Slow(std::bit_cast<f32>(p)), (p & 0x80000000u) | 0x7FC00000u);
	}

	std::mt19937 rng(1234);
	for (int i = 0; i < 3000000; i++) {
		const u32 p = rng();
		const f32 hw = std::bit_cast<f32>(p);
		if (std::isnan(hw))
			continue;
		ASSERT_EQ(std::bit_cast<u32>(u32Tof32Slow(p)), p) << std::hex << p;
		ASSERT_EQ(f32Tou32Slow(hw), p) << std::hex << p;
	}
}

TEST(Serialize, FloatFormatCodeSelectsTheConversion)
{
	{
		FloatTypeScope scope(FLOATTYPE_UNKNOWN);
		u8 buf[4];
		writeF32(buf, -2.5f);
		EXPECT_EQ(readU32(buf), 0xC0200000u);
		EXPECT_EQ(g_serialize_f32_type.load(), FLOATTYPE_SYSTEM);
	}
	{
		FloatTypeScope scope(FLOATTYPE_SLOW);
		u8 buf[4];
		writeF32(buf, -2.5f);
		EXPECT_EQ(readU32(buf), 0xC0200000u);
		EXPECT_EQ(readF32(buf), -2.5f);
	}
	{
		FloatTypeScope scope(7);
		u8 buf[4] = {};
		try {
			readF32(buf);
			FAIL();
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), "readF32: Unreachable code");
		}
		try {
			writeF32(buf, 1.0f);
			FAIL();
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), "writeF32: Unreachable code");
		}
	}
}

TEST(Serialize, String16Forms)
{
	EXPECT_EQ(serializeString16(""), bytes({0, 0}));
	EXPECT_EQ(serializeString16("ab"), bytes({0, 2, 'a', 'b'}));
	const std::string max(65535, 'x');
	EXPECT_EQ(serializeString16(max).size(), 65537u);
	try {
		serializeString16(std::string(65536, 'x'));
		FAIL();
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "String too long for serializeString16");
	}

	std::istringstream is(serializeString16(max) + serializeString16("") + "z");
	EXPECT_EQ(deSerializeString16(is), max);
	EXPECT_EQ(deSerializeString16(is), "");
	EXPECT_EQ(is.get(), 'z');
}

TEST(Serialize, String32Forms)
{
	EXPECT_EQ(serializeString32("ab"), bytes({0, 0, 0, 2, 'a', 'b'}));
	std::istringstream is(serializeString32(std::string(200000, 'q')) + serializeString32("") + "z");
	EXPECT_EQ(deSerializeString32(is), std::string(200000, 'q'));
	EXPECT_EQ(deSerializeString32(is), "");
	EXPECT_EQ(is.get(), 'z');

	try {
		serializeString32(std::string(LONG_STRING_MAX_LEN + 1, 'x'));
		FAIL();
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "String too long for serializeLongString");
	}
}

TEST(Serialize, StringReadersReportShortAndOversizedInput)
{
	auto s16 = [](std::istream &is) { deSerializeString16(is); };
	auto s32 = [](std::istream &is) { deSerializeString32(is); };
	auto arr = [](std::istream &is) { deserializeString16Array(is); };
	struct Case
	{
		const char *name;
		std::string input;
		std::function<void(std::istream &)> read;
		std::string error;
		std::streamoff pos;
	};
	const Case cases[] = {
		{"s16 empty", "", s16, "deSerializeString16: size not read", 0},
		{"s16 half length", bytes({0}), s16, "deSerializeString16: size not read", 1},
		{"s16 one short", bytes({0, 3, 'a', 'b'}), s16, "deSerializeString16: truncated", 4},
		{"s16 exact", bytes({0, 2, 'a', 'b'}), s16, "", 4},
		{"s32 empty", "", s32, "deSerializeLongString: size not read", 0},
		{"s32 three length bytes", bytes({0, 0, 0}), s32, "deSerializeLongString: size not read", 3},
		{"s32 one short", bytes({0, 0, 0, 3, 'a', 'b'}), s32, "deSerializeLongString: truncated", 6},
		// Refused before anything more is read or allocated.
		{"s32 limit + 1", bytes({0x04, 0, 0, 1, 'a'}), s32,
			"deSerializeLongString: string too long: 67108865 bytes", 4},
		{"s32 top bit", bytes({0x80, 0, 0, 0}), s32,
			"deSerializeLongString: string too long: 2147483648 bytes", 4},
		{"s32 near limit, short", bytes({0x04, 0, 0, 0, 'a', 'b'}), s32, "deSerializeLongString: truncated", 6},
		{"array no count", bytes({0, 0}), arr, "EOF", 2},
		{"array lengths missing", bytes({0, 0, 0, 3, 0, 1}), arr, "EOF", 6},
		{"array huge count", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 1}), arr, "EOF", 8},
		{"array bytes short", bytes({0, 0, 0, 2, 0, 1, 0, 2, 'a', 'b'}), arr,
			"deserializeString16Array: truncated", 10},
		{"array exact", bytes({0, 0, 0, 2, 0, 1, 0, 0, 'a'}), arr, "", 9},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const ReadOutcome r = read_outcome(c.input, c.read);
		EXPECT_EQ(r.error, c.error);
		EXPECT_EQ(r.pos, c.pos);
	}
}

TEST(Serialize, String16ArrayForms)
{
	EXPECT_EQ(serializeString16Array({}), bytes({0, 0, 0, 0}));
	EXPECT_EQ(serializeString16Array({"a", ""}), bytes({0, 0, 0, 2, 0, 1, 0, 0, 'a'}));

	const std::vector<std::string> list = {"default_stone.png", "", std::string(65535, 'w'), "x"};
	std::istringstream is(serializeString16Array(list) + "tail");
	EXPECT_EQ(deserializeString16Array(is), list);
	std::string rest;
	is >> rest;
	EXPECT_EQ(rest, "tail");

	try {
		serializeString16Array({"ok", std::string(65536, 'x')});
		FAIL();
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "serializeString16Array: string too long");
	}
}

TEST(Serialize, JsonStringEscapes)
{
	EXPECT_EQ(serializeJsonString("\t\"\x01"), "\"\\t\\\"\\u0001\"");
	EXPECT_EQ(serializeJsonString("\b\f\n\r\\/\x7F\xC3"), "\"\\b\\f\\n\\r\\\\/\\u007f\xC3\"");
	EXPECT_EQ(serializeJsonString(""), "\"\"");

	// Every byte survives the round trip.
	std::string all;
	for (int c = 0; c < 256; c++)
		all.push_back((char)c);
	std::istringstream is(serializeJsonString(all) + "rest");
	EXPECT_EQ(deSerializeJsonString(is), all);
	EXPECT_EQ(is.get(), 'r');
}

TEST(Serialize, JsonStringReader)
{
	struct Case
	{
		std::string input;
		std::string result;
		std::string error;
	};
	const Case cases[] = {
		{"\"\\u00e9\"", "\xE9", ""},
		{"\"\\u00E9x\"", "\xE9x", ""},
		{"\"\\u12zz\"", std::string(1, '\0'), ""},
		{"\"a\\/b\\\\c\\\"d\\q\"", "a/b\\c\"dq", ""},
		{"\"\\u12\"", "", "JSON string ended prematurely"},
		{"\"abc", "", "JSON string ended prematurely"},
		{"\"abc\\", "", "JSON string ended prematurely"},
		{"\"ab\\\"", "", "JSON string ended prematurely"},
		{" \"abc\"", "", "JSON string must start with doublequote"},
		{"", "", "JSON string must start with doublequote"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		std::istringstream is(c.input);
		try {
			EXPECT_EQ(deSerializeJsonString(is), c.result);
			EXPECT_EQ(c.error, "");
		} catch (const SerializationError &e) {
			EXPECT_EQ(e.what(), c.error);
		}
	}
}

TEST(Serialize, JsonStringIfNeeded)
{
	EXPECT_EQ(serializeJsonStringIfNeeded("abc"), "abc");
	EXPECT_EQ(serializeJsonStringIfNeeded(""), "");
	EXPECT_EQ(serializeJsonStringIfNeeded("a\\b"), "a\\b");
	EXPECT_EQ(serializeJsonStringIfNeeded("a b"), "\"a b\"");
	EXPECT_EQ(serializeJsonStringIfNeeded("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
	EXPECT_EQ(serializeJsonStringIfNeeded("say\"hi"), "\"say\\\"hi\"");
	EXPECT_EQ(serializeJsonStringIfNeeded("del\x7F"), "\"del\\u007f\"");

	{
		std::istringstream is("abc def");
		EXPECT_EQ(deSerializeJsonStringIfNeeded(is), "abc");
		EXPECT_EQ(is.peek(), ' ');
		is.get();
		EXPECT_EQ(deSerializeJsonStringIfNeeded(is), "def");
	}
	{
		std::istringstream is(" x");
		EXPECT_EQ(deSerializeJsonStringIfNeeded(is), "");
		EXPECT_EQ(is.get(), ' ');
	}
	{
		std::istringstream is("");
		EXPECT_EQ(deSerializeJsonStringIfNeeded(is), "");
	}
	{
		std::istringstream is(serializeJsonStringIfNeeded("a b") + " next");
		EXPECT_EQ(deSerializeJsonStringIfNeeded(is), "a b");
		EXPECT_EQ(is.get(), ' ');
	}
}
