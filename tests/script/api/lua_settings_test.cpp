// The "Settings" handle: core.settings over the layered user configuration
// and Settings(path) over files, with the write rules of the sandbox and
// files written back with their comments and order kept.
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/text/string.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_util.h"
#include "tests/script/lua/sandbox_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

const FlagDesc test_flags[] = {{"caves", 1}, {"dungeons", 2}, {"lakes", 4}, {nullptr, 0}};

// Defaults, game and user layers of the process-wide hierarchy, the user
// layer as g_settings with its file.
class LayeredSettings
{
public:
	explicit LayeredSettings(const std::string &path)
	{
		defaults = Settings::createLayer(SL_BUILTIN);
		game = Settings::createLayer(SL_GAME_CONFIG);
		Settings::createLayer(SL_GLOBAL);
		m_old_path = g_settings_path;
		g_settings_path = path;
		defaults->set("default_only", "from defaults");
		defaults->set("flag_default", "true");
		defaults->setDefault("test_mapflags", test_flags, 1 | 4);
		game->set("game_value", "from game");
		g_settings->set("user_value", "mine");
	}
	~LayeredSettings()
	{
		g_settings_path = m_old_path;
		for (SettingsLayer layer : {SL_GLOBAL, SL_GAME_CONFIG, SL_BUILTIN})
			delete Settings::getLayer(layer);
	}
	Settings *defaults;
	Settings *game;

private:
	std::string m_old_path;
};

void add_util(ScriptApiBase &script)
{
	lua_State *L = script.getStack();
	LuaSettings::Register(L);
	lua_getglobal(L, "core");
	ModApiUtil::Initialize(L, lua_gettop(L));
	lua_pop(L, 1);
}

class SettingsScript : public SandboxScript
{
public:
	SettingsScript(IGameDef *gamedef, ScriptingType type, bool sandboxed) :
		ScriptApiBase(type), SandboxScript(gamedef, type, sandboxed)
	{
		// The vector converters of the built-in layer, which a sandboxed
		// state could not load from the checkout.
		run("vector = {new = function(x, y, z) return {x = x, y = y, z = z} end} "
			"core.set_read_vector(function(v) return v.x, v.y, v.z end) "
			"core.set_push_vector(vector.new)");
		add_util(*this);
	}
};

} // namespace

class LuaSettingsTest : public testing::Test
{
protected:
	LuaSettingsTest() : tree(dir.path()), layers(tree.file("world/pelldorn.conf")),
		script(&tree.gamedef, ScriptingType::Server, true)
	{
		lua_State *L = script.getStack();
		lua_pushstring(L, tree.file("").c_str());
		lua_setglobal(L, "root");
	}

	TempDir dir;
	SandboxTree tree;
	LayeredSettings layers;
	SettingsScript script;
};

TEST_F(LuaSettingsTest, ReadingCoreSettings)
{
	script.run("s = core.settings");
	const struct
	{
		const char *expr;
		const char *result;
	} cases[] = {
		{"s:get('default_only')", "from defaults"},
		{"s:has('default_only')", "false"},
		{"s:get('game_value')", "from game"},
		{"s:get('user_value')", "mine"},
		{"s:has('user_value')", "true"},
		{"s:get('missing')", "nil"},
		{"core.write_json(s:get_names())", "[\"user_value\"]"},
		{"core.write_json(s:to_table())", "{\"user_value\":\"mine\"}"},
		{"s:get_bool('flag_default')", "true"},
		{"s:get_bool('missing', true)", "true"},
		{"s:get_bool('missing', false)", "false"},
		{"s:get_bool('missing')", "nil"},
		{"s:get_bool('missing', 'yes')", "nil"},
		{"core.write_json(s:get_flags('test_mapflags'))",
				"{\"caves\":true,\"dungeons\":false,\"lakes\":true}"},
		{"s:get_flags('user_value')", "nil"},
		{"s:get_np_group('missing')", "nil"},
		{"tostring(s)", "Settings: "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.expr);
		const std::string value = script.eval(c.expr);
		EXPECT_TRUE(value.starts_with(c.result)) << value;
	}
	// A group in a lower layer is found; fields it lacks keep the defaults,
	// except the flags, which a group without them has none of.
	Settings group;
	group.set("offset", "5");
	layers.game->setGroup("game_noise", group);
	script.run("np = s:get_np_group('game_noise')");
	EXPECT_EQ(script.eval("np.offset .. ' ' .. np.scale .. ' ' .. np.spread.x .. ' ' .. "
			"np.seed .. ' ' .. np.octaves .. ' ' .. np.flags"), "5 1 250 12345 3 ");
	EXPECT_NE(script.errorOf("core.settings.get(5, 'x')").find("Settings expected"),
			std::string::npos);
}

