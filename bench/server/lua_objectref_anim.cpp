// Object look and node timers from a started server of our game:
// set_animation and set_bone_override from a Lua loop beside the cheapest
// native call, and the expiry of a block holding 4096 node timers whose
// callback does nothing, beside the same expiry with a native callback
// (the timer list's own share).
#include <benchmark/benchmark.h>

#include "bench/support/entity_lua_loop.h"
#include "bench/support/game_server.h"
#include "script/lua/lua_headers.h"
#include "server/world/servermap.h"
#include "tests/support/global_settings.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"

namespace
{

using vxbench::lua_loop;

// The limit: one of the cheapest native calls.
void BM_OneNativeCallAnim(benchmark::State &state)
{
	lua_loop(state, "", "core.get_current_modname()");
}
BENCHMARK(BM_OneNativeCallAnim)->Name("BM_OneNativeCall");

void BM_SetAnimation(benchmark::State &state)
{
	lua_loop(state, "r = {x = 0, y = 20}", "e:set_animation(r, 30, 0.2, true)");
}
BENCHMARK(BM_SetAnimation);

void BM_SetBoneOverride(benchmark::State &state)
{
	lua_loop(state,
			"o = {position = {vec = vector.new(1, 2, 3), absolute = true}, "
			"rotation = {vec = vector.new(0.1, 0.2, 0.3), interpolation = 0.1}}",
			"e:set_bone_override('arm', o)");
}
BENCHMARK(BM_SetBoneOverride);

constexpr int TIMERS = 16 * 16 * 16;

// Every node of block (0, 0, 0) gets a timer due at the next step; the
// step hands them to `on_timer`.
template <typename Callback>
void expire_block(benchmark::State &state, const Callback &make_callback)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("core.register_node('many:clock', "
							 "{on_timer = function() end})");
	game.server->init();
	ServerEnvironment *env = game.server->getEnv();
	ServerMap &map = env->getServerMap();
	MapBlock *block = map.emergeBlock(v3s16(0, 0, 0));
	const content_t clock = env->getGameDef()->getNodeDefManager()->getId("many:clock");
	for (s16 z = 0; z < 16; z++)
		for (s16 y = 0; y < 16; y++)
			for (s16 x = 0; x < 16; x++)
				map.setNode(v3s16(x, y, z), MapNode(clock));
	const MapBlock::TimerCallback on_timer = make_callback(env);
	for (auto _ : state) {
		state.PauseTiming();
		for (s16 z = 0; z < 16; z++)
			for (s16 y = 0; y < 16; y++)
				for (s16 x = 0; x < 16; x++)
					block->m_node_timers.insert(NodeTimer(0.5f, 0.0f, v3s16(x, y, z)));
		state.ResumeTiming();
		block->step(1.0f, on_timer);
	}
	state.SetItemsProcessed(state.iterations() * TIMERS);
}

void BM_NodeTimerExpiryLua(benchmark::State &state)
{
	expire_block(state, [](ServerEnvironment *env) -> MapBlock::TimerCallback {
		ServerScripting *script = env->getScriptIface();
		return [script](v3s16 p, MapNode n, const NodeTimer &t) {
			return script->node_on_timer(p, n, t.elapsed, t.timeout);
		};
	});
}
BENCHMARK(BM_NodeTimerExpiryLua);

// The peer: the same expiry with a native callback that does nothing.
void BM_NodeTimerExpiryNative(benchmark::State &state)
{
	expire_block(state, [](ServerEnvironment *) -> MapBlock::TimerCallback {
		return [](v3s16, MapNode, const NodeTimer &) { return false; };
	});
}
BENCHMARK(BM_NodeTimerExpiryNative);

} // namespace

BENCHMARK_MAIN();
