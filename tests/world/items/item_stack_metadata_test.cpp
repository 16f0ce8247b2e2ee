// Item metadata: the delimiter bytes never get stored, the serialised form
// reads back, and the two JSON overrides follow their keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/system/exceptions.h"
#include "world/items/item_stack_metadata.h"

namespace
{

std::string serialized(const ItemStackMetadata &meta)
{
	std::ostringstream os(std::ios::binary);
	meta.serialize(os);
	return os.str();
}

ItemStackMetadata read_metadata(const std::string &text)
{
	ItemStackMetadata meta;
	std::istringstream is(text, std::ios::binary);
	meta.deSerialize(is);
	return meta;
}

} // namespace

TEST(ItemStackMetadata, SetStringStripsTheDelimiters)
{
	ItemStackMetadata meta;
	EXPECT_TRUE(meta.setString("a\x01" "b", "x\x02y\x03z"));
	EXPECT_EQ(*meta.getStringRaw("ab", nullptr), "xyz");
	// A value of delimiters only is empty once cleaned: the key goes.
	EXPECT_TRUE(meta.setString("ab", "\x02"));
	EXPECT_FALSE(meta.contains("ab"));
	EXPECT_FALSE(meta.setString("ab", "\x03\x01"));
}

TEST(ItemStackMetadata, SerialisedFormReadsBack)
{
	ItemStackMetadata empty;
	EXPECT_EQ(serialized(empty), "\"\\u0001\"");
	EXPECT_TRUE(read_metadata("\"\\u0001\"").empty());

	ItemStackMetadata hi;
	hi.setString("description", "Hi");
	EXPECT_EQ(serialized(hi), "\"\\u0001description\\u0002Hi\\u0003\"");

	ItemStackMetadata many;
	many.setString("description", "two\nlines with \"quotes\" and \\");
	many.setString("", "unnamed");
	many.setString("utf8", "\xC3\xA9");
	EXPECT_EQ(read_metadata(serialized(many)), many);

	// An entry with an empty key and value writes as the empty store.
	const ItemStackMetadata blank = read_metadata("\"\\u0001\\u0002\\u0003\"");
	EXPECT_EQ(blank.size(), 1u);
	EXPECT_EQ(serialized(blank), "\"\\u0001\"");
}

