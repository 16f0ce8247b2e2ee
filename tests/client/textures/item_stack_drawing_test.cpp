// Item stacks drawn on a driver and font that record their calls: which
// path an item takes, how mesh items turn and when their clocks start
// again, the wear bar's colours and place, and where the count goes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"

using namespace vxtest;

namespace
{

class DrawRecorder : public video::CNullDriver
{
public:
	DrawRecorder() : CNullDriver(nullptr, core::dimension2d<u32>(640, 480)) {}

	struct Image
	{
		const video::ITexture *texture;
		core::rect<s32> dest;
		bool coloured;
		video::SColor colour;
	};
	struct Rectangle
	{
		video::SColor colour;
		core::rect<s32> area;
	};

	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &destRect,
			const core::rect<s32> &, const core::rect<s32> *, const video::SColor *const colors,
			bool) override
	{
		images.push_back({texture, destRect, colors != nullptr,
				colors ? colors[0] : video::SColor(0)});
	}
	void draw2DRectangle(video::SColor color, const core::rect<s32> &pos,
			const core::rect<s32> *) override
	{
		rectangles.push_back({color, pos});
	}
	void drawMeshBuffer(const scene::IMeshBuffer *mb) override
	{
		buffers.push_back(mb);
		worlds.push_back(getLastTransform(video::ETS_WORLD));
	}
	void clearBuffers(u16 flag, video::SColor, f32, u8) override { clears.push_back(flag); }

	std::vector<Image> images;
	std::vector<Rectangle> rectangles;
	std::vector<const scene::IMeshBuffer *> buffers;
	std::vector<core::matrix4> worlds;
	std::vector<u16> clears;
};

// Each character 6 x 10 pixels.
class RecordingFont : public gui::IGUIFont
{
public:
	struct Text
	{
		std::wstring text;
		core::rect<s32> place;
	};
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position,
			video::SColor, bool, bool, const core::rect<s32> *) override
	{
		texts.push_back({std::wstring(text.c_str()), position});
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		measured.push_back(text);
		return core::dimension2d<u32>(6 * (u32)std::wstring(text).size(), 10);
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}

	std::vector<Text> texts;
	mutable std::vector<std::wstring> measured;
};

class ItemDrawing : public ::testing::Test
{
protected:
	ItemDrawing()
	{
		if (!g_settings)
			own_settings.reset(Settings::createLayer(SL_GLOBAL));
		holdExtrusionMeshCache();
		resetItemRotationTimes();
		textures.images = {{"apple.png", {16, 16}}, {"apple_over.png", {16, 16}},
				{"pick.png", {16, 16}}, {"stone.png", {16, 16}}, {"no_texture.png", {16, 16}}};
		ItemDefinition apple;
		apple.name = "t:apple";
		apple.type = ITEM_CRAFT;
		apple.inventory_image.name = "apple.png";
		apple.inventory_overlay.name = "apple_over.png";
		apple.color = video::SColor(255, 10, 20, 30);
		client.addItem(apple);
		ItemDefinition pick;
		pick.name = "t:pick";
		pick.type = ITEM_TOOL;
		pick.inventory_image.name = "pick.png";
		client.addItem(pick);
		ItemDefinition bare;
		bare.name = "t:bare";
		bare.type = ITEM_CRAFT;
		client.addItem(bare);
		for (const char *name : {"t:stone", "t:stone2"}) {
			ContentFeatures stone;
			stone.name = name;
			for (TileDef &t : stone.tiledef)
				t.name = "stone.png";
			client.addNode(std::move(stone));
		}
		client.fillVisuals();
	}
	~ItemDrawing() override
	{
		releaseExtrusionMeshCache();
		if (g_settings)
			g_settings->remove("inventory_items_animations");
		driver->drop();
		font->drop();
	}

	void draw(const ItemStack &stack, ItemRotationKind kind = ROTATE_NONE,
			core::rect<s32> rect = core::rect<s32>(0, 0, 64, 64),
			const core::rect<s32> *clip = nullptr)
	{
		drawItemStack(driver, font, stack, rect, clip, &client, kind);
	}
	ItemStack stack(const std::string &name, u16 count = 1, u16 wear = 0)
	{
		return ItemStack(name, count, wear, client.getItemDefManager());
	}

	std::unique_ptr<Settings> own_settings;
	DrawRecorder *driver = new DrawRecorder();
	RecordingFont *font = new RecordingFont();
	TileTextureTable textures;
	ItemMeshTestClient client{&textures};
};

TEST_F(ItemDrawing, EmptyStackDrawsNothing)
{
	draw(ItemStack());
	EXPECT_TRUE(driver->images.empty());
	EXPECT_TRUE(driver->rectangles.empty());
	EXPECT_TRUE(driver->buffers.empty());
	EXPECT_TRUE(font->texts.empty());
}

