// The mesh queue on a real map: requests merging per cell, neighbour cells
// of air skipped, partial clears, results of an older epoch rebuilt, and
// every block reference given back.
#include <gtest/gtest.h>

#include <vector>

#include "client/core/mesh_update_manager.h"
#include "tests/support/test_map.h"
#include "tests/support/wait.h"
#include "world/block/mapblock.h"

namespace
{

struct MeshQueueWorld
{
	explicit MeshQueueWorld(u16 cell_size = 1) : map(&game)
	{
		stone = game.node("test:stone");
		MeshInputSettings input;
		input.ndef = game.getNodeDefManager();
		input.grid = MeshGrid(cell_size);
		meshes.setMeshInput(input);
	}

	MapBlock *stoneBlock(v3s16 p)
	{
		MapBlock *b = map.makeBlock(p, MapNode(stone));
		blocks.push_back(b);
		return b;
	}
	MapBlock *airBlock(v3s16 p)
	{
		MapBlock *b = map.makeBlock(p, MapNode(CONTENT_AIR));
		blocks.push_back(b);
		return b;
	}

	// Runs the workers until n results are out, in delivery order.
	std::vector<MeshUpdateResult> collect(size_t n)
	{
		std::vector<MeshUpdateResult> out;
		meshes.start();
		EXPECT_TRUE(vxtest::wait_until([&] {
			MeshUpdateResult r;
			while (meshes.getNextResult(r))
				out.push_back(std::move(r));
			return out.size() >= n;
		}));
		meshes.stop();
		meshes.wait();
		for (MeshUpdateResult &r : out)
			for (MapBlock *b : r.map_blocks)
				b->dropRef();
		return out;
	}

