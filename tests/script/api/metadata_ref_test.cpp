// The shared metadata methods, over item stack metadata and mod storage in
// a real state with a real SQLite3 mod storage database: number formats,
// references between keys, tables, equality, zero bytes, the argument
// checks, and the two classes' own behaviour.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "script/api/item_stack_api.h"
#include "script/api/item_stack_meta_ref.h"
#include "script/api/storage_ref.h"
#include "storage/database_sqlite3.h"
#include "tests/script/lua/stack_lua_helpers.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_items.h"

using namespace vxtest;

namespace
{

class MetaGameDef : public ScriptGameDef
{
public:
	IItemDefManager *getItemDefManager() override { return items.get(); }
	ModStorageDatabase *getModStorageDatabase() override { return storage.get(); }

	std::unique_ptr<IWritableItemDefManager> items = test_items();
	TempDir world;
	std::unique_ptr<ModStorageDatabaseSQLite3> storage =
			std::make_unique<ModStorageDatabaseSQLite3>(world.path());
};

class MetaScript : public TestScript
{
public:
	explicit MetaScript(IGameDef *gamedef) : TestScript(ScriptingType::Server, gamedef)
	{
		lua_State *L = getStack();
		ItemStackApi::Register(L);
		StorageRef::Register(L);
		lua_getglobal(L, "core");
		ModApiStorage::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
		run(STACK_LUA_HELPERS);
		// One reference of each kind: `fresh(kind)` gives empty metadata.
		run(R"(
			function fresh(kind, mod)
				if kind == "stack" then return ItemStack("testmod:stick"):get_meta() end
				local m = core.get_mod_storage(mod or "testmod")
				m:from_table(nil)
				return m
			end
		)");
	}
};

class Metadata : public testing::Test
{
protected:
	// One transaction for the whole test, as the server keeps one per step:
	// a write then costs no disk sync.
	void SetUp() override { gamedef.storage->beginSave(); }
	void TearDown() override { gamedef.storage->endSave(); }

	MetaGameDef gamedef;
	MetaScript script{&gamedef};

