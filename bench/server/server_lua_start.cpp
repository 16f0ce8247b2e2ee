// The server's Lua state: a start of our game with 5,000 more nodes beside
// a start of the game alone, raw item registration beside the cheapest
// native call from Lua, and an object handle added and removed beside the
// bare table work it is made of.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "script/lua/lua_headers.h"
#include "server/core/server.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "world/common/serveractiveobject.h"
#include "bench/support/bench_dir.h"
#include "bench/support/game_server.h"

namespace
{

void start(benchmark::State &state, int extra_nodes)
{
	vxtest::GlobalSettings settings;
	for (auto _ : state) {
		state.PauseTiming();
		auto game = std::make_unique<vxbench::GameServer>(extra_nodes);
		state.ResumeTiming();
		game->server->init();
		state.PauseTiming();
		game.reset();
		state.ResumeTiming();
	}
}

void BM_StartOurGame(benchmark::State &state)
{
	start(state, 0);
}
BENCHMARK(BM_StartOurGame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartOurGameWith5000Nodes(benchmark::State &state)
{
	start(state, 5000);
}
BENCHMARK(BM_StartOurGameWith5000Nodes)->Unit(benchmark::kMillisecond)->Iterations(5);

// Calls of a Lua loop of `per_run` calls of `call` in the started state.
void started_loop(benchmark::State &state, const std::string &call)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game(0);
	game.server->init();
	constexpr int per_run = 1000;
	int run = 0;
	for (auto _ : state) {
		vxtest::run_code(game.script(),
				"local run = " + std::to_string(run++) + "\nfor i = 1, " +
						std::to_string(per_run) + " do " + call + " end");
	}
	state.SetItemsProcessed(state.iterations() * per_run);
}

void BM_RegisterItemRaw(benchmark::State &state)
{
	started_loop(state, "core.register_item_raw({name = 'b:i' .. run .. '_' .. i, type = 'craft',"
					" description = 'x', groups = {a = 1}})");
}
BENCHMARK(BM_RegisterItemRaw);

// The limit: the cheapest native function, with the same table built.
void BM_NativeCallWithTable(benchmark::State &state)
{
	started_loop(state, "core.get_current_modname({name = 'b:i' .. run .. '_' .. i, type = 'craft',"
					" description = 'x', groups = {a = 1}})");
}
BENCHMARK(BM_NativeCallWithTable);

class Obj : public ServerActiveObject
{
public:
	explicit Obj(u16 id) : ServerActiveObject(nullptr, v3f()) { setId(id); }
	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	void getStaticData(std::string *result) const override { result->clear(); }
	std::string getGUID() override { return "@bench"; }
};

void BM_ObjectRefAddRemove(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game(0);
	game.server->init();
	Obj obj(42);
	for (auto _ : state) {
		game.script().addObjectReference(&obj);
		game.script().removeObjectReference(&obj);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectRefAddRemove);

// The limit: a userdata made and stored under an id and a GUID in three
// tables, then taken out again, with no checks.
void BM_BareHandleTableWork(benchmark::State &state)
{
	lua_State *L = luaL_newstate();
	lua_newtable(L);
	lua_newtable(L);
	lua_newtable(L);
	for (auto _ : state) {
		*static_cast<void **>(lua_newuserdata(L, sizeof(void *))) = nullptr;
		for (int t = 1; t <= 2; t++) {
			lua_pushvalue(L, -1);
			lua_rawseti(L, t, 42);
		}
		lua_pushliteral(L, "@bench");
		lua_pushvalue(L, -2);
		lua_rawset(L, 3);
		lua_pop(L, 1);
		for (int t = 1; t <= 2; t++) {
			lua_pushnil(L);
			lua_rawseti(L, t, 42);
		}
		lua_pushliteral(L, "@bench");
		lua_pushnil(L);
		lua_rawset(L, 3);
	}
	lua_close(L);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareHandleTableWork);

} // namespace

BENCHMARK_MAIN();
