#include <gtest/gtest.h>

#include <filesystem>

#include "base/system/filesys.h"
#include "tests/support/temp_dir.h"

TEST(FsPathText, RemoveLastPathComponentByCount)
{
	const std::string path = "C:/home/user/bin/..//worlds/world1";
	struct Case { int count; const char *result, *removed; } cases[] = {
		{0, "C:/home/user/bin/..//worlds/world1", ""},
		{1, "C:/home/user/bin/..//worlds", "world1"},
		{2, "C:/home/user/bin/..", "worlds/world1"},
		{3, "C:/home/user/bin", "../worlds/world1"},
		{4, "C:/home/user", "bin/../worlds/world1"},
		{5, "C:/home", "user/bin/../worlds/world1"},
		{6, "C:", "home/user/bin/../worlds/world1"},
		{7, "", "C:/home/user/bin/../worlds/world1"},
		{9, "", "C:/home/user/bin/../worlds/world1"},
	};
	for (const Case &c : cases) {
		std::string removed = "junk";
		EXPECT_EQ(fs::RemoveLastPathComponent(path, &removed, c.count), c.result) << c.count;
		EXPECT_EQ(removed, c.removed) << c.count;
	}
}

TEST(FsPathText, RemoveLastPathComponentEdges)
{
	struct Case { const char *path, *result, *removed; } cases[] = {
		{"", "", ""},
		{"/", "/", ""},
		{"home", "", "home"},
		{"/home", "/", "home"},
		{"./README.txt", ".", "README.txt"},
		{"a//", "", "a"},
		{"a\\b", "a", "b"},
	};
	for (const Case &c : cases) {
		std::string removed;
		EXPECT_EQ(fs::RemoveLastPathComponent(c.path, &removed), c.result) << c.path;
		EXPECT_EQ(removed, c.removed) << c.path;
	}
	std::string removed;
	EXPECT_EQ(fs::RemoveLastPathComponent("a\\b\\c", &removed, 2), "a");
	EXPECT_EQ(removed, "b/c");
}

TEST(FsPathText, RemoveRelativePathComponents)
{
	struct Case { const char *in, *out; } cases[] = {
		{"C:/home/user/bin/../worlds/world1", "C:/home/user/worlds/world1"},
		{"C:/home/user/bin/../worlds/world1/", "C:/home/user/worlds/world1"},
		{"/a/b/c/.././../d/../e/f/g/../h/i/j/../../../..", "/a/e"},
		{"\\a\\b\\c\\..\\.\\..\\d\\..\\e\\f\\g\\..\\h\\i\\j\\..\\..\\..\\..", "\\a/e"},
		{"../a", ""},
		{"a/../../b", ""},
		{"C:/x/..", "C:"},
		{".", ""},
		{"a/./b", "a/b"},
		{"a//b", "a//b"},
		{"/..", ""},
		{"///", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(fs::RemoveRelativePathComponents(c.in), c.out) << c.in;
}

TEST(FsPathText, PathsEqualComparesBytesPerComponent)
{
	struct Case { const char *a, *b; bool equal; } cases[] = {
		{"a/b", "a\\b", true},
		{"a//b", "a/b", true},
		{"x/", "x", true},
		{"", "", true},
		{"A/B", "a/b", false}, // a case-sensitive file system tells them apart
		{"/a", "a", false},
		{"a/bc", "a/b", false},
		{"", "a", false},
		{"a", "", false},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(fs::PathsEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
		EXPECT_EQ(fs::PathsEqual(c.b, c.a), c.equal) << c.b << " vs " << c.a;
	}
}

TEST(FsPathText, PathStartsWithNeedsComponentBoundary)
{
	struct Case { const char *path, *prefix; bool starts; } cases[] = {
		{"C:/x/y", "C:\\x", true},
		{"C:/x/y", "c:/x", false},
		{"a/b", "a", true},
		{"a/b", "a/", true},
		{"a/bc", "a/b", false},
		{"ab", "a", false},
		{"a/b", "a/b/c", false},
		{"a", "", false},
		{"", "", true},
		{"/t/DEST/x", "/t/dest", false},
		{"/t/dest2/x", "/t/dest", false},
		{"/t/dest//x", "/t/dest", true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(fs::PathStartsWith(c.path, c.prefix), c.starts) << c.path << " / " << c.prefix;
}

TEST(FsPathText, FilenameFromPath)
{
	EXPECT_STREQ(fs::GetFilenameFromPath("a/b\\c.txt"), "c.txt");
	EXPECT_STREQ(fs::GetFilenameFromPath("a\\b/c.txt"), "c.txt");
	EXPECT_STREQ(fs::GetFilenameFromPath("plain"), "plain");
	EXPECT_STREQ(fs::GetFilenameFromPath("dir/"), "");
}

TEST(FsPathAbsolute, AbsoluteAndPartialForms)
{
	vxtest::TempDir dir;
	const std::string D = fs::AbsolutePath(dir.path());
	ASSERT_FALSE(D.empty());
	const std::string cwd = std::filesystem::current_path().string();

	EXPECT_EQ(fs::AbsolutePath(""), "");
	EXPECT_EQ(fs::AbsolutePath(dir.file("missing")), "");
	EXPECT_EQ(fs::AbsolutePath(dir.path() + "/./"), D);
	EXPECT_EQ(fs::AbsolutePath("/"), "/");

	EXPECT_EQ(fs::AbsolutePathPartial(""), "");
	EXPECT_EQ(fs::AbsolutePathPartial("."), cwd);
	EXPECT_EQ(fs::AbsolutePathPartial("does/not/exist"), cwd + "/does/not/exist");
	EXPECT_EQ(fs::AbsolutePathPartial("bla/blub/../.."), cwd);
	EXPECT_EQ(fs::AbsolutePathPartial(dir.path() + "/x/./y/../z"), D + "/x/z");
	EXPECT_EQ(fs::AbsolutePathPartial("/nonexistent-root-child/a"), "/nonexistent-root-child/a");
}

TEST(FsPathAbsolute, MakePathRelativeToOnARealTree)
{
	vxtest::TempDir dir;
	const std::string D = dir.path();
	for (const char *sub : {"d1/d2", "d12"})
		std::filesystem::create_directories(D + "/" + sub);
	struct Case { std::string path, base, result; } cases[] = {
		{D + "/d1", D, "d1"},
		{D + "/d1/", D + "/d1", "."},
		{D + "/d1/./d2", D + "/d1/.", "d2"},
		{D + "/d1/..", D + "/d1", ""},
		{D + "/d1/../d12", D + "/d1", ""},
		{D + "/noexist/.///noexist", D, "noexist/noexist"},
		{D + "/d12", D + "/d1", ""},
		{D + "/d1/d2", "/", fs::AbsolutePath(D + "/d1/d2").substr(1)},
		{"", D, ""},
		{D, "", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(fs::MakePathRelativeTo(c.path, c.base), c.result) << c.path << " / " << c.base;
}
