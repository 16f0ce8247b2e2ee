// Mod storage as one JSON file per mod: the cache and when files are
// written, the files as jq reads them, documents that are no storage, and
// mod names that would leave the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "storage/database_files.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

// jq with the arguments on a file; its output (a failing run fails the test).
std::string jq(const std::vector<std::string> &args)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/jq", args);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

} // namespace

TEST(ModStorageFiles, ChangesReachTheFileOnlyAtEndSave)
{
	vxtest::TempDir tmp;
	const std::string file = tmp.file("mod_storage/farming");
	{
		ModStorageDatabaseFiles db(tmp.path());
		std::string value = "untouched";
		EXPECT_FALSE(db.getModEntry("farming", "seed", &value));
		EXPECT_EQ(value, "untouched");
		EXPECT_FALSE(std::filesystem::exists(tmp.file("mod_storage")));
		std::vector<std::string> mods;
		db.listMods(&mods);
		EXPECT_EQ(mods, (std::vector<std::string>{"farming"}));

		EXPECT_TRUE(db.setModEntry("farming", "seed", "wheat"));
		// Destroyed without endSave: nothing is written.
	}
	EXPECT_FALSE(std::filesystem::exists(file));

	ModStorageDatabaseFiles db(tmp.path());
	db.beginSave();
	EXPECT_TRUE(db.setModEntry("farming", "seed", "wheat"));
	EXPECT_TRUE(db.setModEntry("farming", "count", "12"));
	db.endSave();
	EXPECT_EQ(vxtest::read_file(file), "{\"count\":\"12\",\"seed\":\"wheat\"}");

	EXPECT_FALSE(db.removeModEntry("farming", "absent"));
	std::filesystem::remove(file);
	db.endSave(); // nothing changed, so nothing is written
	EXPECT_FALSE(std::filesystem::exists(file));

	EXPECT_TRUE(db.removeModEntry("farming", "count"));
	db.endSave();
	EXPECT_EQ(vxtest::read_file(file), "{\"seed\":\"wheat\"}");

	EXPECT_TRUE(db.removeModEntries("farming"));
	db.endSave();
	EXPECT_EQ(vxtest::read_file(file), "{}");
	EXPECT_FALSE(db.removeModEntries("farming"));
}

TEST(ModStorageFiles, ReadsEntriesFromFiles)
{
	vxtest::TempDir tmp;
	std::filesystem::create_directory(tmp.file("mod_storage"));
	tmp.write("mod_storage/mobs", "{\"a\":\"1\",\"b\":\"two\",\"n\":3,\"t\":true}");
	ModStorageDatabaseFiles db(tmp.path());

	std::unordered_map<std::string, std::string> entries = {{"a", "old"}, {"keep", "me"}};
	db.getModEntries("mobs", &entries);
	EXPECT_EQ(entries, (std::unordered_map<std::string, std::string>{
			{"a", "1"}, {"b", "two"}, {"n", "3"}, {"t", "true"}, {"keep", "me"}}));

	std::vector<std::string> keys = {"x"};
	db.getModKeys("mobs", &keys);
	EXPECT_EQ(keys, (std::vector<std::string>{"x", "a", "b", "n", "t"}));
	EXPECT_TRUE(db.hasModEntry("mobs", "b"));
	EXPECT_FALSE(db.hasModEntry("mobs", "c"));

	// A cached mod is listed once even though its file exists; plain files
	// of other mods are listed unread, folders not at all.
	tmp.write("mod_storage/unread", "not even json");
	std::filesystem::create_directory(tmp.file("mod_storage/folder"));
	std::vector<std::string> mods;
	db.listMods(&mods);
	std::sort(mods.begin(), mods.end());
	EXPECT_EQ(mods, (std::vector<std::string>{"mobs", "unread"}));
}

