// The three world database migrations as the dedicated server runs them:
// records read from outside (sqlite3, jq, plyvel) come out the same after
// every step, world.zm follows, the old files stay byte for byte, and the
// refusals leave world.zm alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "content/gameparams.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/world_conf.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

GameParams paramsFor(const vxtest::TempDir &world)
{
	GameParams params;
	params.world_path = world.path();
	return params;
}

Settings &commandLine(const std::string &key, const std::string &value)
{
	static Settings cmd;
	for (const std::string &name : cmd.getNames())
		cmd.remove(name);
	cmd.set(key, value);
	return cmd;
}

std::string run(const std::string &program, const std::vector<std::string> &args)
{
	const vxtest::ProcessResult r = vxtest::run_process(program, args);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << program << ": " << r.err;
	return r.out;
}

std::string sha256(const std::string &path)
{
	return run("/usr/bin/sha256sum", {path}).substr(0, 64);
}

std::string worldSetting(const vxtest::TempDir &world, const std::string &key)
{
	return vxtest::world_setting(world.path(), key);
}

// The keys of a LevelDB folder, one a line, sorted.
std::string leveldbKeys(const std::string &path)
{
	return run("/usr/bin/python3", {"-c",
			"import plyvel, sys\n"
			"db = plyvel.DB(sys.argv[1])\n"
			"for k, v in sorted(db): print(k.decode())\n",
			path});
}

// "name hp" of every stored player, sorted, read without the engine.
std::string playersFromOutside(const vxtest::TempDir &world, const std::string &backend)
{
	if (backend == "sqlite3") {
		return run("/usr/bin/sqlite3", {world.file("players.sqlite"),
				"SELECT name || ' ' || hp FROM player ORDER BY name"});
	}
	if (backend == "files") {
		return run("/bin/sh", {"-c",
				"cd \"$1\" && for f in *; do "
				"n=$(sed -n 's/^name = //p' \"$f\"); h=$(sed -n 's/^hp = //p' \"$f\"); "
				"echo \"$n $h\"; done | sort",
				"sh", world.file("players")});
	}
	// LevelDB values are the engine's own binary record; the names are the keys.
	return leveldbKeys(world.file("players.db"));
}

std::string accountsFromOutside(const vxtest::TempDir &world, const std::string &backend)
{
	if (backend == "sqlite3") {
		return run("/usr/bin/sqlite3", {world.file("auth.sqlite"),
				"SELECT name || ':' || password FROM auth ORDER BY name"});
	}
	if (backend == "files")
		return run("/bin/sh", {"-c", "cut -d: -f1,2 \"$1\" | sort", "sh", world.file("auth.txt")});
	return leveldbKeys(world.file("auth.db"));
}

std::string modEntriesFromOutside(const vxtest::TempDir &world, const std::string &backend)
{
	if (backend == "sqlite3") {
		return run("/usr/bin/sqlite3", {world.file("mod_storage.sqlite"),
				"SELECT modname || ' ' || key || '=' || value FROM entries "
				"ORDER BY modname, key"});
	}
	return run("/bin/sh", {"-c",
			"cd \"$1\" && for m in *; do jq -r --arg m \"$m\" "
			"'to_entries[] | \"\\($m) \\(.key)=\\(.value)\"' \"$m\"; done | sort",
			"sh", world.file("mod_storage")});
}

} // namespace