TEST_F(ItemDrawing, FlatImageWithStackColourThenOverlay)
{
	draw(stack("t:apple"));
	ASSERT_EQ(driver->images.size(), 2u);
	EXPECT_EQ(driver->images[0].texture->getName().getPath(), "apple.png");
	EXPECT_TRUE(driver->images[0].coloured);
	EXPECT_EQ(driver->images[0].colour, video::SColor(255, 10, 20, 30));
	EXPECT_EQ(driver->images[1].texture->getName().getPath(), "apple_over.png");
	EXPECT_FALSE(driver->images[1].coloured);
	EXPECT_EQ(driver->images[0].dest, core::rect<s32>(0, 0, 64, 64));
	EXPECT_TRUE(driver->buffers.empty());

	// With animations on, an image item in a turning kind shows its mesh.
	g_settings->set("inventory_items_animations", "true");
	driver->images.clear();
	draw(stack("t:apple"), ROTATE_SELECTED);
	EXPECT_EQ(driver->buffers.size(), 2u);
	EXPECT_TRUE(driver->images.empty());
	ASSERT_EQ(driver->clears.size(), 1u);
	EXPECT_EQ(driver->clears[0], video::ECBF_DEPTH);
	// ... but not in the still kind.
	draw(stack("t:apple"), ROTATE_NONE);
	EXPECT_EQ(driver->buffers.size(), 2u);
	EXPECT_EQ(driver->images.size(), 2u);

	// An item without any image shows the missing-texture image in white.
	driver->images.clear();
	draw(stack("t:bare"));
	ASSERT_EQ(driver->images.size(), 1u);
	EXPECT_EQ(driver->images[0].texture->getName().getPath(), "no_texture.png");
	EXPECT_EQ(driver->images[0].colour, video::SColor(0xFFFFFFFF));
}

TEST_F(ItemDrawing, NodeItemsDrawTheirMeshWithAnimationsOff)
{
	draw(stack("t:stone"));
	ItemMesh *mesh = client.visuals().getItemMesh(stack("t:stone"), &client);
	ASSERT_EQ(driver->buffers.size(), mesh->mesh->getMeshBufferCount());
	EXPECT_TRUE(driver->images.empty());
	// Not turning: the world transform is the identity.
	EXPECT_EQ(driver->worlds[0], core::matrix4());
	// Shaded by direction, from the stack colour, once.
	ASSERT_TRUE(mesh->buffer_info[0].color_applied);
	EXPECT_EQ(mesh->buffer_info[0].applied_color, video::SColor(0xFFFFFFFF));
}

TEST_F(ItemDrawing, TurningClocksStartAgainForAnotherMesh)
{
	g_settings->set("inventory_items_animations", "true");
	// With the default speed the angle grows 0.072 degrees a millisecond
	// from the kind's start; a clock that starts now gives exactly the
	// identity.
	auto world_after = [&](const ItemStack &s, ItemRotationKind kind) {
		draw(s, kind);
		return driver->worlds.back();
	};
	auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
	const core::matrix4 identity;
	EXPECT_EQ(world_after(stack("t:stone"), ROTATE_SELECTED), identity);
	EXPECT_EQ(world_after(stack("t:stone2"), ROTATE_HOVERED), identity);
	wait();
	// The same mesh again: its clock runs on, in each kind separately.
	EXPECT_NE(world_after(stack("t:stone"), ROTATE_SELECTED), identity);
	EXPECT_NE(world_after(stack("t:stone2"), ROTATE_HOVERED), identity);
	// Another mesh in a kind starts that kind's clock again.
	EXPECT_EQ(world_after(stack("t:stone2"), ROTATE_SELECTED), identity);
	wait();
	EXPECT_NE(world_after(stack("t:stone2"), ROTATE_SELECTED), identity);
	// An empty stack forgets the kind's mesh: the same mesh starts again.
	draw(ItemStack(), ROTATE_SELECTED);
	EXPECT_EQ(world_after(stack("t:stone2"), ROTATE_SELECTED), identity);
	// The shared kind follows the process clock; the still kind never turns.
	EXPECT_EQ(world_after(stack("t:stone"), ROTATE_NONE), identity);
	// Animations off: no kind turns.
	g_settings->set("inventory_items_animations", "false");
	wait();
	EXPECT_EQ(world_after(stack("t:stone2"), ROTATE_SELECTED), identity);
}

