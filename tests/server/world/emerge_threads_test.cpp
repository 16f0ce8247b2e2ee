// The emerge threads over a real SQLite3 world in a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "base/settings/settings.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/server/world/emerge_world.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"

using vxtest::Completions;
using vxtest::EmergeWorld;
using vxtest::ScriptLog;

namespace
{

const u16 GEN = EMERGE_FLAG_GENERATE;

} // namespace

TEST(EmergeThreads, BlocksFromDiskMemoryAndGeneration)
{
	EmergeWorld w;
	w.storeBlock(v3s16(0, 0, 10));
	w.open();
	Completions done;
	w.emerge->startThreads();

	// Stored: read from the database.
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 10), 0, done));
	ASSERT_TRUE(done.waitFor(1));
	EXPECT_EQ(done.byPos()[v3s16(0, 0, 10)], EMERGE_FROM_DISK);

	// Absent and not to be generated.
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 20), 0, done));
	ASSERT_TRUE(done.waitFor(2));
	EXPECT_EQ(done.byPos()[v3s16(0, 0, 20)], EMERGE_CANCELLED);

	// Generated: the chunk of size 2 holding block (1, 1, 1) is 1..2.
	const size_t events_before = w.waitEvents(1).size();
	EXPECT_EQ(events_before, 1u); // the block read from disk
	ASSERT_TRUE(w.enqueue(v3s16(1, 1, 1), GEN, done));
	ASSERT_TRUE(done.waitFor(3));
	EXPECT_EQ(done.byPos()[v3s16(1, 1, 1)], EMERGE_GENERATED);
	{
		std::lock_guard<std::mutex> lock(w.server.env_mutex);
		for (s16 x = 1; x <= 2; x++)
		for (s16 y = 1; y <= 2; y++)
		for (s16 z = 1; z <= 2; z++) {
			MapBlock *b = w.map->getBlockNoCreateNoEx(v3s16(x, y, z));
			ASSERT_NE(b, nullptr);
			EXPECT_TRUE(b->isGenerated());
			EXPECT_EQ(b->getNodeNoCheck(3, 4, 5), MapNode(CONTENT_AIR, 15, 0));
			EXPECT_EQ(b->getTimestamp(), 55u);
		}
		// The border is loaded but not generated.
		MapBlock *border = w.map->getBlockNoCreateNoEx(v3s16(3, 1, 1));
		ASSERT_NE(border, nullptr);
		EXPECT_FALSE(border->isGenerated());
		EXPECT_EQ(w.server.server_hook_calls, 1);
		EXPECT_EQ(w.server.ignored_during_hook, VoxelArea(v3s16(16, 16, 16), v3s16(47, 47, 47)));
		EXPECT_TRUE(w.server.ignored_area.hasEmptyExtent());
		// The hooks reach the generator of their own thread, still on
		// the chunk's manipulator, and none elsewhere.
		ASSERT_NE(w.server.mapgen_in_hook, nullptr);
		EXPECT_EQ(w.server.mapgen_in_hook->getType(), MAPGEN_SINGLENODE);
		EXPECT_NE(w.server.vm_in_hook, nullptr);
		EXPECT_EQ(w.server.mapgen_in_hook->vm, nullptr);
		EXPECT_EQ(w.emerge->getCurrentMapgen(), nullptr);
	}
	auto events = w.waitEvents(events_before + 1);
	ASSERT_EQ(events.size(), events_before + 1);
	EXPECT_EQ(events.back().type, MEET_OTHER);
	std::set<v3s16> changed(events.back().changed_blocks.begin(),
			events.back().changed_blocks.end());
	for (s16 x = 1; x <= 2; x++)
	for (s16 y = 1; y <= 2; y++)
	for (s16 z = 1; z <= 2; z++)
		EXPECT_EQ(changed.count(v3s16(x, y, z)), 1u) << v3s16(x, y, z);

	// Now in memory: from memory, with an event for that block.
	ASSERT_TRUE(w.enqueue(v3s16(2, 1, 1), GEN, done));
	ASSERT_TRUE(done.waitFor(4));
	EXPECT_EQ(done.byPos()[v3s16(2, 1, 1)], EMERGE_FROM_MEMORY);
	events = w.waitEvents(events_before + 2);
	ASSERT_EQ(events.size(), events_before + 2);
	EXPECT_EQ(events.back().changed_blocks, std::vector<v3s16>({v3s16(2, 1, 1)}));

	// Beyond the generation bound: answered as cancelled.
	ASSERT_TRUE(w.enqueue(v3s16(0, 1938, 0), GEN, done));
	ASSERT_TRUE(done.waitFor(5));
	EXPECT_EQ(done.byPos()[v3s16(0, 1938, 0)], EMERGE_CANCELLED);

	w.emerge->stopThreads();
	EXPECT_EQ(w.metrics.get("from_disk"), 1.0);
	EXPECT_EQ(w.metrics.get("cancelled"), 2.0);
	EXPECT_EQ(w.metrics.get("generated"), 1.0);
	EXPECT_EQ(w.metrics.get("from_memory"), 1.0);
	EXPECT_EQ(w.metrics.get("errored"), 0.0);
	EXPECT_TRUE(w.server.errors().empty());
}

