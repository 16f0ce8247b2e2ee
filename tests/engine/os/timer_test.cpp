// The engine clock against a hand-driven time source: virtual time stops,
// nests stops, runs at a speed, never jumps when the speed changes, and the
// 32-bit real time wraps.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/os/timer.h"

namespace engine
{
namespace
{

u32 g_timer_test_now = 0;
u32 timer_test_source() { return g_timer_test_now; }

class TimerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		os::Timer::setRealTimeSource(&timer_test_source);
		g_timer_test_now = 1000;
		// A clean, running clock at virtual time 0 and speed 1 (earlier
		// tests may have left stops behind).
		while (os::Timer::isStopped())
			os::Timer::startTimer();
		os::Timer::setSpeed(1.0f);
		os::Timer::initTimer();
		os::Timer::setTime(0);
	}
	void TearDown() override { os::Timer::setRealTimeSource(nullptr); }

	// Real time passes and the device ticks.
	static void advance(u32 ms)
	{
		g_timer_test_now += ms;
		os::Timer::tick();
	}
};

TEST_F(TimerTest, VirtualTimeMovesOnlyAtTick)
{
	g_timer_test_now += 40;
	EXPECT_EQ(os::Timer::getTime(), 0u);
	os::Timer::tick();
	EXPECT_EQ(os::Timer::getTime(), 40u);
}

TEST_F(TimerTest, NegativeSpeedIsZeroAndFreezesTime)
{
	advance(25);
	os::Timer::setSpeed(-1.0f);
	EXPECT_EQ(os::Timer::getSpeed(), 0.0f);
	advance(500);
	EXPECT_EQ(os::Timer::getTime(), 25u);
}

TEST_F(TimerTest, StopsNestAndSecondStartResumesFromFirstStop)
{
	advance(100);
	os::Timer::stopTimer();
	advance(50);
	os::Timer::stopTimer();
	advance(50);
	os::Timer::startTimer();
	EXPECT_TRUE(os::Timer::isStopped());
	advance(50);
	EXPECT_EQ(os::Timer::getTime(), 100u);
	os::Timer::startTimer();
	EXPECT_FALSE(os::Timer::isStopped());
	EXPECT_EQ(os::Timer::getTime(), 100u);
	advance(30);
	EXPECT_EQ(os::Timer::getTime(), 130u);
}

TEST_F(TimerTest, StartOnRunningClockReanchorsAndNextStopDoesNotStop)
{
	advance(70);
	os::Timer::stopTimer();
	os::Timer::startTimer();
	os::Timer::startTimer(); // one start too many
	EXPECT_EQ(os::Timer::getTime(), 70u);
	os::Timer::stopTimer();
	EXPECT_FALSE(os::Timer::isStopped());
	advance(10);
	EXPECT_EQ(os::Timer::getTime(), 80u);
}

TEST_F(TimerTest, SpeedScalesElapsedTimeWithoutJumps)
{
	advance(100);
	os::Timer::setSpeed(2.0f);
	EXPECT_EQ(os::Timer::getTime(), 100u);
	advance(10);
	EXPECT_EQ(os::Timer::getTime(), 120u);
	advance(15);
	EXPECT_EQ(os::Timer::getTime(), 150u);
	// Slowing down keeps what has passed.
	os::Timer::setSpeed(0.5f);
	EXPECT_EQ(os::Timer::getTime(), 150u);
	advance(10);
	EXPECT_EQ(os::Timer::getTime(), 155u);
}

TEST_F(TimerTest, SetTimeResetsTheBase)
{
	advance(300);
	os::Timer::setTime(5000);
	EXPECT_EQ(os::Timer::getTime(), 5000u);
	advance(7);
	EXPECT_EQ(os::Timer::getTime(), 5007u);
}

TEST_F(TimerTest, ElapsedTimeSurvivesTheRealTimeWrap)
{
	g_timer_test_now = UINT32_MAX - 4;
	os::Timer::setTime(10);
	advance(20); // real time is now 15 after the wrap
	EXPECT_EQ(os::Timer::getRealTime(), 15u);
	EXPECT_EQ(os::Timer::getTime(), 30u);
}

TEST_F(TimerTest, DeviceTimersShareTheOneClock)
{
	CTimer *first = new CTimer();
	CTimer *second = new CTimer();
	first->setTime(400);
	advance(5);
	EXPECT_EQ(second->getTime(), 405u);
	second->stop();
	EXPECT_TRUE(first->isStopped());
	second->start();
	first->drop();
	second->drop();
}

TEST(TimerRealClockTest, RealTimeFollowsTheMonotonicClock)
{
	os::Timer::setRealTimeSource(nullptr);
	const u32 before = os::Timer::getRealTime();
	timespec pause{0, 20 * 1000 * 1000};
	nanosleep(&pause, nullptr);
	const u32 elapsed = os::Timer::getRealTime() - before;
	EXPECT_GE(elapsed, 20u);
	EXPECT_LT(elapsed, 60u * 1000u);
}

} // namespace
} // namespace engine
