// The common helpers of our built-in Lua layer in a real state: the text,
// position, table and math helpers against their documented results, the
// serializer's round trips and its reader facing hostile text, and the
// delayed calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/script/lua/converter_harness.h"

using namespace vxtest;

namespace
{

struct HelperCase
{
	const char *expr;
	const char *expected;
};

void expect_cases(BuiltinScript &script, const std::vector<HelperCase> &cases)
{
	for (const HelperCase &c : cases)
		EXPECT_EQ(script.eval(c.expr), c.expected) << c.expr;
}

TEST(BuiltinHelpers, StringsPositionsAndText)
{
	BuiltinScript script;
	// A list joined with "|" shows empty pieces.
	script.run("function j(t) return table.concat(t, '|') end");
	expect_cases(script, {
			{"j(('a,b,,c'):split(','))", "a|b||c"},
			{"j(('a,b,,c'):split(',', false))", "a|b|c"},
			{"j(('a,b,c,d'):split(',', true, 2))", "a|b|c,d"},
			{"j(('a1b22c'):split('%d+', true, -1, true))", "a|b|c"},
			{"j(('x.y'):split('.'))", "x|y"}, // plain by default
			{"j((''):split(','))", ""},
			{"#(''):split(',', false)", "0"},
			{"('  a b \\t'):trim()", "a b"},
			{"('prefix'):startswith('pre')", "true"},
			{"('prefix'):startswith('fix')", "false"},
			{"('prefix'):endswith('fix')", "true"},
			{"('prefix'):endswith('')", "true"},
			{"core.pos_to_string({x = 1, y = -2.25, z = 3})", "(1,-2.25,3)"},
			{"core.pos_to_string({x = 1.26, y = 0, z = -1.24}, 1)", "(1.3,0,-1.2)"},
			{"core.pos_to_string(core.string_to_pos('(1, 2.5, -3)'))", "(1,2.5,-3)"},
			{"core.pos_to_string(core.string_to_pos('4 5 6'))", "(4,5,6)"},
			{"core.pos_to_string(core.string_to_pos('7,8,9'))", "(7,8,9)"},
			{"core.string_to_pos('1,2')", "nil"},
			{"core.string_to_pos('nan,1,1')", "nil"},
			{"core.string_to_pos('1,inf,1')", "nil"},
			{"core.string_to_pos('1,2,3,4')", "nil"},
			{"core.string_to_pos(nil)", "nil"},
			{"(function() local a, b = core.string_to_area('(5,2,3) (1,~,~-1)', "
			 "{x = 10, y = 10, z = 10}) return core.pos_to_string(a) .. core.pos_to_string(b) "
			 "end)()",
					"(1,2,3)(5,10,9)"},
			{"core.string_to_area('(~,0,0) (1,1,1)')", "nil"}, // "~" needs a base
			{"core.string_to_area('(1,1) (2,2,2)')", "nil"},
			{"core.formspec_escape('a[b];c,d\\\\e$')", "a\\[b\\]\\;c\\,d\\\\e\\$"},
			{"core.formspec_escape(nil)", ""},
			{"core.hypertext_escape('<b>x\\\\</b>')", "\\<b\\>x\\\\\\</b\\>"},
			{"core.wrap_text('aaa bbb ccc dddddddd e', 7)", "aaa bbb\nccc\ndddddddd\ne"},
			{"#core.wrap_text('one two', 100, true)", "1"},
			{"core.colorize('#f00', 'a\\nb'):gsub('\\27', 'E')", "E(c@#f00)a\nE(c@#f00)bE(c@#ffffff)"},
			{"core.strip_colors(core.colorize('red', 'plain'))", "plain"},
			{"core.get_color_escape_sequence('#123'):gsub('\\27', 'E')", "E(c@#123)"},
	});
	// dump: keys in a stable order, strings quoted, a cycle named.
	script.run("t = {b = 1, a = 'x', [2] = true, [1] = {}} t.self = t");
	EXPECT_EQ(script.eval("dump(t)"),
			"{\n\t[1] = {},\n\t[2] = true,\n\ta = \"x\",\n\tb = 1,\n\tself = <table seen before>\n}");
	EXPECT_EQ(script.eval("dump('q\"')"), "\"q\\\"\"");
	EXPECT_EQ(script.eval("dump(nil)"), "nil");
	EXPECT_NE(script.errorOf("(''):split('')"), "");
}

TEST(BuiltinHelpers, TranslatorMarksTextForItsDomain)
{
	BuiltinScript script;
	script.run("S = core.get_translator('mymod') "
			   "function shown(s) return (s:gsub('\\27', '^')) end");
	expect_cases(script, {
			{"shown(S('Hello'))", "^(T@mymod)Hello^E"},
			{"shown(S('@1 has @2', 'sam', 3))", "^(T@mymod)^Fsam^E has ^F3^E^E"},
			// The escapes of the source text become the text itself.
			{"shown(S('a@@b@nc@=d'))", "^(T@mymod)a@b\nc=d^E"},
			{"shown(S('x\\ny=z'))", "^(T@mymod)x\ny=z^E"},
			// Arguments are taken as they are.
			{"shown(S('to @1', 'a@@b'))", "^(T@mymod)to ^Fa@@b^E^E"},
			// An argument that is itself translated nests.
			{"shown(S('in @1', S('b')))", "^(T@mymod)in ^F^(T@mymod)b^E^E^E"},
	});
	EXPECT_NE(script.errorOf("S('@2', 'only one')").find("@2"), std::string::npos);
	for (const char *bad : {"S('@x')", "S('50@')", "S('@0')"})
		EXPECT_NE(script.errorOf(bad).find("unknown escape"), std::string::npos) << bad;
	EXPECT_NE(script.errorOf("core.get_translator('')"), "");
}

TEST(BuiltinHelpers, TablesMathAndGroups)
{
	BuiltinScript script;
	script.run("core.registered_items = {['m:a'] = {groups = {cracky = 3, odd = 'x'}}}\n"
			   "core.registered_nodes = {['m:a'] = core.registered_items['m:a']}\n"
			   "core.registered_aliases = {['old:a'] = 'm:a', ['old:gone'] = 'm:gone'}\n"
			   "shared = {1}\n"
			   "orig = {a = shared, b = shared, c = {d = {e = 5}}}\n"
			   "copy = table.copy(orig)\n"
			   "list = {} for i = 1, 50 do list[i] = i end\n"
			   "table.shuffle(list)\n"
			   "seen = {} for _, v in ipairs(list) do seen[v] = true end\n"
			   "count = 0 for _ in pairs(seen) do count = count + 1 end");
	expect_cases(script, {
			{"copy ~= orig and copy.c.d ~= orig.c.d and copy.c.d.e", "5"},
			{"copy.a == copy.b and copy.a ~= shared", "true"},
			{"#list .. ' ' .. count", "50 50"},
			{"table.key_value_swap({a = 'x', b = 'y'}).y", "b"},
			{"table.indexof({'a', 'b'}, 'b')", "2"},
			{"table.indexof({'a'}, 'z')", "-1"},
			{"math.hypot(3, 4)", "5"},
			{"math.sign(-0.5) .. math.sign(0) .. math.sign(2)", "-101"},
			{"math.sign(0.1, 0.2)", "0"},
			{"math.round(2.5) .. ' ' .. math.round(-2.5) .. ' ' .. math.round(-2.4)", "3 -3 -2"},
			{"math.factorial(0) .. ' ' .. math.factorial(10)", "1 3628800"},
			{"math.factorial(171)", "inf"},
			{"core.get_item_group('m:a', 'cracky')", "3"},
			{"core.get_item_group('m:a', 'odd')", "0"},
			{"core.get_item_group('m:missing', 'cracky')", "0"},
			{"core.get_node_group('m:a', 'none')", "0"},
			// An alias answers for its item.
			{"core.get_item_group('old:a', 'cracky')", "3"},
			{"core.get_node_group('old:a', 'cracky')", "3"},
			{"core.get_item_group('old:gone', 'cracky')", "0"},
	});
	for (const char *bad : {"-1", "1.5", "'x'"})
		EXPECT_NE(script.errorOf(std::string("math.factorial(") + bad + ")"), "") << bad;
}

TEST(BuiltinHelpers, VectorArithmetic)
{
	BuiltinScript script;
	script.run("a, b = vector.new(1, 2, 3), vector.new(4, 6, 3)");
	expect_cases(script, {
			{"a + b", "(5, 8, 6)"},
			{"a - b", "(-3, -4, 0)"},
			{"a * 2", "(2, 4, 6)"},
			{"2 * a", "(2, 4, 6)"},
			{"a / 2", "(0.5, 1, 1.5)"},
			{"-a", "(-1, -2, -3)"},
			{"a == vector.new(1, 2, 3)", "true"},
			{"vector.distance(a, b)", "5"},
			{"vector.length(vector.normalize(b - a))", "1"},
			{"vector.normalize(vector.zero())", "(0, 0, 0)"},
			{"vector.round(vector.new(-0.5, 0.5, 1.4))", "(-1, 1, 1)"},
			{"vector.dot(a, b)", "25"},
			{"vector.cross(vector.new(1, 0, 0), vector.new(0, 1, 0))", "(0, 0, 1)"},
			{"select(2, vector.sort(b, a))", "(4, 6, 3)"},
			{"vector.in_area(a, vector.zero(), b)", "true"},
			{"vector.from_string('( 1, 2 ,3) rest')", "(1, 2, 3)"},
			{"select(2, vector.from_string('(1,2,3)x'))", "8"},
			{"vector.from_string('(1,2)')", "nil"},
			{"vector.check(vector.copy(a)) and not vector.check({x = 1, y = 2, z = 3})", "true"},
	});
}

TEST(BuiltinHelpers, Vector2Arithmetic)
{
	BuiltinScript script;
	script.run("a, b = vector2.new(1, 2), vector2.new(4, 6)");
	expect_cases(script, {
			{"a + b", "(5, 8)"},
			{"b - a", "(3, 4)"},
			{"a + 1", "(2, 3)"},
			{"2 * a", "(2, 4)"},
			{"a * b", "(4, 12)"},
			{"b / 2", "(2, 3)"},
			{"-a", "(-1, -2)"},
			{"a == vector2.new(1, 2)", "true"},
			{"vector2.distance(a, b)", "5"},
			{"vector2.length(vector2.normalize(b))", "1"},
			{"vector2.normalize(vector2.zero())", "(0, 0)"},
			{"vector2.round(vector2.new(-0.5, 2.5))", "(-1, 3)"},
			{"vector2.dot(a, b)", "16"},
			{"vector2.from_string(' (1.5, -2) x')", "(1.5, -2)"},
			{"select(2, vector2.from_string('(1,2)x'))", "6"},
			{"vector2.from_string('(1)')", "nil"},
			{"vector2.check(vector2.copy(a)) and not vector2.check(vector.new(1, 2, 3))", "true"},
	});
}

// A metatable travels between states under one name; a second partner for
// either would make a value come back as another type.
TEST(BuiltinHelpers, PortableMetatablesKeepOnePartner)
{
	BuiltinScript script;
	script.run("mt = {} core.register_portable_metatable('mine', mt)\n"
			   "core.register_portable_metatable('mine', mt)");
	EXPECT_EQ(script.eval("core.known_metatables.mine == mt and core.known_metatables[mt]"),
			"mine");
	EXPECT_EQ(script.eval("core.known_metatables.vector2 == vector2.metatable"), "true");
	const HelperCase refusals[] = {
			{"core.register_portable_metatable('mine', {})", "taken by another metatable"},
			{"core.register_portable_metatable('other', mt)", "registered as 'mine'"},
			{"core.register_portable_metatable('', {})", "non-empty string"},
			{"core.register_portable_metatable('x', 'table')", "must be a table"},
	};
	for (const HelperCase &c : refusals)
		EXPECT_NE(script.errorOf(c.expr).find(c.expected), std::string::npos) << c.expr;
	EXPECT_EQ(script.eval("core.known_metatables.other"), "nil");
}

TEST(BuiltinSerialize, RoundTripsEveryKindOfValue)
{
	BuiltinScript script;
	script.run(R"(
function same(a, b)
	if type(a) ~= type(b) then return false end
	if type(a) == "number" and a ~= a then return b ~= b end
	if type(a) ~= "table" then return a == b end
	for k, v in pairs(a) do if not same(v, b[k]) then return false end end
	for k in pairs(b) do if a[k] == nil then return false end end
	return true
end
function round_trip(v)
	local back, err = core.deserialize(core.serialize(v))
	assert(err == nil, err)
	return same(v, back)
end
)");
	for (const char *value : {"nil", "true", "false", "0", "-0.5", "1e-300", "2^60", "-(2^53)",
				 "0/0", "1/0", "-1/0", "''", "'a\\0b\\n\"\\255'", "string.rep('x', 10000)",
				 "{}", "{1, 2, nil, 4}", "{[1.5] = 'f', [-1] = 'n', [true] = false}",
				 "{a = {b = {c = {0/0, 1/0}}}, list = {'x', {y = 'z'}}}",
				 "{['key with spaces'] = 1, ['return'] = 2, [''] = 3}"})
		EXPECT_EQ(script.eval(std::string("round_trip(") + value + ")"), "true") << value;
	// Shared sub-tables are written twice; a cycle is refused.
	EXPECT_EQ(script.eval("(function() local s = {1} return round_trip({s, s}) end)()"), "true");
	EXPECT_NE(script.errorOf("local t = {} t.t = t core.serialize(t)").find("contains itself"),
			std::string::npos);
	EXPECT_NE(script.errorOf("core.serialize({f = print})"), "");
	// Data written by hand in the constructor syntax reads too.
	EXPECT_EQ(script.eval("dump(core.deserialize(\"{a = 1, ['b'] = {2; 3,}, [[long]], -- note\\n"
						  "x = -1/0}\"))"),
			"{\n\t[1] = \"long\",\n\ta = 1,\n\tb = {\n\t\t[1] = 2,\n\t\t[2] = 3\n\t},\n"
			"\tx = -inf\n}");
}

TEST(BuiltinSerialize, HostileTextRunsNoCode)
{
	BuiltinScript script;
	script.run("ran = false\nfunction mark() ran = true end");
	struct Hostile
	{
		const char *text;
		const char *why;
	};
	const Hostile cases[] = {
			{"return mark()", "a call"},
			{"mark()", "a statement"},
			{"while true do end", "an endless loop"},
			{"return ('x'):rep(2^30)", "a method on a string"},
			{"return {a = mark()}", "a call in a table"},
			{"return {[mark()] = 1}", "a call as a key"},
			{"return 1 .. 2", "concatenation"},
			{"return function() end", "a function"},
			{"return 1 return 2", "text after the value"},
			{"return {1, 2", "an open table"},
			{"return \"abc", "an open string"},
			{"return \"\\999\"", "a bad escape"},
			{"\x1bLJ", "bytecode"},
			{"return {[nil] = 1}", "a nil key"},
	};
	for (const Hostile &h : cases) {
		script.run(std::string("value, err = core.deserialize([==[") + h.text + "]==])");
		EXPECT_EQ(script.eval("value"), "nil") << h.why;
		EXPECT_NE(script.eval("err"), "nil") << h.why;
	}
	EXPECT_EQ(script.eval("ran"), "false");
	EXPECT_EQ(script.eval("select(2, core.deserialize(42))"),
			"core.deserialize: a string is required, not a number");

	// Deep nesting is refused rather than exhausting the C stack.
	const auto start = std::chrono::steady_clock::now();
	script.run("value, err = core.deserialize(string.rep('{', 100000) .. string.rep('}', 100000))");
	EXPECT_EQ(script.eval("value"), "nil");
	EXPECT_NE(script.eval("err").find("nested too deeply"), std::string::npos);
	// A plain true (once "refuse functions") runs nothing either.
	EXPECT_EQ(script.eval("core.deserialize('return mark()', true)"), "nil");
	EXPECT_EQ(script.eval("ran"), "false");
	// Trusted text runs, but only within its budget of instructions.
	EXPECT_EQ(script.eval("core.deserialize('local n = 0 for i = 1, 10 do n = n + i end "
						  "return n', {run_code = true})"),
			"55");
	EXPECT_NE(script.eval("select(2, core.deserialize('while true do end', {run_code = true}))")
					  .find("instruction budget"),
			std::string::npos);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(BuiltinAfter, OrderArgumentsCancelAndErrors)
{
	BuiltinScript script;
	script.run(R"(
logged = {}
core.log = function(level, text) logged[#logged + 1] = level .. ": " .. text end
order = {}
local function note(...) order[#order + 1] = table.concat({...}, "+") end
core.after(2, note, "two", "a")
core.after(1, note, "one")
core.after(1, note, "one-again") -- same time: in the order of registration
core.after(0, note, "zero")
core.after(-5, note, "negative") -- never earlier than the next step
core.after(1, function() error("broken job") end)
cancelled = core.after(1.5, note, "cancelled")
cancelled:cancel()
core.after(1, function() core.after(0, note, "added-by-a-job") end)
core.after(3, function(...) note(select("#", ...), tostring(select(2, ...))) end, 1, nil, 3)
)");
	struct Step
	{
		double dtime;
		const char *order; // what ran so far
	};
	const Step steps[] = {
			{0.0, "zero;negative"},
			{0.5, "zero;negative"},
			{0.5, "zero;negative;one;one-again"},
			{0.5, "zero;negative;one;one-again;added-by-a-job"},
			{0.5, "zero;negative;one;one-again;added-by-a-job;two+a"},
			{1.0, "zero;negative;one;one-again;added-by-a-job;two+a;3+nil"},
	};
	for (const Step &s : steps) {
		script.run("core.run_due_jobs(" + std::to_string(s.dtime) + ")");
		EXPECT_EQ(script.eval("table.concat(order, ';')"), s.order) << "after " << s.dtime;
	}
	EXPECT_EQ(script.eval("#logged"), "1");
	EXPECT_NE(script.eval("logged[1]").find("broken job"), std::string::npos);
	EXPECT_EQ(script.eval("logged[1]:sub(1, 6)"), "error:");

	for (const char *bad : {"core.after('x', print)", "core.after(1, 'f')", "core.after(0/0, print)"})
		EXPECT_NE(script.errorOf(bad), "") << bad;
}

// A step with many pending jobs and none due costs about as much as a step
// with none: the pending ones are not walked.
TEST(BuiltinAfter, PendingJobsCostNothingUntilDue)
{
	BuiltinScript script;
	// The best of five runs: a loaded machine may take the processor away
	// in the middle of any one of them.
	auto time_steps = [&](int steps) {
		auto best = std::chrono::steady_clock::duration::max();
		for (int run = 0; run < 5; run++) {
			const auto start = std::chrono::steady_clock::now();
			script.run("for i = 1, " + std::to_string(steps) + " do core.run_due_jobs(0.001) end");
			best = std::min(best, std::chrono::steady_clock::now() - start);
		}
		return best;
	};
	const auto empty = time_steps(2000);
	script.run("ran = 0 for i = 1, 10000 do core.after(1000 + i, function() ran = ran + 1 end) end");
	const auto loaded = time_steps(2000);
	EXPECT_LT(loaded, empty * 5 + std::chrono::milliseconds(20));
	// Then they all fall due once, and each runs once.
	script.run("core.run_due_jobs(20000) core.run_due_jobs(1)");
	EXPECT_EQ(script.eval("ran"), "10000");
}

} // namespace
