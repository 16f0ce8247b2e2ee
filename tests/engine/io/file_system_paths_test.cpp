// Path strings: absolute and relative forms against coreutils' lexical
// realpath, then the engine's own rules (flattening, folder part, base
// name, case-blind components) as a table of their own.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/IFileSystem.h"
#include "engine/io/SNamedPath.h"
#include "engine/os/platform.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace
{

// Runs the test in a fresh folder as the process's working directory and
// goes back afterwards.
class FileSystemPathTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(platform::currentDirectory(previous));
		ASSERT_EQ(chdir(dir.path().c_str()), 0);
		fs = io::createFileSystem();
	}
	void TearDown() override
	{
		fs->drop();
		ASSERT_EQ(chdir(previous.c_str()), 0);
	}

	// coreutils' answer, run in the same working directory.
	std::string realpath(const std::vector<std::string> &args)
	{
		std::vector<std::string> all = {"-m", "-s"};
		all.insert(all.end(), args.begin(), args.end());
		vxtest::ProcessOptions opts;
		opts.cwd = dir.path();
		const vxtest::ProcessResult r = vxtest::run_process("realpath", all, opts);
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		std::string out = r.out;
		if (!out.empty() && out.back() == '\n')
			out.pop_back();
		return out;
	}

	std::string previous;
	vxtest::TempDir dir;
	io::IFileSystem *fs = nullptr;
};

// Names as the engine takes them; coreutils gets them with '\' as '/',
// since the engine reads both as separators.
const char *const k_oracle_names[] = {
	"file.txt", "./file.txt", "sub/../file.txt", "sub/./deeper/x.png",
	"sub//doubled///x", "sub\\back\\slash.txt", "mixed\\dir/name.tar.gz",
	"trailing/", "trailing//", "missing/not/there/at/all", ".", "..", "../..",
	"/", "/etc/../usr/./lib", "//twice/at/start", "/../../..", "/a/b/../../../c",
	".hidden", "dots.in.folder/name", "\xC3\xA4rger/\xC3\xB6l.txt",
};

std::string with_forward_slashes(std::string s)
{
	for (char &c : s)
		if (c == '\\')
			c = '/';
	return s;
}

TEST_F(FileSystemPathTest, AbsolutePathMatchesLexicalRealpath)
{
	dir.write("file.txt", "x");
	for (const char *name : k_oracle_names) {
		SCOPED_TRACE(name);
		EXPECT_EQ(fs->getAbsolutePath(name).str(), realpath({with_forward_slashes(name)}));
	}
}

TEST_F(FileSystemPathTest, RelativeFilenameMatchesLexicalRealpath)
{
	const char *const directories[] = {".", "sub", "sub/deeper/", "other/x/y", "/", "/etc/ssl"};
	const char *const names[] = {
		"file.txt", "sub/deeper/x.png", "sub\\back\\slash.txt", "other/x/y/z/w.tar.gz",
		"/usr/lib/libz.so.1", "missing/not/there", ".hidden",
	};
	for (const char *d : directories) {
		for (const char *name : names) {
			SCOPED_TRACE(testing::Message() << name << " relative to " << d);
			EXPECT_EQ(fs->getRelativeFilename(name, d).str(),
					realpath({"--relative-to=" + std::string(d), with_forward_slashes(name)}));
		}
	}
}

TEST_F(FileSystemPathTest, LongAndOddNamesGiveAComputedPathOrAFailure)
{
	// Deeper than any fixed buffer, 260 characters or PATH_MAX.
	std::string deep;
	for (int i = 0; i < 900; ++i)
		deep += "segment/";
	deep += "end.txt";
	ASSERT_GT(deep.size(), 4096u + 260u);
	EXPECT_EQ(fs->getAbsolutePath(deep.c_str()).str(), dir.path() + "/" + deep);
	EXPECT_EQ(fs->getRelativeFilename(deep.c_str(), dir.path().c_str()).str(), deep);

	// Only separators, climbing above the root.
	EXPECT_EQ(fs->getAbsolutePath("////").str(), "/");
	EXPECT_EQ(fs->getAbsolutePath("\\\\").str(), "/");
	EXPECT_EQ(fs->getAbsolutePath("/../../x").str(), "/x");

	// A NUL inside a name given with its length: a failure, never the
	// shorter name.
	const io::path with_nul(std::string("file.txt\0.png", 13));
	dir.write("file.txt", "x");
	EXPECT_TRUE(fs->getAbsolutePath(with_nul).empty());
	EXPECT_EQ(fs->createAndOpenFile(with_nul), nullptr);
	EXPECT_FALSE(fs->existFile(with_nul));
	EXPECT_EQ(fs->createAndWriteFile(with_nul), nullptr);
	EXPECT_TRUE(fs->getAbsolutePath("").empty());
}

