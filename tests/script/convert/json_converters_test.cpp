// Lua values to and from jsoncpp documents, checked against jq as an
// outside reader: what each Lua value becomes as JSON text, the errors of
// tables JSON cannot hold, the depth budget, and documents from jq pushed
// to Lua and read back unchanged.
#include <gtest/gtest.h>

#include <json/json.h>

#include "script/convert/json_converters.h"
#include "tests/script/lua/record_script.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

std::string compact(const Json::Value &value)
{
	Json::StreamWriterBuilder builder;
	builder["indentation"] = "";
	builder["emitUTF8"] = true;
	return Json::writeString(builder, value);
}

// The text as jq prints it with the given options; fails the test when jq
// refuses it.
std::string through_jq(const std::string &text, const std::string &option)
{
	TempDir dir;
	dir.write("in.json", text);
	const ProcessResult r = run_process("/usr/bin/jq", {option, ".", dir.file("in.json")});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << text << ": " << r.err;
	return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

ConverterOutcome read_json(lua_State *L, const std::string &expr, u16 budget = MAX_JSON_DEPTH)
{
	return run_converter(L, expr, [&](lua_State *L, int index) {
		// The converter pops its value: give it a copy.
		lua_pushvalue(L, index);
		Json::Value root;
		try {
			read_json_value(L, root, -1, budget);
		} catch (const SerializationError &e) {
			lua_pop(L, 1);
			throw LuaError(e.what());
		}
		return compact(root);
	});
}

} // namespace

TEST(ReadJsonValue, LuaValuesAsJqReadsThem)
{
	RecordScript script;
	lua_State *L = script.getStack();
	struct Case
	{
		const char *expr;
		const char *json; // as `jq -c .` prints it; after "=" as written
		const char *error;
	};
	const Case cases[] = {
		{"{1, 2, 3}", "[1,2,3]", ""},
		{"{[2] = 'x'}", "[null,\"x\"]", ""},
		{"{}", "null", ""},
		{"nil", "null", ""},
		{"{a = 1, b = {true, false}}", "{\"a\":1,\"b\":[true,false]}", ""},
		{"{['1'] = 'one'}", "{\"1\":\"one\"}", ""},
		{"3.0", "3", ""},
		{"3.5", "3.5", ""},
		// jq reads every number as a double: these two are checked as
		// jsoncpp writes them, an integer and a real.
		{"-2^63", "=-9223372036854775808", ""},
		{"2^63", "=9.2233720368547758e+18", ""},
		{"'caf\\195\\169 \\0 end'", "\"café \\u0000 end\"", ""},
		{"{[0] = 1}", "", "Can't use zero-based or negative indexes in JSON"},
		{"{[-1] = 1}", "", "Can't use zero-based or negative indexes in JSON"},
		{"{[1.5] = 1}", "", "Can't use indices with a fractional part in JSON"},
		{"{[2^40] = 1}", "", "Can't use indices above 4294967295 in JSON"},
		{"{a = 1, [1] = 2}", "", "Can't mix array and object values in JSON"},
		{"{[1] = 2, a = 1, b = 2, c = 3}", "", "Can't mix array and object values in JSON"},
		{"{[true] = 1}", "", "Can't use non-string, non-integer indices in JSON"},
		{"{print}", "", "Can only store booleans, numbers, strings, objects, arrays, and null in JSON"},
		{"{[true] = print}", "",
				"Can only store booleans, numbers, strings, objects, arrays, and null in JSON"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.expr);
		const ConverterOutcome out = read_json(L, c.expr);
		EXPECT_TRUE(out.stack_kept);
		EXPECT_EQ(out.error, c.error);
		if (*c.json == '=') {
			EXPECT_EQ(out.value, c.json + 1);
		} else if (!*c.error) {
			EXPECT_EQ(through_jq(out.value, "-c"), c.json);
		}
	}
}

TEST(ReadJsonValue, NaNAndInfinitiesAreReals)
{
	RecordScript script;
	lua_State *L = script.getStack();
	for (const char *expr : {"0/0", "1/0", "-1/0"}) {
		lua_settop(L, 0);
		script.run(std::string("__v = ") + expr);
		lua_getglobal(L, "__v");
		Json::Value root;
		read_json_value(L, root, -1);
		EXPECT_EQ(root.type(), Json::realValue) << expr;
		EXPECT_EQ(lua_gettop(L), 0);
	}
}