TEST_F(ItemDrawing, DefaultWearBarColours)
{
	struct Case
	{
		u16 wear;
		video::SColor colour;
	};
	const Case cases[] = {
			{1, video::SColor(255, 10, 255, 0)},
			{32768, video::SColor(255, 255, 201, 0)},
			{65535, video::SColor(255, 255, 0, 0)},
			// i = 245 and 500: the top of the green ramp and the last step
			// before the red end.
			{26814, video::SColor(255, 255, 255, 0)},
			{54667, video::SColor(255, 255, 1, 0)},
			// i = 505: held at the last step below 511.
			{55160, video::SColor(255, 255, 0, 0)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.wear);
		driver->rectangles.clear();
		draw(stack("t:pick", 1, c.wear));
		ASSERT_EQ(driver->rectangles.size(), 2u);
		EXPECT_EQ(driver->rectangles[0].colour, c.colour);
		EXPECT_EQ(driver->rectangles[1].colour, video::SColor(255, 0, 0, 0));
	}
	// x 4..60, y 56..60 in a 64 x 64 slot; half worn splits at the middle.
	driver->rectangles.clear();
	draw(stack("t:pick", 1, 32768));
	EXPECT_EQ(driver->rectangles[0].area, core::rect<s32>(4, 56, 31, 60));
	EXPECT_EQ(driver->rectangles[1].area, core::rect<s32>(31, 56, 60, 60));
	// No bar for a new tool or a non-tool.
	driver->rectangles.clear();
	draw(stack("t:pick", 1, 0));
	draw(stack("t:apple"));
	EXPECT_TRUE(driver->rectangles.empty());
}

TEST_F(ItemDrawing, WearBarParametersOfTheStack)
{
	ItemStack pick = stack("t:pick", 1, 16384);
	pick.metadata.setWearBarParams(WearBarParams({{0.0f, video::SColor(0xFF0000FF)}},
			WearBarParams::BLEND_MODE_CONSTANT));
	draw(pick);
	ASSERT_EQ(driver->rectangles.size(), 2u);
	EXPECT_EQ(driver->rectangles[0].colour, video::SColor(0xFF0000FF));
}

TEST_F(ItemDrawing, CountTextAndItsPlace)
{
	struct Case
	{
		u16 count;
		const char *count_meta;
		const char *alignment;
		const wchar_t *text; // null: nothing drawn
		core::rect<s32> place;
	};
	// Slot (0, 0)-(64, 64); text 6 px a character, 10 high.
	const Case cases[] = {
			{1, "", "", nullptr, {}},
			{5, "", "", L"5", {58, 54, 64, 64}},
			{12, "", "0", L"12", {52, 54, 64, 64}},
			{1, "abc", "", L"abc", {46, 54, 64, 64}},
			{5, "abc", "", L"abc", {46, 54, 64, 64}},
			// 5 = left, top.
			{5, "", "5", L"5", {0, 0, 6, 10}},
			// 10 = centred both ways: (64 - 6) / 2 = 29, (64 - 10) / 2 = 27.
			{5, "", "10", L"5", {29, 27, 35, 37}},
			// Right, bottom spelled out; text after the number is ignored.
			{5, "", "15 px", L"5", {58, 54, 64, 64}},
			// Not a number: as 0. Negative: all bits set, right and bottom.
			{5, "", "left", L"5", {58, 54, 64, 64}},
			{5, "", "-1", L"5", {58, 54, 64, 64}},
			// Colour escapes are left out of the measure, kept in the text.
			{1, "\x1b(c@#ff0000)ab", "", L"\x1b(c@#ff0000)ab", {52, 54, 64, 64}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.count_meta) + " / " + c.alignment + " / " + std::to_string(c.count));
		font->texts.clear();
		ItemStack s = stack("t:apple", c.count);
		s.metadata.setString("count_meta", c.count_meta);
		s.metadata.setString("count_alignment", c.alignment);
		draw(s);
		if (!c.text) {
			EXPECT_TRUE(font->texts.empty());
			continue;
		}
		ASSERT_EQ(font->texts.size(), 1u);
		EXPECT_EQ(font->texts[0].text, c.text);
		EXPECT_EQ(font->texts[0].place, c.place);
	}
	// No font, no text, and no trouble.
	ItemStack five = stack("t:apple", 5);
	drawItemStack(driver, nullptr, five, core::rect<s32>(0, 0, 64, 64), nullptr, &client,
			ROTATE_NONE);
}

TEST_F(ItemDrawing, HugeCountMeta)
{
	ItemStack s = stack("t:apple", 1);
	std::string text(65536, 'x');
	for (size_t i = 0; i < text.size(); i += 100)
		text.replace(i, 3, "\x1b(c");
	s.metadata.setString("count_meta", text);
	draw(s);
	ASSERT_EQ(font->texts.size(), 1u);
	EXPECT_EQ(font->texts[0].place.LowerRightCorner, core::vector2d<s32>(64, 64));
}

TEST_F(ItemDrawing, ClippedAwayMeshDrawsNoBuffers)
{
	const core::rect<s32> clip(100, 100, 200, 200);
	draw(stack("t:stone"), ROTATE_NONE, core::rect<s32>(0, 0, 64, 64), &clip);
	EXPECT_TRUE(driver->buffers.empty());
	// An empty slot rectangle draws no image either.
	draw(stack("t:apple"), ROTATE_NONE, core::rect<s32>(10, 10, 10, 40));
	EXPECT_TRUE(driver->images.empty());
}

} // namespace
