// Map blocks in memory: the modification state and its reasons, uniform
// blocks and the all-air cache on server and client, node timers, the
// object limit and copies through a voxel manipulator.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/settings/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/nodes/voxel.h"

using vxtest::LogCapture;
using vxtest::fill;
using vxtest::TestGameDef;

namespace
{

StaticObject object(const std::string &data)
{
	StaticObject o;
	o.type = 7;
	o.data = data;
	return o;
}

TEST(MapBlock, NewBlockIsIgnoreAndClean)
{
	TestGameDef server;
	MapBlock block(v3s16(1, -2, 3), &server);
	EXPECT_EQ(block.getOriginNode(), v3s16(16, -32, 48));
	EXPECT_EQ(block.getNodeNoCheck(5, 6, 7), MapNode(CONTENT_IGNORE));
	EXPECT_FALSE(block.isMonoBlock());
	EXPECT_FALSE(block.isGenerated());
	EXPECT_EQ(block.getLightingComplete(), 0xFFFF);
	EXPECT_EQ(block.getTimestamp(), BLOCK_TIMESTAMP_UNDEFINED);
	EXPECT_EQ(block.getDiskTimestamp(), BLOCK_TIMESTAMP_UNDEFINED);
	EXPECT_EQ(block.getModified(), MOD_STATE_CLEAN);
	EXPECT_EQ(block.getModifiedReason(), 0u);

	block.setNode(v3s16(15, 15, 15), MapNode(CONTENT_AIR, 1, 2));
	EXPECT_EQ(block.getNodeNoEx(v3s16(15, 15, 15)), MapNode(CONTENT_AIR, 1, 2));
	for (v3s16 outside : {v3s16(16, 0, 0), v3s16(0, -1, 0), v3s16(0, 0, 16)})
		EXPECT_EQ(block.getNodeNoEx(outside), MapNode(CONTENT_IGNORE));
}

TEST(MapBlock, MarkModifiedRaisesButNeverLowersTheState)
{
	TestGameDef server;
	MapBlock block(v3s16(0, 0, 0), &server);
	block.setTimestampQuiet(500);
	block.m_contents = {1, 2};

	block.markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_TIMESTAMP);
	EXPECT_EQ(block.getModified(), MOD_STATE_WRITE_AT_UNLOAD);
	EXPECT_EQ(block.getDiskTimestamp(), 500u);
	EXPECT_EQ(block.m_contents.size(), 2u) << "only WRITE_NEEDED empties the cache";

	// Raising replaces the reasons and takes the timestamp for the disk.
	block.setTimestampQuiet(600);
	block.markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
	EXPECT_EQ(block.getModifiedReason(), (u32)MOD_REASON_SET_NODE);
	EXPECT_EQ(block.getDiskTimestamp(), 600u);
	EXPECT_TRUE(block.m_contents.empty());

	// A lower state changes nothing; the same state adds its reason.
	block.setTimestampQuiet(700);
	block.markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_TIMESTAMP);
	EXPECT_EQ(block.getModifiedReason(), (u32)MOD_REASON_SET_NODE);
	block.markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_CLEAR_ALL_OBJECTS);
	EXPECT_EQ(block.getModified(), MOD_STATE_WRITE_NEEDED);
	EXPECT_EQ(block.getDiskTimestamp(), 600u);
	EXPECT_EQ(block.getModifiedReasonString(), "setNode, clearAllObjects");

	block.markClean();
	EXPECT_EQ(block.getModified(), MOD_STATE_CLEAN);
	EXPECT_EQ(block.getModifiedReasonString(), "");

	block.markModified(MOD_STATE_WRITE_NEEDED, 0x7FFFF);
	EXPECT_EQ(block.getModifiedReasonString(),
			"reallocate or initial, setIsUnderground, setLightingComplete, setGenerated, "
			"setNode, setTimestamp, reportMetadataChange, clearAllObjects, "
			"Timestamp expired (step), addActiveObjectRaw, removeRemovedObjects: remove, "
			"removeRemovedObjects: deactivate, objects cleared due to overflow, "
			"deactivateFarObjects: static data moved in, deactivateFarObjects: static "
			"data moved out, deactivateFarObjects: static data changed, finishBlockMake: "
			"expireIsAir, MMVManip::blitBackAll, unknown");
}