TEST(EmergeThreads, TwoBlocksOfOneChunkOnTwoThreads)
{
	EmergeWorld w("2");
	ScriptLog log;
	log.hold_first = true;
	w.server.script_log = &log;
	w.open();
	Completions done;
	// Queued before the threads start: one block of the chunk -1..0 for
	// each thread.
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0), GEN, done));
	ASSERT_TRUE(w.enqueue(v3s16(-1, -1, -1), GEN, done));
	EXPECT_EQ(w.emerge->getThreadQueueLength(0), 1u);
	EXPECT_EQ(w.emerge->getThreadQueueLength(1), 1u);
	w.emerge->startThreads();

	// One holds the chunk in its hook; the other finds it being made.
	ASSERT_TRUE(log.waitGenerated(1));
	ASSERT_TRUE(done.waitFor(1));
	const auto first = done.at(0);
	EXPECT_EQ(first.second, EMERGE_CANCELLED);
	log.release();
	ASSERT_TRUE(done.waitFor(2));
	auto outcomes = done.byPos();
	EXPECT_EQ(outcomes.size(), 2u);
	for (const auto &[p, a] : outcomes)
		EXPECT_EQ(a, p == first.first ? EMERGE_CANCELLED : EMERGE_GENERATED) << p;
	w.emerge->stopThreads();

	// Each thread ran the built-in scripts and shut down its state.
	const auto calls = log.snapshot();
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "load *builtin* /builtin/init.lua"), 2);
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "check"), 2);
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "mods_loaded"), 2);
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "shutdown"), 2);
}

TEST(EmergeThreads, StoppingCancelsWhatIsQueued)
{
	EmergeWorld w;
	ScriptLog log;
	log.hold_load = true;
	w.server.script_log = &log;
	w.open();
	Completions done;
	for (s16 i = 0; i < 20; i++)
		ASSERT_TRUE(w.enqueue(v3s16(i, 0, 0), GEN, done));
	// Told to stop while it sets up, the thread takes nothing and cancels
	// all of it.
	w.emerge->startThreads();
	ASSERT_TRUE(log.waitLoads(1));
	w.emerge->getThread(0)->stop();
	log.release();
	w.emerge->stopThreads();
	ASSERT_TRUE(done.waitFor(20));
	for (const auto &[p, a] : done.byPos())
		EXPECT_EQ(a, EMERGE_CANCELLED) << p;
	EXPECT_EQ(w.metrics.get("cancelled"), 20.0);
	EXPECT_EQ(w.emerge->getQueueSize(), 0u);
}

TEST(EmergeThreads, HookErrors)
{
	// A failing mapgen-thread hook: errored, chunk released, fatal error.
	EmergeWorld w;
	ScriptLog log;
	log.throw_on_generated = true;
	w.server.script_log = &log;
	w.open();
	Completions done;
	w.emerge->startThreads();
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0), GEN, done));
	ASSERT_TRUE(done.waitFor(1));
	EXPECT_EQ(done.at(0).second, EMERGE_ERRORED);
	EXPECT_EQ(w.server.errors(), std::vector<std::string>({"Lua: on_generated failed"}));
	{
		std::lock_guard<std::mutex> lock(w.server.env_mutex);
		MapBlock *b = w.map->getBlockNoCreateNoEx(v3s16(0, 0, 0));
		ASSERT_NE(b, nullptr);
		EXPECT_FALSE(b->isGenerated());
		EXPECT_EQ(b->refCount(), 0);
	}

	// Released: the next request generates it; the server's own hook
	// failing keeps the outcome.
	{
		std::lock_guard<std::mutex> lock(log.mutex);
		log.throw_on_generated = false;
	}
	{
		std::lock_guard<std::mutex> lock(w.server.env_mutex);
		w.server.throw_in_server_hook = true;
	}
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0), GEN, done));
	ASSERT_TRUE(done.waitFor(2));
	EXPECT_EQ(done.at(1).second, EMERGE_GENERATED);
	EXPECT_EQ(w.server.errors().back(), "Lua: server hook failed");
	w.emerge->stopThreads();
	EXPECT_EQ(w.metrics.get("errored"), 1.0);
	EXPECT_EQ(w.metrics.get("generated"), 1.0);
}