TEST_F(FileSystemPathTest, DeepWorkingDirectoryIsReadWhole)
{
	// Longer than PATH_MAX altogether, made one step at a time.
	const std::string step(200, 'd');
	std::string expected = dir.path();
	for (int i = 0; i < 25; ++i) {
		ASSERT_EQ(mkdir(step.c_str(), 0700), 0);
		ASSERT_EQ(chdir(step.c_str()), 0);
		expected += "/" + step;
	}
	ASSERT_GT(expected.size(), 4096u);
	EXPECT_EQ(fs->getWorkingDirectory().str(), expected);
	EXPECT_EQ(fs->getAbsolutePath("x/../y").str(), expected + "/y");
}

TEST_F(FileSystemPathTest, FlattenFilenameTable)
{
	struct FlattenCase
	{
		const char *in;
		const char *root;
		const char *out;
	};
	const FlattenCase cases[] = {
		{"C:\\a\\b\\..\\c", "/", "C:/a/c/"},
		{"/a/./b", "/", "/a/b/"},
		{"", "/", "/"},
		{"../x", "/", "../x/"},
		{"a/b/../..", "/", ""},
		{"a//b", "/", "/b/"},
		{"/a/..", "/", ""},
		{"../../a", "/", "../../a/"},
		{"/x/y", "", "x/y/"},
		{"a/b/", "/", "a/b/"},
		{"./", "/", ""},
	};
	for (const FlattenCase &c : cases) {
		SCOPED_TRACE(c.in);
		io::path p(c.in);
		EXPECT_EQ(fs->flattenFilename(p, c.root).str(), c.out);
	}
}

TEST_F(FileSystemPathTest, FolderPartAndBaseNameTable)
{
	struct DirCase
	{
		const char *in;
		const char *dir;
	};
	const DirCase dirs[] = {
		{"dir/sub/file.txt", "dir/sub"}, {"file.txt", "."}, {"/file", ""},
		{"C:\\x\\y", "C:\\x"}, {"a\\b/c", "a\\b"}, {"a/b\\c", "a/b"}, {"trailing/", "trailing"},
	};
	for (const DirCase &c : dirs)
		EXPECT_EQ(fs->getFileDir(c.in).str(), c.dir) << c.in;

	struct BaseCase
	{
		const char *in;
		bool keep_extension;
		const char *base;
	};
	const BaseCase bases[] = {
		{"dir/file.txt", true, "file.txt"}, {"dir/file.txt", false, "file"},
		{"file.tar.gz", false, "file.tar"}, {"a.b/file", false, "file"},
		{".hidden", false, ""}, {"plain", false, "plain"}, {"plain", true, "plain"},
		{"a\\b.c", false, "b"}, {"dir/", true, ""},
	};
	for (const BaseCase &c : bases)
		EXPECT_EQ(fs->getFileBasename(c.in, c.keep_extension).str(), c.base)
				<< c.in << (c.keep_extension ? " keeping" : " dropping") << " the extension";
}

TEST_F(FileSystemPathTest, RelativeFilenameEngineRules)
{
	struct RelativeCase
	{
		const char *file;
		const char *directory;
		const char *relative;
	};
	// Drive letters are plain folder names here, so the drive check never
	// fails and the other drive is climbed to like any folder.
	const RelativeCase cases[] = {
		{"C:/a/b/c.txt", "C:/a/d", "../b/c.txt"},
		{"C:/a/b/c.txt", "C:/a/b/", "c.txt"},
		{"C:/A/B/c.txt", "c:/a/x", "../B/c.txt"},
		{"D:/x/y.txt", "C:/a", "../../D:/x/y.txt"},
		{"C:/a/archive.tar.gz", "C:/a", "archive.tar.gz"},
		{"C:/a/file.", "C:/a", "file"},
		{"C:/a/x", "C:/a/x", "../x"},
		{"", "C:/a", ""},
		{"C:/a/x", "", "C:/a/x"},
	};
	for (const RelativeCase &c : cases)
		EXPECT_EQ(fs->getRelativeFilename(c.file, c.directory).str(), c.relative)
				<< c.file << " relative to " << c.directory;
}

TEST(NamedPathTest, NameFoldsSeparatorsAndAsciiCaseOnly)
{
	const io::SNamedPath a("Textures\\Stone.PNG");
	EXPECT_EQ(a.getInternalName(), io::path("textures/stone.png"));
	EXPECT_EQ(a.getPath(), io::path("Textures\\Stone.PNG"));
	EXPECT_EQ(io::SNamedPath::PathToName("\xC3\x84" "B"), io::path("\xC3\x84" "b"));
	const io::SNamedPath b("textures/stone.png");
	EXPECT_FALSE(a < b);
	EXPECT_FALSE(b < a);
	io::SNamedPath c;
	c.setPath("Z/Y");
	EXPECT_EQ(c.getInternalName(), io::path("z/y"));
	EXPECT_TRUE(a < c);
}

} // namespace
} // namespace engine
