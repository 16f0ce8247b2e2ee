// Two threads asking for one new distance at once: both get the one list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/math/face_position_cache.h"

TEST(FacePositionCacheThreads, ConcurrentFirstRequestsShareOneList)
{
	// A distance no other test of this program asks for, so it is new here.
	constexpr u16 d = 37;
	std::atomic<bool> go{false};
	const std::vector<v3s16> *seen[2] = {};
	auto ask = [&](int i) {
		while (!go.load())
			std::this_thread::yield();
		seen[i] = &FacePositionCache::getFacePositions(d);
	};
	std::thread a(ask, 0), b(ask, 1);
	go = true;
	a.join();
	b.join();
	ASSERT_NE(seen[0], nullptr);
	EXPECT_EQ(seen[0], seen[1]);
	EXPECT_EQ(seen[0]->size(), 24u * d * d + 2);
	// Reading without the lock is safe: entries never change once made.
	EXPECT_EQ((*seen[1])[0], v3s16(d, 0, -d));
}
