// The shutdown countdown and the duration texts its announcements use.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "base/text/string.h"
#include "server/core/server.h"
#include "tests/support/log_capture.h"

TEST(DurationText, Table)
{
	const struct
	{
		int seconds;
		const char *text;
	} cases[] = {
		{0, "0s"}, {59, "59s"}, {60, "1min"}, {3600, "1h"}, {3661, "1h 1min 1s"},
		{86400, "1d"}, {90000, "1d 1h"}, {-90, "-1min -30s"}, {-86400, "-1d"},
		{INT_MAX, "24855d 3h 14min 7s"}, {INT_MIN, "-24855d -3h -14min -8s"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(duration_to_string(c.seconds), c.text) << c.seconds;
}

TEST(ShutdownCountdown, AnnouncesEachThresholdCrossedBelowAnHour)
{
	// Each case: the starting time, the steps, and after each step whether
	// it announced (the text logged) and whether the shutdown is due.
	struct Step
	{
		float dtime;
		const char *announced; // null for none
		bool due;
	};
	const struct
	{
		const char *name;
		float start;
		std::vector<Step> steps;
	} cases[] = {
		// 5.5 -> 4 lands on the threshold 4 and skips it.
		{"from 10 s in steps of 1.5", 10.0f,
				{{1.5f, nullptr, false}, {1.5f, nullptr, false}, {1.5f, nullptr, false},
						{1.5f, "6s", false}, {1.5f, "4s", false}, {1.5f, "3s", false},
						{1.5f, nullptr, true}}},
		{"landing on thresholds", 6.0f,
				{{1, nullptr, false}, {1, nullptr, false}, {1.5f, "4s", false}}},
		{"one step over several announces once", 50.0f, {{47.5f, "50s", false}}},
		{"landing exactly on zero is due", 1.5f, {{0.5f, nullptr, false}, {1.0f, nullptr, true}}},
		{"from 4000 s the first is at 1800 s", 4000.0f,
				{{1000, nullptr, false}, {1000, nullptr, false},
						{300, "33min 20s", false}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Server::ShutdownState state;
		state.trigger(c.start, "", false);
		for (const Step &s : c.steps) {
			const float was = state.remaining_time;
			vxtest::LogCapture info(LL_INFO);
			state.tick(s.dtime, nullptr);
			std::vector<std::string> expected;
			if (s.announced)
				expected.push_back(std::string("*** Server shutting down in ") + s.announced +
						".");
			EXPECT_EQ(info.lines(), expected) << was;
			EXPECT_EQ(state.requested.load(), s.due) << was;
		}
	}
}

TEST(ShutdownCountdown, TimerTextRoundsHalvesAway)
{
	const struct
	{
		float left;
		const wchar_t *text;
	} cases[] = {
		{90.4f, L"*** Server shutting down in 1min 30s."},
		{0.4f, L"*** Server shutting down in 0s."},
		{2.5f, L"*** Server shutting down in 3s."},
	};
	for (const auto &c : cases) {
		Server::ShutdownState state;
		state.trigger(c.left, "", false);
		EXPECT_EQ(state.getShutdownTimerMessage(), c.text) << c.left;
	}
}

TEST(ShutdownCountdown, ModDelaysAreClampedAndCancelResets)
{
	for (float delay : {std::numeric_limits<float>::quiet_NaN(),
				 std::numeric_limits<float>::infinity(), 1e12f}) {
		Server::ShutdownState state;
		state.trigger(delay, "bye", true);
		EXPECT_TRUE(std::isfinite(state.remaining_time));
		EXPECT_LE(state.remaining_time, 86400.0f);
		EXPECT_GT(state.remaining_time, 0.0f);
		EXPECT_EQ(state.getShutdownTimerMessage(), L"*** Server shutting down in 1d.");
		state.reset();
		EXPECT_FALSE(state.isTimerRunning());
		EXPECT_TRUE(state.message.empty());
		EXPECT_FALSE(state.reconnect);
	}
}
