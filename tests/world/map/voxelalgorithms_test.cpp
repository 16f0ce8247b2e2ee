// The light update after node changes, case by case and against a light
// computed from scratch after random edits.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/light_oracle.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/map/voxelalgorithms.h"

namespace
{

// A cube of 3 × 3 × 3 loaded blocks around the origin, nodes -16 to 31.
struct LightTest : testing::Test
{
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes{game};
	vxtest::TestMap map{&game};
	const VoxelArea area{v3s16(-16, -16, -16), v3s16(31, 31, 31)};
	const NodeDefManager *ndef = game.getNodeDefManager();

	void fill(MapNode n) { map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), n); }
	void fillBox(v3s16 from, v3s16 to, content_t c)
	{
		for (s16 z = from.Z; z <= to.Z; z++)
		for (s16 y = from.Y; y <= to.Y; y++)
		for (s16 x = from.X; x <= to.X; x++)
			map.setNode(v3s16(x, y, z), MapNode(c));
	}
	// Lights the area as block lighting would, then forgets the marks.
	void light()
	{
		vxtest::write_expected_light(map, area);
		for (s16 z = -1; z <= 1; z++)
		for (s16 y = -1; y <= 1; y++)
		for (s16 x = -1; x <= 1; x++)
			map.getBlockNoCreateNoEx(v3s16(x, y, z))->markClean();
	}

	u8 level(v3s16 p, LightBank bank)
	{
		const MapNode n = map.getNode(p);
		return n.getLight(bank, ndef->getLightingFlags(n));
	}
	u8 day(v3s16 p) { return level(p, LIGHTBANK_DAY); }
	u8 night(v3s16 p) { return level(p, LIGHTBANK_NIGHT); }

	void place(v3s16 p, content_t c)
	{
		std::map<v3s16, MapBlock *> modified;
		map.addNodeAndUpdate(p, MapNode(c), modified);
	}

	// Every node of the area against the light computed from scratch.
	void expectOracle()
	{
		for (LightBank bank : voxalgo::banks) {
			const std::vector<u8> expected = vxtest::expected_light(map, area, bank);
			int wrong = 0;
			for (s16 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
			for (s16 y = area.MinEdge.Y; y <= area.MaxEdge.Y; y++)
			for (s16 x = area.MinEdge.X; x <= area.MaxEdge.X; x++) {
				const v3s16 p(x, y, z);
				const u8 got = level(p, bank);
				if (got != expected[area.index(p)] && wrong++ < 5) {
					ADD_FAILURE() << "bank " << bank << " at (" << x << "," << y << ","
							<< z << "): " << (int)got << " instead of "
							<< (int)expected[area.index(p)];
				}
			}
			EXPECT_EQ(wrong, 0) << "bank " << bank;
		}
	}
};

TEST_F(LightTest, DiggingUnderTheSkyLetsSunlightDownTheColumn)
{
	fill(MapNode(CONTENT_AIR));
	fillBox(v3s16(-16, -16, -16), v3s16(31, 15, 31), nodes.stone);
	// A sealed pocket below the node to dig, and glass under it.
	fillBox(v3s16(5, 10, 5), v3s16(5, 14, 5), CONTENT_AIR);
	fillBox(v3s16(5, 8, 5), v3s16(5, 9, 5), nodes.glass);
	light();
	ASSERT_EQ(day(v3s16(5, 16, 5)), LIGHT_SUNLIGHT);
	ASSERT_EQ(day(v3s16(5, 12, 5)), 0);

	place(v3s16(5, 15, 5), CONTENT_AIR);
	for (s16 y = 8; y <= 15; y++)
		EXPECT_EQ(day(v3s16(5, y, 5)), LIGHT_SUNLIGHT) << y;
	for (s16 y = 8; y <= 15; y++)
		EXPECT_EQ(night(v3s16(5, y, 5)), 0) << y;
	expectOracle();
}

