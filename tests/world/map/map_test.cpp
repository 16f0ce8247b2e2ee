#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/map/map.h"
#include "world/map/mapsector.h"

namespace
{

struct MapTest : testing::Test
{
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes{game};
	vxtest::TestMap map{&game};

	NodeMetadata *newMeta(const std::string &key, const std::string &value)
	{
		auto *meta = new NodeMetadata(game.getItemDefManager());
		meta->setString(key, value);
		return meta;
	}
};

TEST_F(MapTest, NodesOutsideLoadedBlocksReadAsIgnore)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.stone, 3, 4));
	bool found = true;
	EXPECT_EQ(map.getNode(v3s16(16, 0, 0), &found), MapNode(CONTENT_IGNORE, 0, 0));
	EXPECT_FALSE(found);
	EXPECT_EQ(map.getNode(v3s16(-31007, 31007, 32767)), MapNode(CONTENT_IGNORE, 0, 0));
	EXPECT_EQ(map.getNode(v3s16(15, 15, 15), &found), MapNode(nodes.stone, 3, 4));
	EXPECT_TRUE(found);
	EXPECT_TRUE(map.isValidPosition(v3s16(0, 15, 0)));
	EXPECT_FALSE(map.isValidPosition(v3s16(0, -1, 0)));
	// The base map never loads or creates.
	EXPECT_EQ(map.Map::emergeBlock(v3s16(5, 5, 5), true), nullptr);
}

TEST_F(MapTest, NegativeNodesBelongToTheBlockBelow)
{
	struct Case
	{
		s16 node;
		s16 block;
		s16 rel;
	};
	for (const Case &c : {Case{-1, -1, 15}, Case{-16, -1, 0}, Case{-17, -2, 15},
				 Case{0, 0, 0}, Case{15, 0, 15}, Case{16, 1, 0}, Case{-32768, -2048, 0},
				 Case{32767, 2047, 15}}) {
		SCOPED_TRACE(c.node);
		const v3s16 p(c.node, c.node, c.node);
		EXPECT_EQ(getNodeBlockPos(p), v3s16(c.block, c.block, c.block));
		EXPECT_EQ(getNodeRelativePos(p), v3s16(c.rel, c.rel, c.rel));
	}

	MapBlock *block = map.makeBlock(v3s16(-1, -1, -2), MapNode(CONTENT_AIR));
	map.setNode(v3s16(-1, -16, -17), MapNode(nodes.stone));
	EXPECT_EQ(block->getNodeNoCheck(15, 0, 15).getContent(), nodes.stone);
	EXPECT_EQ(map.getNode(v3s16(-1, -16, -17)).getContent(), nodes.stone);
}

TEST_F(MapTest, SetNodeInAnUnloadedBlockThrows)
{
	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	for (const v3s16 &p : {v3s16(16, 0, 0), v3s16(31007, 0, 0), v3s16(-31007, 0, 0)}) {
		try {
			map.setNode(p, MapNode(nodes.stone));
			ADD_FAILURE() << "no exception at " << p.X;
		} catch (const InvalidPositionException &e) {
			EXPECT_STREQ(e.what(),
					"Somebody tried to get/set something in a nonexistent position.");
		}
		std::map<v3s16, MapBlock *> modified;
		EXPECT_THROW(map.addNodeAndUpdate(p, MapNode(nodes.stone), modified),
				InvalidPositionException);
		EXPECT_TRUE(modified.empty());
	}
}

TEST_F(MapTest, IgnoreIsNeverWritten)
{
	MapBlock *block = map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.glass, 0x5a));
	ASSERT_TRUE(map.setNodeMetadata(v3s16(1, 2, 3), newMeta("owner", "sam")));
	vxtest::RecordingRollbackManager rollback;
	game.rollback = &rollback;
	vxtest::LogCapture errors(LL_ERROR);

	map.setNode(v3s16(1, 2, 3), MapNode(CONTENT_IGNORE));
	std::map<v3s16, MapBlock *> modified;
	map.addNodeAndUpdate(v3s16(1, 2, 3), MapNode(CONTENT_IGNORE), modified);

	const std::string line = "Not allowing to place CONTENT_IGNORE while trying to "
			"replace \"test:glass\" at (1,2,3) (block (0,0,0))";
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{line, line}));
	EXPECT_EQ(map.getNode(v3s16(1, 2, 3)), MapNode(nodes.glass, 0x5a));
	EXPECT_EQ(block->getModified(), MOD_STATE_CLEAN);
	// The refused edit leaves the node's metadata, light and history alone.
	ASSERT_NE(map.getNodeMetadata(v3s16(1, 2, 3)), nullptr);
	std::string place;
	EXPECT_EQ(map.getNodeMetadata(v3s16(1, 2, 3))->getString("owner", &place), "sam");
	EXPECT_TRUE(modified.empty());
	EXPECT_TRUE(rollback.actions.empty());
}

