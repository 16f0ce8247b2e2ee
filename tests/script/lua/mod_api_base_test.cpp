// The base of the Lua API modules: argument readers, userdata classes,
// finding the owning environment, the current mod's folder and deprecated
// aliases, all called from Lua in a real state.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>

#include "script/lua/mod_api_base.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using vxtest::ScriptGameDef;
using vxtest::DeprecationSetting;
using vxtest::TestScript;

namespace
{

// A small module and userdata class as later API modules will write them.
class TestModule : public ModApiBase
{
public:
	static int l_read_short(lua_State *L)
	{
		lua_pushinteger(L, readParam<s16>(L, 1));
		return 1;
	}
	static int l_read_int(lua_State *L)
	{
		lua_pushinteger(L, readParam<int>(L, 1));
		return 1;
	}
	static int l_read_float(lua_State *L)
	{
		lua_pushnumber(L, readParam<float>(L, 1));
		return 1;
	}
	static int l_read_bool(lua_State *L)
	{
		lua_pushboolean(L, readParam<bool>(L, 1));
		return 1;
	}
	static int l_read_string(lua_State *L)
	{
		const std::string s = readParam<std::string>(L, 1);
		const std::string_view v = readParam<std::string_view>(L, 1);
		lua_pushlstring(L, s.data(), s.size());
		lua_pushinteger(L, (lua_Integer)v.size());
		return 2;
	}
	static int l_mod_path(lua_State *L)
	{
		lua_pushstring(L, getCurrentModPath(L).c_str());
		return 1;
	}
	static int l_same_script(lua_State *L)
	{
		lua_pushboolean(L, getScriptApi<TestScript>(L) == getScriptApiBase(L));
		return 1;
	}
	static int l_other_script(lua_State *L)
	{
		getScriptApi<TestModuleMixin>(L);
		return 0;
	}
	static int l_get_pos(lua_State *L)
	{
		lua_pushinteger(L, 10 + lua_gettop(L));
		return 1;
	}
	static int l_getpos(lua_State *L)
	{
		return l_deprecated_function(L, "get_pos", "getpos", l_get_pos);
	}

	static void Initialize(lua_State *L, int top)
	{
		registerFunction(L, "read_short", l_read_short, top);
		registerFunction(L, "read_int", l_read_int, top);
		registerFunction(L, "read_float", l_read_float, top);
		registerFunction(L, "read_bool", l_read_bool, top);
		registerFunction(L, "read_string", l_read_string, top);
		registerFunction(L, "mod_path", l_mod_path, top);
		registerFunction(L, "same_script", l_same_script, top);
		registerFunction(L, "other_script", l_other_script, top);
		registerFunction(L, "get_pos", l_get_pos, top);
		registerFunction(L, "getpos", l_getpos, top);
	}

	// Never the type of a test state.
	class TestModuleMixin : public virtual ScriptApiBase
	{
	};
};

struct Box
{
	int value;
};

class LuaBox : public ModApiBase
{
public:
	static constexpr const char *className = "TestBox";

	static Box **check(lua_State *L)
	{
		return static_cast<Box **>(luaL_checkudata(L, 1, className));
	}
	static int l_get(lua_State *L)
	{
		lua_pushinteger(L, (*check(L))->value);
		return 1;
	}
	static int l_delete(lua_State *L)
	{
		*check(L) = nullptr;
		return 0;
	}
	static void push(lua_State *L, Box *box)
	{
		*static_cast<Box **>(lua_newuserdata(L, sizeof(Box *))) = box;
		luaL_getmetatable(L, className);
		lua_setmetatable(L, -2);
	}
	static void Register(lua_State *L)
	{
		static const luaL_Reg methods[] = {{"get", l_get}, {"delete", l_delete}, {nullptr, nullptr}};
		static const luaL_Reg metamethods[] = {{nullptr, nullptr}};
		registerClass<LuaBox>(L, methods, metamethods);
	}
};

void install_test_module(TestScript &script)
{
	lua_State *L = script.getStack();
	lua_getglobal(L, "core");
	TestModule::Initialize(L, lua_gettop(L));
	lua_pop(L, 1);
}


} // namespace

