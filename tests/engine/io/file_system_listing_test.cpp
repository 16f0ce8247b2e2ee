// Listing the working directory and opening files through the file system,
// native against ls -a and stat, virtual as its two entries.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/IFileList.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/os/platform.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace
{

class FileSystemListingTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(platform::currentDirectory(previous));
		fs = io::createFileSystem();
	}
	void TearDown() override
	{
		fs->drop();
		ASSERT_EQ(chdir(previous.c_str()), 0);
	}

	std::string previous;
	vxtest::TempDir dir;
	io::IFileSystem *fs = nullptr;
};

struct ListedEntry
{
	u32 size;
	bool folder;
	bool operator==(const ListedEntry &o) const { return size == o.size && folder == o.folder; }
};

TEST_F(FileSystemListingTest, NativeListingMatchesLsAndStat)
{
	dir.write("Readme.TXT", "hello world");
	dir.write("empty.bin", "");
	dir.write("\xC3\xA4\xFF-odd bytes", "123");
	ASSERT_EQ(mkdir(dir.file("Sub").c_str(), 0700), 0);
	dir.write("Sub/inner.txt", "not listed");
	ASSERT_EQ(symlink("Sub", dir.file("link-to-sub").c_str()), 0);
	ASSERT_EQ(symlink("Readme.TXT", dir.file("link-to-file").c_str()), 0);

	ASSERT_TRUE(fs->changeWorkingDirectoryTo(dir.path().c_str()));
	EXPECT_EQ(fs->getWorkingDirectory().str(), dir.path());

	// What coreutils sees: every name, then its size and kind with links
	// followed.
	vxtest::ProcessOptions opts;
	opts.cwd = dir.path();
	const vxtest::ProcessResult ls = vxtest::run_process("ls", {"-a", "-1"}, opts);
	ASSERT_TRUE(ls.exited && ls.exit_status == 0) << ls.err;
	std::map<std::string, ListedEntry> expected;
	std::istringstream names(ls.out);
	for (std::string name; std::getline(names, name);) {
		const vxtest::ProcessResult st = vxtest::run_process("stat", {"-L", "-c", "%s %F", name}, opts);
		ASSERT_TRUE(st.exited && st.exit_status == 0) << st.err;
		const size_t space = st.out.find(' ');
		const std::string kind = st.out.substr(space + 1);
		expected[dir.path() + "/" + name] = {
			static_cast<u32>(std::stoul(st.out.substr(0, space))), kind == "directory\n"};
	}
	ASSERT_EQ(expected.size(), 8u); // the six made above, "." and ".."

	io::IFileList *list = fs->createFileList();
	EXPECT_EQ(list->getPath().str(), dir.path() + "/");
	std::map<std::string, ListedEntry> listed;
	for (u32 i = 0; i < list->getFileCount(); ++i) {
		// Names as on disk, so that every listed path opens.
		const std::string full = list->getFullFileName(i).str();
		listed[full] = {list->getFileSize(i), list->isDirectory(i)};
		if (i > 0)
			EXPECT_FALSE(list->isDirectory(i) && !list->isDirectory(i - 1)) << "folders come first";
	}
	EXPECT_EQ(listed, expected);
	// Lookups still fold the letters A to Z.
	EXPECT_GE(list->findFile((dir.path() + "/README.txt").c_str()), 0);
	EXPECT_GE(list->findFile((dir.path() + "/readme.TXT").c_str()), 0);
	EXPECT_GE(list->findFile((dir.path() + "/sub/").c_str()), 0);
	list->drop();
}

TEST_F(FileSystemListingTest, VirtualModeListsOnlyDotAndDotDot)
{
	EXPECT_EQ(fs->setFileListSystem(io::EFST_VIRTUAL), io::EFST_NATIVE);
	EXPECT_TRUE(fs->getWorkingDirectory().empty());
	EXPECT_TRUE(fs->changeWorkingDirectoryTo("models/../textures"));
	EXPECT_EQ(fs->getWorkingDirectory().str(), "textures/");
	io::IFileList *list = fs->createFileList();
	ASSERT_EQ(list->getFileCount(), 2u);
	EXPECT_EQ(list->getFullFileName(0).str(), "textures/.");
	EXPECT_EQ(list->getFullFileName(1).str(), "textures/..");
	for (u32 i = 0; i < 2; ++i) {
		EXPECT_TRUE(list->isDirectory(i));
		EXPECT_EQ(list->getFileSize(i), 0u);
	}
	list->drop();

	// The native directory is the operating system's again, untouched by
	// the virtual one.
	EXPECT_EQ(fs->setFileListSystem(io::EFST_NATIVE), io::EFST_VIRTUAL);
	EXPECT_EQ(fs->getWorkingDirectory().str(), previous);
}

