// Counting semaphore. The queues between threads post one count per item;
// waits may carry a time limit, measured on the monotonic clock.
#pragma once

#include <condition_variable>
#include <mutex>

class Semaphore
{
public:
	Semaphore(int val = 0) : m_count(val) {}
	Semaphore(const Semaphore &) = delete;
	Semaphore &operator=(const Semaphore &) = delete;

	// Counts beyond MAX_COUNT are lost.
	void post(unsigned int num = 1);
	void wait();
	// True when a count was taken within the time; 0 only tries.
	bool wait(unsigned int time_ms);

	static constexpr int MAX_COUNT = 2147483646;

private:
	// A mutex and condition variable rather than sem_t: the timed wait on
	// the monotonic clock is then visible to ThreadSanitizer, which does
	// not know sem_clockwait.
	std::mutex m_mutex;
	std::condition_variable m_cv;
	int m_count;
};
