#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/mapgen/v7_world.h"

// The server asks the first emerge thread's generator for spawn levels
// while that thread makes chunks with it: the answers must not depend on
// (or disturb) the chunk being made.
TEST(MapgenV7Threads, SpawnQueriesWhileGenerating)
{
	vxtest::V7World w;
	auto mg = w.make();
	std::vector<int> before;
	for (s16 x = 0; x < 40; x++)
		before.push_back(mg->getSpawnLevelAtPoint(v2s16(x * 37, -x * 11)));

	vxtest::V7Job alone(w, v3s16(-1, -1, -1));
	w.make()->makeChunk(&alone.data);

	std::atomic<bool> done{false};
	std::thread generator([&] {
		for (int i = 0; i < 3; i++) {
			vxtest::V7Job job(w, v3s16(-1, -1, -1));
			mg->makeChunk(&job.data);
			EXPECT_EQ(job.hash(), alone.hash());
		}
		done = true;
	});
	int rounds = 0;
	while (!done || rounds == 0) {
		for (s16 x = 0; x < 40; x++)
			ASSERT_EQ(mg->getSpawnLevelAtPoint(v2s16(x * 37, -x * 11)), before[x]);
		rounds++;
	}
	generator.join();
}
