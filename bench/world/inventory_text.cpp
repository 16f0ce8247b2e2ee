// A player's inventory (32 main slots, 9 craft, preview and result: 43
// slots, about two thirds filled, a few tools with metadata) written in the
// inventory text format and read back, per second.
#include <benchmark/benchmark.h>

#include <sstream>

#include "world/items/inventory.h"
#include "world/items/itemdef.h"

namespace
{

Inventory playerInventory()
{
	Inventory inv(nullptr);
	InventoryList *main = inv.addList("main", 32);
	main->setWidth(8);
	for (u32 i = 0; i < 32; i++) {
		if (i % 3 == 2)
			continue;
		if (i % 7 == 0) {
			ItemStack tool("default:pick_steel", 1, (u16)(i * 1000), nullptr);
			tool.metadata.setString("description", "Tool " + std::to_string(i));
			main->changeItem(i, tool);
		} else {
			main->changeItem(i, ItemStack("default:item_" + std::to_string(i), (u16)(i + 1), 0, nullptr));
		}
	}
	InventoryList *craft = inv.addList("craft", 9);
	craft->setWidth(3);
	craft->changeItem(4, ItemStack("default:stick", 2, 0, nullptr));
	inv.addList("craftpreview", 1);
	inv.addList("craftresult", 1);
	return inv;
}

std::string text(const Inventory &inv)
{
	std::ostringstream os(std::ios::binary);
	inv.serialize(os);
	return os.str();
}

void BM_InventoryWrite(benchmark::State &state)
{
	const Inventory inv = playerInventory();
	std::ostringstream os(std::ios::binary);
	for (auto _ : state) {
		os.str("");
		inv.serialize(os);
		benchmark::DoNotOptimize(os);
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["bytes"] = (double)text(inv).size();
}
BENCHMARK(BM_InventoryWrite);

void BM_InventoryRead(benchmark::State &state)
{
	auto idef = createItemDefManager();
	const std::string written = text(playerInventory());
	Inventory inv(idef.get());
	for (auto _ : state) {
		std::istringstream is(written, std::ios::binary);
		inv.deSerialize(is);
		benchmark::DoNotOptimize(inv);
	}
	state.SetItemsProcessed(state.iterations());
	state.SetBytesProcessed(state.iterations() * (int64_t)written.size());
}
BENCHMARK(BM_InventoryRead);

} // namespace

BENCHMARK_MAIN();
