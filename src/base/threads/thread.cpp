#include "base/threads/thread.h"

#include <chrono>
#include <pthread.h>
#include <system_error>

#include "base/system/debug.h"
#include "base/system/log.h"

static thread_local Thread *current_thread = nullptr;

// The system keeps 15 bytes of a thread's name; the logger keeps all of it.
static constexpr size_t SYSTEM_THREAD_NAME_MAX = 15;

Thread::Thread(const std::string &name) : m_name(name)
{
}

Thread::~Thread()
{
	if (m_running) {
		stop();
		const auto deadline = std::chrono::steady_clock::now() +
				std::chrono::milliseconds(STOP_TIMEOUT_MS);
		while (m_running && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		if (m_running) {
			// Killing it would abandon its locks and memory; a hang at
			// exit or a corrupted heap would follow. Say whose fault it is.
			const std::string msg = "Thread \"" + m_name +
					"\" still running when its object was destroyed";
			FATAL_ERROR(msg.c_str());
		}
	}
	wait();
	// Never destroy the start mutex while the thread still holds it.
	std::lock_guard<std::mutex> lock(m_start_mutex);
}

bool Thread::start()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (m_running)
		return false;

	m_request_stop = false;

	// A previous run may have cleared its running flag without having
	// released the start mutex yet: wait for it, so that the new run starts
	// strictly after the old one ended.
	m_start_mutex.lock();

	// An ended run that nobody joined still owns its handle.
	if (m_joinable) {
		m_thread_obj->join();
		m_thread_obj.reset();
		m_joinable = false;
	}

	try {
		m_thread_obj = std::make_unique<std::thread>(threadProc, this);
	} catch (const std::system_error &) {
		m_start_mutex.unlock();
		return false;
	}

	while (!m_running)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));

	m_start_mutex.unlock();
	m_joinable = true;
	return true;
}

bool Thread::stop()
{
	m_request_stop = true;
	return true;
}

bool Thread::wait()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (!m_joinable)
		return false;
	m_thread_obj->join();
	m_thread_obj.reset();
	m_joinable = false;
	return true;
}

bool Thread::getReturnValue(void **ret)
{
	if (m_running)
		return false;
	*ret = m_retval;
	return true;
}

Thread *Thread::getCurrentThread()
{
	return current_thread;
}

unsigned int Thread::getNumberOfProcessors()
{
	return std::thread::hardware_concurrency();
}

void Thread::threadProc(Thread *thr)
{
	current_thread = thr;
	if (!thr->m_name.empty()) {
		const std::string short_name = thr->m_name.substr(0, SYSTEM_THREAD_NAME_MAX);
		pthread_setname_np(pthread_self(), short_name.c_str());
	}
	g_logger.registerThread(thr->m_name);
	thr->m_running = true;

	thr->m_start_mutex.lock();
	thr->m_retval = thr->run();
	thr->m_running = false;
	thr->m_start_mutex.unlock();

	g_logger.deregisterThread();
}