TEST(ItemStackMetadata, ReadsOldAndLooseForms)
{
	const struct
	{
		const char *text;
		StringMap expected;
	} cases[] = {
		{"hello", {{"", "hello"}}},
		{"hello world", {{"", "hello"}}},
		{"", {}},
		{"\"\\u0001key\"", {{"key", ""}}},
		{"\"\\u0001a\\u0002\\u0003a\\u00022\\u0003\"", {{"a", "2"}}},
		{"\"\\u0001a\\u00021\\u0003b\\u00022\"", {{"a", "1"}, {"b", "2"}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		StringMap place;
		EXPECT_EQ(read_metadata(c.text).getStrings(&place), c.expected);
	}
}

TEST(ItemStackMetadata, ReadingKeepsTheModifiedFlag)
{
	ItemStackMetadata meta;
	meta.setModified(false);
	std::istringstream is("\"\\u0001a\\u00021\\u0003\"");
	meta.deSerialize(is);
	EXPECT_FALSE(meta.isModified());
	EXPECT_TRUE(meta.contains("a"));
}

TEST(ItemStackMetadata, ToolCapabilitiesOverrideFollowsItsKey)
{
	ItemStackMetadata meta;
	EXPECT_FALSE(meta.getToolCapabilitiesOverride());

	meta.setString("tool_capabilities",
			"{\"full_punch_interval\": 0.5, \"groupcaps\": {\"crumbly\": "
			"{\"times\": [null, 1.5], \"uses\": 3}}}");
	ASSERT_TRUE(meta.getToolCapabilitiesOverride());
	const ToolCapabilities &caps = *meta.getToolCapabilitiesOverride();
	EXPECT_EQ(caps.full_punch_interval, 0.5f);
	EXPECT_EQ(caps.max_drop_level, 1);
	ASSERT_EQ(caps.groupcaps.count("crumbly"), 1u);
	EXPECT_EQ(caps.groupcaps.at("crumbly").uses, 3);
	EXPECT_EQ(caps.groupcaps.at("crumbly").times,
			(std::vector<std::pair<int, float>>{{1, 1.5f}}));

	// A root that is no object gives the defaults.
	meta.setString("tool_capabilities", "42");
	ASSERT_TRUE(meta.getToolCapabilitiesOverride());
	EXPECT_EQ(meta.getToolCapabilitiesOverride()->full_punch_interval, 1.4f);
	EXPECT_EQ(meta.getToolCapabilitiesOverride()->max_drop_level, 1);
	EXPECT_TRUE(meta.getToolCapabilitiesOverride()->groupcaps.empty());

	meta.setString("tool_capabilities", "");
	EXPECT_FALSE(meta.contains("tool_capabilities"));
	EXPECT_FALSE(meta.getToolCapabilitiesOverride());

	ToolCapabilities set;
	set.punch_attack_uses = 12;
	meta.setToolCapabilities(set);
	ASSERT_TRUE(meta.getToolCapabilitiesOverride());
	EXPECT_EQ(meta.getToolCapabilitiesOverride()->punch_attack_uses, 12);
	meta.clearToolCapabilities();
	EXPECT_FALSE(meta.getToolCapabilitiesOverride());

	meta.setString("tool_capabilities", "{}");
	meta.clear();
	EXPECT_FALSE(meta.getToolCapabilitiesOverride());
}

TEST(ItemStackMetadata, TextThatIsNoJsonChangesNothing)
{
	ItemStackMetadata meta;
	meta.setString("tool_capabilities", "{\"max_drop_level\": 3}");
	meta.setString("wear_color", "{\"blend\": \"linear\", \"color_stops\": {\"0\": \"#ff0000\"}}");
	meta.setModified(false);
	for (const char *key : {"tool_capabilities", "wear_color"}) {
		SCOPED_TRACE(key);
		EXPECT_THROW(meta.setString(key, "{not json"), SerializationError);
		EXPECT_FALSE(meta.isModified());
	}
	EXPECT_EQ(meta.getToolCapabilitiesOverride()->max_drop_level, 3);
	EXPECT_TRUE(meta.getWearBarParamsOverride());
	EXPECT_EQ(*meta.getStringRaw("tool_capabilities", nullptr), "{\"max_drop_level\": 3}");

	// Stored text that is no JSON is a broken item string.
	std::istringstream is("\"\\u0001wear_color\\u0002[\\u0003\"");
	EXPECT_THROW(meta.deSerialize(is), SerializationError);
}

TEST(ItemStackMetadata, DeeplyNestedJsonIsRefused)
{
	const std::string deep = std::string(100000, '[') + std::string(100000, ']');
	ItemStackMetadata meta;
	EXPECT_THROW(meta.setString("tool_capabilities", deep), SerializationError);
	const std::string shallow = "{\"groupcaps\": " + std::string(30, '[') +
			std::string(30, ']') + "}";
	EXPECT_NO_THROW(meta.setString("tool_capabilities", shallow));
}

TEST(ItemStackMetadata, WearBarOverrideNeedsValidParameters)
{
	ItemStackMetadata meta;
	meta.setString("wear_color",
			"{\"blend\": \"linear\", \"color_stops\": {\"0\": \"#ff0000\", \"1\": \"#00ff00\"}}");
	ASSERT_TRUE(meta.getWearBarParamsOverride());
	EXPECT_EQ(meta.getWearBarParamsOverride()->blend, WearBarParams::BLEND_MODE_LINEAR);
	EXPECT_EQ(meta.getWearBarParamsOverride()->color_stops.size(), 2u);

	meta.setString("wear_color", "{\"blend\": \"smooth\", \"color_stops\": {\"0\": \"#ff0000\"}}");
	EXPECT_TRUE(meta.contains("wear_color"));
	EXPECT_FALSE(meta.getWearBarParamsOverride());

	WearBarParams params({{0.25f, video::SColor(0xFF0000FF)}}, WearBarParams::BLEND_MODE_CONSTANT);
	meta.setWearBarParams(params);
	ASSERT_TRUE(meta.getWearBarParamsOverride());
	EXPECT_EQ(meta.getWearBarParamsOverride()->color_stops, params.color_stops);
	meta.clearWearBarParams();
	EXPECT_FALSE(meta.getWearBarParamsOverride());
}

TEST(ItemStackMetadata, CopiesKeepOverridesAndEqualityIgnoresThem)
{
	ItemStackMetadata a;
	a.setString("tool_capabilities", "{\"max_drop_level\": 5}");
	const ItemStackMetadata b = a;
	ASSERT_TRUE(b.getToolCapabilitiesOverride());
	EXPECT_EQ(b.getToolCapabilitiesOverride()->max_drop_level, 5);
	EXPECT_TRUE(b.isModified());

	ItemStackMetadata c;
	c.setString("tool_capabilities", "{\"max_drop_level\": 5}");
	c.setModified(false);
	EXPECT_EQ(a, c);
}
