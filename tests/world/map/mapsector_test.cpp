#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

struct MapSectorTest : testing::Test
{
	vxtest::TestGameDef game;
	MapSector sector{nullptr, v2s16(3, -4), &game};
};

TEST_F(MapSectorTest, LookupFindsOnlyStoredBlocks)
{
	EXPECT_EQ(sector.getBlockBuffered(5), nullptr);
	// The cached miss must not hide the block made next.
	MapBlock *block = sector.createBlankBlock(5);
	EXPECT_EQ(sector.getBlockBuffered(5), block);
	EXPECT_EQ(sector.getBlockNoCreateNoEx(5), block);
	EXPECT_EQ(block->getBlockPos(), v3s16(3, 5, -4));
	EXPECT_EQ(sector.getBlockBuffered(6), nullptr);
	EXPECT_EQ(sector.getBlockBuffered(5), block);
}

TEST_F(MapSectorTest, ABlankBlockMadeOverAnotherIsTheOneFound)
{
	sector.createBlankBlock(2);
	ASSERT_NE(sector.getBlockBuffered(2), nullptr);
	MapBlock *second = sector.createBlankBlock(2);
	EXPECT_EQ(sector.getBlockBuffered(2), second);
	EXPECT_EQ(sector.getBlockNoCreateNoEx(2), second);
}

TEST_F(MapSectorTest, BlankBlocksStopAtTheGenerationLimit)
{
	struct Case
	{
		s16 y;
		bool ok;
	};
	for (const Case &c : {Case{1937, true}, Case{-1937, true}, Case{1938, false},
				 Case{-1938, false}, Case{32767, false}, Case{-32768, false}}) {
		SCOPED_TRACE(c.y);
		if (c.ok) {
			std::unique_ptr<MapBlock> b = sector.createBlankBlockNoInsert(c.y);
			EXPECT_EQ(b->getBlockPos().Y, c.y);
			EXPECT_EQ(b->getNodeNoCheck(0, 0, 0).getContent(), CONTENT_IGNORE);
			EXPECT_NE(sector.createBlankBlock(c.y), nullptr);
		} else {
			try {
				sector.createBlankBlock(c.y);
				ADD_FAILURE() << "no exception";
			} catch (const InvalidPositionException &e) {
				EXPECT_STREQ(e.what(), "createBlankBlockNoInsert(): pos over max mapgen limit");
			}
			EXPECT_EQ(sector.getBlockBuffered(c.y), nullptr);
		}
	}
	EXPECT_EQ(sector.size(), 2u);
}

TEST_F(MapSectorTest, InsertOnATakenHeightKeepsTheFirstBlock)
{
	MapBlock *first = sector.createBlankBlock(3);
	sector.insertBlock(std::make_unique<MapBlock>(v3s16(3, 4, -4), &game));
	try {
		sector.insertBlock(std::make_unique<MapBlock>(v3s16(3, 3, -4), &game));
		ADD_FAILURE() << "no exception";
	} catch (const AlreadyExistsException &e) {
		EXPECT_STREQ(e.what(), "Block already exists");
	}
	EXPECT_EQ(sector.getBlockBuffered(3), first);
	EXPECT_EQ(sector.size(), 2u);
}

TEST_F(MapSectorTest, DetachHandsTheBlockOverAsAnOrphan)
{
	MapBlock *block = sector.createBlankBlock(-2);
	ASSERT_EQ(sector.getBlockBuffered(-2), block); // now cached
	std::unique_ptr<MapBlock> owned = sector.detachBlock(block);
	EXPECT_EQ(owned.get(), block);
	EXPECT_TRUE(owned->isOrphan());
	EXPECT_EQ(sector.getBlockBuffered(-2), nullptr);
	EXPECT_TRUE(sector.empty());
}

TEST_F(MapSectorTest, DetachingAForeignBlockIsABrokenInvariant)
{
	MapBlock stranger(v3s16(3, 9, -4), &game);
	EXPECT_DEATH(sector.detachBlock(&stranger), "");
}

TEST_F(MapSectorTest, DeleteBlocksCountsReferencedOnes)
{
	sector.createBlankBlock(0)->grabRef();
	sector.createBlankBlock(1);
	u64 referenced = 10;
	sector.deleteBlocks(&referenced);
	EXPECT_EQ(referenced, 11u);
	EXPECT_TRUE(sector.empty());
	EXPECT_EQ(sector.getBlockBuffered(0), nullptr);
}

TEST_F(MapSectorTest, GetBlocksAppends)
{
	MapBlock *a = sector.createBlankBlock(0);
	MapBlock *b = sector.createBlankBlock(7);
	std::vector<MapBlock *> blocks{nullptr};
	sector.getBlocks(blocks);
	ASSERT_EQ(blocks.size(), 3u);
	EXPECT_EQ(blocks[0], nullptr);
	EXPECT_TRUE((blocks[1] == a && blocks[2] == b) || (blocks[1] == b && blocks[2] == a));
}

} // namespace
