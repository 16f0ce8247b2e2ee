// Mod storage over a real SQLite file whose growth the kernel refuses for a
// while: the writes of a refused commit are neither lost nor hidden from
// the mods, and are stored once the disk takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "storage/database_sqlite3.h"
#include "storage/mod_storage_journal.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace
{

// A value that does not compress and makes the file grow.
std::string big_journal_value(u32 seed)
{
	std::string out(256 * 1024, '\0');
	for (char &c : out) {
		seed = seed * 1103515245u + 12345u;
		c = (char)(seed >> 16);
	}
	return out;
}

std::unordered_map<std::string, std::string> journal_entries(ModStorageDatabase &db,
		const std::string &mod)
{
	std::unordered_map<std::string, std::string> out;
	db.getModEntries(mod, &out);
	return out;
}

} // namespace

TEST(JournalledModStorage, WritesOfRefusedCommitsAreWrittenAgainUntilOneIsTaken)
{
	vxtest::TempDir tmp;
	const std::string file = tmp.file("mod_storage.sqlite");
	const std::string big = big_journal_value(7);
	{
		JournalledModStorage db(std::make_unique<ModStorageDatabaseSQLite3>(tmp.path()));
		db.beginSave();
		db.setModEntry("m", "kept", "old");
		db.setModEntry("m", "gone", "x");
		db.setModEntry("other", "a", "1");
		db.endSave();
		db.beginSave();

		// What the mods read, whatever the backend kept of it.
		const auto expect_written = [&](const char *when) {
			SCOPED_TRACE(when);
			std::string value;
			ASSERT_TRUE(db.getModEntry("m", "kept", &value));
			EXPECT_EQ(value, big);
			EXPECT_FALSE(db.hasModEntry("m", "gone"));
			EXPECT_TRUE(db.hasModEntry("other", "b"));
			EXPECT_EQ(journal_entries(db, "m"),
					(std::unordered_map<std::string, std::string>{{"kept", big}}));
			EXPECT_EQ(journal_entries(db, "other"),
					(std::unordered_map<std::string, std::string>{{"b", "2"}}));
			std::vector<std::string> keys, mods;
			db.getModKeys("other", &keys);
			EXPECT_EQ(keys, std::vector<std::string>{"b"});
			db.listMods(&mods);
			std::sort(mods.begin(), mods.end());
			EXPECT_EQ(mods, (std::vector<std::string>{"m", "other"}));
		};
		{
			vxtest::FileSizeLimit full_disk(std::filesystem::file_size(file));
			// The mods' writes go through, whenever the backend refuses.
			EXPECT_TRUE(db.setModEntry("m", "kept", big));
			EXPECT_TRUE(db.removeModEntry("m", "gone"));
			EXPECT_FALSE(db.removeModEntry("m", "never"));
			EXPECT_TRUE(db.removeModEntries("other"));
			EXPECT_TRUE(db.setModEntry("other", "b", "2"));
			EXPECT_ANY_THROW(db.endSave());
			EXPECT_TRUE(db.backendLostWrites());
			expect_written("after the refused commit");
			// The disk is still full at the next try.
			try {
				db.beginSave();
			} catch (const std::exception &) {
			}
			EXPECT_ANY_THROW(db.endSave());
			expect_written("after the second refused commit");
		}
		EXPECT_EQ(db.uncommittedCount(), 5u);

		// Space is back: the new batch holds every write again and its
		// commit stores them.
		db.beginSave();
		EXPECT_FALSE(db.backendLostWrites());
		expect_written("in the next batch");
		db.endSave();
		EXPECT_EQ(db.uncommittedCount(), 0u);
	}
	EXPECT_EQ(dbtest::cli_value(file, "PRAGMA integrity_check;"), "ok");
	ModStorageDatabaseSQLite3 reopened(tmp.path());
	EXPECT_EQ(journal_entries(reopened, "m"),
			(std::unordered_map<std::string, std::string>{{"kept", big}}));
	EXPECT_EQ(journal_entries(reopened, "other"),
			(std::unordered_map<std::string, std::string>{{"b", "2"}}));
}

// Only the last state of each key is kept, a mod's removal of everything
// drops what it wrote before, and a commit that goes through forgets it.
TEST(JournalledModStorage, KeepsTheLastStateOfEachKeyUntilACommit)
{
	vxtest::TempDir tmp;
	JournalledModStorage db(std::make_unique<ModStorageDatabaseSQLite3>(tmp.path()));
	db.beginSave();
	db.setModEntry("m", "a", "1");
	db.setModEntry("m", "a", "2");
	db.removeModEntry("m", "b");
	EXPECT_EQ(db.uncommittedCount(), 2u);
	db.setModEntry("n", "a", "1");
	db.removeModEntries("m");
	EXPECT_EQ(db.uncommittedCount(), 2u);
	db.endSave();
	EXPECT_EQ(db.uncommittedCount(), 0u);
}
