// The program's map tools from the command line: a migration round trip
// keeps every stored byte and touches only world.zm's backend line, the
// recompression rewrites every block in the newest format with nothing of
// its content lost, and bad worlds end with an error while the stored map
// and world.zm stay as they were; stopped part way, the recompression
// leaves every block whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "server/world/servermap.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "tests/app/server_process.h"
#include "tests/app/tool_world.h"
#include "tests/support/background_process.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/world_conf.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"

using namespace vxtest;

namespace
{

const char *WORLD_ZM = "# kept as written\n"
		"gameid = stonefield\n"
		"# the map\n"
		"backend = sqlite3\n"
		"player_backend = sqlite3\n";

// A block as our writer stores it in format 28: stone below a height that
// varies with the seed, a node no game registers, metadata and a timer.
std::string oldFormatBlock(v3s16 pos, int seed)
{
	TestGameDef gamedef;
	const content_t stone = gamedef.node("sf_base:stone");
	const content_t gone = gamedef.node("nomod:gone");
	MapBlock block(pos, &gamedef);
	for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
	for (s16 y = 0; y < seed % MAP_BLOCKSIZE; y++)
	for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
		block.setNode(v3s16(x, y, z), MapNode(stone, 0, (u8)(x + z)));
	block.setNode(v3s16(1, 14, 1), MapNode(gone, 0, 7));
	auto *meta = new NodeMetadata(gamedef.idef());
	meta->setString("infotext", "block " + std::to_string(seed));
	block.m_node_metadata.set(v3s16(2, 14, 2), meta);
	block.m_node_timers.insert(NodeTimer(1.5f, 0.25f, v3s16(3, 3, 3)));
	block.setTimestampQuiet(1000 + seed);
	block.setGenerated(true);
	std::ostringstream os(std::ios::binary);
	os.put(28);
	block.serialize(os, 28, true, -1);
	return os.str();
}

std::string unhexed(const std::string &hex)
{
	std::string bytes;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
	return bytes;
}

// A stored block read with a game that registers nothing and written
// again in format 29 at one fixed level: two stored forms of one block
// give the same bytes. `name_at` gets the node name at (1,14,1).
std::string reloaded(const std::string &stored, v3s16 pos, std::string *name_at = nullptr)
{
	TestGameDef gamedef;
	MapBlock block(pos, &gamedef);
	std::istringstream is(stored, std::ios::binary);
	const u8 version = (u8)is.get();
	block.deSerialize(is, version, true);
	if (name_at)
		*name_at = gamedef.ndef()->get(block.getNodeNoCheck(1, 14, 1)).name;
	std::ostringstream os(std::ios::binary);
	block.serialize(os, 29, true, 3);
	return os.str();
}

// "x,y,z HEX" lines into position and bytes.
std::vector<std::pair<v3s16, std::string>> parsedBlocks(const std::string &lines)
{
	std::vector<std::pair<v3s16, std::string>> blocks;
	std::istringstream is(lines);
	std::string pos, hex;
	while (is >> pos >> hex) {
		int x, y, z;
		EXPECT_EQ(sscanf(pos.c_str(), "%d,%d,%d", &x, &y, &z), 3) << pos;
		blocks.emplace_back(v3s16(x, y, z), unhexed(hex));
	}
	return blocks;
}

void saveBlocks(const std::string &backend, const std::string &world,
		const std::vector<std::pair<v3s16, std::string>> &blocks)
{
	auto db = createMapDatabase(backend, world);
	db->beginSave();
	for (const auto &[pos, data] : blocks)
		db->saveBlock(pos, data);
	db->endSave();
}

std::vector<std::pair<v3s16, std::string>> oldFormatBlocks()
{
	std::vector<std::pair<v3s16, std::string>> blocks;
	const v3s16 positions[] = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
			{2047, -2048, 5}, {-2048, 2047, -7}, {100, 3, -100}};
	for (size_t i = 0; i < std::size(positions); i++)
		blocks.emplace_back(positions[i], oldFormatBlock(positions[i], (int)i + 3));
	return blocks;
}

