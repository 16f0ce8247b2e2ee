// The HUD elements of servers and client mods drawn on a null driver that
// records every 2D image and every text line (through a font of 8 × 14
// pixel characters) in one list, so order across types shows. The window
// is 1000 × 800 with scale factor 1; expected rectangles were worked out
// apart from the code, in Python, from the drawing rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/encoding/png.h"
#include "base/system/filesys.h"
#include "base/text/string.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/textures/texture_source.h"
#include "engine/gui/IGUIFont.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"
#include "tests/client/game/hud_recording_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

// The element table names only the fields each row needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Named: the tests of this folder build as one unit.
namespace hud_elements_test
{

using hud_recording::color_text;
using hud_recording::ElementDriver;
using hud_recording::GridFont;
using hud_recording::rect_text;

void write_png(const std::string &path, u32 w, u32 h)
{
	std::vector<u8> rgba(w * h * 4, 0xFF);
	ASSERT_TRUE(fs::safeWriteToFile(path, encodePNG(rgba.data(), w, h, 6)));
}

struct Spec
{
	HudElementType type;
	const char *text = "";
	v2f pos, scale, align, offset, size;
	u32 number = 0, item = 0, dir = 0;
	s16 z = 0;
	const char *text2 = "";
	bool hideable = true;
	bool client_mod = false;
	const char *name = "";
	v3f world_pos;
};

class HudElements : public ::testing::Test
{
protected:
	HudElements() : font(&driver.draws)
	{
		for (const char *name : {"a.png", "b.png", "c.png", "d.png", "s.png", "g.png"})
			write_png(tree.file(std::string("A/") + name), 4, 4);
		write_png(tree.file("A/wide.png"), 8, 4);
		source.reset(createTextureSource(textures.get()));
		items = std::make_unique<ItemMeshTestClient>(source.get());
		idef = createItemDefManager();
		player = std::make_unique<LocalPlayer>("hud", idef.get());
		HudSources s;
		s.items = items.get();
		s.player = player.get();
		s.inventory = &player->inventory;
		s.driver = &driver;
		s.font = &font;
		s.window_size = [this] { return window; };
		s.hotbar_slot_drawn = [this](s32 i, const core::rect<s32> &r) {
			driver.draws.push_back("slot " + std::to_string(i) + " " + rect_text(r));
		};
		s.protocol_version = [this] { return protocol; };
		s.camera = [this](core::matrix4 &vp, core::matrix4 &absolute) {
			vp = view_projection;
			absolute = camera_transform;
			return true;
		};
		s.draw_minimap = [this](const core::rect<s32> &r) {
			driver.draws.push_back("minimap " + rect_text(r));
			return minimap_on;
		};
		hud = std::make_unique<Hud>(s);
	}

	void add(const Spec &spec)
	{
		auto e = std::make_unique<HudElement>();
		e->type = spec.type;
		e->text = spec.text;
		e->position = spec.pos;
		e->scale = spec.scale;
		e->alignment = spec.align;
		e->offset = spec.offset;
		e->size = spec.size;
		e->number = spec.number;
		e->item = spec.item;
		e->direction = spec.dir;
		e->z_index = spec.z;
		e->text2 = spec.text2;
		e->hideable = spec.hideable;
		e->name = spec.name;
		e->world_pos = spec.world_pos;
		(spec.client_mod ? player->local_hud : player->hud).add(std::move(e));
	}

	std::vector<std::string> draw(bool hide_hideable = false)
	{
		driver.draws.clear();
		hud->resizeHotbar();
		hud->drawLuaElements(v3s16(0, 0, 0), hide_hideable);
		return driver.draws;
	}

