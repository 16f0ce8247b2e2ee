#include "threading/event.h"

void Event::wait()
{
	std::unique_lock<std::mutex> lock(mutex);
	cv.wait(lock, [this] { return notified; });
	notified = false;
}

void Event::signal()
{
	// Wake under the lock: the woken waiter may destroy the event at once.
	std::lock_guard<std::mutex> lock(mutex);
	notified = true;
	cv.notify_one();
}
