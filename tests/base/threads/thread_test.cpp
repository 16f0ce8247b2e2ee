#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/system/log.h"
#include "base/threads/event.h"
#include "base/threads/semaphore.h"
#include "base/threads/thread.h"
#include "tests/support/sanitizer_build.h"

namespace
{

using namespace std::chrono_literals;

// Runs until stopped or released; records what it saw of itself.
class ProbeThread : public Thread
{
public:
	ProbeThread(const char *name = "Probe") : Thread(name) {}

	void *run() override
	{
		seen_self = getCurrentThread();
		saw_stop_at_start = stopRequested();
		entered.post();
		while (!stopRequested() && !released)
			std::this_thread::sleep_for(1ms);
		return result;
	}

	std::atomic<Thread *> seen_self{nullptr};
	std::atomic<bool> saw_stop_at_start{true};
	std::atomic<bool> released{false};
	Semaphore entered;
	void *result = (void *)0x1234;
};

class CountingThread : public Thread
{
public:
	CountingThread() : Thread("Counter") {}
	void *run() override
	{
		runs++;
		return nullptr;
	}
	std::atomic<int> runs{0};
};

class CaptureOutput : public ICombinedLogOutput
{
public:
	void logRaw(LogLevel lev, std::string_view line) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		lines.emplace_back(line);
	}
	std::mutex mutex;
	std::vector<std::string> lines;
};

class NamedLogThread : public Thread
{
public:
	NamedLogThread() : Thread("Worker-7") {}
	void *run() override
	{
		infostream << "hello from run" << std::endl;
		return nullptr;
	}
};

} // namespace

TEST(Thread, WaitWithoutStartAndTwiceReturnsFalse)
{
	ProbeThread t;
	EXPECT_FALSE(t.wait());
	ASSERT_TRUE(t.start());
	t.released = true;
	EXPECT_TRUE(t.wait());
	EXPECT_FALSE(t.wait());
}

TEST(Thread, ReturnValueOnlyAfterRunEnds)
{
	ProbeThread t;
	void *ret = (void *)1;
	ASSERT_TRUE(t.getReturnValue(&ret));
	EXPECT_EQ(ret, nullptr);

	ASSERT_TRUE(t.start());
	t.entered.wait();
	ret = (void *)1;
	EXPECT_FALSE(t.getReturnValue(&ret));
	EXPECT_EQ(ret, (void *)1);

	t.released = true;
	t.wait();
	ASSERT_TRUE(t.getReturnValue(&ret));
	EXPECT_EQ(ret, (void *)0x1234);
}

TEST(Thread, CurrentThreadIsNullOnMainAndSelfInRun)
{
	EXPECT_EQ(Thread::getCurrentThread(), nullptr);
	ProbeThread t;
	ASSERT_TRUE(t.start());
	t.entered.wait();
	EXPECT_EQ(t.seen_self.load(), &t);
	t.stop();
	t.wait();
}

TEST(Thread, StartClearsAnEarlierStopRequest)
{
	ProbeThread t;
	t.stop();
	EXPECT_TRUE(t.stopRequested());
	ASSERT_TRUE(t.start());
	t.entered.wait();
	EXPECT_FALSE(t.saw_stop_at_start);
	EXPECT_TRUE(t.isRunning());
	t.stop();
	t.wait();
	EXPECT_FALSE(t.isRunning());
}

TEST(Thread, StartWhileRunningFails)
{
	ProbeThread t;
	ASSERT_TRUE(t.start());
	EXPECT_FALSE(t.start());
	t.stop();
	EXPECT_TRUE(t.wait());
}

TEST(Thread, RestartRightAfterRunEndsAlwaysStarts)
{
	// Starting again while the last run is still leaving must neither fail
	// nor throw, whether or not the old run was joined.
	CountingThread t;
	for (int i = 0; i < 200; i++) {
		while (t.isRunning())
			std::this_thread::yield();
		ASSERT_TRUE(t.start()) << "iteration " << i;
	}
	t.wait();
	EXPECT_EQ(t.runs, 200);
}

TEST(Thread, DestroyingFinishedUnjoinedThreadJoinsQuietly)
{
	auto t = std::make_unique<ProbeThread>();
	ASSERT_TRUE(t->start());
	t->released = true;
	while (t->isRunning())
		std::this_thread::sleep_for(1ms);
	t.reset();
}

namespace
{
std::atomic<bool> poller_entered{false};

// Once inside run() it touches nothing but the base, which outlives run()
// in the destructor.
class StopPollingThread : public Thread
{
public:
	StopPollingThread() : Thread("Poller") {}
	void *run() override
	{
		poller_entered = true;
		while (!stopRequested())
			std::this_thread::sleep_for(1ms);
		return nullptr;
	}
};
} // namespace

