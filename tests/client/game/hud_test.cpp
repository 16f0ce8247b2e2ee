// The HUD on a null driver that records every 2D image, rectangle and line
// and every 3D line, box and mesh buffer, over the real settings, texture
// source (PNG images in a temporary pack), item definitions, inventory and
// item visuals cache. Expected geometry was computed apart from the code,
// in Python, from the HUD's formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/encoding/png.h"
#include "base/system/filesys.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/textures/texture_source.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/video/ITexture.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/support/global_settings.h"

using namespace vxtest;

namespace
{

std::string rect_text(const core::rect<s32> &r)
{
	char text[64];
	std::snprintf(text, sizeof(text), "%d,%d-%d,%d", r.UpperLeftCorner.X, r.UpperLeftCorner.Y,
			r.LowerRightCorner.X, r.LowerRightCorner.Y);
	return text;
}

struct Line3D
{
	v3f start, end;
	u32 color;
};

class HudRecordingDriver : public video::CNullDriver
{
public:
	HudRecordingDriver() : video::CNullDriver(nullptr, core::dimension2d<u32>(800, 600)) {}

	using video::CNullDriver::draw2DImage;
	using video::CNullDriver::draw2DRectangle;
	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &dest,
			const core::rect<s32> &source, const core::rect<s32> *clip,
			const video::SColor *const colors, bool alpha) override
	{
		std::string line = "image " + std::string(texture->getName().getPath().c_str()) + " " +
				rect_text(dest) + " from " + rect_text(source);
		if (colors) {
			char c[16];
			std::snprintf(c, sizeof(c), " #%08X", colors[0].color);
			line += c;
		}
		draws.push_back(line);
	}
	void draw2DRectangle(video::SColor color, const core::rect<s32> &pos,
			const core::rect<s32> *) override
	{
		char c[16];
		std::snprintf(c, sizeof(c), " #%08X", color.color);
		draws.push_back("rect " + rect_text(pos) + c);
	}
	void draw2DLine(const core::vector2d<s32> &a, const core::vector2d<s32> &b,
			video::SColor color) override
	{
		char text[80];
		std::snprintf(text, sizeof(text), "line %d,%d-%d,%d #%08X", a.X, a.Y, b.X, b.Y, color.color);
		draws.push_back(text);
	}
	void draw3DLine(const core::vector3d<f32> &a, const core::vector3d<f32> &b,
			video::SColor color) override
	{
		lines.push_back({a, b, color.color});
	}
	void draw3DBox(const core::aabbox3d<f32> &box, video::SColor color) override
	{
		boxes.emplace_back(box, color.color);
		box_transforms.push_back(getTransform(video::ETS_WORLD));
	}
	void setMaterial(const video::SMaterial &material) override
	{
		materials.push_back(material);
		video::CNullDriver::setMaterial(material);
	}
	void drawMeshBuffer(const scene::IMeshBuffer *mb) override { mesh_buffers.push_back(mb); }
	// The null driver keeps what was set without handing it back.
	const core::matrix4 &getTransform(video::E_TRANSFORMATION_STATE state) const override
	{
		return getLastTransform(state);
	}

	void forget()
	{
		draws.clear();
		lines.clear();
		boxes.clear();
		box_transforms.clear();
		materials.clear();
		mesh_buffers.clear();
	}
	// The draws whose text starts with prefix.
	std::vector<std::string> starting(const std::string &prefix) const
	{
		std::vector<std::string> out;
		for (const std::string &d : draws)
			if (d.rfind(prefix, 0) == 0)
				out.push_back(d);
		return out;
	}

	std::vector<std::string> draws;
	std::vector<Line3D> lines;
	std::vector<std::pair<aabb3f, u32>> boxes;
	std::vector<core::matrix4> box_transforms;
	std::vector<video::SMaterial> materials;
	std::vector<const scene::IMeshBuffer *> mesh_buffers;
};

void write_png(const std::string &path, u32 w, u32 h, u32 argb)
{
	std::vector<u8> rgba;
	for (u32 i = 0; i < w * h; ++i)
		rgba.insert(rgba.end(), {(u8)(argb >> 16), (u8)(argb >> 8), (u8)argb, (u8)(argb >> 24)});
	ASSERT_TRUE(fs::safeWriteToFile(path, encodePNG(rgba.data(), w, h, 6)));
}

