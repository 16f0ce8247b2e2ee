// Player, account and mod-storage migrations from the command line, from
// SQLite3 through every other backend and back into a fresh file: the rows
// the sqlite3 command line shows at the end are those of the start, the
// stores between hold every record (plyvel, jq), and world.zm follows each
// step.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/app/record_fixtures.h"
#include "tests/app/tool_world.h"
#include "tests/support/world_conf.h"

using namespace vxtest;

TEST(RecordMigrationsCli, EveryRecordComesBackThroughEveryBackend)
{
	const struct
	{
		const char *option;
		const char *key;
		const char *sqlite_file;
		std::vector<std::string> backends;
		// Every stored field that a copy must keep, as the CLI shows it.
		const char *rows;
		std::function<void(const std::string &)> fill;
		// Keys in a LevelDB store on the way.
		const char *leveldb_folder;
		int leveldb_keys;
	} kinds[] = {
		{"--migrate-auth", "auth_backend", "auth.sqlite", {"leveldb", "files", "sqlite3"},
				"SELECT name, password, last_login FROM auth ORDER BY name;"
				"SELECT a.name, p.privilege FROM user_privileges p JOIN auth a USING (id) "
				"ORDER BY 1, 2;",
				fill_accounts, "auth.db", 3},
		{"--migrate-players", "player_backend", "players.sqlite",
				{"leveldb", "files", "sqlite3"},
				"SELECT name, pitch, yaw, posX, posY, posZ, hp, breath FROM player ORDER BY name;"
				"SELECT * FROM player_metadata ORDER BY 1, 2;"
				"SELECT * FROM player_inventories ORDER BY 1, 2;"
				"SELECT * FROM player_inventory_items ORDER BY 1, 2, 3;",
				fill_players, "players.db", 2},
		{"--migrate-mod-storage", "mod_storage_backend", "mod_storage.sqlite",
				{"files", "sqlite3"},
				"SELECT modname, hex(key), hex(value) FROM entries ORDER BY 1, 2;",
				fill_mod_storage, "", 0},
	};
	for (const auto &kind : kinds) {
		SCOPED_TRACE(kind.option);
		const std::string world_zm = std::string("gameid = stonefield\n") + kind.key +
				" = sqlite3\n";
		ToolWorld w(world_zm);
		kind.fill(w.world());
		const std::string original = sqlite_query(w.file(kind.sqlite_file), kind.rows);
		ASSERT_GT(std::count(original.begin(), original.end(), '\n'), 3);

		for (const std::string &backend : kind.backends) {
			SCOPED_TRACE(backend);
			if (backend == "sqlite3")
				std::filesystem::remove(w.file(kind.sqlite_file));
			const ProcessResult r = w.run({kind.option, backend});
			ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
			EXPECT_NE(r.err.find("world.zm updated"), std::string::npos) << r.err;
			EXPECT_EQ(world_setting(w.world(), kind.key), backend);
			if (backend == "leveldb") {
				EXPECT_EQ(plyvel_run(w.world(),
						"print(sum(1 for _ in plyvel.DB(sys.argv[1] + '/" +
								std::string(kind.leveldb_folder) + "')))\n"),
						std::to_string(kind.leveldb_keys) + "\n");
			}
			if (backend == "files" && kind.key == std::string("mod_storage_backend")) {
				const ProcessResult jq = run_process("/usr/bin/jq",
						{"-S", "-c", ".", w.file("mod_storage/farming"),
								w.file("mod_storage/mobs")});
				EXPECT_EQ(jq.out, "{\"lines\":\"a\\nb\\\"c\\\\\",\"seed\":\"wheat\"}\n"
						"{\"count\":\"12\",\"unicode\":\"\xE2\x82\xAC\"}\n") << jq.err;
			}
		}
		EXPECT_EQ(sqlite_query(w.file(kind.sqlite_file), kind.rows), original);
		EXPECT_EQ(w.read("world.zm"), world_zm);
	}
}

TEST(RecordMigrationsCli, RefusalsAndUnknownBackendsChangeNothing)
{
	const struct
	{
		std::vector<std::string> args;
		const char *error;
	} cases[] = {
		{{"--migrate-players", "postgresql"},
				"An error occurred during migration: Database backend \"postgresql\" unknown "
				"or not supported"},
		{{"--migrate-auth", "nosuch"},
				"An error occurred during migration: Database backend \"nosuch\" unknown or "
				"not supported"},
		{{"--migrate-mod-storage", "sqlite3"}, "Cannot migrate: new backend is same as the old one"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args[0]);
		ToolWorld w("gameid = stonefield\nplayer_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		fill_accounts(w.world());
		fill_players(w.world());
		fill_mod_storage(w.world());
		const auto before = snapshot(w.world());
		const ProcessResult r = w.run(c.args);
		EXPECT_TRUE(r.exited && r.exit_status == 1) << r.err;
		EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
		EXPECT_EQ(snapshot(w.world()), before);
	}
}
