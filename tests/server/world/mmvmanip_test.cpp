// The map voxel manipulator over a map whose blocks are made by hand, and
// over a server map that loads missing blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/system/exceptions.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_map_fixture.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/map/mmvmanip.h"

namespace
{

class MMVManipTest : public ::testing::Test
{
protected:
	MMVManipTest() : map(&game), nodes(game) {}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	vxtest::TestNodes nodes;
};

} // namespace

TEST_F(MMVManipTest, GrowingKeepsDataAndMarksBlocksItCouldNotLoad)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	map.makeBlock(v3s16(0, 1, 0), MapNode(nodes.glass));

	MMVManip vm(&map);
	vm.initialEmerge(v3s16(0, 0, 0), v3s16(0, 1, 0));
	EXPECT_EQ(vm.m_area, VoxelArea(v3s16(0, 0, 0), v3s16(15, 31, 15)));
	vm.m_nodes[vm.m_area.index(1, 1, 1)] = MapNode(nodes.lamp);
	vm.m_dirty = true;

	vm.initialEmerge(v3s16(0, 0, 0), v3s16(0, 2, 0), false);
	EXPECT_EQ(vm.m_area, VoxelArea(v3s16(0, 0, 0), v3s16(15, 47, 15)));
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(1, 1, 1)).getContent(), nodes.lamp)
			<< "blocks held with data are not copied again";
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(5, 20, 5)).getContent(), nodes.glass);
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(5, 40, 5)).getContent(), CONTENT_IGNORE);
	EXPECT_FALSE(vm.exists(v3s16(5, 40, 5)));
	EXPECT_TRUE(vm.m_dirty) << "only the first emerge clears it";

	const std::map<v3s16, bool> covered = vm.getCoveredBlocks();
	EXPECT_EQ(covered, (std::map<v3s16, bool>{
			{v3s16(0, 0, 0), true}, {v3s16(0, 1, 0), true}, {v3s16(0, 2, 0), false}}));

	std::map<v3s16, MapBlock *> touched;
	vxtest::LogCapture warnings(LL_WARNING);
	vm.blitBackAll(&touched);
	EXPECT_TRUE(warnings.lines().empty());
	EXPECT_EQ(touched.size(), 2u);
	EXPECT_EQ(touched.count(v3s16(0, 0, 0)) + touched.count(v3s16(0, 1, 0)), 2u);
	MapBlock *b0 = map.getBlockNoCreateNoEx(v3s16(0, 0, 0));
	EXPECT_EQ(b0->getNodeNoCheck(1, 1, 1).getContent(), nodes.lamp);
	EXPECT_EQ(b0->getModified(), MOD_STATE_WRITE_NEEDED);
	EXPECT_NE(b0->getModifiedReason() & MOD_REASON_VMANIP, 0u);
}

TEST_F(MMVManipTest, FirstEmergeClearsDirtyAndBlocksItCannotWriteAreSkipped)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	MMVManip vm(&map);
	vm.m_dirty = true;
	vm.initialEmerge(v3s16(0, 0, 0), v3s16(1, 0, 0));
	EXPECT_FALSE(vm.m_dirty);

	// A block the manipulator holds with data, gone from the map.
	MMVManip other(&map);
	other.initialEmerge(v3s16(0, 0, 0), v3s16(0, 0, 0));
	vxtest::TestMap empty(&game);
	other.reparent(&empty);
	vxtest::LogCapture warnings(LL_WARNING);
	other.blitBackAll(nullptr);
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{
			"blitBackAll: Couldn't load block (0,0,0) to write data to map"});
}

TEST_F(MMVManipTest, GeneratedBlocksStayWhenAsked)
{
	MapBlock *done = map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	done->setGenerated(true);
	MapBlock *fresh = map.makeBlock(v3s16(1, 0, 0), MapNode(nodes.stone));
	done->markClean();

	MMVManip vm(&map);
	vm.initialEmerge(v3s16(0, 0, 0), v3s16(1, 0, 0));
	for (s32 i = 0; i < vm.m_area.getVolume(); i++)
		vm.m_nodes[i] = MapNode(nodes.glass);
	std::map<v3s16, MapBlock *> touched;
	vm.blitBackAll(&touched, false);
	EXPECT_EQ(done->getNodeNoCheck(0, 0, 0).getContent(), nodes.stone);
	EXPECT_EQ(done->getModified(), MOD_STATE_CLEAN);
	EXPECT_EQ(fresh->getNodeNoCheck(0, 0, 0).getContent(), nodes.glass);
	EXPECT_EQ(touched.size(), 1u);
}

