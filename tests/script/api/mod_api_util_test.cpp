// The utility functions of the Lua states: which state gets which, logging,
// JSON, tool wear, the day-night ratio, passwords, colours, player names,
// escapes and the version.
#include <gtest/gtest.h>

#include <set>

#include "base/crypto/auth.h"
#include "base/system/version.h"
#include "net/protocol/networkprotocol.h"
#include "tests/script/lua/record_script.h"
#include "tests/script/api/util_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// Names of the functions the registration put in a fresh table, and
// "settings" when it holds a Settings handle.
std::set<std::string> registered(void (*init)(lua_State *, int))
{
	TestScript script;
	lua_State *L = script.getStack();
	lua_newtable(L);
	init(L, lua_gettop(L));
	std::set<std::string> names;
	lua_pushnil(L);
	while (lua_next(L, -2) != 0) {
		const bool function = lua_iscfunction(L, -1);
		bool settings = false;
		if (lua_getmetatable(L, -1)) {
			luaL_getmetatable(L, "Settings");
			settings = lua_rawequal(L, -1, -2);
			lua_pop(L, 2);
		}
		lua_pop(L, 1);
		if (function || settings)
			names.insert(lua_tostring(L, -1));
	}
	lua_pop(L, 1);
	return names;
}

std::string join_util_lines(const std::vector<std::string> &lines)
{
	std::string out;
	for (const std::string &line : lines)
		out += (out.empty() ? "" : " | ") + line;
	return out;
}

} // namespace

TEST(ModApiUtil, EachKindOfStateGetsItsColumn)
{
	const std::set<std::string> everywhere = {"log", "get_us_time", "parse_json", "write_json",
			"is_yes", "compress", "decompress", "encode_base64", "decode_base64", "get_version",
			"sha1", "sha256", "colorspec_to_colorstring", "colorspec_to_bytes",
			"colorspec_to_table", "time_to_day_night_ratio", "get_last_run_mod",
			"set_last_run_mod", "urlencode"};
	const std::set<std::string> files = {"path_exists", "get_builtin_path", "get_user_path",
			"mkdir", "rmdir", "cpdir", "mvdir", "get_dir_list", "safe_file_write", "encode_png"};
	const std::set<std::string> server_only = {"get_tool_wear_after_use", "get_dig_params",
			"get_hit_params", "check_password_entry", "get_password_hash",
			"request_insecure_environment", "is_valid_player_name"};
	auto with = [](std::set<std::string> set, std::initializer_list<std::set<std::string>> more) {
		for (const auto &m : more)
			set.insert(m.begin(), m.end());
		return set;
	};
	const std::set<std::string> escapes = {"strip_escapes"};
	const std::set<std::string> settings = {"settings"};
	// A user configuration, so that the handle core.settings is made.
	DeprecationSetting user_configuration("log");
	struct Case
	{
		const char *kind;
		void (*init)(lua_State *, int);
		std::set<std::string> names;
		size_t count;
	};
	const Case cases[] = {
		{"server", ModApiUtil::Initialize,
				with(everywhere, {files, server_only, escapes, settings}), 37 + 1},
		{"async", ModApiUtil::InitializeAsync, with(everywhere, {files, escapes, settings}),
				30 + 1},
		{"client", ModApiUtil::InitializeClient, with(everywhere, {escapes, settings}), 20 + 1},
		{"sscsm", ModApiUtil::InitializeSSCSM, everywhere, 19},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.kind);
		const std::set<std::string> names = registered(c.init);
		EXPECT_EQ(names, c.names);
		EXPECT_EQ(names.size(), c.count);
	}
}

