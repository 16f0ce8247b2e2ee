// Moving a world between backends: records come out equal after a round
// through every backend, world.zm follows each step, and the tools refuse
// or stop without touching world.zm.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/map_database_tools.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "content/gameparams.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "storage/backends.h"
#include "storage/migrations.h"
#include "tests/app/record_fixtures.h"
#include "tests/storage/bound_player.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/world_conf.h"

// For comparing whole account tables; found by lookup from std::map.
static bool operator==(const AuthEntry &a, const AuthEntry &b)
{
	return a.id == b.id && a.name == b.name && a.password == b.password &&
			a.privileges == b.privileges && a.last_login == b.last_login;
}

namespace
{

std::string worldSetting(const vxtest::TempDir &world, const std::string &key)
{
	return vxtest::world_setting(world.path(), key);
}

GameParams paramsFor(const vxtest::TempDir &world)
{
	GameParams params;
	params.world_path = world.path();
	return params;
}

// The command line of one tool run.
const Settings &commandLine(const std::string &key, const std::string &value)
{
	static Settings cmd;
	for (const std::string &name : cmd.getNames())
		cmd.remove(name);
	cmd.set(key, value);
	return cmd;
}

// Every stored block as "x,y,z sha256" lines, read by Python from either
// store's files.
std::string blockHashes(const vxtest::TempDir &world, const std::string &backend)
{
	const std::string program = backend == "sqlite3" ?
			"import hashlib, sqlite3, sys\n"
			"db = sqlite3.connect(sys.argv[1] + '/map.sqlite')\n"
			"rows = [((x, y, z), d) for x, y, z, d in db.execute('SELECT x, y, z, data FROM blocks')]\n" :
			"import hashlib, plyvel, sys\n"
			"db = plyvel.DB(sys.argv[1] + '/map.db')\n"
			"def pos(k):\n"
			"    c = (int(k) + 0x800800800) & 0xFFFFFFFFFFFFFFFF\n"
			"    return tuple(((c >> s) & 0xFFF) - 2048 for s in (0, 12, 24))\n"
			"rows = [(pos(k), v) for k, v in db]\n";
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{"-c", program + "for p, d in sorted(rows):\n"
					"    print('%d,%d,%d' % p, hashlib.sha256(d).hexdigest())\n",
					world.path()});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

std::map<std::string, AuthEntry> allAccounts(AuthDatabase &db)
{
	std::vector<std::string> names;
	db.listNames(names);
	std::map<std::string, AuthEntry> result;
	for (const std::string &name : names) {
		AuthEntry e;
		EXPECT_TRUE(db.getAuth(name, e));
		e.id = 0; // each backend numbers (or not) on its own
		// ... and keeps the privileges in an order of its own.
		std::sort(e.privileges.begin(), e.privileges.end());
		result[name] = e;
	}
	return result;
}

std::map<std::string, std::unordered_map<std::string, std::string>> allModEntries(
		ModStorageDatabase &db)
{
	std::vector<std::string> mods;
	db.listMods(&mods);
	std::map<std::string, std::unordered_map<std::string, std::string>> result;
	for (const std::string &mod : mods)
		db.getModEntries(mod, &result[mod]);
	return result;
}

// Migrates the world to each backend in turn with `migrate` (the option
// `option`), checking after every step that world.zm names the backend and
// that `read` of the new store gives `original`. Coming back to SQLite3
// starts from a fresh file, so nothing of the first one is left to find.
template <typename Read, typename Records>
void roundTrip(const vxtest::TempDir &world, const std::string &key, const std::string &option,
		bool (*migrate)(const GameParams &, const Settings &),
		const std::vector<std::string> &backends, const std::string &sqlite_file,
		Read &&read, const Records &original)
{
	for (const std::string &backend : backends) {
		SCOPED_TRACE(backend);
		if (backend == "sqlite3")
			std::filesystem::remove(world.file(sqlite_file));
		ASSERT_TRUE(migrate(paramsFor(world), commandLine(option, backend)));
		EXPECT_EQ(worldSetting(world, key), backend);
		EXPECT_EQ(read(backend), original);
	}
}

} // namespace

