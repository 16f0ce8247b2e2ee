#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "play/game_rules.h"

namespace
{

TEST(GameDamage, FlashTiltAndEventTable)
{
	struct Case
	{
		const char *what;
		f32 flash_before;
		u16 amount;
		bool effect;
		u16 hp;
		bool own_object;
		s32 hp_max;
		bool flash_enabled;
		f32 flash;
		bool tilt;
		f32 tilt_strength;
		bool event;
	};
	const Case cases[] = {
		{"20 of 20: +159 stops at 127, tilt 5 held at 4", 0, 20, true, 20, true, 20, true, 127, true, 4, true},
		{"1 of 20: tilt 0.25 raised to 1", 0, 1, true, 20, true, 20, true, 98.2f, true, 1, true},
		{"no own object counts as 20", 0, 10, true, 20, false, 500, true, 127, true, 2.5f, true},
		{"flash off: tilt still set", 10, 20, true, 20, true, 20, false, 10, true, 4, true},
		{"no effect: nothing but the callback", 10, 20, false, 20, true, 20, true, 10, false, 0, false},
		{"dead: the event only", 10, 20, true, 0, true, 20, true, 10, false, 0, true},
		{"65535 against 1: bounded", 0, 65535, true, 1, true, 1, true, 127, true, 4, true},
		{"hp_max 0 from an object: no division by zero", 0, 0, true, 1, true, 0, true, 95, true, 1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const DamageEffect out = player_damage_effect(c.flash_before, c.amount, c.effect, c.hp,
				c.own_object, c.hp_max, c.flash_enabled);
		EXPECT_NEAR(out.damage_flash, c.flash, 1e-3f);
		EXPECT_EQ(out.tilt, c.tilt);
		if (c.tilt)
			EXPECT_NEAR(out.tilt_strength, c.tilt_strength, 1e-4f);
		EXPECT_EQ(out.post_event, c.event);
		EXPECT_FALSE(std::isnan(out.damage_flash));
	}
}

TEST(GameShownForm, RoutingByNameAndText)
{
	EXPECT_EQ(shown_form_route("size[1,1]", ""), ShownFormRoute::PlayerInventory);
	EXPECT_EQ(shown_form_route("size[1,1]", "shop"), ShownFormRoute::FormWindow);
	// An empty text goes to the form windows, which close the top menu.
	EXPECT_EQ(shown_form_route("", ""), ShownFormRoute::FormWindow);
	EXPECT_EQ(shown_form_route("", "shop"), ShownFormRoute::FormWindow);
}

TEST(GameServerValues, DayNightAndForcedLook)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	EXPECT_EQ(day_night_override_value(0.5f), 500u);
	EXPECT_EQ(day_night_override_value(1.0f), 1000u);
	EXPECT_EQ(day_night_override_value(0.0f), 0u);
	EXPECT_EQ(day_night_override_value(inf), 1000u);
	EXPECT_EQ(day_night_override_value(-inf), 0u);
	EXPECT_EQ(day_night_override_value(7.0f), 1000u);
	EXPECT_FALSE(day_night_override_value(nan).has_value());

	const auto look = forced_orientation(10.0f, 400.0f);
	ASSERT_TRUE(look);
	EXPECT_FLOAT_EQ(look->camera_yaw, 40.0f);
	EXPECT_FLOAT_EQ(look->camera_pitch, 10.0f);
	const auto far = forced_orientation(1e30f, -1e30f);
	ASSERT_TRUE(far);
	EXPECT_FLOAT_EQ(far->camera_pitch, 90.0f);
	EXPECT_TRUE(far->camera_yaw >= 0.0f && far->camera_yaw < 360.0f);
	EXPECT_FALSE(forced_orientation(nan, 0.0f));
	EXPECT_FALSE(forced_orientation(0.0f, inf));
}

TEST(GameTimeOfDay, SmoothedThroughMidnightAndJumps)
{
	// 0.99 → 0.01: the smoothed time climbs through 1.0 instead of
	// running back over the whole day.
	f32 s = 0.99f;
	f32 highest = s;
	for (int i = 0; i < 200; ++i) {
		s = smooth_time_of_day(s, 0.01f);
		highest = std::max(highest, s);
	}
	EXPECT_GT(highest, 1.0f);
	EXPECT_NEAR(std::fmod(s, 1.0f), 0.01f, 1e-3f);

	// A jump above 0.05 that is no wrap is taken at once.
	EXPECT_NEAR(smooth_time_of_day(0.3f, 0.6f), 0.6f, 1e-6f);
	// A small step is smoothed.
	EXPECT_NEAR(smooth_time_of_day(0.30f, 0.34f), 0.30f * 0.95f + 0.34f * 0.05f, 1e-6f);
	EXPECT_FALSE(std::isnan(smooth_time_of_day(std::numeric_limits<f32>::quiet_NaN(), 0.5f)));

	EXPECT_NEAR(wicked_time_of_day(0.5f), 0.5f, 1e-6f);
	EXPECT_NEAR(wicked_time_of_day(0.2075f), 0.25f, 1e-6f);
	EXPECT_NEAR(wicked_time_of_day(0.0f), 0.0f, 1e-6f);
	EXPECT_NEAR(wicked_time_of_day(1.0f), 1.0f, 1e-6f);
}

TEST(GameFog, EnabledTableAndCloudLimit)
{
	struct Case
	{
		s16 fog_distance;
		bool debug;
		bool setting;
		bool enabled;
	};
	const Case cases[] = {
		{-1, false, false, false}, {-1, false, true, true},
		{-1, true, false, false}, {-1, true, true, true},
		{50, false, false, true}, {50, false, true, true},
		{50, true, false, false}, {50, true, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.fog_distance << " debug " << c.debug << " setting "
				<< c.setting);
		EXPECT_EQ(fog_is_enabled(c.fog_distance, c.debug, c.setting), c.enabled);
	}
	EXPECT_FLOAT_EQ(in_cloud_fog_range(2000.0f), 320.0f);
	EXPECT_FLOAT_EQ(in_cloud_fog_range(400.0f), 200.0f);
}

TEST(GameFlashAndTilt, FadeRates)
{
	EXPECT_FLOAT_EQ(fade_damage_flash(127.0f, 0.25f), 31.0f);
	EXPECT_FLOAT_EQ(fade_damage_flash(127.0f, 1.0f), 0.0f);
	EXPECT_FLOAT_EQ(fade_damage_flash(0.0f, 1.0f), 0.0f);

	f32 timer = 1.5f, strength = 4.0f;
	run_down_hurt_tilt(timer, strength, 0.2f);
	EXPECT_NEAR(timer, 0.3f, 1e-5f);
	EXPECT_FLOAT_EQ(strength, 4.0f);
	run_down_hurt_tilt(timer, strength, 0.1f);
	EXPECT_LT(timer, 0.0f);
	EXPECT_FLOAT_EQ(strength, 0.0f);
}

TEST(GameDrawList, RebuiltEveryFifthOfASecondUnlessTheCameraTurnsOrMoves)
{
	DrawListTimers timers;
	timers.camera_dir = v3f(0, 0, 1);
	const v3f ahead(0, 0, 1);
	int rebuilds = 0;
	// One second at 100 frames a second, looking ahead: five rebuilds.
	for (int i = 0; i < 100; ++i)
		if (next_draw_list_step(timers, 0.01f, ahead, false, false) == DrawListStep::Rebuild)
			++rebuilds;
	EXPECT_EQ(rebuilds, 5);

	EXPECT_EQ(next_draw_list_step(timers, 0.01f, ahead, false, false), DrawListStep::ShadowLight);
	// Turning more than 0.2 away, a new camera offset or the map's request.
	EXPECT_EQ(next_draw_list_step(timers, 0.01f, v3f(0.3f, 0, 1), false, false),
			DrawListStep::Rebuild);
	EXPECT_EQ(next_draw_list_step(timers, 0.01f, v3f(0.3f, 0, 1), true, false),
			DrawListStep::Rebuild);
	EXPECT_EQ(next_draw_list_step(timers, 0.01f, v3f(0.3f, 0, 1), false, true),
			DrawListStep::Rebuild);
	// A small turn does not count.
	EXPECT_EQ(next_draw_list_step(timers, 0.01f, v3f(0.4f, 0, 1), false, false),
			DrawListStep::ShadowLight);

	// The blocks' touch comes only in a frame that does not rebuild.
	DrawListTimers idle;
	idle.touch_blocks_timer = 4.0f;
	idle.camera_dir = ahead;
	EXPECT_EQ(next_draw_list_step(idle, 0.01f, ahead, false, false), DrawListStep::TouchBlocks);
	EXPECT_EQ(idle.touch_blocks_timer, 0.0f);
}

} // namespace
