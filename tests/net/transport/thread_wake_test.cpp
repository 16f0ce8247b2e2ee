// The send thread's wake-up: signals are never lost, whether they come
// before the wait, while the thread sleeps or while it is on its way to
// sleep, and many signals before a wait make one wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/transport/thread_wake.h"

using namespace con;
using Clock = std::chrono::steady_clock;

namespace
{

double ms_since(Clock::time_point start)
{
	return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

TEST(ThreadWake, SignalsBeforeAWaitMakeOneWakeUp)
{
	ThreadWake wake;
	EXPECT_FALSE(wake.wait(0));
	for (int i = 0; i < 5; ++i)
		wake.signal();
	EXPECT_TRUE(wake.pending());
	const auto start = Clock::now();
	EXPECT_TRUE(wake.wait(1000));
	EXPECT_LT(ms_since(start), 500.0);
	EXPECT_FALSE(wake.pending());
	EXPECT_FALSE(wake.wait(0));
	// Without a signal the wait lasts its time.
	const auto quiet = Clock::now();
	EXPECT_FALSE(wake.wait(30));
	EXPECT_GE(ms_since(quiet), 29.0);
}

// A wait that ran out leaves nothing behind: the next wait sleeps its whole
// time again instead of returning at once, and a signal that comes after it
// is kept for the wait after that.
TEST(ThreadWake, AWaitThatRanOutLeavesTheNextOneWhole)
{
	ThreadWake wake;
	for (int i = 0; i < 3; ++i) {
		const auto start = Clock::now();
		EXPECT_FALSE(wake.wait(20));
		EXPECT_GE(ms_since(start), 19.0) << "wait " << i;
	}
	wake.signal();
	EXPECT_TRUE(wake.pending());
	EXPECT_TRUE(wake.wait(0));
	EXPECT_FALSE(wake.wait(0));
}

TEST(ThreadWake, ASleepingThreadWakesAtTheSignal)
{
	ThreadWake wake;
	std::atomic<bool> woke{false};
	std::thread waiter([&] { woke = wake.wait(10000); });
	// Long enough for the waiter to be asleep in most runs; a signal that
	// comes earlier must still reach it.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	const auto start = Clock::now();
	wake.signal();
	waiter.join();
	EXPECT_TRUE(woke);
	EXPECT_LT(ms_since(start), 5000.0);
}

// A thread that waits again after each wake-up against one that signals
// and then waits for the answer: a lost signal would leave both waiting
// until the long time-out, which the test would not survive in time.
TEST(ThreadWake, NoSignalIsLostInAPingPong)
{
	constexpr int ROUNDS = 20000;
	ThreadWake to_waiter, to_signaller;
	std::atomic<int> timeouts{0};
	std::thread waiter([&] {
		for (int i = 0; i < ROUNDS; ++i) {
			if (!to_waiter.wait(5000))
				timeouts++;
			to_signaller.signal();
		}
	});
	for (int i = 0; i < ROUNDS; ++i) {
		to_waiter.signal();
		if (!to_signaller.wait(5000))
			timeouts++;
	}
	waiter.join();
	EXPECT_EQ(timeouts.load(), 0);
}