// The images the HUD asks for by name are written by the tests that want
// them, before the HUD is made: whether they exist is read once.
class HudWorld : public ::testing::Test
{
protected:
	HudWorld()
	{
		write_png(tree.file("A/apple.png"), 4, 4, 0xFF00FF00);
		write_png(tree.file("A/bar.png"), 8, 2, 0xFF202020);
		write_png(tree.file("A/sel.png"), 4, 4, 0xFFFFFFFF);
	}

	Hud &makeHud()
	{
		source.reset(createTextureSource(textures.get()));
		items = std::make_unique<ItemMeshTestClient>(source.get());
		for (int i = 0; i < 8; ++i) {
			ItemDefinition def;
			def.name = "t:i" + std::to_string(i);
			def.inventory_image.name = image_of(i);
			items->addItem(def);
		}
		idef = createItemDefManager();
		player = std::make_unique<LocalPlayer>("hud", idef.get());
		HudSources s;
		s.items = items.get();
		s.player = player.get();
		s.driver = &driver;
		s.window_size = [this] { return window; };
		s.standing_node = [this] { return standing; };
		s.hotbar_slot_drawn = [this](s32 i, const core::rect<s32> &r) {
			hotbar_slots.emplace_back(i, rect_text(r));
		};
		hud = std::make_unique<Hud>(s);
		return *hud;
	}

	static std::string image_of(int i) { return "apple.png^[opacity:" + std::to_string(200 + i); }

	std::unique_ptr<InventoryList> list(u32 size)
	{
		auto l = std::make_unique<InventoryList>("main", size, nullptr);
		for (u32 i = 0; i < size; ++i)
			l->changeItem(i, ItemStack("t:i" + std::to_string(i), 1, 0, nullptr));
		return l;
	}

	GlobalSettings settings;
	TexturePackTree tree;
	MemoryDriverHolder textures;
	HudRecordingDriver driver;
	std::unique_ptr<IWritableTextureSource> source;
	std::unique_ptr<ItemMeshTestClient> items;
	std::unique_ptr<IWritableItemDefManager> idef;
	std::unique_ptr<LocalPlayer> player;
	std::unique_ptr<Hud> hud;
	v2u32 window{800, 600};
	v3s16 standing;
	std::vector<std::pair<s32, std::string>> hotbar_slots;
};

TEST_F(HudWorld, ScalingAndSelectionSettings)
{
	const struct
	{
		const char *hud_scaling, *density;
		f32 scaling;
		s32 image, padding;
	} scalings[] = {
			{"1", "1", 1.0f, 48, 4},
			{"0.1", "1", 0.5f, 24, 2},
			{"30", "1", 20.0f, 960, 80},
			{"1e30", "1", 20.0f, 960, 80},
			{"-5", "1", 0.5f, 24, 2},
			{"abc", "1", 0.5f, 24, 2},
			{"nan", "1", 1.0f, 48, 4},
			{"1.5", "1", 1.5f, 72, 6},
			{"1", "1.5", 1.0f, 72, 6},
			{"2", "nan", 2.0f, 96, 8},
			{"1", "1e30", 1.0f, 240, 20},
	};
	Hud &h = makeHud();
	for (const auto &c : scalings) {
		g_settings->set("display_density_factor", c.density);
		g_settings->set("hud_scaling", c.hud_scaling);
		EXPECT_EQ(h.hudScaling(), c.scaling) << c.hud_scaling << " " << c.density;
		EXPECT_EQ(h.hotbarImageSize(), c.image) << c.hud_scaling << " " << c.density;
		EXPECT_EQ(h.padding(), c.padding) << c.hud_scaling << " " << c.density;
	}

	const struct
	{
		const char *width, *highlighting;
		f32 thickness;
		Hud::HighlightMode mode;
	} selections[] = {
			{"0", "box", 1.0f, Hud::HIGHLIGHT_BOX},
			{"9", "box", 5.0f, Hud::HIGHLIGHT_BOX},
			{"3", "HALO", 3.0f, Hud::HIGHLIGHT_BOX},
			{"abc", "Halo ", 1.0f, Hud::HIGHLIGHT_BOX},
			{"99999999999999999999999", "glow", 5.0f, Hud::HIGHLIGHT_BOX},
			{"4", "none", 4.0f, Hud::HIGHLIGHT_NONE},
			{"4", "halo", 4.0f, Hud::HIGHLIGHT_HALO},
	};
	for (const auto &c : selections) {
		g_settings->set("selectionbox_width", c.width);
		g_settings->set("node_highlighting", c.highlighting);
		Hud other(HudSources{items.get(), nullptr, player.get(), nullptr, nullptr, &driver,
				[] { return v2u32(10, 10); }});
		EXPECT_EQ(other.mode, c.mode) << c.highlighting;
		EXPECT_EQ(other.blockBoundsMaterial().Thickness, c.thickness) << c.width;
		if (c.mode == Hud::HIGHLIGHT_BOX)
			EXPECT_EQ(other.selectionMaterial().Thickness, c.thickness) << c.width;
		else
			EXPECT_EQ(other.selectionMaterial().Thickness, 1.0f) << c.width;
	}
}

