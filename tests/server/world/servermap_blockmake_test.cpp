// Block making for the emerge threads: chunk arithmetic, the generation
// limit, chunks held by jobs, what finishing and cancelling leave behind,
// the game's changes made while a job runs,
// the liquid follow-up of node changes, and block repair.
#include <gtest/gtest.h>

#include <algorithm>

#include "mapgen/mapgen.h"
#include "server/world/emerge.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_map_fixture.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

using vxtest::ServerMapWorld;

// Every block of the box of block positions, counted.
int count_blocks(ServerMap &map, v3s16 from, v3s16 to,
		const std::function<bool(MapBlock *)> &pred)
{
	int n = 0;
	for (s16 z = from.Z; z <= to.Z; z++)
	for (s16 y = from.Y; y <= to.Y; y++)
	for (s16 x = from.X; x <= to.X; x++) {
		MapBlock *b = map.getBlockNoCreateNoEx(v3s16(x, y, z));
		if (b && pred(b))
			n++;
	}
	return n;
}

// What a generator does in these tests: the job's whole area becomes n.
void generate_all(BlockMakeData &job, MapNode n)
{
	MMVManip &vm = *job.vmanip;
	std::fill_n(vm.m_nodes.get(), vm.m_area.getVolume(), n);
}

} // namespace

TEST(ChunkArithmetic, ChunksPutBlockZeroNearTheirMiddle)
{
	struct Case
	{
		s16 size;
		s16 block;
		s16 lowest;
	};
	const Case cases[] = {
		{5, -7, -7}, {5, -3, -7}, {5, -2, -2}, {5, 0, -2}, {5, 2, -2}, {5, 3, 3},
		{5, 7, 3}, {5, 8, 8}, {4, 1, -2}, {4, 2, 2}, {4, -3, -6}, {1, -5, -5},
		{1, 0, 0}, {2, -1, -1}, {2, 1, 1},
		// Sizes below 1 count as 1.
		{0, 4, 4}, {-3, -4, -4},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(EmergeManager::getContainingChunk(c.block, c.size), c.lowest)
				<< "size " << c.size << " block " << c.block;
	}
	EXPECT_EQ(EmergeManager::getContainingChunk(v3s16(-3, 2, 3), v3s16(5, 5, 5)),
			v3s16(-7, -2, 3));
}

TEST(BlockMake, JobCoversTheChunkAndItsBorderAndHoldsTheChunk)
{
	ServerMapWorld world("dummy");
	ServerMap &map = world.open({{"chunksize", "2"}, {"water_level", "1"}});

	BlockMakeData data;
	ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &data));
	EXPECT_EQ(data.blockpos_min, v3s16(-1, -1, -1));
	EXPECT_EQ(data.blockpos_max, v3s16(0, 0, 0));
	EXPECT_EQ(data.seed, map.getSeed());
	EXPECT_EQ(data.nodedef, world.game.getNodeDefManager());
	ASSERT_NE(data.vmanip, nullptr);
	EXPECT_EQ(data.vmanip->m_area, VoxelArea(v3s16(-32, -32, -32), v3s16(31, 31, 31)));

	// 4 x 4 x 4 blocks, each held once.
	const v3s16 lo(-2, -2, -2), hi(1, 1, 1);
	EXPECT_EQ(count_blocks(map, lo, hi, [](MapBlock *b) { return b->refCount() == 1; }),
			64);
	// New blocks at y 0 and below are underground with water level 1.
	EXPECT_TRUE(map.getBlockNoCreateNoEx(v3s16(0, 0, 0))->isUnderground());
	EXPECT_FALSE(map.getBlockNoCreateNoEx(v3s16(0, 1, 0))->isUnderground());

	// Another block of the same chunk waits for the job.
	BlockMakeData second;
	EXPECT_FALSE(map.initBlockMake(v3s16(-1, 0, -1), &second));
	EXPECT_EQ(second.vmanip, nullptr);

	std::map<v3s16, MapBlock *> changed;
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script, 4242);
	map.finishBlockMake(&data, changed, &env);
	EXPECT_EQ(count_blocks(map, lo, hi, [](MapBlock *b) { return b->refCount() == 0; }),
			64);
	EXPECT_EQ(changed.size(), 64u);
	EXPECT_TRUE(map.initBlockMake(v3s16(-1, 0, -1), &second));
	map.cancelBlockMake(&second);
}

