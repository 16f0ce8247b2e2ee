// The HUD and the item visuals cache on the null driver, so the figures
// are our own work: cached item-look lookups beside a bare hash-map lookup
// of the same keys; a 32-slot hotbar frame beside the item drawing it
// calls, slot by slot, without the HUD; block bounds at radius 10 and
// 1,000 beside the bare line calls. The cache's size and heap after 10,000
// distinct looks are reported as counters.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/global_settings.h"

namespace
{

constexpr int k_slots = 32;

struct HudBench
{
	vxtest::GlobalSettings settings;
	vxtest::TileTextureTable textures;
	std::unique_ptr<vxtest::ItemMeshTestClient> items;
	std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
	std::unique_ptr<LocalPlayer> player;
	video::IVideoDriver *driver = video::createNullDriver(nullptr, {1280, 720});
	InventoryList list{"main", k_slots, nullptr};
	std::unique_ptr<Hud> hud;
	std::vector<ItemStack> stacks;

	HudBench()
	{
		items = std::make_unique<vxtest::ItemMeshTestClient>(&textures);
		for (int i = 0; i < k_slots; ++i) {
			const std::string image = "item" + std::to_string(i) + ".png";
			textures.images[image] = {16, 16};
			ItemDefinition def;
			def.name = "b:item" + std::to_string(i);
			def.inventory_image.name = image;
			items->addItem(def);
			stacks.emplace_back(def.name, 1 + i, 0, nullptr);
			list.changeItem(i, stacks.back());
		}
		player = std::make_unique<LocalPlayer>("bench", idef.get());
		HudSources s;
		s.items = items.get();
		s.player = player.get();
		s.driver = driver;
		s.window_size = [] { return v2u32(1280, 720); };
		s.standing_node = [] { return v3s16(-20, 7, 300); };
		hud = std::make_unique<Hud>(s);
		hud->resizeHotbar();
	}
	~HudBench()
	{
		hud.reset();
		items.reset();
		driver->drop();
	}
};

void Hud_ItemVisualsCachedLookup(benchmark::State &state)
{
	HudBench b;
	ItemVisualsManager &cache = b.items->visuals();
	for (const ItemStack &s : b.stacks)
		cache.getInventoryTexture(s, b.items.get());
	for (auto _ : state)
		for (const ItemStack &s : b.stacks)
			benchmark::DoNotOptimize(cache.getInventoryTexture(s, b.items.get()));
	state.SetItemsProcessed(state.iterations() * k_slots);
}
BENCHMARK(Hud_ItemVisualsCachedLookup);

// The peer: the same keys in a plain hash map, nothing else asked.
void Hud_BareHashLookup(benchmark::State &state)
{
	HudBench b;
	std::unordered_map<std::string, int> map;
	std::vector<std::string> keys;
	for (const ItemStack &s : b.stacks) {
		keys.push_back(ItemVisualsManager::cacheKey(s, b.items->getItemDefManager()));
		map[keys.back()] = 1;
	}
	for (auto _ : state)
		for (const std::string &k : keys)
			benchmark::DoNotOptimize(map.find(k));
	state.SetItemsProcessed(state.iterations() * k_slots);
}
BENCHMARK(Hud_BareHashLookup);

void Hud_DistinctLooks10000(benchmark::State &state)
{
	for (auto _ : state) {
		HudBench b;
		ItemVisualsManager &cache = b.items->visuals();
		const size_t heap_before = mallinfo2().uordblks;
		for (int i = 0; i < 10000; ++i) {
			ItemStack s("b:item0", 1, 0, nullptr);
			s.metadata.setString("inventory_image", "item0.png^[opacity:" + std::to_string(i));
			cache.createItemVisuals(s, b.items.get());
		}
		state.counters["entries"] = (double)cache.size();
		state.counters["heap_kB"] = (double)(mallinfo2().uordblks - heap_before) / 1024.0;
	}
}
BENCHMARK(Hud_DistinctLooks10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void Hud_Hotbar32Frame(benchmark::State &state)
{
	HudBench b;
	for (auto _ : state)
		b.hud->drawItems(v2s32(640, 720), v2s32(0, -4), k_slots, v2f(0, -1), 0, &b.list, 3, 0, true);
	state.SetItemsProcessed(state.iterations() * k_slots);
}
BENCHMARK(Hud_Hotbar32Frame)->Unit(benchmark::kMicrosecond);

// The peer: the same slots' backgrounds and stacks drawn directly.
void Hud_Hotbar32ItemDrawingAlone(benchmark::State &state)
{
	HudBench b;
	for (auto _ : state)
		for (int i = 0; i < k_slots; ++i) {
			const core::rect<s32> r(i * 56, 660, i * 56 + 48, 708);
			b.driver->draw2DRectangle(video::SColor(0x80000000), r, nullptr);
			drawItemStack(b.driver, nullptr, b.list.getItem(i), r, nullptr, b.items.get(),
					i == 2 ? ROTATE_SELECTED : ROTATE_NONE);
		}
	state.SetItemsProcessed(state.iterations() * k_slots);
}
BENCHMARK(Hud_Hotbar32ItemDrawingAlone)->Unit(benchmark::kMicrosecond);

void Hud_BlockBounds(benchmark::State &state)
{
	HudBench b;
	g_settings->set("show_block_bounds_radius_near", std::to_string(state.range(0)));
	b.hud->toggleBlockBounds();
	b.hud->toggleBlockBounds();
	for (auto _ : state)
		b.hud->drawBlockBounds();
	const s64 side = 2 * state.range(0) + 2;
	state.SetItemsProcessed(state.iterations() * side * side * 3);
}
BENCHMARK(Hud_BlockBounds)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The peer: as many bare line calls with nothing computed.
void Hud_BareLines(benchmark::State &state)
{
	HudBench b;
	const s64 side = 2 * state.range(0) + 2;
	const v3f a(1, 2, 3), c(4, 5, 6);
	for (auto _ : state)
		for (s64 i = 0; i < side * side * 3; ++i)
			b.driver->draw3DLine(a, c, video::SColor(0xFFFF0000));
	state.SetItemsProcessed(state.iterations() * side * side * 3);
}
BENCHMARK(Hud_BareLines)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
