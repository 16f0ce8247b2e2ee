// Item stacks, inventory references and craft lookups from a Lua loop in a
// started server of our game: ItemStack method calls beside the cheapest
// native call, InvRef:add_item into a 32-slot list, and get_craft_result on
// a 3x3 grid with 200 registered recipes beside the same lookup in C++.
#include <benchmark/benchmark.h>

#include "bench/support/game_server.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/items/craftdef.h"

namespace
{

// 200 shaped recipes of the game's nodes, each a different 3x3 pattern.
const char *RECIPES_MOD = R"(
	local parts = {"sf_base:cobble", "sf_base:dirt", "sf_base:sand", ""}
	for i = 1, 200 do
		core.register_craftitem("many:made" .. i, {})
		local rows, n = {}, i
		for r = 1, 3 do
			rows[r] = {}
			for c = 1, 3 do
				rows[r][c] = parts[n % 4 + 1]
				n = math.floor(n / 4) + r + c
			end
		end
		rows[1][1] = "sf_base:cobble"
		core.register_craft({output = "many:made" .. i, recipe = rows})
	end
)";

// Calls of a Lua loop of `per_run` iterations of `call`, after `setup`.
void itemstack_loop(benchmark::State &state, const std::string &setup, const std::string &call)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game(RECIPES_MOD);
	game.server->init();
	vxtest::run_code(game.script(), setup);
	constexpr int per_run = 1000;
	const std::string loop =
			"for i = 1, " + std::to_string(per_run) + " do " + call + " end";
	for (auto _ : state)
		vxtest::run_code(game.script(), loop);
	state.SetItemsProcessed(state.iterations() * per_run);
}

void BM_ItemStackMethods(benchmark::State &state)
{
	itemstack_loop(state, "s = ItemStack('sf_base:cobble 5')",
			"s:set_count(s:get_count() % 50 + 1); local n = s:get_name(); local e = s:is_empty()");
}
BENCHMARK(BM_ItemStackMethods);

// The limit: three of the cheapest native calls.
void BM_ThreeNativeCalls(benchmark::State &state)
{
	itemstack_loop(state, "", "core.get_current_modname(); core.get_current_modname();"
			"core.get_current_modname()");
}
BENCHMARK(BM_ThreeNativeCalls);

void BM_InvRefAddItem(benchmark::State &state)
{
	itemstack_loop(state, "inv = core.create_detached_inventory_raw('b'); inv:set_size('main', 32)",
			"inv:add_item('main', 'sf_base:cobble 3'); if i % 300 == 0 then inv:set_list('main', {}) end");
}
BENCHMARK(BM_InvRefAddItem);

void BM_GetCraftResult3x3(benchmark::State &state)
{
	itemstack_loop(state,
			"grid = {items = {'sf_base:cobble', 'sf_base:cobble', 'sf_base:cobble', '',"
			" 'sf_base:cobble', '', '', 'sf_base:cobble', ''}, width = 3}",
			"local out = core.get_craft_result(grid)");
}
BENCHMARK(BM_GetCraftResult3x3);

// The limit: the craft manager's own lookup of the same grid from C++.
void BM_CraftManagerLookup3x3(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game(RECIPES_MOD);
	game.server->init();
	IGameDef *gamedef = game.server.get();
	std::vector<ItemStack> items(9);
	for (int i : {0, 1, 2, 4, 7})
		items[i] = ItemStack("sf_base:cobble", 1, 0, gamedef->getItemDefManager());
	for (auto _ : state) {
		CraftInput input(CRAFT_METHOD_NORMAL, 3, items);
		CraftOutput output;
		std::vector<ItemStack> replacements;
		benchmark::DoNotOptimize(gamedef->getCraftDefManager()->getCraftResult(
				input, output, replacements, true, gamedef));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CraftManagerLookup3x3);

} // namespace

BENCHMARK_MAIN();
