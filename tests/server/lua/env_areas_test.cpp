// Whole map blocks from the server's Lua state over a real world: loading,
// emerging with a callback per block on the real emerge threads, deleting,
// forceloading, the block lists and a block's status.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/lua/mod_api_env.h"
#include "server/world/emerge.h"
#include "storage/database_sqlite3.h"
#include "tests/server/lua/env_api_fixture.h"

using namespace vxtest;

namespace
{

struct AreaCase
{
	const char *expr;
	const char *expect;
};

class EventLog : public MapEventReceiver
{
public:
	void onMapEditEvent(const MapEditEvent &event) override { events.push_back(event); }
	std::vector<MapEditEvent> events;
};

class EnvAreas : public EnvApi
{
protected:
	void SetUp() override
	{
		EnvApi::SetUp();
		map().addEventReceiver(&edits);
		s.run("calls = {} "
			  "function record(bp, action, remaining, param) "
			  "  calls[#calls + 1] = at(bp) .. ' ' .. action .. ' ' .. remaining .. ' ' .. "
			  "  tostring(param) end "
			  "function blocks(list) local out = {} for i, p in ipairs(list) do "
			  "  out[i] = at(p) end table.sort(out) return table.concat(out, ' ') end");
	}

	// The map must not outlive its receivers.
	void TearDown() override { s.server.reset(); }

	EmergeManager &emerge() { return *s.server->getEmergeManager(); }
	bool loaded(v3s16 p) { return map().getBlockNoCreateNoEx(p) != nullptr; }

	// Runs the code under the environment lock, as the server thread
	// would, while emerge threads finish blocks.
	std::string lockedEval(const std::string &expr)
	{
		std::lock_guard<std::mutex> lock(s.server->getEnvMutex());
		return s.eval(expr);
	}

