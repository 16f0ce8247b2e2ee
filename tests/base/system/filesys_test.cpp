#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "tests/support/background_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

namespace stdfs = std::filesystem;

bool contains(const std::vector<std::string> &lines, const std::string &what)
{
	return std::any_of(lines.begin(), lines.end(),
			[&](const std::string &l) { return l.find(what) != std::string::npos; });
}

std::vector<std::string> names_of(const std::vector<fs::DirListNode> &list)
{
	std::vector<std::string> names;
	for (const auto &n : list)
		names.push_back(n.name + (n.dir ? "/" : ""));
	std::sort(names.begin(), names.end());
	return names;
}

} // namespace

TEST(FsListing, MissingFolderIsEmptyAndSilent)
{
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_TRUE(fs::GetDirListing("/nonexistent/folder").empty());
	EXPECT_TRUE(errors.lines().empty());
}

TEST(FsListing, EntriesWithFolderFlagsWithoutDots)
{
	vxtest::TempDir dir;
	dir.write("f.txt", "");
	dir.write("sub/x", "");
	stdfs::create_directory_symlink(dir.file("sub"), dir.file("link"));
	EXPECT_EQ(names_of(fs::GetDirListing(dir.path())),
			(std::vector<std::string>{"f.txt", "link/", "sub/"}));
}

TEST(FsListing, RecursiveWalksSkipIgnoredTreesParentFirst)
{
	vxtest::TempDir dir;
	for (const char *f : {"a/b/c.txt", "a/_hidden/x/y.txt", "a/.git/z", "d.txt", "_top/q"})
		dir.write(f, "");
	const std::string root = dir.path();

	std::vector<std::string> dirs;
	fs::GetRecursiveDirs(dirs, root);
	std::sort(dirs.begin() + 1, dirs.end());
	EXPECT_EQ(dirs, (std::vector<std::string>{root, root + "/a", root + "/a/b"}));

	std::vector<std::string> all;
	fs::GetRecursiveSubPaths(root, all, true, "");
	EXPECT_EQ(all.size(), 11u);
	for (const char *p : {"/a/_hidden/x/y.txt", "/a/.git/z", "/_top/q", "/d.txt"})
		EXPECT_NE(std::find(all.begin(), all.end(), root + p), all.end()) << p;
	// A folder comes before everything in it.
	const auto pos = [&](const char *p) {
		return std::find(all.begin(), all.end(), root + p) - all.begin();
	};
	EXPECT_LT(pos("/a"), pos("/a/b"));
	EXPECT_LT(pos("/a/b"), pos("/a/b/c.txt"));

	std::vector<std::string> none;
	fs::GetRecursiveDirs(none, "");
	fs::GetRecursiveDirs(none, dir.file("d.txt"));
	EXPECT_TRUE(none.empty());
}

TEST(FsCreate, AllDirsAndSingleDir)
{
	vxtest::TempDir dir;
	const std::string deep = dir.file("x/y/z");
	EXPECT_TRUE(fs::CreateAllDirs(deep));
	EXPECT_TRUE(fs::IsDir(deep));
	EXPECT_TRUE(fs::CreateAllDirs(deep));
	EXPECT_TRUE(fs::CreateAllDirs(dir.file("x//y2///")));
	EXPECT_TRUE(fs::IsDir(dir.file("x/y2")));

	dir.write("file", "data");
	EXPECT_TRUE(fs::CreateDir(dir.file("file")));
	EXPECT_TRUE(fs::IsFile(dir.file("file")));
	EXPECT_FALSE(fs::CreateAllDirs(dir.file("file/sub")));
	EXPECT_FALSE(fs::CreateDir(dir.file("missing/sub")));
}

