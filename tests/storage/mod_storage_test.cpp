#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "storage/database_dummy.h"
#include "storage/database_files.h"
#include "storage/database_sqlite3.h"
#include "storage/mod_storage.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

struct Backend
{
	const char *name;
	std::function<std::unique_ptr<ModStorageDatabase>(const std::string &dir)> open;
};

const Backend backends[] = {
	{"sqlite3", [](const std::string &dir) { return std::make_unique<ModStorageDatabaseSQLite3>(dir); }},
	{"files", [](const std::string &dir) { return std::make_unique<ModStorageDatabaseFiles>(dir); }},
	{"dummy", [](const std::string &) { return std::make_unique<Database_Dummy>(); }},
};

} // namespace

TEST(ModStorage, OneModsViewOverEveryBackend)
{
	for (const Backend &b : backends) {
		SCOPED_TRACE(b.name);
		vxtest::TempDir tmp;
		std::unique_ptr<ModStorageDatabase> db = b.open(tmp.path());
		ModStorage mine("farm", db.get());
		ModStorage again("farm", db.get());
		ModStorage other("mobs", db.get());

		EXPECT_TRUE(mine.setString("seed", "wheat"));
		EXPECT_TRUE(other.setString("seed", "none"));
		// Two views of one mod see each other's writes at once.
		EXPECT_TRUE(again.contains("seed"));
		std::string place;
		ASSERT_NE(again.getStringRaw("seed", &place), nullptr);
		EXPECT_EQ(place, "wheat");

		// An absent key: null raw, "" resolved, nothing to remove.
		EXPECT_EQ(mine.getStringRaw("absent", &place), nullptr);
		EXPECT_EQ(mine.getString("absent", &place), "");
		EXPECT_FALSE(mine.setString("absent", ""));
		EXPECT_FALSE(mine.contains("absent"));

		// Keys and values keep every byte.
		const std::string key("k\0/..", 5), value("\0v\xff", 3);
		EXPECT_TRUE(mine.setString(key, value));
		ASSERT_NE(mine.getStringRaw(key, &place), nullptr);
		EXPECT_EQ(place, value);

		// The caller's containers are emptied first.
		StringMap map = {{"stale", "x"}};
		EXPECT_EQ(mine.getStrings(&map), (StringMap{{"seed", "wheat"}, {key, value}}));
		std::vector<std::string> keys = {"stale"};
		mine.getKeys(&keys);
		std::sort(keys.begin(), keys.end());
		EXPECT_EQ(keys, (std::vector<std::string>{key, "seed"}));

		// An empty value removes a present key.
		EXPECT_TRUE(again.setString("seed", ""));
		EXPECT_FALSE(mine.contains("seed"));

		// clear() is this mod's alone.
		mine.clear();
		EXPECT_TRUE(mine.getStrings(&map).empty());
		EXPECT_TRUE(other.contains("seed"));
		EXPECT_TRUE(mine.getKeys(&keys).empty());
	}
}

TEST(ModStorage, OutsideReadersSeeTheBytes)
{
	vxtest::TempDir tmp;
	const std::string key("a\0b", 3), value("x\0y", 3);
	{
		ModStorageDatabaseSQLite3 db(tmp.path());
		ModStorage s("farm", &db);
		s.setString(key, value);
		// SQL in a key or mod name is only data.
		ModStorage sneaky("x'); DROP TABLE entries; --", &db);
		EXPECT_TRUE(sneaky.setString("'; DELETE FROM entries; --", "1"));
	}
	EXPECT_EQ(dbtest::cli(tmp.file("mod_storage.sqlite"),
			"SELECT modname || ':' || hex(key) || ':' || hex(value) FROM entries "
			"ORDER BY modname;"),
			"farm:610062:780079\nx'); DROP TABLE entries; --:273B2044454C4554452046524F4D"
			"20656E74726965733B202D2D:31\n");

	{
		ModStorageDatabaseFiles db(tmp.file("files"));
		ModStorage s("farm", &db);
		s.setString(key, value);
		s.setString("plain", "text");
		// Names that would leave the folder are refused, nothing written.
		for (const char *bad : {"../evil", "a/b", ".."}) {
			ModStorage evil(bad, &db);
			EXPECT_FALSE(evil.setString("k", "v")) << bad;
		}
		db.endSave();
	}
	const vxtest::ProcessResult r = vxtest::run_process("jq",
			{"-c", "[.plain, (to_entries | map(.key | explode) | sort)]",
					tmp.file("files/mod_storage/farm")});
	ASSERT_EQ(r.exit_status, 0) << r.err;
	EXPECT_EQ(r.out, "[\"text\",[[97,0,98],[112,108,97,105,110]]]\n");
	EXPECT_EQ(vxtest::run_process("ls", {tmp.file("files/mod_storage")}).out, "farm\n");
	EXPECT_FALSE(std::filesystem::exists(tmp.file("evil")));
}
