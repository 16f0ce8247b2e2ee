// Crafting look-ups: a grid against 5,000 recipes, bucketed by their hash
// or all in the unhashed bucket, and the bipartite matching of shapeless
// recipes with groups, from a crafting grid's size to the 30,000-entry cap.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/action_doubles.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/items/craftdef.h"

namespace
{

constexpr int ITEM_COUNT = 200;
constexpr int RECIPE_COUNT = 5000;

std::string itemName(int k)
{
	return "bench:item" + std::to_string(k);
}

// 200 items in 20 groups, 5,000 recipes of 1 to 9 cells (one in ten with
// a group entry, one in five shapeless), and a grid for each of the first
// 100 recipes.
struct CraftWorld
{
	explicit CraftWorld(bool hashed)
	{
		for (int k = 0; k < ITEM_COUNT; k++) {
			ItemDefinition def;
			def.name = itemName(k);
			def.type = ITEM_CRAFT;
			def.stack_max = 99;
			def.groups["g" + std::to_string(k % 20)] = 1;
			gamedef.idef()->registerItem(def);
		}
		std::mt19937 rng(1);
		for (int r = 0; r < RECIPE_COUNT; r++) {
			std::vector<std::string> recipe;
			const int cells = 1 + rng() % 9;
			for (int c = 0; c < cells; c++)
				recipe.push_back(itemName(rng() % ITEM_COUNT));
			if (r % 10 == 0)
				recipe[0] = "group:g" + std::to_string(rng() % 20);
			std::unique_ptr<CraftDefinition> def;
			if (r % 5 == 0) {
				def = std::make_unique<CraftDefinitionShapeless>(itemName(r % ITEM_COUNT),
						recipe, CraftReplacements());
			} else {
				def = std::make_unique<CraftDefinitionShaped>(itemName(r % ITEM_COUNT), 3,
						recipe, CraftReplacements());
			}
			if (grids.size() < 100) {
				CraftInput input = def->getInput(CraftOutput(), &gamedef);
				input.width = 3;
				for (ItemStack &item : input.items) {
					if (item.name.rfind("group:", 0) == 0)
						item = ItemStack(itemName(std::stoi(item.name.substr(7))), 1, 0,
								gamedef.idef());
				}
				grids.push_back(input);
			}
			gamedef.cdef()->registerCraft(std::move(def), &gamedef);
		}
		if (hashed)
			gamedef.cdef()->initHashes(&gamedef);
	}

	vxtest::TestGameDef gamedef;
	std::vector<CraftInput> grids;
};

void lookups(benchmark::State &state, bool hashed)
{
	CraftWorld world(hashed);
	size_t i = 0;
	int found = 0;
	for (auto _ : state) {
		CraftInput input = world.grids[i++ % world.grids.size()];
		CraftOutput output;
		std::vector<ItemStack> replacements;
		found += world.gamedef.cdef()->getCraftResult(input, output, replacements, false,
				&world.gamedef);
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

void BM_CraftResultHashed(benchmark::State &state)
{
	lookups(state, true);
}
BENCHMARK(BM_CraftResultHashed);

void BM_CraftResultUnhashed(benchmark::State &state)
{
	lookups(state, false);
}
BENCHMARK(BM_CraftResultUnhashed);

// A complete 9 x 9 graph: a full crafting grid of items that all fit every
// group entry.
void BM_HopcroftKarp9x9(benchmark::State &state)
{
	std::vector<std::vector<u16>> graph(9);
	for (auto &adj : graph)
		for (u16 v = 0; v < 9; v++)
			adj.push_back(v);
	for (auto _ : state)
		benchmark::DoNotOptimize(hopcroft_karp_can_match_all(graph));
}
BENCHMARK(BM_HopcroftKarp9x9)->Unit(benchmark::kMicrosecond);

// 30,000 vertices where the greedy first choices leave one vertex whose
// augmenting path runs through all the others.
void BM_HopcroftKarp30000(benchmark::State &state)
{
	const size_t n = 30000;
	std::vector<std::vector<u16>> graph(n);
	for (size_t u = 0; u < n; u++) {
		if (u + 1 < n)
			graph[u].push_back((u16)(u + 1));
		graph[u].push_back((u16)u);
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(hopcroft_karp_can_match_all(graph));
}
BENCHMARK(BM_HopcroftKarp30000)->Unit(benchmark::kMillisecond);

// The whole shapeless check at the cap: 30,000 group entries over 1,000
// items, 30 of each.
void BM_Shapeless30000Groups(benchmark::State &state)
{
	vxtest::TestGameDef gamedef;
	std::vector<std::string> recipe;
	std::vector<ItemStack> items;
	for (int k = 0; k < 1000; k++) {
		ItemDefinition def;
		def.name = itemName(k);
		def.groups["g" + std::to_string(k)] = 1;
		gamedef.idef()->registerItem(def);
		for (int j = 0; j < 30; j++) {
			recipe.push_back("group:g" + std::to_string(k));
			items.emplace_back(itemName(k), 1, 0, gamedef.idef());
		}
	}
	CraftDefinitionShapeless def("bench:out", recipe, CraftReplacements());
	def.initHash(&gamedef);
	const CraftInput input(CRAFT_METHOD_NORMAL, 30000, items);
	for (auto _ : state)
		benchmark::DoNotOptimize(def.check(input, &gamedef));
}
BENCHMARK(BM_Shapeless30000Groups)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
