// Typed field getters, defaults, setters, enumerations and flag words over
// real tables; wrong types are logged once per thread and call path.
#include <gtest/gtest.h>

#include <thread>

#include "base/text/string.h"
#include "script/convert/field_getters.h"
#include "tests/script/lua/converter_harness.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

const FlagDesc cave_flags[] = {
	{"caves", 0x01},
	{"dungeons", 0x02},
	{nullptr, 0},
};

const EnumString shapes[] = {
	{1, "round"},
	{2, "square"},
	{0, nullptr},
};

// The converter reads the table at the index; the cases give the table.
const std::map<std::string, Converter> &getters()
{
	static const std::map<std::string, Converter> table = {
		{"getintfield_default(n, 5)",
				[](lua_State *L, int i) { return std::to_string(getintfield_default(L, i, "n", 5)); }},
		{"getintfield<u16>(n)",
				[](lua_State *L, int i) {
					u16 v = 9;
					const bool got = getintfield(L, i, "n", v);
					return std::string(got ? "true " : "false ") + std::to_string(v);
				}},
		{"getintfield<s8>(n)",
				[](lua_State *L, int i) {
					s8 v = 9;
					getintfield(L, i, "n", v);
					return std::to_string(v);
				}},
		{"getfloatfield(f)",
				[](lua_State *L, int i) {
					float v = -1;
					const bool got = getfloatfield(L, i, "f", v);
					return std::string(got ? "true " : "false ") + num(v);
				}},
		{"getfloatfield_default(f, 2.5)",
				[](lua_State *L, int i) { return num(getfloatfield_default(L, i, "f", 2.5f)); }},
		{"getboolfield(b)",
				[](lua_State *L, int i) {
					bool v = true;
					const bool got = getboolfield(L, i, "b", v);
					return std::string(got ? "true " : "false ") + (v ? "true" : "false");
				}},
		{"getboolfield_default(b, false)",
				[](lua_State *L, int i) {
					return std::string(getboolfield_default(L, i, "b", false) ? "true" : "false");
				}},
		{"getstringfield(s)",
				[](lua_State *L, int i) {
					std::string v = "unchanged";
					const bool got = getstringfield(L, i, "s", v);
					return std::string(got ? "true " : "false ") + v;
				}},
		{"getstringfield_default(s, d)",
				[](lua_State *L, int i) { return getstringfield_default(L, i, "s", "d"); }},
		{"getv3s16field_default(p, (7, 8, 9))",
				[](lua_State *L, int i) {
					return vec3(getv3s16field_default(L, i, "p", v3s16(7, 8, 9)));
				}},
		{"getstringlistfield(l)",
				[](lua_State *L, int i) {
					std::vector<std::string> list;
					const size_t n = getstringlistfield(L, i, "l", &list);
					std::string out = std::to_string(n) + ":";
					for (const std::string &s : list)
						out += s + "|";
					return out;
				}},
		{"getenumfield(shape, 0)",
				[](lua_State *L, int i) {
					return std::to_string(getenumfield(L, i, "shape", shapes, 0));
				}},
		{"read_flags",
				[](lua_State *L, int i) {
					u32 flags = 0xF0, mask = 0xF0;
					const bool got = read_flags(L, i, cave_flags, &flags, &mask);
					return std::string(got ? "true " : "false ") + std::to_string(flags) + "/" +
							std::to_string(mask);
				}},
		{"getflagsfield(f)",
				[](lua_State *L, int i) {
					u32 flags = 0xF0;
					const bool got = getflagsfield(L, i, "f", cave_flags, &flags, nullptr);
					return std::string(got ? "true " : "false ") + std::to_string(flags);
				}},
	};
	return table;
}

struct GetterCase
{
	const char *getter;
	const char *lua_value;
	std::string expected;
	// The start of the logged line, empty when nothing is logged.
	std::string logged;
};

} // namespace

