#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"

using vxtest::Completions;
using vxtest::LabelledMetrics;
using vxtest::TestEmergeServer;

namespace
{

// A manager with generators and threads that are never started, so
// requests stay in the thread queues.
struct QueueFixture
{
	explicit QueueFixture(const std::map<std::string, std::string> &settings_ = {},
			const char *threads = "1")
	{
		g_settings->set("num_emerge_threads", threads);
		for (const auto &[k, v] : settings_)
			g_settings->set(k, v);
		emerge = std::make_unique<EmergeManager>(game.getNodeDefManager(), &server, &metrics);
		// Node registration ends before the generators are made.
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
		params.mgtype = MAPGEN_SINGLENODE;
		emerge->initMapgens(&params);
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	TestEmergeServer server;
	LabelledMetrics metrics;
	MapgenSinglenodeParams params;
	std::unique_ptr<EmergeManager> emerge;
};

// Requests distinct blocks until one is refused; the number accepted.
int fill(EmergeManager &em, u16 peer, u16 flags, s16 row)
{
	for (int i = 0; i < 5000; i++) {
		if (!em.enqueueBlockEmergeEx(v3s16(i, row, 0), peer, flags, nullptr, nullptr))
			return i;
	}
	return -1;
}

} // namespace

TEST(EmergeQueue, LimitsFromTheSettings)
{
	const struct
	{
		const char *total, *diskonly, *generate;
		u32 e_total, e_diskonly, e_generate;
	} cases[] = {
		{"1200", "150", "150", 1200, 150, 150},
		{"1200", "0", "0", 1200, 2, 1},
		{"10", "150", "150", 150, 150, 150},
		{"10", "150", "300", 300, 150, 300},
		{"1200", "-5", "-1", 1000000, 1000000, 1000000},
		{"-1", "150", "150", 4294967295u, 150, 150},
		{"abc", "x", "", 2, 2, 1},
		{"1200", "99999999999", "2000000", 1000000, 1000000, 1000000},
		{" 30abc", "7", "8", 30, 7, 8},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.total << " " << c.diskonly << " " << c.generate);
		QueueFixture f({{"emergequeue_limit_total", c.total},
				{"emergequeue_limit_diskonly", c.diskonly},
				{"emergequeue_limit_generate", c.generate}});
		EXPECT_EQ(f.emerge->getQueueLimitTotal(), c.e_total);
		EXPECT_EQ(f.emerge->getQueueLimitDiskOnly(), c.e_diskonly);
		EXPECT_EQ(f.emerge->getQueueLimitGenerate(), c.e_generate);
	}

	// The counters, one per outcome.
	QueueFixture f;
	for (const char *label : {"cancelled", "errored", "from_memory", "from_disk", "generated"}) {
		EXPECT_EQ(f.metrics.help.at(std::string("pelldorn_emerge_completed/") + label),
				std::string("Number of completed emerges with status ") + label);
	}
}

TEST(EmergeQueue, PeersAndTheServerStopAtTheirLimits)
{
	QueueFixture f;
	EmergeManager &em = *f.emerge;
	EXPECT_EQ(fill(em, 1, EMERGE_FLAG_GENERATE, 0), 150);
	EXPECT_EQ(fill(em, 2, 0, 1), 150);
	// A peer's disk-only and generating requests share one count.
	EXPECT_EQ(fill(em, 1, 0, 2), 0);
	// The server's own requests take at most half the queue.
	EXPECT_EQ(fill(em, 0, EMERGE_FLAG_GENERATE, 3), 600);
	EXPECT_EQ(em.getQueueSize(), 900u);

	// Forced requests pass every limit.
	EXPECT_TRUE(em.enqueueBlockEmergeEx(v3s16(0, 9, 0), 1,
			EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE, nullptr, nullptr));
	EXPECT_TRUE(em.enqueueBlockEmerge(0, v3s16(1, 9, 0), true, true));
	EXPECT_EQ(em.getQueueSize(), 902u);

	// Even joining a queued block is refused at the limit.
	EXPECT_FALSE(em.enqueueBlockEmergeEx(v3s16(0, 0, 0), 1, EMERGE_FLAG_GENERATE, nullptr,
			nullptr));
	EXPECT_EQ(fill(em, 3, EMERGE_FLAG_GENERATE, 4), 150);
	EXPECT_EQ(fill(em, 4, EMERGE_FLAG_GENERATE, 5), 148); // total 1200 reached
	EXPECT_EQ(em.getQueueSize(), 1200u);
	EXPECT_TRUE(em.enqueueBlockEmerge(5, v3s16(0, 6, 0), false, true));
}

TEST(EmergeQueue, JoiningAQueuedBlockWidensItAndAddsTheCallback)
{
	QueueFixture f({}, "2");
	EmergeManager &em = *f.emerge;
	Completions done;

	ASSERT_TRUE(em.enqueueBlockEmergeEx(v3s16(1, 2, 3), 7, 0, nullptr, nullptr));
	EXPECT_EQ(em.getThreadQueueLength(0), 1u);
	EXPECT_EQ(em.getThreadQueueLength(1), 0u);
	// Another peer joins: no new entry, no count for it, no second place.
	ASSERT_TRUE(em.enqueueBlockEmergeEx(v3s16(1, 2, 3), 8, EMERGE_FLAG_GENERATE,
			&Completions::callback, &done));
	EXPECT_EQ(em.getQueueSize(), 1u);
	EXPECT_TRUE(em.isBlockInQueue(v3s16(1, 2, 3)));
	EXPECT_FALSE(em.isBlockInQueue(v3s16(1, 2, 4)));
	EXPECT_EQ(em.getThreadQueueLength(0) + em.getThreadQueueLength(1), 1u);

	// Peer 8 has nothing counted, so it still has its whole allowance;
	// peer 7 has one block less.
	EXPECT_EQ(fill(em, 8, EMERGE_FLAG_GENERATE, 10), 150);
	EXPECT_EQ(fill(em, 7, EMERGE_FLAG_GENERATE, 11), 149);

	// Shortest queue first, ties to the lower index: 151 and 150 so far.
	EXPECT_EQ(em.getThreadQueueLength(0), 150u);
	EXPECT_EQ(em.getThreadQueueLength(1), 150u);
	ASSERT_TRUE(em.enqueueBlockEmerge(0, v3s16(0, 20, 0), true));
	EXPECT_EQ(em.getThreadQueueLength(0), 151u);
	ASSERT_TRUE(em.enqueueBlockEmerge(0, v3s16(1, 20, 0), true));
	EXPECT_EQ(em.getThreadQueueLength(1), 151u);
	EXPECT_EQ(done.size(), 0u);
}