TEST_F(MapTest, EqualLightFlagsCarryTheLightOver)
{
	// A node with the same light flags as glass.
	ContentFeatures f;
	f.name = "test:window";
	f.paramtype = CPT_LIGHT;
	f.light_propagates = true;
	f.sunlight_propagates = true;
	const content_t window = game.node(std::move(f));
	const content_t plank = game.node("test:plank");

	map.makeBlock(v3s16(0, 0, 0), MapNode(nodes.glass, 0x7c));
	std::map<v3s16, MapBlock *> modified;
	map.addNodeAndUpdate(v3s16(4, 4, 4), MapNode(window, 0x11, 2), modified);
	EXPECT_EQ(map.getNode(v3s16(4, 4, 4)), MapNode(window, 0x7c, 2));
	ASSERT_EQ(modified.size(), 1u);
	EXPECT_EQ(modified.begin()->first, v3s16(0, 0, 0));

	// Light is not kept in param1 of stone: the caller's param1 is stored.
	map.setNode(v3s16(5, 5, 5), MapNode(nodes.stone, 0x33));
	map.addNodeAndUpdate(v3s16(5, 5, 5), MapNode(plank, 0x44), modified);
	EXPECT_EQ(map.getNode(v3s16(5, 5, 5)), MapNode(plank, 0x44));
}

TEST_F(MapTest, ChangedLightFlagsStartFromDarkness)
{
	// Stone to glass deep inside stone: no light reaches the new glass.
	map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), MapNode(nodes.stone));
	std::map<v3s16, MapBlock *> modified;
	map.addNodeAndUpdate(v3s16(8, 8, 8), MapNode(nodes.glass, 0xff), modified);
	EXPECT_EQ(map.getNode(v3s16(8, 8, 8)), MapNode(nodes.glass, 0));
	EXPECT_EQ(modified.count(v3s16(0, 0, 0)), 1u);
}

TEST_F(MapTest, AllAirCacheExpiresWhenAirComesOrGoes)
{
	struct Case
	{
		const char *name;
		content_t before;
		content_t after;
		bool all_air_after;
	};
	const content_t plank = game.node("test:plank");
	for (const Case &c : {Case{"air to stone", CONTENT_AIR, nodes.stone, false},
				 Case{"stone to air", nodes.stone, CONTENT_AIR, true},
				 // The cache still says "all air": nobody expired it.
				 Case{"stone to plank", nodes.stone, plank, true}}) {
		SCOPED_TRACE(c.name);
		vxtest::TestMap m(&game);
		MapBlock *block = m.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
		ASSERT_TRUE(block->isAllAir());
		block->setNode(v3s16(2, 2, 2), MapNode(c.before));
		std::map<v3s16, MapBlock *> modified;
		m.addNodeAndUpdate(v3s16(2, 2, 2), MapNode(c.after), modified);
		EXPECT_EQ(block->isAllAir(), c.all_air_after);
	}
}

TEST_F(MapTest, EditsRaiseEvents)
{
	vxtest::RecordingReceiver receiver;
	map.addEventReceiver(&receiver);
	map.addEventReceiver(&receiver);
	map.makeBlocks(v3s16(0, 0, 0), v3s16(1, 0, 0), MapNode(CONTENT_AIR));
	ASSERT_TRUE(map.setNodeMetadata(v3s16(3, 3, 3), newMeta("a", "1")));
	ASSERT_TRUE(map.setNodeMetadata(v3s16(4, 4, 4), newMeta("b", "2")));

	EXPECT_TRUE(map.addNodeWithEvent(v3s16(3, 3, 3), MapNode(nodes.stone, 0, 7)));
	EXPECT_EQ(map.getNodeMetadata(v3s16(3, 3, 3)), nullptr);
	EXPECT_TRUE(map.addNodeWithEvent(v3s16(4, 4, 4), MapNode(nodes.stone), false));
	EXPECT_NE(map.getNodeMetadata(v3s16(4, 4, 4)), nullptr);
	EXPECT_TRUE(map.removeNodeWithEvent(v3s16(4, 4, 4)));
	EXPECT_EQ(map.getNodeMetadata(v3s16(4, 4, 4)), nullptr);
	EXPECT_EQ(map.getNode(v3s16(4, 4, 4)).getContent(), CONTENT_AIR);
	// An unloaded block: the event still goes out.
	EXPECT_FALSE(map.addNodeWithEvent(v3s16(-1, 0, 0), MapNode(nodes.stone), false));
	EXPECT_FALSE(map.removeNodeWithEvent(v3s16(0, 16, 0)));

	ASSERT_EQ(receiver.events.size(), 5u);
	struct Expected
	{
		MapEditEventType type;
		v3s16 pos;
		MapNode node;
		bool has_blocks;
	};
	const Expected expected[] = {
		{MEET_ADDNODE, v3s16(3, 3, 3), MapNode(nodes.stone, 0, 7), true},
		{MEET_SWAPNODE, v3s16(4, 4, 4), MapNode(nodes.stone), true},
		{MEET_REMOVENODE, v3s16(4, 4, 4), MapNode(CONTENT_AIR), true},
		{MEET_SWAPNODE, v3s16(-1, 0, 0), MapNode(nodes.stone), false},
		{MEET_REMOVENODE, v3s16(0, 16, 0), MapNode(CONTENT_AIR), false},
	};
	for (size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		const MapEditEvent &e = receiver.events[i];
		EXPECT_EQ(e.type, expected[i].type);
		EXPECT_EQ(e.pos, expected[i].pos);
		EXPECT_EQ(e.node, expected[i].node);
		EXPECT_FALSE(e.private_change);
		EXPECT_FALSE(e.low_priority_resend);
		if (expected[i].has_blocks) {
			ASSERT_FALSE(e.changed_blocks.empty());
			EXPECT_EQ(e.changed_blocks[0], v3s16(0, 0, 0));
		} else {
			EXPECT_TRUE(e.changed_blocks.empty());
		}
	}
}

