// Node metadata and timers by world position, and block unloading.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/log_capture.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/map/map.h"

namespace
{

struct MapUnloadTest : testing::Test
{
	vxtest::MapGameDef game;
	vxtest::TestMap map{&game};

	NodeMetadata *newMeta(const std::string &key, const std::string &value)
	{
		auto *meta = new NodeMetadata(game.getItemDefManager());
		meta->setString(key, value);
		return meta;
	}
	static std::string get(const NodeMetadata *meta, const std::string &key)
	{
		std::string place;
		return meta->getString(key, &place);
	}
};

TEST_F(MapUnloadTest, MetadataByWorldPosition)
{
	map.makeBlock(v3s16(-1, 0, 0), MapNode(CONTENT_AIR));
	EXPECT_EQ(map.getNodeMetadata(v3s16(-1, 0, 0)), nullptr);
	ASSERT_TRUE(map.setNodeMetadata(v3s16(-1, 0, 0), newMeta("k", "first")));
	NodeMetadata *first = map.getNodeMetadata(v3s16(-1, 0, 0));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(get(first, "k"), "first");
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(-1, 0, 0))->m_node_metadata.get(v3s16(15, 0, 0)),
			first);

	// Replaced metadata stays readable, and empty, until the next update.
	ASSERT_TRUE(map.setNodeMetadata(v3s16(-1, 0, 0), newMeta("k", "second")));
	EXPECT_EQ(get(map.getNodeMetadata(v3s16(-1, 0, 0)), "k"), "second");
	EXPECT_EQ(get(first, "k"), "");
	EXPECT_EQ(map.removedMetadataCount(), 1u);

	NodeMetadata *second = map.getNodeMetadata(v3s16(-1, 0, 0));
	map.removeNodeMetadata(v3s16(-1, 0, 0));
	EXPECT_EQ(map.getNodeMetadata(v3s16(-1, 0, 0)), nullptr);
	EXPECT_TRUE(second->empty());
	EXPECT_EQ(map.removedMetadataCount(), 2u);

	map.timerUpdate(0.0f, 100.0f, -1);
	EXPECT_EQ(map.removedMetadataCount(), 0u);
}

TEST_F(MapUnloadTest, StoringTheStoredMetadataAgainChangesNothing)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	ASSERT_TRUE(map.setNodeMetadata(v3s16(1, 2, 3), newMeta("k", "v")));
	NodeMetadata *meta = map.getNodeMetadata(v3s16(1, 2, 3));
	EXPECT_TRUE(map.setNodeMetadata(v3s16(1, 2, 3), meta));
	EXPECT_EQ(map.removedMetadataCount(), 0u);
	map.timerUpdate(0.0f, 100.0f, -1);
	ASSERT_EQ(map.getNodeMetadata(v3s16(1, 2, 3)), meta);
	EXPECT_EQ(get(meta, "k"), "v");
}

TEST_F(MapUnloadTest, MissingBlocksAreReported)
{
	vxtest::LogCapture info(LL_INFO);
	vxtest::LogCapture warnings(LL_WARNING);
	auto *meta = newMeta("k", "v");
	EXPECT_FALSE(map.setNodeMetadata(v3s16(0, -1, 0), meta));
	delete meta; // still the caller's
	EXPECT_EQ(map.getNodeMetadata(v3s16(0, -17, 0)), nullptr);
	map.removeNodeMetadata(v3s16(0, 0, 0));
	const NodeTimer t = map.getNodeTimer(v3s16(5, 5, -20));
	EXPECT_EQ(t.timeout, 0.0f);
	EXPECT_EQ(t.elapsed, 0.0f);
	EXPECT_EQ(t.position, v3s16(0, 0, 0));
	map.setNodeTimer(NodeTimer(1.0f, 0.0f, v3s16(0, 0, 0)));
	map.removeNodeTimer(v3s16(0, 0, 0));

	EXPECT_EQ(info.lines(), (std::vector<std::string>{
			"Map::setNodeMetadata(): Need to emerge (0,-1,0)",
			"Map::getNodeMetadata(): Need to emerge (0,-2,0)",
			"Map::getNodeTimer(): Need to emerge (0,0,-2)",
			"Map::setNodeTimer(): Need to emerge (0,0,0)",
	}));
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"Map::setNodeMetadata(): Block not found",
			"Map::getNodeMetadata(): Block not found",
			"Map::removeNodeMetadata(): Block not found",
			"Map::getNodeTimer(): Block not found",
			"Map::setNodeTimer(): Block not found",
			"Map::removeNodeTimer(): Block not found",
	}));
}