TEST(Migrations, MapRoundTripKeepsEveryBlob)
{
	vxtest::TempDir world;
	world.write("world.zm", "gameid = testgame\nbackend = sqlite3\n");
	{
		auto db = createMapDatabase("sqlite3", world.path());
		db->beginSave();
		const v3s16 positions[] = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
				{2047, -2048, 5}, {-2048, 2047, -7}};
		for (size_t i = 0; i < std::size(positions); i++) {
			std::string blob(4096 + i * 17, '\0');
			for (size_t j = 0; j < blob.size(); j++)
				blob[j] = (char)(j * 31 + i * 7);
			db->saveBlock(positions[i], blob);
		}
		db->endSave();
	}
	const std::string original = blockHashes(world, "sqlite3");
	ASSERT_EQ(std::count(original.begin(), original.end(), '\n'), 6);

	vxtest::LogCapture actions(LL_ACTION);
	ASSERT_TRUE(copy_map_to_backend(paramsFor(world), commandLine("migrate", "leveldb")));
	EXPECT_EQ(worldSetting(world, "backend"), "leveldb");
	EXPECT_EQ(worldSetting(world, "gameid"), "testgame");
	EXPECT_EQ(blockHashes(world, "leveldb"), original);
	const auto lines = actions.lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Migrating from \"sqlite3\" to \"leveldb\""),
			lines.end());
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Will migrate 6 blocks"), lines.end());
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Successfully migrated 6 blocks (0 MiB)"),
			lines.end());
	EXPECT_NE(std::find(lines.begin(), lines.end(), "world.zm updated"), lines.end());

	// Back again, into a fresh file.
	std::filesystem::remove(world.file("map.sqlite"));
	ASSERT_TRUE(copy_map_to_backend(paramsFor(world), commandLine("migrate", "sqlite3")));
	EXPECT_EQ(worldSetting(world, "backend"), "sqlite3");
	EXPECT_EQ(blockHashes(world, "sqlite3"), original);
}

TEST(Migrations, MapWithABlockThatDoesNotLoadStaysOnItsBackend)
{
	vxtest::TempDir world;
	world.write("world.zm", "backend = sqlite3\n");
	{
		auto db = createMapDatabase("sqlite3", world.path());
		db->saveBlock(v3s16(1, 2, 3), "block");
	}
	dbtest::cli(world.file("map.sqlite"), "INSERT INTO blocks VALUES (4, -5, 6, x'');");
	const std::string before = blockHashes(world, "sqlite3");
	vxtest::LogCapture errors(LL_ERROR);
	vxtest::LogCapture actions(LL_ACTION);
	EXPECT_FALSE(copy_map_to_backend(paramsFor(world), commandLine("migrate", "leveldb")));
	// The other blocks are still copied, and the count says what is missing.
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"Failed to load block (4,-5,6), skipping it.",
			"Migrated 1 of 2 blocks; 1 could not be copied, so the world stays on \"sqlite3\""}));
	const auto lines = actions.lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Will migrate 2 blocks"), lines.end());
	for (const std::string &line : lines) {
		EXPECT_EQ(line.find("Successfully"), std::string::npos) << line;
		EXPECT_NE(line, "world.zm updated");
	}
	EXPECT_EQ(world.read("world.zm"), "backend = sqlite3\n");
	EXPECT_EQ(blockHashes(world, "sqlite3"), before);
}

