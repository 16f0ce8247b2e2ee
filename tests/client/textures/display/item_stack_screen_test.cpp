// Item stacks drawn by the OpenGL 3 driver under Xvfb (Mesa's llvmpipe)
// with the real texture source over our game's images, read back from the
// screen: a flat item is its image sampled up, the wear bar lies where the
// slot puts it, a node item shows its small shaded mesh, and the count is
// written in the corner with the GUI's built-in font.
#include <gtest/gtest.h>

#include <memory>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/textures/item_stack_drawing.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
#include "engine/gui/IGUIEnvironment.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

namespace
{

using engine::s32;
using engine::u32;
using engine::video::SColor;

const char *const k_game_textures = "/games/stonefield/mods/sf_base/textures";

// The checkout's base pack and our game's images, the way a client finds
// a game's media.
struct ItemScreen
{
	vxtest::GlobalSettings settings;
	std::string old_share = porting::path_share;
	vxtest::GlFrame gl{64, 64};
	std::unique_ptr<IWritableTextureSource> tsrc;
	std::unique_ptr<vxtest::ItemMeshTestClient> client;

	ItemScreen()
	{
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("texture_path", std::string(VX_SOURCE_DIR) + k_game_textures);
		clearTextureNameCache();
		holdExtrusionMeshCache();
		resetItemRotationTimes();
		if (!gl.device)
			return;
		tsrc.reset(createTextureSource(gl.driver));
		client = std::make_unique<vxtest::ItemMeshTestClient>(tsrc.get());
		ItemDefinition chip;
		chip.name = "sf_test:stone_chip";
		chip.type = ITEM_CRAFT;
		chip.inventory_image.name = "sf_base_stone.png";
		client->addItem(chip);
		ItemDefinition worn;
		worn.name = "sf_test:worn_tool";
		worn.type = ITEM_TOOL;
		worn.inventory_image.name = "blank.png";
		client->addItem(worn);
		ContentFeatures stone;
		stone.name = "sf_base:stone";
		for (TileDef &t : stone.tiledef)
			t.name = "sf_base_stone.png";
		client->addNode(std::move(stone));
		// Tile strings a server may send that make no image at all.
		for (auto [name, tile] : {std::pair{"sf_test:bad_plant", "[brighten"},
						 std::pair{"sf_test:bad_plant2", "a.png^(b.png"}}) {
			ContentFeatures plant;
			plant.name = name;
			plant.drawtype = NDT_PLANTLIKE;
			for (TileDef &t : plant.tiledef)
				t.name = tile;
			client->addNode(std::move(plant));
		}
		client->fillVisuals();
	}
	~ItemScreen()
	{
		client.reset();
		tsrc.reset();
		releaseExtrusionMeshCache();
		clearTextureNameCache();
		porting::path_share = old_share;
	}

