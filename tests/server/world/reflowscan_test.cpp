// The liquid reflow scan over small hand-made worlds: which liquid nodes a
// freshly loaded block sends back into the liquid queue.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "server/world/reflowscan.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"

namespace
{

class ReflowScanTest : public ::testing::Test
{
protected:
	ReflowScanTest() : map(&game), nodes(game)
	{
		ContentFeatures f;
		f.name = "test:water_flowing";
		f.liquidtype = LIQUID_FLOWING;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		flowing = game.node(std::move(f));
	}

	// Scans the block and returns what it queued.
	std::set<v3s16> scan(v3s16 blockpos)
	{
		UniqueQueue<v3s16> queue;
		ReflowScan scanner(&map, game.getNodeDefManager());
		scanner.scan(map.getBlockNoCreateNoEx(blockpos), &queue);
		std::set<v3s16> out;
		size_t n = 0;
		while (!queue.empty()) {
			out.insert(queue.pop_front());
			n++;
		}
		EXPECT_EQ(n, out.size());
		return out;
	}

	void box(v3s16 from, v3s16 to, MapNode n)
	{
		for (s16 z = from.Z; z <= to.Z; z++)
		for (s16 y = from.Y; y <= to.Y; y++)
		for (s16 x = from.X; x <= to.X; x++)
			map.setNode(v3s16(x, y, z), n);
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	vxtest::TestNodes nodes;
	content_t flowing;
};

} // namespace

TEST_F(ReflowScanTest, ClosedPoolQueuesNothingAndAnOpeningQueuesItsTop)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	box(v3s16(3, 3, 3), v3s16(5, 5, 5), MapNode(nodes.water));
	EXPECT_TRUE(scan(v3s16(0, 0, 0)).empty());

	// Air beside the top layer, and air above a column: only the top node
	// next to the opening can spread.
	map.setNode(v3s16(6, 5, 4), MapNode(CONTENT_AIR));
	map.setNode(v3s16(4, 6, 4), MapNode(CONTENT_AIR));
	EXPECT_EQ(scan(v3s16(0, 0, 0)), std::set<v3s16>{v3s16(5, 5, 4)});

	// A hole half way down the side is no top and no bottom.
	map.setNode(v3s16(6, 5, 4), MapNode(nodes.stone));
	map.setNode(v3s16(6, 4, 4), MapNode(CONTENT_AIR));
	EXPECT_TRUE(scan(v3s16(0, 0, 0)).empty());
}

TEST_F(ReflowScanTest, FlowingTopsAndLiquidAboveFloodableNodesAreQueued)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	map.setNode(v3s16(2, 8, 2), MapNode(flowing, 0, 3));
	// One node of water over air, closed at the sides: queued once, as
	// the node above the air.
	map.setNode(v3s16(8, 8, 8), MapNode(nodes.water));
	map.setNode(v3s16(8, 7, 8), MapNode(CONTENT_AIR));
	// The same with air beside it too: queued once, as the top.
	map.setNode(v3s16(12, 8, 12), MapNode(nodes.water));
	map.setNode(v3s16(12, 7, 12), MapNode(CONTENT_AIR));
	map.setNode(v3s16(13, 8, 12), MapNode(CONTENT_AIR));
	EXPECT_EQ(scan(v3s16(0, 0, 0)),
			(std::set<v3s16>{v3s16(2, 8, 2), v3s16(8, 8, 8), v3s16(12, 8, 12)}));
}

TEST_F(ReflowScanTest, BordersWithTheBlocksAboveAndBelow)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	map.makeBlock(v3s16(0, -1, 0), MapNode(nodes.stone));
	// Liquid at the bottom of the block over air at the top of the one
	// below.
	map.setNode(v3s16(4, 0, 4), MapNode(nodes.water));
	map.setNode(v3s16(4, -1, 4), MapNode(CONTENT_AIR));
	// Flowing liquid at the top of the block below, under stone.
	map.setNode(v3s16(9, -1, 9), MapNode(flowing, 0, 2));
	// Still liquid there that cannot spread: nothing.
	map.setNode(v3s16(11, -1, 11), MapNode(nodes.water));
	EXPECT_EQ(scan(v3s16(0, 0, 0)), (std::set<v3s16>{v3s16(4, 0, 4), v3s16(9, -1, 9)}));
}

TEST_F(ReflowScanTest, NeighbourColumnsCountOnlyWhenLoaded)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	EXPECT_TRUE(scan(v3s16(0, 0, 0)).empty()) << "all air, nothing around";

	// Water held back in the next block, beside the new block's air.
	map.makeBlock(v3s16(1, 0, 0), MapNode(nodes.stone));
	map.setNode(v3s16(16, 5, 8), MapNode(nodes.water));
	EXPECT_EQ(scan(v3s16(0, 0, 0)), std::set<v3s16>{v3s16(16, 5, 8)});
}

TEST_F(ReflowScanTest, IgnoreIsNoBoundary)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	// Two-node columns whose top could spread sideways and whose bottom
	// cannot: one at the top of the block under the unloaded block above,
	// one under an ignore node.
	auto column = [&](v3s16 top) {
		map.setNode(top, MapNode(nodes.water));
		map.setNode(top - v3s16(0, 1, 0), MapNode(nodes.water));
		map.setNode(top - v3s16(0, 2, 0), MapNode(nodes.stone));
		for (const v3s16 &d : {v3s16(1, -1, 0), v3s16(-1, -1, 0), v3s16(0, -1, 1),
				v3s16(0, -1, -1)})
			map.setNode(top + d, MapNode(nodes.stone));
	};
	column(v3s16(8, 15, 8));
	column(v3s16(3, 8, 3));
	// The map refuses to place ignore; the block takes it.
	map.getBlockNoCreateNoEx(v3s16(0, 0, 0))->setNode(v3s16(3, 9, 3),
			MapNode(CONTENT_IGNORE));
	EXPECT_TRUE(scan(v3s16(0, 0, 0)).empty());

	map.makeBlock(v3s16(0, 1, 0), MapNode(CONTENT_AIR));
	map.setNode(v3s16(3, 9, 3), MapNode(CONTENT_AIR));
	EXPECT_EQ(scan(v3s16(0, 0, 0)), (std::set<v3s16>{v3s16(8, 15, 8), v3s16(3, 8, 3)}));
}