TEST_F(MMVManipTest, ClonesAreOrphansWithTheirOwnCopy)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone));
	MMVManip vm(&map);
	vm.initialEmerge(v3s16(0, 0, 0), v3s16(0, 0, 0));
	vm.m_dirty = true;

	std::unique_ptr<MMVManip> copy = vm.clone();
	EXPECT_TRUE(copy->isOrphan());
	EXPECT_FALSE(vm.isOrphan());
	EXPECT_EQ(copy->m_area, vm.m_area);
	EXPECT_TRUE(copy->m_dirty);
	copy->m_nodes[0] = MapNode(nodes.glass);
	EXPECT_EQ(vm.m_nodes[0].getContent(), nodes.stone);
	EXPECT_EQ(copy->getCoveredBlocks(), vm.getCoveredBlocks());

	// An orphan neither loads nor writes back.
	EXPECT_THROW(copy->initialEmerge(v3s16(1, 0, 0), v3s16(1, 0, 0)), BaseException);
	EXPECT_THROW(copy->blitBackAll(nullptr), BaseException);

	copy->reparent(&map);
	EXPECT_FALSE(copy->isOrphan());
	copy->blitBackAll(nullptr);
	EXPECT_EQ(map.getNode(v3s16(0, 0, 0)).getContent(), nodes.glass);

	MMVManip empty(&map);
	EXPECT_EQ(empty.clone()->m_nodes, nullptr);
}

TEST_F(MMVManipTest, TrackedSlotsAreClearedWhenTheManipulatorGoes)
{
	MMVManip *a = nullptr, *b = nullptr, *c = nullptr;
	{
		MMVManip vm(&map);
		a = b = c = &vm;
		vm.addTrackedRef(&a);
		const size_t pos_b = vm.addTrackedRef(&b);
		vm.addTrackedRef(&c);
		vm.removeTrackedRef(pos_b);
		vm.removeTrackedRef(99);
	}
	EXPECT_EQ(a, nullptr);
	EXPECT_NE(b, nullptr) << "no longer tracked";
	EXPECT_EQ(c, nullptr);
}

TEST_F(MMVManipTest, AreasMustCoverWholeBlocksAndStayBounded)
{
	MMVManip vm(&map);
	EXPECT_TRUE(vm.getCoveredBlocks().empty());
	vm.addArea(VoxelArea(v3s16(1, 0, 0), v3s16(16, 15, 15)));
	try {
		vm.getCoveredBlocks();
		ADD_FAILURE() << "no exception";
	} catch (BaseException &e) {
		EXPECT_STREQ(e.what(), "MMVManip not block-aligned");
	}
	EXPECT_THROW(vm.blitBackAll(nullptr), BaseException);

	MMVManip huge(&map);
	try {
		huge.initialEmerge(v3s16(-100, -100, -100), v3s16(100, 100, 100), false);
		ADD_FAILURE() << "no exception";
	} catch (BaseException &e) {
		EXPECT_STREQ(e.what(),
				"VoxelManipulator: Area volume exceeds allowed value of 150000000");
	}
	EXPECT_TRUE(huge.m_area.hasEmptyExtent());
}

TEST(MMVManipServer, MissingBlocksAreLoadedOrMadeWithinTheLimit)
{
	vxtest::ServerMapWorld world("dummy");
	ServerMap &map = world.open();
	MMVManip vm(&map);
	vm.initialEmerge(v3s16(1936, 0, 0), v3s16(1938, 0, 0));
	EXPECT_NE(map.getBlockNoCreateNoEx(v3s16(1937, 0, 0)), nullptr);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(1938, 0, 0)), nullptr);
	const auto covered = vm.getCoveredBlocks();
	EXPECT_TRUE(covered.at(v3s16(1937, 0, 0)));
	EXPECT_FALSE(covered.at(v3s16(1938, 0, 0)));

	// Writing back loads (here: makes) a block that left the map.
	map.save(MOD_STATE_CLEAN);
	ASSERT_TRUE(map.deleteBlock(v3s16(1936, 0, 0)));
	vxtest::LogCapture verbose(LL_VERBOSE);
	std::map<v3s16, MapBlock *> touched;
	vm.blitBackAll(&touched);
	EXPECT_EQ(touched.size(), 2u);
	EXPECT_NE(map.getBlockNoCreateNoEx(v3s16(1936, 0, 0)), nullptr);
	const auto lines = verbose.lines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(),
			"blitBackAll: 1 blocks had to be loaded for writing"), 1);
}
