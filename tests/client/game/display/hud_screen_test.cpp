// One HUD frame on the OpenGL 3 driver under Xvfb (Mesa's llvmpipe): a
// hotbar of our game's items with the GUI's built-in font, the shipped
// crosshair and a selection box, drawn without a GL error and found on the
// screen where the HUD put them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "base/system/porting.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/opengl3_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"

namespace
{

using engine::video::SColor;

TEST(HudScreen, HotbarCrosshairAndSelectionBox)
{
	vxtest::GlobalSettings settings;
	const std::string old_share = porting::path_share;
	porting::path_share = VX_SOURCE_DIR;
	g_settings->set("texture_path",
			std::string(VX_SOURCE_DIR) + "/games/stonefield/mods/sf_base/textures");
	g_settings->set("selectionbox_color", "(255,255,0)");
	g_settings->set("selectionbox_width", "3");
	// Eight 24-pixel slots fit the small window.
	g_settings->set("hud_scaling", "0.5");
	clearTextureNameCache();
	{
		vxtest::GlFrame gl(320, 240);
		ASSERT_NE(gl.device, nullptr);
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(gl.driver));
		vxtest::ItemMeshTestClient items(tsrc.get());
		ItemDefinition chip;
		chip.name = "sf_test:stone_chip";
		chip.inventory_image.name = "sf_base_stone.png";
		items.addItem(chip);
		std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
		LocalPlayer player("hud", idef.get());
		InventoryList list("main", 8, nullptr);
		for (u32 i = 0; i < 8; i += 2)
			list.changeItem(i, ItemStack("sf_test:stone_chip", i + 1, 0, nullptr));

		HudSources sources;
		sources.items = &items;
		sources.player = &player;
		sources.driver = gl.driver;
		sources.font = gl.device->getGUIEnvironment()->getBuiltInFont();
		sources.window_size = [&] {
			const auto size = gl.driver->getScreenSize();
			return v2u32(size.Width, size.Height);
		};
		Hud hud(sources);
		hud.selection_boxes = {aabb3f(-0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.5f)};
		hud.selection_mesh_color = SColor(0xFFFFFFFF);
		hud.setSelectionPos(v3f(0, 0, 0), v3s16(0, 0, 0));

		gl.begin(SColor(255, 0, 0, 255));
		// The 3D step, with the identity transforms: the box spans the
		// middle half of the window.
		hud.drawSelectionMesh();
		// The HUD step.
		hud.resizeHotbar();
		hud.drawItems(v2s32(160, 240), v2s32(0, -4), 8, v2f(0, -1), 0, &list, 1, 0, true);
		hud.drawCrosshair();
		ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();

		auto *gl3 = dynamic_cast<engine::video::COpenGL3DriverBase *>(gl.driver);
		ASSERT_NE(gl3, nullptr);
		EXPECT_FALSE(gl3->testGLError(__FILE__, __LINE__)) << gl.log.joined();

		// Slot size 24 + 2 × 2; the row of eight is 224 wide, centred, its
		// bottom 2 pixels above the window's. The second slot is empty: its
		// background darkens the blue by half.
		const s32 row_x = 160 - 112, row_y = 240 - 2 - 28;
		EXPECT_EQ(gl.probe(row_x + 28 + 2 + 12, row_y + 2 + 12, SColor(255, 0, 0, 127), 3), "");
		// The selected first slot is framed in red.
		EXPECT_EQ(gl.probe(row_x + 14, row_y + 1, SColor(255, 255, 0, 0), 3), "");
		// A yellow box edge somewhere on the row through the window's middle
		// left of the crosshair.
		bool yellow = false;
		for (u32 x = 70; x < 90 && !yellow; ++x)
			yellow = gl.probe(x, 100, SColor(255, 255, 255, 0), 40).empty();
		EXPECT_TRUE(yellow) << "no box edge near x 80";
		// The shipped crosshair (32 × 32, centred) is nearly white at its
		// pixel (15, 4).
		EXPECT_EQ(gl.probe(144 + 15, 104 + 4, SColor(255, 230, 230, 255), 8), "");
	}
	porting::path_share = old_share;
	clearTextureNameCache();
}

} // namespace
