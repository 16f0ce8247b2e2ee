// The in-memory store of client mod files: virtual names from real folder
// trees, what the scan leaves out, and the lookup's colon and slash rules.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "script/lua/mod_vfs.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

void make_mod_tree(const TempDir &dir)
{
	mkdir(dir.file("mod").c_str(), 0755);
	mkdir(dir.file("mod/textures").c_str(), 0755);
	mkdir(dir.file("mod/.git").c_str(), 0755);
	mkdir(dir.file("mod/empty").c_str(), 0755);
	dir.write("mod/init.lua", "print(1)");
	dir.write("mod/textures/a.png", std::string("\x89PNG\0\x01", 6));
	dir.write("mod/.hidden.lua", "hidden");
	dir.write("mod/.git/config", "git");
}

} // namespace

TEST(ModVFS, ScanNamesFilesByModAndPathAndSkipsDotNames)
{
	TempDir dir;
	make_mod_tree(dir);
	LogCapture verbose(LL_VERBOSE);
	ModVFS vfs;
	vfs.scanModSubfolder("mod", dir.file("mod"), "");

	ASSERT_NE(vfs.getModFile("mod:init.lua"), nullptr);
	EXPECT_EQ(*vfs.getModFile("mod:init.lua"), "print(1)");
	ASSERT_NE(vfs.getModFile("mod:textures/a.png"), nullptr);
	EXPECT_EQ(*vfs.getModFile("mod:textures/a.png"), std::string("\x89PNG\0\x01", 6));
	for (const char *absent : {"mod:.hidden.lua", "mod:.git/config", "mod:empty"})
		EXPECT_EQ(vfs.getModFile(absent), nullptr) << absent;

	EXPECT_TRUE(verbose.contains("ModVFS: Loading \"" + dir.file("mod") + "/textures/a.png\" as "
			"\"mod:textures/a.png\"."));
	EXPECT_EQ(verbose.count("ModVFS: Loading "), 2u);
}

TEST(ModVFS, EmptyOrMissingFoldersAddNothingSilently)
{
	TempDir dir;
	mkdir(dir.file("empty").c_str(), 0755);
	LogCapture errors(LL_ERROR);
	ModVFS vfs;
	vfs.scanModSubfolder("a", dir.file("empty"), "");
	vfs.scanModSubfolder("b", dir.file("missing"), "");
	EXPECT_TRUE(errors.lines().empty());
	EXPECT_EQ(vfs.getModFile("a:init.lua"), nullptr);
}

TEST(ModVFS, UnreadableFileIsLoggedAndTheScanGoesOn)
{
	TempDir dir;
	make_mod_tree(dir);
	// A link to nothing is listed as a file that nobody, root included,
	// can read.
	unlink(dir.file("mod/init.lua").c_str());
	ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("mod/init.lua").c_str()), 0);
	LogCapture errors(LL_ERROR);
	ModVFS vfs;
	vfs.scanModSubfolder("mod", dir.file("mod"), "");
	EXPECT_EQ(vfs.getModFile("mod:init.lua"), nullptr);
	EXPECT_NE(vfs.getModFile("mod:textures/a.png"), nullptr);
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"ModVFS: Can't read file \"" + dir.file("mod") + "/init.lua\"."});
}

struct ModFileLookupCase
{
	const char *name;
	bool found;
};

TEST(ModVFS, LookupDropsOnlySlashesRightAfterTheColon)
{
	TempDir dir;
	make_mod_tree(dir);
	ModVFS vfs;
	vfs.scanModSubfolder("mod", dir.file("mod"), "");
	const ModFileLookupCase cases[] = {
		{"mod:init.lua", true},
		{"mod:/init.lua", true},
		{"mod://init.lua", true},
		{"mod:textures/a.png", true},
		{"mod:textures//a.png", false},
		{"init.lua", false},
		{"textures/a.png", false},
		{"MOD:init.lua", false},
		{"mod:", false},
	};
	for (const ModFileLookupCase &c : cases)
		EXPECT_EQ(vfs.getModFile(c.name) != nullptr, c.found) << c.name;
}

TEST(ModVFS, SecondScanReplacesContents)
{
	TempDir dir;
	make_mod_tree(dir);
	ModVFS vfs;
	vfs.scanModSubfolder("mod", dir.file("mod"), "");
	dir.write("mod/init.lua", "print(2)");
	vfs.scanModSubfolder("mod", dir.file("mod"), "");
	EXPECT_EQ(*vfs.getModFile("mod:init.lua"), "print(2)");
}
