// The converters between Lua values and vectors, colours, boxes, string
// lists and float slices, each case run through a real state with the
// built-in layer: the result or the error text byte for byte, and the
// stack left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "script/convert/value_converters.h"
#include "tests/script/lua/converter_harness.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

struct ConverterCase
{
	const char *converter;
	const char *lua_value;
	std::string expected; // the result as text, or the error text
};

const std::map<std::string, Converter> &converters()
{
	static const std::map<std::string, Converter> table = {
		{"read_v2f", [](lua_State *L, int i) { return vec2(read_v2f(L, i)); }},
		{"read_v2s16", [](lua_State *L, int i) { return vec2(read_v2s16(L, i)); }},
		{"read_v3d", [](lua_State *L, int i) { return vec3(read_v3d(L, i)); }},
		{"read_v3f", [](lua_State *L, int i) { return vec3(read_v3f(L, i)); }},
		{"read_v3s16", [](lua_State *L, int i) { return vec3(read_v3s16(L, i)); }},
		{"check_v2f", [](lua_State *L, int i) { return vec2(check_v2f(L, i)); }},
		{"check_v3f", [](lua_State *L, int i) { return vec3(check_v3f(L, i)); }},
		{"check_v3s16", [](lua_State *L, int i) { return vec3(check_v3s16(L, i)); }},
		{"checkFloatPos", [](lua_State *L, int i) { return vec3(checkFloatPos(L, i)); }},
		{"read_ARGB8", [](lua_State *L, int i) { return hex32(read_ARGB8(L, i).color); }},
		{"read_color",
				[](lua_State *L, int i) {
					video::SColor c(0x12345678);
					const bool ok = read_color(L, i, &c);
					return std::string(ok ? "true " : "false ") + hex32(c.color);
				}},
		{"is_color_table",
				[](lua_State *L, int i) {
					return std::string(is_color_table(L, i) ? "true" : "false");
				}},
		{"read_aabb3f*2", [](lua_State *L, int i) { return box(read_aabb3f(L, i, 2.0f)); }},
		{"read_aabb3f_vector",
				[](lua_State *L, int i) {
					std::string out;
					for (const aabb3f &b : read_aabb3f_vector(L, i, 1.0f))
						out += box(b) + ";";
					return out;
				}},
		{"read_stringlist",
				[](lua_State *L, int i) {
					std::vector<std::string> list = {"kept"};
					const size_t n = read_stringlist(L, i, &list);
					std::string out = std::to_string(n) + ":";
					for (const std::string &s : list)
						out += s + "|";
					return out;
				}},
	};
	return table;
}

void run_cases(lua_State *L, const std::vector<ConverterCase> &cases)
{
	for (const ConverterCase &c : cases) {
		SCOPED_TRACE(std::string(c.converter) + " of " + c.lua_value);
		const ConverterOutcome out = run_converter(L, c.lua_value, converters().at(c.converter));
		EXPECT_EQ(out.error.empty() ? out.value : out.error, c.expected);
		EXPECT_TRUE(out.stack_kept);
	}
}

} // namespace

