// The HUD elements of a server and of a client mod on the OpenGL 3 driver
// under Xvfb (Mesa's llvmpipe), with the program's FreeType fonts through
// the font engine as the game hands them to the HUD: an image, a large red
// text, a stat bar, a waypoint, a hotbar and a minimap from the server; a
// yellow text the client mod adds through core.localplayer:hud_add; then the
// minimap turned by the mod's core.ui.minimap:set_angle. Each frame is probed
// at named pixels and compared with a committed reference (ImageMagick,
// 3 % fuzz).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/core/lua_local_player.h"
#include "client/core/lua_minimap.h"
#include "client/game/hud.h"
#include "client/mesh/minimap.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/fonts/font_engine.h"
#include "gui/fonts/hud_text_fonts.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"
#include "tests/support/gl_frame.h"
#include "world/objects/hud.h"

using namespace vxtest;

namespace
{

using engine::video::SColor;
using HudRect = engine::core::rect<engine::s32>;

class HudViewObjects : public ClientLuaObjects
{
public:
	void createLocalPlayer(lua_State *L, LocalPlayer *player) override { LuaLocalPlayer::create(L, player); }
	void createCamera(lua_State *, Camera *) override {}
	void createMinimap(lua_State *L, Minimap *minimap) override { LuaMinimap::create(L, minimap); }
	std::optional<u64> takeLocalSpawnerId() override { return std::nullopt; }
};

std::unique_ptr<MinimapMapblock> radar_block(u16 air)
{
	auto b = std::make_unique<MinimapMapblock>();
	for (MinimapColumn &c : b->columns) {
		c.top_node = MapNode(CONTENT_AIR);
		c.air_count = air;
	}
	return b;
}

std::unique_ptr<HudElement> element(HudElementType type)
{
	auto e = std::make_unique<HudElement>();
	e->type = type;
	return e;
}

// The smallest rectangle of region whose pixels pass, or one with its upper
// left at INT_MAX when none does.
HudRect ink_box(const vxtest::GlFrame &gl, const HudRect &region, const std::function<bool(SColor)> &ink)
{
	HudRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
	for (s32 y = region.UpperLeftCorner.Y; y < region.LowerRightCorner.Y; ++y)
		for (s32 x = region.UpperLeftCorner.X; x < region.LowerRightCorner.X; ++x)
			if (ink(gl.at(x, y))) {
				box.UpperLeftCorner.X = std::min(box.UpperLeftCorner.X, x);
				box.UpperLeftCorner.Y = std::min(box.UpperLeftCorner.Y, y);
				box.LowerRightCorner.X = std::max(box.LowerRightCorner.X, x + 1);
				box.LowerRightCorner.Y = std::max(box.LowerRightCorner.Y, y + 1);
			}
	return box;
}

bool red_ink(SColor c)
{
	return c.getRed() > 150 && c.getGreen() < 80 && c.getBlue() < 80;
}

bool yellow_ink(SColor c)
{
	return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() < 80;
}

bool radar_green(SColor c)
{
	return c.getGreen() > 200 && c.getRed() < 40;
}

const char *const k_hud_fuzz = "3%";

} // namespace

