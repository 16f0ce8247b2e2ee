// The server map over real world folders: world.zm and its backends, the
// stored value read back with the sqlite3 and zstd command lines and with
// plyvel, damaged values, saving by level with map_meta.txt and metrics,
// the read-only database, deleting and listing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "base/encoding/compression.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "storage/database_dummy.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/light_oracle.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/server_map_fixture.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

using vxtest::ServerMapWorld;

// A block of one node, marked as the given state.
MapBlock *put_block(ServerMap &map, v3s16 p, MapNode n, ModifiedState state)
{
	MapBlock *block = map.emergeBlock(p, true);
	vxtest::fill(*block, n);
	block->markClean();
	if (state != MOD_STATE_CLEAN)
		block->markModified(state, MOD_REASON_SET_NODE);
	return block;
}

std::vector<std::string> lines_containing(const vxtest::LogCapture &log,
		const std::string &text)
{
	return dbtest::containing(log, text);
}

void store_value(const std::string &savedir, v3s16 p, const std::string &blob)
{
	auto db = createMapDatabase("sqlite3", savedir);
	ASSERT_TRUE(db->saveBlock(p, blob));
}

// The stored value of a block with the given content, made by a map of its
// own.
std::string value_of_block(vxtest::MapGameDef &game, MapNode n)
{
	MapBlock block(v3s16(0, 0, 0), &game);
	vxtest::fill(block, n);
	Database_Dummy db;
	EXPECT_TRUE(ServerMap::saveBlock(&block, &db));
	std::string blob;
	db.loadBlock(v3s16(0, 0, 0), &blob);
	return blob;
}

} // namespace

/*
	world.zm and the backends
*/

