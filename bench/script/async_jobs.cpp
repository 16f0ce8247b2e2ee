// Sharing values between Lua states on several threads.
//
// The IPC store: core.ipc_get of a small record from 1 and 4 threads, each
// with its own real LuaJIT state over one store (calls/s per run). Beside
// it the floor: the same record deep-copied out of a plain Lua table in one
// state, which is what a reader gets without any lock or packed form.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_ipc.h"
#include "script/lua/mod_ipc_store.h"
#include "script/lua/script_api_base.h"
#include "world/common/gamedef.h"

namespace
{

struct StoreGameDef : IGameDef
{
	const NodeDefManager *getNodeDefManager() override { return nullptr; }
	IItemDefManager *getItemDefManager() override { return nullptr; }
	ICraftDefManager *getCraftDefManager() override { return nullptr; }
	bool isClient() override { return false; }
	content_t allocateUnknownNodeId(const std::string &) override { return 0; }
	ModIPCStore *getModIPCStore() override { return &store; }
	ModIPCStore store;
};

class BenchScript : public ScriptApiBase
{
public:
	explicit BenchScript(IGameDef *gamedef) : ScriptApiBase(ScriptingType::Server)
	{
		setGameDef(gamedef);
		lua_State *L = getStack();
		lua_getglobal(L, "core");
		ModApiIPC::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
		run("record = {name = 'shared', x = 1, y = 2.5, list = {'a', 'b', 'c'}}\n"
			"function copy(t)\n"
			"  local r = {}\n"
			"  for k, v in pairs(t) do\n"
			"    if type(v) == 'table' then v = copy(v) end\n"
			"    r[k] = v\n"
			"  end\n"
			"  return r\n"
			"end\n"
			"function read_ipc(n) for i = 1, n do local v = core.ipc_get('record') end end\n"
			"function read_local(n) for i = 1, n do local v = copy(record) end end");
	}

	void run(const char *code)
	{
		if (luaL_dostring(getStack(), code) != 0)
			abort();
	}

	void call(const char *fn, int n)
	{
		lua_State *L = getStack();
		lua_getglobal(L, fn);
		lua_pushinteger(L, n);
		lua_call(L, 1, 0);
	}
};

constexpr int CALLS_PER_ITERATION = 1000;

StoreGameDef g_gamedef;
std::mutex g_states_lock;
std::vector<std::unique_ptr<BenchScript>> g_states(8);

BenchScript &state_for(int thread)
{
	std::lock_guard<std::mutex> lock(g_states_lock);
	auto &s = g_states[thread];
	if (!s) {
		s = std::make_unique<BenchScript>(&g_gamedef);
		s->run("core.ipc_set('record', record)");
	}
	return *s;
}

void BM_IpcGet(benchmark::State &state)
{
	BenchScript &s = state_for(state.thread_index());
	for (auto _ : state)
		s.call("read_ipc", CALLS_PER_ITERATION);
	state.SetItemsProcessed(state.iterations() * CALLS_PER_ITERATION);
}
BENCHMARK(BM_IpcGet)->Threads(1)->Threads(4)->UseRealTime();

void BM_LocalCopyFloor(benchmark::State &state)
{
	BenchScript &s = state_for(state.thread_index());
	for (auto _ : state)
		s.call("read_local", CALLS_PER_ITERATION);
	state.SetItemsProcessed(state.iterations() * CALLS_PER_ITERATION);
}
BENCHMARK(BM_LocalCopyFloor)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
