// A wake-up for one thread that waits for work, as cheap as it can be for
// the threads that give it: a signal while the thread is awake is one
// atomic exchange, and only a signal to a thread that sleeps makes a system
// call. A counting semaphore takes its lock on every post, and the woken
// thread then waits for the poster to let go of it.
//
// On Linux the thread sleeps on the state word itself (a futex): the
// signaller's one wake call is all, with no lock for the woken thread to
// take back from it; a condition variable cost the pair a second and third
// futex call for each wake-up whenever the signaller still held its lock.
#pragma once

#include <atomic>
#include <chrono>

#if defined(__linux__)
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <condition_variable>
#include <mutex>
#endif

#include "base/system/types.h"

namespace con
{

class ThreadWake
{
public:
	// From any thread: the waiting thread wakes, or its next wait returns
	// at once. Signals before that wait make one.
	void signal()
	{
		// Sequentially consistent, as is the waiter's step to asleep:
		// either it sees the signal before it sleeps, or this sees it
		// asleep and wakes it.
		if (m_state.exchange(SIGNALLED) != ASLEEP)
			return;
		wakeSleeper();
	}

	// For the one thread that waits: true when a signal came before or
	// within the time (0: only looks), which it takes.
	bool wait(u32 timeout_ms)
	{
		if (take())
			return true;
		if (timeout_ms == 0)
			return false;
		const auto deadline =
				std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		u32 idle = IDLE;
		// A signal that came since the look above is taken instead.
		if (!m_state.compare_exchange_strong(idle, ASLEEP))
			return take();
		sleepUntil(deadline);
		// Asleep still: the time ran out, and a signal from now on is for
		// the next wait. Anything else is a signal, which this takes.
		u32 asleep = ASLEEP;
		if (m_state.compare_exchange_strong(asleep, IDLE))
			return false;
		return take();
	}

	// Whether a signal waits to be taken.
	bool pending() const { return m_state.load() == SIGNALLED; }

private:
	static constexpr u32 IDLE = 0, SIGNALLED = 1, ASLEEP = 2;

	bool take() { return m_state.exchange(IDLE) == SIGNALLED; }

#if defined(__linux__)
	void wakeSleeper()
	{
		syscall(SYS_futex, reinterpret_cast<u32 *>(&m_state), FUTEX_WAKE_PRIVATE, 1, nullptr,
				nullptr, 0);
	}

	// Until the state leaves ASLEEP or the deadline passes; wake-ups that
	// leave it asleep (spurious, interrupted) sleep on.
	void sleepUntil(std::chrono::steady_clock::time_point deadline)
	{
		static_assert(sizeof(std::atomic<u32>) == sizeof(u32));
		while (m_state.load() == ASLEEP) {
			const auto left = deadline - std::chrono::steady_clock::now();
			if (left <= std::chrono::steady_clock::duration::zero())
				return;
			const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
			timespec ts;
			ts.tv_sec = (time_t)(ns / 1000000000);
			ts.tv_nsec = (long)(ns % 1000000000);
			// Returns at once when the state is no longer ASLEEP.
			syscall(SYS_futex, reinterpret_cast<u32 *>(&m_state), FUTEX_WAIT_PRIVATE, ASLEEP,
					&ts, nullptr, 0);
		}
	}
#else
	void wakeSleeper()
	{
		// Taken once the waiter sleeps on the condition (it holds the lock
		// from marking itself asleep until then), so the notification
		// cannot come between its look at the state and its sleep.
		{
			std::lock_guard<std::mutex> lock(m_mutex);
		}
		m_cv.notify_one();
	}

	void sleepUntil(std::chrono::steady_clock::time_point deadline)
	{
		std::unique_lock<std::mutex> lock(m_mutex);
		m_cv.wait_until(lock, deadline, [this] { return m_state.load() != ASLEEP; });
	}

	std::mutex m_mutex;
	std::condition_variable m_cv;
#endif

	std::atomic<u32> m_state{IDLE};
};

} // namespace con