TEST(BlockMake, FinishMarksTheChunkGeneratedAndLeavesTheBorderAlone)
{
	ServerMapWorld world("dummy");
	const content_t stone = world.game.node("test:stone");
	ServerMap &map = world.open({{"chunksize", "1"}});

	// A border block generated before, with its own stamp.
	MapBlock *border = map.emergeBlock(v3s16(1, 0, 0), true);
	border->setGenerated(true);
	border->setTimestampQuiet(17);

	BlockMakeData data;
	ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &data));
	// The generator fills the whole area.
	generate_all(data, MapNode(stone));

	// Whoever passes positions without a made block learns of the chunk's,
	// made where the job had stored it blank.
	map.watchBlocksMade();
	std::vector<v3s16> made;
	std::map<v3s16, MapBlock *> changed;
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script, 4242);
	map.finishBlockMake(&data, changed, &env);
	EXPECT_TRUE(map.takeBlocksMade(made));
	EXPECT_EQ(made, std::vector<v3s16>{v3s16(0, 0, 0)});

	MapBlock *inner = map.getBlockNoCreateNoEx(v3s16(0, 0, 0));
	EXPECT_TRUE(inner->isGenerated());
	EXPECT_EQ(inner->getTimestamp(), 4242u);
	EXPECT_EQ(inner->getModified(), MOD_STATE_WRITE_NEEDED);
	EXPECT_TRUE(border->isGenerated());
	EXPECT_EQ(border->getTimestamp(), 17u);
	EXPECT_EQ(border->getNodeNoCheck(3, 3, 3), MapNode(stone)) << "written over";
	MapBlock *fresh_border = map.getBlockNoCreateNoEx(v3s16(0, -1, 0));
	EXPECT_FALSE(fresh_border->isGenerated());
	EXPECT_EQ(fresh_border->getTimestamp(), BLOCK_TIMESTAMP_UNDEFINED);
	EXPECT_NE(fresh_border->getModifiedReason() & MOD_REASON_EXPIRE_IS_AIR, 0u);
	EXPECT_EQ(script.transformed.size(), 1u) << "the liquid pass ran once";
}

TEST(BlockMake, TheLastChunksBuffersHoldTheNextChunkAsFreshOnesWould)
{
	ServerMapWorld world("dummy");
	const content_t stone = world.game.node("test:stone");
	ServerMap &map = world.open({{"chunksize", "1"}});

	VoxelBuffers buffers;
	BlockMakeData first;
	ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &first, &buffers));
	generate_all(first, MapNode(stone));
	std::map<v3s16, MapBlock *> changed;
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script, 4242);
	map.finishBlockMake(&first, changed, &env);
	const MapNode *used = first.vmanip->m_nodes.get();
	buffers = first.vmanip->releaseBuffers();
	ASSERT_EQ(buffers.nodes.get(), used);

	// The next chunk's area overlaps the first (its border is the first's
	// chunk and border), and reaches past it into blocks made blank now.
	BlockMakeData second;
	ASSERT_TRUE(map.initBlockMake(v3s16(1, 0, 0), &second, &buffers));
	EXPECT_EQ(buffers.nodes, nullptr);
	const MMVManip &vm = *second.vmanip;
	EXPECT_EQ(vm.m_nodes.get(), used);

	MMVManip fresh(&map);
	fresh.initialEmerge(v3s16(0, -1, -1), v3s16(2, 1, 1), false);
	ASSERT_EQ(vm.m_area, fresh.m_area);
	size_t held = 0;
	for (s32 i = 0; i < vm.m_area.getVolume(); i++) {
		ASSERT_EQ(vm.m_voxel_flags[i], fresh.m_voxel_flags[i]) << i;
		if (!(vm.m_voxel_flags[i] & VOXELFLAG_INEXISTENT)) {
			ASSERT_EQ(vm.m_nodes[i], fresh.m_nodes[i]) << i;
			held++;
		}
	}
	EXPECT_EQ(held, (size_t)vm.m_area.getVolume());
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(5, 5, 5)), MapNode(stone));
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(40, 5, 5)).getContent(), CONTENT_IGNORE);
	map.cancelBlockMake(&second);
}