TEST(ModStorageFiles, FilesAreJsonThatJqReads)
{
	vxtest::TempDir tmp;
	const std::vector<std::pair<std::string, std::string>> entries = {
		{"plain", "value"},
		{"quote\"and\\backslash", "say \"hi\" \\ there"},
		{"lines", "one\ntwo\r\nthree\ttab"},
		{"unicode", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8C\xB2"},
		{"control", std::string("a\x01" "b\x1f" "c", 5)},
		{"", "empty key"},
		{"empty value", ""},
	};
	{
		ModStorageDatabaseFiles db(tmp.path());
		for (const auto &e : entries)
			EXPECT_TRUE(db.setModEntry("things", e.first, e.second));
		db.endSave();
	}
	const std::string file = tmp.file("mod_storage/things");
	// One line, a valid document.
	const std::string text = vxtest::read_file(file);
	EXPECT_EQ(text.find('\n'), std::string::npos);
	EXPECT_EQ(jq({"-c", "length", file}), std::to_string(entries.size()) + "\n");
	for (const auto &e : entries) {
		SCOPED_TRACE(e.first);
		EXPECT_EQ(jq({"-j", "--arg", "k", e.first, ".[$k]", file}), e.second);
	}

	// And read back by a new store.
	ModStorageDatabaseFiles db(tmp.path());
	for (const auto &e : entries) {
		std::string value;
		ASSERT_TRUE(db.getModEntry("things", e.first, &value));
		EXPECT_EQ(value, e.second);
	}
}

TEST(ModStorageFiles, DocumentsThatAreNoStorageStayUntouched)
{
	const struct
	{
		const char *name;
		const char *text;
		const char *reason; // part of the logged error text
	} cases[] = {
		{"not json", "hello world", ""},
		{"cut", "{\"a\":\"b\"", ""},
		{"array", "[\"a\",\"b\"]", "not an object of string values"},
		{"string", "\"text\"", "not an object of string values"},
		{"number", "5", "not an object of string values"},
		{"null", "null", "not an object of string values"},
		{"object member", "{\"a\":{\"b\":\"c\"}}", "not an object of string values"},
		{"array member", "{\"a\":[1]}", "not an object of string values"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::TempDir tmp;
		std::filesystem::create_directory(tmp.file("mod_storage"));
		tmp.write("mod_storage/broken", c.text);
		ModStorageDatabaseFiles db(tmp.path());
		vxtest::LogCapture errors(LL_ERROR);

		EXPECT_FALSE(db.setModEntry("broken", "k", "v"));
		std::string value = "untouched";
		EXPECT_FALSE(db.getModEntry("broken", "a", &value));
		EXPECT_EQ(value, "untouched");
		EXPECT_FALSE(db.hasModEntry("broken", "a"));
		EXPECT_FALSE(db.removeModEntry("broken", "a"));
		EXPECT_FALSE(db.removeModEntries("broken"));
		std::unordered_map<std::string, std::string> entries;
		db.getModEntries("broken", &entries);
		EXPECT_TRUE(entries.empty());
		db.endSave();

		// Logged on every attempt, since the file is tried again each time.
		const auto lines = errors.lines();
		ASSERT_EQ(lines.size(), 6u);
		for (const std::string &line : lines) {
			EXPECT_EQ(line.rfind("ModStorageDatabaseFiles[broken]: failed to decode data: ", 0),
					0u) << line;
			EXPECT_NE(line.find(c.reason), std::string::npos) << line;
		}
		EXPECT_EQ(tmp.read("mod_storage/broken"), c.text);
	}
}

TEST(ModStorageFiles, NamesThatWouldLeaveTheFolderAreRefused)
{
	vxtest::TempDir tmp;
	std::filesystem::create_directory(tmp.file("world"));
	const std::string names[] = {"", ".", "..", "../escape", "a/b", "..\\escape",
			std::string("a\0b", 3)};
	for (const std::string &name : names) {
		SCOPED_TRACE(name);
		ModStorageDatabaseFiles db(tmp.file("world"));
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_FALSE(db.setModEntry(name, "k", "v"));
		std::string value;
		EXPECT_FALSE(db.getModEntry(name, "k", &value));
		db.endSave();
		const auto lines = errors.lines();
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[0].rfind("ModStorageDatabaseFiles: refusing name \"", 0), 0u) << lines[0];
		std::vector<std::string> mods;
		db.listMods(&mods);
		EXPECT_TRUE(mods.empty());
	}
	// Nothing was written anywhere.
	EXPECT_FALSE(std::filesystem::exists(tmp.file("world/mod_storage")));
	EXPECT_FALSE(std::filesystem::exists(tmp.file("escape")));
	EXPECT_FALSE(std::filesystem::exists(tmp.file("world/escape")));
}

TEST(ModStorageFiles, AnUnwritableFolderKeepsModsModified)
{
	vxtest::TempDir tmp;
	tmp.write("mod_storage", "a plain file in the folder's place");
	ModStorageDatabaseFiles db(tmp.path());
	EXPECT_TRUE(db.setModEntry("mesecons", "on", "1"));
	{
		vxtest::LogCapture errors(LL_ERROR);
		db.endSave();
		EXPECT_EQ(errors.lines(), (std::vector<std::string>{
				"ModStorageDatabaseFiles: Unable to save. '" + tmp.file("mod_storage") +
				"' is not a directory."}));
	}
	// Once the folder can be made, the next endSave writes the change.
	std::filesystem::remove(tmp.file("mod_storage"));
	db.endSave();
	EXPECT_EQ(tmp.read("mod_storage/mesecons"), "{\"on\":\"1\"}");

	// A file that cannot be replaced stays modified too.
	std::filesystem::remove(tmp.file("mod_storage/mesecons"));
	std::filesystem::create_directories(tmp.file("mod_storage/mesecons/inside"));
	EXPECT_TRUE(db.setModEntry("mesecons", "on", "2"));
	{
		vxtest::LogCapture errors(LL_ERROR);
		db.endSave();
		EXPECT_EQ(errors.lines().back(), "ModStorageDatabaseFiles[mesecons]: failed to write file.");
	}
	std::filesystem::remove_all(tmp.file("mod_storage/mesecons"));
	db.endSave();
	EXPECT_EQ(tmp.read("mod_storage/mesecons"), "{\"on\":\"2\"}");
}
