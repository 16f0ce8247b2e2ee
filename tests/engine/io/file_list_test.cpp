// File lists: how addItem normalises names, the folders-first order with
// folded ASCII, and findFile with and without the folder flag.
#include <gtest/gtest.h>

#include "engine/io/file_list.h"

namespace engine
{
namespace
{

TEST(FileListTest, AddItemNormalisesNameAndFullName)
{
	struct AddCase
	{
		const char *full_path;
		bool ignore_case;
		bool ignore_paths;
		bool dir_in;
		const char *name;
		const char *full_name;
		bool dir_out;
	};
	const AddCase cases[] = {
		{"C:\\Data\\Sub\\", true, false, false, "sub", "c:/data/sub", true},
		{"C:\\Data\\Sub\\", false, false, false, "Sub", "C:/Data/Sub", true},
		{"/file", false, false, false, "/file", "/file", false},
		{"dir/File.TXT", false, true, false, "File.TXT", "File.TXT", false},
		{"dir/File.TXT", true, true, false, "file.txt", "file.txt", false},
		// Only one trailing separator is taken off.
		{"a/b//", false, false, false, "", "a/b/", true},
		// Non-ASCII letters are not lowered.
		{"ÄB/Ü", true, false, false, "Ü", "Äb/Ü", false},
		{"plain", false, false, true, "plain", "plain", true},
	};
	for (const AddCase &c : cases) {
		SCOPED_TRACE(c.full_path);
		io::CFileList *list = new io::CFileList("x\\y", c.ignore_case, c.ignore_paths);
		EXPECT_EQ(list->getPath(), io::path("x/y"));
		const u32 index = list->addItem(c.full_path, 42, c.dir_in);
		EXPECT_EQ(index, 0u);
		EXPECT_EQ(list->getFileName(0), io::path(c.name));
		EXPECT_EQ(list->getFullFileName(0), io::path(c.full_name));
		EXPECT_EQ(list->isDirectory(0), c.dir_out);
		EXPECT_EQ(list->getFileSize(0), 42u);
		// Out of range: the empty name, 0 and false.
		EXPECT_TRUE(list->getFileName(1).empty());
		EXPECT_TRUE(list->getFullFileName(1).empty());
		EXPECT_EQ(list->getFileSize(1), 0u);
		EXPECT_FALSE(list->isDirectory(1));
		list->drop();
	}
}

TEST(FileListTest, SortPutsFoldersFirstThenFoldedNames)
{
	io::CFileList *list = new io::CFileList("", false, false);
	list->addItem("b.txt", 1, false);
	list->addItem("A.txt", 2, false);
	list->addItem("zz", 0, true);
	list->addItem("\xC3\xA9t\xC3\xA9", 3, false); // UTF-8 sorts before ASCII
	list->addItem("a", 4, false); // a prefix comes first
	list->sort();
	const char *expected[] = {"zz", "\xC3\xA9t\xC3\xA9", "a", "A.txt", "b.txt"};
	ASSERT_EQ(list->getFileCount(), 5u);
	for (u32 i = 0; i < 5; ++i)
		EXPECT_EQ(list->getFullFileName(i), io::path(expected[i])) << i;
	list->drop();
}

TEST(FileListTest, FindFileFoldsCaseAndMatchesTheFolderFlag)
{
	struct FindCase
	{
		const char *sought;
		bool folder;
		const char *found; // null: not found
	};
	const FindCase cases[] = {
		{"a.TXT", false, "A.txt"},
		{"B.TXT", false, "b.txt"},
		{"zz", false, nullptr},
		{"zz", true, "zz"},
		{"zz/", false, "zz"},
		{"ZZ\\", false, "zz"},
		{"A.txt", true, nullptr},
		{"c.txt", false, nullptr},
		{"", false, nullptr},
	};
	// Sorted (ranged search) and unsorted (linear scan) must agree.
	for (bool sorted : {true, false}) {
		io::CFileList *list = new io::CFileList("", false, false);
		list->addItem("b.txt", 0, false);
		list->addItem("A.txt", 0, false);
		list->addItem("zz", 0, true);
		if (sorted)
			list->sort();
		for (const FindCase &c : cases) {
			SCOPED_TRACE(testing::Message() << (sorted ? "sorted " : "unsorted ") << c.sought);
			const s32 index = list->findFile(c.sought, c.folder);
			if (!c.found) {
				EXPECT_EQ(index, -1);
				continue;
			}
			ASSERT_GE(index, 0);
			EXPECT_EQ(list->getFullFileName(static_cast<u32>(index)), io::path(c.found));
		}
		list->drop();
	}
}

TEST(FileListTest, IgnorePathsLooksUpByLastComponent)
{
	io::CFileList *list = new io::CFileList("", true, true);
	list->addItem("textures/Stone.png", 0, false);
	list->addItem("models/tree.obj", 0, false);
	list->sort();
	EXPECT_GE(list->findFile("other/folder/STONE.png"), 0);
	EXPECT_GE(list->findFile("tree.obj"), 0);
	EXPECT_EQ(list->findFile("textures/"), -1);
	list->drop();
}

} // namespace
} // namespace engine
