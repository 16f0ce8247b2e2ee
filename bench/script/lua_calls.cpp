// Engine-to-Lua calls and string packing in a real LuaJIT state.
//
// Callbacks: one engine event through the call prologue (lock, reality
// check, stack guard) and the callback runner, with ten registered
// callbacks, beside the same core.run_callbacks call made bare (no lock, no
// guard), which is the floor the prologue adds to. A single protected call
// through the prologue beside a bare lua_pcall.
//
// Packing: string.pack / string.unpack of "<i4 d s4" from Lua, beside the
// same bytes written and read by plain C++ (the limit of the work itself)
// and a trivial Lua-to-C call (string.len), the floor of any Lua call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"

namespace
{

class CallsScript : public ScriptApiBase
{
public:
	CallsScript() : ScriptApiBase(ScriptingType::Server)
	{
		run("function core.run_callbacks(callbacks, mode, ...)\n"
			"  local ret\n"
			"  for i = 1, #callbacks do ret = callbacks[i](...) end\n"
			"  return ret\n"
			"end\n"
			"callbacks = {}\n"
			"for i = 1, 10 do callbacks[i] = function(a) return a + i end end\n"
			"function single(a) return a + 1 end");
	}

	void run(const char *code)
	{
		lua_State *L = getStack();
		if (luaL_dostring(L, code) != 0)
			abort();
	}

	// One engine event: prologue, list and argument, the runner.
	lua_Number event(lua_Number arg)
	{
		SCRIPT_CALL_PROLOGUE;
		lua_getglobal(L, "callbacks");
		lua_pushnumber(L, arg);
		runCallbacksRaw(1, RunCallbacksMode(0), "bench_event");
		return lua_tonumber(L, -1);
	}

	lua_Number single(lua_Number arg)
	{
		SCRIPT_CALL_PROLOGUE;
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
		const int error_handler = lua_gettop(L);
		lua_getglobal(L, "single");
		lua_pushnumber(L, arg);
		scriptError(lua_pcall(L, 1, 1, error_handler), "bench_single");
		return lua_tonumber(L, -1);
	}
};

void BM_CallbacksThroughPrologue(benchmark::State &state)
{
	CallsScript script;
	lua_Number sum = 0;
	for (auto _ : state)
		sum += script.event(1);
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallbacksThroughPrologue);

void BM_CallbacksBare(benchmark::State &state)
{
	CallsScript script;
	lua_State *L = script.getStack();
	lua_Number sum = 0;
	for (auto _ : state) {
		lua_getglobal(L, "core");
		lua_getfield(L, -1, "run_callbacks");
		lua_getglobal(L, "callbacks");
		lua_pushnumber(L, 0);
		lua_pushnumber(L, 1);
		if (lua_pcall(L, 3, 1, 0) != 0)
			abort();
		sum += lua_tonumber(L, -1);
		lua_settop(L, 0);
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallbacksBare);

void BM_SingleCallThroughPrologue(benchmark::State &state)
{
	CallsScript script;
	lua_Number sum = 0;
	for (auto _ : state)
		sum += script.single(1);
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleCallThroughPrologue);

void BM_SingleCallBare(benchmark::State &state)
{
	CallsScript script;
	lua_State *L = script.getStack();
	lua_Number sum = 0;
	for (auto _ : state) {
		lua_getglobal(L, "single");
		lua_pushnumber(L, 1);
		if (lua_pcall(L, 1, 1, 0) != 0)
			abort();
		sum += lua_tonumber(L, -1);
		lua_settop(L, 0);
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleCallBare);

constexpr int LUA_LOOP = 1000;

int l_three_args(lua_State *L);

// Runs the Lua loop body LUA_LOOP times per benchmark iteration.
void lua_loop(benchmark::State &state, const char *setup, const char *body)
{
	CallsScript script;
	lua_register(script.getStack(), "three_args", l_three_args);
	script.run(setup);
	const std::string code = std::string("return function(n) for i = 1, n do ") + body + " end end";
	lua_State *L = script.getStack();
	if (luaL_dostring(L, code.c_str()) != 0)
		abort();
	const int fn = lua_gettop(L);
	for (auto _ : state) {
		lua_pushvalue(L, fn);
		lua_pushinteger(L, LUA_LOOP);
		if (lua_pcall(L, 1, 0, 0) != 0)
			abort();
	}
	state.SetItemsProcessed(state.iterations() * LUA_LOOP);
}

void BM_StringPack(benchmark::State &state)
{
	lua_loop(state, "s = 'some text'", "local p = string.pack('<i4 d s4', i, 2.5, s)");
}
BENCHMARK(BM_StringPack);

void BM_StringUnpack(benchmark::State &state)
{
	lua_loop(state, "packed = string.pack('<i4 d s4', 7, 2.5, 'some text')",
			"local a, b, c = string.unpack('<i4 d s4', packed)");
}
BENCHMARK(BM_StringUnpack);

int l_three_args(lua_State *L)
{
	lua_pushinteger(L, lua_gettop(L));
	return 1;
}

void BM_LuaToCFloor(benchmark::State &state)
{
	// A native function of our own, which the JIT cannot inline as it does
	// the built-in string functions, called with as many arguments.
	lua_loop(state, "s = 'some text'", "local n = three_args('<i4 d s4', i, s)");
}
BENCHMARK(BM_LuaToCFloor);

// The same record written and read by plain C++: the work itself.
void BM_PackInCpp(benchmark::State &state)
{
	const std::string text = "some text";
	int32_t n = 0;
	for (auto _ : state) {
		std::string out;
		out.resize(4 + 8 + 4 + text.size());
		const double d = 2.5;
		const uint32_t len = text.size();
		std::memcpy(&out[0], &n, 4);
		std::memcpy(&out[4], &d, 8);
		std::memcpy(&out[12], &len, 4);
		std::memcpy(&out[16], text.data(), text.size());
		benchmark::DoNotOptimize(out);
		n++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackInCpp);

void BM_UnpackInCpp(benchmark::State &state)
{
	std::string in(16, '\0');
	const uint32_t len = 9;
	std::memcpy(&in[12], &len, 4);
	in += "some text";
	for (auto _ : state) {
		int32_t a;
		double b;
		uint32_t l;
		std::memcpy(&a, &in[0], 4);
		std::memcpy(&b, &in[4], 8);
		std::memcpy(&l, &in[12], 4);
		std::string c(in, 16, l);
		benchmark::DoNotOptimize(a);
		benchmark::DoNotOptimize(b);
		benchmark::DoNotOptimize(c);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackInCpp);

} // namespace

BENCHMARK_MAIN();
