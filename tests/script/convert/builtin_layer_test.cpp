// Our built-in Lua layer in a real state: the callback runner's modes, the
// value serializer, the kinds of state it refuses, and the digest table the
// build makes of its files.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "script/convert/record_converters.h"
#include "script/lua/builtin_files.h"
#include "tests/script/lua/converter_harness.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

struct ModeCase
{
	int mode;
	const char *results; // what the three callbacks return, as Lua values
	const char *expected; // the runner's result
	const char *calls; // how many callbacks ran
};

TEST(BuiltinLayer, RunCallbacksModes)
{
	const ModeCase cases[] = {
			{0, "nil, 'a', 'b'", "nil", "3"},
			{2, "1, 2, 3", "nil", "3"},
			{4, "nil, 'a', 'b'", "a", "3"},
			{4, "false, nil, nil", "nil", "3"},
			{4, "nil, 7, true", "7", "3"},
			{5, "nil, 'a', 'b'", "a", "2"},
			{5, "true, 'a', 'b'", "true", "1"},
			{5, "false, nil, false", "nil", "3"},
	};
	BuiltinScript script;
	for (const ModeCase &c : cases) {
		script.run(std::string("calls = 0\nlocal r = {") + c.results + "}\nlist = {}\n"
				   "for i = 1, 3 do list[i] = function(x) calls = calls + 1; "
				   "assert(x == 'arg'); return r[i] end end\n"
				   "result = core.run_callbacks(list, " + std::to_string(c.mode) + ", 'arg')");
		EXPECT_EQ(script.eval("result"), c.expected) << "mode " << c.mode << ": " << c.results;
		EXPECT_EQ(script.eval("calls"), c.calls) << "mode " << c.mode << ": " << c.results;
		EXPECT_EQ(script.eval("type(result)"),
				std::string(c.expected) == "nil" ? "nil" :
				std::string(c.expected) == "7" ? "number" :
				std::string(c.expected) == "true" ? "boolean" : "string");
	}
	for (const char *bad : {"1", "3", "6", "'x'"}) {
		EXPECT_THROW(script.run(std::string("core.run_callbacks({}, ") + bad + ")"), LuaError)
				<< bad;
	}
	EXPECT_THROW(script.run("core.run_callbacks(nil, 0)"), LuaError);
}