TEST(BlockMake, ValuesReadBeforeTheLockServeWhileNoBlockHasLeft)
{
	// The emerge thread lists the area's blocks not in memory under the
	// lock, reads their values without it, and hands them in. A block that
	// left memory or the database in between may have been saved or
	// deleted after its value was read: then the database is asked again.
	enum class Between
	{
		nothing,
		block_unloaded,
		block_deleted,
	};
	const Between cases[] = {Between::nothing, Between::block_unloaded, Between::block_deleted};
	for (Between between : cases) {
		SCOPED_TRACE((int)between);
		ServerMapWorld world("sqlite3");
		const content_t stone = world.game.node("test:stone");
		ServerMap &map = world.open({{"chunksize", "1"}});

		// The database holds a stone block in the area, and one far away.
		const auto store = [&](v3s16 p, MapNode n) {
			MapBlock *b = map.emergeBlock(p, true);
			for (s16 i = 0; i < MAP_BLOCKSIZE; i++)
				b->setNode(v3s16(i, i, i), n);
			b->setGenerated(true);
			ASSERT_TRUE(map.saveBlock(b));
		};
		store(v3s16(1, 0, 0), MapNode(stone));
		store(v3s16(9, 9, 9), MapNode(stone));
		map.unloadUnreferencedBlocks();
		// And one in memory beside the area.
		MapBlock *beside = map.emergeBlock(v3s16(-2, 0, 0), true);

		StoredChunkArea stored;
		map.listChunkAreaNotLoaded(v3s16(0, 0, 0), stored);
		EXPECT_EQ(stored.positions.size(), 27u);
		map.readStoredChunkArea(stored);
		const auto at = std::find(stored.positions.begin(), stored.positions.end(),
				v3s16(1, 0, 0));
		ASSERT_NE(at, stored.positions.end());
		std::string &value = stored.values[at - stored.positions.begin()];
		ASSERT_FALSE(value.empty());
		EXPECT_EQ(std::count_if(stored.values.begin(), stored.values.end(),
				[](const std::string &v) { return !v.empty(); }), 1);
		// A value only the hand-over knows: its nodes turned.
		{
			MapBlock *other = map.emergeBlock(v3s16(20, 0, 0), true);
			for (s16 i = 0; i < MAP_BLOCKSIZE; i++)
				other->setNode(v3s16(i, i, i), MapNode(stone, 0, 3));
			value = ServerMap::storedBytes(other);
		}

		if (between == Between::block_unloaded) {
			ASSERT_EQ(beside->refCount(), 0);
			map.unloadUnreferencedBlocks();
			ASSERT_EQ(map.getBlockNoCreateNoEx(v3s16(-2, 0, 0)), nullptr);
		} else if (between == Between::block_deleted) {
			ASSERT_TRUE(map.deleteBlock(v3s16(9, 9, 9)));
		}

		BlockMakeData data;
		ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &data, nullptr, &stored));
		const MapNode got = data.vmanip->getNodeNoExNoEmerge(v3s16(16 + 5, 5, 5));
		if (between == Between::nothing)
			EXPECT_EQ(got, MapNode(stone, 0, 3)) << "the values handed in were not used";
		else
			EXPECT_EQ(got, MapNode(stone)) << "values of before a block left were used";
		// Where nothing was stored the blocks are blank, as always.
		EXPECT_EQ(data.vmanip->getNodeNoExNoEmerge(v3s16(5, 5, 5)).getContent(),
				CONTENT_IGNORE);
		map.cancelBlockMake(&data);
	}
}

TEST(BlockMake, GenerationLimitRefusesChunksAndDoesNotHoldThem)
{
	struct Case
	{
		const char *limit;
		s16 block;
		bool accepted;
	};
	// Chunk size 1: the job reaches one block beyond the requested one.
	const Case cases[] = {
		{"31007", 1936, true},
		{"31007", 1937, false},
		{"31007", -1936, true},
		{"31007", -1937, false},
		{"32767", 1937, false}, // limited to 31007 whatever the setting
		{"-5", 0, false},      // a negative limit counts as 0: nothing fits
		{"32", 0, true},       // L = 2
		{"32", 1, true},
		{"32", 2, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.limit) + " " + std::to_string(c.block));
		ServerMapWorld world("dummy");
		ServerMap &map = world.open({{"chunksize", "1"}, {"mapgen_limit", c.limit}});
		BlockMakeData data;
		EXPECT_EQ(map.initBlockMake(v3s16(c.block, 0, 0), &data), c.accepted);
		if (c.accepted) {
			map.cancelBlockMake(&data);
		} else {
			EXPECT_EQ(data.vmanip, nullptr);
			// Refused again for the same reason, not as held by a job.
			BlockMakeData again;
			EXPECT_FALSE(map.initBlockMake(v3s16(c.block, 0, 0), &again));
		}
	}
}

