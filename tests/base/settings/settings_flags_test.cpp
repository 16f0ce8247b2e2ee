#include <gtest/gtest.h>

#include "base/settings/noise_params.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"

namespace
{

const FlagDesc flagdesc_test[] = {
	{"biomes", 1},
	{"trees", 2},
	{"jungles", 4},
	{"oranges", 8},
	{"tables", 16},
	{nullptr, 0},
};

// Offset 5, scale 40, spread (250, 250, 250), seed 12341, 5 octaves,
// persistence 0.7 and lacunarity 2.4.
void expect_example_values(const NoiseParams &np)
{
	EXPECT_FLOAT_EQ(np.offset, 5);
	EXPECT_FLOAT_EQ(np.scale, 40);
	EXPECT_EQ(np.spread, v3f(250, 250, 250));
	EXPECT_EQ(np.seed, 12341);
	EXPECT_EQ(np.octaves, 5);
	EXPECT_FLOAT_EQ(np.persist, 0.7f);
	EXPECT_FLOAT_EQ(np.lacunarity, 2.4f);
}

// Stores of g_hierarchy made by a test go away with it.
class GlobalLayers : public ::testing::Test
{
protected:
	void TearDown() override
	{
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
	}
};

} // namespace

TEST(SettingsFlags, LayersCombineBitByBit)
{
	SettingsHierarchy h;
	Settings lower("", &h, 0);
	Settings upper("", &h, 1);
	lower.set("f", "biomes, notrees, jungles, oranges");

	u32 mask = 0;
	EXPECT_EQ(lower.getFlagStr("f", flagdesc_test, &mask), 13u);
	EXPECT_EQ(mask, 15u);

	struct Case
	{
		const char *upper;
		u32 expected;
	};
	const Case cases[] = {
		{"nobiomes, tables", 28},     // cleared, set, the rest from below
		{"18", 18},                   // a number replaces every bit
		{"", 13},                     // mentions nothing
		{"  TREES,, nojungles", 11},  // case, blanks and empty items
		{"unknown_flag", 13},
	};
	for (const Case &c : cases) {
		upper.set("f", c.upper);
		EXPECT_EQ(upper.getFlagStr("f", flagdesc_test, nullptr), c.expected) << c.upper;
	}

	mask = 0;
	upper.set("f", "notables");
	upper.getFlagStr("f", flagdesc_test, &mask);
	EXPECT_EQ(mask, 15u | 16u);

	// A name no layer has gives 0 and raises nothing.
	EXPECT_EQ(upper.getFlagStr("missing", flagdesc_test, nullptr), 0u);

	Settings group("}");
	upper.setGroup("g", group);
	EXPECT_THROW(upper.getFlagStr("g", flagdesc_test, nullptr), SettingNotFoundException);
}

TEST(SettingsFlags, SetFlagStrWritesMaskedNames)
{
	Settings s;
	EXPECT_TRUE(s.setFlagStr("f", 1 | 16, flagdesc_test, 1 | 2 | 16));
	EXPECT_EQ(s.get("f"), "biomes, notrees, tables");
	// Without a table, and none recorded for the name: nothing stored.
	EXPECT_FALSE(s.setFlagStr("g", 1, nullptr, 1));
	EXPECT_FALSE(s.exists("g"));
}

TEST_F(GlobalLayers, RecordedTableServesReadersWithoutOne)
{
	Settings *defaults = Settings::createLayer(SL_BUILTIN);
	Settings *global = Settings::createLayer(SL_GLOBAL);
	defaults->setDefault("test_flags", flagdesc_test, 1 | 4);
	EXPECT_EQ(defaults->get("test_flags"), "biomes, notrees, jungles, nooranges, notables");
	EXPECT_EQ(global->getFlagDescFallback("test_flags"), flagdesc_test);

	u32 val = 0;
	EXPECT_TRUE(global->getFlagStrNoEx("test_flags", val, nullptr));
	EXPECT_EQ(val, 5u);

	global->set("test_flags", "trees");
	EXPECT_TRUE(global->getFlagStrNoEx("test_flags", val, nullptr));
	EXPECT_EQ(val, 7u);
	EXPECT_TRUE(global->setFlagStr("test_flags", 0, nullptr, 8));
	EXPECT_EQ(global->get("test_flags"), "nooranges");

	// No table given and none recorded: false, the value untouched.
	val = 99;
	EXPECT_FALSE(global->getFlagStrNoEx("unrecorded", val, nullptr));
	EXPECT_EQ(val, 99u);
	// A table given for a name nobody has: true with 0.
	EXPECT_TRUE(global->getFlagStrNoEx("unrecorded", val, flagdesc_test));
	EXPECT_EQ(val, 0u);
}