TEST(ModApiUtil, LogLevelsAndDeprecation)
{
	DeprecationSetting setting("log");
	on_new_thread([] {
		UtilScript script;
		struct Case
		{
			const char *code;
			const char *error;
			std::vector<std::string> warnings;
			std::vector<std::string> actions;
			std::vector<std::string> none;
		};
		const Case cases[] = {
			{"core.log('plain')", "", {}, {}, {"plain"}},
			{"core.log('plain', nil)", "", {}, {}, {"plain"}},
			{"core.log('warning', 'careful')", "", {"careful"}, {}, {}},
			{"core.log('action', 'done')", "", {}, {"done"}, {}},
			{"core.log('shout', 'loud')", "",
					{"Tried to log at unknown level 'shout'. Defaulting to \"none\"."}, {}, {"loud"}},
			// The report names the caller of the function that logs, or the
			// level given.
			{"local function f()\n core.log('deprecated', 'old way')\nend\nf()", "",
					{"old way (at test:4)"}, {}, {}},
			{"local function f()\n core.log('deprecated', 'old way', 1)\nend\nf()", "",
					{"old way (at test:2)"}, {}, {}},
			{"core.log('deprecated', 'old', 0)", "invalid stack level", {}, {}, {}},
			{"core.log()", "bad argument #1 to 'log'", {}, {}, {}},
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.code);
			LogCapture warnings(LL_WARNING);
			LogCapture actions(LL_ACTION);
			LogCapture none(LL_NONE);
			const std::string error = script.errorOf(c.code);
			EXPECT_NE(error.find(c.error), std::string::npos) << error;
			if (!*c.error) {
				EXPECT_EQ(error, "");
			}
			// Outputs of a level get every line up to it; keep each level's own.
			auto own = [](const std::vector<std::string> &all, const std::vector<std::string> &below) {
				std::vector<std::string> out;
				for (const std::string &line : all) {
					if (std::find(below.begin(), below.end(), line) == below.end())
						out.push_back(line);
				}
				return out;
			};
			const auto w = warnings.lines();
			EXPECT_EQ(join_util_lines(w), join_util_lines(c.warnings));
			EXPECT_EQ(join_util_lines(own(actions.lines(), w)), join_util_lines(c.actions));
			EXPECT_EQ(join_util_lines(none.lines()), join_util_lines(c.none));
		}
	});
}

