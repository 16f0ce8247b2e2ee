// The light curve: the table the default settings give, the monotonic rule,
// gamma limits, server-given tables and interpolation between levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/settings/settings.h"
#include "world/nodes/light.h"

namespace
{

std::vector<int> table()
{
	return std::vector<int>(light_LUT, light_LUT + 16);
}

// A settings layer of its own with the curve settings at their defaults.
class LightCurve : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_settings->set("lighting_alpha", "0.0");
		g_settings->set("lighting_beta", "1.5");
		g_settings->set("lighting_boost", "0.2");
		g_settings->set("lighting_boost_center", "0.5");
		g_settings->set("lighting_boost_spread", "0.2");
	}

	std::unique_ptr<Settings> m_global{Settings::createLayer(SL_GLOBAL)};
};

TEST_F(LightCurve, DefaultsGiveTheKnownTable)
{
	set_light_curve(1.0f);
	EXPECT_EQ(table(), (std::vector<int>{0, 6, 15, 30, 50, 73, 98, 120, 139, 155, 168,
			181, 196, 213, 234, 255}));
}

TEST_F(LightCurve, EveryLevelIsBrighterThanTheOneBelow)
{
	// A flat start: boost 0 and a small slope at the top.
	g_settings->set("lighting_boost", "0");
	g_settings->set("lighting_beta", "0.1");
	set_light_curve(1.0f);
	for (int i = 1; i < 16; i++)
		EXPECT_GT(light_LUT[i], light_LUT[i - 1]) << i;

	// A curve that reaches full brightness early stays at 255 from there.
	g_settings->set("lighting_alpha", "3");
	g_settings->set("lighting_boost", "0.4");
	set_light_curve(1.0f);
	EXPECT_EQ(light_LUT[14], 255);
	EXPECT_EQ(light_LUT[15], 255);

	// Out-of-range settings are clamped, not taken as they are.
	g_settings->set("lighting_alpha", "-7");
	g_settings->set("lighting_beta", "1.5");
	g_settings->set("lighting_boost", "0.2");
	set_light_curve(1.0f);
	EXPECT_EQ(light_LUT[1], 6);
}

TEST_F(LightCurve, GammaIsLimited)
{
	set_light_curve(0.33f);
	const std::vector<int> low = table();
	set_light_curve(0.1f);
	EXPECT_EQ(table(), low);
	set_light_curve(3.0f);
	const std::vector<int> high = table();
	set_light_curve(5.0f);
	EXPECT_EQ(table(), high);
	EXPECT_NE(low, high);
}

TEST(LightTable, ServerValuesAreOnlyGammaCorrected)
{
	u8 flat[16];
	std::fill_n(flat, 16, 100);
	set_light_table(flat, 1.0f);
	EXPECT_EQ(table(), std::vector<int>(16, 100));

	u8 ramp[16];
	for (int i = 0; i < 16; i++)
		ramp[i] = (u8)(i * 17);
	set_light_table(ramp, 1.0f);
	EXPECT_EQ(light_LUT[0], 0);
	EXPECT_EQ(light_LUT[15], 255);
	set_light_table(ramp, 2.0f);
	EXPECT_GT(light_LUT[1], 17); // brightened
}

TEST_F(LightCurve, DecodeInterpolatesBetweenLevels)
{
	set_light_curve(1.0f);
	EXPECT_FLOAT_EQ(decode_light_f(1.0f), 1.0f);
	EXPECT_FLOAT_EQ(decode_light_f(7.0f), 1.0f);
	EXPECT_FLOAT_EQ(decode_light_f(0.0f), 0.0f);
	EXPECT_FLOAT_EQ(decode_light_f(-1.0f), 0.0f);
	EXPECT_NEAR(decode_light_f(0.5f), (139 * 0.5f + 120 * 0.5f) / 255.0f, 1e-6f);
}

} // namespace