TEST_F(MapUnloadTest, TimersByWorldPosition)
{
	MapBlock *block = map.makeBlock(v3s16(-1, -1, -1), MapNode(CONTENT_AIR));
	const v3s16 p(-2, -3, -4);
	NodeTimer none = map.getNodeTimer(p);
	EXPECT_EQ(none.timeout, 0.0f);
	EXPECT_EQ(none.position, p);

	map.setNodeTimer(NodeTimer(5.0f, 1.0f, p));
	map.setNodeTimer(NodeTimer(7.0f, 2.0f, p)); // replaces the first
	EXPECT_EQ(block->m_node_timers.size(), 1u);
	const NodeTimer t = map.getNodeTimer(p);
	EXPECT_EQ(t.timeout, 7.0f);
	EXPECT_EQ(t.elapsed, 2.0f);
	EXPECT_EQ(t.position, p);
	EXPECT_EQ(block->m_node_timers.get(v3s16(14, 13, 12)).timeout, 7.0f);

	map.removeNodeTimer(p);
	EXPECT_EQ(map.getNodeTimer(p).timeout, 0.0f);
}

TEST_F(MapUnloadTest, NodesWithMetadataInABox)
{
	map.makeBlocks(v3s16(-1, 0, 0), v3s16(0, 0, 1), MapNode(CONTENT_AIR));
	// On the faces of the box, and just outside it.
	const v3s16 inside[] = {v3s16(-16, 0, 0), v3s16(0, 5, 16), v3s16(3, 3, 31)};
	const v3s16 outside[] = {v3s16(-16, 6, 0), v3s16(4, 4, 4), v3s16(-1, 15, 31)};
	for (v3s16 p : inside)
		ASSERT_TRUE(map.setNodeMetadata(p, newMeta("x", "1")));
	for (v3s16 p : outside)
		ASSERT_TRUE(map.setNodeMetadata(p, newMeta("x", "1")));

	// The corners in either order, and a box that reaches unloaded blocks.
	std::vector<v3s16> found = map.findNodesWithMetadata(v3s16(-16, 5, 0), v3s16(3, -20, 31));
	EXPECT_EQ(found, map.findNodesWithMetadata(v3s16(3, -20, 31), v3s16(-16, 5, 0)));
	std::sort(found.begin(), found.end());
	EXPECT_EQ(found, std::vector<v3s16>(std::begin(inside), std::end(inside)));
}

TEST_F(MapUnloadTest, WithoutSectorsNothingIsLogged)
{
	vxtest::LogCapture info(LL_INFO);
	map.timerUpdate(1.0f, 10.0f, 5);
	EXPECT_TRUE(info.lines().empty());
	EXPECT_EQ(map.begin_saves, 1);
	EXPECT_EQ(map.end_saves, 1);
	ASSERT_EQ(map.metrics.size(), 1u);
	EXPECT_EQ(map.metrics[0].saved, 0u);
	EXPECT_EQ(map.metrics[0].all, 0u);
}

TEST_F(MapUnloadTest, ALimitUnloadsTheLongestIdleFirst)
{
	// 25 clean blocks, none idle long enough to go on its own.
	for (s16 i = 0; i < 25; i++)
		map.makeBlock(v3s16(i % 5, 0, i / 5), MapNode(CONTENT_AIR))->addUsageTime(i);
	vxtest::LogCapture info(LL_INFO);
	std::vector<v3s16> unloaded;
	map.timerUpdate(0.5f, 1000.0f, 10, &unloaded);

	ASSERT_EQ(unloaded.size(), 15u);
	for (s16 i = 10; i < 25; i++)
		EXPECT_NE(std::find(unloaded.begin(), unloaded.end(), v3s16(i % 5, 0, i / 5)),
				unloaded.end()) << i;
	for (s16 i = 0; i < 10; i++) {
		MapBlock *b = map.getBlockNoCreateNoEx(v3s16(i % 5, 0, i / 5));
		ASSERT_NE(b, nullptr) << i;
		EXPECT_EQ(b->getUsageTime(), i + 0.5f);
	}
	EXPECT_EQ(map.sectorCount(), 10u);
	EXPECT_EQ(info.lines(), (std::vector<std::string>{
			"TestMap: Unloaded 15 blocks from memory, of which 0 were written, "
			"10 blocks in memory, 0 locked."}));
	EXPECT_EQ(map.metrics.back().all, 10u);
}

TEST_F(MapUnloadTest, ReferencedBlocksStayAndCountAsLocked)
{
	MapBlock *held = map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	held->grabRef();
	held->addUsageTime(1e6f);
	map.makeBlock(v3s16(0, 1, 0), MapNode(CONTENT_AIR));
	vxtest::LogCapture info(LL_INFO);

	map.timerUpdate(0.0f, 10.0f, 0);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 0, 0)), held);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 1, 0)), nullptr);
	EXPECT_EQ(info.lines(), (std::vector<std::string>{
			"TestMap: Unloaded 1 blocks from memory, of which 0 were written, "
			"1 blocks in memory, 1 locked."}));

	// Without a limit it simply stays.
	map.timerUpdate(100.0f, 10.0f, -1);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 0, 0)), held);
	held->dropRef();
	map.unloadUnreferencedBlocks();
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 0, 0)), nullptr);
	EXPECT_EQ(map.sectorCount(), 0u);
}

// Both ways of unloading: without a limit and under one.
class MapSaveTest : public MapUnloadTest, public testing::WithParamInterface<s32>
{};

