// The queue between threads: a deque behind one mutex, with a condition
// variable for readers that wait. A waiting reader holds no lock, so it
// never blocks writers; an item costs its writer and its reader one lock
// each, and a writer signals only when a reader waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/types.h"

template <typename T>
class MutexedQueue
{
public:
	bool empty() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_queue.empty();
	}

	size_t size() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_queue.size();
	}

	void push_back(const T &t)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_queue.push_back(t);
		signal(1);
	}

	void push_back(T &&t)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_queue.push_back(std::move(t));
		signal(1);
	}

	// Moves every item over under one lock and wakes a waiting reader once
	// for all of them; items is left empty.
	void push_back_all(std::vector<T> &items)
	{
		if (items.empty())
			return;
		std::lock_guard<std::mutex> lock(m_mutex);
		for (T &t : items)
			m_queue.push_back(std::move(t));
		signal(items.size());
		items.clear();
	}

	// Throws ItemNotFoundException when nothing arrives within the time.
	T pop_front(u32 wait_time_max_ms)
	{
		T t;
		if (!take_front(t, wait_time_max_ms))
			throw ItemNotFoundException("MutexedQueue: queue is empty");
		return t;
	}

	// Waits without limit.
	T pop_frontNoEx()
	{
		std::unique_lock<std::mutex> lock(m_mutex);
		if (m_queue.empty()) {
			m_waiting++;
			m_cv.wait(lock, [this] { return !m_queue.empty(); });
			m_waiting--;
		}
		T t = std::move(m_queue.front());
		m_queue.pop_front();
		return t;
	}

	// A default-constructed value when nothing arrives within the time
	// (0: no wait).
	T pop_frontNoEx(u32 wait_time_max_ms)
	{
		// Value-initialised: a plain number comes back as 0, not as
		// whatever the stack held.
		T t{};
		take_front(t, wait_time_max_ms);
		return t;
	}

	// For owners that inspect or drain the queue under its mutex.
	std::mutex &getMutex() { return m_mutex; }
	std::deque<T> &getQueue() { return m_queue; }

private:
	// Under the mutex.
	void signal(size_t items)
	{
		// Under the lock: a reader that wakes may destroy the queue at
		// once, so a writer must not touch it after letting go.
		if (m_waiting == 0)
			return;
		if (items == 1)
			m_cv.notify_one();
		else
			m_cv.notify_all();
	}

	// An owner may drain the deque directly under the mutex: a reader
	// waits for an item that is there, never for a count of pushes.
	bool take_front(T &t, u32 wait_time_max_ms)
	{
		std::unique_lock<std::mutex> lock(m_mutex);
		if (m_queue.empty()) {
			if (wait_time_max_ms == 0)
				return false;
			const auto deadline = std::chrono::steady_clock::now() +
					std::chrono::milliseconds(wait_time_max_ms);
			m_waiting++;
			m_cv.wait_until(lock, deadline, [this] { return !m_queue.empty(); });
			m_waiting--;
			if (m_queue.empty())
				return false;
		}
		t = std::move(m_queue.front());
		m_queue.pop_front();
		return true;
	}

	std::deque<T> m_queue;
	mutable std::mutex m_mutex;
	std::condition_variable m_cv;
	// Readers inside a wait.
	u32 m_waiting = 0;
};