TEST_F(LightTest, BlockingASunlitColumnRelightsItFromTheSides)
{
	fill(MapNode(CONTENT_AIR));
	light();
	ASSERT_EQ(day(v3s16(0, -16, 0)), LIGHT_SUNLIGHT);

	place(v3s16(0, 10, 0), nodes.stone);
	EXPECT_EQ(day(v3s16(0, 10, 0)), 0);
	for (s16 y = -16; y < 10; y++)
		EXPECT_EQ(day(v3s16(0, y, 0)), LIGHT_SUNLIGHT - 1) << y;
	EXPECT_EQ(day(v3s16(0, 11, 0)), LIGHT_SUNLIGHT);
	expectOracle();
}

TEST_F(LightTest, ALightSourceFadesOneLevelPerStep)
{
	fill(MapNode(CONTENT_AIR));
	light();
	place(v3s16(0, 0, 0), nodes.torch);
	for (s16 d = 0; d <= 15; d++) {
		const u8 expected = d <= LIGHT_SOURCE_MAX ? LIGHT_SOURCE_MAX - d : 0;
		EXPECT_EQ(night(v3s16(d, 0, 0)), expected) << d;
		EXPECT_EQ(night(v3s16(-d / 2, d - d / 2, 0)), expected) << d;
	}
	// Sunlight is not night light.
	EXPECT_EQ(day(v3s16(1, 0, 0)), LIGHT_SUNLIGHT);
	expectOracle();

	// Taking it away takes its light away.
	place(v3s16(0, 0, 0), CONTENT_AIR);
	EXPECT_EQ(night(v3s16(0, 0, 0)), 0);
	EXPECT_EQ(night(v3s16(5, 0, 0)), 0);
	expectOracle();
}

TEST_F(LightTest, AnOpaqueNodeCutsTheLightThatFlowedThroughIt)
{
	fill(MapNode(nodes.stone));
	// A tunnel along x with a lamp at one end.
	fillBox(v3s16(0, 0, 0), v3s16(12, 0, 0), CONTENT_AIR);
	map.setNode(v3s16(-1, 0, 0), MapNode(nodes.lamp));
	light();
	ASSERT_EQ(night(v3s16(4, 0, 0)), 9);

	place(v3s16(4, 0, 0), nodes.stone);
	EXPECT_EQ(night(v3s16(4, 0, 0)), 0);
	EXPECT_EQ(night(v3s16(3, 0, 0)), 10);
	for (s16 x = 5; x <= 12; x++)
		EXPECT_EQ(night(v3s16(x, 0, 0)), 0) << x;
	expectOracle();
}

TEST_F(LightTest, OneChangedNodeAcceptsAnEqualNeighbour)
{
	fill(MapNode(nodes.stone));
	fillBox(v3s16(0, 0, 0), v3s16(1, 0, 0), nodes.glass);
	light();
	// The neighbour at (1,0,0) holds exactly the old level of (0,0,0).
	const MapNode old(nodes.glass, 6 << 4);
	map.setNode(v3s16(1, 0, 0), MapNode(nodes.glass, 6 << 4));
	map.setNode(v3s16(0, 0, 0), MapNode(nodes.glass, 0));

	std::map<v3s16, MapBlock *> modified;
	voxalgo::update_lighting_nodes(&map, {{v3s16(0, 0, 0), old}}, modified);
	EXPECT_EQ(night(v3s16(0, 0, 0)), 5);
	EXPECT_EQ(modified.count(v3s16(0, 0, 0)), 1u);
}

