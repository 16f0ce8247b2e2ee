// Item strings parsed and printed per second: the plain form an inventory
// is mostly made of, and a worn tool with a description and a tool
// capability override in its metadata.
#include <benchmark/benchmark.h>

#include <sstream>

#include "world/items/inventory.h"
#include "world/items/itemdef.h"

namespace
{

ItemStack plainStack()
{
	return ItemStack("default:cobble", 64, 0, nullptr);
}

ItemStack metaStack()
{
	ItemStack s("default:pick_steel", 1, 12345, nullptr);
	s.metadata.setString("description", "Pick of the\nsecond owner");
	ToolCapabilities caps;
	caps.groupcaps["cracky"].times = {{1, 4.0f}, {2, 1.6f}, {3, 0.8f}};
	caps.groupcaps["cracky"].maxlevel = 2;
	caps.damage_groups["fleshy"] = 4;
	s.metadata.setToolCapabilities(caps);
	return s;
}

std::unique_ptr<IWritableItemDefManager> items()
{
	auto idef = createItemDefManager();
	ItemDefinition pick;
	pick.name = "default:pick_steel";
	pick.type = ITEM_TOOL;
	pick.tool_capabilities = std::make_unique<ToolCapabilities>();
	idef->registerItem(pick);
	ItemDefinition cobble;
	cobble.name = "default:cobble";
	cobble.type = ITEM_NODE;
	idef->registerItem(cobble);
	return idef;
}

void BM_ItemStringParse(benchmark::State &state, ItemStack (*make)())
{
	const auto idef = items();
	const std::string text = make().getItemString();
	ItemStack stack;
	for (auto _ : state) {
		stack.deSerialize(text, idef.get());
		benchmark::DoNotOptimize(stack);
	}
	state.SetItemsProcessed(state.iterations());
	state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK_CAPTURE(BM_ItemStringParse, plain, plainStack);
BENCHMARK_CAPTURE(BM_ItemStringParse, with_metadata, metaStack);

void BM_ItemStringPrint(benchmark::State &state, ItemStack (*make)())
{
	const ItemStack stack = make();
	std::ostringstream os(std::ios::binary);
	for (auto _ : state) {
		os.str("");
		stack.serialize(os);
		benchmark::DoNotOptimize(os);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ItemStringPrint, plain, plainStack);
BENCHMARK_CAPTURE(BM_ItemStringPrint, with_metadata, metaStack);

} // namespace

BENCHMARK_MAIN();