TEST_F(FileSystemListingTest, VanishedWorkingDirectoryListsEmpty)
{
	const std::string doomed = dir.file("doomed");
	ASSERT_EQ(mkdir(doomed.c_str(), 0700), 0);
	ASSERT_TRUE(fs->changeWorkingDirectoryTo(doomed.c_str()));
	ASSERT_EQ(rmdir(doomed.c_str()), 0);
	EXPECT_TRUE(fs->getWorkingDirectory().empty());
	io::IFileList *list = fs->createFileList();
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->getFileCount(), 0u);
	list->drop();
	EXPECT_FALSE(fs->changeWorkingDirectoryTo(dir.file("never-made").c_str()));
}

TEST_F(FileSystemListingTest, UnreadableFolderListsEmptyAndUnreadableFileDoesNotOpen)
{
	if (geteuid() == 0)
		GTEST_SKIP() << "root reads every file and folder";
	const std::string locked = dir.file("locked");
	ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
	ASSERT_TRUE(fs->changeWorkingDirectoryTo(locked.c_str()));
	ASSERT_EQ(chmod(locked.c_str(), 0300), 0);
	io::IFileList *list = fs->createFileList();
	EXPECT_EQ(list->getFileCount(), 0u);
	list->drop();
	ASSERT_EQ(chmod(locked.c_str(), 0700), 0);

	dir.write("secret.txt", "x");
	ASSERT_EQ(chmod(dir.file("secret.txt").c_str(), 0200), 0);
	EXPECT_EQ(fs->createAndOpenFile(dir.file("secret.txt").c_str()), nullptr);
	EXPECT_TRUE(fs->existFile(dir.file("secret.txt").c_str()));
}

TEST_F(FileSystemListingTest, FilesOpenAndWriteThroughTheService)
{
	ASSERT_TRUE(fs->changeWorkingDirectoryTo(dir.path().c_str()));
	io::IWriteFile *out = fs->createAndWriteFile("made.txt");
	ASSERT_NE(out, nullptr);
	EXPECT_EQ(out->getFileName().str(), "made.txt"); // as given
	EXPECT_EQ(out->write("abc", 3), 3u);
	out->drop();

	io::IReadFile *in = fs->createAndOpenFile("sub/../made.txt");
	ASSERT_NE(in, nullptr);
	EXPECT_EQ(in->getFileName().str(), dir.path() + "/made.txt"); // absolute
	EXPECT_EQ(in->getSize(), 3);
	in->drop();

	EXPECT_EQ(fs->createAndOpenFile(""), nullptr);
	EXPECT_EQ(fs->createAndOpenFile("absent.txt"), nullptr);
	EXPECT_TRUE(fs->existFile("made.txt"));
	EXPECT_TRUE(fs->existFile(dir.path().c_str()));
	EXPECT_FALSE(fs->existFile("absent.txt"));
	EXPECT_FALSE(fs->existFile(""));

	char block[4] = {'w', 'x', 'y', 'z'};
	EXPECT_EQ(fs->createMemoryReadFile(nullptr, 4, "m", false), nullptr);
	EXPECT_EQ(fs->createMemoryWriteFile(nullptr, 4, "m", false), nullptr);
	EXPECT_EQ(fs->createLimitReadFile("w", nullptr, 0, 4), nullptr);
	io::IReadFile *memory = fs->createMemoryReadFile(block, 4, "m", false);
	io::IReadFile *window = fs->createLimitReadFile("w", memory, 1, 2);
	char got[4] = {};
	EXPECT_EQ(window->read(got, 4), 2u);
	EXPECT_EQ(std::string(got, 2), "xy");
	window->drop();
	memory->drop();
}

} // namespace
} // namespace engine