TEST(ValueConverters, Vectors)
{
	BuiltinScript script;
	run_cases(script.getStack(), {
		{"read_v3f", "vector.new(1, 2, 3)", "(1, 2, 3)"},
		// Lenient: numeric strings convert, other values count as 0.
		{"read_v3f", "{x = '1.5', y = true, z = {}}", "(1.5, 0, 0)"},
		{"read_v3f", "{x = 1e39, y = 0/0, z = -1/0}", "(inf, nan, -inf)"},
		{"read_v3d", "{x = 1e39, y = 0.1, z = 0}", "(1e+39, 0.1, 0)"},
		{"read_v3f", "5", "Invalid vector (expected table got number)."},
		{"read_v3f", "nil", "Invalid vector (expected table got nil)."},
		{"read_v3d", "{x = 1, z = 3}", "Invalid vector coordinate y (value is nil)."},
		{"read_v3d", "{y = 1}", "Invalid vector coordinate x (value is nil)."},
		{"read_v3s16", "{x = 2.5, y = -2.5, z = 32767.6}", "(3, -3, -32768)"},
		{"read_v3s16", "{x = 40000, y = 0.49999999999999994, z = -0.5}", "(-25536, 0, -1)"},
		// Beyond what a 16-bit position can be: NaN 0, clamped to 32
		// bits, then the low 16 bits.
		{"read_v3s16", "{x = 0/0, y = 1e10, z = -1e10}", "(0, -1, 0)"},
		{"read_v3s16", "{x = 1/0, y = -1/0, z = '7'}", "(-1, 0, 7)"},
		{"read_v2s16", "{x = 2.9, y = -2.9}", "(2, -2)"},
		{"read_v2s16", "{x = 0/0, y = 1e39}", "(0, -1)"},
		{"read_v2f", "{x = 1}", "Invalid vector coordinate y (value is nil)."},
		{"read_v2f", "{x = '2', y = 1e39}", "(2, inf)"},
		{"read_v2f", "'1,2'", "Invalid vector (expected table got string)."},
		// Strict: real, finite numbers only.
		{"check_v3f", "{x = 1, y = '2', z = 3}",
				"Invalid vector coordinate y (expected number got string)."},
		{"check_v3f", "{x = 1, z = 3}", "Invalid vector coordinate y (expected number got nil)."},
		{"check_v3f", "{x = 0/0, y = 1, z = 1}", "Invalid float value for 'x' (NaN or infinity)"},
		{"check_v3f", "{x = 1, y = 1e39, z = 1}", "Invalid float value for 'y' (NaN or infinity)"},
		{"check_v3f", "{x = 1, y = 2, z = -1/0}", "Invalid float value for 'z' (NaN or infinity)"},
		{"check_v3f", "true", "Invalid vector (expected table got boolean)."},
		{"check_v3s16", "{x = 1, y = 1, z = 1/0}", "Invalid double value for 'z' (NaN or infinity)"},
		{"check_v3s16", "{x = 1e39, y = 2.5, z = -2.5}", "(-1, 3, -3)"},
		{"check_v3s16", "{x = 1, y = {}, z = 1}",
				"Invalid vector coordinate y (expected number got table)."},
		{"check_v2f", "{x = 1, y = 0/0}", "Invalid float value for 'y' (NaN or infinity)"},
		{"check_v2f", "{x = 1.5, y = -2}", "(1.5, -2)"},
		{"checkFloatPos", "{x = 1, y = 2.5, z = -3}", "(10, 25, -30)"},
	});
}

TEST(ValueConverters, MissingArgumentReadsAsNil)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	lua_pushcfunction(L, [](lua_State *L) -> int {
		try {
			read_v3f(L, 2);
		} catch (const LuaError &e) {
			lua_pushstring(L, e.what());
			return 1;
		}
		return 0;
	});
	lua_pushinteger(L, 1);
	ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
	EXPECT_STREQ(lua_tostring(L, -1), "Invalid vector (expected table got nil).");
	lua_settop(L, 0);
}

TEST(ValueConverters, Colours)
{
	BuiltinScript script;
	run_cases(script.getStack(), {
		{"read_ARGB8", "{r = 300, g = -5, b = 10}", "0xFFFF000A"},
		{"read_ARGB8", "{a = 'x', r = 1, g = 2, b = 3}", "0xFF010203"},
		{"read_ARGB8", "{a = '16', r = '1', g = true, b = 3.9}", "0x10010003"},
		{"read_ARGB8", "{a = 0/0, r = 0/0, g = 1/0, b = -1/0}", "0xFFFFFF00"},
		{"read_ARGB8", "{r = 1, g = 2}", "Invalid color component B (value is nil)."},
		{"read_ARGB8", "{g = 2, b = 3}", "Invalid color component R (value is nil)."},
		{"read_ARGB8", "'red'", "Invalid ARGB color (expected table got string)."},
		{"read_color", "{r = 1, g = 2, b = 3}", "true 0xFF010203"},
		{"read_color", "{r = 1}", "Invalid color component G (value is nil)."},
		{"read_color", "0xFF00FF00", "true 0xFF00FF00"},
		{"read_color", "2^32 + 5", "true 0x00000005"},
		{"read_color", "-1", "true 0xFFFFFFFF"},
		{"read_color", "'0x10'", "true 0x00000010"},
		{"read_color", "0/0", "true 0x00000000"},
		{"read_color", "1e300", "true 0xFFFFFFFF"},
		{"read_color", "'#FF0000'", "true 0xFFFF0000"},
		{"read_color", "'green'", "true 0xFF008000"},
		{"read_color", "'#00FF00\\0#FF0000'", "true 0xFF00FF00"},
		{"read_color", "'nocolour'", "false 0x12345678"},
		{"read_color", "true", "false 0x12345678"},
		{"read_color", "nil", "false 0x12345678"},
		{"is_color_table", "{r = 1}", "true"},
		{"is_color_table", "{g = '2'}", "true"},
		{"is_color_table", "{r = 'x', a = 1}", "false"},
		{"is_color_table", "5", "false"},
	});
}