TEST(DatabaseMigration, PlayersThroughEveryBackend)
{
	vxtest::GlobalSettings settings;
	vxtest::TempDir world;
	world.write("world.zm", "player_backend = sqlite3\n");
	{
		auto db = createPlayerDatabase("sqlite3", world.path());
		for (const char *name : {"ann", "bob"}) {
			RemotePlayer player(name, nullptr);
			PlayerSAO sao(nullptr, &player, 1, false);
			player.setPlayerSAO(&sao);
			sao.setHPRaw(name[0] == 'a' ? 11 : 17);
			db->savePlayer(&player);
		}
	}
	const std::string sqlite_before = sha256(world.file("players.sqlite"));
	std::string files_before;
	for (const std::string backend : {"files", "leveldb", "sqlite3"}) {
		SCOPED_TRACE(backend);
		if (backend == "sqlite3")
			std::filesystem::rename(world.file("players.sqlite"), world.file("old.sqlite"));
		vxtest::LogCapture actions(LL_ACTION);
		ASSERT_TRUE(ServerEnvironment::migratePlayersDatabase(paramsFor(world),
				commandLine("migrate-players", backend)));
		EXPECT_EQ(worldSetting(world, "player_backend"), backend);
		const std::vector<std::string> lines = actions.lines();
		EXPECT_NE(std::find(lines.begin(), lines.end(), "Successfully migrated 2 players"),
				lines.end());
		EXPECT_EQ(playersFromOutside(world, backend),
				backend == "leveldb" ? "ann\nbob\n" : "ann 11\nbob 17\n");
		if (backend == "files")
			files_before = sha256(world.file("players/ann"));
		else
			EXPECT_EQ(sha256(world.file("players/ann")), files_before);
	}
	EXPECT_EQ(sha256(world.file("old.sqlite")), sqlite_before);
}

TEST(DatabaseMigration, AccountsThroughEveryBackend)
{
	vxtest::TempDir world;
	world.write("world.zm", "auth_backend = sqlite3\n");
	{
		auto db = createAuthDatabase("sqlite3", world.path());
		for (const char *name : {"ann", "bob", "cy"}) {
			AuthEntry e;
			e.name = name;
			e.password = std::string("#1#salt#") + name;
			e.privileges = {"interact"};
			ASSERT_TRUE(db->createAuth(e));
		}
	}
	const std::string sqlite_before = sha256(world.file("auth.sqlite"));
	const std::string expected = "ann:#1#salt#ann\nbob:#1#salt#bob\ncy:#1#salt#cy\n";
	for (const std::string backend : {"files", "leveldb", "sqlite3"}) {
		SCOPED_TRACE(backend);
		if (backend == "sqlite3")
			std::filesystem::rename(world.file("auth.sqlite"), world.file("old.sqlite"));
		vxtest::LogCapture actions(LL_ACTION);
		ASSERT_TRUE(ServerEnvironment::migrateAuthDatabase(paramsFor(world),
				commandLine("migrate-auth", backend)));
		EXPECT_EQ(worldSetting(world, "auth_backend"), backend);
		const std::vector<std::string> lines = actions.lines();
		EXPECT_NE(std::find(lines.begin(), lines.end(), "Successfully migrated 3 accounts"),
				lines.end());
		if (backend == "leveldb")
			EXPECT_EQ(accountsFromOutside(world, backend), "ann\nbob\ncy\n");
		else
			EXPECT_EQ(accountsFromOutside(world, backend), expected);
	}
	EXPECT_EQ(sha256(world.file("old.sqlite")), sqlite_before);
}

