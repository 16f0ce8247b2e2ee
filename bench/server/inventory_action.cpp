// Inventory actions on the server: reading the lines clients send, and a
// shift-click (move somewhere) into a 32-slot list through script hooks
// that allow everything.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "server/world/inventory_action.h"
#include "tests/support/action_doubles.h"
#include "tests/support/inventory_manager_double.h"
#include "tests/support/test_gamedef.h"
#include "world/items/inventory.h"

namespace
{

void BM_ParseActionLines(benchmark::State &state)
{
	const std::vector<std::string> lines = {
		"Move 5 player:alice main 0 nodemeta:10,2,-4 main 3",
		"MoveSomewhere 0 player:alice main 12 detached:creative_alice main",
		"Drop 1 player:alice main 7",
		"Craft 1 player:alice ",
	};
	size_t i = 0;
	for (auto _ : state) {
		std::istringstream is(lines[i++ % lines.size()]);
		benchmark::DoNotOptimize(InventoryAction::deSerialize(is));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseActionLines);

// 99 items from the player's list into a chest whose 32 slots hold 10
// stacks of 90 of the item among empty slots: 10 rounds top them up, one
// more puts the last 9 into an empty slot.
void BM_MoveSomewhere32(benchmark::State &state)
{
	vxtest::TestGameDef gamedef;
	vxtest::register_test_items(gamedef.idef());
	vxtest::ScriptHooksDouble script;
	script.record = false;
	ServerEnvironment env(&script);
	vxtest::TestSAO player(&env, v3f(0, 0, 0), "alice");
	vxtest::InventoryManagerDouble mgr;

	Inventory alice(gamedef.idef());
	Inventory chest(gamedef.idef());
	mgr.add("player:alice", &alice);
	mgr.add("nodemeta:0,0,0", &chest);
	InventoryList *from = alice.addList("main", 8);
	InventoryList *to = chest.addList("main", 32);
	const ItemStack full("test:soil", 99, 0, gamedef.idef());
	for (u32 i = 0; i < 30; i += 3)
		to->changeItem(i, ItemStack("test:soil", 90, 0, gamedef.idef()));
	const InventoryList start = *to;

	std::istringstream is("MoveSomewhere 0 player:alice main 0 nodemeta:0,0,0 main");
	auto action = InventoryAction::deSerialize(is);
	static_cast<IMoveAction *>(action.get())->count = 99;
	for (auto _ : state) {
		from->changeItem(0, full);
		*to = start;
		action->apply(&mgr, &player, &gamedef);
		mgr.modified.clear();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveSomewhere32);

} // namespace

BENCHMARK_MAIN();