TEST(ModApiBase, ReadParamTable)
{
	TestScript script;
	install_test_module(script);
	const struct
	{
		const char *call;
		const char *result; // "error: <message>" for a failure
	} cases[] = {
		{"core.read_short(70000)", "4464"},
		{"core.read_short(-1)", "-1"},
		{"core.read_short(32768)", "-32768"},
		{"core.read_short('12')", "12"},
		{"core.read_int(4294967301)", "5"},
		{"core.read_int(-7)", "-7"},
		{"core.read_float(1.5)", "1.5"},
		{"core.read_float(3.4e38)", "3.3999999521444e+38"},
		{"core.read_float(1e39)", "error: \"Number value is out-of-range for float\""},
		{"core.read_float(-1e39)", "error: \"Number value is out-of-range for float\""},
		{"core.read_float(0/0)", "error: \"Invalid number value (NaN or infinity)\""},
		{"core.read_float(1/0)", "error: \"Invalid number value (NaN or infinity)\""},
		{"core.read_bool(0)", "true"},
		{"core.read_bool('')", "true"},
		{"core.read_bool(nil)", "false"},
		{"core.read_bool(false)", "false"},
		{"core.read_bool()", "false"},
		{"core.read_string(12)", "12"},
		{"select(2, core.read_string('a\\0b'))", "3"},
		{"core.read_short('x')", "error: bad argument #1 to 'read_short' (number expected, got string)"},
		{"core.read_float()", "error: bad argument #1 to 'read_float' (number expected, got no value)"},
		{"core.read_string({})", "error: bad argument #1 to 'read_string' (string expected, got table)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.call);
		script.run(std::string("ok, result = pcall(function() local r = ") + c.call + " return r end)");
		const std::string expected = c.result;
		if (script.eval("ok") == "true")
			EXPECT_EQ(script.eval("result"), expected);
		else
			EXPECT_EQ("error: " + script.eval("result"), expected.substr(0, 7) +
					(expected.find("bad argument") != std::string::npos ? "test:1: " : "") +
					expected.substr(7));
	}
}

TEST(ModApiBase, RegisteredClassHidesItsMetatableAndNamesItself)
{
	TestScript script;
	lua_State *L = script.getStack();
	LuaBox::Register(L);
	Box box{42};
	LuaBox::push(L, &box);
	lua_setglobal(L, "box");

	EXPECT_EQ(script.eval("box:get()"), "42");
	EXPECT_EQ(script.eval("getmetatable(box).get == box.get"), "true");
	EXPECT_EQ(script.eval("getmetatable(box).__index"), "nil");
	EXPECT_TRUE(std::regex_match(script.eval("box"), std::regex("TestBox: 0x[0-9a-f]+")))
			<< script.eval("box");
	EXPECT_EQ(script.eval("pcall(setmetatable, box, {})"), "false");

	script.run("box:delete()");
	script.run("ok, err = pcall(tostring, box)");
	EXPECT_EQ(script.eval("ok"), "false");
	EXPECT_EQ(script.eval("err"), "Object of type TestBox has been deleted already");
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST(ModApiBase, FindsTheOwningEnvironment)
{
	TestScript script;
	install_test_module(script);
	EXPECT_EQ(script.eval("core.same_script()"), "true");
	script.run("ok, err = pcall(core.other_script)");
	EXPECT_EQ(script.eval("err"), "\"Requested unavailable ScriptApi - core engine bug!\"");
	EXPECT_EQ(ModApiBase::getScriptApiBase(script.getStack()), &script);
}

TEST(ModApiBase, CurrentModPath)
{
	vxtest::TempDir dir;
	dir.write("init.lua", "path = core.mod_path()\n");
	ScriptGameDef gamedef;
	ModSpec farming;
	farming.name = "farming";
	farming.path = "/games/test/mods/farming";
	gamedef.mods["farming"] = farming;

	TestScript script(ScriptingType::Server, &gamedef);
	install_test_module(script);
	EXPECT_EQ(script.eval("core.mod_path()"), ".");
	script.loadMod(dir.file("init.lua"), "farming");
	EXPECT_EQ(script.eval("path"), "/games/test/mods/farming");
	script.loadMod(dir.file("init.lua"), "unknown");
	EXPECT_EQ(script.eval("path"), ".");

	TestScript without_gamedef;
	install_test_module(without_gamedef);
	without_gamedef.loadMod(dir.file("init.lua"), "farming");
	EXPECT_EQ(without_gamedef.eval("path"), ".");
}

TEST(ModApiBase, DeprecatedAliasWarnsOncePerLocation)
{
	DeprecationSetting setting("log");
	vxtest::LogCapture warnings(LL_WARNING);
	std::thread([] {
		TestScript script;
		install_test_module(script);
		script.run("results = {}\n"
				   "for i = 1, 2 do\n"
				   "  results[#results + 1] = core.getpos(1)\n"
				   "  results[#results + 1] = core.getpos(1, 2)\n"
				   "end");
		EXPECT_EQ(script.eval("table.concat(results, ',')"), "11,12,11,12");
	}).join();
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"Call to deprecated function 'getpos', use 'get_pos' instead at test:3",
			"Call to deprecated function 'getpos', use 'get_pos' instead at test:4"}));
}

TEST(ModApiBase, DeprecatedAliasRaisesOnlyOnTheFirstCallInErrorMode)
{
	DeprecationSetting setting("error");
	std::thread([] {
		TestScript script;
		install_test_module(script);
		script.run("out = {}\n"
				   "for i = 1, 2 do\n"
				   "  local ok, r = pcall(function() return core.getpos() end)\n"
				   "  out[#out + 1] = tostring(ok) .. ' ' .. tostring(r)\n"
				   "end");
		EXPECT_EQ(script.eval("out[1]"),
				"false \"Call to deprecated function 'getpos', use 'get_pos' instead\"");
		EXPECT_EQ(script.eval("out[2]"), "true 10");
	}).join();
}
