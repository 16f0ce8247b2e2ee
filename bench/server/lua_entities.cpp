// Scripted entities and inventory callbacks of a started server of our
// game: one server step's worth of entity "on_step" calls for 500 entities,
// and a detached inventory's allow plus on callbacks for one move, each
// beside the same Lua functions called from a Lua loop (the limit: no
// engine in between).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/game_server.h"
#include "script/lua/lua_headers.h"
#include "server/world/inventory_action.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/block/mapblock.h"
#include "world/items/inventory.h"

namespace
{

constexpr int ENTITIES = 500;

const char *MOD = R"(
core.register_entity("many:walker", {
	on_step = function(self, dtime, moveresult)
		self.age = (self.age or 0) + dtime
	end,
})
)";

struct EntityWorld
{
	EntityWorld() : game(MOD)
	{
		game.server->init();
		game.server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0), true)
				->setGenerated(true);
		vxtest::run_code(game.script(),
				"ids = {} entities = {} "
				"for i = 1, " + std::to_string(ENTITIES) + " do "
				"  local obj = core.add_entity({x = i % 16, y = 1, z = 1}, 'many:walker') "
				"  for id, ref in pairs(core.object_refs) do "
				"    if ref == obj then ids[#ids + 1] = id; entities[#entities + 1] = "
				"      core.luaentities[id] end "
				"  end "
				"end");
		lua_State *L = game.script().getStack();
		lua_getglobal(L, "ids");
		for (int i = 1; i <= ENTITIES; i++) {
			lua_rawgeti(L, -1, i);
			ids.push_back(static_cast<u16>(lua_tointeger(L, -1)));
			lua_pop(L, 1);
		}
		lua_pop(L, 1);
	}

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
	std::vector<u16> ids;
};

void BM_EntityStep500(benchmark::State &state)
{
	EntityWorld w;
	ServerScripting &script = w.game.script();
	for (auto _ : state)
		for (u16 id : w.ids)
			script.luaentity_Step(id, 0.05f, nullptr);
	state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_EntityStep500)->Unit(benchmark::kMicrosecond);

// The limit: the same 500 on_step calls from one Lua loop.
void BM_EntityStep500_LuaLoop(benchmark::State &state)
{
	EntityWorld w;
	const std::string loop = "for i = 1, #entities do local e = entities[i] "
				 "e.on_step(e, 0.05, nil) end";
	for (auto _ : state)
		vxtest::run_code(w.game.script(), loop);
	state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_EntityStep500_LuaLoop)->Unit(benchmark::kMicrosecond);

const char *INVENTORY_SETUP = R"(
moved = 0
callbacks = {
	allow_put = function(inv, list, index, stack, player) return stack:get_count() end,
	on_put = function(inv, list, index, stack, player) moved = moved + stack:get_count() end,
}
core.create_detached_inventory("bench", callbacks)
)";

void BM_DetachedAllowAndOnPut(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("");
	game.server->init();
	vxtest::run_code(game.script(), INVENTORY_SETUP);
	MoveAction ma;
	ma.from_inv.setCurrentPlayer();
	ma.from_list = "main";
	ma.from_i = 0;
	ma.to_inv.setDetached("bench");
	ma.to_list = "main";
	ma.to_i = 3;
	const ItemStack stack("sf_base:dirt", 5, 0, game.server->getItemDefManager());
	ServerScripting &script = game.script();
	for (auto _ : state) {
		const int allowed = script.detached_inventory_AllowPut(ma, stack, nullptr);
		benchmark::DoNotOptimize(allowed);
		script.detached_inventory_OnPut(ma, stack, nullptr);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetachedAllowAndOnPut)->Unit(benchmark::kMicrosecond);

// The limit: both callbacks called from Lua with arguments made in Lua.
void BM_DetachedAllowAndOnPut_LuaLoop(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("");
	game.server->init();
	vxtest::run_code(game.script(), INVENTORY_SETUP);
	constexpr int PER_RUN = 1000;
	const std::string loop = "local inv = core.get_inventory({type = 'detached', name = 'bench'}) "
				 "for i = 1, " + std::to_string(PER_RUN) + " do "
				 "local s = ItemStack('sf_base:dirt 5') "
				 "local n = callbacks.allow_put(inv, 'main', 4, s, nil) "
				 "callbacks.on_put(inv, 'main', 4, ItemStack('sf_base:dirt 5'), nil) end";
	for (auto _ : state)
		vxtest::run_code(game.script(), loop);
	state.SetItemsProcessed(state.iterations() * PER_RUN);
}
BENCHMARK(BM_DetachedAllowAndOnPut_LuaLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
