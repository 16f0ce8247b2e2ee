#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "base/settings/settings.h"
#include "tests/support/test_map.h"
#include "world/objects/environment.h"

namespace
{

struct EnvironmentTest : testing::Test
{
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes{game};
	vxtest::TestEnvironment env{&game};
};

TEST_F(EnvironmentTest, TheClockStartsAtTheWorldStartTimeAndStandsStill)
{
	EXPECT_EQ(env.getTimeOfDay(), 6125u);
	EXPECT_FLOAT_EQ(env.getTimeOfDayF(), 6125.0f / 24000);
	EXPECT_EQ(env.getDayCount(), 0u);
	for (int i = 0; i < 100; i++)
		env.stepTimeOfDay(1000.0f);
	EXPECT_EQ(env.getTimeOfDay(), 6125u);
	EXPECT_FLOAT_EQ(env.getTimeOfDayF(), 6125.0f / 24000);
}

TEST(EnvironmentStart, StartTimeIsReadLikeAtoi)
{
	struct Case
	{
		const char *text;
		u32 time;
	};
	std::unique_ptr<Settings> conf(Settings::createLayer(SL_GLOBAL));
	vxtest::MapGameDef game;
	for (const Case &c : {Case{"0", 0}, Case{"  1200xyz", 1200}, Case{"abc", 0}, Case{"", 0},
				 Case{"+7", 7}, Case{"-5", (u32)-5},
				 Case{"999999999999999999999", (u32)INT32_MAX}}) {
		SCOPED_TRACE(c.text);
		conf->set("world_start_time", c.text);
		vxtest::TestEnvironment env(&game);
		EXPECT_EQ(env.getTimeOfDay(), c.time);
		// Whatever it holds, the clock runs and the ratio stays in range.
		env.setTimeOfDaySpeed(72);
		env.stepTimeOfDay(100.0f);
		EXPECT_LT(env.getTimeOfDay(), 24000u);
		EXPECT_LE(env.getDayNightRatio(), 1000u);
	}
}

TEST_F(EnvironmentTest, SpeedSeventyTwoRunsTwentyUnitsASecond)
{
	env.setTimeOfDaySpeed(72);
	env.stepTimeOfDay(1.0f);
	EXPECT_EQ(env.getTimeOfDay(), 6145u);
	env.stepTimeOfDay(60.0f);
	EXPECT_EQ(env.getTimeOfDay(), 7345u);
	EXPECT_NEAR(env.getTimeOfDayF() * 24000, 7345.0f, 1.0f);
}

TEST_F(EnvironmentTest, ManyShortStepsGoAsFarAsOneLongStep)
{
	vxtest::TestEnvironment other(&game);
	env.setTimeOfDaySpeed(72);
	other.setTimeOfDaySpeed(72);
	// Each step is worth less than a milli-hour.
	for (int i = 0; i < 3000; i++)
		env.stepTimeOfDay(0.01f);
	other.stepTimeOfDay(30.0f);
	EXPECT_EQ(other.getTimeOfDay(), 6725u);
	EXPECT_LE(std::abs((int)env.getTimeOfDay() - (int)other.getTimeOfDay()), 1);
	EXPECT_NEAR(env.getTimeOfDayF(), other.getTimeOfDayF(), 1.0f / 24000);
}

TEST_F(EnvironmentTest, TheDayWrapsAndIsCounted)
{
	env.setTimeOfDay(23990);
	EXPECT_EQ(env.getDayCount(), 0u);
	env.setTimeOfDaySpeed(72);
	env.stepTimeOfDay(1.0f);
	EXPECT_EQ(env.getTimeOfDay(), 10u);
	EXPECT_EQ(env.getDayCount(), 1u);
	EXPECT_FLOAT_EQ(env.getTimeOfDayF(), 10.0f / 24000);

	// One day more, however far one step goes.
	env.stepTimeOfDay(3600.0f);
	EXPECT_EQ(env.getDayCount(), 2u);
	EXPECT_EQ(env.getTimeOfDay(), 10u);
}

TEST_F(EnvironmentTest, SettingTheClockBackCountsADay)
{
	env.setTimeOfDay(20000);
	EXPECT_EQ(env.getDayCount(), 0u);
	env.setTimeOfDay(100);
	EXPECT_EQ(env.getDayCount(), 1u);
	env.setTimeOfDay(21000);
	EXPECT_EQ(env.getDayCount(), 1u);
	EXPECT_FLOAT_EQ(env.getTimeOfDayF(), 21000.0f / 24000);
}

TEST_F(EnvironmentTest, SpeedsThatAreNotPositiveStopTheClock)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	for (f32 speed : {-72.0f, nan, 0.0f, -std::numeric_limits<f32>::infinity()}) {
		SCOPED_TRACE(speed);
		vxtest::TestEnvironment e(&game);
		e.setTimeOfDaySpeed(speed);
		for (int i = 0; i < 50; i++)
			e.stepTimeOfDay(100.0f);
		EXPECT_EQ(e.getTimeOfDay(), 6125u);
		EXPECT_EQ(e.getDayCount(), 0u);
		EXPECT_FLOAT_EQ(e.getTimeOfDayF(), 6125.0f / 24000);
		// Time the clock stood still is not made up afterwards.
		e.setTimeOfDaySpeed(72);
		e.stepTimeOfDay(1.0f);
		EXPECT_EQ(e.getTimeOfDay(), 6145u);
	}
}

