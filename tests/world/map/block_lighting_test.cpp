// Block and bulk lighting checked against the light computed from scratch
// (support/light_oracle.h) over random worlds, and the small cases of the
// sunlight pass and the border pass.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/light_oracle.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/map/block_lighting.h"
#include "world/map/mmvmanip.h"
#include "world/map/voxelalgorithms.h"
#include "world/nodes/nodedef.h"

namespace
{

// 3 x 3 x 3 generated blocks under the open sky.
const v3s16 FIRST_BLOCK(0, 0, 0);
const v3s16 LAST_BLOCK(2, 2, 2);
const VoxelArea REGION(v3s16(0, 0, 0), v3s16(47, 47, 47));

class BlockLighting : public ::testing::Test
{
protected:
	BlockLighting() : map(&game), nodes(game) {}

	// Mostly air, with walls, glass, leaves and light sources, and light
	// bits that mean nothing.
	MapNode randomNode(std::mt19937 &rng)
	{
		const content_t kinds[] = {nodes.stone, nodes.stone, nodes.glass, nodes.leaves,
				nodes.torch, nodes.lamp};
		const u32 r = rng() % 100;
		const content_t c = r < 70 ? CONTENT_AIR : kinds[r % 6];
		return MapNode(c, (u8)rng());
	}

	void makeWorld(std::mt19937 &rng)
	{
		map.makeBlocks(FIRST_BLOCK, LAST_BLOCK, MapNode(CONTENT_AIR));
		for (s16 z = 0; z <= 47; z++)
		for (s16 y = 0; y <= 47; y++)
		for (s16 x = 0; x <= 47; x++)
			map.setNode(v3s16(x, y, z), randomNode(rng));
		for (s16 z = 0; z <= 2; z++)
		for (s16 y = 0; y <= 2; y++)
		for (s16 x = 0; x <= 2; x++)
			map.getBlockNoCreateNoEx(v3s16(x, y, z))->setGenerated(true);
	}

	void expectOracleLight()
	{
		const NodeDefManager *ndef = game.getNodeDefManager();
		for (LightBank bank : {LIGHTBANK_DAY, LIGHTBANK_NIGHT}) {
			const std::vector<u8> expected = vxtest::expected_light(map, REGION, bank);
			int wrong = 0;
			for (s16 z = 0; z <= 47; z++)
			for (s16 y = 0; y <= 47; y++)
			for (s16 x = 0; x <= 47; x++) {
				const v3s16 p(x, y, z);
				const MapNode n = map.getNode(p);
				const u8 got = n.getLight(bank, ndef->getLightingFlags(n));
				if (got != expected[REGION.index(p)] && wrong++ < 5) {
					ADD_FAILURE() << "bank " << bank << " at " << x << "," << y << ","
							<< z << ": " << (int)got << " instead of "
							<< (int)expected[REGION.index(p)];
				}
			}
			EXPECT_EQ(wrong, 0) << "bank " << bank;
		}
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	vxtest::TestNodes nodes;
};

} // namespace

TEST_F(BlockLighting, WriteBackWithLightEqualsLightFromScratch)
{
	for (u32 seed : {1u, 2u, 3u}) {
		SCOPED_TRACE(seed);
		std::mt19937 rng(seed);
		makeWorld(rng);
		MMVManip vm(&map);
		vm.initialEmerge(FIRST_BLOCK, LAST_BLOCK);
		for (s32 i = 0; i < vm.m_area.getVolume(); i++)
			vm.m_nodes[i] = randomNode(rng);

		std::map<v3s16, MapBlock *> modified;
		voxalgo::blit_back_with_light(&map, &vm, &modified);
		EXPECT_EQ(modified.size(), 27u);
		expectOracleLight();
	}
}

TEST_F(BlockLighting, RepairOfOneBlockEqualsLightFromScratch)
{
	for (u32 seed : {4u, 5u, 6u}) {
		SCOPED_TRACE(seed);
		std::mt19937 rng(seed);
		makeWorld(rng);
		vxtest::write_expected_light(map, REGION);

		// The middle block changes without any light update.
		MapBlock *middle = map.getBlockNoCreateNoEx(v3s16(1, 1, 1));
		for (s16 z = 0; z < 16; z++)
		for (s16 y = 0; y < 16; y++)
		for (s16 x = 0; x < 16; x++)
			middle->setNode(v3s16(x, y, z), randomNode(rng));

		std::map<v3s16, MapBlock *> modified;
		voxalgo::repair_block_light(&map, middle, &modified);
		EXPECT_EQ(modified.count(v3s16(1, 1, 1)), 1u);
		expectOracleLight();
	}
}

TEST_F(BlockLighting, RepairedAirBlockUnderOpenSkyIsSunlit)
{
	MapBlock *block = map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR, 0xA5));
	voxalgo::repair_block_light(&map, block, nullptr);
	for (s16 z = 0; z < 16; z++)
	for (s16 y = 0; y < 16; y++)
	for (s16 x = 0; x < 16; x++)
		ASSERT_EQ(block->getNodeNoCheck(x, y, z).param1, 0x0F);
	voxalgo::repair_block_light(&map, nullptr, nullptr);
}

