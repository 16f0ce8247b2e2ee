// The file and folder functions of the utility table under the sandbox's
// path rules: allowed and refused paths, the order of the checks, zero
// bytes and ".." in paths, links out of the world, folder listings, and the
// insecure environment for trusted and untrusted mods.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/settings/settings.h"
#include "script/api/mod_api_util.h"
#include "tests/script/lua/sandbox_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

class UtilFiles : public testing::Test
{
protected:
	UtilFiles() : tree(dir.path()), script(&tree.gamedef), open(&tree.gamedef,
			ScriptingType::Server, false)
	{
		for (ScriptApiSecurity *s : {static_cast<ScriptApiSecurity *>(&script),
				     static_cast<ScriptApiSecurity *>(&open)}) {
			lua_State *L = s->getStack();
			lua_getglobal(L, "core");
			ModApiUtil::Initialize(L, lua_gettop(L));
			lua_pop(L, 1);
			lua_pushlstring(L, tree.file("").data(), tree.file("").size());
			lua_setglobal(L, "root");
		}
	}

	std::string errorOf(SandboxScript &s, const std::string &code)
	{
		try {
			s.run(code);
		} catch (const LuaError &e) {
			return e.what();
		}
		return "";
	}

	TempDir dir;
	SandboxTree tree;
	SandboxScript script;
	SandboxScript open;
};

} // namespace