TEST(Migrations, RefusalsLeaveWorldZmAlone)
{
	const struct
	{
		const char *name;
		const char *world_zm; // null: no file
		const char *error;
	} cases[] = {
		{"no world.zm", nullptr, "Cannot read world.zm!"},
		{"no backend key", "gameid = x\n",
				"Please specify the map 'backend' setting in world.zm (usually this will be "
				"sqlite3)."},
		{"same backend", "backend = leveldb\n", "Cannot migrate: new backend is same as the old one"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::TempDir world;
		if (c.world_zm)
			world.write("world.zm", c.world_zm);
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_FALSE(copy_map_to_backend(paramsFor(world), commandLine("migrate", "leveldb")));
		EXPECT_EQ(errors.lines(), std::vector<std::string>{c.error});
		if (c.world_zm) {
			EXPECT_EQ(world.read("world.zm"), c.world_zm);
		}
		// No database was opened.
		EXPECT_FALSE(std::filesystem::exists(world.file("map.db")));
		EXPECT_FALSE(std::filesystem::exists(world.file("map.sqlite")));
	}

	// An unknown target is the factory's error and leaves world.zm alone.
	vxtest::TempDir world;
	world.write("world.zm", "auth_backend = sqlite3\n");
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(ServerEnvironment::migrateAuthDatabase(paramsFor(world),
			commandLine("migrate-auth", "postgresql")));
	EXPECT_EQ(errors.lines().back(),
			"An error occurred during migration: Database backend \"postgresql\" unknown or not supported");
	EXPECT_EQ(world.read("world.zm"), "auth_backend = sqlite3\n");
}

TEST(Migrations, MapStopsWhenTheUserAsks)
{
	vxtest::TempDir world;
	world.write("world.zm", "backend = sqlite3\n");
	createMapDatabase("sqlite3", world.path())->saveBlock(v3s16(0, 0, 0), "block");
	porting::signal_handler_killstatus()->store(1);
	const bool result = copy_map_to_backend(paramsFor(world), commandLine("migrate", "leveldb"));
	porting::signal_handler_killstatus()->store(0);
	EXPECT_FALSE(result);
	EXPECT_EQ(world.read("world.zm"), "backend = sqlite3\n");
}

TEST(Migrations, PercentText)
{
	const struct
	{
		u64 part, total;
		const char *text;
	} cases[] = {{0, 0, "0%"}, {5, 0, "0%"}, {1, 3, "33.33%"}, {3, 3, "100.00%"},
			{0, 7, "0.00%"}, {2, 3, "66.67%"}};
	for (const auto &c : cases)
		EXPECT_EQ(percent_text(c.part, c.total), c.text);
}

TEST(Migrations, AccountsRoundTripThroughEveryBackend)
{
	vxtest::TempDir world;
	world.write("world.zm", "auth_backend = sqlite3\n");
	std::map<std::string, AuthEntry> original;
	vxtest::fill_accounts(world.path());
	original = allAccounts(*createAuthDatabase("sqlite3", world.path()));
	ASSERT_EQ(original.size(), 3u);

	roundTrip(world, "auth_backend", "migrate-auth", ServerEnvironment::migrateAuthDatabase,
			{"leveldb", "files", "sqlite3"}, "auth.sqlite",
			[&](const std::string &backend) {
				return allAccounts(*createAuthDatabase(backend, world.path()));
			},
			original);
}

// Migrating back finds the store the first migration left as it was: the
// accounts changed since are brought up to date there, new ones added and
// removed ones removed, so the world's accounts are what they were before
// the way back.
TEST(Migrations, AccountsMigrateBackOntoTheStoreLeftBehind)
{
	const struct
	{
		const char *first, *second;
	} cases[] = {{"sqlite3", "files"}, {"sqlite3", "leveldb"}, {"files", "sqlite3"},
			{"leveldb", "sqlite3"}};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.first) + " and back from " + c.second);
		vxtest::TempDir world;
		world.write("world.zm", std::string("auth_backend = ") + c.first + "\n");
		{
			auto db = createAuthDatabase(c.first, world.path());
			for (const char *name : {"ann", "bob", "cy"}) {
				AuthEntry e = dbtest::account(name, {"interact"});
				ASSERT_TRUE(db->createAuth(e));
			}
		}
		ASSERT_TRUE(ServerEnvironment::migrateAuthDatabase(paramsFor(world),
				commandLine("migrate-auth", c.second)));
		{
			auto db = createAuthDatabase(c.second, world.path());
			AuthEntry ann;
			ASSERT_TRUE(db->getAuth("ann", ann));
			ann.password = "#1#bmV3#bmV3";
			ann.privileges = {"interact", "shout", "fly"};
			ann.last_login = 1800000000;
			ASSERT_TRUE(db->saveAuth(ann));
			ASSERT_TRUE(db->deleteAuth("bob"));
			AuthEntry dan = dbtest::account("dan", {"shout"});
			ASSERT_TRUE(db->createAuth(dan));
		}
		const auto changed = allAccounts(*createAuthDatabase(c.second, world.path()));
		ASSERT_EQ(changed.size(), 3u);

		vxtest::LogCapture actions(LL_ACTION);
		ASSERT_TRUE(ServerEnvironment::migrateAuthDatabase(paramsFor(world),
				commandLine("migrate-auth", c.first)));
		EXPECT_EQ(worldSetting(world, "auth_backend"), c.first);
		EXPECT_EQ(allAccounts(*createAuthDatabase(c.first, world.path())), changed);
		EXPECT_EQ(dbtest::containing(actions, "Removed account").size(), 1u);
	}
}

