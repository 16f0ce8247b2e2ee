// Area store queries from Lua and HTTP round trips from Lua, each beside
// the same work without Lua (the floor the Lua call adds to):
// get_areas_for_pos over 10,000 areas with the position cache on and off
// beside AreaStore::getAreasForPos, and batches of 64 fetch_async requests
// polled with fetch_async_get beside the fetcher called directly, against
// the local capture server on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "base/math/areastore.h"
#include "base/settings/settings.h"
#include "bench/support/bench_dir.h"
#include "net/http/httpfetch.h"
#include "script/api/lua_areastore.h"
#include "script/api/mod_api_http.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"
#include "tests/tools/http_capture_server.h"

namespace
{

constexpr int AREAS = 10000;
constexpr int QUERY_POSITIONS = 256;
constexpr int BATCH = 64;

class AreaStoreScript : public ScriptApiBase
{
public:
	AreaStoreScript() : ScriptApiBase(ScriptingType::Server)
	{
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
		lua_State *L = getStack();
		LuaAreaStore::Register(L);
		lua_getglobal(L, "core");
		ModApiHttp::InitializeAsync(L, lua_gettop(L));
		lua_pop(L, 1);
	}

	void run(const std::string &code)
	{
		lua_State *L = getStack();
		if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
			fprintf(stderr, "%s\n", lua_tostring(L, -1));
			abort();
		}
	}
};

// The same areas and query positions for Lua and for the store alone.
const char *FILL = R"(
local seed = 12345
local function rand(n)
	seed = (seed * 16807) %% 2147483647
	return seed %% n
end
store = AreaStore()
native_areas = {}
for i = 1, %d do
	local x, y, z = rand(2000) - 1000, rand(200) - 100, rand(2000) - 1000
	local a = {x = x, y = y, z = z}
	local b = {x = x + rand(60), y = y + rand(30), z = z + rand(60)}
	store:insert_area(a, b, "owner" .. i)
	native_areas[i] = {a.x, a.y, a.z, b.x, b.y, b.z}
end
positions = {}
for i = 1, %d do
	positions[i] = {x = rand(2000) - 1000, y = rand(200) - 100, z = rand(2000) - 1000}
end
)";

void setUp(AreaStoreScript &script, bool cache)
{
	char code[2048];
	snprintf(code, sizeof(code), FILL, AREAS, QUERY_POSITIONS);
	script.run(code);
	script.run(std::string("store:set_cache_params({enabled = ") + (cache ? "true" : "false") +
			"})");
}

void BM_LuaGetAreasForPos(benchmark::State &state)
{
	AreaStoreScript script;
	setUp(script, state.range(0) != 0);
	script.run("function query(n) local found = 0 "
		   "for i = 1, n do found = found "
		   "+ (next(store:get_areas_for_pos(positions[(i % #positions) + 1])) and 1 or 0) end "
		   "return found end");
	lua_State *L = script.getStack();
	for (auto _ : state) {
		lua_getglobal(L, "query");
		lua_pushinteger(L, 1000);
		lua_pcall(L, 1, 1, 0);
		benchmark::DoNotOptimize(lua_tointeger(L, -1));
		lua_pop(L, 1);
	}
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LuaGetAreasForPos)->ArgName("cache")->Arg(1)->Arg(0);