	void expectNoReferencesLeft()
	{
		for (MapBlock *b : blocks)
			EXPECT_EQ(b->refCount(), 0) << b->getBlockPos();
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	content_t stone = 0;
	std::vector<MapBlock *> blocks;
	MeshUpdateManager meshes{1};
};

} // namespace

TEST(MeshUpdateQueue, RequestsMergeIntoTheirCell)
{
	struct CellCase
	{
		const char *what;
		u16 cell_size;
		std::vector<v3s16> requested;
		v3s16 cell;
	} cases[] = {
		{"two blocks of one cell", 2, {{0, 0, 0}, {1, 1, 1}}, {0, 0, 0}},
		{"a negative block", 2, {{-1, 0, 5}}, {-2, 0, 4}},
		{"the same block twice", 1, {{3, 3, 3}, {3, 3, 3}}, {3, 3, 3}},
	};
	for (const CellCase &c : cases) {
		SCOPED_TRACE(c.what);
		MeshQueueWorld w(c.cell_size);
		for (v3s16 p : c.requested)
			w.stoneBlock(p);
		for (v3s16 p : c.requested)
			w.meshes.updateBlock(&w.map, p, true, false);
		EXPECT_EQ(w.meshes.queuedTasks(), 1u);
		auto results = w.collect(1);
		ASSERT_EQ(results.size(), 1u);
		EXPECT_EQ(results[0].p, c.cell);
		EXPECT_EQ(results[0].ack_list, c.requested) << "in the order queued";
		w.expectNoReferencesLeft();
	}
}

TEST(MeshUpdateQueue, MissingBlocksAndAirNeighboursAreNotQueued)
{
	MeshQueueWorld w;
	w.stoneBlock({0, 0, 0});
	w.airBlock({1, 0, 0});
	w.stoneBlock({0, 1, 0});
	w.meshes.updateBlock(&w.map, {5, 5, 5}, true, false, true);
	EXPECT_EQ(w.meshes.queuedTasks(), 0u);
	// Of the loaded neighbours only the stone one is queued; an air block
	// asked for itself still is.
	w.meshes.updateBlock(&w.map, {0, 0, 0}, true, false, true);
	EXPECT_EQ(w.meshes.queuedTasks(), 2u);
	w.meshes.updateBlock(&w.map, {1, 0, 0}, true, false, false);
	EXPECT_EQ(w.meshes.queuedTasks(), 3u);
	w.meshes.clearAllQueues(true);
	w.expectNoReferencesLeft();
}

TEST(MeshUpdateQueue, UrgentWorkGoesFirst)
{
	MeshQueueWorld w;
	for (s16 x = 0; x < 4; x++)
		w.stoneBlock({x, 0, 0});
	for (s16 x = 0; x < 3; x++)
		w.meshes.updateBlock(&w.map, {x, 0, 0}, true, false);
	// An urgent request takes over the queued cell; the new urgent cell
	// is taken before the older ones although it came last.
	w.meshes.updateBlock(&w.map, {2, 0, 0}, false, true);
	w.meshes.updateBlock(&w.map, {3, 0, 0}, false, true);
	EXPECT_EQ(w.meshes.queuedTasks(), 4u);
	auto results = w.collect(4);
	ASSERT_EQ(results.size(), 4u);
	EXPECT_EQ(results[0].p, v3s16(2, 0, 0));
	EXPECT_TRUE(results[0].urgent);
	EXPECT_EQ(results[0].ack_list, (std::vector<v3s16>{{2, 0, 0}}));
	EXPECT_EQ(results[1].p, v3s16(3, 0, 0));
	EXPECT_EQ(results[2].p, v3s16(0, 0, 0));
	EXPECT_EQ(results[3].p, v3s16(1, 0, 0));
	w.expectNoReferencesLeft();
}

TEST(MeshUpdateQueue, PartialClearKeepsWhatIsOwedToTheServer)
{
	MeshQueueWorld w;
	for (s16 x = 0; x < 4; x++)
		w.stoneBlock(v3s16(x * 3, 0, 0));
	w.meshes.updateBlock(&w.map, {0, 0, 0}, true, false);
	w.meshes.updateBlock(&w.map, {3, 0, 0}, false, false);
	MeshUpdateResult owed;
	owed.p = {6, 0, 0};
	owed.ack_list = {{6, 0, 0}};
	MeshUpdateResult not_owed;
	not_owed.p = {9, 0, 0};
	for (MeshUpdateResult *r : {&owed, &not_owed}) {
		MapBlock *b = w.map.getBlockNoCreateNoEx(r->p);
		b->grabRef();
		r->map_blocks = {b};
	}
	w.meshes.putResult(std::move(owed));
	w.meshes.putResult(std::move(not_owed));

	w.meshes.clearAllQueues(false);
	EXPECT_EQ(w.meshes.queuedTasks(), 1u);
	EXPECT_EQ(w.map.getBlockNoCreateNoEx({3, 0, 0})->refCount(), 0);
	EXPECT_EQ(w.map.getBlockNoCreateNoEx({9, 0, 0})->refCount(), 0);
	MeshUpdateResult r;
	ASSERT_TRUE(w.meshes.getNextResult(r));
	EXPECT_EQ(r.p, v3s16(6, 0, 0));
	for (MapBlock *b : r.map_blocks)
		b->dropRef();
	EXPECT_FALSE(w.meshes.getNextResult(r));
	w.meshes.clearAllQueues(true);
	w.expectNoReferencesLeft();
}

TEST(MeshUpdateQueue, ResultsOfAnOlderEpochAreBuiltAgain)
{
	MeshQueueWorld w;
	MapBlock *b = w.stoneBlock({0, 0, 0});
	MeshUpdateResult old;
	old.p = {0, 0, 0};
	old.ack_list = {{0, 0, 0}};
	old.update_epoch = 0;
	b->grabRef();
	old.map_blocks = {b};
	w.meshes.putResult(std::move(old));
	w.meshes.forceRegenerate(&w.map, {});

	MeshUpdateResult r;
	EXPECT_FALSE(w.meshes.getNextResult(r)) << "outdated results are not delivered";
	EXPECT_EQ(w.meshes.queuedTasks(), 1u);
	auto results = w.collect(1);
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].update_epoch, 1);
	EXPECT_EQ(results[0].ack_list, (std::vector<v3s16>{{0, 0, 0}}));
	w.expectNoReferencesLeft();
}

TEST(MeshUpdateQueue, WorkerCountAndIntervalFollowTheirClamps)
{
	struct CountCase
	{
		s64 setting;
		unsigned hardware, workers;
	} counts[] = {
		{0, 8, 2}, {0, 16, 3}, {0, 64, 3}, {0, 3, 1}, {0, 1, 1}, {0, 0, 1},
		{-5, 8, 2}, {5, 1, 5}, {8, 1, 8}, {20, 1, 8},
	};
	for (const CountCase &c : counts)
		EXPECT_EQ(MeshUpdateManager::workerCountFor(c.setting, c.hardware), c.workers)
				<< c.setting << " on " << c.hardware;
	EXPECT_EQ(MeshUpdateManager::generationIntervalFor(100), 25u);
	EXPECT_EQ(MeshUpdateManager::generationIntervalFor(-3), 0u);
	EXPECT_EQ(MeshUpdateManager::generationIntervalFor(10), 10u);
	EXPECT_EQ(MeshUpdateManager(20).workerCount(), 8u);
}