TEST(MapBlock, SettersMarkWithTheirReasons)
{
	TestGameDef server;
	const struct
	{
		std::function<void(MapBlock &)> change;
		u16 state;
		u32 reason;
	} cases[] = {
		{[](MapBlock &b) { b.setIsUnderground(true); }, MOD_STATE_WRITE_NEEDED,
				MOD_REASON_SET_IS_UNDERGROUND},
		{[](MapBlock &b) { b.setGenerated(true); }, MOD_STATE_WRITE_NEEDED,
				MOD_REASON_SET_GENERATED},
		{[](MapBlock &b) { b.setTimestamp(5); }, MOD_STATE_WRITE_AT_UNLOAD,
				MOD_REASON_SET_TIMESTAMP},
		{[](MapBlock &b) { b.setLightingComplete(LIGHTBANK_NIGHT, 2, false); },
				MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_LIGHTING_COMPLETE},
		// Already complete: no change, no mark.
		{[](MapBlock &b) { b.setLightingComplete(LIGHTBANK_DAY, 2, true); },
				MOD_STATE_CLEAN, 0},
		{[](MapBlock &b) { b.setTimestampQuiet(5); }, MOD_STATE_CLEAN, 0},
	};
	for (const auto &c : cases) {
		MapBlock block(v3s16(0, 0, 0), &server);
		c.change(block);
		EXPECT_EQ(block.getModified(), c.state) << c.reason;
		EXPECT_EQ(block.getModifiedReason(), c.reason);
	}

	MapBlock block(v3s16(0, 0, 0), &server);
	block.setLightingComplete(LIGHTBANK_NIGHT, 2, false);
	block.setLightingComplete(LIGHTBANK_DAY, 5, false);
	EXPECT_EQ(block.getLightingComplete(), 0xFFFF & ~(1 << 8) & ~(1 << 5));
}

TEST(MapBlock, ServerShrinksUniformBlocksAndClientsNever)
{
	TestGameDef server;
	MapBlock block(v3s16(0, 0, 0), &server);
	fill(block, MapNode(CONTENT_AIR));
	block.tryShrinkNodes();
	EXPECT_TRUE(block.isMonoBlock());
	EXPECT_TRUE(block.isAllAir());
	EXPECT_EQ(block.getNodeNoCheck(9, 9, 9), MapNode(CONTENT_AIR));

	// Writing a node expands it; the others keep the former node.
	block.setNode(v3s16(1, 2, 3), MapNode(CONTENT_AIR, 5));
	EXPECT_FALSE(block.isMonoBlock());
	EXPECT_EQ(block.getNodeNoCheck(1, 2, 3), MapNode(CONTENT_AIR, 5));
	EXPECT_EQ(block.getNodeNoCheck(0, 0, 0), MapNode(CONTENT_AIR));
	// A difference in param1 alone prevents shrinking.
	block.tryShrinkNodes();
	EXPECT_FALSE(block.isMonoBlock());

	TestGameDef client(TestGameDef::CLIENT);
	MapBlock client_block(v3s16(0, 0, 0), &client);
	fill(client_block, MapNode(CONTENT_AIR));
	client_block.tryShrinkNodes();
	EXPECT_FALSE(client_block.isMonoBlock());
}

TEST(MapBlock, AllAirCacheIsRecomputedOnlyAfterExpiry)
{
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	MapBlock block(v3s16(0, 0, 0), &server);
	fill(block, MapNode(CONTENT_AIR));
	EXPECT_TRUE(block.isAllAir());
	block.setNode(v3s16(4, 4, 4), MapNode(stone));
	EXPECT_TRUE(block.isAllAir()) << "setNode leaves expiring to the map";
	block.expireIsAirCache();
	EXPECT_FALSE(block.isAllAir());
}

