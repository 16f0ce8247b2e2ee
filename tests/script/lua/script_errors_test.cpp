// Failures crossing between the engine and Lua: the error text of failed
// protected calls, engine exceptions leaving native functions, the message
// handler and core.error_handler, and deprecation reports by mode.
#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <thread>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "script/lua/script_errors.h"
#include "script/lua/script_types.h"
#include "tests/script/lua/record_script.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/log_capture.h"

using vxtest::DeprecationSetting;
using vxtest::TestScript;

namespace
{

std::string error_of(TestScript &script, const std::string &code, const char *fxn = "cb")
{
	try {
		script.run(code, fxn);
	} catch (const LuaError &e) {
		return e.what();
	}
	return "(no error)";
}

int l_throw_mod_error(lua_State *)
{
	throw ModError("mod went wrong");
}
int l_throw_bad_alloc(lua_State *)
{
	throw std::bad_alloc();
}
int l_throw_text(lua_State *)
{
	throw "plain text";
}
int l_deprecated_here(lua_State *L)
{
	log_deprecated(L, "old thing", 1, lua_toboolean(L, 1));
	return 0;
}

} // namespace

TEST(ScriptError, TextByResultCode)
{
	TestScript script;
	lua_State *L = script.getStack();
	const std::string long_mod(300, 'm');
	const struct
	{
		int code;
		const char *value; // null: a table
		const char *mod;
		const char *fxn;
		std::string expected;
	} cases[] = {
		{2, "x", "foo", "on_generated", "Runtime error from mod 'foo' in callback on_generated(): x"},
		{5, "x", "foo", "f", "Double fault error from mod 'foo' in callback f(): x"},
		{3, "x", "foo", "f", "Unknown error from mod 'foo' in callback f(): x"},
		{99, "x", "foo", "f", "Unknown error from mod 'foo' in callback f(): x"},
		{2, nullptr, "foo", "f", "Runtime error from mod 'foo' in callback f(): <no description>"},
		{2, "x", nullptr, nullptr, "Runtime error from mod '?\?' in callback ?\?(): x"},
		{2, "x", long_mod.c_str(), "f",
				("Runtime error from mod '" + long_mod).substr(0, 255) + "x"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.expected);
		if (c.value)
			lua_pushstring(L, c.value);
		else
			lua_newtable(L);
		try {
			script_error(L, c.code, c.mod, c.fxn);
			FAIL();
		} catch (const LuaError &e) {
			EXPECT_EQ(e.what(), c.expected);
		}
		// The value stays for the caller's stack guard.
		EXPECT_EQ(lua_gettop(L), 1);
		lua_settop(L, 0);
	}

	lua_pushinteger(L, 42);
	try {
		script_error(L, 4, "foo", "f");
		FAIL();
	} catch (const LuaError &e) {
		EXPECT_TRUE(std::regex_match(std::string(e.what()), std::regex(
				"OOM error from mod 'foo' in callback f\\(\\): 42\n"
				"Current Lua memory usage: [0-9]+ MB")))
				<< e.what();
	}
	lua_settop(L, 0);
	EXPECT_NO_THROW(script_error(L, 0, "foo", "f"));
}