TEST_F(LightTest, SeveralChangedNodesNeedABrighterNeighbour)
{
	fill(MapNode(nodes.stone));
	fillBox(v3s16(0, 0, 0), v3s16(3, 0, 0), nodes.glass);
	light();
	// (0,0,0) and (1,0,0) were lit, 7 and 6, by a torch at (-1,0,0) that
	// is gone now; (2,0,0) still holds 5 of that light. Neither changed
	// node may take light back from the other or from (2,0,0).
	map.setNode(v3s16(-1, 0, 0), MapNode(nodes.stone));
	map.setNode(v3s16(0, 0, 0), MapNode(nodes.glass, 0));
	map.setNode(v3s16(1, 0, 0), MapNode(nodes.glass, 0));
	map.setNode(v3s16(2, 0, 0), MapNode(nodes.glass, 5 << 4));
	std::map<v3s16, MapBlock *> modified;
	voxalgo::update_lighting_nodes(&map,
			{{v3s16(-1, 0, 0), MapNode(nodes.torch, 8 << 4)},
			 {v3s16(0, 0, 0), MapNode(nodes.glass, 7 << 4)},
			 {v3s16(1, 0, 0), MapNode(nodes.glass, 6 << 4)}},
			modified);
	for (s16 x = -1; x <= 3; x++)
		EXPECT_EQ(night(v3s16(x, 0, 0)), 0) << x;
	expectOracle();
}

TEST_F(LightTest, UnloadedNeighboursClearTheLightingCompleteBit)
{
	vxtest::TestMap single(&game);
	MapBlock *block = single.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	for (s16 x = 10; x <= 15; x++)
		single.setNode(v3s16(x, 8, 8), MapNode(CONTENT_AIR));
	block->setLightingComplete(LIGHTBANK_DAY, 0, true);
	ASSERT_EQ(block->getLightingComplete(), LIGHTING_COMPLETE_ALL);

	std::map<v3s16, MapBlock *> modified;
	single.addNodeAndUpdate(v3s16(12, 8, 8), MapNode(nodes.torch), modified);
	// Light reached x = 15 and would have gone on in +x (direction 0): bit
	// 0 for the day bank, 6 for the night bank.
	EXPECT_EQ(block->getLightingComplete(), LIGHTING_COMPLETE_ALL & ~(1 << 0) & ~(1 << 6));
	EXPECT_EQ(modified.size(), 1u);
}

TEST_F(LightTest, ChangesInUnloadedBlocksAreIgnored)
{
	fill(MapNode(CONTENT_AIR));
	std::map<v3s16, MapBlock *> modified;
	voxalgo::update_lighting_nodes(&map, {{v3s16(100, 0, 0), MapNode(nodes.torch)}}, modified);
	EXPECT_TRUE(modified.empty());
}

