// A mutex for the transport's short critical sections that two threads
// take at once as a matter of course: the owner keeping each datagram it
// sends while the thread taking acknowledgements drops the acknowledged
// ones, and the like. Such a section is held for well under a microsecond,
// but a std::mutex found taken puts the caller to sleep in the kernel and
// the holder must wake it: two system calls and a switch of threads, many
// times the section itself. This one first tries again for a short while,
// then sleeps as a std::mutex does, so that a holder that lost its
// processor costs the waiter no more than the spin.
#pragma once

#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace con
{

class ShortLock
{
public:
	void lock()
	{
		for (int i = 0; i < SPINS; ++i) {
			if (m_mutex.try_lock())
				return;
			relax();
		}
		m_mutex.lock();
	}
	bool try_lock() { return m_mutex.try_lock(); }
	void unlock() { m_mutex.unlock(); }

private:
	// About two microseconds of tries: several sections' worth, well
	// below a sleep and its wake-up.
	static constexpr int SPINS = 64;

	static void relax()
	{
#if defined(__x86_64__) || defined(__i386__)
		_mm_pause();
#else
		std::this_thread::yield();
#endif
	}

	std::mutex m_mutex;
};

} // namespace con