TEST(DayNightRatio, Table)
{
	struct Case
	{
		f32 time;
		u32 ratio;
	};
	for (const Case &c : {Case{0, 175}, Case{4375, 175}, Case{4625, 175}, Case{4875, 250},
				 Case{5000, 300}, Case{5125, 350}, Case{6000, 937}, Case{6125, 1000},
				 Case{12000, 1000}, Case{18000, 937}, Case{19375, 175}, Case{24000, 175},
				 Case{30000, 937}, Case{-6000, 937},
				 Case{std::numeric_limits<f32>::quiet_NaN(), 175},
				 Case{std::numeric_limits<f32>::infinity(), 175}, Case{1e30f, 175}}) {
		SCOPED_TRACE(c.time);
		EXPECT_EQ(time_to_daynight_ratio(c.time), c.ratio);
	}
	for (int t = 0; t <= 12000; t += 25)
		EXPECT_EQ(time_to_daynight_ratio(t), time_to_daynight_ratio(24000 - t)) << t;
	for (int t = 4625; t < 6125; t += 25)
		EXPECT_LE(time_to_daynight_ratio(t), time_to_daynight_ratio(t + 25)) << t;
}

TEST_F(EnvironmentTest, TheRatioFollowsTheClockUnlessOverridden)
{
	env.setTimeOfDay(0);
	EXPECT_EQ(env.getDayNightRatio(), 175u);
	env.setTimeOfDay(12000);
	EXPECT_EQ(env.getDayNightRatio(), 1000u);
	env.setDayNightRatioOverride(true, 500);
	EXPECT_EQ(env.getDayNightRatio(), 500u);
	env.setTimeOfDay(0);
	EXPECT_EQ(env.getDayNightRatio(), 500u);
	env.setDayNightRatioOverride(false, 500);
	EXPECT_EQ(env.getDayNightRatio(), 175u);
}

TEST_F(EnvironmentTest, LineOfSight)
{
	env.map.makeBlocks(v3s16(0, 0, 0), v3s16(1, 0, 0), MapNode(CONTENT_AIR));
	env.map.setNode(v3s16(5, 3, 3), MapNode(nodes.water));
	v3s16 seen(99, 99, 99);
	struct Case
	{
		const char *name;
		v3f from;
		v3f to;
		bool clear;
		v3s16 blocker;
	};
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	for (const Case &c : {
				 Case{"one node", v3f(11, 12, 13), v3f(13, 14, 12), true, v3s16(99, 99, 99)},
				 Case{"through air", v3f(10, 10, 10), v3f(300, 40, 30), true, v3s16(99, 99, 99)},
				 Case{"water between", v3f(20, 30, 30), v3f(90, 30, 30), false, v3s16(5, 3, 3)},
				 Case{"from unloaded", v3f(-20, 30, 30), v3f(90, 30, 30), false, v3s16(-2, 3, 3)},
				 Case{"to unloaded", v3f(20, 150, 30), v3f(20, 170, 30), false, v3s16(2, 16, 3)},
				 Case{"not a number", v3f(nan, 30, 30), v3f(90, 30, 30), false, v3s16(99, 99, 99)},
			 }) {
		SCOPED_TRACE(c.name);
		seen = v3s16(99, 99, 99);
		EXPECT_EQ(env.line_of_sight(c.from, c.to, &seen), c.clear);
		EXPECT_EQ(seen, c.blocker);
		EXPECT_EQ(env.line_of_sight(c.from, c.to), c.clear);
	}
}

} // namespace
