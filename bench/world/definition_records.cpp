// Definition records on the road to a joining client: node definition
// records written and read one by one (records/s), and the whole item
// definition list of a game with 2000 items written for one client and
// read back by it (time per client).
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/world/typical_node.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

void BM_ContentFeaturesWrite(benchmark::State &state)
{
	const ContentFeatures f = typical_node(1);
	std::ostringstream os(std::ios::binary);
	for (auto _ : state) {
		os.str("");
		f.serialize(os, 51);
		benchmark::DoNotOptimize(os);
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["bytes"] = (double)os.str().size();
}
BENCHMARK(BM_ContentFeaturesWrite);

void BM_ContentFeaturesRead(benchmark::State &state)
{
	std::ostringstream os(std::ios::binary);
	typical_node(1).serialize(os, 51);
	const std::string bytes = os.str();
	ContentFeatures f;
	for (auto _ : state) {
		std::istringstream is(bytes, std::ios::binary);
		f.deSerialize(is, 51);
		benchmark::DoNotOptimize(f);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContentFeaturesRead);

std::unique_ptr<IWritableItemDefManager> game_items(int count)
{
	auto idef = createItemDefManager();
	ItemDefinition def;
	def.type = ITEM_NODE;
	def.description = "A node of the game";
	def.inventory_image.name = "[inventorycube{default_stone.png{default_stone.png{default_stone.png";
	def.groups = {{"cracky", 3}, {"stone", 1}};
	def.sound_place = SoundSpec("default_place_node", 1.0f);
	for (int i = 0; i < count; i++) {
		def.name = "default:item_" + std::to_string(i);
		idef->registerItem(def);
		if (i % 10 == 0)
			idef->registerAlias("old:item_" + std::to_string(i), def.name);
	}
	return idef;
}

void BM_ItemListWriteForOneClient(benchmark::State &state)
{
	auto idef = game_items(2000);
	std::ostringstream os(std::ios::binary);
	for (auto _ : state) {
		os.str("");
		idef->serialize(os, 51);
		benchmark::DoNotOptimize(os);
	}
	state.counters["bytes"] = (double)os.str().size();
}
BENCHMARK(BM_ItemListWriteForOneClient)->Unit(benchmark::kMillisecond);

void BM_ItemListReadAtJoin(benchmark::State &state)
{
	std::ostringstream os(std::ios::binary);
	game_items(2000)->serialize(os, 51);
	const std::string bytes = os.str();
	auto client = createItemDefManager();
	for (auto _ : state) {
		std::istringstream is(bytes, std::ios::binary);
		client->deSerialize(is, 51);
	}
}
BENCHMARK(BM_ItemListReadAtJoin)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