TEST(BlockMake, CancelReleasesBlocksAndTheChunk)
{
	ServerMapWorld world("dummy");
	ServerMap &map = world.open({{"chunksize", "1"}});
	BlockMakeData data;
	ASSERT_TRUE(map.initBlockMake(v3s16(5, 5, 5), &data));
	map.cancelBlockMake(&data);
	EXPECT_EQ(count_blocks(map, v3s16(4, 4, 4), v3s16(6, 6, 6),
			[](MapBlock *b) { return b->refCount() == 0 && !b->isGenerated(); }), 27);
	BlockMakeData again;
	EXPECT_TRUE(map.initBlockMake(v3s16(5, 5, 5), &again));
	map.cancelBlockMake(&again);
}

TEST(BlockMake, BrokenChunkSizeIsTakenAsOneWithALogLine)
{
	ServerMapWorld world("dummy");
	ServerMap &map = world.open({{"chunksize", "3"}});
	map.getMapgenParams()->chunksize = v3s16(0, -2, 3);
	vxtest::LogCapture errors(LL_ERROR);
	BlockMakeData data;
	ASSERT_TRUE(map.initBlockMake(v3s16(4, 4, 4), &data));
	EXPECT_EQ(data.blockpos_min, v3s16(4, 4, 2));
	EXPECT_EQ(data.blockpos_max, v3s16(4, 4, 4));
	EXPECT_EQ(errors.lines().size(), 1u);
	map.cancelBlockMake(&data);
}

TEST(BlockMake, LiquidsLeftByTheJobJoinTheMapQueue)
{
	ServerMapWorld world("dummy");
	ServerMap &map = world.open({{"chunksize", "1"}});
	g_settings->set("liquid_loop_max", "0");
	BlockMakeData data;
	ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &data));
	data.transforming_liquid.push_back(v3s16(1, 2, 3));
	data.transforming_liquid.push_back(v3s16(4, 5, 6));
	map.transforming_liquid_add(v3s16(4, 5, 6));
	std::map<v3s16, MapBlock *> changed;
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script);
	map.finishBlockMake(&data, changed, &env);
	EXPECT_TRUE(data.transforming_liquid.empty());
	EXPECT_EQ(map.transforming_liquid_size(), 2u);
}

TEST(BlockMake, NodeChangesQueueAirAndLiquidAroundThemLast)
{
	ServerMapWorld world("dummy");
	vxtest::TestNodes nodes(world.game);
	ServerMap &map = world.open();
	MapBlock *block = map.emergeBlock(v3s16(0, 0, 0), true);
	vxtest::fill(*block, MapNode(nodes.stone));
	block->setNode(v3s16(5, 6, 5), MapNode(CONTENT_AIR));
	block->setNode(v3s16(6, 5, 5), MapNode(nodes.water));

	std::map<v3s16, MapBlock *> modified;
	map.addNodeAndUpdate(v3s16(5, 5, 5), MapNode(CONTENT_AIR), modified);
	// Above (air), +x (water), then the node itself.
	ASSERT_EQ(map.transforming_liquid_size(), 3u);

	// A node at the edge of the loaded world: the unloaded sides are skipped.
	vxtest::fill(*map.emergeBlock(v3s16(10, 0, 0), true), MapNode(CONTENT_AIR));
	map.addNodeAndUpdate(v3s16(175, 15, 15), MapNode(CONTENT_AIR), modified);
	EXPECT_EQ(map.transforming_liquid_size(), 3u + 4u) << "-z, -y, -x and itself";
}

TEST(BlockMake, RepairOnlyTouchesGeneratedBlocks)
{
	ServerMapWorld world("dummy");
	ServerMap &map = world.open();
	MapBlock *block = map.emergeBlock(v3s16(0, 0, 0), true);
	vxtest::fill(*block, MapNode(CONTENT_AIR, 0x77));
	block->markClean();
	std::map<v3s16, MapBlock *> modified;
	EXPECT_FALSE(map.repairBlockLight(v3s16(0, 0, 0), &modified));
	EXPECT_FALSE(map.repairBlockLight(v3s16(9, 9, 9), &modified));
	EXPECT_TRUE(modified.empty());
	EXPECT_EQ(block->getNodeNoCheck(0, 0, 0).param1, 0x77);

	block->setGenerated(true);
	EXPECT_TRUE(map.repairBlockLight(v3s16(0, 0, 0), &modified));
	// Open sky: day 15, night 0.
	EXPECT_EQ(block->getNodeNoCheck(3, 0, 3).param1, 0x0F);
	EXPECT_EQ(modified.count(v3s16(0, 0, 0)), 1u);
}

