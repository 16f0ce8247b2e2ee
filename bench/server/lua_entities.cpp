// Scripted entities and inventory callbacks of a started server of our
// game: one server step's worth of entity "on_step" calls for 500 entities,
// and a detached inventory's allow plus on callbacks for one move, each
// beside the same Lua functions called as bare protected calls from C (the
// limit: none of the engine's work around a call).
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

// The limit: the same 500 on_step calls as bare protected calls from C,
// without the engine's lock, lookups, origin and error handling.
void BM_EntityStep500_BarePcall(benchmark::State &state)
{
	EntityWorld w;
	lua_State *L = w.game.script().getStack();
	lua_getglobal(L, "entities");
	const int entities = lua_gettop(L);
	for (auto _ : state) {
		for (int i = 1; i <= ENTITIES; i++) {
			lua_rawgeti(L, entities, i);
			lua_getfield(L, -1, "on_step");
			lua_insert(L, -2);
			lua_pushnumber(L, 0.05);
			lua_pushnil(L);
			if (lua_pcall(L, 3, 0, 0) != 0)
				lua_pop(L, 1);
		}
	}
	lua_settop(L, entities - 1);
	state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_EntityStep500_BarePcall)->Unit(benchmark::kMicrosecond);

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

// The limit: both callbacks as bare protected calls from C with arguments
// made once: no lock, lookups, fresh handles or result checks.
void BM_DetachedAllowAndOnPut_BarePcall(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("");
	game.server->init();
	vxtest::run_code(game.script(), std::string(INVENTORY_SETUP) +
			"inv = core.get_inventory({type = 'detached', name = 'bench'}) "
			"stack = ItemStack('sf_base:dirt 5')");
	lua_State *L = game.script().getStack();
	const int top = lua_gettop(L);
	lua_getglobal(L, "callbacks");
	lua_getglobal(L, "inv");
	lua_getglobal(L, "stack");
	const int callbacks = top + 1, inv = top + 2, stack = top + 3;
	for (auto _ : state) {
		for (const char *field : {"allow_put", "on_put"}) {
			lua_getfield(L, callbacks, field);
			lua_pushvalue(L, inv);
			lua_pushliteral(L, "main");
			lua_pushinteger(L, 4);
			lua_pushvalue(L, stack);
			lua_pushnil(L);
			if (lua_pcall(L, 5, 1, 0) == 0)
				benchmark::DoNotOptimize(lua_tointeger(L, -1));
			lua_pop(L, 1);
		}
	}
	lua_settop(L, top);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetachedAllowAndOnPut_BarePcall)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