TEST(MapBlock, TimersReArmOrStopWhenTheBlockIsOrphaned)
{
	TestGameDef server;
	MapBlock block(v3s16(1, 0, 0), &server);
	block.setNode(v3s16(1, 1, 1), MapNode(CONTENT_AIR, 3));
	block.m_node_timers.insert(NodeTimer(1.0f, 0.0f, v3s16(1, 1, 1)));
	block.m_node_timers.insert(NodeTimer(1.0f, 0.0f, v3s16(2, 2, 2)));

	std::vector<v3s16> seen;
	block.step(1.5f, [&](v3s16 p, MapNode n, NodeTimer t) {
		seen.push_back(p);
		if (p == v3s16(17, 1, 1)) {
			EXPECT_EQ(n, MapNode(CONTENT_AIR, 3));
			EXPECT_NEAR(t.elapsed, 1.5f, 1e-5f);
			return true;
		}
		return false;
	});
	EXPECT_EQ(seen, (std::vector<v3s16>{v3s16(17, 1, 1), v3s16(18, 2, 2)}));
	const NodeTimer again = block.m_node_timers.get(v3s16(1, 1, 1));
	EXPECT_FLOAT_EQ(again.timeout, 1.0f);
	EXPECT_FLOAT_EQ(again.elapsed, 0.0f);
	EXPECT_EQ(block.m_node_timers.get(v3s16(2, 2, 2)).timeout, 0.0f);

	// A callback that orphans the block stops the other timers.
	block.m_node_timers.insert(NodeTimer(0.5f, 0.0f, v3s16(3, 3, 3)));
	seen.clear();
	block.step(1.0f, [&](v3s16 p, MapNode, NodeTimer) {
		seen.push_back(p);
		block.setOrphan();
		return false;
	});
	EXPECT_EQ(seen.size(), 1u);
}

class MapBlockObjects : public ::testing::Test
{
protected:
	void store(MapBlock &block, int count)
	{
		for (int i = 0; i < count; i++)
			block.m_static_objects.insert(0, object("o"));
	}

	std::unique_ptr<Settings> m_global{Settings::createLayer(SL_GLOBAL)};
	TestGameDef server;
};

TEST_F(MapBlockObjects, ActivationHonoursTheLimitOfAtLeast256)
{
	MapBlock empty(v3s16(0, 0, 0), &server);
	EXPECT_FALSE(empty.onObjectsActivation());

	const struct
	{
		const char *setting;
		int stored;
		bool activated;
	} cases[] = {
		{nullptr, 256, true},
		{nullptr, 257, false},
		{"64", 257, false},
		{"1000", 300, true},
	};
	for (const auto &c : cases) {
		if (c.setting)
			g_settings->set("max_objects_per_block", c.setting);
		else
			g_settings->remove("max_objects_per_block");
		MapBlock block(v3s16(1, 2, 3), &server);
		store(block, c.stored);
		LogCapture errors(LL_ERROR);
		EXPECT_EQ(block.onObjectsActivation(), c.activated) << c.stored;
		if (c.activated) {
			EXPECT_EQ(block.m_static_objects.getStoredSize(), (size_t)c.stored);
			EXPECT_EQ(block.getModified(), MOD_STATE_CLEAN);
		} else {
			EXPECT_EQ(block.m_static_objects.getStoredSize(), 0u);
			EXPECT_EQ(block.getModifiedReason(), (u32)MOD_REASON_TOO_MANY_OBJECTS);
			EXPECT_EQ(errors.lines(), (std::vector<std::string>{
				"suspiciously large amount of objects detected: " +
				std::to_string(c.stored) + " in (1,2,3); removing all of them."}));
		}
	}
}

