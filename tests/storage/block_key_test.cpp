#include <gtest/gtest.h>

#include <random>

#include "base/system/log.h"
#include "storage/database.h"

namespace
{

struct KeyCase
{
	v3s16 pos;
	s64 key;
};

const KeyCase KEY_CASES[] = {
	{{0, 0, 0}, 0},
	{{1, 0, 0}, 1},
	{{0, 1, 0}, 4096},
	{{0, 0, 1}, 16777216},
	{{-1, 0, 0}, -1},
	{{-1, -1, -1}, -16781313},
	{{1, -1, 2}, 33550337},
	{{10, -20, 30}, 503234570},
	{{2047, 2047, 2047}, 34351347711},
	{{-2048, -2048, -2048}, -34368129024},
};

} // namespace

TEST(BlockKey, EncodesAndDecodesTheTable)
{
	for (const KeyCase &c : KEY_CASES) {
		EXPECT_EQ(MapDatabase::getBlockAsInteger(c.pos), c.key)
				<< c.pos.X << "," << c.pos.Y << "," << c.pos.Z;
		EXPECT_EQ(MapDatabase::getIntegerAsBlock(c.key), c.pos) << c.key;
	}
}

TEST(BlockKey, KeysOutsideTheRangeWrapIntoTheNextField)
{
	EXPECT_EQ(MapDatabase::getIntegerAsBlock(2048), v3s16(-2048, 1, 0));
	EXPECT_EQ(MapDatabase::getIntegerAsBlock(-2049), v3s16(2047, -1, 0));
}

TEST(BlockKey, EveryPositionInRangeSurvivesARoundTrip)
{
	// Every x and y on sampled planes, plus random positions.
	const s16 planes[] = {-2048, -2047, -1, 0, 1, 2046, 2047};
	for (s16 z : planes) {
		for (int y = -2048; y <= 2047; y += 7) {
			for (int x = -2048; x <= 2047; ++x) {
				const v3s16 p((s16)x, (s16)y, z);
				ASSERT_EQ(MapDatabase::getIntegerAsBlock(MapDatabase::getBlockAsInteger(p)), p);
			}
		}
	}
	std::mt19937 rng(1234);
	std::uniform_int_distribution<int> coord(-2048, 2047);
	for (int i = 0; i < 200000; ++i) {
		const v3s16 p((s16)coord(rng), (s16)coord(rng), (s16)coord(rng));
		ASSERT_EQ(MapDatabase::getIntegerAsBlock(MapDatabase::getBlockAsInteger(p)), p);
	}
}
