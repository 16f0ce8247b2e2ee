#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/settings/settings.h"
#include "client/render/fps_control.h"
#include "tests/support/global_settings.h"

using namespace vxtest;

namespace
{

// A clock that only moves when asked: each sleep jumps it, and once
// `spinning` is set each reading moves it one tick after it is read.
class SteppedFrameClock : public FrameClock
{
public:
	u64 nowUs() override
	{
		const u64 t = now;
		if (spinning)
			now += tick_us;
		++readings;
		return t;
	}
	void sleepMs(u64 ms) override
	{
		slept_ms += ms;
		now += ms * 1000;
	}

	u64 now = 1000000;
	u64 tick_us = 10;
	bool spinning = false;
	u64 slept_ms = 0;
	u64 readings = 0;
};

} // namespace

TEST(FpsControl, SleepsThenSpinsTheLastTwoMilliseconds)
{
	GlobalSettings settings;
	struct WaitCase
	{
		const char *fps_max;
		u64 busy_us;
		u64 expected_sleep_time;
		u64 expected_slept_ms;
	};
	const WaitCase cases[] = {
		// 1,000,000 / 60 = 16,666 us per frame.
		{"60", 15166, 1500, 0},      // spun entirely
		{"60", 4166, 12500, 10},     // 10 ms slept, 2.5 ms spun
		{"60", 20000, 0, 0},         // a long frame sleeps nothing
		{"0", 0, 1000000, 998},      // 0 means one frame per second
		{"-30", 500000, 500000, 498},
		{"nan", 0, 1000000, 998},
		{"1000", 0, 1000, 0},
	};
	for (const WaitCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "fps_max " << c.fps_max << ", busy " << c.busy_us);
		g_settings->set("fps_max", c.fps_max);
		SteppedFrameClock clock;
		FpsControl fps(&clock);
		fps.reset();
		const u64 start = clock.now;
		clock.now += c.busy_us;
		clock.spinning = true;
		float dtime = -1.0f;
		fps.limit(true, &dtime);
		EXPECT_EQ(fps.busy_time, c.busy_us);
		EXPECT_EQ(fps.sleep_time, c.expected_sleep_time);
		EXPECT_EQ(clock.slept_ms, c.expected_slept_ms);
		// The frame lasts at least the minimum, and no more than a few
		// clock readings beyond it (or beyond the busy part).
		const u64 frame = std::max(c.busy_us, c.busy_us + c.expected_sleep_time);
		EXPECT_GE(fps.last_time - start, frame);
		EXPECT_LE(fps.last_time - start, frame + 3 * clock.tick_us);
		EXPECT_NEAR(dtime, (fps.last_time - start) / 1e6, 1e-6);
	}
}

TEST(FpsControl, FocusLossTakesTheUnfocusedLimitFromTheNextFrame)
{
	GlobalSettings settings;
	g_settings->set("fps_max", "100");
	g_settings->set("fps_max_unfocused", "10");
	SteppedFrameClock clock;
	clock.spinning = true;
	FpsControl fps(&clock);
	fps.reset();
	float dtime;
	fps.limit(true, &dtime);
	EXPECT_NEAR(dtime, 0.010, 0.0001);
	fps.limit(false, &dtime);
	EXPECT_NEAR(dtime, 0.100, 0.0001);
	fps.limit(true, &dtime);
	EXPECT_NEAR(dtime, 0.010, 0.0001);
}

TEST(FpsControl, ClockGoingBackCountsAsNoTime)
{
	GlobalSettings settings;
	g_settings->set("fps_max", "100");
	SteppedFrameClock clock;
	FpsControl fps(&clock);
	fps.reset();
	fps.last_time = clock.now + 5000;
	clock.spinning = true;
	float dtime = -1.0f;
	fps.limit(true, &dtime);
	EXPECT_EQ(fps.busy_time, 0u);
	EXPECT_EQ(fps.sleep_time, 10000u);
}

TEST(FpsControl, RealClockPacesSixtyFramesPerSecond)
{
	GlobalSettings settings;
	g_settings->set("fps_max", "60");
	SystemFrameClock clock;
	FpsControl fps;
	fps.reset();
	const u64 start = clock.nowUs();
	std::vector<float> frames;
	for (int i = 0; i < 120; ++i) {
		float dtime;
		fps.limit(true, &dtime);
		frames.push_back(dtime);
	}
	const double seconds = (clock.nowUs() - start) / 1e6;
	// 120 x 16,666 us. No frame is shorter, and at least a quarter are
	// within 1 %. The whole run takes 2.00 s on an idle machine, but on
	// one with more runnable threads than cores others keep the CPU from
	// us past the spun tail now and then (2.34 s seen at a load of 15 on
	// 8 cores, with the median frame 4 % long), so neither the run's
	// length nor the slower frames have an upper bound here.
	std::sort(frames.begin(), frames.end());
	EXPECT_GE(frames.front(), 0.016666f - 0.00001f);
	EXPECT_NEAR(frames[frames.size() / 4], 0.016666, 0.016666 * 0.01);
	EXPECT_GE(seconds, 2.0 * 0.99);
}
