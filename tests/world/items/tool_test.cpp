// Tool capabilities and wear bar parameters: the binary forms against bytes
// that Python's struct module builds on its own, the JSON forms against
// Python's json module, the readers' rules and errors, and the wear bar
// colours.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "world/items/tool.h"

using vxtest::hex;
using vxtest::unhex;

namespace
{

std::string python(const std::string &script, const std::vector<std::string> &args = {})
{
	std::vector<std::string> argv = {"-c", script};
	argv.insert(argv.end(), args.begin(), args.end());
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", argv);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

ToolCapabilities sample_caps(int punch_attack_uses)
{
	ToolCapabilities caps;
	caps.full_punch_interval = 0.9f;
	caps.max_drop_level = 3;
	caps.punch_attack_uses = punch_attack_uses;
	caps.groupcaps["cracky"].times = {{1, 1.5f}, {3, 0.25f}};
	caps.groupcaps["cracky"].maxlevel = 2;
	caps.groupcaps["cracky"].uses = 30;
	caps.groupcaps["crumbly"].uses = 0;
	caps.damage_groups["fleshy"] = 5;
	caps.damage_groups["a"] = -3;
	return caps;
}

std::string binary(const ToolCapabilities &caps, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	caps.serialize(os, protocol_version);
	return os.str();
}

ToolCapabilities readBinary(const std::string &bytes)
{
	std::istringstream is(bytes, std::ios::binary);
	ToolCapabilities caps;
	caps.deSerialize(is);
	return caps;
}

std::string json(const ToolCapabilities &caps)
{
	std::ostringstream os;
	caps.serializeJson(os);
	return os.str();
}

ToolCapabilities readJson(const std::string &text)
{
	std::istringstream is(text);
	ToolCapabilities caps;
	caps.deserializeJson(is);
	return caps;
}

std::optional<WearBarParams> readWearBarJson(const std::string &text)
{
	std::istringstream is(text);
	return WearBarParams::deserializeJson(is);
}

bool operator==(const ToolGroupCap &a, const ToolGroupCap &b)
{
	return a.times == b.times && a.maxlevel == b.maxlevel && a.uses == b.uses;
}

void expectSameCaps(const ToolCapabilities &a, const ToolCapabilities &b)
{
	EXPECT_EQ(a.full_punch_interval, b.full_punch_interval);
	EXPECT_EQ(a.max_drop_level, b.max_drop_level);
	EXPECT_EQ(a.punch_attack_uses, b.punch_attack_uses);
	ASSERT_EQ(a.groupcaps.size(), b.groupcaps.size());
	for (const auto &[name, cap] : a.groupcaps) {
		ASSERT_EQ(b.groupcaps.count(name), 1u) << name;
		EXPECT_TRUE(cap == b.groupcaps.at(name)) << name;
	}
	EXPECT_EQ(a.damage_groups, b.damage_groups);
}

} // namespace

TEST(ToolCapabilities, BinaryFormMatchesPythonStruct)
{
	const std::string expected = python(R"(
import struct
def s16(s):
    b = s.encode()
    return struct.pack('>H', len(b)) + b
def caps(version, punch_attack_uses):
    out = struct.pack('>Bfh', version, 0.9, 3) + struct.pack('>I', 2)
    out += s16('cracky') + struct.pack('>hhI', 30, 2, 2)
    out += struct.pack('>hf', 1, 1.5) + struct.pack('>hf', 3, 0.25)
    out += s16('crumbly') + struct.pack('>hhI', 0, 1, 0)
    out += struct.pack('>I', 2) + s16('a') + struct.pack('>h', -3)
    out += s16('fleshy') + struct.pack('>h', 5)
    if version >= 5:
        out += struct.pack('>H', punch_attack_uses)
    return out
for v, p in ((4, 0), (5, 0), (5, 0), (5, 65535), (5, 12)):
    print(caps(v, p).hex())
)");
	const std::string got = hex(binary(sample_caps(0), 37)) + "\n" +
			hex(binary(sample_caps(0), 38)) + "\n" +
			hex(binary(sample_caps(-5), 38)) + "\n" +
			hex(binary(sample_caps(70000), 38)) + "\n" +
			hex(binary(sample_caps(12), 51)) + "\n";
	std::string normalised;
	for (char c : got) {
		if (c != ' ')
			normalised += (char)std::tolower((unsigned char)c);
	}
	EXPECT_EQ(normalised, expected);
}

TEST(ToolCapabilities, BinaryFormReadsBack)
{
	for (u16 proto : {37, 38}) {
		SCOPED_TRACE(proto);
		ToolCapabilities caps = sample_caps(proto >= 38 ? 77 : 0);
		expectSameCaps(readBinary(binary(caps, proto)), caps);
	}
}

TEST(ToolCapabilities, BinaryReaderCases)
{
	// Version 6 is read like 5, trailing u16 included; FF FF is level -1.
	const ToolCapabilities v6 = readBinary(unhex(
			"06 3F 80 00 00 FF FF 00 00 00 01 00 01 63 00 05 00 02 00 00 00 01 "
			"FF FF 40 00 00 00 00 00 00 00 01 2C"));
	EXPECT_EQ(v6.full_punch_interval, 1.0f);
	EXPECT_EQ(v6.max_drop_level, -1);
	ASSERT_EQ(v6.groupcaps.count("c"), 1u);
	EXPECT_EQ(v6.groupcaps.at("c").uses, 5);
	EXPECT_EQ(v6.groupcaps.at("c").times, (std::vector<std::pair<int, float>>{{-1, 2.0f}}));
	EXPECT_EQ(v6.punch_attack_uses, 300);

	// Version 4 has no punch_attack_uses: it stays.
	std::istringstream v4(unhex("04 3F 80 00 00 00 01 00 00 00 00 00 00 00 00"));
	ToolCapabilities kept;
	kept.punch_attack_uses = 9;
	kept.deSerialize(v4);
	EXPECT_EQ(kept.punch_attack_uses, 9);

	const struct
	{
		const char *bytes;
		const char *error;
	} bad[] = {
		{"03 3F 80 00 00 00 01 00 00 00 00 00 00 00 00", "unsupported ToolCapabilities version"},
		{"", "EOF"},
		{"05 3F 80 00", "EOF"},
		// Counts far beyond the data end at the data.
		{"05 3F 80 00 00 00 01 FF FF FF FF", "deSerializeString16: size not read"},
		{"05 3F 80 00 00 00 01 00 00 00 01 00 01 63 00 05 00 02 FF FF FF FF 00 01", "EOF"},
		{"05 3F 80 00 00 00 01 00 00 00 00 FF FF FF FF", "deSerializeString16: size not read"},
		{"05 3F 80 00 00 00 01 00 00 00 01 00 09 63", "deSerializeString16: truncated"},
		{"05 3F 80 00 00 00 01 00 00 00 00 00 00 00 00", "EOF"},
	};
	for (const auto &c : bad) {
		SCOPED_TRACE(c.bytes);
		try {
			readBinary(unhex(c.bytes));
			ADD_FAILURE() << "read";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
	}
}

TEST(ToolCapabilities, JsonFormParsesInPython)
{
	ToolCapabilities caps = sample_caps(7);
	caps.groupcaps["cracky"].times.push_back({1, 9.0f}); // a later pair of a level loses
	const std::string out = python(R"(
import json, sys
print(json.dumps(json.loads(sys.argv[1]), sort_keys=True))
)", {json(caps)});
	EXPECT_EQ(out,
			"{\"damage_groups\": {\"a\": -3, \"fleshy\": 5}, "
			"\"full_punch_interval\": 0.8999999761581421, "
			"\"groupcaps\": {\"cracky\": {\"maxlevel\": 2, \"times\": [null, 1.5, null, 0.25], \"uses\": 30}, "
			"\"crumbly\": {\"maxlevel\": 1, \"times\": null, \"uses\": 0}}, "
			"\"max_drop_level\": 3, \"punch_attack_uses\": 7}\n");

	EXPECT_EQ(json(ToolCapabilities()),
			"{\"damage_groups\":null,\"full_punch_interval\":1.3999999761581421,"
			"\"groupcaps\":null,\"max_drop_level\":1,\"punch_attack_uses\":0}");
}

TEST(ToolCapabilities, JsonFormReadsBack)
{
	const ToolCapabilities caps = sample_caps(7);
	expectSameCaps(readJson(json(caps)), caps);
	// No group capabilities and no damage groups: both null, both empty.
	const ToolCapabilities none = readJson(json(ToolCapabilities()));
	EXPECT_TRUE(none.groupcaps.empty());
	EXPECT_TRUE(none.damage_groups.empty());
}

TEST(ToolCapabilities, JsonReaderTakesOnlyWhatFits)
{
	const struct
	{
		const char *json;
		float full_punch_interval;
		int max_drop_level;
		int punch_attack_uses;
	} cases[] = {
		{"{\"max_drop_level\": 2.0}", 1.4f, 2, 0},
		{"{\"max_drop_level\": 2.5}", 1.4f, 1, 0},
		{"{\"max_drop_level\": \"2\"}", 1.4f, 1, 0},
		{"{\"max_drop_level\": 3000000000}", 1.4f, 1, 0},
		{"{\"max_drop_level\": -2147483648}", 1.4f, std::numeric_limits<int>::min(), 0},
		{"{\"punch_attack_uses\": 40.0}", 1.4f, 1, 40},
		{"{\"full_punch_interval\": 2}", 2.0f, 1, 0},
		{"{\"full_punch_interval\": true}", 1.4f, 1, 0},
		{"[1, 2]", 1.4f, 1, 0},
		{"null", 1.4f, 1, 0},
		{"// a comment\n{\"max_drop_level\": 4} trailing", 1.4f, 4, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.json);
		const ToolCapabilities caps = readJson(c.json);
		EXPECT_EQ(caps.full_punch_interval, c.full_punch_interval);
		EXPECT_EQ(caps.max_drop_level, c.max_drop_level);
		EXPECT_EQ(caps.punch_attack_uses, c.punch_attack_uses);
	}

	const ToolCapabilities groups = readJson(
			"{\"groupcaps\": {\"plain\": 5, \"timed\": {\"times\": [null, 1.5, \"x\", 0.5], "
			"\"maxlevel\": 3.0, \"uses\": 2.5}}, "
			"\"damage_groups\": {\"big\": 70000, \"frac\": 1.5, \"neg\": -2, \"str\": \"1\"}}");
	ASSERT_EQ(groups.groupcaps.size(), 2u);
	EXPECT_TRUE(groups.groupcaps.at("plain") == ToolGroupCap());
	const ToolGroupCap &timed = groups.groupcaps.at("timed");
	EXPECT_EQ(timed.times, (std::vector<std::pair<int, float>>{{1, 1.5f}, {3, 0.5f}}));
	EXPECT_EQ(timed.maxlevel, 3);
	EXPECT_EQ(timed.uses, 20);
	EXPECT_EQ(groups.damage_groups, (DamageGroup{{"big", 4464}, {"neg", -2}}));

	// Reading starts from the record as it is.
	ToolCapabilities base = sample_caps(3);
	std::istringstream is("{\"groupcaps\": {\"new\": {}}, \"damage_groups\": {\"a\": 1}}");
	base.deserializeJson(is);
	EXPECT_EQ(base.groupcaps.size(), 3u);
	EXPECT_EQ(base.damage_groups, (DamageGroup{{"a", 1}, {"fleshy", 5}}));
	EXPECT_EQ(base.punch_attack_uses, 3);
}

TEST(ToolCapabilities, JsonErrorsAreSerializationErrors)
{
	for (const char *text : {"{", "", "{\"a\": }", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
				"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
				"]]]]]]]]]]]]]]]]]]]]]]"}) {
		SCOPED_TRACE(text);
		EXPECT_THROW(readJson(text), SerializationError);
		EXPECT_THROW(readWearBarJson(text), SerializationError);
	}

	// Levels the JSON array cannot hold.
	for (int level : {-1, 32768}) {
		ToolCapabilities caps;
		caps.groupcaps["g"].times = {{level, 1.0f}};
		EXPECT_THROW(json(caps), SerializationError);
	}
}

TEST(WearBarParams, BinaryReaderErrors)
{
	const struct
	{
		const char *bytes;
		const char *error;
	} bad[] = {
		{"02 00 00 01", "unsupported WearBarParams version"},
		{"01 02 00 01", "invalid blend mode"},
		{"01 00 00 00", "no stops"},
		{"01 00 00 01 3F C0 00 00 FF FF FF FF", "key out of range"},
		{"01 00 00 01 BF 80 00 00 FF FF FF FF", "key out of range"},
		{"01 00 00 01 7F C0 00 00 FF FF FF FF", "key out of range"},
		{"01 00 FF FF 00 00 00 00 FF FF FF FF", "EOF"},
		{"01", "EOF"},
	};
	for (const auto &c : bad) {
		SCOPED_TRACE(c.bytes);
		std::istringstream is(unhex(c.bytes), std::ios::binary);
		try {
			WearBarParams::deserialize(is);
			ADD_FAILURE() << "read";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
	}

	// Two stops at one position: the first stays.
	std::istringstream twice(unhex("01 01 00 02 00 00 00 00 FF FF 00 00 00 00 00 00 FF 00 FF 00"),
			std::ios::binary);
	const WearBarParams params = WearBarParams::deserialize(twice);
	EXPECT_EQ(params.color_stops.size(), 1u);
	EXPECT_EQ(params.color_stops.at(0.0f).color, 0xFFFF0000u);
}

TEST(WearBarParams, ColourByDurability)
{
	const video::SColor red(0xFFFF0000), green(0xFF00FF00), blue(0x800000FF);
	const WearBarParams linear({{0.0f, red}, {1.0f, green}}, WearBarParams::BLEND_MODE_LINEAR);
	const WearBarParams constant({{0.0f, red}, {1.0f, green}}, WearBarParams::BLEND_MODE_CONSTANT);
	const WearBarParams single({{0.5f, blue}}, WearBarParams::BLEND_MODE_LINEAR);
	const struct
	{
		const WearBarParams &params;
		float durability;
		u32 colour;
	} cases[] = {
		{linear, 0.5f, 0xFF808000},
		{linear, 0.25f, 0xFFBF4000},
		{linear, 1.0f, green.color},
		{linear, -0.1f, red.color},
		{linear, 0.0f, red.color},
		{constant, 0.5f, red.color},
		{constant, 0.999f, red.color},
		{constant, 1.0f, green.color},
		{constant, 7.0f, green.color},
		{single, 0.0f, blue.color},
		{single, 0.5f, blue.color},
		{single, 1.0f, blue.color},
		{WearBarParams(), 0.5f, 0u},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.durability);
		EXPECT_EQ(c.params.getWearBarColor(c.durability).color, c.colour);
	}

	WearBarParams broken({{0.0f, red}, {1.0f, green}}, WearBarParams::BlendMode_END);
	try {
		broken.getWearBarColor(0.5f);
		ADD_FAILURE();
	} catch (const std::logic_error &e) {
		EXPECT_STREQ(e.what(), "dummy value");
	}
}

TEST(WearBarParams, JsonFormReadsBackAndParsesInPython)
{
	const WearBarParams params({{0.0f, video::SColor(0xFFFF0000)}, {0.5f, video::SColor(0x80102030)},
			{1.0f, video::SColor(0xFF00FF00)}}, WearBarParams::BLEND_MODE_LINEAR);
	std::ostringstream os;
	params.serializeJson(os);
	EXPECT_EQ(os.str(), "{\"blend\":\"linear\",\"color_stops\":{\"0\":\"#ff0000ff\","
			"\"0.5\":\"#10203080\",\"1\":\"#00ff00ff\"}}");
	EXPECT_EQ(python("import json, sys; print(sorted(json.loads(sys.argv[1])['color_stops']))",
			{os.str()}), "['0', '0.5', '1']\n");

	const std::optional<WearBarParams> back = readWearBarJson(os.str());
	ASSERT_TRUE(back);
	EXPECT_EQ(back->blend, params.blend);
	EXPECT_EQ(back->color_stops, params.color_stops);
}

TEST(WearBarParams, JsonReaderCases)
{
	const std::string red = "\"#ff0000\"";
	const struct
	{
		std::string json;
		std::optional<std::map<f32, u32>> stops;
	} cases[] = {
		{"{\"blend\": \"constant\", \"color_stops\": {\"0.5\": " + red + "}}",
			std::map<f32, u32>{{0.5f, 0xFFFF0000}}},
		{"{\"blend\": \"Linear\", \"color_stops\": {\"0.5\": " + red + "}}", std::nullopt},
		{"{\"blend\": 1, \"color_stops\": {\"0.5\": " + red + "}}", std::nullopt},
		{"{\"color_stops\": {\"0.5\": " + red + "}}", std::nullopt},
		{"{\"blend\": \"linear\", \"color_stops\": [" + red + "]}", std::nullopt},
		{"{\"blend\": \"linear\", \"color_stops\": {\"2\": " + red + "}}", std::nullopt},
		{"{\"blend\": \"linear\", \"color_stops\": {\"-0.5\": " + red + "}}", std::nullopt},
		{"{\"blend\": \"linear\", \"color_stops\": {\"nan\": " + red + "}}", std::nullopt},
		{"{\"blend\": \"linear\", \"color_stops\": {\"abc\": " + red + "}}",
			std::map<f32, u32>{{0.0f, 0xFFFF0000}}},
		{"{\"blend\": \"linear\", \"color_stops\": {\"0\": " + red + ", \"0.0\": \"#00ff00\"}}",
			std::map<f32, u32>{{0.0f, 0xFFFF0000}}},
		{"{\"blend\": \"linear\", \"color_stops\": {\"0\": 5}}", std::nullopt},
		{"{\"blend\": \"linear\", \"color_stops\": {\"0\": 5, \"1\": \"#0000ff80\"}}",
			std::map<f32, u32>{{1.0f, 0x800000FF}}},
		{"{\"blend\": \"linear\", \"color_stops\": {}}", std::nullopt},
		{"[]", std::nullopt},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.json);
		const std::optional<WearBarParams> params = readWearBarJson(c.json);
		ASSERT_EQ(params.has_value(), c.stops.has_value());
		if (!params)
			continue;
		std::map<f32, u32> got;
		for (const auto &[pos, colour] : params->color_stops)
			got[pos] = colour.color;
		EXPECT_EQ(got, *c.stops);
	}

	// A colour that does not parse is logged and leaves the stop transparent.
	vxtest::LogCapture errors(LL_ERROR);
	const auto params = readWearBarJson(
			"{\"blend\": \"linear\", \"color_stops\": {\"1\": \"not a colour\"}}");
	ASSERT_TRUE(params);
	EXPECT_EQ(params->color_stops.at(1.0f).color, 0u);
	EXPECT_EQ(errors.lines().size(), 1u);
}
