// Voxel areas and manipulators: index arithmetic, growth that keeps data
// and flags in place, the volume limit, copies in and out, and the box
// difference.
#include <gtest/gtest.h>

#include <sstream>

#include "base/system/exceptions.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel.h"

namespace
{

TEST(VoxelArea, EmptyBoxesAndIndices)
{
	const VoxelArea empty;
	EXPECT_TRUE(empty.hasEmptyExtent());
	EXPECT_EQ(empty.getVolume(), 0);

	// A maximum more than one below the minimum is negative, not empty.
	EXPECT_FALSE(VoxelArea(v3s16(0, 0, 0), v3s16(-2, 0, 0)).hasEmptyExtent());

	const VoxelArea a(v3s16(-1, 2, 3), v3s16(2, 4, 7));
	EXPECT_EQ(a.getExtent(), v3s32(4, 3, 5));
	EXPECT_EQ(a.getVolume(), 60);
	EXPECT_EQ(a.index(-1, 2, 3), 0u);
	EXPECT_EQ(a.index(0, 2, 3), 1u);
	EXPECT_EQ(a.index(-1, 3, 3), 4u);
	EXPECT_EQ(a.index(-1, 2, 4), 12u);
	u32 i = a.index(0, 3, 4);
	VoxelArea::add_p(a.getExtent(), i, v3s16(1, 1, 1));
	EXPECT_EQ(i, a.index(1, 4, 5));

	EXPECT_TRUE(a.contains(v3s16(2, 4, 7)));
	EXPECT_FALSE(a.contains(v3s16(3, 4, 7)));
	EXPECT_TRUE(a.contains(VoxelArea(v3s16(0, 2, 3), v3s16(1, 4, 5))));
	EXPECT_FALSE(a.contains(VoxelArea()));

	VoxelArea grown;
	grown.addArea(a);
	EXPECT_EQ(grown, a);
	grown.addArea(VoxelArea(v3s16(5, 0, 0), v3s16(5, 0, 0)));
	EXPECT_EQ(grown, VoxelArea(v3s16(-1, 0, 0), v3s16(5, 4, 7)));
	grown.pad(v3s16(1, 1, 1));
	EXPECT_EQ(grown.getExtent(), v3s32(9, 7, 10));
	EXPECT_EQ(a.intersect(VoxelArea(v3s16(0, 0, 0), v3s16(9, 9, 4))),
			VoxelArea(v3s16(0, 2, 3), v3s16(2, 4, 4)));
}

TEST(VoxelArea, DiffCoversTheRestWithoutOverlap)
{
	const VoxelArea outer(v3s16(0, 0, 0), v3s16(9, 9, 9));
	const VoxelArea inner(v3s16(2, 3, 4), v3s16(5, 6, 7));
	std::vector<VoxelArea> parts;
	outer.diff(inner, parts);
	EXPECT_EQ(parts.size(), 6u);
	// Every voxel of outer lies in exactly one of inner and the parts.
	for (s16 z = 0; z <= 9; z++)
	for (s16 y = 0; y <= 9; y++)
	for (s16 x = 0; x <= 9; x++) {
		int count = inner.contains(v3s16(x, y, z)) ? 1 : 0;
		for (const VoxelArea &p : parts)
			count += p.contains(v3s16(x, y, z)) ? 1 : 0;
		ASSERT_EQ(count, 1) << x << "," << y << "," << z;
	}

	parts.clear();
	outer.diff(outer, parts);
	EXPECT_TRUE(parts.empty());
	outer.diff(VoxelArea(), parts);
	ASSERT_EQ(parts.size(), 1u);
	EXPECT_EQ(parts[0], outer);
}

TEST(VoxelManipulator, GrowthKeepsNodesAndFlagsInPlace)
{
	VoxelManipulator vm;
	const VoxelArea first(v3s16(0, 0, 0), v3s16(3, 3, 3));
	vm.addArea(first);
	EXPECT_EQ(vm.m_area, first);
	for (u32 i = 0; i < 64; i++)
		EXPECT_EQ(vm.m_voxel_flags[i], VOXELFLAG_INEXISTENT);
	EXPECT_FALSE(vm.exists(v3s16(1, 1, 1)));

	const MapNode stone(5, 6, 7);
	vm.m_nodes[vm.m_area.index(1, 2, 3)] = stone;
	vm.m_voxel_flags[vm.m_area.index(1, 2, 3)] = 0x40;
	vm.m_voxel_flags[vm.m_area.index(3, 0, 0)] = 0;
	vm.m_nodes[vm.m_area.index(3, 0, 0)] = MapNode(8);

	// Already contained, or empty: nothing moves.
	MapNode *before = vm.m_nodes.get();
	vm.addArea(VoxelArea(v3s16(1, 1, 1), v3s16(2, 2, 2)));
	vm.addArea(VoxelArea());
	EXPECT_EQ(vm.m_nodes.get(), before);

	vm.addArea(VoxelArea(v3s16(-2, -1, 5), v3s16(-2, -1, 5)));
	EXPECT_EQ(vm.m_area, VoxelArea(v3s16(-2, -1, 0), v3s16(3, 3, 5)));
	EXPECT_EQ(vm.m_nodes[vm.m_area.index(1, 2, 3)], stone);
	EXPECT_EQ(vm.m_voxel_flags[vm.m_area.index(1, 2, 3)], 0x40);
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(3, 0, 0)), MapNode(8));
	EXPECT_EQ(vm.m_voxel_flags[vm.m_area.index(-2, -1, 5)], VOXELFLAG_INEXISTENT);
	EXPECT_EQ(vm.m_voxel_flags[vm.m_area.index(0, 0, 0)], VOXELFLAG_INEXISTENT);
}

