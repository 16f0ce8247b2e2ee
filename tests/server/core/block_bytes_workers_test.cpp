#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