TEST_F(BlockLighting, EmptyManipulatorWritesNothing)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	MMVManip vm(&map);
	std::map<v3s16, MapBlock *> modified;
	voxalgo::blit_back_with_light(&map, &vm, &modified);
	EXPECT_TRUE(modified.empty());
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 0, 0))->getModified(), MOD_STATE_CLEAN);
}

TEST_F(BlockLighting, SunlightGoesDownThroughLoadedBlocksOnly)
{
	voxalgo::LightQueue unlight(0), relight(0);
	voxalgo::SunlightPropagationData data;
	data.units.push_back({v2s16(3, 4), true});
	data.units.push_back({v2s16(5, 6), true});
	data.target_block_pos = v3s16(0, 0, 0);
	EXPECT_FALSE(voxalgo::propagate_block_sunlight(&map, game.getNodeDefManager(), &data,
			&unlight, &relight));
	EXPECT_TRUE(data.units.empty());

	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	data.units.push_back({v2s16(3, 4), true});
	data.units.push_back({v2s16(5, 6), true});
	EXPECT_TRUE(voxalgo::propagate_block_sunlight(&map, game.getNodeDefManager(), &data,
			&unlight, &relight));
	EXPECT_EQ(data.units.size(), 2u);
	EXPECT_EQ(relight.buckets[LIGHT_SUNLIGHT].size(), 32u);
	EXPECT_EQ(map.getNode(v3s16(3, 0, 4)).param1 & 0x0F, LIGHT_SUNLIGHT);

	// A stone stops sunlight; a sunlit column meeting sunlight stops too;
	// shadow takes sunlight away all the way down and goes on.
	map.setNode(v3s16(7, 9, 7), MapNode(nodes.stone));
	data.units = {{v2s16(7, 7), true}, {v2s16(5, 6), true}, {v2s16(3, 4), false}};
	relight.clear();
	EXPECT_TRUE(voxalgo::propagate_block_sunlight(&map, game.getNodeDefManager(), &data,
			&unlight, &relight));
	ASSERT_EQ(data.units.size(), 1u);
	EXPECT_EQ(data.units[0].column, v2s16(3, 4));
	EXPECT_FALSE(data.units[0].sunlit);
	EXPECT_EQ(relight.buckets[LIGHT_SUNLIGHT].size(), 6u) << "y 15 down to 10";
	EXPECT_EQ(unlight.buckets[LIGHT_SUNLIGHT].size(), 16u);
	EXPECT_EQ(map.getNode(v3s16(3, 0, 4)).param1 & 0x0F, 0);
}

TEST_F(BlockLighting, CompleteBordersAreLeftAlone)
{
	map.makeBlocks(v3s16(0, 0, 0), v3s16(1, 0, 0), MapNode(CONTENT_AIR, 0x3C));
	MapBlock *block = map.getBlockNoCreateNoEx(v3s16(0, 0, 0));
	std::map<v3s16, MapBlock *> modified;
	voxalgo::update_block_border_lighting(&map, block, modified);
	EXPECT_TRUE(modified.empty());
	EXPECT_EQ(block->getModified(), MOD_STATE_CLEAN);
	EXPECT_EQ(block->getNodeNoCheck(15, 3, 3).param1, 0x3C);
}