TEST(EmergeThreads, ScriptSetUpFailuresStopTheServer)
{
	const struct
	{
		bool with_environment;
		bool throw_on_load;
		const char *error;
	} cases[] = {
		// Mods' mapgen scripts cannot run without the mapgen environment.
		{false, false, "EmergeThread: the mods' mapgen scripts need the server's Lua, which this server "
				"runs without"},
		{true, true, "mod mymod failed"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.error);
		EmergeWorld w;
		ScriptLog log;
		log.throw_on_load = c.throw_on_load;
		if (c.with_environment)
			w.server.script_log = &log;
		w.server.scripts = {{"mymod", "/mods/mymod/mapgen.lua"}};
		w.open();
		Completions done;
		ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0), GEN, done));
		w.emerge->startThreads();
		ASSERT_TRUE(done.waitFor(1));
		EXPECT_EQ(done.at(0).second, EMERGE_CANCELLED);
		EXPECT_EQ(w.server.errors(), std::vector<std::string>({c.error}));
		w.emerge->stopThreads();
		if (c.with_environment) {
			const auto calls = log.snapshot();
			EXPECT_EQ(std::count(calls.begin(), calls.end(),
					"load mymod /mods/mymod/mapgen.lua"), 1);
			// The state was dropped: no shutdown hooks.
			EXPECT_EQ(std::count(calls.begin(), calls.end(), "shutdown"), 0);
		}
	}
}

TEST(EmergeThreads, BadStoredBlocksStopTheServerAndCancelTheQueue)
{
	const struct
	{
		const char *name;
		const char *hex;
		const char *error_start;
	} cases[] = {
		{"newer version", "1E0000", "World data version mismatch in MapBlock (0,0,5)\n----\n"},
		{"corrupt zstd", "1D28B52FFDDEADBEEF", "Invalid data in MapBlock (0,0,5)\n----\n"},
		{"version only", "1D", "Invalid data in MapBlock (0,0,5)\n----\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EmergeWorld w;
		w.storeRaw(v3s16(0, 0, 5), c.hex);
		w.open();
		Completions done;
		ASSERT_TRUE(w.enqueue(v3s16(0, 0, 5), GEN, done));
		ASSERT_TRUE(w.enqueue(v3s16(0, 0, 6), GEN, done));
		ASSERT_TRUE(w.enqueue(v3s16(0, 0, 7), 0, done));
		w.emerge->startThreads();
		ASSERT_TRUE(done.waitFor(3));
		auto outcomes = done.byPos();
		EXPECT_EQ(outcomes[v3s16(0, 0, 5)], EMERGE_ERRORED);
		EXPECT_EQ(outcomes[v3s16(0, 0, 6)], EMERGE_CANCELLED);
		EXPECT_EQ(outcomes[v3s16(0, 0, 7)], EMERGE_CANCELLED);
		const auto errors = w.server.errors();
		ASSERT_EQ(errors.size(), 1u);
		EXPECT_EQ(errors[0].rfind(c.error_start, 0), 0u) << errors[0];
		// Nothing half-made is left in memory.
		std::lock_guard<std::mutex> lock(w.server.env_mutex);
		EXPECT_EQ(w.map->getBlockNoCreateNoEx(v3s16(0, 0, 5)), nullptr);
	}
}

TEST(EmergeThreads, DebugInfoLines)
{
	EmergeWorld w;
	g_settings->set("enable_mapgen_debug_info", "true");
	w.open();
	vxtest::LogCapture log(LL_INFO);
	Completions done;
	w.emerge->startThreads();
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0), GEN, done));
	ASSERT_TRUE(done.waitFor(1));
	w.emerge->stopThreads();
	bool pos_line = false, result_line = false;
	for (const std::string &line : log.lines()) {
		pos_line |= line == "EmergeThread: pos=(0,0,0) allow_gen=1";
		result_line |= line.rfind("EmergeThread: ended up with: ", 0) == 0;
	}
	EXPECT_TRUE(pos_line);
	EXPECT_TRUE(result_line);
}