TEST(ReadJsonValue, DepthBudgetAndCycles)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.run(R"(
		function nested(levels)
			local t = 1
			for _ = 2, levels do t = {t} end
			return t
		end
		cycle = {}
		cycle.self = cycle
	)");
	ConverterOutcome out = read_json(L, "nested(1024)");
	EXPECT_EQ(out.error, "");
	EXPECT_EQ(out.value, std::string(1023, '[') + "1" + std::string(1023, ']'));
	EXPECT_EQ(read_json(L, "nested(1025)").error, "depth exceeds MAX_JSON_DEPTH");
	EXPECT_EQ(read_json(L, "cycle").error, "depth exceeds MAX_JSON_DEPTH");
	EXPECT_EQ(read_json(L, "nested(3)", 2).error, "depth exceeds MAX_JSON_DEPTH");
	EXPECT_EQ(read_json(L, "nested(3)", 3).error, "");
}

TEST(PushJsonValue, NullStandsForTheGivenValue)
{
	RecordScript script;
	lua_State *L = script.getStack();
	Json::Value doc(Json::arrayValue);
	doc.append(1);
	doc.append(Json::Value());

	lua_pushnil(L);
	ASSERT_TRUE(push_json_value(L, doc, -1));
	EXPECT_EQ(describe_top(L), "{1}");
	lua_pop(L, 1);

	script.run("sentinel = {'null'}");
	lua_getglobal(L, "sentinel");
	ASSERT_TRUE(push_json_value(L, doc, -1));
	EXPECT_EQ(describe_top(L), "{1, {\"null\"}}");
	lua_pop(L, 1);
}

TEST(PushJsonValue, TooDeepForTheStackPushesNothing)
{
	RecordScript script;
	lua_State *L = script.getStack();
	auto nested = [](int levels) {
		Json::Value doc(1);
		for (int i = 1; i < levels; i++) {
			Json::Value outer(Json::arrayValue);
			outer.append(std::move(doc));
			doc = std::move(outer);
		}
		return doc;
	};
	lua_pushinteger(L, 7);
	lua_pushnil(L);
	// Twice 5000 slots is more than a Lua state grants at once.
	EXPECT_FALSE(push_json_value(L, nested(5000), -1));
	EXPECT_EQ(lua_gettop(L), 2);
	EXPECT_EQ(lua_tointeger(L, 1), 7);
	EXPECT_TRUE(push_json_value(L, nested(3000), -1));
	EXPECT_EQ(lua_gettop(L), 3);
	lua_settop(L, 0);
}

// Documents jq wrote, pushed into Lua and read back, are the same to jq.
TEST(JsonConverters, DocumentsFromJqSurviveTheRoundTrip)
{
	RecordScript script;
	lua_State *L = script.getStack();
	const char *documents[] = {
		R"({"name": "x", "list": [1, 2.5, -3e-7, "s", true, false], "nested": {"a": {"b": [[1], [2, {"c": "d"}]]}}})",
		R"([1, null, 3, null])",
		R"({"unicode": "\u00e9\u4e2d\ud83d\ude00", "zero": "a\u0000b", "big": 9007199254740992})",
		R"("just a string")",
		R"(12345678901)",
	};
	for (const char *doc : documents) {
		SCOPED_TRACE(doc);
		const std::string from_jq = through_jq(doc, "-c");
		Json::Value parsed;
		std::string errors;
		Json::CharReaderBuilder reader;
		std::istringstream in(from_jq);
		ASSERT_TRUE(Json::parseFromStream(reader, in, &parsed, &errors)) << errors;

		// Null comes to Lua as an empty table, which reads back as null.
		lua_newtable(L);
		ASSERT_TRUE(push_json_value(L, parsed, -1));
		Json::Value back;
		read_json_value(L, back, -1);
		lua_pop(L, 1);
		const std::string written = compact(back);
		EXPECT_EQ(through_jq(written, "-S"), through_jq(from_jq, "-S"));
	}
}
