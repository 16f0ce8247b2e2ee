#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "base/math/face_position_cache.h"
#include "base/system/exceptions.h"

namespace
{

s16 chebyshev(v3s16 p)
{
	return std::max({std::abs(p.X), std::abs(p.Y), std::abs(p.Z)});
}

} // namespace

TEST(FacePositionCache, EachShellHoldsEveryOffsetOfItsDistanceOnce)
{
	EXPECT_EQ(FacePositionCache::getFacePositions(0), std::vector<v3s16>{v3s16(0, 0, 0)});
	for (u16 d = 1; d <= 20; d++) {
		SCOPED_TRACE(d);
		const auto &list = FacePositionCache::getFacePositions(d);
		EXPECT_EQ(list.size(), 24u * d * d + 2);
		std::set<std::tuple<s16, s16, s16>> seen;
		for (v3s16 p : list) {
			EXPECT_EQ(chebyshev(p), d);
			seen.emplace(p.X, p.Y, p.Z);
		}
		EXPECT_EQ(seen.size(), list.size());
	}
}

TEST(FacePositionCache, NeighboursComeFacesFirstThenEdgesThenCorners)
{
	const std::vector<v3s16> expected = {
		{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0},
		{-1, 0, 1}, {1, 0, 1}, {-1, 0, -1}, {1, 0, -1}, {-1, -1, 0}, {1, -1, 0},
		{0, -1, 1}, {0, -1, -1}, {-1, 1, 0}, {1, 1, 0}, {0, 1, 1}, {0, 1, -1},
		{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1},
		{-1, -1, -1}, {1, -1, -1},
	};
	EXPECT_EQ(FacePositionCache::getFacePositions(1), expected);

	const auto &two = FacePositionCache::getFacePositions(2);
	ASSERT_GE(two.size(), 3u);
	EXPECT_EQ(two[0], v3s16(2, 0, -2));
	EXPECT_EQ(two[1], v3s16(-2, 0, -2));
	EXPECT_EQ(two[2], v3s16(2, 0, -1));
	// The top and bottom faces close the list.
	EXPECT_EQ(two[two.size() - 2], v3s16(2, -2, 2));
	EXPECT_EQ(two.back(), v3s16(2, 2, 2));
}

TEST(FacePositionCache, ListsAreSharedAndDistancesAboveTheCapAreRefused)
{
	EXPECT_EQ(&FacePositionCache::getFacePositions(3),
			&FacePositionCache::getFacePositions(3));
	EXPECT_NO_THROW(FacePositionCache::getFacePositions(FacePositionCache::MAX_DISTANCE));
	EXPECT_THROW(FacePositionCache::getFacePositions(FacePositionCache::MAX_DISTANCE + 1),
			BaseException);
	EXPECT_THROW(FacePositionCache::getFacePositions(65535), BaseException);
}