	GlobalSettings settings;
	TexturePackTree tree;
	MemoryDriverHolder textures;
	ElementDriver driver;
	GridFont font;
	std::unique_ptr<IWritableTextureSource> source;
	std::unique_ptr<ItemMeshTestClient> items;
	std::unique_ptr<IWritableItemDefManager> idef;
	std::unique_ptr<LocalPlayer> player;
	std::unique_ptr<Hud> hud;
	v2u32 window{1000, 800};
	// What the client's minimap answers: false while its mode is off.
	bool minimap_on = true;
	u16 protocol = 46;
	core::matrix4 view_projection;
	core::matrix4 camera_transform;
};

using Draws = std::vector<std::string>;

const v2f k_corner(1, 1); // alignment that puts the upper-left corner at pos

TEST_F(HudElements, EachTypeDrawsByItsRules)
{
	player->setPosition(v3f(123.45f, 0, 0));
	const struct
	{
		const char *what;
		std::vector<Spec> elements;
		bool hide_hideable;
		Draws expected;
	} cases[] = {
			{"equal z keeps list order, server before client mods",
					{{HUD_ELEM_IMAGE, "c.png", {}, {1, 1}, k_corner, {}, {}, 0, 0, 0, 0, "", true, true},
							{HUD_ELEM_IMAGE, "a.png", {}, {1, 1}, k_corner},
							{HUD_ELEM_IMAGE, "b.png", {}, {1, 1}, k_corner, {}, {}, 0, 0, 0, -1},
							{HUD_ELEM_IMAGE, "d.png", {}, {1, 1}, k_corner}},
					false,
					{"image b.png 0,0-4,4 from 0,0-4,4", "image a.png 0,0-4,4 from 0,0-4,4",
							"image d.png 0,0-4,4 from 0,0-4,4", "image c.png 0,0-4,4 from 0,0-4,4"}},
			{"hidden HUD leaves out hideable elements only",
					{{HUD_ELEM_IMAGE, "a.png", {}, {1, 1}, k_corner},
							{HUD_ELEM_IMAGE, "b.png", {}, {1, 1}, k_corner, {}, {}, 0, 0, 0, 0, "", false}},
					true, {"image b.png 0,0-4,4 from 0,0-4,4"}},
			{"negative scale is a share of the window",
					{{HUD_ELEM_IMAGE, "wide.png", {0, 0}, {-50, -50}, k_corner}}, false,
					{"image wide.png 0,0-500,400 from 0,0-8,4"}},
			{"centred image with a pixel offset",
					{{HUD_ELEM_IMAGE, "wide.png", {0.5f, 0.5f}, {2, 2}, {0, 0}, {10, -3}}}, false,
					{"image wide.png 502,393-518,401 from 0,0-8,4"}},
			{"text colour without alpha is opaque",
					{{HUD_ELEM_TEXT, "hi", {0.5f, 0.5f}, {}, k_corner, {}, {}, 0xFF0000}}, false,
					{"text hi 500,400-501,414 #FFFF0000"}},
			{"text colour with alpha byte 0 is opaque",
					{{HUD_ELEM_TEXT, "hi", {0.5f, 0.5f}, {}, k_corner, {}, {}, 0x00FF0000}}, false,
					{"text hi 500,400-501,414 #FFFF0000"}},
			{"text colour with alpha 0x80",
					{{HUD_ELEM_TEXT, "hi", {0.5f, 0.5f}, {}, k_corner, {}, {}, 0x80FF0000}}, false,
					{"text hi 500,400-501,414 #80FF0000"}},
			{"backslash n is the letter n",
					{{HUD_ELEM_TEXT, "a\\nb", {0.5f, 0.5f}, {}, k_corner, {}, {}, 0xFFFFFF}}, false,
					{"text anb 500,400-501,414 #FFFFFFFF"}},
			{"a real newline starts a line, centred per line",
					{{HUD_ELEM_TEXT, "ab\nc", {0.5f, 0.5f}, {}, {0, 0}, {}, {}, 0xFFFFFF}}, false,
					{"text ab 492,386-493,400 #FFFFFFFF", "text c 496,400-497,414 #FFFFFFFF"}},
			{"waypoint of precision 0 is the label, one line high",
					{{HUD_ELEM_WAYPOINT, "m", {}, {}, {0, 0}, {}, {}, 0x00FF00, 1, 0, 0, "", true,
							false, "wp"}},
					false, {"text wp 492,393-508,407 #FF00FF00"}},
			{"waypoint of default precision shows the distance to a tenth",
					{{HUD_ELEM_WAYPOINT, "m", {}, {}, {0, 0}, {}, {}, 0x00FF00, 0, 0, 0, "", true,
							false, "wp"}},
					false,
					{"text wp 492,386-508,414 #FF00FF00", "text 12.3m 480,400-520,428 #FF00FF00"}},
			{"stat bar 5 of 8 with background",
					{{HUD_ELEM_STATBAR, "s.png", {}, {}, {}, {}, {}, 5, 8, 0, 0, "g.png"}}, false,
					{"image s.png 0,0-4,4 from 0,0-4,4", "image s.png 4,0-8,4 from 0,0-4,4",
							"image s.png 8,0-10,4 from 0,0-2,4", "image g.png 10,0-12,4 from 2,0-4,4",
							"image g.png 12,0-16,4 from 0,0-4,4"}},
			{"stat bar 3 of 4 bottom to top",
					{{HUD_ELEM_STATBAR, "s.png", {0, 0.5f}, {}, {}, {}, {}, 3, 4, 3, 0, "g.png"}}, false,
					{"image s.png 0,400-4,404 from 0,0-4,4", "image s.png 0,398-4,400 from 0,2-4,4",
							"image g.png 0,396-4,398 from 0,0-4,2"}},
			{"a compass of zero width is skipped, the next element drawn",
					{{HUD_ELEM_COMPASS, "a.png", {}, {}, {}, {}, {0, 100}},
							{HUD_ELEM_IMAGE, "b.png", {}, {1, 1}, k_corner, {}, {}, 0, 0, 0, 1}},
					false, {"image b.png 0,0-4,4 from 0,0-4,4"}},
			{"rotating compass draws the quad in its own viewport",
					{{HUD_ELEM_COMPASS, "a.png", {0.5f, 0.5f}, {}, {0, 0}, {}, {100, 50}}}, false,
					{"mesh viewport 450,375-550,425"}},
			{"scrolling compass tiles across its rectangle, clipped",
					{{HUD_ELEM_COMPASS, "a.png", {}, {1, 1}, k_corner, {}, {20, 10}, 90, 0, 2}}, false,
					{"image a.png -3,0-7,10 from 0,0-4,4 clip 0,0-20,10",
							"image a.png 7,0-17,10 from 0,0-4,4 clip 0,0-20,10",
							"image a.png 17,0-27,10 from 0,0-4,4 clip 0,0-20,10"}},
			{"unknown type 12 is skipped, the next element drawn",
					{{(HudElementType)12, "a.png", {}, {1, 1}, k_corner},
							{HUD_ELEM_IMAGE, "b.png", {}, {1, 1}, k_corner}},
					false, {"image b.png 0,0-4,4 from 0,0-4,4"}},
			{"minimap by a share of the window height, centred",
					{{HUD_ELEM_MINIMAP, "", {0.5f, 0.5f}, {}, {0, 0}, {}, {10, -25}}}, false,
					{"minimap 400,300-600,500"}},
	};
	for (const auto &c : cases) {
		player->hud.clear();
		player->local_hud.clear();
		for (const Spec &s : c.elements)
			add(s);
		LogCapture info(LL_INFO);
		EXPECT_EQ(draw(c.hide_hideable), c.expected) << c.what;
		if (c.elements[0].type == 12)
			EXPECT_TRUE(info.contains(
					"Hud::drawLuaElements: ignoring drawform 12 due to unrecognized type"));
		// The compass puts the whole window back for what follows.
		EXPECT_EQ(rect_text(driver.viewport), "0,0-1000,800") << c.what;
	}
}

TEST_F(HudElements, EmptySlotsAreSkipped)
{
	add({HUD_ELEM_IMAGE, "a.png", {}, {1, 1}, k_corner});
	add({HUD_ELEM_IMAGE, "b.png", {}, {1, 1}, k_corner});
	player->hud.remove(0);
	EXPECT_EQ(draw(), (Draws{"image b.png 0,0-4,4 from 0,0-4,4"}));
}

TEST_F(HudElements, WaypointBehindOrWithoutPositionIsSkipped)
{
	add({HUD_ELEM_WAYPOINT, "", {}, {}, {}, {}, {}, 0, 1, 0, 0, "", true, false, "wp"});
	add({HUD_ELEM_IMAGE_WAYPOINT, "a.png", {}, {1, 1}, k_corner});
	view_projection[15] = -1; // w = -1 for every point: behind the camera
	EXPECT_EQ(draw(), Draws{});

	view_projection[15] = 1;
	player->hud.clear();
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	add({HUD_ELEM_WAYPOINT, "", {}, {}, {}, {}, {}, 0, 1, 0, 0, "", true, false, "wp",
			{nan, 0, 0}});
	EXPECT_EQ(draw(), Draws{});
}

TEST_F(HudElements, InventoryWithoutListDrawsBackgroundAndWarns)
{
	add({HUD_ELEM_INVENTORY, "nosuchlist", {0, 0}, {}, k_corner, {}, {}, 2, 0, 0, 0, "g.png"});
	LogCapture warnings(LL_WARNING);
	// Two slots of 48 + 2 × 4, the background grown by half a padding.
	EXPECT_EQ(draw(), (Draws{"image g.png -2,-2-114,58 from 0,0-4,4"}));
	EXPECT_TRUE(warnings.contains("HUD: Unknown inventory list. name=nosuchlist"));
}

TEST_F(HudElements, HotbarSplitsIntoTwoRowsOnANarrowWindow)
{
	window = v2u32(500, 600);
	player->hud_hotbar_itemcount = 16;
	add({HUD_ELEM_HOTBAR, "", {0.5f, 1}, {}, {0, -1}, {0, -4}});
	const Draws draws = draw();
	Draws expected;
	for (int k = 0; k < 8; ++k)
		expected.push_back("slot " + std::to_string(k) + " " + std::to_string(30 + 56 * k) +
				",492-" + std::to_string(78 + 56 * k) + ",540");
	for (int k = 0; k < 8; ++k)
		expected.push_back("slot " + std::to_string(8 + k) + " " + std::to_string(30 + 56 * k) +
				",544-" + std::to_string(78 + 56 * k) + ",592");
	Draws slots;
	for (const std::string &d : draws)
		if (d.rfind("slot ", 0) == 0)
			slots.push_back(d);
	EXPECT_EQ(slots, expected);

	// Wide enough: one row of 16.
	window = v2u32(1000, 600);
	slots.clear();
	for (const std::string &d : draw())
		if (d.rfind("slot ", 0) == 0)
			slots.push_back(d);
	ASSERT_EQ(slots.size(), 16u);
	EXPECT_EQ(slots[0], "slot 0 56,544-104,592");
}

// The chat keeps clear of where the minimap was drawn: nowhere when the
// minimap drew nothing (off), is hidden under a form or is gone.
TEST_F(HudElements, MinimapRectIsWhereTheMinimapWasDrawnThisFrame)
{
	add({HUD_ELEM_MINIMAP, "", {1, 0}, {}, {-1, 1}, {-10, 10}, {256, 256}});
	const struct
	{
		const char *what;
		bool on, hidden;
		core::rect<s32> expected;
	} cases[] = {{"drawn", true, false, {734, 10, 990, 266}},
			{"mode off", false, false, {}},
			{"hidden under a form", true, true, {}}};
	for (const auto &c : cases) {
		minimap_on = c.on;
		hud->setMinimapHidden(c.hidden);
		draw();
		EXPECT_EQ(hud->minimapRect(), c.expected) << c.what;
	}
	// Two minimaps: the span of both; then none left.
	hud->setMinimapHidden(false);
	minimap_on = true;
	add({HUD_ELEM_MINIMAP, "", {0, 1}, {}, {1, -1}, {10, -10}, {100, 100}});
	draw();
	EXPECT_EQ(hud->minimapRect(), core::rect<s32>(10, 10, 990, 790));
	player->hud.clear();
	draw();
	EXPECT_EQ(hud->minimapRect(), core::rect<s32>());
}

TEST_F(HudElements, OldServersGetTheBuiltInMinimapAndHotbar)
{
	const struct
	{
		u16 protocol;
		bool minimap, hotbar;
	} cases[] = {{43, true, true}, {44, false, true}, {45, false, true}, {46, false, false},
			{47, false, false}};
	for (const auto &c : cases) {
		protocol = c.protocol;
		const Draws draws = draw();
		size_t minimaps = 0, slots = 0;
		for (const std::string &d : draws) {
			if (d == "minimap 734,10-990,266")
				++minimaps;
			slots += d.rfind("slot ", 0) == 0;
		}
		EXPECT_EQ(minimaps, c.minimap ? 1u : 0u) << c.protocol;
		EXPECT_EQ(slots, c.hotbar ? 8u : 0u) << c.protocol;
	}
	// The flags still rule: no minimap flag, no built-in minimap.
	protocol = 43;
	player->hud_flags &= ~(u32)HUD_FLAG_MINIMAP_VISIBLE;
	for (const std::string &d : draw())
		EXPECT_EQ(d.rfind("minimap", 0), std::string::npos) << d;
}

// Server values that would overflow, loop for ever or hand NaN on: the
// frame stays bounded and every coordinate stays an honest integer.
TEST_F(HudElements, HostileValuesKeepTheFrameBounded)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	const std::string megabyte(1 << 20, 'x');
	const std::string long_name(65535, 'l');
	const std::vector<Spec> hostile = {
			{HUD_ELEM_STATBAR, "s.png", {}, {}, {}, {}, {}, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, "g.png"},
			{HUD_ELEM_STATBAR, "s.png", {}, {}, {}, {}, {}, 0x80000000, 0x7FFFFFFF, 1, 0, "g.png"},
			{HUD_ELEM_STATBAR, "s.png", {0.5f, 0.5f}, {}, {}, {}, {}, 7, 0x7FFFFFFF, 3, 0, "g.png"},
			{HUD_ELEM_STATBAR, "s.png", {}, {}, {}, {}, {0.01f, 0.01f}, 0x7FFFFFFF, 0x7FFFFFFF},
			{HUD_ELEM_STATBAR, "s.png", {nan, inf}, {}, {}, {nan, -inf}, {1e6f, nan}, 0x7FFFFFFF},
			{HUD_ELEM_TEXT, megabyte.c_str(), {0.5f, 0.5f}, {}, {}, {}, {1e6f, 0}},
			{HUD_ELEM_TEXT, "t", {nan, nan}, {}, {nan, inf}, {inf, nan}, {nan, nan}},
			{HUD_ELEM_IMAGE, "a.png", {inf, -inf}, {1e6f, nan}, {nan, 1e30f}, {nan, nan}},
			{HUD_ELEM_IMAGE, "a.png", {0, 0}, {-1e6f, -1e6f}},
			{HUD_ELEM_WAYPOINT, "m", {}, {}, {}, {nan, inf}, {}, 0, 0xFFFFFFFF, 0, 0, "", true,
					false, "w", {inf, nan, 1e30f}},
			{HUD_ELEM_WAYPOINT, "m", {}, {}, {}, {}, {}, 0, 0xFFFFFFFF, 0, 0, "", true, false, "w",
					{1e30f, 0, 0}},
			{HUD_ELEM_COMPASS, "a.png", {}, {1e-6f, 1e6f}, {}, {}, {1e6f, 1e6f}, 0, 0, 2},
			{HUD_ELEM_COMPASS, "a.png", {}, {}, {}, {}, {100, 100}, 0xFFFFFFFF, 0, 9},
			{HUD_ELEM_COMPASS, "a.png", {}, {}, {}, {nan, nan}, {nan, -1e6f}, 0, 0, 0},
			{HUD_ELEM_INVENTORY, long_name.c_str(), {}, {}, {}, {}, {}, 0xFFFFFFFF, 0xFFFFFFFF,
					0xFFFFFFFF},
			{HUD_ELEM_INVENTORY, "main", {}, {}, {}, {}, {}, 0xFFFFFFFF, 0xFFFFFFFF, 2},
			{HUD_ELEM_MINIMAP, "", {}, {}, {}, {}, {1e6f, nan}},
			{HUD_ELEM_HOTBAR, "", {nan, nan}, {}, {nan, nan}, {inf, inf}},
			{HUD_ELEM_IMAGE, "a.png", {}, {1, 1}, k_corner, {}, {}, 0, 0, 0, 32767},
			{HUD_ELEM_IMAGE, "b.png", {}, {1, 1}, k_corner, {}, {}, 0, 0, 0, -32768},
	};
	for (const Spec &s : hostile)
		add(s);
	player->hud_hotbar_itemcount = -1; // 2^32 − 1 on the wire
	LogCapture warnings(LL_WARNING);
	const Draws draws = draw();
	EXPECT_LT(draws.size(), 5000u);
	EXPECT_LT(driver.rectangles, 5000u);
	EXPECT_EQ(draws.front(), "image b.png 0,0-4,4 from 0,0-4,4");
	EXPECT_EQ(draws.back(), "image a.png 0,0-4,4 from 0,0-4,4");
	for (const std::string &d : draws)
		EXPECT_EQ(d.find("nan"), std::string::npos) << d.substr(0, 80);
}

// The mend over drawing every stat bar item: what the window shows is the
// same as for a count that just fills it.
TEST_F(HudElements, HugeStatBarDrawsWhatTheWindowShows)
{
	add({HUD_ELEM_STATBAR, "s.png", {}, {}, {}, {}, {}, 0x7FFFFFFE, 0x7FFFFFFE});
	const Draws huge = draw();
	player->hud.clear();
	add({HUD_ELEM_STATBAR, "s.png", {}, {}, {}, {}, {}, 500, 500});
	EXPECT_EQ(huge, draw());
	EXPECT_EQ(huge.size(), 250u);
	EXPECT_EQ(huge.back(), "image s.png 996,0-1000,4 from 0,0-4,4");
}

} // namespace hud_elements_test