TEST(VoxelManipulator, VolumeLimitThrowsBeforeAllocating)
{
	VoxelManipulator vm;
	const VoxelArea small(v3s16(0, 0, 0), v3s16(1, 1, 1));
	vm.addArea(small);
	MapNode *before = vm.m_nodes.get();
	// 1000 × 1000 × 150 is exactly the limit, one more row is over it; the
	// check must come before the 600 MB allocation.
	try {
		vm.addArea(VoxelArea(v3s16(0, 0, 0), v3s16(999, 999, 150)));
		FAIL() << "no error";
	} catch (const BaseException &e) {
		EXPECT_STREQ(e.what(),
				"VoxelManipulator: Area volume exceeds allowed value of 150000000");
	}
	EXPECT_EQ(vm.m_area, small);
	EXPECT_EQ(vm.m_nodes.get(), before);
	EXPECT_THROW(vm.addArea(VoxelArea(v3s16(-32768, -32768, -32768),
			v3s16(32767, 32767, 32767))), BaseException);
}

TEST(VoxelManipulator, GetNodeGrowsThenRefusesMissingData)
{
	VoxelManipulator vm;
	EXPECT_THROW(vm.getNode(v3s16(4, 5, 6)), InvalidPositionException);
	EXPECT_TRUE(vm.m_area.contains(v3s16(4, 5, 6)));
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(4, 5, 6)).getContent(), CONTENT_IGNORE);
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(40, 5, 6)).getContent(), CONTENT_IGNORE);

	vm.clear();
	EXPECT_TRUE(vm.m_area.hasEmptyExtent());
	EXPECT_EQ(vm.m_nodes, nullptr);
}