TEST(BlockMake, VManipOfTheCallingGeneratorFollowsNodeChanges)
{
	ServerMapWorld world("dummy");
	const content_t stone = world.game.node("test:stone");
	ServerMap &map = world.open();
	vxtest::fill(*map.emergeBlock(v3s16(0, 0, 0), true), MapNode(CONTENT_AIR));

	MMVManip vm(&map);
	vm.initialEmerge(v3s16(0, 0, 0), v3s16(0, 0, 0), false);
	Mapgen mapgen;
	mapgen.vm = &vm;

	map.setNode(v3s16(2, 2, 2), MapNode(stone));
	map.updateVManip(v3s16(2, 2, 2));
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(2, 2, 2)).getContent(), CONTENT_AIR)
			<< "not an emerge thread";
	EXPECT_FALSE(vm.m_dirty);

	world.emerge.current_mapgen = &mapgen;
	map.updateVManip(v3s16(2, 2, 2));
	map.updateVManip(v3s16(40, 2, 2));
	EXPECT_EQ(vm.getNodeNoExNoEmerge(v3s16(2, 2, 2)).getContent(), stone);
	EXPECT_TRUE(vm.m_dirty);
	world.emerge.current_mapgen = nullptr;
}

// The game changes nodes while a generator works on a copy of their area:
// a node placed in a block not generated yet and a dig in a border block
// generated before both outlast the job's write-back, where the rest of
// the area takes the generator's nodes.
TEST(BlockMake, ChangesMadeDuringAJobOutlastItsWriteBack)
{
	ServerMapWorld world("dummy");
	vxtest::TestNodes nodes(world.game);
	ServerMap &map = world.open({{"chunksize", "1"}});
	MapBlock *border = map.emergeBlock(v3s16(1, 0, 0), true);
	vxtest::fill(*border, MapNode(nodes.stone));
	border->setGenerated(true);

	BlockMakeData data;
	ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &data));
	std::map<v3s16, MapBlock *> modified;
	const v3s16 placed(1, 1, 1), dug(20, 3, 3);
	map.addNodeAndUpdate(placed, MapNode(nodes.glass), modified);
	map.addNodeAndUpdate(dug, MapNode(CONTENT_AIR), modified);
	// The generator fills the whole area with stone.
	generate_all(data, MapNode(nodes.stone));

	std::map<v3s16, MapBlock *> changed;
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script);
	map.finishBlockMake(&data, changed, &env);
	EXPECT_EQ(map.getNode(placed).getContent(), nodes.glass);
	EXPECT_EQ(map.getNode(dug).getContent(), CONTENT_AIR);
	EXPECT_EQ(map.getNode(v3s16(2, 1, 1)).getContent(), nodes.stone);
	EXPECT_EQ(map.getNode(v3s16(21, 3, 3)).getContent(), nodes.stone);

	// A change made while no job held its block is in the next job's copy
	// already: the generator's own write there stands.
	map.addNodeAndUpdate(placed, MapNode(CONTENT_AIR), modified);
	BlockMakeData again;
	ASSERT_TRUE(map.initBlockMake(v3s16(1, 0, 0), &again));
	generate_all(again, MapNode(nodes.leaves));
	map.finishBlockMake(&again, changed, &env);
	EXPECT_EQ(map.getNode(placed).getContent(), nodes.leaves);
}

