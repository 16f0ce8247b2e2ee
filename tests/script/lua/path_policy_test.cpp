// The path policy of states with a game over a real folder tree (links,
// relative forms, case variants, ".git" folders, the configuration file),
// the trusted-mod test and the digest check of built-in files.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "script/lua/builtin_files.h"
#include "tests/script/lua/sandbox_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using vxtest::LogCapture;
using vxtest::SandboxScript;
using vxtest::SandboxTree;

namespace
{

class PathPolicy : public ::testing::Test
{
protected:
	PathPolicy() : tree(dir.path()), script(&tree.gamedef)
	{
		symlink(tree.file("outside").c_str(), tree.file("world/escape").c_str());
		symlink(tree.file("world/world.zm").c_str(), tree.file("world/zm_link").c_str());
		symlink(tree.file("mods/moda").c_str(), tree.file("world/moda_link").c_str());
	}

	bool check(const std::string &path, bool write, bool *write_allowed = nullptr)
	{
		return ScriptApiSecurity::checkPath(script.getStack(), path.c_str(), write,
				write_allowed);
	}

	vxtest::TempDir dir;
	SandboxTree tree;
	SandboxScript script;
};

} // namespace

TEST_F(PathPolicy, FoldersOfTheGame)
{
	struct Case
	{
		const char *path;
		bool read;
		bool write;
	};
	const Case cases[] = {
		{"share/builtin/init.lua", true, false},
		{"share/builtin/game/new.lua", true, false},
		{"share/other.txt", false, false},
		{"game/game.conf", true, false},
		{"game/mods/new.lua", true, false},
		{"mods/moda/init.lua", true, false},
		{"mods/modb/textures/x.png", true, false},
		{"mods/modc/init.lua", false, false},
		{"mod_data/moda/store.txt", true, true},
		{"mod_data/moda/.git/config", true, false},
		{"world/world.zm", true, true},
		{"world/new/deeper/file.txt", true, true},
		{"world", true, true},
		{"world/worldmods/wm/init.lua", true, false},
		{"world/worldmods", true, false},
		{"world/worldmodsx/f", true, true},
		{"world/game/game.conf", true, false},
		{"world/gamex", true, true},
		{"world/sub/game/x", true, true},
		{"world/.git/config", true, false},
		{"world/.git", true, false},
		{"world/sub/.GIT/x", true, false},
		{"world/a/.Git/b/c", true, false},
		{"world/a.git/b", true, true},
		{"world/.gitignore", true, true},
		{"world/pelldorn.conf", false, false},
		{"outside/secret.txt", false, false},
		{"World/world.zm", false, false},
		{"WORLD/world.zm", false, false},
		// Links are resolved first.
		{"world/escape/secret.txt", false, false},
		{"world/escape/new.txt", false, false},
		{"world/zm_link", true, true},
		{"world/moda_link/init.lua", true, false},
		// ".." is taken apart before the test.
		{"world/../outside/secret.txt", false, false},
		{"world/worldmods/../x.txt", true, true},
		{"world/missing/../../outside/secret.txt", false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		bool write_allowed = true;
		EXPECT_EQ(check(tree.file(c.path), false, &write_allowed), c.read);
		EXPECT_EQ(write_allowed, c.write);
		EXPECT_EQ(check(tree.file(c.path), true), c.write);
	}
}

TEST_F(PathPolicy, VerdictsAreLogged)
{
	LogCapture trace(LL_TRACE);
	LogCapture info(LL_INFO);
	const std::string mod_init = tree.file("mods/moda/init.lua");

	EXPECT_TRUE(check(mod_init, false));
	ASSERT_EQ(trace.lines().size(), 1u);
	EXPECT_EQ(trace.lines()[0], "ScriptApiSecurity: \"" + mod_init + "\" -> allow");
	EXPECT_TRUE(info.lines().empty());

	trace.clear();
	EXPECT_FALSE(check(mod_init, true));
	ASSERT_EQ(info.lines().size(), 1u);
	EXPECT_EQ(info.lines()[0], "ScriptApiSecurity: \"" + mod_init + "\" -> BLOCK (w)");
	EXPECT_TRUE(trace.lines().empty());

	// A relative or ".." path shows its absolute form.
	info.clear();
	const std::string dotted = tree.file("world/../outside/secret.txt");
	EXPECT_FALSE(check(dotted, false));
	EXPECT_EQ(info.joined(), "ScriptApiSecurity: \"" + dotted + "\" -> \"" +
			tree.file("outside/secret.txt") + "\" -> BLOCK");

	char cwd[PATH_MAX];
	ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
	ASSERT_EQ(chdir(tree.file("world").c_str()), 0);
	trace.clear();
	const bool relative_allowed = check("world.zm", true);
	ASSERT_EQ(chdir(cwd), 0);
	EXPECT_TRUE(relative_allowed);
	EXPECT_EQ(trace.lines().at(0), "ScriptApiSecurity: \"world.zm\" -> \"" +
			tree.file("world/world.zm") + "\" -> allow (w)");

	// The empty path has no absolute form.
	info.clear();
	EXPECT_FALSE(check("", false));
	EXPECT_EQ(info.lines().at(0), "ScriptApiSecurity: \"\" -> ???");
}

TEST_F(PathPolicy, OverlongPathsNeverOpenAnything)
{
	std::string deep = tree.file("world");
	while (deep.size() < PATH_MAX + 100)
		deep += "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
	// Whatever the policy says of it, nothing opens.
	EXPECT_NE(script.eval("(function() local ok, f = pcall(io.open, '" + deep +
				      "/x', 'w') return ok and io.type(f) end)()"),
			"file");

	// Climbing out through an overlong path is never allowed.
	std::string climb = tree.file("world/escape");
	while (climb.size() < PATH_MAX + 100)
		climb += "/.";
	EXPECT_FALSE(check(climb + "/secret.txt", false));
	std::string back = tree.file("world");
	for (int i = 0; i < 2100; i++)
		back += "/.";
	EXPECT_FALSE(check(back + "/../outside/secret.txt", false));
}

TEST_F(PathPolicy, WithoutAGameOrWorldNothingIsWritable)
{
	SandboxScript orphan(nullptr);
	EXPECT_FALSE(ScriptApiSecurity::checkPath(orphan.getStack(),
			tree.file("world/world.zm").c_str(), false, nullptr));

	vxtest::SandboxGameDef no_world;
	SandboxScript worldless(&no_world);
	EXPECT_FALSE(ScriptApiSecurity::checkPath(worldless.getStack(), "/tmp/x", true, nullptr));
	no_world.world_path = tree.file("no_such_world");
	EXPECT_FALSE(ScriptApiSecurity::checkPath(worldless.getStack(),
			tree.file("no_such_world/x").c_str(), true, nullptr));
}

namespace
{

int l_whitelisted(lua_State *L)
{
	lua_pushboolean(L, ScriptApiSecurity::checkWhitelisted(L, "secure.trusted_mods"));
	return 1;
}

class TrustedMods : public PathPolicy
{
protected:
	TrustedMods()
	{
		Settings::createLayer(SL_GLOBAL);
		g_settings->set("secure.trusted_mods", "  moda , modc ");
		lua_State *L = script.getStack();
		lua_pushcfunction(L, l_whitelisted);
		lua_setglobal(L, "whitelisted");
		lua_newtable(L);
		lua_setglobal(L, "results");
	}
	~TrustedMods() override { delete Settings::getLayer(SL_GLOBAL); }

	std::string result(const std::string &name) { return script.eval("results." + name); }
};

} // namespace

TEST_F(TrustedMods, OnlyTheTopLevelOfAListedModsMainChunk)
{
	tree.write("mods/moda/other.lua", "results.dofile = whitelisted()\n");
	tree.write("mods/moda/init.lua",
			"results.main = whitelisted()\n"
			"results.in_function = (function() local r = whitelisted() return r end)()\n"
			"results.in_pcall = select(2, pcall(whitelisted))\n"
			"local co = coroutine.create(function() return whitelisted() end)\n"
			"results.in_coroutine = select(2, coroutine.resume(co))\n"
			"results.later = whitelisted\n"
			"dofile(" + std::string("'") + tree.file("mods/moda/other.lua") + "')\n");
	tree.write("mods/modb/init.lua", "results.unlisted = whitelisted()\n");

	script.loadMod(tree.file("mods/moda/init.lua"), "moda");
	script.loadMod(tree.file("mods/modb/init.lua"), "modb");
	EXPECT_EQ(result("main"), "true");
	EXPECT_EQ(result("in_function"), "false");
	EXPECT_EQ(result("in_pcall"), "false");
	EXPECT_EQ(result("in_coroutine"), "false");
	EXPECT_EQ(result("dofile"), "false");
	EXPECT_EQ(result("unlisted"), "false");
	// After loading no mod is current.
	EXPECT_EQ(script.eval("results.later()"), "false");

	// An environment whose mod names cannot be trusted admits nobody.
	script.trusted = false;
	script.run("results.main = nil");
	script.loadMod(tree.file("mods/moda/init.lua"), "moda");
	EXPECT_EQ(result("main"), "false");
}

TEST_F(TrustedMods, SettingValuesAreListsWithoutBlanks)
{
	tree.write("mods/moda/init.lua", "results.main = whitelisted()\n");
	struct Case
	{
		const char *value;
		bool trusted;
	};
	const Case cases[] = {
		{"moda", true}, {" m o d a ", true}, {"modb,moda", true}, {"modb ,\tmoda", false},
		{"", false}, {"mod", false}, {"modaa", false}, {"MODA", false}, {",,moda,,", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		g_settings->set("secure.trusted_mods", c.value);
		script.loadMod(tree.file("mods/moda/init.lua"), "moda");
		EXPECT_EQ(result("main"), c.trusted ? "true" : "false");
	}
}

namespace
{

// The digest the system's own sha256sum computes.
std::string sha256sum(const std::string &path)
{
	FILE *pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
	char buf[65] = {};
	const size_t n = pipe ? fread(buf, 1, 64, pipe) : 0;
	if (pipe)
		pclose(pipe);
	return std::string(buf, n);
}

class BuiltinDigests : public PathPolicy
{
protected:
	BuiltinDigests()
	{
		tree.write("share/builtin/game/init.lua", "builtin_game = true\n");
		tree.write("share/builtin/init.lua", "builtin_init = 'edited'\n");
		expected_game = sha256sum(tree.file("share/builtin/game/init.lua"));
		entries[0] = {"game/init.lua", expected_game};
		set_builtin_file_digests(&table);
	}
	~BuiltinDigests() override { set_builtin_file_digests(nullptr); }

	std::string expected_game;
	BuiltinFileDigest entries[2] = {
		{"game/init.lua", ""},
		{"init.lua", "0000000000000000000000000000000000000000000000000000000000000000"},
	};
	BuiltinFileDigests table{entries, 2};
};

} // namespace

TEST_F(BuiltinDigests, WarningsForChangedAndUnknownFilesOnly)
{
	ASSERT_EQ(expected_game.size(), 64u);
	ASSERT_TRUE(table.isSorted());
	LogCapture warnings(LL_WARNING);

	// Unchanged: nothing said.
	script.loadScript(tree.file("share/builtin/game/init.lua"));
	EXPECT_EQ(script.eval("builtin_game"), "true");
	EXPECT_TRUE(warnings.lines().empty());

	// Edited: one warning, and the file still runs.
	const std::string init = tree.file("share/builtin/init.lua");
	script.loadScript(init);
	EXPECT_EQ(script.eval("builtin_init"), "edited");
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"SHA256 of builtin file \"" + init + "\" does not match.",
			"Expected: 0000000000000000000000000000000000000000000000000000000000000000",
			"Found:    " + sha256sum(init)}));

	// New: not in the table.
	warnings.clear();
	tree.write("share/builtin/game/new.lua", "builtin_new = 1\n");
	script.run("dofile('" + tree.file("share/builtin/game/new.lua") + "')");
	EXPECT_EQ(script.eval("builtin_new"), "1");
	ASSERT_EQ(warnings.lines().size(), 1u);
	EXPECT_EQ(warnings.lines()[0],
			"No SHA256 known for builtin file \"" + tree.file("share/builtin/game/new.lua") + "\"");

	// Reached through another spelling, still the same built-in file.
	warnings.clear();
	script.loadScript(tree.file("share/builtin/game/../init.lua"));
	EXPECT_EQ(warnings.lines().size(), 3u);

	// Outside the built-in folder: no test at all.
	warnings.clear();
	script.loadScript(tree.file("mods/moda/init.lua"));
	EXPECT_TRUE(warnings.lines().empty());

	// Missing: the loader's message, no digest talk.
	EXPECT_EQ(script.eval("select(2, loadfile('" + tree.file("share/builtin/gone.lua") + "'))"),
			tree.file("share/builtin/gone.lua") + ": Failed reading file.");
	EXPECT_TRUE(warnings.lines().empty());
}

TEST(BuiltinDigestTable, LookupIsExactAndTheShippedTableSorted)
{
	const BuiltinFileDigest entries[] = {{"a.lua", "1"}, {"b/c.lua", "2"}, {"b/d.lua", "3"}};
	const BuiltinFileDigests table(entries, 3);
	EXPECT_TRUE(table.isSorted());
	ASSERT_NE(table.find("b/c.lua"), nullptr);
	EXPECT_EQ(*table.find("b/c.lua"), "2");
	for (const char *missing : {"", "b", "b/c.lu", "B/c.lua", "/a.lua", "z.lua"})
		EXPECT_EQ(table.find(missing), nullptr) << missing;

	const BuiltinFileDigest unsorted[] = {{"b", "1"}, {"a", "2"}};
	EXPECT_FALSE(BuiltinFileDigests(unsorted, 2).isSorted());
	EXPECT_TRUE(shipped_builtin_file_digests().isSorted());
	EXPECT_EQ(&builtin_file_digests(), &shipped_builtin_file_digests());
}
