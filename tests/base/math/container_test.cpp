#include <gtest/gtest.h>

#include "base/math/container.h"

TEST(UniqueQueue, HoldsEachValueOnceInArrivalOrder)
{
	UniqueQueue<int> q;
	EXPECT_TRUE(q.empty());
	EXPECT_TRUE(q.push_back(3));
	EXPECT_TRUE(q.push_back(1));
	EXPECT_FALSE(q.push_back(3));
	EXPECT_TRUE(q.push_back(2));
	EXPECT_EQ(q.size(), 3u);
	EXPECT_EQ(q.front(), 3);
	EXPECT_EQ(q.pop_front(), 3);
	// Once taken out, a value may queue again, at the back.
	EXPECT_TRUE(q.push_back(3));
	EXPECT_FALSE(q.push_back(1));
	EXPECT_EQ(q.pop_front(), 1);
	EXPECT_EQ(q.pop_front(), 2);
	EXPECT_EQ(q.pop_front(), 3);
	EXPECT_TRUE(q.empty());
}