TEST(FsCreate, PathTests)
{
	vxtest::TempDir dir;
	dir.write("script", "#!/bin/sh\n");
	dir.write("plain", "");
	chmod(dir.file("script").c_str(), 0755);
	chmod(dir.file("plain").c_str(), 0644);
	EXPECT_TRUE(fs::IsExecutable(dir.file("script")));
	EXPECT_FALSE(fs::IsExecutable(dir.file("plain")));
	EXPECT_FALSE(fs::IsExecutable(dir.path()));
	EXPECT_FALSE(fs::IsExecutable(dir.file("missing")));
	EXPECT_TRUE(fs::PathExists(dir.path()));
	EXPECT_FALSE(fs::IsFile(dir.path()));
	EXPECT_TRUE(fs::IsPathAbsolute("/a"));
	EXPECT_FALSE(fs::IsPathAbsolute("a/b"));
	EXPECT_FALSE(fs::IsPathAbsolute(""));
}

TEST(FsDelete, SingleEntryAndTrees)
{
	vxtest::TempDir dir;
	dir.write("full/x", "");
	{
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_FALSE(fs::DeleteSingleFileOrEmptyDirectory(dir.file("full"), true));
		ASSERT_EQ(errors.lines().size(), 1u);
		EXPECT_EQ(errors.lines()[0], "RemoveDirectory failed: Directory not empty");
	}
	EXPECT_TRUE(fs::DeleteSingleFileOrEmptyDirectory(dir.file("full/x")));
	EXPECT_TRUE(fs::DeleteSingleFileOrEmptyDirectory(dir.file("full")));

	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_TRUE(fs::RecursiveDelete(dir.file("nonexistent")));
	EXPECT_TRUE(errors.lines().empty());

	// Links inside the tree are removed, not followed.
	dir.write("keep/precious", "x");
	dir.write("tree/a/b", "");
	stdfs::create_directory_symlink(dir.file("keep"), dir.file("tree/link"));
	EXPECT_TRUE(fs::RecursiveDelete(dir.file("tree")));
	EXPECT_FALSE(fs::PathExists(dir.file("tree")));
	EXPECT_EQ(dir.read("keep/precious"), "x");
}

TEST(FsTemp, UniqueFilesAndFoldersInTempPath)
{
	vxtest::TempDir dir;
	std::optional<vxtest::ScopedEnv> tmpdir(std::in_place, "TMPDIR", dir.path());
	EXPECT_EQ(fs::TempPath(), dir.path());
	const std::string f1 = fs::CreateTempFile(), f2 = fs::CreateTempFile();
	const std::string d1 = fs::CreateTempDir();
	tmpdir.reset();
	EXPECT_NE(f1, f2);
	EXPECT_TRUE(fs::IsFile(f1));
	EXPECT_TRUE(fs::IsDir(d1));
	EXPECT_EQ(fs::RemoveLastPathComponent(f1), dir.path());
	EXPECT_EQ(fs::RemoveLastPathComponent(d1), dir.path());
}

TEST(FsCopyMove, CopyDirTriesEveryEntry)
{
	vxtest::TempDir dir;
	dir.write("src/a.txt", "A");
	dir.write("src/sub/b.txt", "B");
	stdfs::create_symlink(dir.file("nowhere"), dir.file("src/broken"));
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(fs::CopyDir(dir.file("src"), dir.file("dst")));
	EXPECT_EQ(dir.read("dst/a.txt"), "A");
	EXPECT_EQ(dir.read("dst/sub/b.txt"), "B");
	EXPECT_NE(errors.joined().find("copying " + dir.file("src/broken") + " to " +
			dir.file("dst/broken") + " failed: No such file or directory"), std::string::npos);
	EXPECT_FALSE(fs::CopyDir(dir.file("missing"), dir.file("dst2")));
	EXPECT_FALSE(fs::PathExists(dir.file("dst2")));
}