TEST(EmergeQueue, ThreadCountFromTheSettingAndTheMachine)
{
	const u64 GiB = 1024ull * 1024 * 1024;
	const struct
	{
		MapgenType type;
		const char *setting;
		unsigned hw;
		u64 memory;
		unsigned expected;
	} cases[] = {
		{MAPGEN_V7, "0", 16, 32 * GiB, 1},
		{MAPGEN_SINGLENODE, "0", 16, 32 * GiB, 4},
		{MAPGEN_SINGLENODE, "0", 8, 6 * GiB, 4},
		{MAPGEN_SINGLENODE, "0", 4, 32 * GiB, 2},
		{MAPGEN_SINGLENODE, "0", 2, 32 * GiB, 1},
		{MAPGEN_SINGLENODE, "-3", 8, 0, 4}, // memory unknown
		{MAPGEN_SINGLENODE, "0", 8, 3 * GiB + GiB / 2, 2}, // 3.5 GiB rounds to 4
		{MAPGEN_SINGLENODE, "0", 0, 0, 1},
		{MAPGEN_SINGLENODE, "3", 16, 32 * GiB, 3},
		{MAPGEN_V7, "3", 1, GiB, 3},
		{MAPGEN_V7, "-3", 16, 32 * GiB, 1},
		{MAPGEN_FLAT, "abc", 16, 32 * GiB, 1},
		{MAPGEN_V7, "99999", 16, 32 * GiB, 32767},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.type << " \"" << c.setting << "\" " << c.hw);
		EXPECT_EQ(EmergeManager::computeThreadCount(c.type, c.setting,
				EmergeMachine{c.hw, c.memory}), c.expected);
	}

	vxtest::LogCapture log(LL_INFO);
	QueueFixture f({}, "3");
	EXPECT_EQ(f.emerge->getThreadCount(), 3u);
	EXPECT_EQ(f.emerge->getThread(2)->getName(), "Emerge-2");
	bool logged = false;
	for (const std::string &line : log.lines())
		logged |= line == "EmergeManager: using 3 thread(s)";
	EXPECT_TRUE(logged);
}

TEST(EmergeQueue, ContainingChunkAndUnderground)
{
	const struct
	{
		s16 block, size, expected;
	} cases[] = {
		{2, 5, -2}, {3, 5, 3}, {-3, 5, -7}, {-2, 5, -2}, {0, 5, -2}, {7, 5, 3}, {8, 5, 8},
		{1, 4, -2}, {2, 4, 2}, {-3, 4, -6}, {0, 1, 0}, {-5, 1, -5}, {5, 0, 5},
		{-1937, 5, -1937}, {1937, 5, 1933},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.block << " size " << c.size);
		EXPECT_EQ(EmergeManager::getContainingChunk(c.block, c.size), c.expected);
	}
	EXPECT_EQ(EmergeManager::getContainingChunk(v3s16(2, 3, -3), v3s16(5, 5, 5)),
			v3s16(-2, 3, -7));

	QueueFixture f;
	f.params.water_level = 1;
	EXPECT_TRUE(f.emerge->isBlockUnderground(v3s16(0, 0, 0)));
	EXPECT_FALSE(f.emerge->isBlockUnderground(v3s16(0, 1, 0)));
	EXPECT_EQ(f.emerge->getSpawnLevelAtPoint(v2s16(5, 5)), 0);
	// Only emerge threads have a generator.
	EXPECT_EQ(f.emerge->getCurrentMapgen(), nullptr);
}

TEST(EmergeQueue, SpawnLevelBeforeTheGenerators)
{
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	EmergeManager em(game.getNodeDefManager());
	vxtest::LogCapture log(LL_ERROR);
	EXPECT_EQ(em.getSpawnLevelAtPoint(v2s16(0, 0)), 0);
	ASSERT_FALSE(log.lines().empty());
	EXPECT_EQ(log.lines().back(),
			"EmergeManager: getSpawnLevelAtPoint() called before mapgen init");
}

TEST(EmergeQueue, AGeneratorThatCannotBeMadeLeavesNothingBehind)
{
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	EmergeManager em(game.getNodeDefManager());
	game.ndef()->setNodeRegistrationComplete(true);
	game.ndef()->runNodeResolveCallbacks();
	MapgenSinglenodeParams params;
	params.mgtype = MAPGEN_V6;
	try {
		em.initMapgens(&params);
		FAIL() << "v6 generators were made";
	} catch (const BaseException &e) {
		EXPECT_STREQ(e.what(), "mapgen 'v6': parameters of another generator kind");
	}
	EXPECT_EQ(em.getThreadCount(), 0u);
	// A kind that does exist can still be set up.
	params.mgtype = MAPGEN_SINGLENODE;
	em.initMapgens(&params);
	EXPECT_GE(em.getThreadCount(), 1u);
}
