// Threads that make map blocks' network bytes for the server step.
//
// Compressing a block is most of what sending a block the cache does not
// hold costs; with many players walking into new terrain that is most of
// the step. The step hands a batch of blocks to these threads and waits for
// the whole batch, so the blocks still leave in the step's order and nobody
// changes a block while it is read: the step thread keeps the environment
// lock throughout, and every writer of the map takes that lock. Meanwhile
// the step thread sends what it need not wait for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BlockBytesWorkers
{
public:
	// No threads when count is 0: run() then does the work itself.
	explicit BlockBytesWorkers(unsigned count);
	~BlockBytesWorkers();

	BlockBytesWorkers(const BlockBytesWorkers &) = delete;
	BlockBytesWorkers &operator=(const BlockBytesWorkers &) = delete;

	// Calls job(i) for every i below count, spread over the threads, and
	// returns once all have returned. A job must not throw.
	void run(size_t count, const std::function<void(size_t)> &job);
	// The same, calling meanwhile on this thread while the threads work
	// (after the jobs when this thread does them). The batch is waited for
	// even when meanwhile throws; its exception is passed on after.
	void run(size_t count, const std::function<void(size_t)> &job,
			const std::function<void()> &meanwhile);

	unsigned threads() const { return (unsigned)m_threads.size(); }

	// The number of threads a server on this machine gets: the step
	// thread keeps a core, the transport and emerge threads want theirs.
	static unsigned defaultCount();

private:
	void loop();

	std::vector<std::thread> m_threads;
	std::mutex m_mutex;
	std::condition_variable m_work_ready;
	std::condition_variable m_work_done;
	const std::function<void(size_t)> *m_job = nullptr;
	size_t m_count = 0;
	size_t m_next = 0;
	size_t m_finished = 0;
	// Bumped per batch so a thread never takes a finished batch for a new one.
	unsigned long m_batch = 0;
	bool m_stop = false;
};