TEST(Migrations, AccountsTheTargetCannotHoldStopTheMigration)
{
	vxtest::TempDir world;
	world.write("world.zm", "auth_backend = sqlite3\n");
	{
		auto db = createAuthDatabase("sqlite3", world.path());
		AuthEntry odd = dbtest::account("odd:name");
		ASSERT_TRUE(db->createAuth(odd));
	}
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(ServerEnvironment::migrateAuthDatabase(paramsFor(world),
			commandLine("migrate-auth", "files")));
	EXPECT_EQ(errors.lines().back(), "An error occurred during migration: Account \"odd:name\" could not be saved");
	EXPECT_EQ(worldSetting(world, "auth_backend"), "sqlite3");
}

// Every stored field of every player, as one comparable text.
static std::map<std::string, std::string> allPlayers(PlayerDatabase &db)
{
	std::vector<std::string> names;
	db.listPlayers(names);
	std::map<std::string, std::string> result;
	for (const std::string &name : names) {
		dbtest::BoundPlayer p(name);
		EXPECT_TRUE(db.loadPlayer(&p.record, &p.sao));
		std::ostringstream os;
		const v3f pos = p.sao.getBasePosition();
		os << p.sao.getHP() << " " << pos.X << " " << pos.Y << " " << pos.Z << " "
				<< p.sao.getLookPitch() << " " << p.sao.getRotation().Y << " "
				<< p.sao.getBreath() << "\n";
		std::vector<std::string> keys;
		p.sao.getMeta().getKeys(&keys);
		std::sort(keys.begin(), keys.end());
		for (const std::string &key : keys)
			os << key << "=" << *p.sao.getMeta().getStringRaw(key, nullptr) << "\n";
		os << p.inventoryText();
		result[name] = os.str();
	}
	return result;
}

TEST(Migrations, PlayersRoundTripThroughEveryBackend)
{
	vxtest::TempDir world;
	world.write("world.zm", "player_backend = sqlite3\n");
	std::map<std::string, std::string> original;
	vxtest::fill_players(world.path());
	original = allPlayers(*createPlayerDatabase("sqlite3", world.path()));
	ASSERT_EQ(original.size(), 2u);

	roundTrip(world, "player_backend", "migrate-players",
			ServerEnvironment::migratePlayersDatabase, {"leveldb", "files", "sqlite3"},
			"players.sqlite",
			[&](const std::string &backend) {
				return allPlayers(*createPlayerDatabase(backend, world.path()));
			},
			original);
}

TEST(Migrations, ModStorageRoundTripsThroughFiles)
{
	vxtest::TempDir world;
	world.write("world.zm", "mod_storage_backend = sqlite3\n");
	std::map<std::string, std::unordered_map<std::string, std::string>> original;
	vxtest::fill_mod_storage(world.path());
	original = allModEntries(*createModStorageDatabase("sqlite3", world.path()));
	ASSERT_EQ(original.size(), 2u);

	roundTrip(world, "mod_storage_backend", "migrate-mod-storage",
			Server::migrateModStorageDatabase, {"files", "sqlite3"}, "mod_storage.sqlite",
			[&](const std::string &backend) {
				return allModEntries(*createModStorageDatabase(backend, world.path()));
			},
			original);
	EXPECT_TRUE(std::filesystem::exists(world.file("mod_storage/farming")));
}
