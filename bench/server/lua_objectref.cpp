// Object handles from a Lua loop in a started server of our game: get_pos
// and set_pos on an entity beside the cheapest native call, punch on an
// entity, and handles made for objects entering and leaving the
// environment, then collected.
#include <benchmark/benchmark.h>

#include "bench/support/entity_lua_loop.h"
#include "bench/support/game_server.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/objects/lua_entity_controls.h"
#include "world/objects/unit_sao.h"

namespace
{

using vxbench::BenchEntity;
using vxbench::lua_loop;
using vxbench::PER_RUN;

// The limit: one of the cheapest native calls.
void BM_OneNativeCall(benchmark::State &state)
{
	lua_loop(state, "", "core.get_current_modname()");
}
BENCHMARK(BM_OneNativeCall);

void BM_GetPos(benchmark::State &state)
{
	lua_loop(state, "", "local p = e:get_pos()");
}
BENCHMARK(BM_GetPos);

void BM_SetPos(benchmark::State &state)
{
	lua_loop(state, "v = vector.new(1, 2, 3)", "e:set_pos(v)");
}
BENCHMARK(BM_SetPos);

void BM_PunchEntity(benchmark::State &state)
{
	lua_loop(state, "caps = {full_punch_interval = 1, damage_groups = {fleshy = 2}}",
			"e:punch(nil, 1, caps)");
}
BENCHMARK(BM_PunchEntity);

// Objects entering and leaving the environment: a handle made and made
// stale for each, the handles collected after every batch.
void BM_HandleCreateAndCollect(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("");
	game.server->init();
	ServerScripting &script = game.script();
	std::vector<std::unique_ptr<BenchEntity>> objects;
	for (int i = 0; i < PER_RUN; i++)
		objects.push_back(std::make_unique<BenchEntity>(1000 + i));
	for (auto _ : state) {
		for (auto &o : objects)
			script.addObjectReference(o.get());
		for (auto &o : objects)
			script.removeObjectReference(o.get());
		ScriptCallGuard guard(&script);
		lua_gc(script.getStack(), LUA_GCCOLLECT, 0);
	}
	state.SetItemsProcessed(state.iterations() * PER_RUN);
}
BENCHMARK(BM_HandleCreateAndCollect);

} // namespace

BENCHMARK_MAIN();