TEST(HudLuaElementsDisplay, ServerAndClientModElementsWithTheProgramsFonts)
{
	vxtest::ClientFixture f;
	const std::string saved_share = porting::path_share;
	porting::path_share = VX_SOURCE_DIR;
	const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
	g_settings->set("font_size", "16");
	g_settings->set("display_density_factor", "1");
	g_settings->set("font_path", dejavu + "DejaVuSans.ttf");
	g_settings->set("font_path_bold", dejavu + "DejaVuSans-Bold.ttf");
	g_settings->set("font_path_italic", dejavu + "DejaVuSans-Oblique.ttf");
	g_settings->set("font_path_bold_italic", dejavu + "DejaVuSans-BoldOblique.ttf");
	g_settings->set("mono_font_path", dejavu + "DejaVuSansMono.ttf");
	g_settings->set("texture_path", std::string(VX_SOURCE_DIR) + "/games/stonefield/mods/sf_base/textures");
	g_settings->set("hud_scaling", "1");
	g_settings->set("gui_scaling", "1");
	g_settings->set("minimap_shape_round", "false");
	g_settings->set("enable_client_modding", "true");
	const std::string mods = f.user.path() + "/clientmods";
	fs::CreateAllDirs(mods + "/painter");
	write_file(mods + "/painter/mod.conf", "name = painter\n");
	write_file(mods + "/painter/init.lua", "painter = {}\n");
	write_file(mods + "/mods.conf", "load_mod_painter = true\n");
	clearTextureNameCache();
	{
		vxtest::GlFrame gl(400, 300);
		ASSERT_NE(gl.device, nullptr);
		FontEngine fonts(gl.device->getGUIEnvironment(), [] { return 1.0f; });
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(gl.driver));
		vxtest::ItemMeshTestClient items(tsrc.get());
		ItemDefinition chip;
		chip.name = "sf_test:stone_chip";
		chip.inventory_image.name = "sf_base_stone.png";
		items.addItem(chip);

		HudViewObjects objects;
		Minimap minimap(false);
		auto client = f.makeClient();
		client->connect(Address(127, 0, 0, 1, 30123), "localhost");
		client->setServerVersions(29, 46);
		client->loadMods();
		LocalPlayer *player = client->getEnv().getLocalPlayer();
		client->getScript()->on_client_ready(&objects, player);
		client->getScript()->on_minimap_ready(&objects, &minimap);
		ClientScripting &script = *client->getScript();

		InventoryList *main = player->inventory.getList("main");
		ASSERT_NE(main, nullptr);
		for (u32 i = 0; i < 8; i += 2)
			main->changeItem(i, ItemStack("sf_test:stone_chip", i + 1, 0, nullptr));

		// The server's elements, in the order a server adds them.
		auto image = element(HUD_ELEM_IMAGE);
		image->text = "sf_base_stone.png";
		image->position = v2f(0, 0);
		image->alignment = v2f(1, 1);
		image->offset = v2f(8, 8);
		image->scale = v2f(2, 2);
		player->hud.add(std::move(image));
		auto text = element(HUD_ELEM_TEXT);
		text->text = "Server";
		text->number = 0xFF0000;
		text->position = v2f(0.5f, 0.25f);
		text->alignment = v2f(0, 0);
		text->size = v2f(2, 0);
		player->hud.add(std::move(text));
		auto statbar = element(HUD_ELEM_STATBAR);
		statbar->text = "sf_base_stone.png";
		statbar->text2 = "sf_base_stone.png^[colorize:#000000:160";
		statbar->number = 5;
		statbar->item = 8;
		statbar->position = v2f(0, 1);
		statbar->offset = v2f(8, -80);
		statbar->size = v2f(16, 16);
		player->hud.add(std::move(statbar));
		auto waypoint = element(HUD_ELEM_WAYPOINT);
		waypoint->name = "home";
		waypoint->number = 0x00FF00;
		waypoint->item = 2;
		waypoint->world_pos = v3f(-0.05f, 0.02f, 0);
		player->hud.add(std::move(waypoint));
		auto hotbar = element(HUD_ELEM_HOTBAR);
		hotbar->position = v2f(0.5f, 1);
		hotbar->alignment = v2f(0, -1);
		hotbar->offset = v2f(0, -4);
		player->hud.add(std::move(hotbar));
		auto map = element(HUD_ELEM_MINIMAP);
		map->position = v2f(1, 0);
		map->alignment = v2f(-1, 1);
		map->offset = v2f(-4, 4);
		map->size = v2f(96, 96);
		player->hud.add(std::move(map));

		// The client mod's own text, drawn after the server's.
		run_code(script, "painter.hud = core.localplayer:hud_add({type = 'text', text = 'probe view', "
						 "number = 0xFFFF00, position = {x = 0.5, y = 0.55}, alignment = {x = 0, y = 0}})");
		ASSERT_EQ(eval_code(script, "painter.hud"), "0");

		// A radar map whose only open air is block (1, *, 1): the upper
		// right quarter of the map, away from the player in its middle.
		minimap.setModeIndex(6);
		minimap.setPos({0, 0, 0});
		minimap.addBlock({1, -1, 1}, radar_block(12));
		minimap.addBlock({1, 0, 1}, radar_block(16));
		minimap.updateThread().doUpdate();

		HudSources sources;
		sources.items = &items;
		sources.player = player;
		sources.inventory = &player->inventory;
		sources.driver = gl.driver;
		sources.font = fonts.getFont(FontSpec());
		sources.window_size = [&] {
			const auto size = gl.driver->getScreenSize();
			return v2u32(size.Width, size.Height);
		};
		sources.protocol_version = [] { return u16(46); };
		// Identity transforms: a world position of (x, y, 0) nodes is
		// drawn at the window's middle plus (x, -y) × 10 half-windows.
		sources.camera = [](core::matrix4 &view_projection, core::matrix4 &absolute) {
			view_projection.makeIdentity();
			absolute.makeIdentity();
			return true;
		};
		sources.draw_minimap = [&](const core::rect<s32> &rect) {
			MinimapDrawSources draw;
			draw.driver = gl.driver;
			draw.textures = tsrc.get();
			minimap.drawMinimap(draw, rect);
			return true;
		};
		useFontEngineForHudText(sources, fonts);
		Hud hud(sources);

		const SColor paper(255, 40, 40, 120);
		gl.begin(paper);
		hud.resizeHotbar();
		hud.drawLuaElements(v3s16(0, 0, 0), false);
		ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();

		// The server's text at twice the default size, in its red, centred
		// on (200, 75).
		const HudRect red = ink_box(gl, HudRect(0, 30, 400, 130), red_ink);
		ASSERT_LT(red.UpperLeftCorner.X, INT_MAX) << "no red server text";
		const s32 red_width = (s32)fonts.getTextWidth(L"Server", FontSpec(32));
		EXPECT_NEAR(red.getWidth(), red_width, 4);
		EXPECT_NEAR((red.UpperLeftCorner.X + red.LowerRightCorner.X) / 2, 200, 3);
		EXPECT_GT(red_width, (s32)fonts.getTextWidth(L"Server", FontSpec(16)) * 3 / 2);
		// The client mod's text in its yellow, centred on (200, 165), at the
		// default size.
		const HudRect yellow = ink_box(gl, HudRect(0, 140, 400, 190), yellow_ink);
		ASSERT_LT(yellow.UpperLeftCorner.X, INT_MAX) << "no yellow client mod text";
		EXPECT_NEAR(yellow.getWidth(), (s32)fonts.getTextWidth(L"probe view", FontSpec()), 4);
		EXPECT_NEAR((yellow.UpperLeftCorner.X + yellow.LowerRightCorner.X) / 2, 200, 3);
		// The waypoint's green name left of the middle, above it.
		const HudRect green = ink_box(gl, HudRect(0, 0, 200, 150), [](SColor c) {
			return c.getGreen() > 150 && c.getRed() < 80 && c.getBlue() < 80;
		});
		EXPECT_LT(green.UpperLeftCorner.X, INT_MAX) << "no waypoint text";
		// The minimap in the upper right corner: the open block in its upper
		// right quarter.
		const HudRect map_rect(300, 4, 396, 100);
		const HudRect open = ink_box(gl, map_rect, radar_green);
		ASSERT_LT(open.UpperLeftCorner.X, INT_MAX) << "no open air on the minimap";
		EXPECT_GT(open.UpperLeftCorner.X, 348);
		EXPECT_LT(open.LowerRightCorner.Y, 52);
		if (vxtest::GlFrame::haveCompare()) {
			EXPECT_EQ(gl.compareWithReference("tests/gui/display/references/hud_lua_elements.png", k_hud_fuzz), "");
		}

		// The client mod turns the map: a round map, the player at 270
		// degrees; the open block moves to the upper left quarter.
		run_code(script, "core.ui.minimap:set_shape(1) core.ui.minimap:set_angle(270)");
		ASSERT_EQ(minimap.getAngle(), 270.0f);
		minimap.updateThread().doUpdate();
		gl.begin(paper);
		hud.drawLuaElements(v3s16(0, 0, 0), false);
		ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
		const HudRect turned = ink_box(gl, map_rect, radar_green);
		ASSERT_LT(turned.UpperLeftCorner.X, INT_MAX) << "no open air on the turned minimap";
		EXPECT_LT(turned.LowerRightCorner.X, 348);
		EXPECT_LT(turned.LowerRightCorner.Y, 52);
		if (vxtest::GlFrame::haveCompare()) {
			EXPECT_EQ(gl.compareWithReference("tests/gui/display/references/hud_lua_minimap_turned.png", k_hud_fuzz),
					"");
		}

		client.reset();
	}
	porting::path_share = saved_share;
	clearTextureNameCache();
}