TEST(ModApiUtil, ParseJson)
{
	UtilScript script;
	struct Case
	{
		const char *code; // sets `r` (and `e`)
		const char *result;
		std::vector<std::string> errors; // starts of the error-log lines
	};
	const std::string deep_1024 = std::string(1024, '[') + std::string(1024, ']');
	const std::string deep_1025 = std::string(1025, '[') + std::string(1025, ']');
	script.setBytes("deep_1024", deep_1024);
	script.setBytes("deep_1025", deep_1025);
	script.setBytes("long_bad", std::string(101, 'x'));
	const Case cases[] = {
		{"r = core.write_json(core.parse_json('{\"a\": [1, 2, {\"b\": null}]}', 'NULL'))",
				"{\"a\":[1,2,{\"b\":\"NULL\"}]}", {}},
		{"r = tostring(core.parse_json('null', false))", "false", {}},
		{"r = tostring(core.parse_json('null'))", "nil", {}},
		{"r = tostring(core.parse_json('null', nil))", "nil", {}},
		{"local v, e = core.parse_json('{bad', nil, true); r = tostring(v) .. ' ' .. type(e)",
				"nil string", {}},
		{"r = tostring(core.parse_json('{bad'))", "nil",
				{"Failed to parse json data: ", "data: \"{bad\""}},
		{"r = tostring(core.parse_json(long_bad))", "nil",
				{"Failed to parse json data: ",
						"data: \"" + std::string(100, 'x') + "\"... (truncated)"}},
		{"r = type(core.parse_json(deep_1024))", "table", {}},
		{"local v, e = core.parse_json(deep_1025, nil, true); r = tostring(v) .. ' ' .. e",
				"nil Exceeded stackLimit in readValue().", {}},
		{"r = core.parse_json('\"caf\\\\u00e9\"')", "café", {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		LogCapture errors(LL_ERROR);
		EXPECT_EQ(script.bytes(std::string("(function() local r; ") + c.code + "; return r end)()"),
				c.result);
		// The reader's message may span lines: the first and the last line
		// are the engine's.
		const auto lines = errors.lines();
		if (c.errors.empty()) {
			EXPECT_TRUE(lines.empty()) << join_util_lines(lines);
		} else {
			ASSERT_GE(lines.size(), 2u) << join_util_lines(lines);
			EXPECT_TRUE(lines.front().starts_with(c.errors[0])) << lines.front();
			EXPECT_EQ(lines.back(), c.errors[1]);
		}
	}
}

TEST(ModApiUtil, WriteJsonAsJqAndPythonReadIt)
{
	UtilScript script;
	struct Case
	{
		const char *value;
		const char *compact; // "" when it fails
		const char *error;
	};
	const Case cases[] = {
		{"{1, 2, 3}", "[1,2,3]", ""},
		{"{a = 'é', b = {x = true}}", "{\"a\":\"é\",\"b\":{\"x\":true}}", ""},
		{"0/0", "null", ""},
		{"1/0", "1e+9999", ""},
		{"-1/0", "-1e+9999", ""},
		{"{a = 1, [1] = 2}", "", "Can't mix array and object values in JSON"},
		{"{print}", "", "Can only store booleans, numbers, strings, objects, arrays, and null in JSON"},
		{"(function() local t = {} t[1] = t return t end)()", "", "depth exceeds MAX_JSON_DEPTH"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		const std::string text = script.bytes(std::string("core.write_json(") + c.value + ")");
		const std::string error = script.bytes(std::string("select(2, core.write_json(") + c.value + "))");
		if (!*c.compact) {
			EXPECT_EQ(text, "<nil>");
			EXPECT_EQ(error, c.error);
			continue;
		}
		EXPECT_EQ(text, c.compact);
		if (text.find("9999") != std::string::npos)
			continue; // outside readers give infinities their own spelling
		TempDir dir;
		dir.write("out.json", text);
		const ProcessResult jq = run_process("/usr/bin/jq", {"-c", ".", dir.file("out.json")});
		EXPECT_EQ(jq.out, text + "\n");
		const ProcessResult py = run_process("/usr/bin/python3", {"-c",
				"import json,sys; v = json.load(open(sys.argv[1], encoding='utf-8')); "
				"print(json.dumps(v, separators=(',', ':'), ensure_ascii=False))",
				dir.file("out.json")});
		EXPECT_EQ(py.out, text + "\n") << py.err;
	}
	// Styled output is indented, one member per line, and reads back the same.
	const std::string styled = script.bytes("core.write_json({a = {1, 2}}, true)");
	EXPECT_NE(styled.find('\n'), std::string::npos);
	EXPECT_EQ(script.bytes("core.write_json(core.parse_json(core.write_json({a = {1, 2}}, true)))"),
			"{\"a\":[1,2]}");
	EXPECT_EQ(script.bytes("core.write_json({1}, nil)"), "[1]");
}

TEST(ModApiUtil, ToolWearAddsUpToOneToolLife)
{
	UtilScript script;
	const struct
	{
		const char *call;
		const char *wear;
	} cases[] = {
		{"core.get_tool_wear_after_use(3)", "21845"},
		{"core.get_tool_wear_after_use(3, 43689)", "21845"},
		{"core.get_tool_wear_after_use(3, 43690)", "21846"},
		{"core.get_tool_wear_after_use(0)", "0"},
		{"core.get_tool_wear_after_use(1)", "65536"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(script.eval(c.call), c.wear) << c.call;
	script.run(R"(
		bad = nil
		for uses = 1, 2000 do
			local wear, total = 0, 0
			for _ = 1, uses do
				local add = core.get_tool_wear_after_use(uses, wear)
				total = total + add
				wear = math.min(wear + add, 65535)
			end
			if total ~= 65536 then bad = uses break end
		end
	)");
	EXPECT_EQ(script.eval("bad"), "nil");
}

TEST(ModApiUtil, DigAndHitParams)
{
	UtilScript script;
	script.run(R"(
		caps = {full_punch_interval = 1, groupcaps = {cracky = {times = {[1] = 2.5}, uses = 10,
				maxlevel = 1}}, damage_groups = {fleshy = 4}}
		dig = core.get_dig_params({cracky = 1}, caps)
		nodig = core.get_dig_params({crumbly = 1}, caps)
		hit = core.get_hit_params({fleshy = 100}, caps)
		half = core.get_hit_params({fleshy = 100}, caps, 0.5)
	)");
	EXPECT_EQ(script.eval("dig.diggable and dig.time .. ' ' .. dig.wear"), "2.5 2184");
	EXPECT_EQ(script.eval("nodig.diggable"), "false");
	EXPECT_EQ(script.eval("hit.hp .. ' ' .. hit.wear"), "4 0");
	EXPECT_EQ(script.eval("half.hp"), "2");
}

TEST(ModApiUtil, DayNightRatio)
{
	UtilScript script;
	const struct
	{
		const char *time;
		const char *ratio;
	} cases[] = {
		{"0", "0.175"},
		{"0.5", "1"},
		{"4625 / 24000", "0.175"},
		{"6125 / 24000", "1"},
		{"5000 / 24000", "0.3"},
		{"0.75", "0.937"},
		{"1 - 5000 / 24000", "0.3"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.time);
		EXPECT_EQ(script.eval(std::string("core.time_to_day_night_ratio(") + c.time + ")"),
				c.ratio);
	}
	EXPECT_EQ(script.eval("core.time_to_day_night_ratio(1.25) == core.time_to_day_night_ratio(0.25)"),
			"true");
	EXPECT_EQ(script.eval("core.time_to_day_night_ratio(-0.8) == core.time_to_day_night_ratio(0.2)"),
			"true");
	EXPECT_EQ(script.eval("math.floor(core.time_to_day_night_ratio(0.25) * 1000 + 0.5)"), "937");
}

TEST(ModApiUtil, PasswordEntries)
{
	UtilScript script;
	// A legacy entry made outside: base64 of SHA-1 of name and password,
	// without padding.
	TempDir dir;
	dir.write("in", "alicesecret");
	const ProcessResult digest = run_process("/bin/sh", {"-c",
			"openssl dgst -sha1 -binary " + dir.file("in") + " | base64 | tr -d '=\\n'"});
	ASSERT_EQ(digest.exit_status, 0) << digest.err;
	script.setBytes("legacy", digest.out);
	script.setBytes("srp", get_encoded_srp_verifier("alice", "secret"));
	const struct
	{
		const char *call;
		const char *result;
		const char *warning;
	} cases[] = {
		{"core.check_password_entry('alice', legacy, 'secret')", "true", ""},
		{"core.check_password_entry('alice', legacy, 'wrong')", "false", ""},
		{"core.check_password_entry('alice', srp, 'secret')", "true", ""},
		{"core.check_password_entry('Alice', srp, 'secret')", "true", ""},
		{"core.check_password_entry('alice', srp, 'wrong')", "false", ""},
		{"core.check_password_entry('alice', '#2#abc', 'secret')", "false",
				"Invalid password format for alice"},
		{"core.get_password_hash('alice', 'secret') == legacy", "true", ""},
		{"core.get_password_hash('alice', '')", "", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.call);
		LogCapture warnings(LL_WARNING);
		EXPECT_EQ(script.eval(c.call), c.result);
		EXPECT_EQ(join_util_lines(warnings.lines()), c.warning);
	}
}

TEST(ModApiUtil, ColoursNamesEscapesAndVersion)
{
	UtilScript script;
	const struct
	{
		const char *expr;
		const char *result;
	} cases[] = {
		{"core.colorspec_to_colorstring('#f00')", "#FF0000FF"},
		{"core.colorspec_to_colorstring(0x80102030)", "#10203080"},
		{"core.colorspec_to_colorstring({r = 1, g = 2, b = 3})", "#010203FF"},
		{"select('#', core.colorspec_to_colorstring('nonsense'))", "0"},
		{"core.colorspec_to_bytes('#01020304') == '\\1\\2\\3\\4'", "true"},
		{"core.write_json(core.colorspec_to_table('red'))", "{\"a\":255,\"b\":0,\"g\":0,\"r\":255}"},
		{"core.is_valid_player_name('Alice_99-x')", "true"},
		{"core.is_valid_player_name(string.rep('a', 20))", "true"},
		{"core.is_valid_player_name(string.rep('a', 21))", "false"},
		{"core.is_valid_player_name('')", "false"},
		{"core.is_valid_player_name('a b')", "false"},
		{"core.is_valid_player_name('a\\0')", "false"},
		{"core.strip_escapes('a\\27(c@#f00)red\\27Eb\\27(T@dom)x\\27(c@\\\\)q)y')", "aredbxy"},
		{"core.strip_escapes('open\\27(c@red')", "open"},
		{"core.strip_escapes('end\\27')", "end"},
		{"core.is_yes('Yes ')", "true"},
		{"core.is_yes(2)", "true"},
		{"core.is_yes(0)", "false"},
		{"core.is_yes(nil)", "false"},
		{"core.urlencode('a b/~')", "a%20b%2F~"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(script.eval(c.expr), c.result) << c.expr;

	script.run("v = core.get_version()");
	EXPECT_EQ(script.eval("v.project"), PROJECT_NAME);
	EXPECT_EQ(script.eval("v.string"), g_version_string);
	EXPECT_EQ(script.eval("v.proto_min"), std::to_string(OLDEST_PROTOCOL_VERSION));
	EXPECT_EQ(script.eval("v.proto_max"), std::to_string(LATEST_PROTOCOL_VERSION));
	EXPECT_EQ(script.eval("v.hash"), "nil");
	EXPECT_EQ(script.eval("v.is_dev"), "false");

	script.run("core.set_last_run_mod('mymod')");
	EXPECT_EQ(script.eval("core.get_last_run_mod()"), "mymod");

	EXPECT_EQ(script.eval("core.get_us_time() <= core.get_us_time()"), "true");
}