TEST(ScriptError, EngineExceptionsBecomeLuaErrors)
{
	TestScript script;
	lua_State *L = script.getStack();
	const struct
	{
		const char *name;
		lua_CFunction f;
		const char *message;
	} cases[] = {
		{"mod_error", l_throw_mod_error, "\"mod went wrong\""},
		{"bad_alloc", l_throw_bad_alloc, "C++ out of memory"},
		{"text", l_throw_text, "plain text"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		lua_pushcfunction(L, c.f);
		lua_setglobal(L, c.name);
		script.run(std::string("ok, err = pcall(") + c.name + ")");
		EXPECT_EQ(script.eval("ok"), "false");
		EXPECT_EQ(script.eval("err"), c.message);
		// Unprotected, the error reaches the engine as a LuaError.
		const std::string text = error_of(script, std::string(c.name) + "()");
		const std::string expected = std::string("Runtime error from mod '' in callback cb(): ") +
				c.message + "\nstack traceback:";
		EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
	}
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST(ScriptError, MessageHandlerAndCoreErrorHandler)
{
	const std::string head = "Runtime error from mod '' in callback cb(): ";
	const struct
	{
		const char *handler; // null: none defined
		const char *code;
		const char *expected_start;
	} cases[] = {
		{nullptr, "error('plain')", "test:1: plain\nstack traceback:"},
		{nullptr, "error(nil)", "nil\nstack traceback:"},
		{nullptr, "error(false)", "false\nstack traceback:"},
		{nullptr, "error(7)", "test:1: 7\nstack traceback:"},
		{nullptr, "error({})", "table: "},
		{nullptr, "error(print)", "function: "},
		{nullptr, "error(io.stdout)", "file ("},
		{"function(e, level) return 'handled ' .. tostring(e) .. ' ' .. level end",
				"error('x', 0)", "handled x 2"},
		{"function() end", "error('x')", "<no description>"},
		{"function(e) return e end", "error({})", "<no description>"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.code);
		TestScript script;
		if (c.handler)
			script.run(std::string("core.error_handler = ") + c.handler);
		const std::string text = error_of(script, c.code);
		EXPECT_EQ(text.rfind(head + c.expected_start, 0), 0u) << text;
	}

	TestScript script;
	script.run("core.error_handler = function() error('again') end");
	EXPECT_EQ(error_of(script, "error('x')").rfind("Double fault error from mod '' in callback cb(): ", 0), 0u);
	script.run("core.error_handler = 5");
	EXPECT_EQ(error_of(script, "error('x')").rfind("Double fault error", 0), 0u);
}

TEST(LogDeprecated, ModeAndOnceFlag)
{
	const struct
	{
		const char *mode;
		bool once;
		int warnings;  // after the same call twice
		bool throws;
		bool backtrace;
	} cases[] = {
		{"none", false, 0, false, false},
		{"none", true, 0, false, false},
		{"log", false, 2, false, true},
		{"log", true, 1, false, true},
		{"error", false, 2, true, false},
		{"error", true, 1, true, false},
		{"something else", false, 0, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.mode) + (c.once ? " once" : ""));
		DeprecationSetting setting(c.mode);
		vxtest::on_new_thread([&] {
			vxtest::LogCapture warnings(LL_WARNING);
			vxtest::LogCapture info(LL_INFO);
			TestScript script;
			lua_pushcfunction(script.getStack(), l_deprecated_here);
			lua_setglobal(script.getStack(), "deprecated_here");
			script.run(std::string("for i = 1, 2 do ok, err = pcall(function() deprecated_here(") +
					(c.once ? "true" : "false") + ") end) end");
			EXPECT_EQ(warnings.lines().size(), (size_t)c.warnings);
			for (const std::string &line : warnings.lines())
				EXPECT_EQ(line, "old thing (at test:1)");
			EXPECT_EQ(script.eval("ok"), c.throws ? "false" : "true");
			if (c.throws) {
				EXPECT_EQ(script.eval("err"), "\"old thing\"");
			}
			bool saw_backtrace = false;
			for (const std::string &line : info.lines())
				saw_backtrace |= line.rfind("stack traceback:", 0) == 0;
			EXPECT_EQ(saw_backtrace, c.backtrace);
		});
	}
}

TEST(LogDeprecated, OncePerThreadAndSourceLine)
{
	DeprecationSetting setting("log");
	vxtest::LogCapture warnings(LL_WARNING);
	auto twice_from_two_lines = [] {
		TestScript script;
		lua_pushcfunction(script.getStack(), l_deprecated_here);
		lua_setglobal(script.getStack(), "deprecated_here");
		script.run("for i = 1, 3 do\n"
				   "  deprecated_here(true)\n"
				   "  deprecated_here(true)\n"
				   "end");
	};
	std::thread a(twice_from_two_lines);
	a.join();
	std::thread b(twice_from_two_lines);
	b.join();
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"old thing (at test:2)", "old thing (at test:3)",
			"old thing (at test:2)", "old thing (at test:3)"}));
}

