#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "tests/support/test_gamedef.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/map/map_block_index.h"
#include "world/map/mapsector.h"

namespace
{

// Distinct non-null pointers that are never dereferenced.
MapBlock *fake_block(size_t n)
{
	return reinterpret_cast<MapBlock *>((n + 1) * 64);
}

// The arrivals a waiting caller is told of: nothing before it watches;
// then every store, a replacement too, in order, once each take; past
// what the log keeps the take says the count was lost, and the next one
// is whole again.
TEST(MapBlockIndex, TellsOfArrivalsOnceWatched)
{
	MapBlockIndex index;
	std::vector<v3s16> got;
	index.put(v3s16(1, 2, 3), fake_block(0));
	EXPECT_TRUE(index.takeArrivals(got));
	EXPECT_TRUE(got.empty());

	index.watchArrivals();
	index.put(v3s16(4, 5, 6), fake_block(1));
	index.put(v3s16(1, 2, 3), fake_block(2));
	index.remove(v3s16(4, 5, 6));
	index.put(v3s16(-7, 0, 7), nullptr);
	EXPECT_TRUE(index.takeArrivals(got));
	EXPECT_EQ(got, (std::vector<v3s16>{{4, 5, 6}, {1, 2, 3}}));
	got.clear();
	EXPECT_TRUE(index.takeArrivals(got));
	EXPECT_TRUE(got.empty());

	for (s32 i = 0; i < 70000; i++)
		index.put(v3s16((s16)(i % 100), (s16)(i / 100 % 100), (s16)(i / 10000)), fake_block(3));
	EXPECT_FALSE(index.takeArrivals(got));
	got.clear();
	index.put(v3s16(0, 0, 1), fake_block(4));
	EXPECT_TRUE(index.takeArrivals(got));
	EXPECT_EQ(got, std::vector<v3s16>{v3s16(0, 0, 1)});
}

// The departures a caller that passes positions by their block is told
// of: nothing before it watches; then every removal of a stored block and
// every replacement by another block, once each take; clear() loses them
// all at once.
TEST(MapBlockIndex, TellsOfDeparturesOnceWatched)
{
	MapBlockIndex index;
	std::vector<v3s16> got;
	index.put(v3s16(1, 2, 3), fake_block(0));
	index.remove(v3s16(1, 2, 3));
	EXPECT_TRUE(index.takeDepartures(got));
	EXPECT_TRUE(got.empty());

	index.watchDepartures();
	index.put(v3s16(1, 2, 3), fake_block(0));
	index.put(v3s16(4, 5, 6), fake_block(1));
	index.put(v3s16(4, 5, 6), fake_block(1)); // the same block again
	index.put(v3s16(1, 2, 3), fake_block(2)); // another block
	index.remove(v3s16(9, 9, 9)); // never there
	index.remove(v3s16(4, 5, 6));
	index.put(v3s16(1, 2, 3), nullptr);
	EXPECT_TRUE(index.takeDepartures(got));
	EXPECT_EQ(got, (std::vector<v3s16>{{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}));
	got.clear();
	EXPECT_TRUE(index.takeDepartures(got));
	EXPECT_TRUE(got.empty());

	index.clear(); // empty: nothing left
	EXPECT_TRUE(index.takeDepartures(got));
	index.put(v3s16(0, 0, 1), fake_block(3));
	index.clear();
	EXPECT_FALSE(index.takeDepartures(got));
	EXPECT_TRUE(index.takeDepartures(got));
}

// Random puts, replacements and removals over a small cube (so runs of
// neighbouring slots form and removals must shift them back), checked
// against an ordered map after every change, through several growths.
TEST(MapBlockIndex, AnswersLikeAnOrderedMapOverRandomChanges)
{
	std::mt19937 rng(79);
	std::uniform_int_distribution<int> coord(-6, 6);
	std::uniform_int_distribution<int> op_of(0, 9);
	MapBlockIndex index;
	std::map<v3s16, MapBlock *> reference;
	std::vector<v3s16> probes;
	for (s16 x = -7; x <= 7; x++)
		for (s16 y = -7; y <= 7; y++)
			for (s16 z = -7; z <= 7; z++)
				probes.emplace_back(x, y, z);

	for (int round = 0; round < 20000; round++) {
		const v3s16 p(coord(rng), coord(rng), coord(rng));
		if (op_of(rng) < 6) {
			index.put(p, fake_block(round));
			reference[p] = fake_block(round);
		} else {
			index.remove(p);
			reference.erase(p);
		}
		ASSERT_EQ(index.size(), reference.size()) << "round " << round;
		if (round % 997 != 0)
			continue;
		for (const v3s16 &q : probes) {
			auto it = reference.find(q);
			ASSERT_EQ(index.find(q), it == reference.end() ? nullptr : it->second)
					<< "round " << round << " at " << q;
		}
	}
	// Emptied one by one, every position answers null again.
	for (const auto &[p, block] : reference)
		index.remove(p);
	EXPECT_EQ(index.size(), 0u);
	for (const v3s16 &q : probes)
		EXPECT_EQ(index.find(q), nullptr);
}

TEST(MapBlockIndex, TellsApartPositionsThatShareBits)
{
	const v3s16 positions[] = {{0, 0, 0}, {-1, -1, -1}, {-32768, 0, 0}, {0, -32768, 0},
			{0, 0, -32768}, {32767, 32767, 32767}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
			{-1937, 1937, -1937}};
	MapBlockIndex index;
	for (size_t i = 0; i < std::size(positions); i++)
		index.put(positions[i], fake_block(i));
	for (size_t i = 0; i < std::size(positions); i++)
		EXPECT_EQ(index.find(positions[i]), fake_block(i)) << positions[i];
	index.put(positions[0], nullptr);
	EXPECT_EQ(index.find(positions[0]), nullptr);
	EXPECT_EQ(index.size(), std::size(positions) - 1);
}

// The map's lookup goes through the index alone: every way a sector gains
// or loses a block must reach it.
TEST(MapBlockIndex, TheMapFindsWhatItsSectorsHold)
{
	vxtest::MapGameDef game;
	vxtest::TestMap map{&game};
	MapSector *sector = map.emergeSector(v2s16(2, -3));
	MapBlock *made = sector->createBlankBlock(4);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 4, -3)), made);

	MapBlock *remade = sector->createBlankBlock(4);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 4, -3)), remade);

	sector->insertBlock(sector->createBlankBlockNoInsert(-9));
	MapBlock *inserted = map.getBlockNoCreateNoEx(v3s16(2, -9, -3));
	ASSERT_NE(inserted, nullptr);
	EXPECT_EQ(inserted, sector->getBlockNoCreateNoEx(-9));

	std::unique_ptr<MapBlock> detached = sector->detachBlock(remade);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 4, -3)), nullptr);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, -9, -3)), inserted);

	sector->deleteBlock(inserted);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, -9, -3)), nullptr);

	map.makeBlock(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	map.makeBlock(v3s16(0, 1, 0), MapNode(CONTENT_AIR));
	std::vector<v3s16> unloaded;
	map.unloadUnreferencedBlocks(&unloaded);
	EXPECT_EQ(unloaded.size(), 2u);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 0, 0)), nullptr);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 1, 0)), nullptr);
}

} // namespace