TEST_F(MapTest, AReceiverThatThrowsStopsTheDispatch)
{
	struct Thrower : MapEventReceiver
	{
		void onMapEditEvent(const MapEditEvent &) override { throw BaseException("boom"); }
	};
	Thrower thrower;
	map.addEventReceiver(&thrower);
	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	EXPECT_THROW(map.addNodeWithEvent(v3s16(0, 0, 0), MapNode(nodes.stone)), BaseException);
	EXPECT_EQ(map.getNode(v3s16(0, 0, 0)).getContent(), nodes.stone);
}

TEST_F(MapTest, EditsAreRecordedForRollback)
{
	vxtest::RecordingRollbackManager rollback;
	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	map.setNode(v3s16(1, 1, 1), MapNode(nodes.glass, 0, 9));
	ASSERT_TRUE(map.setNodeMetadata(v3s16(1, 1, 1), newMeta("key", "value")));

	// Without a recorder nothing is recorded, and nothing fails.
	EXPECT_TRUE(map.addNodeWithEvent(v3s16(2, 2, 2), MapNode(nodes.stone)));
	game.rollback = &rollback;
	EXPECT_TRUE(map.addNodeWithEvent(v3s16(1, 1, 1), MapNode(nodes.stone, 0, 3)));

	ASSERT_EQ(rollback.actions.size(), 1u);
	const RollbackAction &a = rollback.actions[0];
	EXPECT_EQ(a.type, RollbackAction::TYPE_SET_NODE);
	EXPECT_EQ(a.p, v3s16(1, 1, 1));
	EXPECT_EQ(a.n_old.name, "test:glass");
	EXPECT_EQ(a.n_old.param2, 9);
	// The old node's metadata, in its disk form.
	EXPECT_NE(a.n_old.meta.find("value"), std::string::npos);
	EXPECT_EQ(a.n_new.name, "test:stone");
	EXPECT_EQ(a.n_new.param2, 3);
	EXPECT_EQ(a.n_new.meta, "");
}

TEST_F(MapTest, AffectedAreaOfEvents)
{
	MapEditEvent e;
	e.pos = v3s16(-3, 4, 5);
	for (MapEditEventType t : {MEET_ADDNODE, MEET_REMOVENODE, MEET_SWAPNODE,
				 MEET_BLOCK_NODE_METADATA_CHANGED}) {
		e.type = t;
		EXPECT_EQ(e.getAffectedArea(), VoxelArea(e.pos, e.pos));
	}
	e.type = MEET_OTHER;
	EXPECT_TRUE(e.getAffectedArea().hasEmptyExtent());
	e.changed_blocks = {v3s16(0, 0, 0), v3s16(-1, 2, 0)};
	EXPECT_EQ(e.getAffectedArea(), VoxelArea(v3s16(-16, 0, 0), v3s16(15, 47, 15)));
	e.type = (MapEditEventType)9;
	EXPECT_TRUE(e.getAffectedArea().hasEmptyExtent());

	std::map<v3s16, MapBlock *> blocks{{v3s16(2, 0, 0), nullptr}, {v3s16(1, 5, 0), nullptr}};
	e.changed_blocks = {v3s16(7, 7, 7)};
	e.setModifiedBlocks(blocks);
	EXPECT_EQ(e.changed_blocks,
			(std::vector<v3s16>{v3s16(7, 7, 7), v3s16(1, 5, 0), v3s16(2, 0, 0)}));
}

TEST_F(MapTest, DestroyingReferencedBlocksIsLogged)
{
	vxtest::LogCapture info(LL_INFO);
	{
		vxtest::TestMap m(&game);
		m.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR))->grabRef();
		m.makeBlock(v3s16(0, 1, 0), MapNode(CONTENT_AIR))->grabRef();
		m.makeBlock(v3s16(5, 1, 0), MapNode(CONTENT_AIR));
	}
	EXPECT_EQ(info.lines(), (std::vector<std::string>{
			"Map: 2 blocks deleted despite reference count > 0. Potential bug."}));
}

} // namespace