TEST(FsCopyMove, CopiedFileIsWritable)
{
	vxtest::TempDir dir;
	dir.write("ro", "data");
	chmod(dir.file("ro").c_str(), 0444);
	ASSERT_TRUE(fs::CopyFileContents(dir.file("ro"), dir.file("copy")));
	EXPECT_EQ(dir.read("copy"), "data");
	struct stat st;
	ASSERT_EQ(stat(dir.file("copy").c_str(), &st), 0);
	EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST(FsCopyMove, MoveDirOntoEmptyAndNonEmptyFolders)
{
	vxtest::TempDir dir;
	dir.write("src/x", "1");
	stdfs::create_directory(dir.file("empty"));
	EXPECT_TRUE(fs::MoveDir(dir.file("src"), dir.file("empty")));
	EXPECT_EQ(dir.read("empty/x"), "1");
	EXPECT_FALSE(fs::PathExists(dir.file("src")));

	dir.write("src2/y", "2");
	dir.write("full/z", "3");
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(fs::MoveDir(dir.file("src2"), dir.file("full")));
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{"MoveDir: target \"" +
			dir.file("full") + "\" exists as file or non-empty folder"}));
	EXPECT_EQ(dir.read("src2/y"), "2");
	EXPECT_EQ(dir.read("full/z"), "3");
	EXPECT_FALSE(fs::PathExists(dir.file("full/y")));
}

TEST(FsCopyMove, RenameNeverReplaces)
{
	vxtest::TempDir dir;
	dir.write("a", "A");
	dir.write("b", "B");
	EXPECT_FALSE(fs::Rename(dir.file("a"), dir.file("b")));
	EXPECT_EQ(dir.read("b"), "B");
	EXPECT_TRUE(fs::Rename(dir.file("a"), dir.file("c")));
	EXPECT_EQ(dir.read("c"), "A");
	EXPECT_FALSE(fs::PathExists(dir.file("a")));
}