	// The body runs with `m` fresh metadata of the kind and `other()`
	// giving another, empty one of the same kind.
	std::string run_on(const char *kind, const std::string &body)
	{
		return script.eval(std::string("try(function() local m = fresh('") + kind +
				"') local function other() return fresh('" + kind + "', 'testmod2') end " +
				body + " end)");
	}
};

const char *const KINDS[] = {"stack", "storage"};

TEST_F(Metadata, NumberFormats)
{
	const StackCase cases[] = {
		{"m:set_int('k', 3.9) return m:get_string('k')", "3"},
		{"m:set_int('k', -3.9) return m:get_string('k')", "-3"},
		{"m:set_int('k', 4294967297) return m:get_string('k')", "1"},
		{"m:set_int('k', 2147483648) return m:get_string('k')", "-2147483648"},
		{"m:set_int('k', '12') return m:get_string('k')", "12"},
		{"m:set_string('k', '12abc') return m:get_int('k')", "12"},
		{"m:set_string('k', '  -7') return m:get_int('k')", "-7"},
		{"m:set_string('k', 'abc') return m:get_int('k')", "0"},
		{"m:set_string('k', '99999999999') return m:get_int('k')", "2147483647"},
		{"m:set_string('k', '-99999999999') return m:get_int('k')", "-2147483648"},
		{"return m:get_int('absent')", "0"},
		{"m:set_float('k', 0.1) return m:get_string('k')", "0.10000000000000001"},
		{"m:set_float('k', 1/0) return m:get_string('k')", "inf"},
		{"m:set_float('k', -1/0) return m:get_string('k')", "-inf"},
		{"m:set_float('k', 0/0) return m:get_string('k')", "nan"},
		{"m:set_float('k', 1e308 * 10) return m:get_float('k') == 1/0", "true"},
		{"m:set_string('k', '1.5 ') return m:get_float('k')", "0"},
		{"m:set_string('k', '0x10') return m:get_float('k')", "16"},
		{"m:set_string('k', 'inf') return m:get_float('k') == 1/0", "true"},
		{"m:set_string('k', 'nan') local v = m:get_float('k') return v ~= v", "true"},
		{"m:set_string('k', '') return m:get_float('k')", "0"},
		{"m:set_string('k', '2.5e1') return m:get_float('k')", "25"},
		{"m:set_string('k', '1.5\\0') return m:get_float('k')", "0"},
		{"return m:get_float('absent')", "0"},
		// argument checks: nothing stored
		{"m:set_int('k', 'x')", "error: bad argument #2 to 'set_int' (number expected, got string)"},
		{"m:set_float('k', {})", "error: bad argument #2 to 'set_float' (number expected, got table)"},
		{"pcall(m.set_int, m, 'k', 'x') return m:contains('k')", "false"},
	};
	for (const char *kind : KINDS) {
		for (const StackCase &c : cases)
			EXPECT_EQ(run_on(kind, c.code), c.expected) << kind << ": " << c.code;
	}
}

// Finite doubles of every magnitude, written and read back: the text is
// what Python's '%.17g' makes of the same value, and reads back exactly.
TEST_F(Metadata, FloatTextMatchesPythonForRandomDoubles)
{
	std::mt19937_64 rng(20261214);
	std::vector<double> values;
	while (values.size() < 300) {
		u64 bits = rng();
		double d;
		std::memcpy(&d, &bits, sizeof(d));
		if (std::isfinite(d))
			values.push_back(d);
	}
	values.push_back(0.0);
	values.push_back(-0.0);
	values.push_back(5e-324);

	std::ostringstream program;
	program << "import sys\nfor h in sys.argv[1:]: print('%.17g' % float.fromhex(h))\n";
	std::vector<std::string> args{"-c", program.str()};
	std::string expected_lines;
	for (double d : values) {
		char hex[64];
		std::snprintf(hex, sizeof(hex), "%a", d);
		args.emplace_back(hex);
	}
	ProcessOptions opts;
	opts.timeout_s = 30;
	const ProcessResult py = run_process("/usr/bin/python3", args, opts);
	ASSERT_TRUE(py.exited && py.exit_status == 0) << py.err;

	std::istringstream expected(py.out);
	lua_State *L = script.getStack();
	for (double d : values) {
		std::string line;
		ASSERT_TRUE(std::getline(expected, line));
		lua_pushnumber(L, d);
		lua_setglobal(L, "value");
		EXPECT_EQ(script.eval("(function() local m = fresh('stack') m:set_float('k', value)"
							  " return m:get_string('k') end)()"),
				line);
		EXPECT_EQ(script.eval("(function() local m = fresh('stack') m:set_float('k', value)"
							  " return m:get_float('k') == value end)()"),
				"true")
				<< line;
	}
}

// A comma-decimal locale changes neither the written nor the read text.
TEST_F(Metadata, FloatsIgnoreTheProcessLocale)
{
	const std::string old = std::setlocale(LC_ALL, nullptr);
	if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
		GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated on this machine";
	char probe[16];
	std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
	EXPECT_STREQ(probe, "1,5"); // the locale is really in force
	const std::string written = run_on("stack", "m:set_float('k', 1.25) return m:get_string('k')");
	const std::string read = run_on("storage", "m:set_string('k', '1.25') return m:get_float('k') == 1.25");
	const std::string comma = run_on("stack", "m:set_string('k', '1,25') return m:get_float('k')");
	std::setlocale(LC_ALL, old.c_str());
	EXPECT_EQ(written, "1.25");
	EXPECT_EQ(read, "true");
	EXPECT_EQ(comma, "0");
}

TEST_F(Metadata, StringsKeysTablesAndEquality)
{
	const StackCase cases[] = {
		// no value: get and contains answer nothing only for absent metadata
		{"return tostring(m:get('x')) .. tostring(m:contains('x')) .. '[' .. m:get_string('x') .. ']'",
		 "nilfalse[]"},
		// ${key}: two levels deep, raw text in get_keys and to_table
		{"m:set_string('a', '${b}') m:set_string('b', '${c}') m:set_string('c', 'x')"
		 " return m:get('a') .. m:get_string('b') .. m:to_table().fields.a", "xx${b}"},
		{"m:set_string('a', '${b}') m:set_string('b', '${c}') m:set_string('c', '${d}')"
		 " m:set_string('d', 'y') return m:get('a')", "${d}"},
		{"m:set_string('a', '${nope}') return '[' .. m:get('a') .. ']' .. m:get_keys()[1]",
		 "[]a"},
		{"m:set_string('n', '${v}') m:set_string('v', '41') return m:get_int('n') + 1", "42"},
		// empty values remove keys
		{"m:set_string('k', 'v') m:set_string('k', '') return m:contains('k')", "false"},
		{"m:set_string('k', 'v') m:set_string('k', nil) return m:contains('k')", "false"},
		// keys are cut at their first zero byte, values keep theirs
		{"m:set_string('a\\0b', 'x\\0y') return #m:get('a') .. m:get_keys()[1] .. #m:get('a\\0zzz')",
		 "3a3"},
		{"m:from_table({fields = {['a\\0b'] = 'v'}}) return #m:get_keys()[1]", "3"},
		// numbers as keys and values are their text
		{"m:set_string(5, 6) return m:get_string('5')", "6"},
		// from_table
		{"m:set_string('k', 'v') return tostring(m:from_table(nil)) .. #m:get_keys()", "true0"},
		{"m:set_string('k', 'v') return tostring(m:from_table({})) .. #m:get_keys()", "true0"},
		{"m:set_string('k', 'v') return tostring(m:from_table({fields = 'x'})) .. #m:get_keys()",
		 "true0"},
		{"m:from_table({fields = {a = 'x', b = 5, c = ''}})"
		 " return m:get_string('a') .. m:get_string('b') .. tostring(m:contains('c'))",
		 "x5false"},
		{"m:set_string('old', 'v') m:from_table({fields = {[true] = 'x'}})",
		 "error: \"from_table: the keys of \"fields\" must be strings\""},
		{"m:set_string('old', 'v') pcall(m.from_table, m, {fields = {[1] = 'x'}})"
		 " return #m:get_keys()", "0"},
		{"m:from_table({fields = {a = {}}})",
		 "error: \"from_table: the value of \"fields\" key \"a\" is a table, not a string\""},
		// to_table keeps every byte
		{"m:set_string('k', 'a\\0b') return #m:to_table().fields.k", "3"},
		// equality
		{"local o = other() o:set_string('k', 'v') m:set_string('k', 'v')"
		 " return tostring(m:equals(o)) .. tostring(m == o)", "truetrue"},
		{"local o = other() o:set_string('k', 'v') m:set_string('k', 'w')"
		 " return tostring(m:equals(o)) .. tostring(m == o)", "falsefalse"},
		// errors naming the class
		{"m:equals({})", "error: bad argument #1 to 'equals' (MetaDataRef expected, got table)"},
		{"m:equals(ItemStack('testmod:stick'))",
		 "error: bad argument #1 to 'equals' (MetaDataRef expected, got userdata)"},
		{"m.get_string(ItemStack('testmod:stick'), 'k')",
		 "error: bad argument #1 to 'get_string' (MetaDataRef expected, got userdata)"},
		{"m:get_string({})", "error: bad argument #1 to 'get_string' (string expected, got table)"},
		{"m:set_string(true, 'v')", "error: bad argument #1 to 'set_string' (string expected, got boolean)"},
		{"m:set_string('k', {})", "error: bad argument #2 to 'set_string' (string expected, got table)"},
		{"pcall(m.set_string, m, 'k', {}) return #m:get_keys()", "0"},
	};
	for (const char *kind : KINDS) {
		for (const StackCase &c : cases)
			EXPECT_EQ(run_on(kind, c.code), c.expected) << kind << ": " << c.code;
	}
}

TEST_F(Metadata, ResolutionAndNilValuesAreReported)
{
	// The mode is read once per thread: each mode runs on a thread of its own.
	DeprecationSetting setting("log");
	LogCapture warnings(LL_WARNING);
	std::vector<std::string> resolution, nil_values, numbers;
	std::thread([&] {
		script.run("m = fresh('stack') m:set_string('a', '${b}') m:set_string('b', 'v')"
				   " x = m:get('a')");
		resolution = warnings.lines();
		// Once per calling place: the loop is one place, the line after another.
		warnings.clear();
		script.run("for i = 1, 3 do m:set_string('x', nil) end\nm:set_string('x', nil)");
		nil_values = warnings.lines();
		// A number among the fields: reported each time.
		warnings.clear();
		script.run("for i = 1, 2 do m:from_table({fields = {n = 1}}) end");
		numbers = warnings.lines();
	}).join();
	ASSERT_EQ(resolution.size(), 1u);
	EXPECT_NE(resolution[0].find("recursive resolution syntax in metadata: ${b}"),
			std::string::npos);
	ASSERT_EQ(nil_values.size(), 2u);
	EXPECT_NE(nil_values[0].find("Value passed to set_string is nil"), std::string::npos);
	EXPECT_NE(nil_values[0].find("test:1"), std::string::npos) << nil_values[0];
	EXPECT_NE(nil_values[1].find("test:2"), std::string::npos) << nil_values[1];
	ASSERT_EQ(numbers.size(), 2u);
	EXPECT_NE(numbers[0].find("Passing `fields` with number values is deprecated"),
			std::string::npos);
}

TEST_F(Metadata, DeprecatedFormsRaiseInTheErrorMode)
{
	DeprecationSetting setting("error");
	std::string nil_value, number;
	std::thread([&] {
		script.run("m = fresh('stack') m:set_string('x', 'kept')");
		nil_value = script.eval("try(function() m:set_string('x', nil) end) .. m:get_string('x')");
		number = script.eval("try(function() m:from_table({fields = {n = 1}}) end)");
	}).join();
	EXPECT_EQ(nil_value, "error: \"Value passed to set_string is nil. This behaviour is "
						 "undocumented and will result in an error in the future.\"kept");
	EXPECT_EQ(number, "error: \"Passing `fields` with number values is deprecated and may "
					  "result in loss of precision.\"");
}

// Another class's userdata dressed up with a "metadata_class" field is
// still not metadata: its block is not a metadata reference.
TEST_F(Metadata, ForgedMetatablesAreRefused)
{
	script.run(R"(
		forged = newproxy(true)
		getmetatable(forged).metadata_class = "StorageRef"
		getmetatable(forged).__index = {}
	)");
	EXPECT_EQ(script.eval("try(function() return fresh('stack').equals(forged, forged) end)"),
			"error: bad argument #1 to '?' (MetaDataRef expected, got userdata)");
	EXPECT_EQ(script.eval("try(function() return fresh('stack'):equals(forged) end)"),
			"error: bad argument #2 to '?' (MetaDataRef expected, got userdata)");
	EXPECT_EQ(script.eval("try(function() return fresh('storage').get_string(forged, 'k') end)"),
			"error: bad argument #1 to '?' (MetaDataRef expected, got userdata)");
	// The class methods check strictly by their own class.
	EXPECT_EQ(script.eval("try(function() local m = fresh('stack') "
						  "return m.set_tool_capabilities(fresh('storage'), nil) end)"),
			"error: bad argument #1 to '?' (ItemStackMetaRef expected, got userdata)");
}

TEST_F(Metadata, ItemStackMetadataSpecifics)
{
	const StackCase cases[] = {
		// the serialisation delimiters are stripped from keys and values
		{"m:set_string('a\\1b\\2c', 'x\\3y\\1') return m:get_keys()[1] .. '=' .. m:get('abc')",
		 "abc=xy"},
		{"m:set_tool_capabilities({full_punch_interval = 2, groupcaps = {}})"
		 " local s = m:get_string('tool_capabilities')"
		 " m:set_tool_capabilities(nil) return tostring(s ~= '') .. tostring(m:contains('tool_capabilities'))",
		 "truefalse"},
		{"m:set_tool_capabilities(5)",
		 "error: bad argument #1 to 'set_tool_capabilities' (table or nil expected, got number)"},
		{"m:set_wear_bar_params('#f00') return m:get_string('wear_color')",
		 R"({"blend":"constant","color_stops":{"0":"#ff0000ff"}})"},
		{"m:set_wear_bar_params('#f00') m:set_wear_bar_params() return m:contains('wear_color')",
		 "false"},
		{"m:set_wear_bar_params(true)",
		 "error: bad argument #1 to 'set_wear_bar_params' (table, ColorString, or nil expected, got boolean)"},
		// the stack's metadata is the reference's
		{"local s = ItemStack('testmod:stick') s:get_meta():set_string('d', 'e')"
		 " return s:get_meta():get_string('d') .. s:to_string()", "etestmod:stick 1 0 \"\\u0001d\\u0002e\\u0003\""},
	};
	for (const StackCase &c : cases)
		EXPECT_EQ(run_on("stack", c.code), c.expected) << c.code;
}

// The metadata keeps the stack alive after its handle was collected.
TEST_F(Metadata, ItemStackMetadataOutlivesTheStackHandle)
{
	script.run(R"(
		local s = ItemStack("testmod:stick")
		s:get_meta():set_string("kept", "yes")
		held = s:get_meta()
		s = nil
		collectgarbage("collect")
		collectgarbage("collect")
		held:set_string("later", "too")
	)");
	EXPECT_EQ(script.eval("held:get_string('kept') .. held:get_string('later')"), "yestoo");
	script.run("held = nil collectgarbage('collect')");
}

TEST_F(Metadata, ModStorageReferencesShareTheDatabase)
{
	script.run(R"(
		a = core.get_mod_storage("shared")
		b = core.get_mod_storage("shared")
		other = core.get_mod_storage("other")
		a:set_string("k", "v")
		other:set_string("k", "w")
	)");
	EXPECT_EQ(script.eval("b:get_string('k') .. tostring(a == b) .. tostring(a:equals(b)) .. "
						  "tostring(rawequal(a, b)) .. tostring(a == other)"),
			"vtruetruefalsefalse");
	// from_table removes the mod's own rows only.
	script.run("a:from_table({fields = {n = 'x'}})");
	std::vector<std::string> keys;
	gamedef.storage->getModKeys("shared", &keys);
	EXPECT_EQ(keys, std::vector<std::string>{"n"});
	EXPECT_TRUE(gamedef.storage->hasModEntry("other", "k"));
}

TEST(ModStorageApi, NoStorageWithoutAGameDefinitionOrDatabase)
{
	ScriptGameDef bare;
	for (IGameDef *gamedef : {(IGameDef *)nullptr, (IGameDef *)&bare}) {
		TestScript script(ScriptingType::Server, gamedef);
		lua_State *L = script.getStack();
		lua_getglobal(L, "core");
		ModApiStorage::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
		EXPECT_EQ(script.eval("core.get_mod_storage('m')"), "nil");
	}
}

} // namespace