TEST_F(UtilFiles, EachFunctionChecksItsPaths)
{
	tree.write("world/file.txt", "x");
	fs::CreateAllDirs(tree.file("world/full/inner"));
	const std::string blocked = "Mod security: Blocked attempted ";
	struct Case
	{
		const char *code; // a chunk returning the result
		std::string result;
		std::string error;
	};
	const Case cases[] = {
		{"return core.path_exists(root .. 'mods/moda/init.lua')", "true", ""},
		{"return core.path_exists(root .. 'world/none')", "false", ""},
		{"return core.path_exists(root .. 'outside/secret.txt')", "",
				blocked + "read from " + tree.file("outside/secret.txt")},
		{"return core.path_exists(root .. 'world/../outside/secret.txt')", "",
				blocked + "read from " + tree.file("world/../outside/secret.txt")},
		{"return core.path_exists(root .. 'world/pelldorn.conf')", "",
				blocked + "read from " + tree.file("world/pelldorn.conf")},
		{"return core.mkdir(root .. 'world/a/b/c')", "true", ""},
		{"return core.mkdir(root .. 'mods/moda/sub')", "",
				blocked + "write to " + tree.file("mods/moda/sub")},
		{"return core.mkdir(root .. 'outside/new')", "", blocked + "write to " + tree.file("outside/new")},
		{"return core.cpdir(root .. 'mods/moda', root .. 'world/copy')", "true", ""},
		{"return core.cpdir(root .. 'outside', root .. 'world/copy2')", "",
				blocked + "read from " + tree.file("outside")},
		{"return core.cpdir(root .. 'mods/moda', root .. 'outside/copy')", "",
				blocked + "write to " + tree.file("outside/copy")},
		{"return core.mvdir(root .. 'mods/moda', root .. 'world/moved')", "",
				blocked + "write to " + tree.file("mods/moda")},
		{"return core.mvdir(root .. 'world/full', root .. 'mod_data/moda/moved')", "true", ""},
		{"return core.mvdir(root .. 'world/file.txt', root .. 'outside/x')", "",
				blocked + "write to " + tree.file("outside/x")},
		{"return core.safe_file_write(root .. 'world/out.txt', 'a\\0b')", "true", ""},
		{"return core.safe_file_write(root .. 'outside/out.txt', 'x')", "",
				blocked + "write to " + tree.file("outside/out.txt")},
		{"return core.rmdir(root .. 'outside', true)", "", blocked + "write to " + tree.file("outside")},
		{"return #core.get_dir_list(root .. 'outside')", "", blocked + "read from " + tree.file("outside")},
		{"return core.get_builtin_path()", tree.file("share/builtin/"), ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		const std::string error = errorOf(script, std::string("result = tostring((function() ") +
				c.code + " end)())");
		if (c.error.empty()) {
			EXPECT_EQ(error, "");
			EXPECT_EQ(script.eval("result"), c.result);
		} else {
			// The engine's error reaches the script quoted.
			EXPECT_NE(error.find("\"" + c.error + "\""), std::string::npos) << error;
		}
	}
	EXPECT_TRUE(fs::IsDir(tree.file("world/a/b/c")));
	EXPECT_TRUE(fs::IsFile(tree.file("world/copy/init.lua")));
	EXPECT_TRUE(fs::IsDir(tree.file("mod_data/moda/moved/inner")));
	EXPECT_FALSE(fs::PathExists(tree.file("world/full")));
	std::string content;
	ASSERT_TRUE(fs::ReadFile(tree.file("world/out.txt"), content));
	EXPECT_EQ(content, std::string("a\0b", 3));
	EXPECT_TRUE(fs::PathExists(tree.file("outside")));

	// Without the sandbox nothing is checked.
	EXPECT_EQ(open.eval("core.path_exists(root .. 'outside/secret.txt')"), "true");
}

TEST_F(UtilFiles, ZeroBytesAndLinksAreCheckedOnThePathUsed)
{
	// The path ends at the zero byte for the check and the operation alike.
	EXPECT_EQ(errorOf(script, "assert(core.mkdir(root .. 'world/cut\\0/../../outside/evil'))"), "");
	EXPECT_TRUE(fs::IsDir(tree.file("world/cut")));
	EXPECT_FALSE(fs::PathExists(tree.file("outside/evil")));

	ASSERT_EQ(symlink(tree.file("outside").c_str(), tree.file("world/link").c_str()), 0);
	EXPECT_NE(errorOf(script, "core.safe_file_write(root .. 'world/link/evil.txt', 'x')")
			.find("Blocked attempted write to"), std::string::npos);
	EXPECT_FALSE(fs::PathExists(tree.file("outside/evil.txt")));
}

TEST_F(UtilFiles, RmdirAndListings)
{
	fs::CreateAllDirs(tree.file("world/tree/sub"));
	tree.write("world/tree/file.txt", "x");
	{
		LogCapture everything(LL_VERBOSE);
		EXPECT_EQ(script.eval("core.rmdir(root .. 'world/tree')"), "false");
		EXPECT_TRUE(everything.lines().empty()) << everything.lines().front();
	}
	const struct
	{
		const char *filter;
		const char *names;
	} cases[] = {
		{"true", "sub"},
		{"false", "file.txt"},
		{"nil", "file.txt,sub"},
		{"'yes'", "file.txt,sub"},
	};
	for (const auto &c : cases) {
		script.run(std::string("local l = core.get_dir_list(root .. 'world/tree', ") + c.filter +
				") table.sort(l) names = table.concat(l, ',')");
		EXPECT_EQ(script.eval("names"), c.names) << c.filter;
	}
	EXPECT_EQ(script.eval("#core.get_dir_list(root .. 'world/missing')"), "0");
	EXPECT_EQ(script.eval("core.rmdir(root .. 'world/tree', true)"), "true");
	EXPECT_FALSE(fs::PathExists(tree.file("world/tree")));
	EXPECT_EQ(script.eval("core.rmdir(root .. 'world/gone')"), "false");
}

TEST_F(UtilFiles, InsecureEnvironmentOnlyForTrustedMods)
{
	Settings::createLayer(SL_GLOBAL);
	g_settings->set("secure.trusted_mods", "moda");
	tree.write("mods/moda/init.lua", "env_a = core.request_insecure_environment()\n");
	tree.write("mods/modb/init.lua", "env_b = core.request_insecure_environment()\n"
			"count_b = select('#', core.request_insecure_environment())\n");
	script.loadMod(tree.file("mods/moda/init.lua"), "moda");
	script.loadMod(tree.file("mods/modb/init.lua"), "modb");
	EXPECT_EQ(script.eval("type(env_a)"), "table");
	EXPECT_EQ(script.eval("type(env_a.io.open)"), "function");
	EXPECT_EQ(script.eval("env_a.io.open == io.open"), "false");
	EXPECT_EQ(script.eval("env_b"), "nil");
	EXPECT_EQ(script.eval("count_b"), "0");
	EXPECT_EQ(open.eval("core.request_insecure_environment() == _G"), "true");
	delete Settings::getLayer(SL_GLOBAL);
}
