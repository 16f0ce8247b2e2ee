// Item drawing on the null driver, so the figures are our own work and not
// the GPU's: a 32-slot inventory per frame (half flat images, half node
// meshes, every fourth a worn tool, counts on most) beside the bare driver
// calls the same frame needs; the vertex rewrites per frame once colours
// have settled (counter "vertex_rewrites", should be 0); and the inventory
// meshes of 500 node items beside the node mesher alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/textures/item_stack_drawing.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"

namespace
{

constexpr int k_drawn_slots = 32;
constexpr int k_node_items = 500;

// Measures 7 x 12 per character and draws nothing.
class QuietFont : public gui::IGUIFont
{
public:
	void draw(const core::string<wchar_t> &, const core::rect<s32> &, video::SColor, bool, bool,
			const core::rect<s32> *) override
	{}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		return core::dimension2d<u32>(7 * (u32)std::wcslen(text), 12);
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}
};

struct Inventory
{
	vxtest::TileTextureTable textures;
	vxtest::ItemMeshTestClient client{&textures};
	video::IVideoDriver *driver = video::createNullDriver(nullptr, {800, 600});
	QuietFont *font = new QuietFont();
	std::vector<ItemStack> slots;

	explicit Inventory(int node_kinds)
	{
		holdExtrusionMeshCache();
		for (int i = 0; i < node_kinds; ++i) {
			const std::string tile = "tile" + std::to_string(i) + ".png";
			textures.images[tile] = {16, 16};
			ContentFeatures f;
			f.name = "b:node" + std::to_string(i);
			for (TileDef &t : f.tiledef)
				t.name = tile;
			client.addNode(std::move(f));
		}
		for (int i = 0; i < k_drawn_slots / 2; ++i) {
			const std::string image = "item" + std::to_string(i) + ".png";
			textures.images[image] = {16, 16};
			ItemDefinition def;
			def.name = "b:item" + std::to_string(i);
			def.type = i % 2 ? ITEM_TOOL : ITEM_CRAFT;
			def.inventory_image.name = image;
			client.addItem(def);
		}
		client.fillVisuals();
		for (int i = 0; i < k_drawn_slots; ++i) {
			if (i % 2) {
				slots.emplace_back("b:node" + std::to_string(i % node_kinds), 1 + i % 20, 0,
						client.getItemDefManager());
			} else {
				const int item = i / 2;
				slots.emplace_back("b:item" + std::to_string(item), 1 + i % 3,
						item % 2 ? 1000 * i : 0, client.getItemDefManager());
			}
		}
	}
	~Inventory()
	{
		font->drop();
		driver->drop();
	}
	void frame()
	{
		for (int i = 0; i < k_drawn_slots; ++i) {
			const s32 x = (i % 8) * 70, y = (i / 8) * 70;
			drawItemStack(driver, font, slots[i], core::rect<s32>(x, y, x + 64, y + 64), nullptr,
					&client, i == 3 ? ROTATE_SELECTED : ROTATE_NONE);
		}
	}
	u64 changeIds()
	{
		u64 sum = 0;
		for (const ItemStack &s : slots) {
			ItemMesh *m = client.visuals().getItemMesh(s, &client);
			for (u32 b = 0; m->mesh && b < m->mesh->getMeshBufferCount(); ++b)
				sum += m->mesh->getMeshBuffer(b)->getVertexBuffer()->getChangedID();
		}
		return sum;
	}
};

void ItemDrawing_InventoryFrame(benchmark::State &state)
{
	Inventory inv(k_drawn_slots / 2);
	inv.frame(); // colours settle, meshes are made
	const u64 before = inv.changeIds();
	u64 frames = 0;
	for (auto _ : state) {
		inv.frame();
		++frames;
	}
	state.counters["vertex_rewrites"] =
			benchmark::Counter((f64)(inv.changeIds() - before) / (f64)frames);
	state.SetItemsProcessed(state.iterations() * k_drawn_slots);
	releaseExtrusionMeshCache();
}
BENCHMARK(ItemDrawing_InventoryFrame)->Unit(benchmark::kMicrosecond);

// The peer: the driver calls the same frame makes, with nothing decided.
void ItemDrawing_BareDriverCalls(benchmark::State &state)
{
	Inventory inv(k_drawn_slots / 2);
	inv.frame();
	std::vector<std::pair<video::ITexture *, ItemMesh *>> looks;
	for (const ItemStack &s : inv.slots)
		looks.emplace_back(inv.client.visuals().getInventoryTexture(s, &inv.client),
				inv.client.visuals().getItemMesh(s, &inv.client));
	const core::rect<s32> source(0, 0, 16, 16);
	for (auto _ : state) {
		for (int i = 0; i < k_drawn_slots; ++i) {
			const s32 x = (i % 8) * 70, y = (i / 8) * 70;
			const core::rect<s32> slot(x, y, x + 64, y + 64);
			if (looks[i].first) {
				inv.driver->draw2DImage(looks[i].first, slot, source, nullptr, nullptr, true);
			} else {
				inv.driver->clearBuffers(video::ECBF_DEPTH);
				scene::IMesh *mesh = looks[i].second->mesh;
				for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
					inv.driver->setMaterial(mesh->getMeshBuffer(b)->getMaterial());
					inv.driver->drawMeshBuffer(mesh->getMeshBuffer(b));
				}
			}
			inv.driver->draw2DRectangle(video::SColor(255, 0, 0, 0), slot);
		}
	}
	state.SetItemsProcessed(state.iterations() * k_drawn_slots);
	releaseExtrusionMeshCache();
}
BENCHMARK(ItemDrawing_BareDriverCalls)->Unit(benchmark::kMicrosecond);

void ItemDrawing_CreateItemMesh500(benchmark::State &state)
{
	Inventory inv(k_node_items);
	const AnimationInfo none;
	std::vector<ItemDefinition> defs;
	for (int i = 0; i < k_node_items; ++i)
		defs.push_back(inv.client.getItemDefManager()->get("b:node" + std::to_string(i)));
	for (auto _ : state) {
		for (const ItemDefinition &def : defs) {
			ItemMesh mesh;
			createItemMesh(&inv.client, def, none, none, &mesh);
			benchmark::DoNotOptimize(mesh.mesh);
		}
	}
	state.SetItemsProcessed(state.iterations() * k_node_items);
	releaseExtrusionMeshCache();
}
BENCHMARK(ItemDrawing_CreateItemMesh500)->Unit(benchmark::kMillisecond);

// The peer: the node mesher alone for the same nodes.
void ItemDrawing_NodeMesherAlone500(benchmark::State &state)
{
	Inventory inv(k_node_items);
	std::vector<content_t> ids;
	for (int i = 0; i < k_node_items; ++i)
		ids.push_back(inv.client.ndef.getId("b:node" + std::to_string(i)));
	for (auto _ : state) {
		for (content_t id : ids) {
			std::vector<ItemMeshBufferInfo> info;
			scene::SMesh *mesh =
					createGenericNodeMesh(&inv.client, MapNode(id), &info, inv.client.ndef.get(id));
			mesh->drop();
		}
	}
	state.SetItemsProcessed(state.iterations() * k_node_items);
	releaseExtrusionMeshCache();
}
BENCHMARK(ItemDrawing_NodeMesherAlone500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
