// Sharing values between Lua states on several threads.
//
// Async jobs: one job's round trip (queued, run by a worker, its result
// delivered to the owner's handler) and the throughput of 1,000 jobs, with
// 1 and 4 workers. Beside them the same function called directly in the
// owner's state: the work itself without threads or packing.
//
// The IPC store: core.ipc_get of a small record from 1 and 4 threads, each
// with its own real LuaJIT state over one store (calls/s per run). Beside
// it the floor: the same record deep-copied out of a plain Lua table in one
// state, which is what a reader gets without any lock or packed form.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <chrono>
#include <thread>

#include "script/api/async_engine.h"
#include "script/api/mod_api_ipc.h"
#include "script/api/mod_ipc_store.h"
#include "script/lua/lua_headers.h"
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

// The owner of a pool whose workers load a minimal built-in layer.
class AsyncOwner : public ScriptApiAsync
{
public:
	explicit AsyncOwner(const std::string &builtin) :
		ScriptApiBase(ScriptingType::Server), ScriptApiAsync(nullptr, builtin)
	{
		lua_State *L = getStack();
		lua_getglobal(L, "core");
		ModApiAsync::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
		run("done = 0\n"
			"function core.async_event_handler(id, r) done = done + 1 end\n"
			"function work(p) local s = 0; for i = 1, #p do s = s + p[i] end; return s end\n"
			"params = {1, 2, 3, 4, 5, 6, 7, 8}\n"
			"function queue(n) for i = 1, n do core.do_async_callback(work, params, 'bench') end end\n"
			"function direct(n) for i = 1, n do done = done + (work(params) > 0 and 1 or 0) end end");
	}
	void initAsync() override {}

	void run(const char *code)
	{
		if (luaL_dostring(getStack(), code) != 0)
			abort();
	}

	int done()
	{
		lua_State *L = getStack();
		lua_getglobal(L, "done");
		const int n = static_cast<int>(lua_tointeger(L, -1));
		lua_pop(L, 1);
		return n;
	}

	// Queues n jobs and steps until all their results arrived.
	void roundTrip(int n)
	{
		run("done = 0");
		lua_State *L = getStack();
		lua_getglobal(L, "queue");
		lua_pushinteger(L, n);
		lua_call(L, 1, 0);
		while (done() < n) {
			stepAsync();
			std::this_thread::yield();
		}
	}
};

std::string builtin_folder()
{
	static const std::string folder = [] {
		const std::string dir = "/tmp/vx_bench_async_builtin";
		std::filesystem::create_directories(dir);
		FILE *f = std::fopen((dir + "/init.lua").c_str(), "w");
		std::fputs("core.set_read_vector(function(v) return v.x, v.y, v.z end)\n"
				   "core.set_push_vector(function(x, y, z) return {x = x, y = y, z = z} end)\n"
				   "core.set_read_vector2(function(v) return v.x, v.y end)\n"
				   "core.set_push_vector2(function(x, y) return {x = x, y = y} end)\n"
				   "core.set_read_node(function(n) return n.name, n.param1, n.param2 end)\n"
				   "core.set_push_node(function(c, p1, p2) return {name = c} end)\n"
				   "core.set_push_moveresult1(function(...) return {...} end)\n"
				   "function core.job_processor(f, p) return f(p) end\n", f);
		std::fclose(f);
		return dir;
	}();
	return folder;
}

void BM_AsyncRoundTrip(benchmark::State &state)
{
	AsyncOwner owner(builtin_folder());
	owner.getAsyncEngine().initialize(static_cast<unsigned>(state.range(0)));
	for (auto _ : state)
		owner.roundTrip(1);
}
BENCHMARK(BM_AsyncRoundTrip)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AsyncThroughput(benchmark::State &state)
{
	AsyncOwner owner(builtin_folder());
	owner.getAsyncEngine().initialize(static_cast<unsigned>(state.range(0)));
	for (auto _ : state)
		owner.roundTrip(1000);
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AsyncThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same function called in the owner's own state.
void BM_DirectCallFloor(benchmark::State &state)
{
	AsyncOwner owner(builtin_folder());
	lua_State *L = owner.getStack();
	for (auto _ : state) {
		lua_getglobal(L, "direct");
		lua_pushinteger(L, 1000);
		lua_call(L, 1, 0);
	}
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DirectCallFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