TEST(VoxelManipulator, CopiesInAndOut)
{
	const VoxelArea block(v3s16(0, 0, 0), v3s16(15, 15, 15));
	std::vector<MapNode> src(4096);
	for (u32 i = 0; i < 4096; i++)
		src[i] = MapNode((content_t)(i + 1000), (u8)i, 1); // never CONTENT_IGNORE

	VoxelManipulator vm;
	vm.addArea(VoxelArea(v3s16(16, 0, 0), v3s16(31, 15, 15)));
	vm.setFlags(VoxelArea(v3s16(16, 0, 0), v3s16(31, 15, 15)), 0x84);
	vm.copyFrom(src.data(), false, block, v3s16(0, 0, 0), v3s16(16, 0, 0), v3s16(16, 16, 16));
	EXPECT_EQ(vm.getNode(v3s16(16 + 3, 4, 5)), src[block.index(3, 4, 5)]);
	EXPECT_EQ(vm.m_voxel_flags[vm.m_area.index(20, 4, 5)], 0);

	// Out again, skipping what holds no data.
	vm.m_nodes[vm.m_area.index(17, 0, 0)] = MapNode(CONTENT_IGNORE);
	std::vector<MapNode> dst(4096, MapNode(CONTENT_AIR));
	vm.copyTo(dst.data(), block, v3s16(0, 0, 0), v3s16(16, 0, 0), v3s16(16, 16, 16));
	EXPECT_EQ(dst[block.index(1, 0, 0)], MapNode(CONTENT_AIR));
	dst[block.index(1, 0, 0)] = src[block.index(1, 0, 0)];
	EXPECT_EQ(dst, src);

	// A uniform source fills the box with its one node.
	const MapNode stone(77, 1, 2);
	vm.copyFrom(&stone, true, block, v3s16(0, 0, 0), v3s16(16, 0, 0), v3s16(16, 16, 16));
	EXPECT_EQ(vm.getNode(v3s16(31, 15, 15)), stone);
	EXPECT_EQ(vm.getNode(v3s16(16, 0, 0)), stone);

	vm.clearFlags(VoxelArea(v3s16(16, 0, 0), v3s16(16, 0, 0)), 0xFF);
	vm.setFlags(VoxelArea(v3s16(16, 0, 0), v3s16(16, 0, 0)), 0x06);
	vm.clearFlags(VoxelArea(v3s16(16, 0, 0), v3s16(16, 0, 0)), 0x02);
	EXPECT_EQ(vm.m_voxel_flags[vm.m_area.index(16, 0, 0)], 0x04);
}

TEST(VoxelManipulator, CopyOutSkipsIgnoreByContentAlone)
{
	// Boxes narrower and wider than a vector of nodes, off the rows'
	// starts on both sides; ignore with parameters set is still ignore, and
	// content whose low byte matches ignore's is not.
	struct Case
	{
		s16 width;
		s16 from_x;
		s16 to_x;
	};
	const Case cases[] = {{1, 0, 0}, {3, 2, 5}, {4, 1, 0}, {5, 0, 3}, {9, 3, 1}, {16, 0, 0},
			{17, 2, 4}, {23, 1, 1}};
	const MapNode ignore_with_params(CONTENT_IGNORE, 9, 200);
	const MapNode same_low_byte((content_t)(CONTENT_IGNORE + 0x100), 1, 2);
	for (const Case &c : cases) {
		VoxelManipulator vm;
		const VoxelArea area(v3s16(0, 0, 0), v3s16(29, 2, 1));
		vm.addArea(area);
		for (s32 i = 0; i < area.getVolume(); i++) {
			const bool skip = i % 3 == 0 || i % 7 == 0;
			vm.m_nodes[i] = skip ? (i % 2 ? ignore_with_params : MapNode(CONTENT_IGNORE))
					: (i % 5 == 0 ? same_low_byte : MapNode((content_t)(10 + i), (u8)i, 3));
		}
		const VoxelArea dst_area(v3s16(-4, 0, 0), v3s16(30, 2, 1));
		std::vector<MapNode> dst(dst_area.getVolume());
		for (size_t i = 0; i < dst.size(); i++)
			dst[i] = MapNode(CONTENT_AIR, (u8)i, 7);
		std::vector<MapNode> expected = dst;
		const v3s16 size(c.width, 2, 2);
		for (s16 z = 0; z < size.Z; z++)
		for (s16 y = 0; y < size.Y; y++)
		for (s16 x = 0; x < size.X; x++) {
			const MapNode n = vm.m_nodes[area.index(c.from_x + x, y, z)];
			if (n.getContent() != CONTENT_IGNORE)
				expected[dst_area.index(c.to_x - 4 + x, y, z)] = n;
		}
		vm.copyTo(dst.data(), dst_area, v3s16(c.to_x - 4, 0, 0), v3s16(c.from_x, 0, 0), size);
		EXPECT_EQ(dst, expected) << "width " << c.width << " from " << c.from_x << " to "
								 << c.to_x;
	}
}

