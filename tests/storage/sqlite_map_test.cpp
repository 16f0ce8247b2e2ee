#include <gtest/gtest.h>

#include <algorithm>

#include "base/system/exceptions.h"
#include "storage/database_sqlite3.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/temp_dir.h"

using dbtest::cli;
using dbtest::cli_value;

namespace
{

std::string allBytes()
{
	std::string s;
	for (int i = 0; i < 256; ++i)
		s.push_back((char)i);
	return s;
}

std::string hexOf(const std::string &bytes)
{
	static const char digits[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char c : bytes) {
		out.push_back(digits[c >> 4]);
		out.push_back(digits[c & 15]);
	}
	return out;
}

} // namespace

TEST(SQLiteMap, NewFileHasTheCurrentLayout)
{
	vxtest::TempDir tmp;
	vxtest::LogCapture infos(LL_INFO);
	MapDatabaseSQLite3 db(tmp.path());
	db.verifyDatabase();
	EXPECT_EQ(infos.lines(), std::vector<std::string>{"MapDatabaseSQLite3: split column format = yes"});
	// SQLite keeps the statement without "IF NOT EXISTS" and the final ";".
	EXPECT_EQ(cli_value(tmp.file("map.sqlite"), "SELECT sql FROM sqlite_master WHERE name = 'blocks';"),
			"CREATE TABLE `blocks` (\n`x` INTEGER,`y` INTEGER,`z` INTEGER,"
			"`data` BLOB NOT NULL,PRIMARY KEY (`x`, `z`, `y`))");
}

TEST(SQLiteMap, SavingAPositionTwiceKeepsOneRow)
{
	vxtest::TempDir tmp;
	MapDatabaseSQLite3 db(tmp.path());
	const v3s16 p(-1, 2, -3);
	EXPECT_TRUE(db.saveBlock(p, "first"));
	EXPECT_TRUE(db.saveBlock(p, allBytes()));
	std::string out;
	db.loadBlock(p, &out);
	EXPECT_EQ(out, allBytes());
	const std::string file = tmp.file("map.sqlite");
	EXPECT_EQ(cli_value(file, "SELECT count(*) FROM blocks;"), "1");
	// What we wrote is what an outside reader sees, byte for byte.
	EXPECT_EQ(cli_value(file, "SELECT hex(data) FROM blocks WHERE x = -1 AND y = 2 AND z = -3;"),
			hexOf(allBytes()));
}

TEST(SQLiteMap, BlobsWrittenByOtherToolsReadBackExactly)
{
	vxtest::TempDir tmp;
	const std::string file = tmp.file("map.sqlite");
	{
		MapDatabaseSQLite3 db(tmp.path());
		db.verifyDatabase();
	}
	cli(file, "INSERT INTO blocks VALUES (4, -5, 6, x'" + hexOf(allBytes()) + "');"
			"INSERT INTO blocks VALUES (70000, 0, 1, x'00');"
			"INSERT INTO blocks VALUES (7, 7, 7, x'');");
	MapDatabaseSQLite3 db(tmp.path());
	std::string out;
	db.loadBlock(v3s16(4, -5, 6), &out);
	EXPECT_EQ(out, allBytes());
	db.loadBlock(v3s16(7, 7, 7), &out);
	EXPECT_EQ(out, "");

	std::vector<v3s16> list = {v3s16(1, 1, 1)};
	db.listAllLoadableBlocks(list);
	std::sort(list.begin() + 1, list.end(), [](const v3s16 &a, const v3s16 &b) {
		return MapDatabase::getBlockAsInteger(a) < MapDatabase::getBlockAsInteger(b);
	});
	// x = 70000 is narrowed to 16 bits.
	EXPECT_EQ(list, (std::vector<v3s16>{v3s16(1, 1, 1), v3s16(4464, 0, 1),
			v3s16(4, -5, 6), v3s16(7, 7, 7)}));
}

TEST(SQLiteMap, OlderPosLayoutIsUsedAsItIs)
{
	vxtest::TempDir tmp;
	const std::string file = tmp.file("map.sqlite");
	cli(file, "CREATE TABLE `blocks` (`pos` INT NOT NULL PRIMARY KEY, `data` BLOB);"
			"INSERT INTO blocks VALUES (" + std::to_string(MapDatabase::getBlockAsInteger(v3s16(-5, 3, 100))) +
			", x'414243');"
			"INSERT INTO blocks VALUES (99, NULL);");
	vxtest::LogCapture infos(LL_INFO);
	MapDatabaseSQLite3 db(tmp.path());
	db.verifyDatabase();
	EXPECT_EQ(infos.lines(), std::vector<std::string>{"MapDatabaseSQLite3: split column format = no"});

	EXPECT_TRUE(db.saveBlock(v3s16(1, -1, 2), "new"));
	EXPECT_EQ(cli_value(file, "SELECT pos FROM blocks WHERE data = x'6E6577';"), "33550337");

	std::string out;
	db.loadBlock(v3s16(-5, 3, 100), &out);
	EXPECT_EQ(out, "ABC");
	db.loadBlock(MapDatabase::getIntegerAsBlock(99), &out);
	EXPECT_EQ(out, "");

	std::vector<v3s16> list;
	db.listAllLoadableBlocks(list);
	EXPECT_EQ(list.size(), 3u);
	EXPECT_NE(std::find(list.begin(), list.end(), v3s16(1, -1, 2)), list.end());
	EXPECT_NE(std::find(list.begin(), list.end(), v3s16(-5, 3, 100)), list.end());

	EXPECT_TRUE(db.deleteBlock(v3s16(1, -1, 2)));
	EXPECT_EQ(cli_value(file, "SELECT count(*) FROM blocks;"), "2");
	EXPECT_EQ(cli_value(file, "PRAGMA table_info(blocks);").find("|x|"), std::string::npos);
}

TEST(SQLiteMap, AbsentBlockLoadsEmptyAndDeletesFine)
{
	vxtest::TempDir tmp;
	MapDatabaseSQLite3 db(tmp.path());
	vxtest::LogCapture warnings(LL_WARNING);
	std::string out = "stale";
	db.loadBlock(v3s16(3, 3, 3), &out);
	EXPECT_EQ(out, "");
	EXPECT_TRUE(db.deleteBlock(v3s16(3, 3, 3)));
	EXPECT_TRUE(warnings.lines().empty());
}

TEST(SQLiteMap, WritesToAReadOnlyFileFailWithoutHarm)
{
	vxtest::TempDir tmp;
	dbtest::Switchable<MapDatabaseSQLite3> db(tmp.path());
	db.saveBlock(v3s16(1, 2, 3), "kept");
	db.setReadOnly(true);
	vxtest::LogCapture warnings(LL_WARNING);
	try {
		db.saveBlock(v3s16(1, 2, 3), "lost");
		ADD_FAILURE() << "saveBlock succeeded on a read-only file";
	} catch (const DatabaseException &e) {
		EXPECT_STREQ(e.what(), "Failed to save block: attempt to write a readonly database");
	}
	EXPECT_FALSE(db.deleteBlock(v3s16(1, 2, 3)));
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{
			"deleteBlock: Failed to delete block (1,2,3): attempt to write a readonly database"});

	// Reads still work, and so do writes once the file is writable again.
	std::string out;
	db.loadBlock(v3s16(1, 2, 3), &out);
	EXPECT_EQ(out, "kept");
	db.setReadOnly(false);
	db.beginSave();
	db.saveBlock(v3s16(1, 2, 3), "again");
	db.endSave();
	db.loadBlock(v3s16(1, 2, 3), &out);
	EXPECT_EQ(out, "again");
}