TEST_P(MapSaveTest, ModifiedBlocksAreSavedFirst)
{
	MapBlock *dirty = map.makeBlock(v3s16(2, 0, 0), MapNode(CONTENT_AIR));
	dirty->setNode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	map.makeBlock(v3s16(3, 0, 0), MapNode(CONTENT_AIR));
	vxtest::LogCapture info(LL_INFO);
	std::vector<v3s16> unloaded;
	map.timerUpdate(20.0f, 10.0f, GetParam(), &unloaded);

	EXPECT_EQ(map.saved, std::vector<v3s16>{v3s16(2, 0, 0)});
	EXPECT_EQ(unloaded.size(), 2u);
	EXPECT_EQ(map.sectorCount(), 0u);
	const std::vector<std::string> lines = info.lines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "TestMap: Unloaded 2 blocks from memory, of which 1 were written, "
			"0 blocks in memory, 0 locked.");
	EXPECT_EQ(lines[1], "TestMap: Blocks modified by: ");
	EXPECT_NE(lines[2].find("setNode"), std::string::npos);
}

TEST_P(MapSaveTest, AFailedSaveKeepsBlockAndSector)
{
	MapBlock *dirty = map.makeBlock(v3s16(2, 0, 0), MapNode(CONTENT_AIR));
	dirty->setNode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	map.fail_saves = true;
	std::vector<v3s16> unloaded;
	map.timerUpdate(20.0f, 10.0f, GetParam(), &unloaded);
	EXPECT_TRUE(unloaded.empty());
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 0, 0)), dirty);
	EXPECT_EQ(map.sectorCount(), 1u);
	EXPECT_EQ(map.metrics.back().all, 1u);

	// Tried again next time.
	map.fail_saves = false;
	map.timerUpdate(20.0f, 10.0f, GetParam(), &unloaded);
	EXPECT_EQ(map.save_attempts, (std::vector<v3s16>{v3s16(2, 0, 0), v3s16(2, 0, 0)}));
	EXPECT_EQ(unloaded, std::vector<v3s16>{v3s16(2, 0, 0)});
	EXPECT_EQ(map.sectorCount(), 0u);
}

// A database may take every write and then refuse the commit (a full
// disk): the written blocks must still be in memory, modified, afterwards.
TEST_P(MapSaveTest, ARefusedCommitKeepsTheWrittenBlocks)
{
	MapBlock *dirty = map.makeBlock(v3s16(2, 0, 0), MapNode(CONTENT_AIR));
	dirty->setNode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	MapBlock *dirty_too = map.makeBlock(v3s16(2, 0, 5), MapNode(CONTENT_AIR));
	dirty_too->markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_TIMESTAMP);
	map.makeBlock(v3s16(3, 0, 0), MapNode(CONTENT_AIR));
	map.fail_commits = true;
	std::vector<v3s16> unloaded;
	map.timerUpdate(20.0f, 10.0f, GetParam(), &unloaded);

	EXPECT_EQ(map.saved.size(), 2u);
	// Only the clean block went.
	EXPECT_EQ(unloaded, std::vector<v3s16>{v3s16(3, 0, 0)});
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 0, 0)), dirty);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 0, 5)), dirty_too);
	EXPECT_EQ(dirty->getModified(), MOD_STATE_WRITE_NEEDED);
	EXPECT_EQ(dirty_too->getModified(), MOD_STATE_WRITE_AT_UNLOAD);
	EXPECT_EQ(map.sectorCount(), 2u);
	EXPECT_EQ(map.metrics.back().saved, 0u);
	EXPECT_EQ(map.metrics.back().all, 2u);

	// Once the commit goes through they are written again and leave.
	map.fail_commits = false;
	unloaded.clear();
	map.timerUpdate(20.0f, 10.0f, GetParam(), &unloaded);
	EXPECT_EQ(map.saved.size(), 4u);
	std::sort(unloaded.begin(), unloaded.end());
	EXPECT_EQ(unloaded, (std::vector<v3s16>{v3s16(2, 0, 0), v3s16(2, 0, 5)}));
	EXPECT_EQ(map.sectorCount(), 0u);
	EXPECT_EQ(map.metrics.back().saved, 2u);
}

TEST_P(MapSaveTest, AMapThatMayNotSaveUnloadsWithoutSaving)
{
	map.may_save = false;
	MapBlock *dirty = map.makeBlock(v3s16(2, 0, 0), MapNode(CONTENT_AIR));
	dirty->setNode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	vxtest::LogCapture info(LL_INFO);
	map.timerUpdate(20.0f, 10.0f, GetParam());
	EXPECT_TRUE(map.save_attempts.empty());
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 0, 0)), nullptr);
	EXPECT_EQ(info.lines(), (std::vector<std::string>{
			"TestMap: Unloaded 1 blocks from memory, 0 blocks in memory, 0 locked."}));
}

INSTANTIATE_TEST_SUITE_P(Limits, MapSaveTest, testing::Values(-1, 0));

} // namespace
