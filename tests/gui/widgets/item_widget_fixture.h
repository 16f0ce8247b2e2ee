// What the item widget tests stand on: the widget fixture's settings and
// fonts, a recording driver that also writes down batched vertex draws and
// every rectangle's clip, a font that records its texts, real item
// definitions drawn by the real item drawing, real inventories behind an
// inventory manager, and a small form that holds the picked-up stack and
// collects tooltips as the form menu does.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/textures/item_stack_drawing.h"
#include "engine/gui/IGUIFont.h"
#include "engine/video/S3DVertex.h"
#include "gui/widgets/inventory_list_menu.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "world/items/inventory.h"

namespace itemwidgettest
{
using namespace engine;

struct VertexDraw
{
	std::vector<video::S3DVertex> vertices;
	std::vector<u16> indices;
	scene::E_PRIMITIVE_TYPE type;
	s32 material_type;
	const video::ITexture *texture;
};

struct RectDraw
{
	core::rect<s32> pos;
	video::SColor color;
	std::optional<core::rect<s32>> clip;
	bool gradient;
};

struct ImageDraw
{
	const video::ITexture *texture;
	core::rect<s32> dest;
	core::rect<s32> source;
	std::optional<core::rect<s32>> clip;
};

class ItemWidgetDriver : public widgettest::WidgetTestDriver
{
public:
	void setMaterial(const video::SMaterial &material) override
	{
		current = material;
		widgettest::WidgetTestDriver::setMaterial(material);
	}
	void draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList, u32 primCount,
			video::E_VERTEX_TYPE, scene::E_PRIMITIVE_TYPE pType, video::E_INDEX_TYPE) override
	{
		VertexDraw d;
		auto *v = static_cast<const video::S3DVertex *>(vertices);
		d.vertices.assign(v, v + vertexCount);
		auto *i = static_cast<const u16 *>(indexList);
		const u32 per = pType == scene::EPT_LINES ? 2 : 3;
		d.indices.assign(i, i + primCount * per);
		d.type = pType;
		d.material_type = current.MaterialType;
		d.texture = current.getTexture(0);
		vertex_draws.push_back(std::move(d));
	}
	void draw2DRectangle(video::SColor color, const core::rect<s32> &pos, const core::rect<s32> *clip) override
	{
		all_rects.push_back({pos, color, clip ? std::optional(*clip) : std::nullopt, false});
	}
	void draw2DRectangle(const core::rect<s32> &pos, video::SColor lu, video::SColor, video::SColor,
			video::SColor, const core::rect<s32> *clip) override
	{
		all_rects.push_back({pos, lu, clip ? std::optional(*clip) : std::nullopt, true});
	}
	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &destRect,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect, const video::SColor *const colors,
			bool useAlpha) override
	{
		image_draws.push_back({texture, destRect, sourceRect, clipRect ? std::optional(*clipRect) : std::nullopt});
		widgettest::WidgetTestDriver::draw2DImage(texture, destRect, sourceRect, clipRect, colors, useAlpha);
	}
	void clearAll()
	{
		clearRecords();
		vertex_draws.clear();
		all_rects.clear();
		image_draws.clear();
	}

	video::SMaterial current;
	std::vector<VertexDraw> vertex_draws;
	std::vector<RectDraw> all_rects;
	std::vector<ImageDraw> image_draws;
};

// Each character 6 x 10 pixels; writes down what it draws.
class RecordingFont : public gui::IGUIFont
{
public:
	struct Text
	{
		std::wstring text;
		core::rect<s32> place;
		video::SColor color;
		bool hcenter, vcenter;
	};
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position, video::SColor color,
			bool hcenter, bool vcenter, const core::rect<s32> *) override
	{
		texts.push_back({std::wstring(text.c_str()), position, color, hcenter, vcenter});
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		return core::dimension2d<u32>(6 * (u32)std::wstring(text).size(), 10);
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}

	std::vector<Text> texts;
};

class TestInventories : public InventoryManager
{
public:
	Inventory *getInventory(const InventoryLocation &loc) override
	{
		auto it = inventories.find(loc.dump());
		return it == inventories.end() ? nullptr : it->second.get();
	}
	std::map<std::string, std::unique_ptr<Inventory>> inventories;
};

// The form menu's part of an inventory list's drawing.
class TestListMenu : public IInventoryListMenu
{
public:
	IItemMeshClient *getItemClient() override { return client; }
	const SelectedItem *getSelectedItem() const override { return selected ? &*selected : nullptr; }
	u16 getSelectedAmount() const override { return selected_amount; }
	bool doTooltipAppendItemname() const override { return append_itemname; }
	void addHoveredItemTooltip(const std::string &text) override { tooltips.push_back(text); }
	bool isTouchPointer() const override { return touch; }

	IItemMeshClient *client = nullptr;
	std::optional<SelectedItem> selected;
	u16 selected_amount = 0;
	bool append_itemname = false;
	bool touch = false;
	std::vector<std::string> tooltips;
};

class ItemWidgetFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		widgettest::useDejaVuFonts();
		driver = new ItemWidgetDriver();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		tsrc = new widgettest::ColourTextureSource(driver);
		holdExtrusionMeshCache();
		resetItemRotationTimes();

		textures.images = {{"apple.png", {16, 16}}, {"pick.png", {16, 16}}, {"no_texture.png", {16, 16}}};
		ItemDefinition apple;
		apple.name = "t:apple";
		apple.type = ITEM_CRAFT;
		apple.description = "Red Apple";
		apple.inventory_image.name = "apple.png";
		client.addItem(apple);
		ItemDefinition pick;
		pick.name = "t:pick";
		pick.type = ITEM_TOOL;
		pick.description = "Pick";
		pick.inventory_image.name = "pick.png";
		client.addItem(pick);
		menu.client = &client;

		player.setCurrentPlayer();
		auto inv = std::make_unique<Inventory>(const_cast<IItemDefManager *>(client.getItemDefManager()));
		inventories.inventories[player.dump()] = std::move(inv);
	}
	void TearDown() override
	{
		env->clear();
		releaseExtrusionMeshCache();
		delete g_fontengine;
		g_fontengine = nullptr;
		delete tsrc;
		env->drop();
		driver->drop();
		font->drop();
	}

	Inventory &playerInventory() { return *inventories.inventories[player.dump()]; }
	InventoryList *addList(const std::string &name, u32 size)
	{
		return playerInventory().addList(name, size);
	}
	ItemStack stack(const std::string &name, u16 count)
	{
		return ItemStack(name, count, 0, client.getItemDefManager());
	}
	// The textures the item drawing drew, by their image names.
	std::vector<std::string> drawnItemImages() const
	{
		std::vector<std::string> out;
		for (const ImageDraw &d : driver->image_draws)
			if (d.texture)
				out.push_back(d.texture->getName().getPath().c_str());
		return out;
	}

	vxtest::GlobalSettings settings;
	ItemWidgetDriver *driver = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	widgettest::ColourTextureSource *tsrc = nullptr;
	RecordingFont *font = new RecordingFont();
	vxtest::TileTextureTable textures;
	vxtest::ItemMeshTestClient client{&textures};
	TestInventories inventories;
	TestListMenu menu;
	InventoryLocation player;
};

} // namespace itemwidgettest
