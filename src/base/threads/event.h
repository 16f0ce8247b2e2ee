// Auto-reset event: one wait consumes the signal. A signal given before the
// wait is kept; several signals before a wait satisfy only that one wait.
#pragma once

#include <condition_variable>
#include <mutex>

class Event
{
public:
	void wait();
	void signal();

private:
	std::condition_variable m_cv;
	std::mutex m_mutex;
	bool m_notified = false;
};
