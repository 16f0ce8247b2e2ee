// A wake-up for one thread that waits for work, as cheap as it can be for
// the threads that give it: a signal while the thread is awake is one
// atomic exchange, and only a signal to a thread that sleeps makes a system
// call. A counting semaphore takes its lock on every post, and the woken
// thread then waits for the poster to let go of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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
		if (m_signalled.exchange(true))
			return;
		// Pairs with the waiter's store of m_sleeping (both sequentially
		// consistent): either it sees the signal before it sleeps, or this
		// sees it asleep and wakes it.
		if (!m_sleeping.load())
			return;
		// Taken once the waiter sleeps on the condition (it holds the lock
		// from marking itself asleep until then), so the notification
		// cannot come between its look at the signal and its sleep.
		{
			std::lock_guard<std::mutex> lock(m_mutex);
		}
		m_cv.notify_one();
	}

	// For the one thread that waits: true when a signal came before or
	// within the time (0: only looks), which it takes.
	bool wait(u32 timeout_ms)
	{
		if (m_signalled.exchange(false))
			return true;
		if (timeout_ms == 0)
			return false;
		const auto deadline =
				std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		std::unique_lock<std::mutex> lock(m_mutex);
		m_sleeping.store(true);
		m_cv.wait_until(lock, deadline, [this] { return m_signalled.load(); });
		m_sleeping.store(false);
		return m_signalled.exchange(false);
	}

	// Whether a signal waits to be taken.
	bool pending() const { return m_signalled.load(); }

private:
	std::atomic<bool> m_signalled{false};
	std::atomic<bool> m_sleeping{false};
	std::mutex m_mutex;
	std::condition_variable m_cv;
};

} // namespace con