	void draw(const ItemStack &stack, SColor clear, engine::gui::IGUIFont *font = nullptr)
	{
		gl.begin(clear);
		drawItemStack(gl.driver, font, stack, core::rect<s32>(0, 0, 64, 64), nullptr, client.get(),
				ROTATE_NONE);
		ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
	}
	ItemStack stack(const std::string &name, u16 count = 1, u16 wear = 0)
	{
		return ItemStack(name, count, wear, client->getItemDefManager());
	}
};

TEST(ItemStackScreen, FlatItemIsItsImageSampledFourTimes)
{
	if (!vxtest::GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	ItemScreen screen;
	ASSERT_NE(screen.gl.device, nullptr);
	screen.draw(screen.stack("sf_test:stone_chip"), SColor(255, 0, 0, 255));
	// The reference is sf_base_stone.png scaled by "convert -sample 400%".
	EXPECT_EQ(screen.gl.compareWithReference(
					  "tests/client/textures/display/references/item_stack_flat_64.png", "0"),
			"");
}

TEST(ItemStackScreen, WearBarSpansTheSlotBottom)
{
	ItemScreen screen;
	ASSERT_NE(screen.gl.device, nullptr);
	const SColor blue(255, 0, 0, 255);
	// Half worn: the coloured part ends at x 31, black to 60.
	screen.draw(screen.stack("sf_test:worn_tool", 1, 32768), blue);
	const SColor bar(255, 255, 201, 0), black(255, 0, 0, 0);
	for (u32 y = 56; y < 60; ++y) {
		for (u32 x = 4; x < 31; ++x)
			ASSERT_EQ(screen.gl.probe(x, y, bar), "");
		for (u32 x = 31; x < 60; ++x)
			ASSERT_EQ(screen.gl.probe(x, y, black), "");
	}
	// Nothing of the bar outside x 4..60, y 56..60.
	for (u32 y = 54; y < 62; ++y)
		for (u32 x : {3u, 60u})
			EXPECT_EQ(screen.gl.probe(x, y, blue), "") << y;
	for (u32 x = 2; x < 62; ++x)
		for (u32 y : {55u, 60u})
			EXPECT_EQ(screen.gl.probe(x, y, blue), "") << x;
}

TEST(ItemStackScreen, NodeItemShowsItsShadedMesh)
{
	ItemScreen screen;
	ASSERT_NE(screen.gl.device, nullptr);
	const SColor clear(255, 255, 0, 255);
	screen.draw(screen.stack("sf_base:stone"), clear);
	// The turned cube covers the middle and leaves the corners; its top
	// face is lit more than its left face.
	EXPECT_NE(screen.gl.probe(32, 32, clear), "");
	for (auto [x, y] : {std::pair{1u, 1u}, std::pair{62u, 1u}, std::pair{1u, 62u}, std::pair{62u, 62u}})
		EXPECT_EQ(screen.gl.probe(x, y, clear), "") << x << "," << y;
	auto brightness = [&](u32 x0, u32 y0) {
		u32 sum = 0;
		for (u32 y = y0; y < y0 + 4; ++y)
			for (u32 x = x0; x < x0 + 4; ++x) {
				const SColor c = screen.gl.at(x, y);
				sum += c.getRed() + c.getGreen() + c.getBlue();
			}
		return sum;
	};
	EXPECT_GT(brightness(30, 14), brightness(16, 36));
}

TEST(ItemStackScreen, PlantWithoutAnImageShowsTheMissingTexture)
{
	ItemScreen screen;
	ASSERT_NE(screen.gl.device, nullptr);
	const SColor clear(255, 255, 0, 255);
	for (const char *name : {"sf_test:bad_plant", "sf_test:bad_plant2"}) {
		SCOPED_TRACE(name);
		vxtest::LogCapture log(LL_ERROR);
		screen.draw(screen.stack(name), clear);
		EXPECT_EQ(log.count(std::string("mesh creation failed for ") + name), 1u);
		// The turned slab of no_texture.png: its grey covers the middle.
		EXPECT_NE(screen.gl.probe(32, 32, clear), "");
		EXPECT_EQ(screen.gl.probe(1, 1, clear), "");
	}
}

TEST(ItemStackScreen, CountInTheCornerWithTheBuiltInFont)
{
	ItemScreen screen;
	ASSERT_NE(screen.gl.device, nullptr);
	engine::gui::IGUIFont *font = screen.gl.device->getGUIEnvironment()->getBuiltInFont();
	ASSERT_NE(font, nullptr);
	const SColor blue(255, 0, 0, 255);
	auto white_pixels = [&](u32 x0, u32 y0, u32 x1, u32 y1) {
		int n = 0;
		for (u32 y = y0; y < y1; ++y)
			for (u32 x = x0; x < x1; ++x)
				n += screen.gl.probe(x, y, SColor(255, 255, 255, 255), 8).empty();
		return n;
	};
	screen.draw(screen.stack("sf_test:worn_tool", 1), blue, font);
	EXPECT_EQ(white_pixels(0, 0, 64, 64), 0);
	ItemStack five = screen.stack("sf_test:stone_chip", 5);
	screen.draw(five, blue, font);
	// Over the stone: the digit's white is the only white there.
	EXPECT_GT(white_pixels(48, 44, 64, 64), 0);
	EXPECT_EQ(white_pixels(0, 0, 40, 40), 0);
	// Aligned left and top.
	five.metadata.setString("count_alignment", "5");
	screen.draw(five, blue, font);
	EXPECT_GT(white_pixels(0, 0, 16, 20), 0);
	EXPECT_EQ(white_pixels(24, 24, 64, 64), 0);
}

} // namespace