TEST(BuiltinLayer, SerializeRoundTripsEveryByteAndNesting)
{
	BuiltinScript script;
	script.run(R"(
		local bytes = {}
		for b = 0, 255 do bytes[#bytes + 1] = string.char(b) end
		all_bytes = table.concat(bytes)
		shared = {1, 2}
		value = {
			all_bytes,
			[all_bytes] = "key with every byte",
			nested = {deeper = {deepest = {true, false, -0.5, 1e300, 2^53}}},
			a = shared, b = shared,
			[1.5] = "fraction", [-3] = "negative",
			inf = 1/0, ninf = -1/0,
		}
		text = core.serialize(value)
		back = core.deserialize(text)
	)");
	EXPECT_EQ(script.eval("back[1] == all_bytes and #back[1] == 256"), "true");
	EXPECT_EQ(script.eval("back[all_bytes]"), "key with every byte");
	EXPECT_EQ(script.eval("back.nested.deeper.deepest[3]"), "-0.5");
	EXPECT_EQ(script.eval("back.nested.deeper.deepest[4] == 1e300"), "true");
	EXPECT_EQ(script.eval("back.nested.deeper.deepest[5] == 2^53"), "true");
	EXPECT_EQ(script.eval("back.nested.deeper.deepest[2]"), "false");
	EXPECT_EQ(script.eval("back.a[2] + back.b[1]"), "3");
	EXPECT_EQ(script.eval("back[1.5] .. back[-3]"), "fractionnegative");
	EXPECT_EQ(script.eval("back.inf == 1/0 and back.ninf == -1/0"), "true");
	EXPECT_EQ(script.eval("core.deserialize(core.serialize(0/0)) ~= core.deserialize("
						  "core.serialize(0/0))"),
			"true");
	// The text carries no raw control or high bytes.
	EXPECT_EQ(script.eval("text:find('[%z\\1-\\31\\128-\\255]')"), "nil");
}

TEST(BuiltinLayer, SerializeAndDeserializeRefusals)
{
	BuiltinScript script;
	struct Row
	{
		const char *expr;
		const char *expected;
	};
	const Row rows[] = {
			{"pcall(core.serialize, print)", "false"},
			{"pcall(core.serialize, coroutine.create(print))", "false"},
			{"(function() local t = {} t.self = t return pcall(core.serialize, t) end)()",
					"false"},
			{"select(2, core.deserialize(string.dump(function() return 1 end)))",
					"core.deserialize: bytecode is not allowed"},
			{"core.deserialize('return {f = function() end}', true)", "nil"},
			// Data runs no code; a caller that trusts the text may let it.
			{"core.deserialize('return {f = function() end}')", "nil"},
			{"type(core.deserialize('return {f = function() end}', {run_code = true}).f)",
					"function"},
			{"core.deserialize('return os')", "nil"},
			{"core.deserialize('return (' )", "nil"},
			{"core.deserialize(5)", "nil"},
			{"core.deserialize('error(\"x\")')", "nil"},
	};
	for (const Row &row : rows)
		EXPECT_EQ(script.eval(row.expr), row.expected) << row.expr;
}

TEST(BuiltinLayer, MainMenuWorkersRunSerializedJobs)
{
	TestScript script;
	script.run("INIT = 'async'");
	script.loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
	struct MenuJobRow
	{
		const char *expr;
		const char *expected;
	};
	const MenuJobRow rows[] = {
		{"core.deserialize(core.job_processor(function(p) return p.a + 1 end, core.serialize({a = 41})))", "42"},
		{"core.deserialize(core.job_processor(function() end, core.serialize(nil)))", "nil"},
		// A table result travels serialized too.
		{"core.deserialize(core.job_processor(function(p) return {p, p} end, core.serialize('x')))[2]", "x"},
		{"select(2, pcall(core.job_processor, nil, ''))", "async job: the job's function could not be loaded"},
	};
	for (const MenuJobRow &row : rows)
		EXPECT_NE(script.eval(row.expr).find(row.expected), std::string::npos) << row.expr;
}

TEST(BuiltinLayer, UnknownKindsOfStateAreRefused)
{
	for (const char *kind : {"no_such_kind"}) {
		TestScript script;
		script.run(std::string("INIT = '") + kind + "'");
		try {
			script.loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
			ADD_FAILURE() << kind;
		} catch (const ModError &e) {
			EXPECT_NE(std::string(e.what()).find(std::string("builtin: unknown INIT '") + kind + "'"),
					std::string::npos)
					<< e.what();
		}
	}
}

// The server-sent mods' branch: the callback runner, the globalstep list
// and its register function, and a node pusher that needs no content-id
// functions (this state has none).
TEST(BuiltinLayer, SSCSMBranchGivesStepsAndNodes)
{
	TestScript script;
	script.run("INIT = 'sscsm'");
	script.loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
	script.run("core.register_globalstep(function(d) stepped = d end) "
			   "core.run_callbacks(core.registered_globalsteps, 0, 0.5)");
	EXPECT_EQ(script.eval("stepped"), "0.5");
	EXPECT_NE(script.eval("select(2, pcall(core.register_globalstep, 1))")
					  .find("expected a function"),
			std::string::npos);
	script.run("core.registered_node_names_by_id[300] = 'test:stone'");
	lua_State *L = script.getStack();
	struct PushRow
	{
		content_t id;
		const char *name;
	};
	for (const PushRow &row : {PushRow{300, "test:stone"}, PushRow{CONTENT_AIR, "air"},
				 PushRow{4000, "unknown"}}) {
		pushnode(L, MapNode(row.id, 1, 2));
		lua_setglobal(L, "pushed");
		EXPECT_EQ(script.eval("pushed.name .. ',' .. pushed.param1 .. ',' .. pushed.param2"),
				std::string(row.name) + ",1,2");
	}
}

// What sha256sum says of every file of the checkout's builtin/.
std::map<std::string, std::string> sha256sum_of_builtin()
{
	// The folder goes to the shell as an argument, never inside the
	// command's text: a checkout's path may hold any character.
	const vxtest::ProcessResult r = vxtest::run_process("sh",
			{"-c", "cd \"$1\" && find . -type f -print0 | xargs -0 sha256sum", "sh",
					std::string(VX_SOURCE_DIR) + "/builtin"});
	std::map<std::string, std::string> digests;
	std::istringstream lines(r.out);
	std::string text;
	while (std::getline(lines, text)) {
		// "<digest>  ./<path>"
		if (text.size() > 66 + 2)
			digests[text.substr(66 + 2)] = text.substr(0, 64);
	}
	return digests;
}

TEST(BuiltinLayer, DigestTableMatchesSha256sum)
{
	const std::map<std::string, std::string> expected = sha256sum_of_builtin();
	ASSERT_FALSE(expected.empty());
	const BuiltinFileDigests &table = shipped_builtin_file_digests();
	EXPECT_TRUE(table.isSorted());
	EXPECT_EQ(table.size(), expected.size());
	for (const auto &[path, digest] : expected) {
		const std::string_view *found = table.find(path);
		ASSERT_NE(found, nullptr) << path;
		EXPECT_EQ(*found, digest) << path;
	}
}

} // namespace