TEST(FsSafeWrite, ReplacesWholeFileKeepingItsMode)
{
	vxtest::TempDir dir;
	const std::string target = dir.file("auth.txt");
	dir.write("auth.txt", "old content that is longer");
	chmod(target.c_str(), 0600);
	ASSERT_TRUE(fs::safeWriteToFile(target, "new"));
	EXPECT_EQ(dir.read("auth.txt"), "new");
	struct stat st;
	ASSERT_EQ(stat(target.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	ASSERT_TRUE(fs::safeWriteToFile(target, ""));
	EXPECT_EQ(dir.read("auth.txt"), "");
	// Only the target is left: no temporary files.
	EXPECT_EQ(fs::GetDirListing(dir.path()).size(), 1u);
}

TEST(FsSafeWrite, MissingFolderFailsAtOpenNamingConsecutiveTemporaryFiles)
{
	vxtest::TempDir dir;
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(fs::safeWriteToFile(dir.file("missing/a"), "x"));
	EXPECT_FALSE(fs::safeWriteToFile(dir.file("missing/a"), "x"));
	const auto lines = errors.lines();
	ASSERT_EQ(lines.size(), 2u);
	const std::string prefix = "Failed to open \"" + dir.file("missing/.~zm") +
			std::to_string(getpid()) + "-";
	ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
	ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
	const int n0 = atoi(lines[0].c_str() + prefix.size());
	const int n1 = atoi(lines[1].c_str() + prefix.size());
	EXPECT_EQ((n0 + 1) % 65536, n1);
	EXPECT_NE(lines[0].find("\": No such file or directory"), std::string::npos);
}

TEST(FsSafeWrite, FailedReplaceLeavesTargetAndNoTemporaryFile)
{
	vxtest::TempDir dir;
	dir.write("target/inside", "x"); // a non-empty folder cannot be replaced
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(fs::safeWriteToFile(dir.file("target"), "data"));
	EXPECT_TRUE(contains(errors.lines(), "Failed to overwrite \"" + dir.file("target") + "\": "));
	EXPECT_EQ(names_of(fs::GetDirListing(dir.path())), (std::vector<std::string>{"target/"}));
}

// Writes two alternating contents to one file for ever; the parent kills it.
TEST(FilesysChild, Run)
{
	const char *target = getenv("VX_SAFEWRITE_TARGET");
	if (!target)
		GTEST_SKIP() << "runs only as a subprocess of the safe-write test";
	const std::string a(1 << 20, 'a'), b((1 << 20) + 7, 'b');
	std::cout << "STARTED" << std::endl;
	for (int i = 0;; i++)
		ASSERT_TRUE(fs::safeWriteToFile(target, i % 2 ? a : b));
}

TEST(FsSafeWrite, KilledWriterLeavesOldOrNewFileWhole)
{
	vxtest::TempDir dir;
	const std::string target = dir.file("data.bin");
	// A whole old file exists even if a busy machine kills the writer before
	// its first write.
	dir.write("data.bin", std::string(1 << 20, 'a'));
	for (int round = 0; round < 6; round++) {
		vxtest::ProcessOptions opts;
		opts.env["VX_SAFEWRITE_TARGET"] = target;
		vxtest::BackgroundProcess writer(stdfs::read_symlink("/proc/self/exe").string(),
				{"--gtest_filter=FilesysChild.Run"}, opts);
		// Killed at a different point of its write cycle each round,
		// counted from its first write rather than from its start.
		std::optional<std::string> line;
		do
			line = writer.readLine(30);
		while (line && *line != "STARTED");
		ASSERT_TRUE(line) << "the writer never started";
		std::this_thread::sleep_for(std::chrono::milliseconds(3 + 37 * round));
		const vxtest::ProcessResult r = writer.wait(0);
		ASSERT_TRUE(r.timed_out) << r.out << r.err;
		ASSERT_EQ(r.signal, SIGKILL);
		const std::string content = dir.read("data.bin");
		const bool all_a = content == std::string(1 << 20, 'a');
		const bool all_b = content == std::string((1 << 20) + 7, 'b');
		ASSERT_TRUE(all_a || all_b) << "round " << round << ": size " << content.size();
	}
}

TEST(FsRead, WholeFilesAndMissingOnes)
{
	vxtest::TempDir dir;
	std::string out = "unchanged";
	EXPECT_FALSE(fs::ReadFile(dir.file("missing"), out));
	EXPECT_EQ(out, "unchanged");
	dir.write("empty", "");
	EXPECT_TRUE(fs::ReadFile(dir.file("empty"), out));
	EXPECT_EQ(out, "");
	const std::string binary("a\0b\xff", 4);
	dir.write("bin", binary);
	EXPECT_TRUE(fs::ReadFile(dir.file("bin"), out));
	EXPECT_EQ(out, binary);
	EXPECT_FALSE(fs::ReadFile(dir.path(), out));
}

TEST(FsRead, OpenStreamLogsOnlyWhenAsked)
{
	vxtest::TempDir dir;
	const std::string missing = dir.file("missing");
	vxtest::LogCapture errors(LL_ERROR), warnings(LL_WARNING);
	std::filebuf buf;
	EXPECT_FALSE(fs::OpenStream(buf, missing.c_str(), std::ios::in, false, false));
	EXPECT_TRUE(errors.lines().empty());
	EXPECT_TRUE(warnings.lines().empty());
	EXPECT_FALSE(fs::OpenStream(buf, missing.c_str(), std::ios::in, false, true));
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"Failed to open \"" + missing + "\": No such file or directory"}));
	EXPECT_FALSE(fs::OpenStream(buf, nullptr, std::ios::in, true, false));
	ASSERT_EQ(errors.lines().size(), 1u);
	EXPECT_EQ(errors.lines()[0].rfind("Failed to open \"(null)\": ", 0), 0u);
	// A folder is no file to read.
	EXPECT_FALSE(fs::OpenStream(buf, dir.path().c_str(), std::ios::in, true, false));
	EXPECT_FALSE(buf.is_open());
	EXPECT_EQ(errors.lines().back(), "Failed to open \"" + dir.path() + "\": Is a directory");
}