TEST(FieldGetters, Cases)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	const GetterCase cases[] = {
		{"getintfield_default(n, 5)", "{n = '7'}", "7", ""},
		{"getintfield_default(n, 5)", "{n = 'x'}", "5",
				"Invalid field n (expected number got string)."},
		{"getintfield_default(n, 5)", "{n = -2.9}", "-2", ""},
		{"getintfield_default(n, 5)", "{}", "5", ""},
		{"getintfield_default(n, 5)", "{n = 0/0}", "0", ""},
		{"getintfield<u16>(n)", "{n = 70000}", "true 4464", ""},
		{"getintfield<u16>(n)", "{n = -1}", "true 65535", ""},
		{"getintfield<u16>(n)", "{n = 1e300}", "true 65535", ""},
		{"getintfield<u16>(n)", "{n = {}}", "false 9",
				"Invalid field n (expected number got table)."},
		{"getintfield<s8>(n)", "{n = 200}", "-56", ""},
		{"getfloatfield(f)", "{f = '0.5'}", "true 0.5", ""},
		{"getfloatfield(f)", "{f = 1e39}", "true inf", ""},
		{"getfloatfield(f)", "{f = 0/0}", "true nan", ""},
		{"getfloatfield(f)", "{f = true}", "false -1",
				"Invalid field f (expected number got boolean)."},
		{"getfloatfield_default(f, 2.5)", "{}", "2.5", ""},
		{"getboolfield(b)", "{b = false}", "true false", ""},
		{"getboolfield(b)", "{b = 1}", "false true",
				"Invalid field b (expected boolean got number)."},
		{"getboolfield(b)", "{b = 'true'}", "false true",
				"Invalid field b (expected boolean got string)."},
		{"getboolfield_default(b, false)", "{b = true}", "true", ""},
		{"getstringfield(s)", "{s = 12}", "true 12", ""},
		{"getstringfield(s)", "{s = {}}", "false unchanged",
				"Invalid field s (expected string got table)."},
		{"getstringfield(s)", "{s = nil}", "false unchanged", ""},
		{"getstringfield_default(s, d)", "{s = 'a\\0b'}", std::string("a\0b", 3), ""},
		{"getstringfield_default(s, d)", "{s = false}", "d",
				"Invalid field s (expected string got boolean)."},
		{"getv3s16field_default(p, (7, 8, 9))", "{p = {x = 1, z = '3'}}", "(1, 8, 3)", ""},
		{"getv3s16field_default(p, (7, 8, 9))", "{p = 5}", "(7, 8, 9)", ""},
		{"getv3s16field_default(p, (7, 8, 9))", "{p = {x = 70000}}", "(4464, 8, 9)", ""},
		{"getv3s16field_default(p, (7, 8, 9))", "{p = {x = true}}", "(7, 8, 9)",
				"Invalid field x (expected number got boolean)."},
		{"getstringlistfield(l)", "{l = 5}", "1:5|", ""},
		{"getstringlistfield(l)", "{l = {'a', {}, 'b'}}", "2:a|b|", ""},
		{"getstringlistfield(l)", "{l = true}", "0:", ""},
		{"getenumfield(shape, 0)", "{shape = 'square'}", "2", ""},
		{"getenumfield(shape, 0)", "{shape = 'Square'}", "0", ""},
		{"getenumfield(shape, 0)", "{shape = 'square\\0'}", "0", ""},
		{"getenumfield(shape, 0)", "{}", "0", ""},
		{"read_flags", "'caves, nodungeons'", "true 1/3", ""},
		{"read_flags", "{caves = true, dungeons = false}", "true 1/3", ""},
		{"read_flags", "{nocaves = false}", "true 0/1", ""},
		{"read_flags", "{caves = true, nocaves = true}", "true 1/1", ""},
		{"read_flags", "{caves = 1, dungeons = 'yes'}", "true 0/0", ""},
		{"read_flags", "5", "true 0/0", ""},
		{"read_flags", "nil", "false 240/240", ""},
		{"read_flags", "true", "false 240/240", ""},
		{"getflagsfield(f)", "{f = 'dungeons'}", "true 2", ""},
		{"getflagsfield(f)", "{}", "false 240", ""},
	};
	for (const GetterCase &c : cases) {
		SCOPED_TRACE(std::string(c.getter) + " of " + c.lua_value);
		// Each case on a thread of its own, so a text logged by an earlier
		// case does not hide this one's.
		std::thread([&] {
			LogCapture errors(LL_ERROR);
			const ConverterOutcome out = run_converter(L, c.lua_value, getters().at(c.getter));
			EXPECT_EQ(out.error, "");
			EXPECT_EQ(out.value, c.expected);
			EXPECT_TRUE(out.stack_kept);
			const std::vector<std::string> lines = errors.lines();
			if (c.logged.empty()) {
				EXPECT_TRUE(lines.empty()) << lines[0];
			} else {
				ASSERT_GE(lines.size(), 2u);
				EXPECT_EQ(lines[0], c.logged);
				EXPECT_EQ(lines[1], "stack traceback:");
			}
		}).join();
	}
}