TEST(ValueConverters, BoxesAndStringLists)
{
	BuiltinScript script;
	const std::string unit = "(-1, -1, -1)-(1, 1, 1);";
	run_cases(script.getStack(), {
		{"read_aabb3f*2", "{1, 2, 3, -1, -2, -3}", "(-2, -4, -6)-(2, 4, 6)"},
		{"read_aabb3f*2", "'box'", "(-1, -1, -1)-(1, 1, 1)"},
		{"read_aabb3f*2", "{1, '2'}", "(0, 0, 0)-(2, 4, 0)"},
		{"read_aabb3f_vector", "{{0, 0, 0, 1, 1, 1}, 5}", "(0, 0, 0)-(1, 1, 1);" + unit},
		{"read_aabb3f_vector", "{0, 0, 0, 1, 1, 1}", "(0, 0, 0)-(1, 1, 1);"},
		{"read_aabb3f_vector", "{0, 0, 0, 1, 1, '2'}", "(0, 0, 0)-(1, 1, 2);"},
		{"read_aabb3f_vector", "{0, 0, 0, 1, 1, 'x'}",
				unit + unit + unit + unit + unit + unit},
		{"read_aabb3f_vector", "7", ""},
		{"read_aabb3f_vector", "{}", ""},
		{"read_stringlist", "{'a', 2, true, 'b', nil, 'c'}", "3:kept|a|2|b|"},
		{"read_stringlist", "true", "0:kept|"},
		{"read_stringlist", "5", "1:kept|5|"},
		{"read_stringlist", "'a\\0b'", "1:kept|a|"},
		{"read_stringlist", "{}", "0:kept|"},
	});
}

TEST(ValueConverters, Pushers)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	const struct
	{
		std::function<void(lua_State *)> push;
		std::string expected;
	} cases[] = {
		{[](lua_State *L) { push_v3f(L, v3f(1.5f, -2, 0)); }, "{x=1.5, y=-2, z=0}"},
		{[](lua_State *L) { push_v3s16(L, v3s16(-32768, 0, 32767)); },
				"{x=-32768, y=0, z=32767}"},
		{[](lua_State *L) { pushFloatPos(L, v3f(10, -5, 0)); }, "{x=1, y=-0.5, z=0}"},
		{[](lua_State *L) { push_v2f(L, v2f(0.5f, 2)); }, "{x=0.5, y=2}"},
		{[](lua_State *L) { push_v2s16(L, v2s16(-1, 7)); }, "{x=-1, y=7}"},
		{[](lua_State *L) { push_v2s32(L, v2s32(-100000, 7)); }, "{x=-100000, y=7}"},
		{[](lua_State *L) { push_v2u32(L, v2u32(4000000000u, 1)); }, "{x=4000000000, y=1}"},
		{[](lua_State *L) { push_ARGB8(L, video::SColor(0x80FF1000)); },
				"{a=128, b=0, g=16, r=255}"},
		{[](lua_State *L) { push_aabb3f(L, aabb3f(-5, 0, -5, 5, 10, 5), 10.0f); },
				"{-0.5, 0, -0.5, 0.5, 1, 0.5}"},
		{[](lua_State *L) {
			 push_aabb3f_vector(L, {aabb3f(-5, 0, -5, 5, 10, 5), aabb3f(0, 0, 0, 1, 2, 3)});
		 },
				"{{-5, 0, -5, 5, 10, 5}, {0, 0, 0, 1, 2, 3}}"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.expected);
		c.push(L);
		ASSERT_EQ(lua_gettop(L), 1);
		EXPECT_EQ(describe_top(L), c.expected);
	}

	// 3D vectors are the built-in layer's vectors.
	push_v3s16(L, v3s16(1, 2, 3));
	lua_setglobal(L, "pushed");
	EXPECT_EQ(script.eval("getmetatable(pushed) == vector.metatable"), "true");
}

// The helpers belong to the built-in layer; whatever they return, exactly
// their shape is taken, and their own errors reach the caller unchanged.
TEST(ValueConverters, MisbehavingHelpers)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	const struct
	{
		const char *helper;
		const char *converter;
		std::string expected;
	} cases[] = {
		{"function(v) return 1, 2 end", "read_v3f", "Invalid vector coordinate z (value is nil)."},
		{"function(v) return 1, 2, 3, 4, 5 end", "read_v3f", "(1, 2, 3)"},
		{"function(v) return end", "check_v3f",
				"Invalid vector coordinate x (expected number got nil)."},
		{"function(v) error('helper broke', 0) end", "read_v3f", "helper broke"},
		{"function(v) return '1\\0' , 2, 3 end", "read_v3f", "(0, 2, 3)"},
		{"nil", "read_v3f", "attempt to call a nil value"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.helper);
		script.run(std::string("core.set_read_vector(") + c.helper + ")");
		const ConverterOutcome out = run_converter(L, "{x = 9, y = 9, z = 9}",
				converters().at(c.converter));
		EXPECT_EQ(out.error.empty() ? out.value : out.error, c.expected);
		EXPECT_TRUE(out.stack_kept);
	}
	script.run("core.set_read_vector2(function(v) return 5, 6, 7 end)");
	EXPECT_EQ(run_converter(L, "{}", converters().at("read_v2f")).value, "(5, 6)");
}

