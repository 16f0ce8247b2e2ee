// Reading fields of definition tables: a wrong type is logged once per
// thread and place, and treated as absent.
#include <gtest/gtest.h>

#include <thread>

#include "base/system/log.h"
#include "script/lua/script_errors.h"
#include "script/lua/table_fields.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/log_capture.h"

using vxtest::TestScript;

TEST(TableFields, GetStringField)
{
	TestScript script;
	lua_State *L = script.getStack();
	script.run("t = {s = 'text', n = 12, z = 'a\\0b', b = true, tab = {}}");
	const struct
	{
		const char *field;
		bool found;
		std::string value;
		bool logged;
	} cases[] = {
		{"s", true, "text", false},
		{"n", true, "12", false},
		{"z", true, std::string("a\0b", 3), false},
		{"missing", false, "default", false},
		{"b", false, "default", true},
		{"tab", false, "default", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.field);
		vxtest::LogCapture errors(LL_ERROR);
		lua_getglobal(L, "t");
		std::string out = "default";
		EXPECT_EQ(getstringfield(L, -1, c.field, out), c.found);
		EXPECT_EQ(out, c.value);
		EXPECT_EQ(lua_gettop(L), 1);
		lua_settop(L, 0);
		const std::vector<std::string> lines = errors.lines();
		EXPECT_EQ(!lines.empty(), c.logged);
		if (c.logged) {
			EXPECT_EQ(lines[0].rfind(std::string("Invalid field ") + c.field + " (expected string got ", 0), 0u)
					<< lines[0];
		}
	}
	// The number stays a number in the table.
	EXPECT_EQ(script.eval("type(t.n)"), "number");
}

TEST(TableFields, CheckFieldOrNilLogsOncePerThreadAndPlace)
{
	TestScript script;
	lua_State *L = script.getStack();
	const struct
	{
		const char *value;
		int type;
		bool accepted;
		const char *type_names; // null: nothing logged
	} cases[] = {
		{"nil", LUA_TNUMBER, false, nullptr},
		{"5", LUA_TNUMBER, true, nullptr},
		{"'7'", LUA_TNUMBER, true, nullptr},
		{"'x'", LUA_TNUMBER, false, "(expected number got string)."},
		{"5", LUA_TSTRING, true, nullptr},
		{"1", LUA_TBOOLEAN, false, "(expected boolean got number)."},
		{"{}", LUA_TTABLE, true, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.value);
		std::thread([&] {
			vxtest::LogCapture errors(LL_ERROR);
			script.run(std::string("v = ") + c.value);
			for (int i = 0; i < 2; i++) {
				lua_getglobal(L, "v");
				EXPECT_EQ(check_field_or_nil(L, -1, c.type, "field"), c.accepted);
				lua_pop(L, 1);
			}
			const std::vector<std::string> lines = errors.lines();
			if (c.type_names) {
				ASSERT_GE(lines.size(), 1u);
				EXPECT_EQ(lines[0], std::string("Invalid field field ") + c.type_names);
				// The backtrace follows; the second read logged nothing.
				EXPECT_EQ(lines[1], "stack traceback:");
				EXPECT_EQ(lines.size(), 2u);
			} else {
				EXPECT_TRUE(lines.empty());
			}
		}).join();
	}

	// An empty slot is "no value", not nil.
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(check_field_or_nil(L, 5, LUA_TNUMBER, "gone"));
	ASSERT_FALSE(errors.lines().empty());
	EXPECT_EQ(errors.lines()[0], "Invalid field gone (expected number got no value).");
}

// A new script state on the same thread reports its own faults again: a game
// restarted in one process must not load silently with the same bad fields.
TEST(TableFields, ANewScriptStateReportsItsPlacesAgain)
{
	const auto report_twice = [] {
		TestScript script;
		lua_State *L = script.getStack();
		vxtest::LogCapture errors(LL_ERROR);
		script.run("v = 'x'");
		for (int i = 0; i < 2; i++) {
			lua_getglobal(L, "v");
			EXPECT_FALSE(check_field_or_nil(L, -1, LUA_TNUMBER, "restarted"));
			lua_pop(L, 1);
			script_log_unique(L, "restarted old call", errorstream, 0);
		}
		int fields = 0, unique = 0;
		for (const std::string &line : errors.lines()) {
			fields += line.rfind("Invalid field restarted ", 0) == 0;
			unique += line.rfind("restarted old call", 0) == 0;
		}
		EXPECT_EQ(fields, 1);
		EXPECT_EQ(unique, 1);
	};
	for (int state = 0; state < 2; state++) {
		SCOPED_TRACE(state);
		report_twice();
	}
}