TEST_F(LuaSettingsTest, WritingCoreSettingsUnderTheSandbox)
{
	const struct
	{
		const char *code;
		const char *error;
		const char *check; // an expression that must be true afterwards
	} cases[] = {
		{"core.settings:set('new_key', 'v\\0cut')", "", "core.settings:get('new_key') == 'v'"},
		{"core.settings:set('secure.trusted_mods', 'moda')", "Attempted to set secure setting.",
				"core.settings:get('secure.trusted_mods') == nil"},
		{"core.settings:set_bool('secure.enable_security', false)", "Attempted to set secure setting.",
				"true"},
		{"core.settings:set('texture_path', '/tmp')", "Attempted to set disallowed setting.",
				"core.settings:get('texture_path') == nil"},
		{"core.settings:set('texture_path2', '/tmp')", "", "core.settings:get('texture_path2') == '/tmp'"},
		{"core.settings:set('mg_name', 'flat')", "", "core.settings:get('mg_name') == nil"},
		{"r = select('#', core.settings:remove('mg_name'))", "", "r == 0"},
		{"core.settings:set('a=b', 'x')", "Invalid sequence found in setting parameters", "true"},
		{"core.settings:set('a b', 'x')", "Invalid sequence found in setting parameters", "true"},
		{"core.settings:set('ok', '\"\"\"\\nx')", "Invalid sequence found in setting parameters",
				"core.settings:get('ok') == nil"},
		{"core.settings:set_bool('a b', true)", "", "core.settings:get('a b') == nil"},
		{"core.settings:set_pos('p', vector.new(1.5, 2, -3))", "",
				"core.settings:get('p') == '(1.5,2,-3)' and core.settings:get_pos('p').x == 1.5"},
		{"core.settings:set_pos('p', {x = 0/0, y = 1, z = 1})", "NaN or infinity", "true"},
		{"core.settings:set_np_group('np', 5)", "",
				"core.settings:get_np_group('np').seed == 12345 and "
				"type(core.settings:to_table().np) == 'table'"},
		{"core.settings:set_np_group('np2', {offset = 1})", "Invalid vector", "true"},
		{"r = core.settings:remove('user_value')", "", "r == true"},
		{"r = core.settings:remove('user_value')", "", "r == false"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.code);
		LogCapture errors(LL_ERROR);
		const std::string error = script.errorOf(c.code);
		if (*c.error) {
			EXPECT_NE(error.find(c.error), std::string::npos) << error;
		} else {
			EXPECT_EQ(error, "");
		}
		EXPECT_EQ(script.eval(c.check), "true");
	}
	EXPECT_EQ(g_settings->get("new_key"), "v");
}

TEST_F(LuaSettingsTest, SecureKeysAreTheMainMenusToSetAndAnyFilesToHold)
{
	SettingsScript menu(&tree.gamedef, ScriptingType::MainMenu, false);
	EXPECT_EQ(menu.errorOf("core.settings:set('secure.trusted_mods', 'moda')"), "");
	EXPECT_EQ(g_settings->get("secure.trusted_mods"), "moda");

	tree.write("world/mod.conf", "");
	EXPECT_EQ(script.errorOf("f = Settings(root .. 'world/mod.conf') "
			"f:set('secure.anything', 'x') f:set('mg_name', 'v7')"), "");
	EXPECT_EQ(script.eval("f:get('secure.anything') .. f:get('mg_name')"), "xv7");
}

TEST_F(LuaSettingsTest, FilesReadAndWrittenWhereTheSandboxAllows)
{
	tree.write("mods/moda/settings.conf", "a = 1\n");
	EXPECT_EQ(script.errorOf("f = Settings(root .. 'mods/moda/settings.conf') f:set('b', '2')"), "");
	EXPECT_EQ(script.eval("f:get('a') .. f:get('b')"), "12");
	EXPECT_NE(script.errorOf("f:write()").find("Settings: writing " +
			tree.file("mods/moda/settings.conf") + " not allowed with mod security on."),
			std::string::npos);
	EXPECT_NE(script.errorOf("Settings(root .. 'outside/secret.txt')")
			.find("Mod security: Blocked attempted read from " + tree.file("outside/secret.txt")),
			std::string::npos);
	EXPECT_EQ(script.eval("#Settings(root .. 'world/none.conf'):get_names()"), "0");

	// Written back with its comments, blank lines and order kept.
	tree.write("world/keep.conf",
			"# leading comment\n"
			"zeta = 1\n"
			"\n"
			"# about alpha\n"
			"alpha = old\n"
			"grp = {\n"
			"\tinner = 1\n"
			"}\n"
			"gone = x\n");
	script.run("k = Settings(root .. 'world/keep.conf') "
			"k:set('alpha', 'new') k:remove('gone') k:set('added', 'yes')");
	EXPECT_EQ(script.eval("k:write()"), "true");
	TempDir expected_dir;
	expected_dir.write("expected.conf",
			"# leading comment\n"
			"zeta = 1\n"
			"\n"
			"# about alpha\n"
			"alpha = new\n"
			"grp = {\n"
			"\tinner = 1\n"
			"}\n"
			"added = yes\n");
	const ProcessResult diff = run_process("/usr/bin/diff",
			{expected_dir.file("expected.conf"), tree.file("world/keep.conf")});
	EXPECT_EQ(diff.exit_status, 0) << diff.out;
	EXPECT_EQ(script.eval("core.write_json(k:to_table())"),
			"{\"added\":\"yes\",\"alpha\":\"new\",\"grp\":{\"inner\":\"1\"},\"zeta\":\"1\"}");
	// Unchanged: nothing to write, still true.
	EXPECT_EQ(script.eval("k:write()"), "true");
	EXPECT_EQ(script.eval("Settings(root .. 'world/keep.conf'):get_flags('test_mapflags')"), "nil");
}
