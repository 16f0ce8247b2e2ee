// string.pack, string.unpack and string.packsize in a real state: the edge
// cases of the format language, a table of formats run both here and by
// Debian's Lua 5.4 interpreter (bytes, values and error reasons must agree),
// and hostile formats and data, which may only raise Lua errors.
#include <gtest/gtest.h>

#include <random>

#include "tests/script/lua/test_script.h"
#include "tests/support/process.h"
#include <unistd.h>

using vxtest::TestScript;

namespace
{

const char *REFERENCE_LUA = "/usr/bin/lua5.4";

// Runs the expression in a protected call: its results joined by blanks,
// or "error: " and the message.
std::string call(TestScript &script, const std::string &expr)
{
	// No tail call, so that error messages can name the function.
	script.run("local r = {pcall(function() local t = {" + expr + "} return unpack(t, 1, table.maxn(t)) end)}\n"
			   "local out = {}\n"
			   "for i = 2, #r do\n"
			   "  local v = r[i]\n"
			   "  if type(v) == 'string' and i > 1 and r[1] then\n"
			   "    v = v:gsub('.', function(c) return string.format('%02x', c:byte()) end)\n"
			   "  end\n"
			   "  out[#out + 1] = tostring(v)\n"
			   "end\n"
			   "__out = (r[1] and '' or 'error: ') .. table.concat(out, ' ')");
	// The position of the calling line says nothing here.
	std::string out = script.eval("__out");
	if (out.rfind("error: test:1: ", 0) == 0)
		out.erase(7, 8);
	return out;
}

std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}

std::string run_reference(const std::string &cases_file)
{
	// The file's path goes in the environment, not into the Lua text:
	// a checkout's path may hold any character.
	const vxtest::ProcessResult r = vxtest::run_process(REFERENCE_LUA,
			{"-e", "dofile(os.getenv('VX_STRING_PACK_CASES')) io.write(report)"},
			{.env = {{"VX_STRING_PACK_CASES", cases_file}}});
	return r.out;
}

} // namespace

TEST(StringPack, EdgeCases)
{
	TestScript script;
	const struct
	{
		const char *expr;
		const char *result;
	} cases[] = {
		{"string.pack('i3', -1)", "ffffff"},
		{"string.unpack('i3', '\\255\\255\\255')", "-1 4"},
		{"string.unpack('I3', '\\255\\255\\255')", "16777215 4"},
		{"string.pack('<i2', 32768)", "error: bad argument #2 to 'pack' (integer overflow)"},
		{"string.pack('<I2', -1)", "error: bad argument #2 to 'pack' (unsigned overflow)"},
		{"string.pack('>I4', 1)", "00000001"},
		{"#string.pack('!4 b i', 1, 2)", "8"},
		{"#string.pack('b i', 1, 2)", "5"},
		{"string.unpack('z', 'abc')",
				"error: bad argument #2 to 'unpack' (unfinished string for format 'z')"},
		{"string.packsize('s')", "error: bad argument #1 to 'packsize' (variable-length format)"},
		{"string.packsize('i17')", "error: integral size (17) out of limits [1,16]"},
		{"string.unpack('b', 'abc', 0)", "97 2"},
		{"string.unpack('b', 'abc', 5)",
				"error: bad argument #3 to 'unpack' (initial position out of string)"},
		{"string.unpack('', 'abc', 4)", "4"},
		// "l" and "L" stay 4 bytes although a long is 8 here.
		{"string.packsize('l L')", "8"},
		{"string.pack('<l', -2)", "feffffff"},
		{"string.pack('L', 4294967296)", "error: bad argument #2 to 'pack' (unsigned overflow)"},
		// Positions far outside the data.
		{"string.unpack('b', 'abc', 2^40)",
				"error: bad argument #3 to 'unpack' (initial position out of string)"},
		{"string.unpack('b', 'abc', -2^40)", "97 2"},
		{"string.unpack('c0', '', 1)", " 1"},
		{"string.packsize('!16 Xi16')", "0"},
		{"string.packsize(" "string.rep('c214748364', 11))",
				"error: bad argument #1 to 'packsize' (format result too large)"},
		{"string.unpack('c214748364', 'abc')",
				"error: bad argument #2 to 'unpack' (data string too short)"},
		{"string.unpack('s4', '\\255\\255\\255\\255')",
				"error: bad argument #2 to 'unpack' (data string too short)"},
		{"select('#', string.unpack(string.rep('B', 9000), string.rep('a', 9000)))",
				"error: stack overflow (too many results)"},
		// LuaJIT numbers: a fraction is cut off, not refused.
		{"string.unpack('<i4', string.pack('<i4', -1.5))", "-1 5"},
		{"string.pack(5)", "error: invalid format option '5'"},
		{"string.pack({})", "error: bad argument #1 to 'pack' (string expected, got table)"},
		{"string.unpack('b')", "error: bad argument #2 to 'unpack' (string expected, got no value)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.expr);
		EXPECT_EQ(call(script, c.expr), c.result);
	}
	EXPECT_EQ(lua_gettop(script.getStack()), 0);
}

TEST(StringPack, AgreesWithTheReferenceInterpreter)
{
	const std::string cases_file = std::string(VX_TEST_DATA_DIR) + "/script/string_pack_cases.lua";
	TestScript script;
	script.loadScript(cases_file);
	const std::vector<std::string> ours = split_lines(script.eval("report"));

	ASSERT_EQ(access(REFERENCE_LUA, X_OK), 0)
			<< REFERENCE_LUA << " is missing: install the Debian package lua5.4";
	const std::vector<std::string> theirs = split_lines(run_reference(cases_file));
	ASSERT_EQ(ours.size(), theirs.size());
	ASSERT_GT(ours.size(), 130u);
	for (size_t i = 0; i < ours.size(); i++)
		EXPECT_EQ(ours[i], theirs[i]);
}

TEST(StringPack, RandomFormatsAndDataOnlyRaiseLuaErrors)
{
	TestScript script;
	lua_State *L = script.getStack();
	script.run("function try(fmt, data, pos)\n"
			   "  local ok1 = pcall(string.unpack, fmt, data, pos)\n"
			   "  local ok2, size = pcall(string.packsize, fmt)\n"
			   "  if ok2 and size < 100000 then\n"
			   "    local ok3, packed = pcall(string.pack, fmt, 1, -1, 'abc', 2.5, '', 0, 300, 'z', -70000, 1e10)\n"
			   "    if ok3 then assert(#packed == size) end\n"
			   "  end\n"
			   "end");
	const std::string alphabet = "bBhHlLjJTiIfdnsczxX <=>!0123456789 ";
	std::mt19937 rng(1234);
	for (int i = 0; i < 20000; i++) {
		std::string fmt;
		const int fmt_len = rng() % 10;
		for (int k = 0; k < fmt_len; k++)
			fmt += alphabet[rng() % alphabet.size()];
		std::string data;
		const int data_len = rng() % 24;
		for (int k = 0; k < data_len; k++)
			data += static_cast<char>(rng() % 4 == 0 ? 0 : rng());
		lua_getglobal(L, "try");
		lua_pushlstring(L, fmt.data(), fmt.size());
		lua_pushlstring(L, data.data(), data.size());
		lua_pushinteger(L, static_cast<int>(rng() % 40) - 20);
		ASSERT_EQ(lua_pcall(L, 3, 0, 0), 0) << fmt << ": " << lua_tostring(L, -1);
	}
}
