// Copying a value between two real LuaJIT states through the packer.
//
// The value: a 10,000-entry table of small records ({x, y, name, tags =
// {...}}), packed out of one state and unpacked into another. Beside them
// the same value deep-copied by plain Lua inside one state, which touches
// every key and value once with no format in between: the floor a copy
// between states can approach. Bytes are the instruction list's size
// (instructions plus string operands).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"
#include "script/lua/value_packer.h"

namespace
{

class PackerScript : public ScriptApiBase
{
public:
	PackerScript() : ScriptApiBase(ScriptingType::Server)
	{
		run("value = {}\n"
			"for i = 1, 10000 do\n"
			"  value[i] = {x = i, y = i * 0.5, name = 'entry' .. i, tags = {'a', 'b'}}\n"
			"end\n"
			"function deepcopy(t)\n"
			"  local r = {}\n"
			"  for k, v in pairs(t) do\n"
			"    if type(v) == 'table' then v = deepcopy(v) end\n"
			"    r[k] = v\n"
			"  end\n"
			"  return r\n"
			"end");
	}

	void run(const char *code)
	{
		if (luaL_dostring(getStack(), code) != 0)
			abort();
	}
};

size_t packed_bytes(const PackedValue &pv)
{
	size_t bytes = pv.instrs.size() * sizeof(PackedInstr);
	for (const PackedInstr &in : pv.instrs)
		bytes += in.sdata.size();
	return bytes;
}

void BM_Pack(benchmark::State &state)
{
	PackerScript s;
	lua_State *L = s.getStack();
	lua_getglobal(L, "value");
	size_t bytes = 0;
	for (auto _ : state) {
		std::unique_ptr<PackedValue> pv(script_pack(L, -1));
		bytes = packed_bytes(*pv);
		benchmark::DoNotOptimize(pv.get());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State &state)
{
	PackerScript from, to;
	lua_State *L = from.getStack();
	lua_getglobal(L, "value");
	std::unique_ptr<PackedValue> pv(script_pack(L, -1));
	lua_State *T = to.getStack();
	for (auto _ : state) {
		script_unpack(T, pv.get());
		lua_pop(T, 1);
	}
	lua_gc(T, LUA_GCCOLLECT, 0);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packed_bytes(*pv)));
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

// The floor: the same copy made by Lua within one state.
void BM_LuaDeepCopyInOneState(benchmark::State &state)
{
	PackerScript s;
	lua_State *L = s.getStack();
	for (auto _ : state) {
		lua_getglobal(L, "deepcopy");
		lua_getglobal(L, "value");
		lua_call(L, 1, 1);
		lua_pop(L, 1);
	}
}
BENCHMARK(BM_LuaDeepCopyInOneState)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
