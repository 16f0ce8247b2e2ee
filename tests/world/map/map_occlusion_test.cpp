#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/support/test_map.h"
#include "world/nodes/voxel.h"

namespace
{

// Blocks (-1, 0, 0) to (4, 0, 0) loaded with air; the camera node sits in
// the first, the target block is (3, 0, 0).
struct OcclusionWorld
{
	OcclusionWorld() : map(&game), nodes(game)
	{
		map.makeBlocks(v3s16(-1, 0, 0), v3s16(4, 0, 0), MapNode(CONTENT_AIR));
	}

	// Fills node x columns from..to across the whole block height and depth.
	void wall(s16 from, s16 to, content_t c)
	{
		for (s16 x = from; x <= to; x++)
		for (s16 y = 0; y < 16; y++)
		for (s16 z = 0; z < 16; z++)
			map.setNode(v3s16(x, y, z), MapNode(c));
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	vxtest::TestNodes nodes;
	const v3s16 camera{-8, 8, 8};
	const v3s16 target{48, 0, 0};
};

} // namespace

TEST(BlockOcclusion, OpaqueWallsHideTransparentOnesDoNot)
{
	const struct
	{
		const char *what;
		s16 from, to;
		bool stone;
		bool occluded;
	} cases[] = {
		{"open air", 1, 0, true, false},
		{"a block of stone", 8, 23, true, true},
		{"a block of glass", 8, 23, false, false},
		// One opaque sample on a ray is never enough.
		{"one node of stone", 16, 16, true, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		OcclusionWorld w;
		w.wall(c.from, c.to, c.stone ? w.nodes.stone : w.nodes.glass);
		EXPECT_EQ(w.map.isBlockOccluded(w.target, w.camera, false), c.occluded);
	}
}

TEST(BlockOcclusion, ACameraInsideTheBlockAlwaysSeesIt)
{
	OcclusionWorld w;
	w.wall(-16, 63, w.nodes.stone);
	// Every ray ends within 18 units: one sample at most.
	EXPECT_FALSE(w.map.isBlockOccluded(v3s16(0, 0, 0), v3s16(5, 5, 5), false));
	// The same stone hides a block from a camera two blocks away.
	EXPECT_TRUE(w.map.isBlockOccluded(w.target, w.camera, false));
}

TEST(BlockOcclusion, FarChecksTreatUnloadedSpaceNearTheEndAsOpaque)
{
	OcclusionWorld w;
	const v3s16 far_block(40 * 16, 0, 0);
	EXPECT_FALSE(w.map.isBlockOccluded(far_block, w.camera, false));
	EXPECT_TRUE(w.map.isBlockOccluded(far_block, w.camera, true));
	// Loaded, open space on the whole way: visible either way.
	EXPECT_FALSE(w.map.isBlockOccluded(w.target, w.camera, true));
}

TEST(BlockOcclusion, ARayOfLengthZeroSamplesTheCameraNode)
{
	OcclusionWorld w;
	const v3s16 p(2, 2, 2);
	EXPECT_FALSE(w.map.isOccluded(p, p, 100, 2, false));
	w.map.setNode(p, MapNode(w.nodes.stone));
	EXPECT_TRUE(w.map.isOccluded(p, p, 100, 2, false));
	EXPECT_FALSE(w.map.isOccluded(p, p, -1, 2, false));
}

// Rays read a block through what they learnt of it before; every way a
// block or the node definitions change must show in the next verdict.
TEST(BlockOcclusion, AWallMadeOpaqueAfterRaysCrossedItHides)
{
	using Change = std::function<void(OcclusionWorld &, MapBlock &)>;
	const struct
	{
		const char *how;
		Change change;
	} cases[] = {
		{"nodes set", [](OcclusionWorld &w, MapBlock &) { w.wall(16, 31, w.nodes.stone); }},
		{"copied from a voxel manipulator",
				[](OcclusionWorld &w, MapBlock &b) {
					VoxelManipulator vm;
					vm.addArea(VoxelArea(v3s16(16, 0, 0), v3s16(31, 15, 15)));
					b.copyTo(vm);
					for (s32 i = 0; i < vm.m_area.getVolume(); i++)
						vm.m_nodes[i] = MapNode(w.nodes.stone);
					b.copyFrom(vm);
				}},
		{"read from bytes",
				[](OcclusionWorld &w, MapBlock &b) {
					MapBlock stone(b.getBlockPos(), &w.game);
					vxtest::fill(stone, MapNode(w.nodes.stone));
					std::stringstream ss(std::ios::binary | std::ios::in | std::ios::out);
					stone.serialize(ss, SER_FMT_VER_HIGHEST_WRITE, false, 0);
					b.deSerialize(ss, SER_FMT_VER_HIGHEST_WRITE, false);
				}},
		{"glass redefined to keep light out",
				[](OcclusionWorld &w, MapBlock &) {
					ContentFeatures f;
					f.name = "test:glass";
					w.game.node(std::move(f));
				}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.how);
		OcclusionWorld w;
		w.wall(16, 31, w.nodes.glass);
		MapBlock *wall = w.map.getBlockNoCreateNoEx(v3s16(1, 0, 0));
		ASSERT_NE(wall, nullptr);
		ASSERT_FALSE(w.map.isBlockOccluded(w.target, w.camera, false));
		c.change(w, *wall);
		EXPECT_TRUE(w.map.isBlockOccluded(w.target, w.camera, false));
	}
}
