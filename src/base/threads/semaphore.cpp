#include "base/threads/semaphore.h"

#include <chrono>

void Semaphore::post(unsigned int num)
{
	// Notify under the lock: a waiter that wakes may destroy the semaphore
	// at once, so post must not touch it after releasing the mutex.
	std::lock_guard<std::mutex> lock(m_mutex);
	const long long c = (long long)m_count + num;
	m_count = c > MAX_COUNT ? MAX_COUNT : (int)c;
	if (num == 1)
		m_cv.notify_one();
	else
		m_cv.notify_all();
}

void Semaphore::wait()
{
	std::unique_lock<std::mutex> lock(m_mutex);
	m_cv.wait(lock, [this] { return m_count > 0; });
	m_count--;
}

bool Semaphore::wait(unsigned int time_ms)
{
	std::unique_lock<std::mutex> lock(m_mutex);
	if (time_ms > 0) {
		const auto deadline = std::chrono::steady_clock::now() +
				std::chrono::milliseconds(time_ms);
		m_cv.wait_until(lock, deadline, [this] { return m_count > 0; });
	}
	if (m_count == 0)
		return false;
	m_count--;
	return true;
}
