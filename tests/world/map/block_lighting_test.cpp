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

	void expectOracleLight() { expectOracleLight(map, REGION); }
	void expectOracleLight(Map &on, const VoxelArea &region)
	{
		const NodeDefManager *ndef = game.getNodeDefManager();
		for (LightBank bank : {LIGHTBANK_DAY, LIGHTBANK_NIGHT}) {
			const std::vector<u8> expected = vxtest::expected_light(on, region, bank);
			int wrong = 0;
			for (s16 z = region.MinEdge.Z; z <= region.MaxEdge.Z; z++)
			for (s16 y = region.MinEdge.Y; y <= region.MaxEdge.Y; y++)
			for (s16 x = region.MinEdge.X; x <= region.MaxEdge.X; x++) {
				const v3s16 p(x, y, z);
				const MapNode n = on.getNode(p);
				const u8 got = n.getLight(bank, ndef->getLightingFlags(n));
				if (got != expected[region.index(p)] && wrong++ < 5) {
					ADD_FAILURE() << "bank " << bank << " at " << x << "," << y << ","
							<< z << ": " << (int)got << " instead of "
							<< (int)expected[region.index(p)];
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

namespace
{

std::vector<MapNode> nodes_of(const MapBlock &block)
{
	std::vector<MapNode> out;
	for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
	for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
	for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
		out.push_back(block.getNodeNoCheck(x, y, z));
	return out;
}

// How the two blocks' light came to disagree across their shared face.
enum class Border
{
	LitApart,         // each block lit alone; no face of either is complete
	LitApartOneSide,  // the same, but the first block claims its faces complete
	DugWhileAway,     // lit together; a stone on the face dug while the other was away
	PlacedWhileAway,  // lit together; a stone placed on the face while the other was away
};

} // namespace

// Two loaded blocks meeting at a face, across all six faces: the border
// pass run for the block that arrives last must leave the light that a
// from-scratch lighting of both gives, mark the shared face complete on
// both sides in both banks (and complete no other face), and record every
// block it changed.
TEST_F(BlockLighting, BorderPassEqualsLightFromScratch)
{
	const NodeDefManager *ndef = game.getNodeDefManager();
	const v3s16 a_pos(0, 0, 0);
	for (u8 d = 0; d < 6; d++)
	for (Border how : {Border::LitApart, Border::LitApartOneSide, Border::DugWhileAway,
			     Border::PlacedWhileAway}) {
		SCOPED_TRACE("face " + std::to_string(d) + ", case " + std::to_string((int)how));
		vxtest::TestMap m(&game);
		const v3s16 dir = voxalgo::neighbor_dirs[d];
		const v3s16 b_pos = a_pos + dir;
		const VoxelArea area_a(a_pos * MAP_BLOCKSIZE, a_pos * MAP_BLOCKSIZE + 15);
		const VoxelArea area_b(b_pos * MAP_BLOCKSIZE, b_pos * MAP_BLOCKSIZE + 15);
		VoxelArea both = area_a;
		both.addArea(area_b);

		// Few light sources, so that the light crossing the face is seen.
		std::mt19937 rng(d * 4 + (u32)how + 1);
		auto sparse_node = [&] {
			const u32 r = rng() % 200;
			const content_t c = r < 140 ? CONTENT_AIR : r < 170 ? nodes.stone
					: r < 180 ? nodes.glass : r < 198 ? nodes.leaves
					: r < 199 ? nodes.torch : nodes.lamp;
			return MapNode(c, (u8)rng());
		};
		m.makeBlock(a_pos, MapNode(CONTENT_AIR));
		m.makeBlock(b_pos, MapNode(CONTENT_AIR));
		for (s16 z = both.MinEdge.Z; z <= both.MaxEdge.Z; z++)
		for (s16 y = both.MinEdge.Y; y <= both.MaxEdge.Y; y++)
		for (s16 x = both.MinEdge.X; x <= both.MaxEdge.X; x++)
			m.setNode(v3s16(x, y, z), sparse_node());
		// The edited node e in the middle of the first block's face, a
		// torch behind it shining through it into the other block, and a
		// roof over e's column so that no sunlight depends on e.
		auto on_face = [](s16 step) -> s16 { return step > 0 ? 15 : step < 0 ? 0 : 8; };
		const v3s16 e(on_face(dir.X), on_face(dir.Y), on_face(dir.Z));
		const bool digging = how == Border::DugWhileAway;
		m.setNode(e, MapNode(digging ? nodes.stone : CONTENT_AIR));
		m.setNode(e - dir, MapNode(nodes.torch));
		m.setNode(e + dir, MapNode(CONTENT_AIR));
		m.setNode(e + dir * 2, MapNode(CONTENT_AIR));
		m.setNode(v3s16(e.X, both.MaxEdge.Y, e.Z), MapNode(nodes.stone));

		MapBlock *a = m.getBlockNoCreateNoEx(a_pos);
		MapBlock *b = m.getBlockNoCreateNoEx(b_pos);
		// Under the other block: no sunlight is assumed from above while
		// that block is away.
		a->setIsUnderground(dir.Y > 0);
		auto set_all_bits = [](MapBlock *block, bool complete) {
			for (LightBank bank : voxalgo::banks)
			for (u8 f = 0; f < 6; f++)
				block->setLightingComplete(bank, f, complete);
		};
		if (how == Border::LitApart || how == Border::LitApartOneSide) {
			// Each block's own light, with the sunlight that the blocks
			// together let into its top.
			const std::vector<u8> sun = vxtest::expected_light(m, both, LIGHTBANK_DAY);
			for (const VoxelArea &area : {area_a, area_b}) {
				auto get = [&](v3s16 p) { return m.getNode(p); };
				auto enters = [&](v3s16 top) {
					const v3s16 above = top + v3s16(0, 1, 0);
					return !both.contains(above) || sun[both.index(above)] == LIGHT_SUNLIGHT;
				};
				vxtest::write_light(m, area,
						vxtest::expected_light(area, get, ndef, LIGHTBANK_DAY, enters),
						vxtest::expected_light(area, get, ndef, LIGHTBANK_NIGHT, enters));
			}
			set_all_bits(a, how == Border::LitApartOneSide);
			set_all_bits(b, false);
		} else {
			vxtest::write_expected_light(m, both);
			set_all_bits(a, true);
			set_all_bits(b, true);
			// The other block goes away as it is, the first one changes
			// on its own, and the other comes back.
			const std::vector<MapNode> saved = nodes_of(*b);
			const u16 saved_bits = b->getLightingComplete();
			m.getSectorNoGenerateNoLock(v2s16(b_pos.X, b_pos.Z))->deleteBlock(b);
			ASSERT_EQ(m.getBlockNoCreateNoEx(b_pos), nullptr);

			std::map<v3s16, MapBlock *> edited;
			m.addNodeAndUpdate(e, MapNode(digging ? CONTENT_AIR : nodes.stone), edited);

			b = m.makeBlock(b_pos, MapNode(CONTENT_AIR));
			size_t i = 0;
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
				b->setNode(v3s16(x, y, z), saved[i++]);
			for (LightBank bank : voxalgo::banks)
			for (u8 f = 0; f < 6; f++)
				b->setLightingComplete(bank, f, saved_bits & (1 << (f + 6 * bank)));
		}

		const u16 a_bits = a->getLightingComplete(), b_bits = b->getLightingComplete();
		const std::vector<MapNode> a_before = nodes_of(*a), b_before = nodes_of(*b);

		std::map<v3s16, MapBlock *> modified;
		voxalgo::update_block_border_lighting(&m, b, modified);

		expectOracleLight(m, both);
		// The shared face becomes complete on both sides; spreading may
		// find other faces incomplete, but never completes them.
		const u16 a_face = (1 << d) | (1 << (d + 6));
		const u16 b_face = (1 << (5 - d)) | (1 << (11 - d));
		EXPECT_EQ(a->getLightingComplete() & a_face, a_face);
		EXPECT_EQ(b->getLightingComplete() & b_face, b_face);
		EXPECT_EQ(a->getLightingComplete() & ~a_bits & ~a_face & 0xFFF, 0);
		EXPECT_EQ(b->getLightingComplete() & ~b_bits & ~b_face & 0xFFF, 0);

		// A block whose light changed is one to send and save.
		EXPECT_TRUE(nodes_of(*a) == a_before || modified.count(a_pos));
		EXPECT_TRUE(nodes_of(*b) == b_before || modified.count(b_pos));
	}
}