TEST(Thread, DestroyingRunningThreadStopsIt)
{
	auto t = std::make_unique<StopPollingThread>();
	ASSERT_TRUE(t->start());
	while (!poller_entered)
		std::this_thread::sleep_for(1ms);
	EXPECT_TRUE(t->isRunning());
	t.reset(); // run() polls the stop request and returns in time
}

TEST(Thread, NameAppearsInLogLinesOfRun)
{
	CaptureOutput out;
	const uint8_t old_mode = Logger::timestamp_mode;
	Logger::timestamp_mode = 0;
	g_logger.addOutput(&out, LL_INFO);
	NamedLogThread t;
	ASSERT_TRUE(t.start());
	t.wait();
	g_logger.removeOutput(&out);
	Logger::timestamp_mode = old_mode;
	ASSERT_EQ(out.lines.size(), 1u);
	EXPECT_EQ(out.lines[0], "INFO[Worker-7]: hello from run");
}

TEST(Thread, ReportsProcessorCount)
{
	EXPECT_EQ(Thread::getNumberOfProcessors(), std::thread::hardware_concurrency());
}

#if !defined(VX_TEST_TSAN)
namespace
{
class StubbornThread : public Thread
{
public:
	StubbornThread() : Thread("Stubborn") {}
	void *run() override
	{
		entered.post();
		for (;;)
			std::this_thread::sleep_for(10ms);
		return nullptr;
	}
	Semaphore entered;
};
} // namespace

TEST(ThreadDeathTest, DestroyingThreadThatIgnoresStopIsFatalAndNamesIt)
{
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		auto t = std::make_unique<StubbornThread>();
		t->start();
		t->entered.wait();
		t.reset();
	}, "Thread \"Stubborn\" still running when its object was destroyed");
}
#endif

namespace
{
// Makes the given number of waits on the event from a thread of its own
// and tells each one that returns, so that a test sees a wait that is
// still blocked instead of hanging in it. Whatever the test found, the
// end signals until every wait has returned.
class EventWaiter
{
public:
	EventWaiter(Event &ev, int waits) :
		m_ev(ev), m_waits(waits), m_thread([this] {
			for (int i = 0; i < m_waits; ++i) {
				m_ev.wait();
				m_returned++;
				m_returns.post();
			}
		})
	{}

	~EventWaiter()
	{
		while (m_returned < m_waits) {
			m_ev.signal();
			std::this_thread::sleep_for(1ms);
		}
		m_thread.join();
	}

	// True when the next wait has returned within the time.
	bool nextReturnsWithin(unsigned int ms) { return m_returns.wait(ms); }
	int returned() const { return m_returned; }

private:
	Event &m_ev;
	const int m_waits;
	std::atomic<int> m_returned{0};
	Semaphore m_returns;
	std::thread m_thread;
};
} // namespace

TEST(Event, SignalBeforeWaitIsKept)
{
	Event ev;
	ev.signal();
	EventWaiter waiter(ev, 2);
	EXPECT_TRUE(waiter.nextReturnsWithin(10000)) << "the signal given before the wait was lost";
	// The first wait used the signal up: the second one blocks until the next.
	EXPECT_FALSE(waiter.nextReturnsWithin(100));
	EXPECT_EQ(waiter.returned(), 1);
	ev.signal();
	EXPECT_TRUE(waiter.nextReturnsWithin(10000));
}

TEST(Event, TwoSignalsSatisfyOnlyOneWait)
{
	Event ev;
	ev.signal();
	ev.signal();
	EventWaiter waiter(ev, 2);
	EXPECT_TRUE(waiter.nextReturnsWithin(10000));
	EXPECT_FALSE(waiter.nextReturnsWithin(100)) << "the second signal satisfied a second wait";
	EXPECT_EQ(waiter.returned(), 1);
	ev.signal();
	EXPECT_TRUE(waiter.nextReturnsWithin(10000));
	EXPECT_EQ(waiter.returned(), 2);
}

TEST(Semaphore, ZeroTimeoutTakesOnlyAvailableCounts)
{
	Semaphore s;
	EXPECT_FALSE(s.wait(0));
	s.post(2);
	EXPECT_TRUE(s.wait(0));
	EXPECT_TRUE(s.wait(0));
	EXPECT_FALSE(s.wait(0));
}

TEST(Semaphore, TimedWaitTimesOutThenSeesPost)
{
	Semaphore s;
	const auto t0 = std::chrono::steady_clock::now();
	EXPECT_FALSE(s.wait(50));
	EXPECT_GE(std::chrono::steady_clock::now() - t0, 45ms);

	int payload = 0;
	std::thread poster([&] {
		std::this_thread::sleep_for(20ms);
		payload = 42;
		s.post();
	});
	EXPECT_TRUE(s.wait(5000));
	EXPECT_EQ(payload, 42);
	poster.join();
}
