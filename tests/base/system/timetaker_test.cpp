#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "base/system/timetaker.h"
#include "tests/support/log_capture.h"

namespace
{
void pause_ms(int ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

TEST(TimeTaker, NamedStopLogsTheDuration)
{
	vxtest::LogCapture info(LL_INFO);
	{
		TimeTaker t("mapgen");
		pause_ms(3);
		const u64 d = t.stop();
		EXPECT_GE(d, 3u);
		EXPECT_EQ(t.stop(), 0u); // the second stop does nothing
	}
	const auto lines = info.lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(std::regex_match(lines[0], std::regex("mapgen took [0-9]+ms"))) << lines[0];
}

TEST(TimeTaker, QuietUnnamedAndCountedWriteNothing)
{
	vxtest::LogCapture info(LL_INFO);
	{
		TimeTaker quiet("quiet", nullptr, TIME_PREC_US);
		pause_ms(1);
		EXPECT_GE(quiet.stop(true), 1000u);
	}
	{
		TimeTaker unnamed("");
		unnamed.stop();
	}
	u64 total = 5;
	{
		TimeTaker counted("counted", &total, TIME_PREC_US);
		pause_ms(1);
	}
	EXPECT_GE(total, 1005u);
	EXPECT_TRUE(info.lines().empty());
}

TEST(TimeTaker, DestructorLogsWhileRunning)
{
	vxtest::LogCapture info(LL_INFO);
	{
		TimeTaker t("scope", nullptr, TIME_PREC_NS);
	}
	ASSERT_EQ(info.lines().size(), 1u);
	EXPECT_TRUE(std::regex_match(info.lines()[0], std::regex("scope took [0-9]+ns")));
}

TEST(TimeTaker, StartAfterStopKeepsItStopped)
{
	TimeTaker t("x", nullptr, TIME_PREC_US);
	t.stop(true);
	t.start();
	pause_ms(1);
	EXPECT_GE(t.getTimerTime(), 1000u);
	EXPECT_EQ(t.stop(true), 0u);
}