	// Waits (at most 30 s) until the callbacks were called n times.
	bool waitForCalls(int n)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (std::chrono::steady_clock::now() < deadline) {
			if (lockedEval("#calls") == std::to_string(n))
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	void check(const AreaCase *begin, const AreaCase *end)
	{
		for (const AreaCase *c = begin; c != end; c++) {
			SCOPED_TRACE(c->expr);
			EXPECT_EQ(s.eval(c->expr), c->expect);
		}
	}

	EventLog edits;
};

TEST_F(EnvAreas, LoadAreaLoadsOrMakesEachBlockOfTheBox)
{
	EXPECT_EQ(s.eval("select('#', core.load_area({x = 40, y = 0, z = 0}))"), "0");
	EXPECT_TRUE(loaded(v3s16(2, 0, 0)));
	EXPECT_FALSE(loaded(v3s16(3, 0, 0)));

	// A second argument that is not a table leaves the first block alone.
	s.run("core.load_area({x = 0, y = 40, z = 0}, 5)");
	EXPECT_TRUE(loaded(v3s16(0, 2, 0)));
	EXPECT_FALSE(loaded(v3s16(0, 3, 0)));

	// Corners in any order.
	s.run("core.load_area({x = 100, y = 0, z = 20}, {x = 70, y = 0, z = 0})");
	for (s16 x = 4; x <= 6; x++) {
		EXPECT_TRUE(loaded(v3s16(x, 0, 0))) << x;
		EXPECT_TRUE(loaded(v3s16(x, 0, 1))) << x;
	}
	EXPECT_FALSE(loaded(v3s16(7, 0, 0)));

	// Nothing is generated: a made block is blank.
	EXPECT_FALSE(map().getBlockNoCreateNoEx(v3s16(2, 0, 0))->isGenerated());

	// Past the map's limit there is nothing to load or make.
	EXPECT_EQ(s.errorOf("core.load_area({x = 30900, y = 0, z = 0}, {x = 32767, y = 0, z = 0})"),
			"");
	EXPECT_TRUE(loaded(v3s16(MAX_MAP_GENERATION_LIMIT_BLOCKS, 0, 0)));
	EXPECT_FALSE(loaded(v3s16(MAX_MAP_GENERATION_LIMIT_BLOCKS + 1, 0, 0)));

	const AreaCase errors[] = {
		{"tostring(pcall(core.load_area, {x = 0/0, y = 0, z = 0}))", "false"},
		{"tostring(pcall(core.load_area, a, {x = 1/0, y = 0, z = 0}))", "false"},
		{"tostring(pcall(core.load_area))", "false"},
	};
	check(std::begin(errors), std::end(errors));
}

TEST_F(EnvAreas, EmergeAreaCallsBackOncePerBlockThenLetsGo)
{
	// A callback kept only weakly here: once the request lets it go it can
	// be collected.
	s.run("weak = setmetatable({}, {__mode = 'v'}) "
		  "local function cb(...) record(...) end weak[1] = cb "
		  "core.emerge_area({x = 0, y = 0, z = 0}, {x = 31, y = 15, z = 15}, cb, 'P')");
	EXPECT_EQ(emerge().getQueueSize(), 2u);
	EXPECT_TRUE(emerge().isBlockInQueue(v3s16(0, 0, 0)));
	EXPECT_TRUE(emerge().isBlockInQueue(v3s16(1, 0, 0)));

	emerge().startThreads();
	ASSERT_TRUE(waitForCalls(2));
	emerge().stopThreads();

	// The blocks may finish in either order and either way (one of them
	// may find the chunk taken by the other's generation); the count left
	// goes down to 0 and the parameter comes along.
	const std::string calls = s.eval("table.concat(calls, '; ')");
	EXPECT_TRUE(std::regex_match(calls, std::regex("(0,0,0 [0-4] 1 P; 1,0,0 [0-4] 0 P)|"
			"(1,0,0 [0-4] 1 P; 0,0,0 [0-4] 0 P)")))
			<< calls;
	EXPECT_EQ(s.eval("(function() collectgarbage() collectgarbage() return weak[1] end)()"),
			"nil");
}

TEST_F(EnvAreas, EmergeAreaWithoutACallbackOnlyQueues)
{
	s.run("core.emerge_area({x = 0, y = 0, z = 0}, {x = 16, y = 0, z = 0}) "
		  "core.emerge_area({x = 0, y = 16, z = 0}, {x = 0, y = 16, z = 0}, 5, 'ignored')");
	EXPECT_EQ(emerge().getQueueSize(), 3u);
	emerge().startThreads();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (emerge().getQueueSize() != 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	emerge().stopThreads();
	EXPECT_EQ(emerge().getQueueSize(), 0u);
	EXPECT_EQ(s.eval("#calls"), "0");
}

TEST_F(EnvAreas, EmergeAreaQueuesTheBlocksOfItsBox)
{
	// Corners inside one block queue that block alone.
	s.run("core.emerge_area({x = 1, y = 2, z = 3}, {x = 14, y = 13, z = 12}, record)");
	EXPECT_EQ(emerge().getQueueSize(), 1u);
	EXPECT_TRUE(emerge().isBlockInQueue(v3s16(0, 0, 0)));
	// Reversed corners, across zero.
	s.run("core.emerge_area({x = 17, y = 0, z = 0}, {x = -1, y = -1, z = 0}, record)");
	EXPECT_EQ(emerge().getQueueSize(), 6u);
	EXPECT_TRUE(emerge().isBlockInQueue(v3s16(-1, -1, 0)));
	EXPECT_TRUE(emerge().isBlockInQueue(v3s16(1, 0, 0)));
	EXPECT_EQ(s.eval("compare_block_status and 1 or 2"), "2");
	EXPECT_EQ(s.eval("core.compare_block_status({x = 40, y = 40, z = 40}, 'emerging')"), "false");
	s.run("core.emerge_area({x = 40, y = 40, z = 40}, {x = 40, y = 40, z = 40})");
	EXPECT_EQ(s.eval("core.compare_block_status({x = 40, y = 40, z = 40}, 'emerging')"), "true");
	EXPECT_EQ(s.eval("core.compare_block_status({x = 40, y = 40, z = 40}, 'loaded')"), "false");

	const AreaCase errors[] = {
		{"tostring(pcall(core.emerge_area, {x = 0, y = 0, z = 0}))", "false"},
		{"tostring(pcall(core.emerge_area, 5, 6))", "false"},
	};
	check(std::begin(errors), std::end(errors));
}

TEST(EnvAreaCounts, BoxesUpToTheWholeMapAreCountedWithoutOverflow)
{
	EXPECT_EQ(ModApiEnvBase::countBlocks(v3s16(3, 4, 5), v3s16(3, 4, 5)), 1u);
	EXPECT_EQ(ModApiEnvBase::countBlocks(v3s16(-2048, -2048, -2048), v3s16(2047, 2047, 2047)),
			4096ull * 4096 * 4096);
	EXPECT_EQ(ModApiEnvBase::countBlocks(v3s16(-32768, 0, 0), v3s16(32767, 0, 1)),
			65536ull * 2);
}

TEST_F(EnvAreas, DeleteAreaRemovesStoredBlocksAndAlwaysSendsItsEvent)
{
	map().save(MOD_STATE_WRITE_NEEDED);
	std::vector<v3s16> stored;
	map().listAllLoadableBlocks(stored);
	ASSERT_NE(std::find(stored.begin(), stored.end(), v3s16(0, 0, 0)), stored.end());

	// Block (0, 0, 0) is stored and in memory; (1, 0, 0) is neither.
	EXPECT_EQ(s.eval("core.delete_area({x = 0, y = 0, z = 0}, {x = 31, y = 15, z = 15})"),
			"true");
	ASSERT_EQ(edits.events.size(), 1u);
	EXPECT_EQ(edits.events[0].type, MEET_OTHER);
	EXPECT_EQ(edits.events[0].changed_blocks,
			(std::vector<v3s16>{v3s16(0, 0, 0), v3s16(1, 0, 0)}));
	EXPECT_FALSE(loaded(v3s16(0, 0, 0)));
	stored.clear();
	map().listAllLoadableBlocks(stored);
	EXPECT_EQ(std::find(stored.begin(), stored.end(), v3s16(0, 0, 0)), stored.end());
	EXPECT_TRUE(loaded(v3s16(-1, 0, 0)));
}

// A world whose map database refuses to delete what it does not hold.
class EnvAreasDummyBackend : public EnvAreas
{
protected:
	void SetUp() override
	{
		s.user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = dummy\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		EnvAreas::SetUp();
	}
};

TEST_F(EnvAreasDummyBackend, DeleteAreaOverMissingBlocksFailsButStillSendsTheEvent)
{
	EXPECT_EQ(s.eval("core.delete_area({x = 100, y = 0, z = 0}, {x = 140, y = 0, z = 0})"),
			"false");
	ASSERT_EQ(edits.events.size(), 1u);
	EXPECT_TRUE(edits.events[0].changed_blocks.empty());

	map().save(MOD_STATE_WRITE_NEEDED);
	// One block stored, the next one not: false, and the stored one goes.
	EXPECT_EQ(s.eval("core.delete_area({x = -16, y = 0, z = 0}, {x = 31, y = 0, z = 0})"),
			"false");
	ASSERT_EQ(edits.events.size(), 2u);
	EXPECT_EQ(edits.events[1].changed_blocks,
			(std::vector<v3s16>{v3s16(-1, 0, 0), v3s16(0, 0, 0)}));
	EXPECT_FALSE(loaded(v3s16(-1, 0, 0)));
	EXPECT_FALSE(loaded(v3s16(0, 0, 0)));
}

TEST_F(EnvAreas, ForceloadingAndActiveBlocks)
{
	ServerEnvironment &env = *s.server->getEnv();
	s.run("core.forceload_block({x = 1, y = 2, z = 3}) "
		  "core.forceload_block({x = 1.4, y = 2, z = 3}) "
		  "core.forceload_block({x = 0, y = 5, z = 9}) "
		  "core.forceload_block({x = -1, y = -1, z = -1})");
	EXPECT_EQ(env.getForceloadedBlocks(),
			(std::set<v3s16>{v3s16(1, 2, 3), v3s16(0, 5, 9), v3s16(-1, -1, -1)}));
	s.run("core.forceload_free_block({x = 1, y = 2, z = 3}) "
		  "core.forceload_free_block({x = 7, y = 7, z = 7}) "
		  "core.forceload_block({x = 1, y = 0, z = 0})");
	EXPECT_EQ(env.getForceloadedBlocks(),
			(std::set<v3s16>{v3s16(1, 0, 0), v3s16(0, 5, 9), v3s16(-1, -1, -1)}));

	// The next update of the active set takes the forceloaded blocks in.
	s.run("core.load_area({x = 16, y = 0, z = 0}) core.load_area({x = 0, y = 80, z = 144})");
	env.stepActiveBlocks(3600.0f);
	EXPECT_EQ(s.eval("(function() local out = {} for i, p in ipairs(core.get_active_blocks()) "
					 "do out[i] = at(p) end return table.concat(out, ' ') end)()"),
			"-1,-1,-1 0,5,9 1,0,0");

	const AreaCase cases[] = {
		{"core.compare_block_status({x = 16, y = 0, z = 0}, 'active')", "true"},
		{"core.compare_block_status({x = 31, y = 15, z = 15}, 'loaded')", "true"},
		{"core.compare_block_status({x = 16, y = 0, z = 0}, 'unknown')", "true"},
		{"select('#', core.compare_block_status({x = 16, y = 0, z = 0}, 'Loaded'))", "0"},
		{"select('#', core.compare_block_status({x = 16, y = 0, z = 0}, ''))", "0"},
		// In memory, not active.
		{"core.compare_block_status({x = 0, y = 0, z = 0}, 'loaded')", "true"},
		{"core.compare_block_status({x = 0, y = 0, z = 0}, 'active')", "false"},
		{"core.compare_block_status({x = 500, y = 0, z = 0}, 'unknown')", "true"},
		{"core.compare_block_status({x = 500, y = 0, z = 0}, 'emerging')", "false"},
		{"tostring(pcall(core.compare_block_status, {x = 0/0, y = 0, z = 0}, 'loaded'))",
			"false"},
		{"tostring(pcall(core.compare_block_status, {x = 0, y = 0, z = 0}))", "false"},
		{"tostring(pcall(core.forceload_block, 'x'))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvAreas, LoadedBlocks)
{
	EXPECT_EQ(s.eval("blocks(core.get_loaded_blocks())"),
			"-1,-1,-1 -1,-1,0 -1,0,-1 -1,0,0 0,-1,-1 0,-1,0 0,0,-1 0,0,0");
	s.run("core.load_area({x = 100, y = 0, z = 0})");
	EXPECT_EQ(s.eval("#core.get_loaded_blocks()"), "9");
}

// The blocks sqlite3 itself finds in a map database file, sorted.
std::vector<v3s16> blocks_in_file(const std::string &path)
{
	sqlite3 *db = nullptr;
	std::vector<v3s16> out;
	EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
	sqlite3_stmt *stmt = nullptr;
	EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT x, y, z FROM blocks", -1, &stmt, nullptr),
			SQLITE_OK);
	while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
		out.emplace_back(sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1),
				sqlite3_column_int(stmt, 2));
	}
	sqlite3_finalize(stmt);
	sqlite3_close(db);
	std::sort(out.begin(), out.end());
	return out;
}

// A world with a read-only map database beside its own.
class EnvAreasReadOnly : public EnvAreas
{
protected:
	void SetUp() override
	{
		s.user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"readonly_backend = sqlite3\nplayer_backend = sqlite3\n"
				"auth_backend = sqlite3\nmod_storage_backend = sqlite3\n");
		s.user.write("worlds/w/readonly/.keep", "");
		{
			MapDatabaseSQLite3 ro(s.worldPath() + "/readonly");
			ro.beginSave();
			ro.saveBlock(v3s16(5, 5, 5), "never read");
			ro.saveBlock(v3s16(7, -7, 300), "never read");
			ro.endSave();
		}
		EnvAreas::SetUp();
	}
};

TEST_F(EnvAreasReadOnly, LoadableBlocksAreWhatTheDatabasesHold)
{
	// Block (5, 5, 5) made blank here, without reading the read-only copy.
	map().createSector(v2s16(5, 5))->createBlankBlock(5)->markModified(MOD_STATE_WRITE_NEEDED, 0);
	map().save(MOD_STATE_WRITE_NEEDED);
	std::vector<v3s16> expected = blocks_in_file(s.worldPath() + "/map.sqlite");
	ASSERT_EQ(expected.size(), 9u);
	const std::vector<v3s16> ro = blocks_in_file(s.worldPath() + "/readonly/map.sqlite");
	ASSERT_EQ(ro, (std::vector<v3s16>{v3s16(5, 5, 5), v3s16(7, -7, 300)}));
	expected.insert(expected.end(), ro.begin(), ro.end());
	std::sort(expected.begin(), expected.end());

	s.run("list = core.get_loadable_blocks()");
	std::vector<v3s16> listed;
	const int n = std::stoi(s.eval("#list"));
	for (int i = 1; i <= n; i++) {
		const std::string p = "list[" + std::to_string(i) + "]";
		listed.emplace_back(std::stoi(s.eval(p + ".x")), std::stoi(s.eval(p + ".y")),
				std::stoi(s.eval(p + ".z")));
	}
	std::sort(listed.begin(), listed.end());
	// (5, 5, 5) is in both, so it is listed twice.
	EXPECT_EQ(listed, expected);
	EXPECT_EQ(std::count(listed.begin(), listed.end(), v3s16(5, 5, 5)), 2);
}

} // namespace

namespace
{

// Blocks still queued when the server shuts down are answered as cancelled,
// once each, and the last answer frees the request.
void expect_every_block_answered(bool start_threads)
{
	StonefieldServer s;
	const std::string out = s.user.file("worlds/w/answers.txt");
	s.addWorldMod("ea", "OUT = [[" + out + "]]\n"
			"function answer(bp, action, remaining, param)\n"
			"  local f = assert(io.open(OUT, 'a'))\n"
			"  f:write(action, ' ', remaining, ' ', param, '\\n') f:close()\n"
			"end\n");
	s.start();
	// 5 x 5 x 8 blocks.
	s.run("core.emerge_area({x = 0, y = 0, z = 0}, {x = 79, y = 79, z = 127}, answer, 'Q')");
	if (start_threads)
		s.server->getEmergeManager()->startThreads();
	s.server.reset();

	std::ifstream is(out);
	std::vector<std::string> lines;
	for (std::string line; std::getline(is, line);)
		lines.push_back(line);
	ASSERT_EQ(lines.size(), 200u);
	EXPECT_EQ(lines.back().substr(1), " 0 Q");
	if (!start_threads)
		EXPECT_EQ(lines.front(), "0 199 Q");
}

} // namespace

TEST(EnvAreaShutdown, QueuedBlocksAreAnsweredWhenNoThreadEverRan)
{
	expect_every_block_answered(false);
}

TEST(EnvAreaShutdown, QueuedBlocksAreAnsweredWhenTheThreadsStop)
{
	expect_every_block_answered(true);
}
