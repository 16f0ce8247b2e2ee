#include <gtest/gtest.h>

#include "server/clients/spawnpos.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_map.h"

using namespace vxtest;

namespace
{

TEST(SpawnPos, UnsuitableEverywhereFallsBackToTheOrigin)
{
	LogCapture warnings(LL_WARNING);
	int asked = 0;
	const v3f pos = find_spawn_pos(nullptr, nullptr, 42, 31007, [&](v2s16) {
		asked++;
		return SPAWN_LEVEL_UNSUITABLE;
	});
	EXPECT_EQ(pos, v3f(0, 0, 0));
	EXPECT_EQ(asked, 4000);
	ASSERT_EQ(warnings.lines().size(), 1u);
	EXPECT_EQ(warnings.lines()[0], "Server::findSpawnPos(): no suitable spawn position found");
}

TEST(SpawnPos, SkipsColumnsWhoseSpawnNodesAreWalkable)
{
	TestGameDef game;
	TestMap map(&game);
	const content_t stone = game.node("test:stone");
	// Block (0,0,0) is solid stone, so every column in it is refused
	// until the search range leaves it; blocks not loaded are accepted.
	map.makeBlock(v3s16(0, 0, 0), MapNode(stone));
	std::vector<v2s16> asked;
	const v3f pos = find_spawn_pos(&map, game.getNodeDefManager(), 7, 31007, [&](v2s16 p) {
		asked.push_back(p);
		return 5;
	});
	const v3s16 node((s16)(pos.X / 10), (s16)(pos.Y / 10), (s16)(pos.Z / 10));
	EXPECT_EQ(node.Y, 5);
	EXPECT_TRUE(node.X < 0 || node.X > 15 || node.Z < 0 || node.Z > 15)
			<< node.X << "," << node.Z;
	EXPECT_GT(asked.size(), 1u);
	// The search widens by one node every four tries, within the limit.
	for (size_t i = 0; i < asked.size(); i++) {
		const s16 r = (s16)(1 + i / 4);
		EXPECT_LE(std::abs(asked[i].X), r);
		EXPECT_LE(std::abs(asked[i].Y), r);
	}
}

TEST(SpawnPos, RangeStaysWithinTheMapLimit)
{
	std::vector<v2s16> asked;
	find_spawn_pos(nullptr, nullptr, 1, 3, [&](v2s16 p) {
		asked.push_back(p);
		return SPAWN_LEVEL_UNSUITABLE;
	});
	for (v2s16 p : asked) {
		EXPECT_LE(std::abs(p.X), 3);
		EXPECT_LE(std::abs(p.Y), 3);
	}
}

} // namespace
