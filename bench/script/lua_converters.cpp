// The value converters in a real LuaJIT state with the built-in layer's
// vector helpers, each beside the floor of the same work done bare: the
// same table fields read or written straight through the Lua C API, with
// no helper call, no type checks and no error texts.
//
// Vectors: push_v3s16 + read_v3s16 round trips through the registry slot
// helpers (the most frequent call of the Lua API) and check_v3f, beside
// building and reading {x, y, z} with lua_setfield / lua_getfield.
// Colours: read_ARGB8 beside four bare field reads. Fields: getintfield of a
// present field beside lua_getfield + lua_tointeger. Records: read_tiledef
// of a table tile and read_nodebox with 10 fixed boxes, the latter beside
// reading its 60 numbers with lua_rawgeti.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "script/convert/field_getters.h"
#include "script/convert/tile_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"

namespace
{

class ConverterScript : public ScriptApiBase
{
public:
	ConverterScript() : ScriptApiBase(ScriptingType::Server)
	{
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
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

void BM_V3s16RoundTripThroughHelpers(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	v3s16 p(1, -2, 3);
	for (auto _ : state) {
		push_v3s16(L, p);
		p = read_v3s16(L, -1);
		lua_pop(L, 1);
	}
	benchmark::DoNotOptimize(p);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_V3s16RoundTripThroughHelpers);

void BM_V3s16RoundTripBare(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	v3s16 p(1, -2, 3);
	for (auto _ : state) {
		lua_createtable(L, 0, 3);
		lua_pushinteger(L, p.X);
		lua_setfield(L, -2, "x");
		lua_pushinteger(L, p.Y);
		lua_setfield(L, -2, "y");
		lua_pushinteger(L, p.Z);
		lua_setfield(L, -2, "z");
		lua_getfield(L, -1, "x");
		lua_getfield(L, -2, "y");
		lua_getfield(L, -3, "z");
		p = v3s16(lua_tointeger(L, -3), lua_tointeger(L, -2), lua_tointeger(L, -1));
		lua_pop(L, 4);
	}
	benchmark::DoNotOptimize(p);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_V3s16RoundTripBare);

void BM_CheckV3f(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push("vector.new(1.5, -2, 300)");
	v3f sum;
	for (auto _ : state)
		sum += check_v3f(L, -1);
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckV3f);

void BM_ReadV3fBare(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push("vector.new(1.5, -2, 300)");
	v3f sum;
	for (auto _ : state) {
		lua_getfield(L, -1, "x");
		lua_getfield(L, -2, "y");
		lua_getfield(L, -3, "z");
		sum += v3f(lua_tonumber(L, -3), lua_tonumber(L, -2), lua_tonumber(L, -1));
		lua_pop(L, 3);
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadV3fBare);

void BM_ReadARGB8(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push("{a = 128, r = 255, g = 16, b = 0}");
	u32 sum = 0;
	for (auto _ : state)
		sum += read_ARGB8(L, -1).color;
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadARGB8);

void BM_ReadARGB8Bare(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push("{a = 128, r = 255, g = 16, b = 0}");
	u32 sum = 0;
	for (auto _ : state) {
		u32 c = 0;
		for (const char *field : {"a", "r", "g", "b"}) {
			lua_getfield(L, -1, field);
			c = c << 8 | static_cast<u32>(lua_tointeger(L, -1));
			lua_pop(L, 1);
		}
		sum += c;
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadARGB8Bare);

void BM_GetIntFieldPresent(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push("{stack_max = 99, name = 'x', groups = {}}");
	int sum = 0;
	for (auto _ : state) {
		u16 v = 0;
		getintfield(L, -1, "stack_max", v);
		sum += v;
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetIntFieldPresent);

void BM_GetIntFieldBare(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push("{stack_max = 99, name = 'x', groups = {}}");
	int sum = 0;
	for (auto _ : state) {
		lua_getfield(L, -1, "stack_max");
		sum += static_cast<u16>(lua_tointeger(L, -1));
		lua_pop(L, 1);
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetIntFieldBare);

void BM_ReadTiledefTable(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push("{name = 'default_water_source_animated.png', backface_culling = false,"
			" color = '#3050FF', align_style = 'world', scale = 2,"
			" animation = {type = 'vertical_frames', aspect_w = 16, aspect_h = 16, length = 2.0}}");
	size_t sum = 0;
	for (auto _ : state) {
		const TileDef tile = read_tiledef(L, -1, NDT_LIQUID, false);
		sum += tile.name.size() + tile.scale;
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadTiledefTable);

const char *TEN_BOXES = "{type = 'fixed', fixed = {"
		"{-0.5, -0.5, -0.5, 0.5, -0.4, 0.5}, {-0.4, -0.4, -0.4, 0.4, -0.3, 0.4},"
		"{-0.3, -0.3, -0.3, 0.3, -0.2, 0.3}, {-0.2, -0.2, -0.2, 0.2, -0.1, 0.2},"
		"{-0.1, -0.1, -0.1, 0.1, 0, 0.1}, {-0.5, 0, -0.5, -0.4, 0.5, -0.4},"
		"{0.4, 0, -0.5, 0.5, 0.5, -0.4}, {-0.5, 0, 0.4, -0.4, 0.5, 0.5},"
		"{0.4, 0, 0.4, 0.5, 0.5, 0.5}, {-0.5, 0.4, -0.5, 0.5, 0.5, 0.5}}}";

void BM_ReadNodebox10Fixed(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push(TEN_BOXES);
	size_t sum = 0;
	for (auto _ : state)
		sum += read_nodebox(L, -1).fixed.size();
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNodebox10Fixed);

void BM_ReadNodebox10FixedBare(benchmark::State &state)
{
	ConverterScript script;
	lua_State *L = script.getStack();
	script.push(TEN_BOXES);
	size_t sum = 0;
	for (auto _ : state) {
		std::vector<aabb3f> boxes;
		lua_getfield(L, -1, "fixed");
		for (int b = 1; b <= 10; b++) {
			lua_rawgeti(L, -1, b);
			float v[6];
			for (int i = 0; i < 6; i++) {
				lua_rawgeti(L, -1, i + 1);
				v[i] = static_cast<float>(lua_tonumber(L, -1)) * 10.0f;
				lua_pop(L, 1);
			}
			boxes.emplace_back(v[0], v[1], v[2], v[3], v[4], v[5]);
			lua_pop(L, 1);
		}
		lua_pop(L, 1);
		sum += boxes.size();
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNodebox10FixedBare);

} // namespace

BENCHMARK_MAIN();