TEST(ScriptLogUnique, SourceOfTheFrame)
{
	TestScript script;
	lua_State *L = script.getStack();
	vxtest::LogCapture warnings(LL_WARNING);
	// Depth 1 from the engine itself: no Lua frame there.
	EXPECT_TRUE(script_log_unique(L, "no frame", warningstream, 1));
	EXPECT_FALSE(script_log_unique(L, "no frame", warningstream, 1));
	EXPECT_TRUE(script_log_unique(L, "no source", warningstream, 0));

	lua_pushcfunction(L, [](lua_State *L) -> int {
		script_log_unique(L, "from file", warningstream, 1);
		return 0;
	});
	lua_setglobal(L, "log_here");
	const std::string code = "\nlog_here()";
	luaL_loadbuffer(L, code.data(), code.size(), "@mods/foo/init.lua");
	lua_call(L, 0, 0);
	luaL_loadbuffer(L, code.data(), code.size(), "=named chunk");
	lua_call(L, 0, 0);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"no frame (at ?:?)", "no source", "from file (at mods/foo/init.lua:2)",
			"from file (at named chunk:2)"}));
}

// A report names where the mod made the call: past C functions (pcall,
// table.foreach) and the built-in layer's wrappers, with the mod that is
// loading; where only built-in code or C is on the stack, the frame at the
// depth.
TEST(ScriptLogUnique, NamesTheModsFrameAndTheLoadingMod)
{
	TestScript script;
	lua_State *L = script.getStack();
	vxtest::LogCapture warnings(LL_WARNING);
	lua_pushcfunction(L, [](lua_State *L) -> int {
		script_log_unique(L, std::string("report ") + luaL_checkstring(L, 1), warningstream, 1);
		return 0;
	});
	lua_setglobal(L, "report");
	const std::string builtin = porting::getDataPath("builtin") + DIR_DELIM + "game/wrap.lua";
	const std::string wrapper = "function wrapped(what)\n  report(what)\nend\n"
				    "function builtin_pcall(what)\n  pcall(report, what)\nend";
	ASSERT_EQ(luaL_loadbuffer(L, wrapper.data(), wrapper.size(), ("@" + builtin).c_str()), 0);
	lua_call(L, 0, 0);
	auto run_as = [&](const std::string &code, const char *chunk) {
		ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), chunk), 0);
		lua_call(L, 0, 0);
	};
	run_as("\npcall(report, 'through pcall')", "@mods/foo/init.lua");
	run_as("\n\nwrapped('through the built-in layer')", "@mods/foo/init.lua");
	run_as("\ntable.foreach({1}, function() builtin_pcall('both') end)", "@mods/foo/init.lua");
	run_as("wrapped('from built-in code alone')", ("@" + builtin).c_str());
	lua_pushstring(L, "foo");
	lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	run_as("\npcall(report, 'while foo loads')", "@mods/foo/init.lua");
	lua_pushnil(L);
	lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"report through pcall (at mods/foo/init.lua:2)",
			"report through the built-in layer (at mods/foo/init.lua:3)",
			"report both (at mods/foo/init.lua:2)",
			"report from built-in code alone (at " + builtin + ":2)",
			"report while foo loads (at mods/foo/init.lua:2, loading mod 'foo')"}));
}

TEST(ScriptError, DumpFunctionToString)
{
	TestScript from;
	from.run("function add(a, b) return a + b end");
	lua_State *L = from.getStack();
	lua_getglobal(L, "add");
	const std::string bytecode = dump_function_to_string(L, -1);
	EXPECT_EQ(lua_gettop(L), 1);
	EXPECT_EQ(bytecode[0], '\x1b');

	TestScript to;
	lua_State *L2 = to.getStack();
	ASSERT_EQ(luaL_loadbuffer(L2, bytecode.data(), bytecode.size(), "=add"), 0);
	lua_setglobal(L2, "add");
	EXPECT_EQ(to.eval("add(2, 3)"), "5");

	lua_getglobal(L, "print");
	EXPECT_THROW(dump_function_to_string(L, -1), LuaError);
	EXPECT_EQ(lua_gettop(L), 2);
	lua_settop(L, 0);
}