// Two jobs whose borders overlap: a change in the shared part while both
// run outlasts the second write-back too; a cancelled job keeps nothing.
TEST(BlockMake, ChangesInAreasOfTwoJobsOutlastBoth)
{
	ServerMapWorld world("dummy");
	vxtest::TestNodes nodes(world.game);
	ServerMap &map = world.open({{"chunksize", "1"}});
	BlockMakeData first, second;
	ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &first));
	ASSERT_TRUE(map.initBlockMake(v3s16(2, 0, 0), &second));
	// Block (1, 0, 0) lies in both borders.
	const v3s16 shared(24, 8, 8);
	std::map<v3s16, MapBlock *> modified;
	map.addNodeAndUpdate(shared, MapNode(nodes.glass), modified);
	for (BlockMakeData *job : {&first, &second})
		generate_all(*job, MapNode(nodes.stone));

	std::map<v3s16, MapBlock *> changed;
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script);
	map.finishBlockMake(&first, changed, &env);
	EXPECT_EQ(map.getNode(shared).getContent(), nodes.glass);
	map.finishBlockMake(&second, changed, &env);
	EXPECT_EQ(map.getNode(shared).getContent(), nodes.glass);

	// A job given up writes nothing back, and its changes are forgotten:
	// the next job's generator writes over the node as it found it.
	BlockMakeData cancelled;
	ASSERT_TRUE(map.initBlockMake(v3s16(4, 0, 0), &cancelled));
	const v3s16 inside(70, 8, 8);
	map.addNodeAndUpdate(inside, MapNode(nodes.glass), modified);
	map.cancelBlockMake(&cancelled);
	BlockMakeData retry;
	ASSERT_TRUE(map.initBlockMake(v3s16(4, 0, 0), &retry));
	generate_all(retry, MapNode(nodes.stone));
	map.finishBlockMake(&retry, changed, &env);
	EXPECT_EQ(map.getNode(inside).getContent(), nodes.stone);
}

// A light source placed or dug in the border of a chunk while the real
// generator makes that chunk: the border block is written back from the
// job's copy, which holds the light from before the change. The light
// seen afterwards must be the light of the node the game put there, in
// the border block and across into the chunk just made.
TEST(BlockMake, LightOfChangesMadeDuringAJobOutlastsItsWriteBack)
{
	struct Case
	{
		const char *name;
		bool torch_before_job;
		bool torch_after_change;
		u8 beside, in_new_chunk, three_away;
	};
	const Case cases[] = {
		{"placed while the chunk below is made", false, true, 13, 12, 11},
		{"dug while the chunk below is made", true, false, 0, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ServerMapWorld world("dummy");
		vxtest::TestNodes nodes(world.game);
		ServerMap &map = world.open({{"chunksize", "1"}});
		auto *params = new EmergeParams();
		params->ndef = world.game.getNodeDefManager();
		std::unique_ptr<Mapgen> generator(Mapgen::createMapgen(MAPGEN_SINGLENODE,
				world.emerge.mapgen_params, params));
		ASSERT_NE(generator, nullptr);
		vxtest::RecordingScripting script;
		vxtest::TestServerEnvironment env(&script);
		std::map<v3s16, MapBlock *> changed, modified;

		// Block (0, 1, 0) is made first: open air, lit by day only.
		BlockMakeData upper;
		ASSERT_TRUE(map.initBlockMake(v3s16(0, 1, 0), &upper));
		generator->makeChunk(&upper);
		map.finishBlockMake(&upper, changed, &env);
		const v3s16 torch(8, 17, 8);
		const NodeDefManager *ndef = world.game.getNodeDefManager();
		auto night = [&](v3s16 p) {
			const MapNode n = map.getNode(p);
			return n.getLight(LIGHTBANK_NIGHT, ndef->getLightingFlags(n));
		};
		ASSERT_EQ(map.getNode(torch).getLight(LIGHTBANK_DAY,
						  ndef->getLightingFlags(map.getNode(torch))),
				15);
		if (c.torch_before_job)
			map.addNodeAndUpdate(torch, MapNode(nodes.torch), modified);

		// The block below is made next, with block (0, 1, 0) in its border;
		// the game changes the torch while the generator works.
		BlockMakeData lower;
		ASSERT_TRUE(map.initBlockMake(v3s16(0, 0, 0), &lower));
		map.addNodeAndUpdate(torch,
				MapNode(c.torch_after_change ? nodes.torch : CONTENT_AIR), modified);
		generator->makeChunk(&lower);
		map.finishBlockMake(&lower, changed, &env);

		EXPECT_EQ(map.getNode(torch).getContent(),
				c.torch_after_change ? nodes.torch : CONTENT_AIR);
		EXPECT_EQ(night(torch + v3s16(1, 0, 0)), c.beside);
		EXPECT_EQ(night(torch + v3s16(0, -2, 0)), c.in_new_chunk);
		EXPECT_EQ(night(torch + v3s16(0, 0, -3)), c.three_away);
		EXPECT_TRUE(changed.contains(v3s16(0, 1, 0)));
	}
}