TEST_F(MapBlockObjects, SavingStopsAtTheLimit)
{
	MapBlock block(v3s16(0, 1, 0), &server);
	EXPECT_TRUE(block.saveStaticObject(0, object("a"), MOD_REASON_UNKNOWN));
	EXPECT_EQ(block.getModified(), MOD_STATE_CLEAN) << "the unknown reason leaves the state";
	EXPECT_TRUE(block.saveStaticObject(12, object("b"), MOD_REASON_STATIC_DATA_ADDED));
	EXPECT_EQ(block.getModifiedReason(), (u32)MOD_REASON_STATIC_DATA_ADDED);
	EXPECT_EQ(block.m_static_objects.getActiveSize(), 1u);

	store(block, 255);
	LogCapture warnings(LL_WARNING);
	EXPECT_FALSE(block.saveStaticObject(0, object("c"), MOD_REASON_STATIC_DATA_ADDED));
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
		"MapBlock::saveStaticObject(): Trying to store id = 0 statically but block "
		"(0,1,0) already contains 256 objects."}));

	block.markClean();
	block.storeActiveObject(99);
	EXPECT_EQ(block.getModified(), MOD_STATE_CLEAN);
	block.storeActiveObject(12);
	EXPECT_EQ(block.getModifiedReason(), (u32)MOD_REASON_REMOVE_OBJECTS_DEACTIVATE);

	block.markClean();
	EXPECT_EQ(block.clearObjects(), 257u);
	EXPECT_EQ(block.getModifiedReason(), (u32)MOD_REASON_CLEAR_ALL_OBJECTS);
	block.markClean();
	EXPECT_EQ(block.clearObjects(), 0u);
	EXPECT_EQ(block.getModified(), MOD_STATE_CLEAN);
}

TEST(MapBlock, CopiesThroughAVoxelManipulator)
{
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	MapBlock block(v3s16(-1, 0, 2), &server);
	fill(block, MapNode(CONTENT_AIR));
	block.setNode(v3s16(3, 4, 5), MapNode(stone, 1, 2));

	VoxelManipulator vm;
	vm.addArea(VoxelArea(v3s16(-16, 0, 32), v3s16(-1, 15, 47)));
	block.copyTo(vm);
	EXPECT_EQ(vm.getNode(v3s16(-13, 4, 37)), MapNode(stone, 1, 2));

	// Back, uniform: the server block shrinks, unmarked.
	vm.m_nodes[vm.m_area.index(-13, 4, 37)] = MapNode(CONTENT_AIR);
	block.markClean();
	block.copyFrom(vm);
	EXPECT_TRUE(block.isMonoBlock());
	EXPECT_EQ(block.getModified(), MOD_STATE_CLEAN);

	// A uniform block copies out as 4096 nodes.
	VoxelManipulator vm2;
	vm2.addArea(VoxelArea(v3s16(-16, 0, 32), v3s16(-1, 15, 47)));
	block.copyTo(vm2);
	EXPECT_EQ(vm2.getNode(v3s16(-1, 15, 47)), MapNode(CONTENT_AIR));
}

