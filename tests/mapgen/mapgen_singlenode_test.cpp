#include <gtest/gtest.h>

#include <memory>

#include "mapgen/mapgen_singlenode.h"
#include "tests/support/test_gamedef.h"
#include "world/common/content_ids.h"

namespace
{

// The one-block chunk at block 0 with its border, all "ignore" but for a
// stone at the chunk's node (3, 3, 3) and air at (5, 0, 5).
struct SinglenodeJob
{
	explicit SinglenodeJob(const char *node_kind, u32 flags = MG_LIGHT)
	{
		stone = game.node("test:stone");
		ContentFeatures f;
		if (std::string(node_kind) == "water") {
			f.name = "mapgen_singlenode";
			f.liquidtype = LIQUID_SOURCE;
			f.light_propagates = true;
			f.paramtype = CPT_LIGHT;
			f.walkable = false;
			game.node(std::move(f));
		} else if (std::string(node_kind) == "stone") {
			f.name = "mapgen_singlenode";
			game.node(std::move(f));
		}

		params.mgtype = MAPGEN_SINGLENODE;
		params.seed = 77;
		params.flags = flags;
		params.chunksize = v3s16(1, 1, 1);
		auto *ep = new EmergeParams();
		ep->ndef = game.getNodeDefManager();
		mg.reset(static_cast<MapgenSinglenode *>(
				Mapgen::createMapgen(MAPGEN_SINGLENODE, &params, ep)));

		data.vmanip = std::make_unique<MMVManip>(nullptr);
		data.vmanip->addArea(VoxelArea(v3s16(-16, -16, -16), v3s16(31, 31, 31)));
		const VoxelArea &a = data.vmanip->m_area;
		for (s32 i = 0; i < a.getVolume(); i++)
			data.vmanip->m_nodes[i] = MapNode(CONTENT_IGNORE);
		at(v3s16(3, 3, 3)) = MapNode(stone, 7, 9);
		at(v3s16(5, 0, 5)) = MapNode(CONTENT_AIR);
		data.blockpos_min = data.blockpos_max = v3s16(0, 0, 0);
		data.nodedef = game.getNodeDefManager();
		data.seed = params.seed;
	}

	MapNode &at(v3s16 p) { return data.vmanip->m_nodes[data.vmanip->m_area.index(p)]; }

	vxtest::TestGameDef game;
	content_t stone;
	MapgenSinglenodeParams params;
	std::unique_ptr<MapgenSinglenode> mg;
	BlockMakeData data;
};

} // namespace

TEST(MapgenSinglenode, FillsTheChunkWithItsNode)
{
	const struct
	{
		const char *kind;
		u32 flags;
		bool liquid;
		u8 light; // of the filled nodes
	} cases[] = {
		{"none", MG_LIGHT, false, 15},
		{"none", 0, false, 0},
		{"stone", MG_LIGHT, false, 0},
		{"water", MG_LIGHT, true, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.kind << " flags " << c.flags);
		SinglenodeJob job(c.kind, c.flags);
		const content_t expect = std::string(c.kind) == "none" ? CONTENT_AIR
				: job.game.getNodeDefManager()->getId("mapgen_singlenode");
		EXPECT_EQ(job.mg->c_node, expect);
		EXPECT_EQ(job.mg->getType(), MAPGEN_SINGLENODE);
		EXPECT_EQ(job.mg->getSpawnLevelAtPoint(v2s16(-300, 4000)), 0);

		job.mg->makeChunk(&job.data);
		EXPECT_FALSE(job.mg->generating);
		EXPECT_EQ(job.mg->vm, job.data.vmanip.get());
		EXPECT_EQ(job.mg->blockseed, Mapgen::getBlockSeed2(v3s16(0, 0, 0), 77));

		for (s16 z = -16; z < 32; z += 5)
		for (s16 y = -16; y < 32; y += 5)
		for (s16 x = -16; x < 32; x += 5) {
			const v3s16 p(x, y, z);
			const bool in_chunk = x >= 0 && x < 16 && y >= 0 && y < 16 && z >= 0 && z < 16;
			const MapNode n = job.at(p);
			if (!in_chunk) {
				EXPECT_EQ(n.getContent(), CONTENT_IGNORE) << p;
			} else if (p != v3s16(5, 0, 5)) {
				EXPECT_EQ(n.getContent(), expect) << p;
				EXPECT_EQ(n.param1, c.light) << p;
				EXPECT_EQ(n.param2, 0) << p;
			}
		}
		// What was there stays, but for the light.
		EXPECT_EQ(job.at(v3s16(3, 3, 3)).getContent(), job.stone);
		EXPECT_EQ(job.at(v3s16(3, 3, 3)).param2, 9);
		EXPECT_EQ(job.at(v3s16(5, 0, 5)).getContent(), CONTENT_AIR);

		if (c.liquid) {
			// Only the water over the kept air can flow.
			ASSERT_EQ(job.data.transforming_liquid.size(), 1u);
			EXPECT_EQ(job.data.transforming_liquid.front(), v3s16(5, 1, 5));
		} else {
			EXPECT_TRUE(job.data.transforming_liquid.empty());
		}
	}
}

TEST(MapgenSinglenode, AChunkOfLiquidAloneQueuesNothing)
{
	SinglenodeJob job("water");
	job.at(v3s16(5, 0, 5)) = MapNode(CONTENT_IGNORE);
	job.mg->makeChunk(&job.data);
	EXPECT_TRUE(job.data.transforming_liquid.empty());
}
