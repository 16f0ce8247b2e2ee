// The record converters in a real LuaJIT state with the built-in layer,
// each beside the floor or a peer of the same work:
//
// Item stacks: read_item of an item string beside ItemStack::deSerialize of
// the same text alone, and of a table {name, count, wear, meta}.
// Object properties: push_object_properties + read_object_properties round
// trips. JSON: read_json_value + jsoncpp's writer over a table of 10,000
// numbers in 100 objects, and push_json_value of the parsed document,
// beside jsoncpp parsing the same text (bytes/s are the JSON text's).
// Collision results: the built-in fast path for one node collision beside
// the general table built in C++ for one object collision (the same six
// fields).
#include <benchmark/benchmark.h>

#include <json/json.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "base/system/exceptions.h"
#include "bench/script/json_peer.h"
#include "script/convert/json_converters.h"
#include "script/convert/object_property_converters.h"
#include "script/convert/record_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"
#include "world/common/activeobject.h"
#include "world/objects/collision.h"
#include "world/objects/object_properties.h"

namespace
{

class RecordScript : public ScriptApiBase
{
public:
	RecordScript() : ScriptApiBase(ScriptingType::Server)
	{
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
		push("function() core.get_content_id = function() return 10 end "
			"core.get_name_from_content_id = function() return 'test:stone' end "
			"core.object_refs = {[5] = 'ref'} end");
		lua_call(getStack(), 0, 0);
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/common/node_records.lua");
	}

	// Leaves the value of the expression on the stack.
	void push(const char *expr)
	{
		lua_State *L = getStack();
		const std::string chunk = std::string("return ") + expr;
		if (luaL_dostring(L, chunk.c_str()) != 0)
			abort();
	}
};

void BM_ReadItemString(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.push("'test:stick 5 30'");
	for (auto _ : state)
		benchmark::DoNotOptimize(read_item(L, -1, nullptr));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadItemString);

void BM_ItemStringDeserializeBare(benchmark::State &state)
{
	const std::string text = "test:stick 5 30";
	for (auto _ : state) {
		ItemStack item;
		item.deSerialize(text, nullptr);
		benchmark::DoNotOptimize(item);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemStringDeserializeBare);

void BM_ReadItemTable(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.push("{name = 'test:stick', count = 5, wear = 30, meta = {owner = 'alice'}}");
	for (auto _ : state)
		benchmark::DoNotOptimize(read_item(L, -1, nullptr));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadItemTable);

void BM_ObjectPropertiesRoundTrip(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	ObjectProperties prop;
	prop.textures = {"a.png", "b.png", "c.png"};
	prop.colors = {video::SColor(0xFF00FF00)};
	prop.nametag = "bench";
	prop.visual = OBJECTVISUAL_MESH;
	for (auto _ : state) {
		push_object_properties(L, &prop);
		read_object_properties(L, -1, nullptr, &prop, nullptr);
		lua_pop(L, 1);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectPropertiesRoundTrip);

const char *JSON_TABLE = "(function() local t = {} for i = 1, 100 do local o = {} "
		"for j = 1, 100 do o['k' .. j] = i * j + 0.5 end t[i] = o end return t end)()";

std::string compact(const Json::Value &value)
{
	Json::StreamWriterBuilder builder;
	builder["indentation"] = "";
	return Json::writeString(builder, value);
}

void BM_JsonReadAndWrite10k(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.push(JSON_TABLE);
	size_t bytes = 0;
	for (auto _ : state) {
		lua_pushvalue(L, -1);
		Json::Value root;
		read_json_value(L, root, -1);
		bytes += compact(root).size();
	}
	state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_JsonReadAndWrite10k);

void BM_JsonRead10k(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.push(JSON_TABLE);
	lua_pushvalue(L, -1);
	Json::Value first;
	read_json_value(L, first, -1);
	const size_t text_size = compact(first).size();
	for (auto _ : state) {
		lua_pushvalue(L, -1);
		Json::Value root;
		read_json_value(L, root, -1);
		benchmark::DoNotOptimize(root);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_size));
}
BENCHMARK(BM_JsonRead10k);

Json::Value parsed_table(RecordScript &script, std::string *text)
{
	lua_State *L = script.getStack();
	script.push(JSON_TABLE);
	Json::Value root;
	read_json_value(L, root, -1);
	*text = compact(root);
	return root;
}

void BM_JsonPush10k(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	std::string text;
	const Json::Value root = parsed_table(script, &text);
	lua_pushnil(L);
	for (auto _ : state) {
		push_json_value(L, root, -1);
		lua_pop(L, 1);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonPush10k);

void BM_JsonParse10kJsoncppAlone(benchmark::State &state)
{
	RecordScript script;
	std::string text;
	parsed_table(script, &text);
	time_jsoncpp_parse(state, text);
}
BENCHMARK(BM_JsonParse10kJsoncppAlone);

class BenchObject : public ActiveObject
{
public:
	BenchObject() : ActiveObject(5) {}
	u8 getType() const override { return 7; }
};

void BM_MoveResultFastPath(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	CollisionMoveResult res;
	res.collides = true;
	CollisionInfo c;
	c.axis = COLLISION_AXIS_Y;
	c.node_p = v3s16(1, 2, 3);
	c.new_pos = v3f(10, 20, 30);
	res.collisions.push_back(c);
	for (auto _ : state) {
		push_collision_move_result(L, res);
		lua_pop(L, 1);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveResultFastPath);

void BM_MoveResultGeneralPath(benchmark::State &state)
{
	RecordScript script;
	lua_State *L = script.getStack();
	BenchObject other;
	CollisionMoveResult res;
	res.collides = true;
	CollisionInfo c;
	c.type = COLLISION_OBJECT;
	c.axis = COLLISION_AXIS_Y;
	c.object = &other;
	c.new_pos = v3f(10, 20, 30);
	res.collisions.push_back(c);
	for (auto _ : state) {
		push_collision_move_result(L, res);
		lua_pop(L, 1);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveResultGeneralPath);

} // namespace

BENCHMARK_MAIN();
