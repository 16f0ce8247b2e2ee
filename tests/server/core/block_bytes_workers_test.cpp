#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/core/block_bytes_workers.h"

namespace
{

// Every job of every batch runs exactly once and is finished when run()
// returns, whatever the number of threads and jobs; batches follow each
// other without a thread mixing one up with the next.
TEST(BlockBytesWorkers, EveryJobOnceAndDoneBeforeRunReturns)
{
	struct Case
	{
		unsigned threads;
		size_t jobs;
	};
	const Case cases[] = {{0, 0}, {0, 5}, {1, 1}, {1, 50}, {3, 0}, {3, 1}, {3, 2}, {4, 1000}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.jobs << " jobs");
		BlockBytesWorkers workers(c.threads);
		EXPECT_EQ(workers.threads(), c.threads);
		for (int batch = 0; batch < 200; batch++) {
			std::vector<std::atomic<int>> runs(c.jobs);
			workers.run(c.jobs, [&](size_t i) {
				// Some jobs take a while, so threads overlap.
				if (i % 7 == 0)
					std::this_thread::yield();
				runs[i]++;
			});
			for (size_t i = 0; i < c.jobs; i++)
				ASSERT_EQ(runs[i].load(), 1) << "job " << i << " of batch " << batch;
		}
	}
}

TEST(BlockBytesWorkers, JobsRunBesideTheCallerWhenThereAreThreads)
{
	BlockBytesWorkers workers(2);
	const std::thread::id caller = std::this_thread::get_id();
	std::atomic<int> elsewhere{0};
	workers.run(64, [&](size_t) {
		if (std::this_thread::get_id() != caller)
			elsewhere++;
	});
	EXPECT_EQ(elsewhere.load(), 64) << "the step's thread only waits";
}

TEST(BlockBytesWorkers, MeanwhileRunsOnTheCallerDuringTheBatch)
{
	struct Case
	{
		unsigned threads;
		size_t jobs;
	};
	// Without threads, or with one job, the caller does the jobs first.
	const Case cases[] = {{0, 3}, {2, 0}, {2, 1}, {2, 40}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.jobs << " jobs");
		BlockBytesWorkers workers(c.threads);
		const std::thread::id caller = std::this_thread::get_id();
		std::atomic<size_t> done{0};
		std::atomic<bool> release{c.threads == 0 || c.jobs <= 1};
		bool ran_on_caller = false;
		size_t done_before = 0;
		workers.run(c.jobs, [&](size_t) {
			// Handed over, the jobs wait for meanwhile: it must run while
			// they do, not after.
			while (!release.load())
				std::this_thread::yield();
			done++;
		}, [&] {
			ran_on_caller = std::this_thread::get_id() == caller;
			done_before = done.load();
			release = true;
		});
		EXPECT_TRUE(ran_on_caller);
		EXPECT_EQ(done.load(), c.jobs) << "run returned before the batch was done";
		if (c.threads > 0 && c.jobs > 1)
			EXPECT_EQ(done_before, 0u);
	}
}

TEST(BlockBytesWorkers, AThrowingMeanwhileStillWaitsForTheBatch)
{
	BlockBytesWorkers workers(3);
	for (int batch = 0; batch < 50; batch++) {
		std::vector<std::atomic<int>> runs(30);
		try {
			workers.run(runs.size(), [&](size_t i) {
				std::this_thread::yield();
				runs[i]++;
			}, [] { throw std::runtime_error("peer gone"); });
			FAIL() << "no error";
		} catch (const std::runtime_error &e) {
			EXPECT_STREQ(e.what(), "peer gone");
		}
		// The jobs (which refer to this batch's locals) are all finished.
		for (size_t i = 0; i < runs.size(); i++)
			ASSERT_EQ(runs[i].load(), 1) << "job " << i << " of batch " << batch;
	}
}

} // namespace