TEST_F(HudWorld, ColoursFromSettings)
{
	const struct
	{
		const char *crosshair, *alpha, *selection;
		u32 crosshair_argb, selection_argb;
	} cases[] = {
			{"(255,255,255)", "255", "(0,0,0)", 0xFFFFFFFF, 0xFF000000},
			{"(255.5,-3,127.5)", "300", "(10.4,10.5,-0.5)", 0xFFFF0080, 0xFF0A0B00},
			{"red", "-1", "(1,2)", 0x00000000, 0xFF000000},
			{"(nan,1e30,4)", "abc", "(1,2,3,4)", 0x0000FF04, 0xFF000000},
			{"(1,2,3)", "128", "garbage", 0x80010203, 0xFF000000},
	};
	for (const auto &c : cases) {
		g_settings->set("crosshair_color", c.crosshair);
		g_settings->set("crosshair_alpha", c.alpha);
		g_settings->set("selectionbox_color", c.selection);
		hud.reset();
		Hud &h = makeHud();
		EXPECT_EQ(h.crosshair_argb.color, c.crosshair_argb) << c.crosshair << " " << c.alpha;
		EXPECT_EQ(h.selectionbox_argb.color, c.selection_argb) << c.selection;
	}
}

TEST_F(HudWorld, HotbarGeometryFollowsWindowAndSettings)
{
	Hud &h = makeHud();
	h.resizeHotbar();
	EXPECT_EQ(h.screenSize(), v2u32(800, 600));
	EXPECT_EQ(h.displayCenter(), v2s32(400, 300));

	for (v2u32 size : {v2u32(0, 0), v2u32(1, 65535), v2u32(1025, 769)}) {
		window = size;
		h.resizeHotbar();
		EXPECT_EQ(h.screenSize(), size);
		EXPECT_EQ(h.displayCenter(), v2s32(size.X / 2, size.Y / 2));
		driver.forget();
		h.drawCrosshair();
		h.drawItems(v2s32(size.X / 2, size.Y), v2s32(0, -4), 8, v2f(0, -1), 0, list(8).get(), 1, 0,
				true);
		EXPECT_EQ(driver.starting("line").size(), 2u);
	}

	// Positions and offsets from a server at the ends of their range:
	// placed far off the window, never wrapped round onto it.
	g_settings->set("hud_scaling", "20");
	for (s32 extreme : {INT32_MAX, INT32_MIN}) {
		driver.forget();
		h.drawItems(v2s32(extreme, extreme), v2s32(extreme, extreme), 8, v2f(1e30f, -1e30f), 0,
				list(8).get(), 1, 3, true);
		for (const std::string &d : driver.starting("image")) {
			int x = 0;
			ASSERT_EQ(std::sscanf(d.c_str(), "image %*s %d", &x), 1) << d;
			EXPECT_TRUE(x > 1 << 27 || x < -(1 << 27)) << d;
		}
	}

	// A scaling change reaches the HUD at once through the settings, and
	// no longer once the HUD is gone.
	g_settings->set("hud_scaling", "2");
	EXPECT_EQ(h.hotbarImageSize(), 96);
	hud.reset();
	g_settings->set("hud_scaling", "3");
}

