#include <gtest/gtest.h>

#include <algorithm>

#include "base/system/exceptions.h"
#include "storage/database_sqlite3.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/temp_dir.h"

using dbtest::cli;
using dbtest::cli_value;

TEST(SQLiteModStorage, KeysAndValuesKeepEveryByte)
{
	vxtest::TempDir tmp;
	ModStorageDatabaseSQLite3 db(tmp.path());
	const std::string key("k\0ey", 4), value("\0v\xff\0", 4);
	EXPECT_TRUE(db.setModEntry("mymod", key, value));
	EXPECT_EQ(cli_value(tmp.file("mod_storage.sqlite"), "SELECT hex(key) || ':' || hex(value) FROM entries;"),
			"6B006579:0076FF00");
	std::string out;
	ASSERT_TRUE(db.getModEntry("mymod", key, &out));
	EXPECT_EQ(out, value);
	EXPECT_TRUE(db.hasModEntry("mymod", key));
	// The key without its tail is another key.
	EXPECT_FALSE(db.hasModEntry("mymod", "k"));
	std::vector<std::string> keys;
	db.getModKeys("mymod", &keys);
	EXPECT_EQ(keys, std::vector<std::string>{key});
}

TEST(SQLiteModStorage, SettingAgainReplaces)
{
	vxtest::TempDir tmp;
	ModStorageDatabaseSQLite3 db(tmp.path());
	db.setModEntry("m", "k", "1");
	db.setModEntry("m", "k", "2");
	EXPECT_EQ(cli_value(tmp.file("mod_storage.sqlite"), "SELECT count(*) FROM entries;"), "1");
	std::string out = "untouched";
	EXPECT_FALSE(db.getModEntry("m", "absent", &out));
	EXPECT_EQ(out, "untouched");
	EXPECT_TRUE(db.getModEntry("m", "k", &out));
	EXPECT_EQ(out, "2");
}

TEST(SQLiteModStorage, ModsShareKeysIndependently)
{
	vxtest::TempDir tmp;
	ModStorageDatabaseSQLite3 db(tmp.path());
	db.setModEntry("a", "k", "from a");
	db.setModEntry("b", "k", "from b");
	EXPECT_TRUE(db.removeModEntry("a", "k"));
	EXPECT_FALSE(db.removeModEntry("a", "k"));
	std::string out;
	EXPECT_FALSE(db.getModEntry("a", "k", &out));
	EXPECT_TRUE(db.getModEntry("b", "k", &out));
	EXPECT_EQ(out, "from b");
}

TEST(SQLiteModStorage, RemovingAllEntriesUnlistsTheMod)
{
	vxtest::TempDir tmp;
	ModStorageDatabaseSQLite3 db(tmp.path());
	db.setModEntry("a", "k1", "1");
	db.setModEntry("a", "k2", "2");
	db.setModEntry("b", "k", "3");
	EXPECT_FALSE(db.removeModEntries("never"));
	EXPECT_TRUE(db.removeModEntries("a"));
	EXPECT_FALSE(db.removeModEntries("a"));
	std::vector<std::string> mods = {"first"};
	db.listMods(&mods);
	EXPECT_EQ(mods, (std::vector<std::string>{"first", "b"}));
}

TEST(SQLiteModStorage, GetEntriesOverwritesOnlyTheModsKeys)
{
	vxtest::TempDir tmp;
	ModStorageDatabaseSQLite3 db(tmp.path());
	db.setModEntry("m", "a", "new");
	db.setModEntry("m", "c", "added");
	db.setModEntry("other", "b", "not mine");
	std::unordered_map<std::string, std::string> map = {{"a", "old"}, {"b", "kept"}};
	db.getModEntries("m", &map);
	EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{
			{"a", "new"}, {"b", "kept"}, {"c", "added"}}));
}

TEST(SQLiteModStorage, DataThatLooksLikeSQLIsStoredAsData)
{
	vxtest::TempDir tmp;
	ModStorageDatabaseSQLite3 db(tmp.path());
	const std::string evil = "x'); DROP TABLE entries;--";
	db.setModEntry(evil, evil, evil);
	std::string out;
	ASSERT_TRUE(db.getModEntry(evil, evil, &out));
	EXPECT_EQ(out, evil);
	std::vector<std::string> mods;
	db.listMods(&mods);
	EXPECT_EQ(mods, std::vector<std::string>{evil});
}

TEST(SQLiteModStorage, OwnersBatchWritesInOneTransaction)
{
	vxtest::TempDir tmp;
	const std::string file = tmp.file("mod_storage.sqlite");
	{
		ModStorageDatabaseSQLite3 db(tmp.path());
		db.beginSave();
		db.setModEntry("m", "committed", "1");
		db.endSave();
		db.beginSave();
		db.setModEntry("m", "pending", "2");
		// Destroyed without endSave: the open batch is discarded.
	}
	EXPECT_EQ(cli(file, "SELECT CAST(key AS TEXT) FROM entries;"), "committed\n");
}