// A converter's error inside a native function reaches the script as a Lua
// error with its text, and the state serves the next call.
TEST(ValueConverters, ErrorReachesTheScript)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	lua_pushcfunction(L, [](lua_State *L) -> int {
		push_v3f(L, check_v3f(L, 1) * 2.0f);
		return 1;
	});
	lua_setglobal(L, "double_pos");

	script.run(R"(
		local ok, err = pcall(double_pos, {x = 1, y = 'a', z = 3})
		assert(not ok)
		caught = err
		local v = double_pos(vector.new(1, 2, 3))
		assert(v.x == 2 and v.y == 4 and v.z == 6)
	)");
	EXPECT_NE(script.eval("caught").find("Invalid vector coordinate y (expected number got string)."),
			std::string::npos)
			<< script.eval("caught");
	try {
		script.run("double_pos(5)");
		FAIL() << "no error";
	} catch (const LuaError &e) {
		EXPECT_NE(std::string(e.what()).find("Invalid vector (expected table got number)."),
				std::string::npos)
				<< e.what();
	}
	EXPECT_EQ(script.eval("double_pos(vector.new(0.5, 0, 0)).x"), "1");
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST(ValueConverters, ArraySlice)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	// 4 x 3 x 2 values, each its own index.
	std::vector<float> data(24);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<float>(i);
	const v3u16 size(4, 3, 2);
	const struct
	{
		v3u16 offset, length;
		std::string expected;
	} cases[] = {
		{{2, 0, 2}, {2, 9, 9}, "{13, 14, 17, 18, 21, 22}"},
		{{0, 0, 0}, {0, 0, 0}, "{"},
		{{4, 3, 2}, {9, 9, 9}, "{23}"},
		// A start at or past the end of an axis: nothing at all.
		{{5, 0, 0}, {1, 1, 1}, "{}"},
		{{1, 4, 1}, {1, 1, 1}, "{}"},
		{{1, 1, 65535}, {65535, 65535, 65535}, "{}"},
		{{1, 1, 1}, {0, 1, 1}, "{}"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.expected);
		lua_newtable(L);
		const size_t n = write_array_slice_float(L, -1, data.data(), size,
				c.offset, c.length);
		const std::string text = describe_top(L);
		if (c.expected == "{") {
			// The whole array.
			EXPECT_EQ(n, 24u);
		} else {
			EXPECT_EQ(text, c.expected);
			EXPECT_EQ(n, std::count(text.begin(), text.end(), ',') + (text == "{}" ? 0u : 1u));
		}
		EXPECT_EQ(lua_gettop(L), 0);
	}
}

// Rounding to node positions agrees with round half away from zero as
// Python's decimal module computes it, over random values.
TEST(ValueConverters, RoundingAgreesWithPython)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	std::mt19937_64 rng(20261213);
	std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
	std::uniform_int_distribution<int> whole(-70000, 70000);
	std::vector<double> values;
	for (int i = 0; i < 3000; i++) {
		// Plain values, exact halves and values one step beside a half.
		const double half = whole(rng) + 0.5;
		values.push_back(wide(rng));
		values.push_back(half);
		values.push_back(std::nextafter(half, i % 2 ? 1e9 : -1e9));
	}

	TempDir dir;
	const std::string input = dir.path() + "/values.txt";
	{
		std::ofstream os(input);
		os << std::setprecision(17);
		for (double v : values)
			os << v << "\n";
	}
	const ProcessResult py = run_process(python3_path(), {"-c",
			"import sys\n"
			"from decimal import Decimal, ROUND_HALF_UP\n"
			"for line in open(sys.argv[1]):\n"
			"    n = int(Decimal(float(line)).to_integral_value(rounding=ROUND_HALF_UP))\n"
			"    print((n + 32768) % 65536 - 32768)\n",
			input});
	ASSERT_TRUE(py.exited && py.exit_status == 0) << py.err;
	std::istringstream expected(py.out);

	for (size_t i = 0; i < values.size(); i += 3) {
		std::ostringstream expr;
		expr << std::setprecision(17) << "{x = " << values[i] << ", y = " << values[i + 1]
		     << ", z = " << values[i + 2] << "}";
		const ConverterOutcome out = run_converter(L, expr.str(), converters().at("read_v3s16"));
		int x, y, z;
		expected >> x >> y >> z;
		ASSERT_EQ(out.value, "(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
				std::to_string(z) + ")") << expr.str();
	}
}