bool failed(const ProcessResult &r)
{
	return !r.timed_out && !(r.exited && r.exit_status == 0);
}

} // namespace

TEST(MapToolsCli, MigrationRoundTripKeepsEveryBlobAndOnlyTheBackendLine)
{
	ToolWorld w(WORLD_ZM);
	saveBlocks("sqlite3", w.world(), oldFormatBlocks());
	const std::string original = sqlite_blocks(w.world());
	ASSERT_EQ(std::count(original.begin(), original.end(), '\n'), 7);
	w.user.write("world.zm.orig", WORLD_ZM);

	ProcessResult r = w.run({"--migrate", "leveldb"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_EQ(leveldb_blocks(w.world()), "7\n" + original);
	// Progress rewrites one console line.
	EXPECT_NE(r.err.find("\rMigrated 1 blocks, 14.29% completed..."), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("Successfully migrated 7 blocks (0 MiB)"), std::string::npos);

	const ProcessResult diff = run_process("/usr/bin/diff",
			{w.user.file("world.zm.orig"), w.file("world.zm")});
	EXPECT_EQ(diff.out, "4c4\n< backend = sqlite3\n---\n> backend = leveldb\n");

	// Back into a fresh file; a recompression asked for alongside does not
	// run, so the old format stays byte for byte.
	std::filesystem::remove(w.file("map.sqlite"));
	r = w.run({"--migrate", "sqlite3", "--recompress"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_EQ(r.err.find("Recompressing"), std::string::npos) << r.err;
	EXPECT_EQ(sqlite_blocks(w.world()), original);
	EXPECT_EQ(w.read("world.zm"), WORLD_ZM);
}

TEST(MapToolsCli, EmptyMap)
{
	ToolWorld w(WORLD_ZM);
	createMapDatabase("sqlite3", w.world());
	w.user.write("tool.conf", "map_compression_level_disk = -5\n");

	ProcessResult r = w.run({"--recompress"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_NE(r.err.find("Recompressing 0 blocks with compression level -1 "
			"(= map_compression_level_disk)"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("blocks recompressed: 0"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("output size: 0 MiB (0%)"), std::string::npos) << r.err;

	r = w.run({"--migrate", "leveldb"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_NE(r.err.find("Will migrate 0 blocks"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line";
	EXPECT_EQ(leveldb_blocks(w.world()), "0\n");
	EXPECT_EQ(world_setting(w.world(), "backend"), "leveldb");
}

TEST(MapToolsCli, RecompressionRewritesServerAndOldBlocksLosingNothing)
{
	// Blocks the server saves, with a node and metadata set by a mod.
	ToolWorld w;
	const u16 port = free_port();
	auto server = start_game_server(w.user, port, "blocks", "sf_base",
			"local asked = false\n"
			"core.register_globalstep(function()\n"
			"  if asked then return end\n"
			"  asked = true\n"
			"  core.emerge_area({x = -16, y = -16, z = -16}, {x = 31, y = 15, z = 15},\n"
			"    function(bp, action, left)\n"
			"      if left > 0 then return end\n"
			"      core.set_node({x = 1, y = 1, z = 1}, {name = 'sf_base:stone'})\n"
			"      core.get_meta({x = 1, y = 1, z = 1}):set_string('infotext', 'mine')\n"
			"      core.log('action', 'BLOCKS READY')\n"
			"    end)\n"
			"end)\n",
			"");
	ASSERT_TRUE(wait_for_log(w.user.file("debug.txt"), "BLOCKS READY", 60))
			<< file_text(w.user.file("debug.txt"));
	stop_cleanly(*server);
	ASSERT_GE(std::stoi(sqlite_query(w.file("map.sqlite"), "SELECT count(*) FROM blocks;")), 12);

	// And blocks of the older format from our writer.
	saveBlocks("sqlite3", w.world(), oldFormatBlocks());
	const auto before = parsedBlocks(sqlite_blocks(w.world()));
	const std::string world_zm = w.read("world.zm");
	w.user.write("tool.conf", "map_compression_level_disk = 12\n");

	const ProcessResult r = w.run({"--recompress"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_NE(r.err.find("Recompressing " + std::to_string(before.size()) +
			" blocks with compression level 9 (= map_compression_level_disk)"),
			std::string::npos) << r.err;
	EXPECT_NE(r.err.find("\rRecompressed 1 blocks, "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("Done!"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("blocks recompressed: " + std::to_string(before.size())),
			std::string::npos) << r.err;
	EXPECT_NE(r.err.find("input size:  0 MiB"), std::string::npos) << r.err;

	// Format 29 and a zstd frame in every block.
	EXPECT_EQ(sqlite_query(w.file("map.sqlite"),
			"SELECT DISTINCT hex(substr(data, 1, 5)) FROM blocks;"), "1D28B52FFD\n");
	const auto after = parsedBlocks(sqlite_blocks(w.world()));
	ASSERT_EQ(after.size(), before.size());
	for (size_t i = 0; i < after.size(); i++) {
		SCOPED_TRACE(after[i].first);
		ASSERT_EQ(after[i].first, before[i].first);
		std::string name;
		EXPECT_EQ(reloaded(after[i].second, after[i].first, &name),
				reloaded(before[i].second, before[i].first));
		if (before[i].second[0] == 28) {
			EXPECT_EQ(name, "nomod:gone");
		}
	}
	EXPECT_EQ(w.read("world.zm"), world_zm);
}

TEST(MapToolsCli, BadWorldsEndWithAnErrorAndChangeNothing)
{
	const std::string empty_block = "INSERT INTO blocks VALUES (4, -5, 6, x'');";
	const std::string new_format = "INSERT INTO blocks VALUES (4, -5, 6, x'1E00');";
	const struct
	{
		const char *name;
		const char *world_zm; // "": none
		// sqlite: map.sqlite with one block of ours plus `sql`; "garbage":
		// a file that is no database; "none": no map.
		std::string map;
		std::string sql;
		std::vector<std::string> args;
		std::string error;
		bool aborts; // ends in the entry's handler rather than with status 1
	} cases[] = {
		{"unknown target", WORLD_ZM, "sqlite", "", {"--migrate", "postgresql"},
				"Database backend \"postgresql\" unknown or not supported", true},
		{"unknown world backend", "gameid = stonefield\nbackend = nosuch\n", "none", "", {"--migrate", "sqlite3"},
				"Database backend \"nosuch\" unknown or not supported", true},
		{"recompress unknown backend", "gameid = stonefield\nbackend = nosuch\n", "none", "",
				{"--recompress"}, "Database backend \"nosuch\" unknown or not supported", true},
		{"migrate same backend", WORLD_ZM, "sqlite", "", {"--migrate", "sqlite3"},
				"Cannot migrate: new backend is same as the old one", false},
		{"migrate without world.zm", "", "sqlite", "", {"--migrate", "leveldb"},
				"Cannot read world.zm!", false},
		{"recompress without world.zm", "", "sqlite", "", {"--recompress"},
				"Cannot read world.zm at ", false},
		{"migrate corrupt map.sqlite", WORLD_ZM, "garbage", "", {"--migrate", "leveldb"},
				"file is not a database", true},
		{"recompress corrupt map.sqlite", WORLD_ZM, "garbage", "", {"--recompress"},
				"file is not a database", true},
		{"migrate empty block", WORLD_ZM, "sqlite", empty_block, {"--migrate", "leveldb"},
				"1 could not be copied, so the world stays on \"sqlite3\"", false},
		{"recompress empty block", WORLD_ZM, "sqlite", empty_block, {"--recompress"},
				"Failed to load block (4,-5,6)", false},
		{"recompress format 30", WORLD_ZM, "sqlite", new_format, {"--recompress"},
				"MapBlock format not supported", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ToolWorld w(c.world_zm);
		if (c.map == "sqlite") {
			// Listed after the bad one, so that nothing is written before it.
			saveBlocks("sqlite3", w.world(), {{v3s16(9, 9, 9), oldFormatBlock({9, 9, 9}, 5)}});
			if (!c.sql.empty())
				sqlite_query(w.file("map.sqlite"), c.sql);
		} else if (c.map == "garbage") {
			w.write("map.sqlite", std::string(4096, 'x'));
		}
		const auto before = snapshot(w.world());

		const ProcessResult r = w.run(c.args);
		ASSERT_FALSE(r.timed_out);
		if (c.aborts)
			EXPECT_TRUE(failed(r)) << r.err;
		else
			EXPECT_TRUE(r.exited && r.exit_status == 1) << r.err;
		EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
		auto after = snapshot(w.world());
		// A migration that fails after its copy leaves the partial target;
		// the others fail before the target is opened.
		if (c.sql == empty_block && c.args[0] == "--migrate") {
			EXPECT_TRUE(std::filesystem::exists(w.file("map.db/CURRENT")));
			for (auto it = after.begin(); it != after.end();)
				it = it->first.rfind("map.db/", 0) == 0 ? after.erase(it) : std::next(it);
		}
		EXPECT_EQ(after, before);
	}
}

TEST(MapToolsCli, LevelDBHeldByAnotherProcess)
{
	ToolWorld w("gameid = stonefield\nbackend = leveldb\n");
	saveBlocks("leveldb", w.world(), oldFormatBlocks());
	const std::string original = leveldb_blocks(w.world());

	BackgroundProcess holder("/usr/bin/python3",
			{"-c", "import plyvel, sys, time\n"
					"db = plyvel.DB(sys.argv[1] + '/map.db')\n"
					"print('held', flush=True)\n"
					"time.sleep(120)\n",
					w.world()});
	ASSERT_EQ(holder.readLine(30), std::optional<std::string>("held"));
	for (const std::vector<std::string> &args :
			{std::vector<std::string>{"--migrate", "sqlite3"}, {"--recompress"}}) {
		SCOPED_TRACE(args[0]);
		const ProcessResult r = w.run(args);
		EXPECT_TRUE(failed(r)) << r.err;
		EXPECT_NE(r.err.find("lock"), std::string::npos) << r.err;
		EXPECT_FALSE(std::filesystem::exists(w.file("map.sqlite")));
		EXPECT_EQ(world_setting(w.world(), "backend"), "leveldb");
	}
	holder.terminate();
	holder.wait(30);
	EXPECT_EQ(leveldb_blocks(w.world()), original);
}

// Hands the user folder to the user nobody when the test runs as root, so
// that the tool, run as nobody, meets the permissions set here; the world
// folder and world.zm stay root's.
void handToNobody(const ToolWorld &w)
{
	std::filesystem::permissions(w.user.path(), std::filesystem::perms(0755));
	if (geteuid() != 0)
		return;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(w.user.path()))
		ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
	ASSERT_EQ(chown(w.user.path().c_str(), 65534, 65534), 0);
	ASSERT_EQ(chown(w.world().c_str(), 0, 0), 0);
	ASSERT_EQ(chown(w.file("world.zm").c_str(), 0, 0), 0);
}

TEST(MapToolsCli, ReadOnlyTargetDatabaseLeavesTheWorldOnItsBackend)
{
	ToolWorld w("gameid = stonefield\nbackend = leveldb\n");
	saveBlocks("leveldb", w.world(), oldFormatBlocks());
	createMapDatabase("sqlite3", w.world());
	const std::string original = leveldb_blocks(w.world());
	handToNobody(w);
	std::filesystem::permissions(w.file("map.sqlite"), std::filesystem::perms(0444));

	const ProcessResult r = w.run({"--migrate", "sqlite3"}, true);
	EXPECT_TRUE(failed(r)) << r.err;
	EXPECT_NE(r.err.find("attempt to write a readonly database"), std::string::npos) << r.err;
	EXPECT_EQ(w.read("world.zm"), "gameid = stonefield\nbackend = leveldb\n");
	EXPECT_EQ(leveldb_blocks(w.world()), original);
	EXPECT_EQ(sqlite_query(w.file("map.sqlite"), "SELECT count(*) FROM blocks;"), "0\n");
}

TEST(MapToolsCli, WorldZmThatCannotBeRewrittenFailsTheMigration)
{
	ToolWorld w(WORLD_ZM);
	saveBlocks("sqlite3", w.world(), oldFormatBlocks());
	const std::string original = sqlite_blocks(w.world());
	std::filesystem::create_directory(w.file("map.db"));
	handToNobody(w);
	// The copy goes into map.db, but world.zm's folder takes no new file.
	std::filesystem::permissions(w.world(), std::filesystem::perms(0555));

	const ProcessResult r = w.run({"--migrate", "leveldb"}, true);
	std::filesystem::permissions(w.world(), std::filesystem::perms(0755));
	EXPECT_TRUE(r.exited && r.exit_status == 1) << r.err;
	EXPECT_NE(r.err.find("Failed to update world.zm!"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("world.zm updated"), std::string::npos) << r.err;
	EXPECT_EQ(w.read("world.zm"), WORLD_ZM);
	EXPECT_EQ(sqlite_blocks(w.world()), original);
}

// Ctrl+C part way: the tool ends with status 1 at the next block, and every
// block is either as it was or rewritten whole; what the open batch held
// is rolled back with it.
TEST(MapToolsCli, InterruptedRecompressionLeavesEveryBlockOldOrNew)
{
	ToolWorld w(WORLD_ZM);
	std::vector<std::string> kinds;
	for (int seed = 0; seed < 8; seed++)
		kinds.push_back(oldFormatBlock(v3s16(0, 0, 0), seed + 3));
	std::vector<std::pair<v3s16, std::string>> blocks;
	for (int i = 0; i < 30000; i++)
		blocks.emplace_back(v3s16(i % 60 - 30, i / 3600 - 4, (i / 60) % 60 - 30), kinds[i % 8]);
	saveBlocks("sqlite3", w.world(), blocks);
	w.user.write("tool.conf", "debug_log_level = action\n");

	ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", w.user.path()}, {"HOME", w.user.path()},
			{"LOG_TIMESTAMP", "none"}};
	BackgroundProcess tool(voxara_path(),
			{"--server", "--world", w.world(), "--config", w.user.file("tool.conf"),
					"--logfile", w.user.file("tool.txt"), "--recompress"},
			opts);
	ASSERT_TRUE(wait_for_log(w.user.file("tool.txt"), "Recompressing 30000 blocks", 60));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	ASSERT_EQ(kill(tool.pid(), SIGINT), 0);
	const ProcessResult r = tool.wait(60);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 1) << r.err;
	EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;

	const auto after = parsedBlocks(sqlite_blocks(w.world()));
	ASSERT_EQ(after.size(), blocks.size());
	std::map<std::string, std::string> reloaded_kinds;
	for (const std::string &kind : kinds)
		reloaded_kinds[reloaded(kind, v3s16(0, 0, 0))] = kind;
	size_t rewritten = 0;
	for (const auto &[pos, data] : after) {
		const int i = (pos.Y + 4) * 3600 + (pos.Z + 30) * 60 + (pos.X + 30);
		ASSERT_FALSE(data.empty()) << pos;
		if (data[0] == 28) {
			ASSERT_EQ(data, kinds[i % 8]) << pos;
		} else {
			ASSERT_EQ(data[0], 29) << pos;
			ASSERT_EQ(reloaded_kinds[reloaded(data, v3s16(0, 0, 0))], kinds[i % 8]) << pos;
			rewritten++;
		}
	}
	EXPECT_LT(rewritten, blocks.size());
	EXPECT_EQ(w.read("world.zm"), WORLD_ZM);
}