TEST(DatabaseMigration, ModStorageThroughFilesAndBack)
{
	vxtest::TempDir world;
	world.write("world.zm", "mod_storage_backend = sqlite3\n");
	{
		auto db = Server::openModStorageDatabase("sqlite3", world.path(), Settings());
		db->beginSave();
		db->setModEntry("farming", "seed", "wheat");
		db->setModEntry("farming", "rows", "12");
		db->setModEntry("mobs", "count", "3");
		db->endSave();
	}
	const std::string expected = "farming rows=12\nfarming seed=wheat\nmobs count=3\n";
	EXPECT_EQ(modEntriesFromOutside(world, "sqlite3"), expected);
	const std::string sqlite_before = sha256(world.file("mod_storage.sqlite"));

	vxtest::LogCapture actions(LL_ACTION);
	ASSERT_TRUE(Server::migrateModStorageDatabase(paramsFor(world),
			commandLine("migrate-mod-storage", "files")));
	EXPECT_EQ(worldSetting(world, "mod_storage_backend"), "files");
	EXPECT_EQ(modEntriesFromOutside(world, "files"), expected);
	EXPECT_EQ(sha256(world.file("mod_storage.sqlite")), sqlite_before);
	const std::vector<std::string> lines = actions.lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Successfully migrated 3 mod entries"),
			lines.end());

	const std::string farming_before = sha256(world.file("mod_storage/farming"));
	std::filesystem::remove(world.file("mod_storage.sqlite"));
	ASSERT_TRUE(Server::migrateModStorageDatabase(paramsFor(world),
			commandLine("migrate-mod-storage", "sqlite3")));
	EXPECT_EQ(worldSetting(world, "mod_storage_backend"), "sqlite3");
	EXPECT_EQ(modEntriesFromOutside(world, "sqlite3"), expected);
	EXPECT_EQ(sha256(world.file("mod_storage/farming")), farming_before);
}

TEST(DatabaseMigration, RefusalsAndFailuresLeaveWorldZmAlone)
{
	const struct
	{
		const char *name;
		const char *world_zm; // null: no file
		const char *target;
		const char *error;
	} cases[] = {
		{"no world.zm", nullptr, "sqlite3", "Cannot read world.zm!"},
		{"same backend", "auth_backend = sqlite3\n", "sqlite3",
				"Cannot migrate: new backend is same as the old one"},
		{"missing key is files", "gameid = x\n", "files",
				"Cannot migrate: new backend is same as the old one"},
		{"unknown target", "auth_backend = files\n", "mysql",
				"An error occurred during migration: Database backend \"mysql\" unknown or not "
				"supported"},
		{"unwritable target", "auth_backend = files\n", "leveldb",
				"An error occurred during migration: "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::TempDir world;
		if (c.world_zm)
			world.write("world.zm", c.world_zm);
		world.write("auth.txt", "ann:#1#x#y:interact:0\n");
		// A file where the LevelDB folder must go.
		world.write("auth.db", "not a folder");
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_FALSE(ServerEnvironment::migrateAuthDatabase(paramsFor(world),
				commandLine("migrate-auth", c.target)));
		ASSERT_FALSE(errors.lines().empty());
		EXPECT_EQ(errors.lines().back().rfind(c.error, 0), 0u) << errors.lines().back();
		if (c.world_zm)
			EXPECT_EQ(world.read("world.zm"), c.world_zm);
		else
			EXPECT_FALSE(std::filesystem::exists(world.file("world.zm")));
	}
}

TEST(DatabaseMigration, MissingKeyMigratesFromFiles)
{
	vxtest::TempDir world;
	world.write("world.zm", "gameid = x\n");
	world.write("auth.txt", "ann:#1#x#y:interact:0\n");
	ASSERT_TRUE(ServerEnvironment::migrateAuthDatabase(paramsFor(world),
			commandLine("migrate-auth", "sqlite3")));
	EXPECT_EQ(worldSetting(world, "auth_backend"), "sqlite3");
	EXPECT_EQ(accountsFromOutside(world, "sqlite3"), "ann:#1#x#y\n");
	EXPECT_EQ(world.read("auth.txt"), "ann:#1#x#y:interact:0\n");
}

TEST(DatabaseMigration, ModStorageOpensOnlyItsBackends)
{
	vxtest::TempDir world;
	for (const char *backend : {"sqlite3", "files", "dummy"})
		EXPECT_NE(Server::openModStorageDatabase(backend, world.path(), Settings()), nullptr);
	for (const char *backend : {"leveldb", "postgresql", ""}) {
		SCOPED_TRACE(backend);
		try {
			Server::openModStorageDatabase(backend, world.path(), Settings());
			ADD_FAILURE();
		} catch (const BaseException &e) {
			EXPECT_EQ(std::string(e.what()),
					std::string("Database backend ") + backend + " not supported.");
		}
	}
}