// The view form never refers to text that the state has let go.
TEST(FieldGetters, StringViewOfANumberLivesInTheCallersStorage)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	script.run("t = {n = 12.5, s = 'text'}");
	lua_getglobal(L, "t");
	std::string storage;
	std::string_view view;
	ASSERT_TRUE(getstringfield(L, -1, "n", view, storage));
	// Garbage made and collected between the read and the use.
	script.run("for i = 1, 1000 do local s = tostring(i) .. 'x' end collectgarbage()");
	EXPECT_EQ(view, "12.5");
	EXPECT_EQ(view.data(), storage.data());

	ASSERT_TRUE(getstringfield(L, -1, "s", view, storage));
	EXPECT_EQ(view, "text");
	EXPECT_NE(view.data(), storage.data());
	EXPECT_FALSE(getstringfield(L, -1, "missing", view, storage));
	EXPECT_EQ(view, "text");
	EXPECT_EQ(lua_gettop(L), 1);
	lua_settop(L, 0);
}

TEST(FieldGetters, SettersWithRelativeIndexes)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	lua_newtable(L);
	setintfield(L, -1, "k", 4);
	setfloatfield(L, -1, "f", 0.25f);
	setboolfield(L, -1, "b", true);
	setstringfield(L, -1, "s", std::string("a\0b", 3));
	// And through an absolute index with something above the table.
	lua_pushnil(L);
	setintfield(L, 1, "abs", 7);
	lua_pop(L, 1);
	ASSERT_EQ(lua_gettop(L), 1);
	EXPECT_EQ(describe_top(L), "{abs=7, b=true, f=0.25, k=4, s=\"a\\0b\"}");
}

// A wrong field is logged once per thread and call path: the same place
// read again is quiet, another place logs again, and so does another
// thread.
TEST(FieldGetters, WrongFieldLoggedOncePerThreadAndCallPath)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	lua_pushcfunction(L, [](lua_State *L) -> int {
		lua_pushinteger(L, getintfield_default(L, 1, "count", -1));
		return 1;
	});
	lua_setglobal(L, "read_count");
	script.run(R"(
		local bad = {count = "many"}
		function from_place_one()
			for i = 1, 3 do read_count(bad) end
		end
		function from_place_two()
			return read_count(bad)
		end
	)");
	auto count_logs = [](const std::vector<std::string> &lines) {
		return std::count(lines.begin(), lines.end(),
				"Invalid field count (expected number got string).");
	};
	for (int thread = 0; thread < 2; thread++) {
		SCOPED_TRACE(thread);
		std::thread([&] {
			LogCapture errors(LL_ERROR);
			script.run("from_place_one() from_place_one()");
			EXPECT_EQ(count_logs(errors.lines()), 1);
			script.run("from_place_two()");
			EXPECT_EQ(count_logs(errors.lines()), 2);
			script.run("from_place_two()");
			EXPECT_EQ(count_logs(errors.lines()), 2);
		}).join();
	}
}