TEST(ServerMapWorldConf, MissingBackendBecomesSqliteAndIsWrittenBack)
{
	struct Case
	{
		const char *name;
		const char *world_zm; // null: no file
	};
	const Case cases[] = {
		{"no file", nullptr},
		{"no key", "gameid = testgame\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ServerMapWorld world("");
		if (c.world_zm)
			world.tmp.write("world.zm", c.world_zm);
		world.open();
		world.close();

		Settings conf;
		ASSERT_TRUE(conf.readConfigFile(world.tmp.file("world.zm").c_str()));
		EXPECT_EQ(conf.get("backend"), "sqlite3");
		if (c.world_zm) {
			EXPECT_EQ(conf.get("gameid"), "testgame");
		}
		EXPECT_TRUE(fs::IsFile(world.tmp.file("map.sqlite")));
	}
}

TEST(ServerMapWorldConf, UnknownBackendThrowsAndNamesIt)
{
	const char *const confs[] = {
		"backend = nosuch\n",
		"backend = dummy\nreadonly_backend = nosuch\n",
	};
	for (const char *conf : confs) {
		SCOPED_TRACE(conf);
		ServerMapWorld world("");
		world.tmp.write("world.zm", conf);
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_EQ(dbtest::messageOf([&] { world.open(); }),
				"Database backend \"nosuch\" unknown or not supported");
		EXPECT_EQ(lines_containing(errors, "unknown or not supported").size(), 1u);
		// The emerge manager keeps nothing of the map that was not built.
		EXPECT_EQ(world.emerge.map_settings_mgr, nullptr);
		EXPECT_EQ(world.emerge.getMapDatabaseAccessor(), nullptr);
	}
}

TEST(ServerMapWorldConf, UnreadableWorldConfFailsAndStaysAsItWas)
{
	// A multi-line value that never closes: the game id after it would be
	// lost if the file were taken as empty and written back.
	const std::string text = "backend = sqlite3\nmotd = \"\"\"\nhello\ngameid = mine\n";
	{
		ServerMapWorld world("");
		world.tmp.write("world.zm", text);
		const std::string message = dbtest::messageOf([&] { world.open(); });
		EXPECT_NE(message.find(world.tmp.file("world.zm")), std::string::npos) << message;
		EXPECT_EQ(world.tmp.read("world.zm"), text);
		EXPECT_FALSE(fs::PathExists(world.tmp.file("map.sqlite")));
	}
	ServerMapWorld folder("");
	ASSERT_TRUE(fs::CreateDir(folder.tmp.file("world.zm")));
	EXPECT_NE(dbtest::messageOf([&] { folder.open(); }).find("world.zm"), std::string::npos);
}

TEST(ServerMapWorldConf, BackendNamesAndFactory)
{
	EXPECT_EQ(ServerMap::getDatabaseBackends(),
			(std::vector<std::string>{"sqlite3", "dummy", "leveldb"}));
	vxtest::TempDir tmp;
	Settings conf;
	vxtest::LogCapture info(LL_INFO);
	auto db = ServerMap::createDatabase("dummy", tmp.path(), conf);
	ASSERT_NE(db, nullptr);
	EXPECT_EQ(lines_containing(info, "Creating map database with backend \"dummy\"").size(),
			1u);
}

TEST(ServerMapWorldConf, MetricsAreRegisteredAndReported)
{
	ServerMapWorld world;
	ServerMap &map = world.open();
	auto &counters = world.metrics.counters;
	auto &gauges = world.metrics.gauges;
	ASSERT_EQ(counters.count("pelldorn_map_save_time"), 1u);
	ASSERT_EQ(counters.count("pelldorn_map_saved_blocks"), 1u);
	ASSERT_EQ(gauges.count("pelldorn_map_loaded_blocks"), 1u);
	EXPECT_EQ(counters["pelldorn_map_save_time"].first,
			"Time spent saving blocks (in microseconds)");
	EXPECT_EQ(counters["pelldorn_map_saved_blocks"].first, "Number of blocks saved");
	EXPECT_EQ(gauges["pelldorn_map_loaded_blocks"].first, "Number of loaded blocks");

	put_block(map, v3s16(0, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
	put_block(map, v3s16(1, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
	put_block(map, v3s16(2, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_CLEAN);
	map.save(MOD_STATE_WRITE_NEEDED);
	EXPECT_EQ(counters["pelldorn_map_saved_blocks"].second->get(), 2.0);
	EXPECT_EQ(gauges["pelldorn_map_loaded_blocks"].second->get(), 3.0);
}

/*
	The stored value
*/

TEST(ServerMapStoredValue, SqliteHoldsVersionByteAndAZstdFrameOfTheDiskForm)
{
	ServerMapWorld world;
	const content_t stone = world.game.node("test:stone");
	ServerMap &map = world.open();
	MapBlock *block = put_block(map, v3s16(3, -2, 7), MapNode(stone, 0, 5),
			MOD_STATE_WRITE_NEEDED);
	block->setNode(v3s16(1, 2, 3), MapNode(CONTENT_AIR));
	block->setTimestampQuiet(777);
	map.save(MOD_STATE_WRITE_NEEDED);

	const std::string file = world.tmp.file("map.sqlite");
	EXPECT_EQ(dbtest::cli_value(file,
			"SELECT x, y, z, hex(substr(data, 1, 5)) FROM blocks"), "3|-2|7|1D28B52FFD");

	// The rest, decoded by the zstd program, is the block in its disk form.
	const std::string value =
			vxtest::unhex(dbtest::cli_value(file, "SELECT hex(data) FROM blocks"));
	world.tmp.write("block.zst", value.substr(1));
	const auto r = vxtest::run_process("/usr/bin/zstd",
			{"-d", "-q", "-c", world.tmp.file("block.zst")});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_EQ((u8)r.out[0] & 0x08, 0x08) << "the flag of a block not generated";
	EXPECT_EQ(vxtest::hex(r.out.substr(3, 4)), "00 00 03 09") << "timestamp 777";

	vxtest::MapGameDef other;
	other.node("test:stone");
	MapBlock read(v3s16(3, -2, 7), &other);
	std::istringstream is(r.out, std::ios::binary);
	read.deSerializeUncompressed(is, 29, true);
	EXPECT_EQ(read.getNodeNoCheck(1, 2, 3).getContent(), CONTENT_AIR);
	EXPECT_EQ(read.getNodeNoCheck(0, 0, 0), MapNode(stone, 0, 5));
	EXPECT_EQ(read.getTimestamp(), 777u);
}

TEST(ServerMapStoredValue, LevelDBWorldShowsTheSameBlocksThroughPlyvel)
{
	const v3s16 positions[] = {v3s16(1, 2, 3), v3s16(-4, 5, -6)};
	ServerMapWorld world("leveldb");
	const content_t stone = world.game.node("test:stone");
	{
		ServerMap &map = world.open();
		for (const v3s16 &p : positions)
			put_block(map, p, MapNode(stone), MOD_STATE_WRITE_NEEDED);
		map.save(MOD_STATE_WRITE_NEEDED);
		world.close();
	}

	const std::string script = "import sys, plyvel\n"
			"db = plyvel.DB(sys.argv[1])\n"
			"for k, v in db:\n"
			"    print(k.decode(), v.hex())\n";
	const auto r = vxtest::run_process("/usr/bin/python3",
			{"-c", script, world.tmp.file("map.db")});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;

	std::map<std::string, std::string> stored;
	std::istringstream lines(r.out);
	std::string key, value;
	while (lines >> key >> value)
		stored[key] = value;
	ASSERT_EQ(stored.size(), 2u);

	const std::string expected = value_of_block(world.game, MapNode(stone));
	for (const v3s16 &p : positions) {
		const std::string k = std::to_string(MapDatabase::getBlockAsInteger(p));
		ASSERT_EQ(stored.count(k), 1u) << k;
		EXPECT_EQ(stored[k].substr(0, 10), "1d28b52ffd");
		MapBlock read(p, &world.game);
		std::istringstream is(vxtest::unhex(stored[k]).substr(1), std::ios::binary);
		read.deSerialize(is, 29, true);
		EXPECT_EQ(read.getNodeNoCheck(4, 4, 4), MapNode(stone));
	}
	// The same bytes as the block stored anywhere else.
	EXPECT_EQ(vxtest::unhex(stored.begin()->second).size(), expected.size());
}

/*
	Loading
*/

TEST(ServerMapLoad, DamagedValuesAreLoggedWithTheirPosition)
{
	ServerMapWorld world;
	const content_t stone = world.game.node("test:stone");
	const std::string good = value_of_block(world.game, MapNode(stone));
	struct Case
	{
		const char *name;
		std::string blob;
	};
	const Case cases[] = {
		{"zstd frame cut", good.substr(0, good.size() / 2)},
		{"zstd garbage", std::string("\x1d") + "not a frame at all"},
		{"version 28 garbage", std::string("\x1c\x01\x02", 3)},
		{"valid frame, record cut", std::string("\x1d") + [] {
			std::ostringstream os(std::ios::binary);
			compressZstd(std::string("\x02\xff\xff", 3), os);
			return os.str();
		}()},
	};
	const v3s16 p(1, 2, 3);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		world.close();
		store_value(world.path(), p, c.blob);
		ServerMap &map = world.open();

		for (const char *ignore : {"false", "true"}) {
			g_settings->set("ignore_world_load_errors", ignore);
			vxtest::LogCapture errors(LL_ERROR);
			if (std::string(ignore) == "false") {
				EXPECT_EQ(dbtest::messageOf([&] { map.emergeBlock(p, false); }),
						"Invalid block data in database");
			} else {
				EXPECT_EQ(map.emergeBlock(p, false), nullptr);
			}
			const auto lines = errors.lines();
			ASSERT_GE(lines.size(), 1u);
			EXPECT_EQ(lines[0].rfind("Invalid block data in database (1,2,3) "
					"(SerializationError): ", 0), 0u) << lines[0];
			EXPECT_EQ(lines.size(), std::string(ignore) == "true" ? 2u : 1u);
			EXPECT_EQ(map.getBlockNoCreateNoEx(p), nullptr);
		}
		g_settings->set("ignore_world_load_errors", "false");
	}
}

TEST(ServerMapLoad, VersionsBeyondTheNewestThrowAndEmptyValuesAreAbsent)
{
	ServerMapWorld world;
	store_value(world.path(), v3s16(0, 0, 0), std::string("\x1e\x00\x00", 3));
	store_value(world.path(), v3s16(1, 0, 0), std::string("\xff", 1));
	store_value(world.path(), v3s16(2, 0, 0), "");
	ServerMap &map = world.open();

	for (s16 x : {0, 1}) {
		try {
			map.emergeBlock(v3s16(x, 0, 0), false);
			ADD_FAILURE() << "no exception";
		} catch (VersionMismatchException &e) {
			EXPECT_STREQ(e.what(), "ERROR: MapBlock format not supported");
		}
	}
	EXPECT_EQ(map.emergeBlock(v3s16(2, 0, 0), false), nullptr);
	MapBlock *blank = map.emergeBlock(v3s16(2, 0, 0), true);
	ASSERT_NE(blank, nullptr);
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(2, 0, 0)), blank);
	EXPECT_FALSE(blank->isGenerated());

	u8 version = 99;
	EXPECT_EQ(ServerMap::createBlockIStream("", version), nullptr);
	EXPECT_EQ(version, 0);
}

TEST(ServerMapLoad, PositionsBeyondTheBlockLimitThrowInvalidPosition)
{
	ServerMapWorld world;
	world.game.node("test:stone");
	const std::string good = value_of_block(world.game, MapNode(CONTENT_AIR));
	store_value(world.path(), v3s16(2000, 0, 0), good);
	store_value(world.path(), v3s16(0, 0, -1938), good);
	ServerMap &map = world.open();

	for (const v3s16 &p : {v3s16(2000, 0, 0), v3s16(0, 0, -1938)}) {
		try {
			map.emergeBlock(p, false);
			ADD_FAILURE() << "no exception";
		} catch (InvalidPositionException &e) {
			EXPECT_STREQ(e.what(), "createSector(): pos over max mapgen limit");
		}
	}
	EXPECT_NE(map.createSector(v2s16(1937, -1937)), nullptr);
	EXPECT_THROW(map.createSector(v2s16(-1938, 0)), InvalidPositionException);
	EXPECT_THROW(map.emergeBlock(v3s16(0, 1938, 0), true), InvalidPositionException);
}

TEST(ServerMapLoad, LoadedBlockIsQueuedForLiquidsLitAtItsBordersAndClean)
{
	ServerMapWorld world;
	vxtest::TestNodes nodes(world.game);
	const v3s16 a(0, 0, 0), b(1, 0, 0);

	// Block a is stored dark and underground, with a water source on top
	// of stone next to air.
	{
		ServerMap &map = world.open();
		MapBlock *block = put_block(map, a, MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
		block->setIsUnderground(true);
		block->setNode(v3s16(5, 0, 5), MapNode(nodes.stone));
		block->setNode(v3s16(5, 1, 5), MapNode(nodes.water));
		map.save(MOD_STATE_WRITE_NEEDED);
		world.close();
	}

	ServerMap &map = world.open();
	vxtest::RecordingReceiver receiver;
	map.addEventReceiver(&receiver);
	// b is loaded first and gets a lamp next to the face toward a, whose
	// light cannot cross while a is missing.
	MapBlock *bb = put_block(map, b, MapNode(CONTENT_AIR), MOD_STATE_CLEAN);
	bb->setIsUnderground(true);
	std::map<v3s16, MapBlock *> modified;
	map.addNodeAndUpdate(v3s16(17, 8, 8), MapNode(nodes.torch), modified);
	const size_t queued_before = map.transforming_liquid_size();

	MapBlock *loaded = map.emergeBlock(a, false);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->getModified(), MOD_STATE_CLEAN);
	EXPECT_GT(map.transforming_liquid_size(), queued_before);

	ASSERT_EQ(receiver.events.size(), 1u);
	EXPECT_EQ(receiver.events[0].type, MEET_OTHER);
	EXPECT_NE(std::find(receiver.events[0].changed_blocks.begin(),
			receiver.events[0].changed_blocks.end(), a),
			receiver.events[0].changed_blocks.end());

	const VoxelArea area(v3s16(0, 0, 0), v3s16(31, 15, 15));
	for (LightBank bank : {LIGHTBANK_DAY, LIGHTBANK_NIGHT}) {
		const std::vector<u8> expected = vxtest::expected_light(map, area, bank);
		for (s16 z = 0; z < 16; z++)
		for (s16 y = 0; y < 16; y++)
		for (s16 x = 0; x < 32; x++) {
			const v3s16 p(x, y, z);
			const MapNode n = map.getNode(p);
			ASSERT_EQ(n.getLight(bank, world.game.ndef()->getLightingFlags(n)),
					expected[area.index(p)]) << p.X << "," << p.Y << "," << p.Z;
		}
	}
}

/*
	Saving
*/

TEST(ServerMapSave, LevelsSaveTheStatesAtOrAboveThem)
{
	struct Case
	{
		ModifiedState level;
		std::vector<v3s16> saved;
	};
	const Case cases[] = {
		{MOD_STATE_WRITE_NEEDED, {v3s16(2, 0, 0)}},
		{MOD_STATE_WRITE_AT_UNLOAD, {v3s16(1, 0, 0), v3s16(2, 0, 0)}},
	};
	for (const Case &c : cases) {
		ServerMapWorld world;
		ServerMap &map = world.open();
		put_block(map, v3s16(0, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_CLEAN);
		put_block(map, v3s16(1, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_AT_UNLOAD);
		put_block(map, v3s16(2, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
		map.save(c.level);

		std::vector<v3s16> stored;
		map.listAllLoadableBlocks(stored);
		std::sort(stored.begin(), stored.end());
		EXPECT_EQ(stored, c.saved) << (int)c.level;
		for (const v3s16 &p : c.saved)
			EXPECT_EQ(map.getBlockNoCreateNoEx(p)->getModified(), MOD_STATE_CLEAN);
	}
}

TEST(ServerMapSave, FirstSaveWritesMapMetaAfterwardsOnlyWholeSaves)
{
	ServerMapWorld world;
	ServerMap &map = world.open({{"water_level", "-3"}});
	const std::string meta = world.tmp.file("map_meta.txt");
	EXPECT_FALSE(fs::PathExists(meta));

	map.save(MOD_STATE_WRITE_NEEDED);
	ASSERT_TRUE(fs::PathExists(meta));
	const std::string text = world.tmp.read("map_meta.txt");
	EXPECT_EQ(text.substr(text.size() - 16), "[end_of_params]\n");
	Settings parsed("[end_of_params]");
	std::istringstream is(text);
	ASSERT_TRUE(parsed.parseConfigLines(is));
	EXPECT_EQ(parsed.get("water_level"), "-3");
	EXPECT_EQ(parsed.get("mg_name"), "singlenode");

	ASSERT_TRUE(fs::DeleteSingleFileOrEmptyDirectory(meta));
	map.save(MOD_STATE_WRITE_NEEDED);
	EXPECT_FALSE(fs::PathExists(meta));

	vxtest::LogCapture info(LL_INFO);
	map.save(MOD_STATE_CLEAN);
	EXPECT_TRUE(fs::PathExists(meta));
	EXPECT_EQ(lines_containing(info, "ServerMap: Written: 0 blocks, 0 blocks in memory.")
			.size(), 1u);
	EXPECT_EQ(lines_containing(info, "ServerMap: Blocks modified by: ").size(), 1u);
}

TEST(ServerMapSave, MapMetaWithoutEndTagIsReportedAtStart)
{
	ServerMapWorld world;
	world.tmp.write("map_meta.txt", "mg_name = singlenode\nwater_level = 4\n");
	vxtest::LogCapture errors(LL_ERROR);
	vxtest::LogCapture info(LL_INFO);
	world.open();
	EXPECT_EQ(lines_containing(errors,
			"loadMapMeta: Format error. '[end_of_params]' missing?").size(), 1u);
	EXPECT_EQ(lines_containing(info, "ServerMap: Metadata could not be loaded from " +
			world.path() + ", assuming valid save directory.").size(), 1u);
	// What came before the end of the file is used nevertheless.
	EXPECT_EQ(world.emerge.mapgen_params->water_level, 4);
}

namespace
{

// Refuses to save the blocks at the given positions.
class RefusingServerMap : public ServerMap
{
public:
	using ServerMap::ServerMap;
	bool saveBlock(MapBlock *block) override
	{
		if (refuse.count(block->getBlockPos()))
			return false;
		return ServerMap::saveBlock(block);
	}
	std::set<v3s16> refuse;
};

} // namespace

// Runs a save's jobs on threads of its own, each taking every third job.
void run_on_three_threads(size_t count, const std::function<void(size_t)> &job)
{
	std::vector<std::thread> threads;
	for (size_t t = 0; t < 3; t++)
		threads.emplace_back([&, t] {
			for (size_t i = t; i < count; i += 3)
				job(i);
		});
	for (std::thread &t : threads)
		t.join();
}

TEST(ServerMapSave, FailedSavesAreLoggedAndNotCounted)
{
	// Blocks whose bytes were made on other threads go the same way.
	for (const bool workers : {false, true}) {
		SCOPED_TRACE(workers ? "bytes made on workers" : "bytes made while saving");
		vxtest::GlobalSettings settings;
		vxtest::TempDir tmp;
		vxtest::MapGameDef game;
		vxtest::FakeEmergeManager emerge(game.getNodeDefManager());
		vxtest::RecordingMetricsBackend metrics;
		RefusingServerMap map(tmp.path(), &game, &emerge, &metrics);
		if (workers)
			map.setSaveWorkers(run_on_three_threads);
		map.refuse.insert(v3s16(0, 1, 0));
		put_block(map, v3s16(0, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
		MapBlock *refused =
				put_block(map, v3s16(0, 1, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);

		vxtest::LogCapture errors(LL_ERROR);
		map.save(MOD_STATE_WRITE_NEEDED);
		EXPECT_EQ(errors.lines(),
				std::vector<std::string>{"ServerMap: Failed to save block (0,1,0)"});
		EXPECT_EQ(metrics.counters["pelldorn_map_saved_blocks"].second->get(), 1.0);
		EXPECT_EQ(refused->getModified(), MOD_STATE_WRITE_NEEDED);
		map.refuse.clear();
	}
}

// A save whose blocks' bytes are made on several threads stores every
// block that waited, each with its own nodes, and leaves the others alone.
TEST(ServerMapSave, BytesMadeOnWorkersStoreEachBlock)
{
	ServerMapWorld world;
	ServerMap &map = world.open();
	std::atomic<size_t> jobs{0};
	map.setSaveWorkers([&](size_t count, const std::function<void(size_t)> &job) {
		run_on_three_threads(count, [&](size_t i) {
			jobs++;
			job(i);
		});
	});
	const content_t stone = world.game.node("test:stone");
	std::vector<v3s16> waiting;
	for (s16 i = 0; i < 24; i++) {
		const v3s16 p(i % 4, i / 4, -2);
		MapBlock *block = put_block(map, p, MapNode(CONTENT_AIR),
				i % 5 == 4 ? MOD_STATE_CLEAN : MOD_STATE_WRITE_NEEDED);
		// Each block different: a stone at a place of its own, its index
		// in param2.
		block->setNode(v3s16(i % 16, (i * 7) % 16, (i * 3) % 16), MapNode(stone, 0, (u8)i));
		if (i % 5 == 4)
			block->markClean();
		else
			waiting.push_back(p);
	}
	map.save(MOD_STATE_WRITE_NEEDED);
	EXPECT_EQ(jobs.load(), waiting.size());
	for (v3s16 p : waiting)
		EXPECT_EQ(map.getBlockNoCreateNoEx(p)->getModified(), MOD_STATE_CLEAN) << p;
	world.close();

	ServerMap &reopened = world.open();
	for (s16 i = 0; i < 24; i++) {
		const v3s16 p(i % 4, i / 4, -2);
		MapBlock *block = reopened.emergeBlock(p, false);
		if (i % 5 == 4) {
			EXPECT_EQ(block, nullptr) << p;
			continue;
		}
		ASSERT_NE(block, nullptr) << p;
		EXPECT_EQ(block->getNodeNoCheck(v3s16(i % 16, (i * 7) % 16, (i * 3) % 16)),
				MapNode(stone, 0, (u8)i))
				<< p;
		EXPECT_EQ(block->getNodeNoCheck(v3s16((i + 1) % 16, (i * 7) % 16, (i * 3) % 16))
						  .getContent(),
				CONTENT_AIR)
				<< p;
	}
}

// The disk refuses writes while the server runs: nothing written in the
// meantime may leave memory, the log says so once, the disk is left alone
// between tries, and once writes work again everything is stored intact.
TEST(ServerMapSaveOutage, BlocksStayInMemoryUntilACommitGoesThrough)
{
	ServerMapWorld world;
	ServerMap &map = world.open();
	u64 now_ms = 1000;
	map.setSaveClock([&] { return now_ms; });
	const content_t stone = world.game.node("test:stone");
	// Blocks that compress badly, so that new ones make the file grow.
	u32 noise = 12345;
	const auto put_noisy_block = [&](v3s16 p) {
		MapBlock *block = put_block(map, p, MapNode(stone), MOD_STATE_CLEAN);
		for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
		for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
		for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
			noise = noise * 1103515245u + 12345u;
			block->setNode(v3s16(x, y, z), MapNode(stone, 0, (u8)(noise >> 16)));
		}
	};
	const v3s16 edited(0, 0, 0), touched(1, 0, 0), fresh(2, 0, 0);
	put_block(map, edited, MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
	put_block(map, touched, MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
	for (s16 x = 0; x < 16; x++)
		put_noisy_block(v3s16(x, 5, 0));
	map.save(MOD_STATE_WRITE_NEEDED);
	map.unloadUnreferencedBlocks();
	const std::string db_path = world.tmp.file("map.sqlite");

	// Edits after the last good save.
	put_block(map, edited, MapNode(stone), MOD_STATE_WRITE_NEEDED);
	put_block(map, touched, MapNode(CONTENT_AIR), MOD_STATE_CLEAN)
			->markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_TIMESTAMP);
	put_noisy_block(fresh);
	const std::string stored_before = world.tmp.read("map.sqlite");

	vxtest::LogCapture errors(LL_ERROR);
	const auto expect_all_kept = [&](const char *when) {
		SCOPED_TRACE(when);
		ASSERT_NE(map.getBlockNoCreateNoEx(edited), nullptr);
		ASSERT_NE(map.getBlockNoCreateNoEx(touched), nullptr);
		ASSERT_NE(map.getBlockNoCreateNoEx(fresh), nullptr);
		EXPECT_EQ(map.getBlockNoCreateNoEx(edited)->getModified(), MOD_STATE_WRITE_NEEDED);
		EXPECT_EQ(map.getBlockNoCreateNoEx(touched)->getModified(),
				MOD_STATE_WRITE_AT_UNLOAD);
		EXPECT_EQ(map.getBlockNoCreateNoEx(fresh)->getModified(), MOD_STATE_WRITE_NEEDED);
		EXPECT_EQ(map.getBlockNoCreateNoEx(edited)->getNodeNoCheck(0, 0, 0), MapNode(stone));
		EXPECT_EQ(map.getBlockNoCreateNoEx(fresh)->getNodeNoCheck(0, 0, 0).getContent(),
				stone);
	};
	{
		// The file may not grow: the small edits fit, the new block does
		// not.
		vxtest::FileSizeLimit full_disk(stored_before.size());
		std::vector<v3s16> unloaded;
		map.timerUpdate(100.0f, 10.0f, -1, &unloaded);
		EXPECT_TRUE(unloaded.empty());
		expect_all_kept("unload pass on a full disk");
		EXPECT_FALSE(map.getSaveFailure().empty());
		EXPECT_EQ(dbtest::containing(errors, "the world cannot be saved: ").size(), 1u)
				<< testing::PrintToString(errors.lines());

		// Within the retry delay the disk is not even tried.
		vxtest::LogCapture info(LL_INFO);
		now_ms += ServerMap::SAVE_RETRY_FIRST_MS - 1;
		map.save(MOD_STATE_WRITE_NEEDED);
		map.timerUpdate(100.0f, 10.0f, -1, &unloaded);
		EXPECT_TRUE(dbtest::containing(info, "saving failed again").empty());

		// After it, the next tries fail again, further apart, and quietly.
		now_ms += 1;
		map.save(MOD_STATE_WRITE_NEEDED);
		now_ms += 2 * ServerMap::SAVE_RETRY_FIRST_MS;
		map.timerUpdate(100.0f, 10.0f, -1, &unloaded);
		EXPECT_EQ(dbtest::containing(info, "saving failed again").size(), 2u);
		EXPECT_TRUE(unloaded.empty());
		expect_all_kept("later tries on a full disk");
		EXPECT_EQ(map.getSaveFailureDurationMs(), 3 * ServerMap::SAVE_RETRY_FIRST_MS);
		EXPECT_EQ(dbtest::containing(errors, "the world cannot be saved: ").size(), 1u);
		EXPECT_TRUE(dbtest::containing(errors, "ServerMap: Failed to save block").empty())
				<< testing::PrintToString(errors.lines());
	}
	EXPECT_EQ(world.tmp.read("map.sqlite"), stored_before);

	// Space is back: the next try after the delay stores everything.
	now_ms += ServerMap::SAVE_RETRY_MAX_MS;
	std::vector<v3s16> unloaded;
	map.timerUpdate(100.0f, 10.0f, -1, &unloaded);
	std::sort(unloaded.begin(), unloaded.end());
	EXPECT_EQ(unloaded, (std::vector<v3s16>{edited, touched, fresh}));
	EXPECT_TRUE(map.getSaveFailure().empty());
	EXPECT_EQ(dbtest::containing(errors, "the world can be saved again").size(), 1u);
	world.close();

	const vxtest::ProcessResult check =
			vxtest::run_process("/usr/bin/sqlite3", {db_path, "PRAGMA integrity_check;"});
	EXPECT_EQ(check.out, "ok\n") << check.err;
	ServerMap &reopened = world.open();
	MapBlock *block = reopened.emergeBlock(edited, false);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->getNodeNoCheck(0, 0, 0), MapNode(stone));
	block = reopened.emergeBlock(fresh, false);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->getNodeNoCheck(15, 15, 15).getContent(), stone);
	EXPECT_NE(reopened.emergeBlock(touched, false), nullptr);
}

// While the world cannot be saved, an edit that would keep one block more
// in memory is let through only while the waiting blocks fit in their
// budget; edits of blocks that wait already always are, and saving that
// works again lifts the refusal.
TEST(ServerMapSaveOutage, EditsOfFurtherBlocksAreRefusedOnceTheirMemoryIsUsedUp)
{
	ServerMapWorld world;
	ServerMap &map = world.open();
	u64 now_ms = 1000;
	map.setSaveClock([&] { return now_ms; });
	map.setUnsavedMemoryLimit(3 * ServerMap::UNSAVED_BLOCK_BYTES);
	const content_t stone = world.game.node("test:stone");
	const v3s16 waiting(0, 0, 0), first(1, 0, 0), second(2, 0, 0), third(3, 0, 0),
			absent(9, 9, 9);
	for (v3s16 p : {first, second, third})
		put_block(map, p, MapNode(stone), MOD_STATE_CLEAN);
	map.save(MOD_STATE_WRITE_NEEDED);

	// While saving works, nothing is refused however much waits.
	for (s16 x = 20; x < 30; x++)
		put_block(map, v3s16(x, 0, 0), MapNode(stone), MOD_STATE_WRITE_NEEDED);
	EXPECT_TRUE(map.mayKeepEditOf(first));
	EXPECT_FALSE(map.isRefusingEdits());
	map.save(MOD_STATE_WRITE_NEEDED);
	map.unloadUnreferencedBlocks();
	for (v3s16 p : {first, second, third})
		put_block(map, p, MapNode(stone), MOD_STATE_CLEAN);

	// A block that does not fit into what the file may grow by.
	MapBlock *big = put_block(map, waiting, MapNode(stone), MOD_STATE_CLEAN);
	u32 noise = 777;
	for (u32 i = 0; i < MapBlock::nodecount; i++) {
		noise = noise * 1103515245u + 12345u;
		big->setNode(v3s16(i % 16, i / 16 % 16, i / 256), MapNode(stone, 0, (u8)(noise >> 16)));
	}
	big->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
	vxtest::LogCapture errors(LL_ERROR);
	{
		vxtest::FileSizeLimit full_disk(world.tmp.read("map.sqlite").size());
		map.save(MOD_STATE_WRITE_NEEDED);
		ASSERT_FALSE(map.getSaveFailure().empty());
		EXPECT_EQ(map.getUnsavedBlockBytes(), ServerMap::UNSAVED_BLOCK_BYTES);
		EXPECT_FALSE(map.isRefusingEdits());

		// One more block fits, and then one more: the budget is used up.
		EXPECT_TRUE(map.mayKeepEditOf(waiting));
		EXPECT_TRUE(map.mayKeepEditOf(first));
		map.getBlockNoCreateNoEx(first)->markModified(MOD_STATE_WRITE_NEEDED,
				MOD_REASON_SET_NODE);
		EXPECT_TRUE(map.canKeepEditOf(second));
		EXPECT_TRUE(map.mayKeepEditOf(second));
		EXPECT_TRUE(map.isRefusingEdits());
		EXPECT_FALSE(map.canKeepEditOf(third));
		EXPECT_FALSE(map.mayKeepEditOf(third));
		// Blocks that wait anyway, and one not in memory (which no
		// single edit reaches), are no further cost.
		EXPECT_TRUE(map.mayKeepEditOf(waiting));
		EXPECT_TRUE(map.mayKeepEditOf(first));
		EXPECT_TRUE(map.mayKeepEditOf(absent));
		// A write of several blocks is kept whole or not at all; blocks
		// not in memory count, since the write brings them in.
		EXPECT_TRUE(map.mayKeepEditsOf({waiting, first}));
		EXPECT_FALSE(map.mayKeepEditsOf({waiting, third}));
		EXPECT_FALSE(map.mayKeepEditsOf({absent}));

		// The next pass counts what really waits: the second block was
		// let through but never edited.
		now_ms += ServerMap::SAVE_RETRY_FIRST_MS;
		map.save(MOD_STATE_WRITE_NEEDED);
		EXPECT_EQ(map.getUnsavedBlockBytes(), 2 * ServerMap::UNSAVED_BLOCK_BYTES);
		EXPECT_FALSE(map.isRefusingEdits());
		EXPECT_TRUE(map.mayKeepEditsOf({third}));
		EXPECT_TRUE(map.isRefusingEdits());
		EXPECT_FALSE(map.mayKeepEditOf(second));
	}

	now_ms += ServerMap::SAVE_RETRY_MAX_MS;
	map.save(MOD_STATE_WRITE_NEEDED);
	EXPECT_TRUE(map.getSaveFailure().empty());
	EXPECT_FALSE(map.isRefusingEdits());
	EXPECT_EQ(map.getUnsavedBlockBytes(), 0u);
	EXPECT_TRUE(map.mayKeepEditOf(second));
	EXPECT_TRUE(map.mayKeepEditsOf({third, absent}));
}

// The budget's setting in MiB; 0, nothing or text that is no number give
// a quarter of the machine's memory, the last with a warning.
TEST(ServerMapSaveOutage, TheMemoryBudgetComesFromItsSetting)
{
	struct BudgetSettingCase
	{
		const char *text;
		u64 mib;
		bool warned;
	};
	const u64 share = porting::getMemorySizeMB() / 4;
	const BudgetSettingCase cases[] = {
		{nullptr, share, false},
		{"0", share, false},
		{" 3 ", 3, false},
		{"2048", 2048, false},
		{"lots", share, true},
		{"-5", share, true},
		{"1.5", share, true},
	};
	for (const BudgetSettingCase &c : cases) {
		SCOPED_TRACE(c.text ? c.text : "(unset)");
		ServerMapWorld world;
		if (c.text)
			g_settings->set("world_save_failure_memory_limit", c.text);
		vxtest::LogCapture warnings(LL_WARNING);
		ServerMap &map = world.open();
		EXPECT_EQ(map.getUnsavedMemoryLimit(), c.mib << 20);
		EXPECT_EQ(lines_containing(warnings, "world_save_failure_memory_limit").size(),
				c.warned ? 1u : 0u);
	}
}

TEST(ServerMapSave, ClosingSavesWhatMustBeWrittenAtUnload)
{
	ServerMapWorld world;
	const content_t stone = world.game.node("test:stone");
	put_block(world.open(), v3s16(4, 4, 4), MapNode(stone), MOD_STATE_WRITE_AT_UNLOAD);
	world.close();
	ServerMap &map = world.open();
	MapBlock *block = map.emergeBlock(v3s16(4, 4, 4), false);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->getNodeNoCheck(0, 0, 0), MapNode(stone));
}

/*
	The read-only database, deleting and listing
*/

TEST(ServerMapReadOnly, MissingBlocksComeFromItAndItIsNeverWritten)
{
	ServerMapWorld world("");
	world.tmp.write("world.zm", "backend = sqlite3\nreadonly_backend = sqlite3\n");
	const content_t stone = world.game.node("test:stone");
	const v3s16 p(0, 0, 0);
	ASSERT_TRUE(fs::CreateAllDirs(world.tmp.file("readonly")));
	{
		auto ro = createMapDatabase("sqlite3", world.tmp.file("readonly"));
		ASSERT_TRUE(ro->saveBlock(p, value_of_block(world.game, MapNode(stone))));
	}
	const std::string ro_file = world.tmp.file("readonly/map.sqlite");
	const std::string ro_bytes = vxtest::read_file(ro_file);

	vxtest::LogCapture info(LL_INFO);
	ServerMap &map = world.open();
	EXPECT_EQ(lines_containing(info, "backend \"sqlite3\" (readonly_backend)").size(), 1u);
	MapBlock *block = map.emergeBlock(p, false);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->getNodeNoCheck(0, 0, 0), MapNode(stone));

	block->setNode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	map.save(MOD_STATE_WRITE_NEEDED);
	std::vector<v3s16> listed;
	map.listAllLoadableBlocks(listed);
	EXPECT_EQ(listed, (std::vector<v3s16>{p, p}));

	ASSERT_TRUE(map.deleteBlock(p));
	EXPECT_EQ(map.getBlockNoCreateNoEx(p), nullptr);
	map.step();
	listed.clear();
	map.listAllLoadableBlocks(listed);
	EXPECT_EQ(listed, std::vector<v3s16>{p});

	// The read-only copy is found again.
	block = map.emergeBlock(p, false);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->getNodeNoCheck(0, 0, 0), MapNode(stone));
	world.close();
	EXPECT_EQ(vxtest::read_file(ro_file), ro_bytes);
}

TEST(ServerMapBlocks, DeleteTakesTheBlockOutAndListsFollow)
{
	ServerMapWorld world("dummy");
	ServerMap &map = world.open();
	put_block(map, v3s16(0, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
	put_block(map, v3s16(0, 5, 0), MapNode(CONTENT_AIR), MOD_STATE_WRITE_NEEDED);
	put_block(map, v3s16(1, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_CLEAN);
	map.save(MOD_STATE_WRITE_NEEDED);

	std::vector<v3s16> loaded = {v3s16(9, 9, 9)};
	map.listAllLoadedBlocks(loaded);
	std::sort(loaded.begin(), loaded.end());
	EXPECT_EQ(loaded, (std::vector<v3s16>{v3s16(0, 0, 0), v3s16(0, 5, 0), v3s16(1, 0, 0),
			v3s16(9, 9, 9)}));

	EXPECT_TRUE(map.deleteBlock(v3s16(0, 5, 0)));
	EXPECT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 5, 0)), nullptr);
	map.step();
	std::vector<v3s16> stored;
	map.listAllLoadableBlocks(stored);
	EXPECT_EQ(stored, std::vector<v3s16>{v3s16(0, 0, 0)});
	EXPECT_EQ(map.emergeBlock(v3s16(0, 5, 0), false), nullptr);
}

TEST(ServerMapBlocks, GetBlockOrEmergeQueuesMissingBlocks)
{
	ServerMapWorld world("dummy");
	ServerMap &map = world.open();
	MapBlock *here = put_block(map, v3s16(0, 0, 0), MapNode(CONTENT_AIR), MOD_STATE_CLEAN);
	EXPECT_EQ(map.getBlockOrEmerge(v3s16(0, 0, 0), true), here);
	EXPECT_EQ(map.getBlockOrEmerge(v3s16(3, 0, 0), true), nullptr);
	EXPECT_EQ(map.getBlockOrEmerge(v3s16(4, 0, 0), false), nullptr);
	ASSERT_EQ(world.emerge.requests.size(), 2u);
	EXPECT_EQ(world.emerge.requests[0].pos, v3s16(3, 0, 0));
	EXPECT_EQ(world.emerge.requests[0].peer_id, 0);
	EXPECT_EQ(world.emerge.requests[0].flags, EMERGE_FLAG_GENERATE);
	EXPECT_EQ(world.emerge.requests[1].flags, 0);
	EXPECT_TRUE(map.isBlockInQueue(v3s16(3, 0, 0)));
	EXPECT_FALSE(map.isBlockInQueue(v3s16(0, 0, 0)));
}