TEST_F(HudWorld, ItemRowsInEveryDirection)
{
	Hud &h = makeHud();
	const struct
	{
		u16 direction;
		s32 count, first;
		u32 list_size;
		u16 selected;
		v2s32 offset;
		v2f alignment;
		std::vector<std::tuple<int, int, int>> slots; // item, x, y
		int highlighted;                                // -1: none
	} cases[] = {
			{0, 8, 0, 4, 0, {0, 0}, {0, 0},
					{{0, 180, 276}, {1, 236, 276}, {2, 292, 276}, {3, 348, 276}}, -1},
			{1, 8, 0, 4, 3, {0, 0}, {0, 0},
					{{0, 348, 276}, {1, 292, 276}, {2, 236, 276}, {3, 180, 276}}, 2},
			{2, 8, 0, 4, 1, {0, 0}, {0, 0},
					{{0, 376, 80}, {1, 376, 136}, {2, 376, 192}, {3, 376, 248}}, 0},
			{3, 8, 0, 4, 4, {0, 0}, {0, 0},
					{{0, 376, 248}, {1, 376, 192}, {2, 376, 136}, {3, 376, 80}}, 3},
			{1, 8, 0, 8, 9, {0, 0}, {0, 0},
					{{0, 572, 276}, {1, 516, 276}, {2, 460, 276}, {3, 404, 276}, {4, 348, 276},
							{5, 292, 276}, {6, 236, 276}, {7, 180, 276}},
					-1},
			{1, 8, 4, 8, 0, {0, 0}, {0, 0},
					{{4, 460, 276}, {5, 404, 276}, {6, 348, 276}, {7, 292, 276}}, -1},
			{7, 3, 0, 8, 0, {0, 0}, {0, 0}, {{0, 320, 276}, {1, 376, 276}, {2, 432, 276}}, -1},
			{0, 4, 0, 4, 0, {10, -5}, {1, -1},
					{{0, 414, 243}, {1, 470, 243}, {2, 526, 243}, {3, 582, 243}}, -1},
			{0, 8, 9, 8, 0, {0, 0}, {0, 0}, {}, -1},
			{0, 8, -3, 0, 0, {0, 0}, {0, 0}, {}, -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("direction " + std::to_string(c.direction) + " count " +
				std::to_string(c.count) + " first " + std::to_string(c.first));
		auto l = list(c.list_size);
		driver.forget();
		hotbar_slots.clear();
		h.drawItems(v2s32(400, 300), c.offset, c.count, c.alignment, c.first, l.get(), c.selected,
				c.direction, true);

		std::vector<std::string> expected_images, expected_backgrounds, expected_slots;
		for (auto [item, x, y] : c.slots) {
			const std::string rect = rect_text(core::rect<s32>(x, y, x + 48, y + 48));
			expected_images.push_back("image " + image_of(item) + " " + rect + " from 0,0-4,4 #FFFFFFFF");
			expected_backgrounds.push_back("rect " + rect + " #80000000");
			expected_slots.push_back(std::to_string(item) + " " + rect);
		}
		EXPECT_EQ(driver.starting("image"), expected_images);
		std::vector<std::string> backgrounds;
		for (const std::string &d : driver.starting("rect"))
			if (d.find("#80000000") != std::string::npos)
				backgrounds.push_back(d);
		EXPECT_EQ(backgrounds, expected_backgrounds);
		std::vector<std::string> slots;
		for (const auto &[i, r] : hotbar_slots)
			slots.push_back(std::to_string(i) + " " + r);
		EXPECT_EQ(slots, expected_slots);

		// The selection frame: four red bars around the selected slot only.
		std::vector<std::string> red;
		for (const std::string &d : driver.draws)
			if (d.find("#FFFF0000") != std::string::npos)
				red.push_back(d);
		if (c.highlighted < 0) {
			EXPECT_TRUE(red.empty());
		} else {
			auto it = std::find_if(c.slots.begin(), c.slots.end(),
					[&](const auto &s) { return std::get<0>(s) == c.highlighted; });
			ASSERT_NE(it, c.slots.end());
			const int x = std::get<1>(*it), y = std::get<2>(*it);
			EXPECT_EQ(red, (std::vector<std::string>{
									"rect " + rect_text({x - 4, y - 4, x + 52, y}) + " #FFFF0000",
									"rect " + rect_text({x - 4, y + 48, x + 52, y + 52}) + " #FFFF0000",
									"rect " + rect_text({x - 4, y, x, y + 48}) + " #FFFF0000",
									"rect " + rect_text({x + 48, y, x + 52, y + 48}) + " #FFFF0000"}));
		}
	}

	// Outside hotbar mode the touch controls hear nothing.
	hotbar_slots.clear();
	h.drawItems(v2s32(400, 300), v2s32(0, 0), 8, v2f(0, 0), 0, list(8).get(), 0, 0, false);
	EXPECT_TRUE(hotbar_slots.empty());
}

TEST_F(HudWorld, HotbarImagesCoverEverySlotAndFrameTheSelection)
{
	Hud &h = makeHud();
	player->hotbar_image = "bar.png";
	player->hotbar_selected_image = "sel.png";
	auto l = list(4);
	// Eight slots of background over a list of four: the bar spans all
	// eight, the items are four, and no slot gets the plain background.
	h.drawItems(v2s32(400, 300), v2s32(0, 0), 8, v2f(0, 0), 0, l.get(), 2, 0, true);
	const std::vector<std::string> images = driver.starting("image");
	ASSERT_EQ(images.size(), 6u);
	EXPECT_EQ(images[0], "image bar.png 174,270-626,330 from 0,0-8,2 #FFFFFFFF");
	EXPECT_EQ(images[1], "image " + image_of(0) + " 180,276-228,324 from 0,0-4,4 #FFFFFFFF");
	EXPECT_EQ(images[2], "image sel.png 228,268-292,332 from 0,0-4,4 #FFFFFFFF");
	EXPECT_EQ(images[3], "image " + image_of(1) + " 236,276-284,324 from 0,0-4,4 #FFFFFFFF");
	EXPECT_TRUE(driver.starting("rect").empty());

	// A background argument wins over the player's; the smallest HUD has no
	// padding to draw an empty row's bar into, so nothing is drawn.
	g_settings->set("display_density_factor", "0.5");
	g_settings->set("hud_scaling", "0.5");
	EXPECT_EQ(h.padding(), 1);
	driver.forget();
	h.drawItems(v2s32(400, 300), v2s32(0, 0), 0, v2f(0, 0), 0, l.get(), 0, 0, true, "apple.png");
	EXPECT_TRUE(driver.draws.empty());
	// A missing image draws as the texture source's one-pixel stand-in.
	player->hotbar_image = "nothing_here.png";
	driver.forget();
	h.drawItems(v2s32(400, 300), v2s32(0, 0), 1, v2f(0, 0), 0, l.get(), 0, 0, true);
	EXPECT_EQ(driver.starting("image"),
			(std::vector<std::string>{"image nothing_here.png 393,293-407,307 from 0,0-1,1 #FFFFFFFF",
					"image " + image_of(0) + " 394,294-406,306 from 0,0-4,4 #FFFFFFFF"}));
}

TEST_F(HudWorld, Crosshairs)
{
	g_settings->set("crosshair_color", "(10,20,30)");
	g_settings->set("crosshair_alpha", "200");
	{
		Hud &h = makeHud();
		h.resizeHotbar();
		h.drawCrosshair();
		h.pointing_at_object = true;
		h.drawCrosshair();
		EXPECT_EQ(driver.draws, (std::vector<std::string>{
										"line 390,300-410,300 #C80A141E",
										"line 400,290-400,310 #C80A141E",
										"line 392,292-408,308 #C80A141E",
										"line 408,292-392,308 #C80A141E",
								}));
	}
	hud.reset();
	driver.forget();
	write_png(tree.file("A/crosshair.png"), 9, 7, 0xFFFFFFFF);
	write_png(tree.file("A/object_crosshair.png"), 5, 5, 0xFFFFFFFF);
	clearTextureNameCache();
	g_settings->set("hud_scaling", "2.5");
	Hud &h = makeHud();
	h.resizeHotbar();
	h.drawCrosshair();
	h.pointing_at_object = true;
	h.drawCrosshair();
	EXPECT_EQ(driver.draws, (std::vector<std::string>{
									"image crosshair.png 391,293-409,307 from 0,0-9,7 #C80A141E",
									"image object_crosshair.png 395,295-405,305 from 0,0-5,5 #C80A141E",
							}));
}

TEST_F(HudWorld, SelectionBoxes)
{
	g_settings->set("selectionbox_color", "(200,100,50)");
	g_settings->set("selectionbox_width", "3");
	Hud &h = makeHud();
	h.selection_boxes = {aabb3f(-5, -5, -5, 5, 5, 5), aabb3f(-5, -5, -5, 5, -3, 5)};
	h.selection_mesh_color = video::SColor(255, 255, 128, 0);
	h.setSelectionPos(v3f(100, 20, -30), v3s16(1, 0, -2));
	EXPECT_EQ(h.getSelectionPos(), v3f(100, 20, -30));
	driver.setTransform(video::ETS_WORLD, core::IdentityMatrix);
	h.drawSelectionMesh();

	ASSERT_EQ(driver.materials.size(), 1u);
	EXPECT_EQ(driver.materials[0].Thickness, 3.0f);
	EXPECT_EQ(driver.materials[0].MaterialType, video::EMT_SOLID);
	ASSERT_EQ(driver.boxes.size(), 2u);
	EXPECT_EQ(driver.boxes[0].first, h.selection_boxes[0]);
	EXPECT_EQ(driver.boxes[1].first, h.selection_boxes[1]);
	// Selection colour times mesh colour, per channel, opaque.
	EXPECT_EQ(driver.boxes[0].second, video::SColor(255, 200, 50, 0).color);
	// Drawn at the position less the camera offset, then put back.
	EXPECT_EQ(driver.box_transforms[0].getTranslation(), v3f(90, 20, -10));
	EXPECT_EQ(driver.getTransform(video::ETS_WORLD), core::IdentityMatrix);

	// Turned boxes: the rotation goes into the same transform.
	h.selection_rotation = v3f(0, 1.57079633f, 0);
	driver.forget();
	h.drawSelectionMesh();
	v3f corner(5, 0, 0);
	driver.box_transforms[0].transformVect(corner);
	EXPECT_NEAR(corner.X, 90, 1e-4);
	EXPECT_NEAR(corner.Z, -15, 1e-4);

	h.mode = Hud::HIGHLIGHT_NONE;
	driver.forget();
	h.drawSelectionMesh();
	EXPECT_TRUE(driver.materials.empty());
	EXPECT_TRUE(driver.boxes.empty());
}

TEST_F(HudWorld, HaloMeshBuiltOnceAndRecolouredInPlace)
{
	write_png(tree.file("A/halo.png"), 4, 4, 0x80FFFFFF);
	clearTextureNameCache();
	g_settings->set("node_highlighting", "halo");
	Hud &h = makeHud();
	ASSERT_EQ(h.mode, Hud::HIGHLIGHT_HALO);
	ASSERT_NE(h.selectionMaterial().getTexture(0), nullptr);
	EXPECT_EQ(h.selectionMaterial().MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL);

	// Nothing selected: no mesh, nothing drawn.
	h.updateSelectionMesh(v3s16(0, 0, 0));
	EXPECT_EQ(h.selectionMesh(), nullptr);
	h.drawSelectionMesh();
	EXPECT_TRUE(driver.materials.empty());
	EXPECT_TRUE(driver.mesh_buffers.empty());

	h.selection_boxes = {aabb3f(-5, -5, -5, 5, 0, 5), aabb3f(-2, 0, -2, 2, 5, 2)};
	h.updateSelectionMesh(v3s16(0, 0, 0));
	scene::IMesh *mesh = h.selectionMesh();
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getMeshBufferCount(), 6u);
	// One halo around the union of the boxes, half a unit out.
	aabb3f extent(v3f(1e9f), v3f(-1e9f));
	for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
		const scene::IMeshBuffer *buf = mesh->getMeshBuffer(b);
		for (u32 i = 0; i < buf->getVertexCount(); ++i)
			extent.addInternalPoint(buf->getVertexBuffer()->getPosition(i));
	}
	EXPECT_EQ(extent, aabb3f(-5.5f, -5.5f, -5.5f, 5.5f, 5.5f, 5.5f));

	h.selected_face_normal = v3f(0, 1, 0);
	for (u32 color : {0xFF204060u, 0xFFC0C0C0u}) {
		h.selection_mesh_color = video::SColor(color);
		driver.forget();
		h.drawSelectionMesh();
		EXPECT_EQ(h.selectionMesh(), mesh) << "rebuilt while drawing";
		EXPECT_EQ(driver.mesh_buffers.size(), 6u);
		const video::SColor c(color);
		const video::SColor face(0, std::min(255u, c.getRed() * 3 / 2),
				std::min(255u, c.getGreen() * 3 / 2), std::min(255u, c.getBlue() * 3 / 2));
		for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
			const scene::IMeshBuffer *buf = mesh->getMeshBuffer(b);
			const auto *v = static_cast<const video::S3DVertex *>(buf->getVertexBuffer()->getData());
			for (u32 i = 0; i < buf->getVertexCount(); ++i)
				EXPECT_EQ(v[i].Color.color, (v[i].Normal == v3f(0, 1, 0) ? face : c).color)
						<< "buffer " << b << " vertex " << i;
		}
	}
	h.updateSelectionMesh(v3s16(0, 0, 0));
	EXPECT_NE(h.selectionMesh(), nullptr);
	h.selection_boxes.clear();
	h.updateSelectionMesh(v3s16(0, 0, 0));
	EXPECT_EQ(h.selectionMesh(), nullptr);
}