// Callbacks that take the environment lock while the server thread holds
// it to queue more blocks: neither may wait for the other.
TEST(EmergeThreads, CallbacksTakingTheEnvironmentLockDoNotDeadlock)
{
	// Blocks the producer queues after the stop below are answered when the
	// world closes: the outcomes must outlive it.
	Completions done;
	EmergeWorld w("2", "1");
	w.open();
	done.before = [&] { std::lock_guard<std::mutex> lock(w.server.env_mutex); };
	w.emerge->startThreads();

	std::atomic<bool> stop{false};
	std::atomic<int> queued{0};
	std::thread producer([&] {
		for (s16 i = 0; !stop; i++) {
			std::lock_guard<std::mutex> lock(w.server.env_mutex);
			if (w.enqueue(v3s16(i % 40, i / 40, 3), i % 3 ? GEN : 0, done, 0))
				queued++;
		}
	});
	while (done.size() < 100)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	// The cancel path runs while the producer keeps queueing.
	w.emerge->stopThreads();
	stop = true;
	producer.join();
	EXPECT_GE(done.size(), 100u);
	EXPECT_TRUE(w.server.errors().empty());
}

struct EmergeManagerTestAccess
{
	static void setMapgen(EmergeManager &em, size_t i, std::unique_ptr<Mapgen> mg)
	{
		em.m_mapgens[i] = std::move(mg);
	}
};

namespace
{

// A generator whose own range checks fail.
class FailingMapgen : public Mapgen
{
public:
	void makeChunk(BlockMakeData *data) override
	{
		vm = data->vmanip.get();
		throw BaseException("schematic: size out of range");
	}
};

} // namespace

// An error of the generator itself is no reason to end the process with
// the map unsaved: the block errs, the chunk is released and the server
// is told to stop.
TEST(EmergeThreads, GeneratorErrorsStopTheServerInsteadOfTheProcess)
{
	EmergeWorld w;
	w.open();
	EmergeManagerTestAccess::setMapgen(*w.emerge, 0, std::make_unique<FailingMapgen>());
	Completions done;
	w.emerge->startThreads();
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0), GEN, done));
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0) + v3s16(0, 0, 9), GEN, done));
	ASSERT_TRUE(done.waitFor(2));
	w.emerge->stopThreads();
	for (const auto &[p, a] : done.byPos())
		EXPECT_EQ(a, EMERGE_ERRORED) << p;
	EXPECT_EQ(w.server.errors(), std::vector<std::string>(2, "schematic: size out of range"));
	MapBlock *b = w.map->getBlockNoCreateNoEx(v3s16(0, 0, 0));
	ASSERT_NE(b, nullptr);
	EXPECT_FALSE(b->isGenerated());
	EXPECT_EQ(b->refCount(), 0);
	EXPECT_EQ(w.metrics.get("errored"), 2.0);
}

// One seed gives one chunk, whichever thread of however many makes it and
// in whichever world: nodes and light compared over four chunks, for each
// generator a world may name.
TEST(EmergeThreads, ChunksAreTheSameForAnyThreadCount)
{
	auto generate = [](const char *mg_name, const char *threads) {
		EmergeWorld w(threads);
		w.addMapgenNodes(mg_name, "777");
		w.open();
		Completions done;
		w.emerge->startThreads();
		// Blocks of four chunks, so more than one thread has work.
		const v3s16 blocks[] = {v3s16(0, 0, 0), v3s16(2, 0, 0), v3s16(0, -2, 2),
				v3s16(-2, 0, -2)};
		for (v3s16 b : blocks)
			EXPECT_TRUE(w.enqueue(b, GEN, done));
		EXPECT_TRUE(done.waitFor(4));
		w.emerge->stopThreads();
		u64 h = 0xcbf29ce484222325ULL;
		std::set<content_t> kinds;
		std::lock_guard<std::mutex> lock(w.server.env_mutex);
		for (v3s16 b : blocks) {
			MapBlock *block = w.map->getBlockNoCreateNoEx(b);
			EXPECT_NE(block, nullptr);
			if (!block)
				continue;
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
				const MapNode n = block->getNodeNoCheck(v3s16(x, y, z));
				kinds.insert(n.getContent());
				for (u8 v : {(u8)n.param0, (u8)(n.param0 >> 8), n.param1, n.param2}) {
					h ^= v;
					h *= 0x100000001b3ULL;
				}
			}
		}
		// Terrain, not one kind of node everywhere.
		EXPECT_GE(kinds.size(), 2u);
		return h;
	};
	for (const char *mg_name : {"v7", "v5", "flat", "fractal"}) {
		SCOPED_TRACE(mg_name);
		const u64 one = generate(mg_name, "1");
		EXPECT_EQ(generate(mg_name, "1"), one);
		EXPECT_EQ(generate(mg_name, "2"), one);
		EXPECT_EQ(generate(mg_name, "4"), one);
	}
}