TEST(VoxelManipulator, ReleasedBuffersServeTheNextAreaThatFits)
{
	const VoxelArea area(v3s16(0, 0, 0), v3s16(15, 15, 15));
	VoxelManipulator first;
	first.addArea(area);
	first.copyFrom(std::vector<MapNode>(4096, MapNode(42)).data(), false, area,
			v3s16(0, 0, 0), v3s16(0, 0, 0), v3s16(16, 16, 16));
	const MapNode *nodes = first.m_nodes.get();
	VoxelBuffers buffers = first.releaseBuffers();
	EXPECT_TRUE(first.m_area.hasEmptyExtent());
	EXPECT_EQ(first.m_nodes, nullptr);
	EXPECT_EQ(buffers.nodes.get(), nodes);
	EXPECT_EQ(buffers.volume, 4096u);

	// A smaller area elsewhere is laid out in them, every voxel without
	// data again.
	VoxelManipulator second;
	second.reuseBuffers(std::move(buffers));
	const VoxelArea smaller(v3s16(100, -5, 3), v3s16(107, 2, 10));
	second.addArea(smaller);
	EXPECT_EQ(second.m_nodes.get(), nodes);
	EXPECT_EQ(second.m_area, smaller);
	for (s32 i = 0; i < smaller.getVolume(); i++)
		ASSERT_EQ(second.m_voxel_flags[i], VOXELFLAG_INEXISTENT) << i;
	EXPECT_FALSE(second.exists(v3s16(100, -5, 3)));
	// Growing past them moves to new arrays and keeps what it holds.
	second.m_nodes[smaller.index(101, 0, 4)] = MapNode(7);
	second.m_voxel_flags[smaller.index(101, 0, 4)] = 0;
	second.addArea(VoxelArea(v3s16(100, -5, 3), v3s16(130, 2, 10)));
	EXPECT_EQ(second.getNodeNoExNoEmerge(v3s16(101, 0, 4)), MapNode(7));

	// Buffers too small for the area are not used, and handed back by the
	// manipulator that did not need them when it has none of its own.
	VoxelBuffers small = second.releaseBuffers();
	const MapNode *small_nodes = small.nodes.get();
	VoxelManipulator third;
	third.reuseBuffers(std::move(small));
	VoxelBuffers unused = third.releaseBuffers();
	EXPECT_EQ(unused.nodes.get(), small_nodes);
	third.reuseBuffers(std::move(unused));
	third.addArea(VoxelArea(v3s16(0, 0, 0), v3s16(40, 40, 40)));
	EXPECT_NE(third.m_nodes.get(), small_nodes);
	EXPECT_EQ(third.m_voxel_flags[third.m_area.index(40, 40, 40)], VOXELFLAG_INEXISTENT);
}

TEST(VoxelManipulator, PrintShowsContentAndMissingData)
{
	NodeDefManager ndef;
	VoxelManipulator vm;
	vm.addArea(VoxelArea(v3s16(0, 0, 0), v3s16(2, 2, 0)));
	const MapNode nodes[9] = {MapNode(1), MapNode(2), MapNode(300), MapNode(4),
			MapNode(5), MapNode(6), MapNode(7), MapNode(8), MapNode(9)};
	vm.copyFrom(nodes, false, VoxelArea(v3s16(0, 0, 0), v3s16(2, 2, 0)), v3s16(0, 0, 0),
			v3s16(0, 0, 0), v3s16(3, 3, 1));
	vm.m_voxel_flags[vm.m_area.index(1, 1, 0)] = VOXELFLAG_INEXISTENT;
	std::ostringstream os;
	vm.print(os, &ndef);
	EXPECT_EQ(os.str(), "size: 3x3x1 offset: (0,0,0)\n"
			"^     789 \n"
			"|     4N6 \n"
			"y x-> 12X \n");
}

} // namespace
