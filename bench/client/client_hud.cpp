// The HUD and the item visuals cache on the null driver, so the figures
// are our own work: cached item-look lookups beside a bare hash-map lookup
// of the same keys; a 32-slot hotbar frame beside the item drawing it
// calls, slot by slot, without the HUD; block bounds at radius 10 and
// 1,000 beside the bare line calls. 200 mixed elements of servers and
// client mods beside the hotbar frame (each inventory element is one). The cache's size and heap after 10,000
// distinct looks are reported as counters.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cwchar>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/gui/IGUIFont.h"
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

// Measures text and draws nothing: the text work is the HUD's own.
class SilentFont : public gui::IGUIFont
{
public:
	void draw(const core::string<wchar_t> &, const core::rect<s32> &, video::SColor, bool, bool,
			const core::rect<s32> *) override
	{
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		return {8 * (u32)std::wcslen(text), 14};
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}
};

// 200 elements: images, text, stat bars, waypoints and inventory rows, in
// mixed z-order, server and client-mod lists.
void Hud_LuaElements200(benchmark::State &state)
{
	SilentFont font;
	HudBench b;
	b.textures.images["bar.png"] = {16, 16};
	HudSources s;
	s.items = b.items.get();
	s.player = b.player.get();
	s.inventory = &b.player->inventory;
	s.driver = b.driver;
	s.font = &font;
	s.window_size = [] { return v2u32(1280, 720); };
	s.camera = [](core::matrix4 &vp, core::matrix4 &absolute) {
		vp = core::matrix4();
		absolute = core::matrix4();
		return true;
	};
	Hud hud(s);
	hud.resizeHotbar();
	for (int i = 0; i < 200; ++i) {
		auto e = std::make_unique<HudElement>();
		e->type = (HudElementType)(i % 5 == 3 ? HUD_ELEM_INVENTORY : i % 5 == 4 ? HUD_ELEM_WAYPOINT : i % 5);
		e->position = v2f((i % 10) / 10.0f, (i / 10) / 20.0f);
		e->scale = v2f(1, 1);
		e->text = e->type == HUD_ELEM_TEXT ? "Health: " + std::to_string(i) :
				e->type == HUD_ELEM_INVENTORY ? "main" :
				"item" + std::to_string(i % k_slots) + ".png";
		e->text2 = "bar.png";
		e->name = "waypoint " + std::to_string(i);
		e->number = e->type == HUD_ELEM_INVENTORY ? 8 : 20;
		e->item = e->type == HUD_ELEM_STATBAR ? 20 : 0;
		e->z_index = (s16)(i % 7 - 3);
		e->world_pos = v3f(0.01f * i, 0, 0);
		(i % 4 ? b.player->hud : b.player->local_hud).add(std::move(e));
	}
	for (auto _ : state)
		hud.drawLuaElements(v3s16(0, 0, 0), false);
	state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(Hud_LuaElements200)->Unit(benchmark::kMicrosecond);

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
