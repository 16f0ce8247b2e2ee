#include "server/core/block_bytes_workers.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

BlockBytesWorkers::BlockBytesWorkers(unsigned count)
{
	m_threads.reserve(count);
	for (unsigned i = 0; i < count; i++)
		m_threads.emplace_back([this] {
			pthread_setname_np(pthread_self(), "BlockBytes");
			loop();
		});
}

BlockBytesWorkers::~BlockBytesWorkers()
{
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_stop = true;
	}
	m_work_ready.notify_all();
	for (std::thread &t : m_threads)
		t.join();
}

unsigned BlockBytesWorkers::defaultCount()
{
	const unsigned cores = std::thread::hardware_concurrency();
	if (cores <= 2)
		return 0;
	return std::min(4u, cores / 2);
}

void BlockBytesWorkers::run(size_t count, const std::function<void(size_t)> &job)
{
	run(count, job, nullptr);
}

void BlockBytesWorkers::run(size_t count, const std::function<void(size_t)> &job,
		const std::function<void()> &meanwhile)
{
	// A single job costs less done here than handed over.
	if (m_threads.empty() || count <= 1) {
		for (size_t i = 0; i < count; i++)
			job(i);
		if (meanwhile)
			meanwhile();
		return;
	}
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_job = &job;
		m_count = count;
		m_next = 0;
		m_finished = 0;
		m_batch++;
	}
	m_work_ready.notify_all();
	// The threads hold job until the batch is done: it must outlive them.
	std::exception_ptr error;
	if (meanwhile) {
		try {
			meanwhile();
		} catch (...) {
			error = std::current_exception();
		}
	}
	{
		std::unique_lock<std::mutex> lock(m_mutex);
		m_work_done.wait(lock, [&] { return m_finished == m_count; });
		m_job = nullptr;
	}
	if (error)
		std::rethrow_exception(error);
}

void BlockBytesWorkers::loop()
{
	unsigned long seen = 0;
	std::unique_lock<std::mutex> lock(m_mutex);
	for (;;) {
		m_work_ready.wait(lock, [&] { return m_stop || (m_job && m_batch != seen); });
		if (m_stop)
			return;
		seen = m_batch;
		const std::function<void(size_t)> &job = *m_job;
		while (m_next < m_count) {
			const size_t i = m_next++;
			lock.unlock();
			job(i);
			lock.lock();
			if (++m_finished == m_count)
				m_work_done.notify_one();
		}
	}
}
