// Thread: the base of every worker thread.
//
// A subclass supplies run(); start() creates the operating-system thread,
// which registers its name with the logger and calls run(). run() polls
// stopRequested() (or waits on something its owner wakes) and returns; the
// owner then calls wait() to join. The usual shutdown is stop(), wake the
// thread (post its semaphore, signal its event), wait().
//
// Locks: m_mutex serialises start(), wait() and the destructor's join;
// m_start_mutex is held by start() while it creates the thread and by the
// running thread for as long as run() executes, so a new run never overlaps
// the end of the previous one.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Thread
{
public:
	Thread(const std::string &name = "");
	// Requests a stop and gives run() a bounded time to return; a thread
	// that is still running after that ends the process with a fatal error
	// naming it (its owner forgot to stop and join it).
	virtual ~Thread();
	Thread(const Thread &) = delete;
	Thread &operator=(const Thread &) = delete;

	// False when already running or when the system cannot create a thread.
	// Blocks while a previous run of this object is still finishing.
	bool start();

	// Only sets the request; run() decides when to return.
	bool stop();

	// Joins the thread; false when there was nothing to join.
	bool wait();

	// False while running; otherwise the value run() returned (null before
	// any run).
	bool getReturnValue(void **ret);

	bool isRunning() const { return m_running; }
	bool stopRequested() const { return m_request_stop; }
	const std::string &getName() const { return m_name; }

	// The Thread object of the calling thread; null on threads that no
	// Thread started (the main thread among them).
	static Thread *getCurrentThread();

	// Hardware threads as the standard library reports them, 0 if unknown.
	static unsigned int getNumberOfProcessors();

	// How long the destructor waits for a running run() to return.
	static constexpr unsigned int STOP_TIMEOUT_MS = 5000;

protected:
	virtual void *run() = 0;

	const std::string m_name;

private:
	static void threadProc(Thread *thr);

	void *m_retval = nullptr;
	bool m_joinable = false;
	std::atomic<bool> m_request_stop{false};
	std::atomic<bool> m_running{false};
	std::mutex m_mutex;
	std::mutex m_start_mutex;
	std::unique_ptr<std::thread> m_thread_obj;
};
