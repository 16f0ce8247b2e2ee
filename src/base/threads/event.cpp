#include "base/threads/event.h"

void Event::wait()
{
	std::unique_lock<std::mutex> lock(m_mutex);
	m_cv.wait(lock, [this] { return m_notified; });
	m_notified = false;
}

void Event::signal()
{
	// Wake under the lock: the woken waiter may destroy the event at once.
	std::lock_guard<std::mutex> lock(m_mutex);
	m_notified = true;
	m_cv.notify_one();
}