void BM_NativeGetAreasForPos(benchmark::State &state)
{
	AreaStoreScript script;
	setUp(script, state.range(0) != 0);
	// The same areas and positions, read back from the Lua tables.
	std::unique_ptr<AreaStore> store(AreaStore::getOptimalImplementation());
	store->setCacheParams(state.range(0) != 0, 64, 1000);
	lua_State *L = script.getStack();
	lua_getglobal(L, "native_areas");
	for (int i = 1; i <= AREAS; ++i) {
		lua_rawgeti(L, -1, i);
		s16 c[6];
		for (int k = 0; k < 6; ++k) {
			lua_rawgeti(L, -1, k + 1);
			c[k] = (s16)lua_tointeger(L, -1);
			lua_pop(L, 1);
		}
		lua_pop(L, 1);
		Area a(v3s16(c[0], c[1], c[2]), v3s16(c[3], c[4], c[5]));
		a.data = "owner" + std::to_string(i);
		store->insertArea(&a);
	}
	lua_pop(L, 1);
	std::vector<v3s16> positions;
	lua_getglobal(L, "positions");
	for (int i = 1; i <= QUERY_POSITIONS; ++i) {
		lua_rawgeti(L, -1, i);
		lua_getfield(L, -1, "x");
		lua_getfield(L, -2, "y");
		lua_getfield(L, -3, "z");
		positions.emplace_back(lua_tointeger(L, -3), lua_tointeger(L, -2), lua_tointeger(L, -1));
		lua_pop(L, 4);
	}
	lua_pop(L, 1);

	std::vector<Area *> found;
	for (auto _ : state) {
		size_t total = 0;
		for (int i = 1; i <= 1000; ++i) {
			found.clear();
			store->getAreasForPos(&found, positions[i % positions.size()]);
			total += found.size();
		}
		benchmark::DoNotOptimize(total);
	}
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_NativeGetAreasForPos)->ArgName("cache")->Arg(1)->Arg(0);

class FetchSetup
{
public:
	FetchSetup()
	{
		if (!g_settings)
			m_layer.reset(Settings::createLayer(SL_GLOBAL));
		vxtest::set_loopback_fetch_settings(g_settings);
		server = std::make_unique<vxtest::HttpCaptureServer>(vxtest::HttpCaptureServer::Options{
				std::string(VX_SOURCE_DIR) + "/tests/tools/http_capture_server.py",
				m_dir.path() + "/log.jsonl", "", ""});
		httpfetch_init(8);
	}
	~FetchSetup() { httpfetch_cleanup(); }

	std::unique_ptr<vxtest::HttpCaptureServer> server;

private:
	std::unique_ptr<Settings> m_layer;
	BenchDir m_dir;
};

void BM_LuaFetchAsync(benchmark::State &state)
{
	FetchSetup setup;
	AreaStoreScript script;
	script.run("api = core.get_http_api() url = '" + setup.server->url("/echo") + "' "
		   "function batch(n) local handles = {} "
		   "for i = 1, n do handles[i] = api.fetch_async({url = url}) end "
		   "return handles end "
		   "function collect(handles) local left = 0 "
		   "for i, h in pairs(handles) do local r = api.fetch_async_get(h) "
		   "if r.completed then assert(r.succeeded) handles[i] = nil else left = left + 1 end end "
		   "return left end");
	lua_State *L = script.getStack();
	for (auto _ : state) {
		lua_getglobal(L, "batch");
		lua_pushinteger(L, BATCH);
		lua_pcall(L, 1, 1, 0);
		const int handles = lua_gettop(L);
		for (;;) {
			lua_getglobal(L, "collect");
			lua_pushvalue(L, handles);
			if (lua_pcall(L, 1, 1, 0) != 0) {
				state.SkipWithError(lua_tostring(L, -1));
				break;
			}
			const lua_Integer left = lua_tointeger(L, -1);
			lua_pop(L, 1);
			if (left == 0)
				break;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		lua_settop(L, handles - 1);
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_LuaFetchAsync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NativeFetchAsync(benchmark::State &state)
{
	FetchSetup setup;
	const u64 caller = httpfetch_caller_alloc();
	for (auto _ : state) {
		for (int i = 0; i < BATCH; ++i) {
			HTTPFetchRequest req;
			req.url = setup.server->url("/echo");
			req.caller = caller;
			httpfetch_async(req);
		}
		int got = 0;
		HTTPFetchResult res;
		while (got < BATCH) {
			if (httpfetch_async_get(caller, res))
				++got;
			else
				std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
	httpfetch_caller_free(caller);
}
BENCHMARK(BM_NativeFetchAsync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