TEST_F(HudWorld, BlockBoundsModesAndLines)
{
	Hud &h = makeHud();
	EXPECT_EQ(h.blockBoundsMode(), 0);
	h.drawBlockBounds();
	EXPECT_TRUE(driver.lines.empty());

	// The current block: its twelve edges, relative to the camera offset.
	standing = v3s16(5, -3, 20);
	h.setSelectionPos(v3f(0, 0, 0), v3s16(16, 0, -16));
	EXPECT_EQ(h.toggleBlockBounds(), 1);
	h.drawBlockBounds();
	ASSERT_EQ(driver.lines.size(), 12u);
	const v3f lo(0 * 160 - 160 - 5, -160 - 5, 160 + 160 - 5), hi = lo + v3f(160, 160, 160);
	std::set<std::tuple<f32, f32, f32, f32, f32, f32>> edges, drawn;
	for (int axis = 0; axis < 3; ++axis)
		for (int a = 0; a < 2; ++a)
			for (int b = 0; b < 2; ++b) {
				v3f s = lo, e = hi;
				const f32 p = a ? hi.X : lo.X, q = b ? hi.Y : lo.Y, r = a ? hi.Y : lo.Y,
						  t = b ? hi.Z : lo.Z, u = a ? hi.X : lo.X, w = b ? hi.Z : lo.Z;
				if (axis == 0) // along z
					s = v3f(p, q, lo.Z), e = v3f(p, q, hi.Z);
				else if (axis == 1) // along y
					s = v3f(u, lo.Y, w), e = v3f(u, hi.Y, w);
				else // along x
					s = v3f(lo.X, r, t), e = v3f(hi.X, r, t);
				edges.emplace(s.X, s.Y, s.Z, e.X, e.Y, e.Z);
			}
	for (const Line3D &l : driver.lines)
		drawn.emplace(l.start.X, l.start.Y, l.start.Z, l.end.X, l.end.Y, l.end.Z);
	EXPECT_EQ(drawn, edges);
	EXPECT_EQ(driver.materials.back().MaterialType, video::EMT_SOLID);

	EXPECT_EQ(h.toggleBlockBounds(), 2);
	EXPECT_EQ(h.toggleBlockBounds(), 0);
	h.toggleBlockBounds();
	h.disableBlockBounds();
	EXPECT_EQ(h.blockBoundsMode(), 0);

	// Counts and mesh-chunk lines (red) for blocks near the player.
	const struct
	{
		v3s16 node;
		const char *radius, *chunk;
		size_t lines, red;
	} cases[] = {
			{{0, 0, 0}, "1", "2", 48, 12},
			{{-32, -16, 48}, "1", "2", 48, 12},
			{{-17, -1, 63}, "1", "2", 48, 12},
			{{80, -112, 0}, "10", "2", 1452, 363},
			{{-32, -16, 48}, "10", "3", 1452, 161},
			{{0, 0, 0}, "-5", "1", 12, 12},
			{{0, 0, 0}, "abc", "0", 12, 12},
			{{0, 0, 0}, "0", "-7", 12, 12},
	};
	h.toggleBlockBounds();
	h.toggleBlockBounds();
	for (const auto &c : cases) {
		standing = c.node;
		g_settings->set("show_block_bounds_radius_near", c.radius);
		g_settings->set("client_mesh_chunk", c.chunk);
		driver.forget();
		h.drawBlockBounds();
		EXPECT_EQ(driver.lines.size(), c.lines) << c.radius << " " << c.chunk;
		EXPECT_EQ(std::count_if(driver.lines.begin(), driver.lines.end(),
						  [](const Line3D &l) { return l.color == 0xFFFF0000; }),
				(long)c.red)
				<< c.radius << " " << c.chunk;
	}

	// Block X -2 is on a mesh-chunk line of size 2, block X -1 is not.
	standing = v3s16(-32, 0, 0);
	h.setSelectionPos(v3f(0, 0, 0), v3s16(0, 0, 0));
	g_settings->set("show_block_bounds_radius_near", "0");
	g_settings->set("client_mesh_chunk", "2");
	driver.forget();
	h.drawBlockBounds();
	ASSERT_EQ(driver.lines.size(), 12u);
	// The first line runs along z at block x -2, y 0; the fourth at x -1.
	EXPECT_EQ(driver.lines[0].color, 0xFFFF0000);
	EXPECT_EQ(driver.lines[0].start.X, -2 * 160 - 5);
	EXPECT_EQ(driver.lines[6].color, 0xFFFFFF00);
	EXPECT_EQ(driver.lines[6].start.X, -1 * 160 - 5);
}