// Opacity bits are kept while the content stamp stays: it must move on
// every change of a node's content and may stay for everything else (light
// updates rewrite whole blocks with their contents unchanged).
TEST(MapBlock, ContentStampMovesExactlyWhenContentsMayChange)
{
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	const struct
	{
		const char *change;
		std::function<void(MapBlock &)> apply;
		bool moves;
	} cases[] = {
		{"light of one node", [](MapBlock &b) { b.setNode(v3s16(1, 2, 3), MapNode(CONTENT_AIR, 0x3f, 0)); }, false},
		{"param2 of one node", [](MapBlock &b) { b.setNode(v3s16(1, 2, 3), MapNode(CONTENT_AIR, 0, 5)); }, false},
		{"content of one node", [&](MapBlock &b) { b.setNode(v3s16(1, 2, 3), MapNode(stone)); }, true},
		{"light of a node of a uniform block",
				[&](MapBlock &b) {
					b.tryShrinkNodes();
					ASSERT_TRUE(b.isMonoBlock());
					b.setNode(v3s16(15, 15, 15), MapNode(CONTENT_AIR, 0x3f, 0));
				},
				false},
		{"content of a node of a uniform block",
				[&](MapBlock &b) {
					b.tryShrinkNodes();
					ASSERT_TRUE(b.isMonoBlock());
					b.setNode(v3s16(15, 15, 15), MapNode(stone));
				},
				true},
		{"generated flag", [](MapBlock &b) { b.setGenerated(true); }, false},
		{"marked for metadata", [](MapBlock &b) { b.markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_REPORT_META_CHANGE); }, false},
		{"copied from a voxel manipulator",
				[&](MapBlock &b) {
					VoxelManipulator vm;
					vm.addArea(VoxelArea(v3s16(0, 0, 0), v3s16(15, 15, 15)));
					b.copyTo(vm);
					vm.m_nodes[vm.m_area.index(4, 5, 6)] = MapNode(stone);
					b.copyFrom(vm);
				},
				true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.change);
		MapBlock block(v3s16(0, 0, 0), &server);
		fill(block, MapNode(CONTENT_AIR));
		ASSERT_NE(block.getOpaqueBits(server.getNodeDefManager()).words, nullptr);
		const u64 content = block.getContentStamp(), change = block.getChangeStamp();
		c.apply(block);
		EXPECT_NE(block.getChangeStamp(), change);
		EXPECT_EQ(block.getContentStamp() != content, c.moves);
		// The bits made before the change follow the nodes either way.
		const MapBlock::OpaqueBits bits = block.getOpaqueBits(server.getNodeDefManager());
		ASSERT_NE(bits.words, nullptr);
		for (u32 i = 0; i < MapBlock::nodecount; i++) {
			const v3s16 rel(i % 16, i / 16 % 16, i / 256);
			const bool opaque = block.getNodeNoCheck(rel).getContent() == stone;
			const u32 word = MapBlock::opaqueWord(rel);
			ASSERT_EQ(((bits.words[word] >> MapBlock::opaqueBit(rel)) & 1) != 0, opaque) << i;
			if (opaque)
				ASSERT_NE((bits.occupied >> word) & 1, 0u) << i;
		}
	}
}

// A uniform block answers the rays from its one node: the answer follows
// whichever node the block was last made uniform of.
TEST(MapBlock, UniformBlockOccludesAsItsOneNode)
{
	TestGameDef server;
	const NodeDefManager *ndef = server.getNodeDefManager();
	const content_t stone = server.node("test:stone");
	MapBlock block(v3s16(0, 0, 0), &server);
	for (const auto &[node, occludes] : {std::pair{stone, true}, std::pair{CONTENT_AIR, false},
				 std::pair{stone, true}}) {
		fill(block, MapNode(node));
		block.tryShrinkNodes();
		ASSERT_TRUE(block.isMonoBlock());
		EXPECT_EQ(block.getOpaqueBits(ndef).words, nullptr);
		EXPECT_EQ(block.monoNodeOccludes(ndef, OccluderRule::LightBlocking), occludes)
				<< node;
	}
}

TEST(MapBlock, AnalyzeBlockSummarisesOneLine)
{
	EXPECT_EQ(analyze_block(nullptr), "NULL");
	TestGameDef server;
	MapBlock block(v3s16(1, -2, 30), &server);
	EXPECT_EQ(analyze_block(&block), "( 1,-2,30), CLEAN,           is_gen [ ], is_ug [ ], "
			"lighting_complete: 65535, content {IGNORE (full)}");
	block.setNode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	block.setGenerated(true);
	EXPECT_EQ(analyze_block(&block), "( 1,-2,30), WRITE_NEEDED,    is_gen [X], is_ug [ ], "
			"lighting_complete: 65535, content {IGNORE, AIR}");
	fill(block, MapNode(CONTENT_AIR));
	block.tryShrinkNodes();
	EXPECT_EQ(analyze_block(&block), "( 1,-2,30), WRITE_NEEDED,    is_gen [X], is_ug [ ], "
			"lighting_complete: 65535, content {AIR (full)}");
	const content_t stone = server.node("test:stone");
	fill(block, MapNode(stone));
	EXPECT_EQ(analyze_block(&block), "( 1,-2,30), WRITE_NEEDED,    is_gen [X], is_ug [ ], "
			"lighting_complete: 65535, content {}");
}

} // namespace
