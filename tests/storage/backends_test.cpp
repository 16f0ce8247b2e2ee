#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/system/exceptions.h"
#include "storage/backends.h"
#include "storage/database_dummy.h"
#include "storage/database_files.h"
#include "storage/database_leveldb.h"
#include "storage/database_sqlite3.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/temp_dir.h"

TEST(DatabaseBackends, OpensEachStoreByItsConfiguredName)
{
	vxtest::TempDir tmp;
	const std::string dir = tmp.path();

	auto map = createMapDatabase("sqlite3", dir);
	EXPECT_NE(dynamic_cast<MapDatabaseSQLite3 *>(map.get()), nullptr);
	// The map is opened at once, so the file is there before any block.
	EXPECT_TRUE(std::filesystem::exists(dir + "/map.sqlite"));
	EXPECT_NE(dynamic_cast<Database_Dummy *>(createMapDatabase("dummy", dir).get()), nullptr);

	auto auth = createAuthDatabase("sqlite3", dir);
	EXPECT_NE(dynamic_cast<AuthDatabaseSQLite3 *>(auth.get()), nullptr);
	EXPECT_NE(dynamic_cast<AuthDatabaseDummy *>(createAuthDatabase("dummy", dir).get()), nullptr);

	auto mods = createModStorageDatabase("sqlite3", dir);
	EXPECT_NE(dynamic_cast<ModStorageDatabaseSQLite3 *>(mods.get()), nullptr);
	EXPECT_NE(dynamic_cast<Database_Dummy *>(createModStorageDatabase("dummy", dir).get()), nullptr);

	auto players = createPlayerDatabase("sqlite3", dir);
	EXPECT_NE(dynamic_cast<PlayerDatabaseSQLite3 *>(players.get()), nullptr);
	EXPECT_NE(dynamic_cast<Database_Dummy *>(createPlayerDatabase("dummy", dir).get()), nullptr);
	// These open on their first operation.
	EXPECT_FALSE(std::filesystem::exists(dir + "/auth.sqlite"));
	EXPECT_FALSE(std::filesystem::exists(dir + "/mod_storage.sqlite"));
	EXPECT_FALSE(std::filesystem::exists(dir + "/players.sqlite"));

	EXPECT_NE(dynamic_cast<Database_LevelDB *>(createMapDatabase("leveldb", dir).get()), nullptr);
	EXPECT_TRUE(std::filesystem::is_directory(dir + "/map.db"));
	EXPECT_NE(dynamic_cast<AuthDatabaseLevelDB *>(createAuthDatabase("leveldb", dir).get()),
			nullptr);
	EXPECT_TRUE(std::filesystem::is_directory(dir + "/auth.db"));
	EXPECT_NE(dynamic_cast<AuthDatabaseFiles *>(createAuthDatabase("files", dir).get()), nullptr);
	EXPECT_NE(dynamic_cast<ModStorageDatabaseFiles *>(createModStorageDatabase("files", dir).get()),
			nullptr);
	EXPECT_NE(dynamic_cast<PlayerDatabaseLevelDB *>(createPlayerDatabase("leveldb", dir).get()),
			nullptr);
	EXPECT_TRUE(std::filesystem::is_directory(dir + "/players.db"));
	EXPECT_NE(dynamic_cast<PlayerDatabaseFiles *>(createPlayerDatabase("files", dir).get()),
			nullptr);
	EXPECT_TRUE(std::filesystem::is_directory(dir + "/players"));
	// The file stores write nothing until something changes.
	EXPECT_FALSE(std::filesystem::exists(dir + "/auth.txt"));
	EXPECT_FALSE(std::filesystem::exists(dir + "/mod_storage"));
}

TEST(DatabaseBackends, RefusesNamesItCannotOpen)
{
	vxtest::TempDir tmp;
	const std::string dir = tmp.path();
	const struct
	{
		std::function<void()> open;
		const char *error;
	} cases[] = {
		{[&] { createMapDatabase("files", dir); },
			"Database backend \"files\" unknown or not supported"},
		{[&] { createMapDatabase("", dir); },
			"Database backend \"\" unknown or not supported"},
		{[&] { createPlayerDatabase("file", dir); },
			"Database backend \"file\" unknown or not supported"},
		{[&] { createAuthDatabase("SQLite3", dir); },
			"Database backend \"SQLite3\" unknown or not supported"},
		{[&] { createModStorageDatabase("leveldb", dir); },
			"Database backend \"leveldb\" unknown or not supported"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(dbtest::messageOf(c.open), c.error);
	// Nothing was created for a refused name.
	EXPECT_TRUE(std::filesystem::is_empty(dir));
}