TEST_F(HudWorld, ElementTypesOfBothLists)
{
	Hud &h = makeHud();
	EXPECT_FALSE(h.hasElementOfType(HUD_ELEM_MINIMAP));
	auto e = std::make_unique<HudElement>();
	e->type = HUD_ELEM_MINIMAP;
	player->local_hud.add(std::move(e));
	auto f = std::make_unique<HudElement>();
	f->type = HUD_ELEM_TEXT;
	const u32 id = player->hud.add(std::move(f));
	EXPECT_TRUE(h.hasElementOfType(HUD_ELEM_MINIMAP));
	EXPECT_TRUE(h.hasElementOfType(HUD_ELEM_TEXT));
	player->hud.remove(id);
	EXPECT_FALSE(h.hasElementOfType(HUD_ELEM_TEXT));
}

TEST_F(HudWorld, CompassQuad)
{
	Hud &h = makeHud();
	auto *buf = h.rotationMeshBuffer();
	ASSERT_EQ(buf->getVertexCount(), 4u);
	ASSERT_EQ(buf->getIndexCount(), 6u);
	const auto *v = static_cast<const video::S3DVertex *>(buf->getVertexBuffer()->getData());
	const v3f positions[] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
	const v2f uvs[] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(v[i].Pos, positions[i]);
		EXPECT_EQ(v[i].TCoords, uvs[i]);
		EXPECT_EQ(v[i].Normal, v3f(0, 0, 1));
	}
	const u16 *idx = static_cast<const u16 *>(buf->getIndexBuffer()->getData());
	EXPECT_EQ(std::vector<u16>(idx, idx + 6), (std::vector<u16>{0, 1, 2, 2, 3, 0}));
	EXPECT_EQ(buf->getMaterial().MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL);
	EXPECT_EQ(buf->getVertexBuffer()->getHardwareMappingHint(), scene::EHM_STATIC);
}

} // namespace