TEST(SettingsNoise, OneLineForm)
{
	Settings s;
	s.set("np", "5, 40, (250, 250, 250), 12341, 5, 0.7, 2.4");
	NoiseParams np;
	np.flags = 0x1234;
	ASSERT_TRUE(s.getNoiseParams("np", np));
	expect_example_values(np);
	EXPECT_EQ(np.flags, 0x1234u);

	// Stopping after the persistence leaves the lacunarity as it was.
	s.set("short", "1,2,(3,4,5),6,7,0.5");
	NoiseParams np2;
	np2.lacunarity = 9.5f;
	ASSERT_TRUE(s.getNoiseParams("short", np2));
	EXPECT_FLOAT_EQ(np2.persist, 0.5f);
	EXPECT_FLOAT_EQ(np2.lacunarity, 9.5f);

	// Written back as a group, read back the same, with the flags written.
	np.flags = NOISE_FLAG_EASED | NOISE_FLAG_ABSVALUE;
	ASSERT_TRUE(s.setNoiseParams("np", np));
	EXPECT_TRUE(s.getGroup("np")->exists("persistence"));
	NoiseParams back;
	ASSERT_TRUE(s.getNoiseParams("np", back));
	expect_example_values(back);
	EXPECT_EQ(back.flags, NOISE_FLAG_EASED | NOISE_FLAG_ABSVALUE);
	EXPECT_EQ(s.getGroup("np")->get("flags"), "eased, absvalue");
}

TEST(SettingsNoise, BadOneLineTextNeverFails)
{
	const char *texts[] = {
		"", "5", "5, 40", "5, 40, (250", "garbage, more garbage", "(((,,,)))",
		",,,,,,,,,,,,,,,", "1e400, -1e400, (nan, inf, -inf), 99999999999, 70000, x, y",
	};
	for (const char *text : texts) {
		Settings s;
		s.set("np", text);
		NoiseParams np;
		EXPECT_TRUE(s.getNoiseParams("np", np)) << text;
	}
	Settings s;
	s.set("np", "1, 2, (3, 4, 5), 6, 70000, 0.5");
	NoiseParams np;
	s.getNoiseParams("np", np);
	EXPECT_EQ(np.octaves, (u16)70000) << "truncated to 16 bits, not clamped";
}

TEST(SettingsNoise, GroupForm)
{
	Settings s;
	NoiseParams zero_flags(1, 2, v3f(3, 4, 5), 6, 7, 0.5f, 2.0f, 0);
	ASSERT_TRUE(s.setNoiseParams("np", zero_flags));
	EXPECT_EQ(s.getGroup("np")->get("flags"), "");
	NoiseParams back;
	ASSERT_TRUE(s.getNoiseParams("np", back));
	EXPECT_EQ(back.flags, 0u);

	// Missing keys keep the caller's values; octaves are clamped.
	Settings group("}");
	group.set("offset", "-3");
	group.set("octaves", "70000");
	group.set("spread", "not a vector");
	s.setGroup("partial", group);
	NoiseParams np;
	np.scale = 7.5f;
	np.flags = 0x10;
	ASSERT_TRUE(s.getNoiseParams("partial", np));
	EXPECT_FLOAT_EQ(np.offset, -3);
	EXPECT_FLOAT_EQ(np.scale, 7.5f);
	EXPECT_EQ(np.octaves, 65535);
	EXPECT_EQ(np.spread, v3f(250, 250, 250));
	EXPECT_EQ(np.flags, 0u) << "a group without flags means no flags";

	// "flags" given as a group falls back to the defaults flag.
	group.setGroup("flags", Settings("}"));
	s.setGroup("odd", group);
	ASSERT_TRUE(s.getNoiseParams("odd", np));
	EXPECT_EQ(np.flags, NOISE_FLAG_DEFAULTS);

	EXPECT_FALSE(s.getNoiseParams("missing", np));
}

TEST(SettingsNoise, UpperLayerDecidesInItsForm)
{
	SettingsHierarchy h;
	Settings lower("", &h, 0);
	Settings upper("", &h, 1);
	lower.setNoiseParams("np", NoiseParams(1, 1, v3f(1, 1, 1), 1, 1, 0.1f, 2.0f));
	upper.set("np", "9, 9, (9, 9, 9), 9, 9, 0.9");
	NoiseParams np;
	ASSERT_TRUE(upper.getNoiseParams("np", np));
	EXPECT_FLOAT_EQ(np.offset, 9);
	NoiseParams from_lower;
	ASSERT_TRUE(lower.getNoiseParams("np", from_lower));
	EXPECT_FLOAT_EQ(from_lower.offset, 1);
}