// Nodes changed together, as liquids change them, and relit in one call.
TEST_F(LightTest, BatchesAreLitAsIfBuiltFromScratch)
{
	struct Edit
	{
		v3s16 p;
		content_t c;
	};
	struct Case
	{
		const char *name;
		std::vector<Edit> edits;
	};
	// Open sky over a stone floor at y <= 0 with a torch in a pit.
	const std::vector<Case> cases = {
		// The torch goes while a stone elsewhere turns into leaves: the
		// leaves must take the light of their neighbour, though that
		// neighbour is not brighter than the torch was.
		{"dimmer neighbour", {{v3s16(3, 0, 3), CONTENT_AIR}, {v3s16(10, 0, 10), nodes.leaves}}},
		// Water spreads over a node that is drained below it: the lower
		// node must not keep sunlight from above the water.
		{"blocked above", {{v3s16(0, 5, 0), nodes.glass}, {v3s16(0, 7, 0), nodes.water}}},
		// A sunlit node stays sunlit and the stone under it opens up: the
		// sunlight goes on down.
		{"opened below", {{v3s16(6, 1, 6), nodes.glass}, {v3s16(6, 0, 6), CONTENT_AIR},
				{v3s16(6, -1, 6), CONTENT_AIR}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		fill(MapNode(CONTENT_AIR));
		fillBox(v3s16(-16, -16, -16), v3s16(31, 0, 31), nodes.stone);
		fillBox(v3s16(3, 0, 3), v3s16(3, 0, 3), nodes.torch);
		fillBox(v3s16(0, 5, 0), v3s16(0, 5, 0), nodes.water);
		light();
		std::vector<std::pair<v3s16, MapNode>> oldnodes;
		for (const Edit &e : c.edits) {
			oldnodes.emplace_back(e.p, map.getNode(e.p));
			map.setNode(e.p, MapNode(e.c));
		}
		std::map<v3s16, MapBlock *> modified;
		voxalgo::update_lighting_nodes(&map, oldnodes, modified);
		expectOracle();
	}
}

TEST(LightQueue, BrightestFirstAndLastInFirstOutWithinALevel)
{
	voxalgo::LightQueue q(2);
	q.push(3, v3s16(1, 0, 0), v3s16(0, 0, 0), nullptr, 0);
	q.push(7, v3s16(2, 0, 0), v3s16(0, 0, 0), nullptr, 1);
	q.push(3, v3s16(3, 0, 0), v3s16(0, 0, 0), nullptr, 2);
	q.push(0, v3s16(4, 0, 0), v3s16(0, 0, 0), nullptr, 3);
	voxalgo::ChangingLight c;
	u8 level;
	std::vector<std::pair<int, int>> order;
	while (q.pop(c, level))
		order.emplace_back(level, c.rel_pos.X);
	EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{7, 2}, {3, 3}, {3, 1}, {0, 4}}));
	EXPECT_FALSE(q.pop(c, level));
	q.push(15, v3s16(5, 0, 0), v3s16(0, 0, 0), nullptr, 6);
	q.clear();
	EXPECT_FALSE(q.pop(c, level));
	EXPECT_EQ(q.top_level, 0);
	q.clear();
	EXPECT_EQ(q.top_level, 15);
}

// Random edits, one at a time and in batches as liquids make them, over a
// random world: afterwards every node has the light a from-scratch
// computation gives.
TEST_F(LightTest, RandomEditsMatchTheLightComputedFromScratch)
{
	std::mt19937 rng(20261213);
	const content_t kinds[] = {CONTENT_AIR, CONTENT_AIR, CONTENT_AIR, nodes.stone,
			nodes.stone, nodes.glass, nodes.leaves, nodes.torch, nodes.lamp, nodes.water};
	auto random_kind = [&]() { return kinds[rng() % std::size(kinds)]; };
	// Mostly solid below, mostly open above, so that sunlight and caves
	// both occur.
	fill(MapNode(CONTENT_AIR));
	for (s16 z = -16; z <= 31; z++)
	for (s16 y = -16; y <= 31; y++)
	for (s16 x = -16; x <= 31; x++) {
		const bool solid = (s32)(rng() % 48) > y + 16;
		content_t c = solid ? nodes.stone : CONTENT_AIR;
		if (rng() % 40 == 0)
			c = random_kind();
		map.setNode(v3s16(x, y, z), MapNode(c));
	}
	light();
	expectOracle();

	auto random_pos = [&]() {
		return v3s16(rng() % 48 - 16, rng() % 48 - 16, rng() % 48 - 16);
	};
	for (int round = 0; round < 12; round++) {
		SCOPED_TRACE(round);
		for (int i = 0; i < 15; i++)
			place(random_pos(), random_kind());

		// A batch: the nodes are set first, then relit together.
		std::vector<std::pair<v3s16, MapNode>> oldnodes;
		const v3s16 centre = random_pos();
		for (int i = 0; i < 6; i++) {
			const v3s16 p = centre + v3s16(rng() % 3, rng() % 3, rng() % 3);
			if (!area.contains(p))
				continue;
			oldnodes.emplace_back(p, map.getNode(p));
			map.setNode(p, MapNode(random_kind()));
		}
		std::map<v3s16, MapBlock *> modified;
		voxalgo::update_lighting_nodes(&map, oldnodes, modified);
		expectOracle();
		if (HasFailure())
			break;
	}
}

} // namespace
