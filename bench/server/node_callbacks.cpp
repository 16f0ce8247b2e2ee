// The game's callbacks from the engine into Lua: a node's on_punch beside
// the bare protected call of an empty Lua function; an active block
// modifier pass over 1,000 matching nodes with a Lua action beside the
// same pass with a C++ action; and the environment's global step with 50
// registered callbacks beside one Lua call that calls 50 empty functions.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/settings/settings.h"
#include "bench/support/game_server.h"
#include "script/lua/lua_headers.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/block/mapblock.h"
#include "world/common/pointedthing.h"
#include "world/nodes/nodedef.h"

namespace
{

const char *const BENCH_MOD = R"(
core.register_node("many:punch", {on_punch = function() end})
core.register_abm({nodenames = "sf_base:dirt_with_grass", interval = 1, chance = 1,
	action = function() end})
for i = 1, 50 do core.register_globalstep(function() end) end
function empty() end
function fifty(list) for i = 1, 50 do list[i]() end end
)";

struct CallbackFixture
{
	CallbackFixture() : game(std::string(BENCH_MOD)) { game.server->init(); }
	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
};

// 1,000 nodes of content c over four active blocks.
void fill_active_blocks(ServerEnvironment &env, content_t c)
{
	ServerMap &map = env.getServerMap();
	for (s16 b = 0; b < 4; b++) {
		MapBlock *block = map.emergeBlock(v3s16(b, 0, 0));
		for (s16 i = 0; i < 250; i++)
			map.setNode(v3s16(b * 16 + i % 16, (i / 16) % 16, 0), MapNode(c));
		env.activateBlock(block);
	}
}

class CallbackCountingABM : public ActiveBlockModifier
{
public:
	std::vector<std::string> getTriggerContents() const override { return {"sf_base:sand"}; }
	std::vector<std::string> getRequiredNeighbors() const override { return {}; }
	std::vector<std::string> getWithoutNeighbors() const override { return {}; }
	float getTriggerInterval() override { return 1.0f; }
	u32 getTriggerChance() override { return 1; }
	bool getSimpleCatchUp() override { return false; }
	s16 getMinY() override { return -32768; }
	s16 getMaxY() override { return 32767; }
	void trigger(ServerEnvironment *, v3s16, MapNode, u32, u32) override { count++; }
	u64 count = 0;
};

// A protected call of the global function `name`, given the global step
// list when `with_list`, as bare as an engine call can be.
void call_global(ServerScripting &script, const char *name, bool with_list)
{
	ScriptCallGuard guard(&script);
	lua_State *L = script.getStack();
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	lua_getglobal(L, name);
	if (with_list) {
		lua_getglobal(L, "core");
		lua_getfield(L, -1, "registered_globalsteps");
		lua_remove(L, -2);
	}
	lua_pcall(L, with_list ? 1 : 0, 0, with_list ? -3 : -2);
}

void BM_NodeOnPunch(benchmark::State &state)
{
	CallbackFixture f;
	ServerScripting &script = f.game.script();
	const MapNode n(f.game.server->getNodeDefManager()->getId("many:punch"));
	const PointedThing nothing;
	for (auto _ : state)
		benchmark::DoNotOptimize(script.node_on_punch(v3s16(1, 2, 3), n, nullptr, nothing));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodeOnPunch);

void BM_BareProtectedLuaCall(benchmark::State &state)
{
	CallbackFixture f;
	ServerScripting &script = f.game.script();
	for (auto _ : state)
		call_global(script, "empty", false);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareProtectedLuaCall);

void BM_AbmPassLuaAction1000Nodes(benchmark::State &state)
{
	CallbackFixture f;
	ServerEnvironment &env = *f.game.server->getEnv();
	g_settings->setFloat("abm_time_budget", 10.0f);
	fill_active_blocks(env, f.game.server->getNodeDefManager()->getId("sf_base:dirt_with_grass"));
	for (auto _ : state)
		env.stepActiveBlockModifiers(1.0f);
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AbmPassLuaAction1000Nodes)->Unit(benchmark::kMicrosecond);

void BM_AbmPassNativeAction1000Nodes(benchmark::State &state)
{
	CallbackFixture f;
	ServerEnvironment &env = *f.game.server->getEnv();
	g_settings->setFloat("abm_time_budget", 10.0f);
	auto *abm = new CallbackCountingABM();
	env.addActiveBlockModifier(abm);
	fill_active_blocks(env, f.game.server->getNodeDefManager()->getId("sf_base:sand"));
	for (auto _ : state)
		env.stepActiveBlockModifiers(1.0f);
	state.SetItemsProcessed(state.iterations() * 1000);
	if (abm->count == 0)
		state.SkipWithError("the native action never ran");
}
BENCHMARK(BM_AbmPassNativeAction1000Nodes)->Unit(benchmark::kMicrosecond);

void BM_EnvironmentStep50Globalsteps(benchmark::State &state)
{
	CallbackFixture f;
	ServerScripting &script = f.game.script();
	for (auto _ : state)
		script.environment_Step(0.05f);
}
BENCHMARK(BM_EnvironmentStep50Globalsteps)->Unit(benchmark::kMicrosecond);

void BM_OneLuaCallOfFiftyEmptyFunctions(benchmark::State &state)
{
	CallbackFixture f;
	ServerScripting &script = f.game.script();
	for (auto _ : state)
		call_global(script, "fifty", true);
}
BENCHMARK(BM_OneLuaCallOfFiftyEmptyFunctions)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
