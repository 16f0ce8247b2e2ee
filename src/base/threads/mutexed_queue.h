// The queue between threads: a deque behind a mutex and a semaphore that
// counts the items pushed and not yet taken. A pop waits on the semaphore
// first and takes the mutex only afterwards, so a waiting reader never
// blocks writers.
#pragma once

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/types.h"
#include "base/threads/semaphore.h"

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
		m_signal.post();
	}

	void push_back(T &&t)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_queue.push_back(std::move(t));
		m_signal.post();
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
		m_signal.post((unsigned int)items.size());
		items.clear();
	}

	// Throws ItemNotFoundException when nothing arrives within the time.
	T pop_front(u32 wait_time_max_ms)
	{
		T t;
		if (!m_signal.wait(wait_time_max_ms) || !take_front(t))
			throw ItemNotFoundException("MutexedQueue: queue is empty");
		return t;
	}

	// Waits without limit.
	T pop_frontNoEx()
	{
		m_signal.wait();
		T t;
		take_front(t);
		return t;
	}

	// A default-constructed value when nothing arrives within the time
	// (0: no wait).
	T pop_frontNoEx(u32 wait_time_max_ms)
	{
		T t;
		if (m_signal.wait(wait_time_max_ms))
			take_front(t);
		return t;
	}

	// For owners that inspect or drain the queue under its mutex.
	std::mutex &getMutex() { return m_mutex; }
	std::deque<T> &getQueue() { return m_queue; }

private:
	// An owner that drained the deque directly leaves counts without
	// items; such a count yields nothing instead of reading past the end.
	bool take_front(T &t)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		if (m_queue.empty())
			return false;
		t = std::move(m_queue.front());
		m_queue.pop_front();
		return true;
	}

	std::deque<T> m_queue;
	mutable std::mutex m_mutex;
	Semaphore m_signal;
};
