// The animated image, background image, box and item image elements on the
// recording driver: frames and their clock, nine slices, autoclip, box fill
// and borders with their clips, labels, and the hostile inputs server forms
// can send them.
#include <gtest/gtest.h>

#include <climits>

#include "gui/widgets/gui_animated_image.h"
#include "gui/widgets/gui_background_image.h"
#include "gui/widgets/gui_box.h"
#include "gui/widgets/gui_item_image.h"
#include "script/api/mod_api_util.h"
#include "tests/gui/widgets/item_widget_fixture.h"
#include "tests/support/log_capture.h"

using namespace itemwidgettest;

namespace
{

u64 g_now_ms = 0;
u64 testClock()
{
	return g_now_ms;
}

class ImageElementsTest : public ItemWidgetFixture
{
protected:
	GUIAnimatedImage *animated(video::ITexture *texture, s32 frames, s64 duration, s32 index = 0)
	{
		auto *image = new GUIAnimatedImage(env, env->getRootGUIElement(), -1, core::rect<s32>(10, 10, 74, 74));
		image->drop();
		image->setClock(testClock);
		image->setTexture(texture);
		image->setFrameCount(frames);
		image->setFrameDuration(duration);
		image->setFrameIndex(index);
		return image;
	}
	// The source rectangle of the one image the last frame drew.
	core::rect<s32> drawnSource()
	{
		driver->clearAll();
		env->drawAll();
		EXPECT_EQ(driver->image_draws.size(), 1u);
		return driver->image_draws.empty() ? core::rect<s32>() : driver->image_draws.back().source;
	}
	// Rectangles drawn by a box, in order.
	std::vector<RectDraw> boxRects(core::rect<s32> parent_rect, core::rect<s32> box_rect,
			std::array<s32, 4> widths)
	{
		env->clear();
		driver->clearAll();
		auto *parent = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1, parent_rect);
		parent->drop();
		const std::array<video::SColor, 4> fill{0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404};
		const std::array<video::SColor, 4> borders{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFF00};
		auto *box = new GUIBox(env, parent, -1, box_rect, fill, borders, widths);
		box->drop();
		env->drawAll();
		return driver->all_rects;
	}

	vxtest::StubTileTexture strip{"strip.png", video::ETT_2D, {16, 16}};
	vxtest::StubTileTexture flat{"flat.png", video::ETT_2D, {16, 0}};
};

TEST_F(ImageElementsTest, AnimationAdvancesByItsOwnClock)
{
	// 4 frames of 4 pixels, 100 ms each; 250 ms after the first draw the
	// image is in frame 2 with 50 ms spent there.
	GUIAnimatedImage *image = animated(&strip, 4, 100);
	g_now_ms = 1000;
	EXPECT_EQ(drawnSource(), core::rect<s32>(0, 0, 16, 4));
	g_now_ms = 1250;
	EXPECT_EQ(drawnSource(), core::rect<s32>(0, 0, 16, 4));
	EXPECT_EQ(image->getFrameIndex(), 2);
	EXPECT_EQ(image->getFrameProgress(), 50u);
	g_now_ms = 1300;
	EXPECT_EQ(drawnSource(), core::rect<s32>(0, 8, 16, 12));
	EXPECT_EQ(image->getFrameIndex(), 3);
	EXPECT_EQ(image->getFrameProgress(), 0u);
	// Wraps around.
	g_now_ms = 1400;
	drawnSource();
	EXPECT_EQ(image->getFrameIndex(), 0);
}

TEST_F(ImageElementsTest, FramesWithinTheTexture)
{
	struct Case
	{
		const char *what;
		s32 frames;
		s64 duration;
		s32 index;
		core::rect<s32> source;
	};
	const Case cases[] = {
		{"index beyond the count shows the last frame", 4, 0, 9, {0, 12, 16, 16}},
		{"more frames than pixel rows: one row each", 100, 0, 99, {0, 15, 16, 16}},
		{"count 0 is one frame", 0, 0, 0, {0, 0, 16, 16}},
		{"negative count is one frame", -5, 0, 3, {0, 0, 16, 16}},
		{"negative index is the first", 4, 0, -2, {0, 0, 16, 4}},
		{"duration 0 stands still", 4, 0, 1, {0, 4, 16, 8}},
		{"negative duration stands still", 4, -100, 1, {0, 4, 16, 8}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		env->clear();
		GUIAnimatedImage *image = animated(&strip, c.frames, c.duration, c.index);
		g_now_ms = 5000;
		EXPECT_EQ(drawnSource(), c.source);
		g_now_ms = 9000;
		EXPECT_EQ(drawnSource(), c.source);
		(void)image;
	}
}

TEST_F(ImageElementsTest, NothingWithoutTextureOrHeight)
{
	for (video::ITexture *texture : {static_cast<video::ITexture *>(nullptr), static_cast<video::ITexture *>(&flat)}) {
		env->clear();
		driver->clearAll();
		GUIAnimatedImage *image = animated(texture, 4, 100);
		auto *child = new GUIBox(env, image, -1, core::rect<s32>(0, 0, 5, 5), {}, {}, {});
		child->drop();
		g_now_ms = 100;
		env->drawAll();
		g_now_ms = 300;
		env->drawAll();
		EXPECT_TRUE(driver->image_draws.empty());
		EXPECT_TRUE(driver->all_rects.empty());
	}
}

TEST_F(ImageElementsTest, NineSliceByTheMiddleRectangle)
{
	GUIAnimatedImage *image = animated(&strip, 2, 0, 1);
	image->setMiddleRect(core::rect<s32>(2, 2, -2, -2));
	env->drawAll();
	// Nine pieces, each taken from the second frame (rows 8..16).
	ASSERT_EQ(driver->image_draws.size(), 9u);
	for (const ImageDraw &d : driver->image_draws) {
		EXPECT_GE(d.source.UpperLeftCorner.Y, 8);
		EXPECT_LE(d.source.LowerRightCorner.Y, 16);
	}
}

TEST_F(ImageElementsTest, BoxBordersAndClips)
{
	// Top border 2 outside, left border 2 inside.
	std::vector<RectDraw> r = boxRects({0, 0, 200, 200}, {10, 20, 50, 60}, {2, 0, 0, -2});
	ASSERT_EQ(r.size(), 5u);
	EXPECT_TRUE(r[0].gradient);
	EXPECT_EQ(r[0].pos, core::rect<s32>(12, 20, 50, 60));
	EXPECT_EQ(r[0].clip, core::rect<s32>(10, 20, 50, 60));
	EXPECT_EQ(r[1].pos, core::rect<s32>(10, 18, 50, 20));
	EXPECT_EQ(r[1].color, video::SColor(0xFF0000FF));
	EXPECT_EQ(r[4].pos, core::rect<s32>(10, 20, 12, 60));
	EXPECT_EQ(r[4].color, video::SColor(0xFFFFFF00));
	for (size_t i = 1; i < 5; ++i)
		EXPECT_EQ(r[i].clip, core::rect<s32>(10, 18, 50, 60));

	struct Case
	{
		const char *what;
		core::rect<s32> parent, box;
		std::array<s32, 4> widths;
		core::rect<s32> fill_clip, border_clip;
	};
	const Case cases[] = {
		{"inside its parent", {0, 0, 100, 100}, {20, 20, 60, 60}, {5, 5, 5, 5}, {20, 20, 60, 60}, {15, 15, 65, 65}},
		{"cut by its parent", {0, 0, 40, 40}, {20, 20, 60, 60}, {5, 5, 5, 5}, {20, 20, 40, 40}, {15, 15, 40, 40}},
		{"inside borders", {0, 0, 100, 100}, {20, 20, 60, 60}, {-5, -5, -5, -5}, {20, 20, 60, 60}, {20, 20, 60, 60}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		r = boxRects(c.parent, c.box, c.widths);
		ASSERT_EQ(r.size(), 5u);
		EXPECT_EQ(r[0].clip, c.fill_clip);
		for (size_t i = 1; i < 5; ++i)
			EXPECT_EQ(r[i].clip, c.border_clip);
	}
}

TEST_F(ImageElementsTest, BoxWidthsAtTheEndsOfTheirRange)
{
	for (const std::array<s32, 4> &w : {std::array<s32, 4>{INT_MAX, INT_MAX, INT_MAX, INT_MAX},
				 std::array<s32, 4>{INT_MIN, INT_MIN, INT_MIN, INT_MIN},
				 std::array<s32, 4>{INT_MAX, INT_MIN, INT_MAX, INT_MIN}}) {
		std::vector<RectDraw> r = boxRects({0, 0, 100, 100}, {20, 20, 60, 60}, w);
		ASSERT_EQ(r.size(), 5u);
		for (const RectDraw &d : r) {
			EXPECT_LE(std::abs(d.pos.UpperLeftCorner.X), 1 << 20);
			EXPECT_LE(std::abs(d.pos.LowerRightCorner.Y), 1 << 20);
		}
	}
}

TEST_F(ImageElementsTest, BackgroundImagePlacesAndReportsMissingTextures)
{
	struct Case
	{
		const char *what;
		bool autoclip;
		v2s32 offset;
		core::rect<s32> dest;
	};
	const Case cases[] = {
		{"own rectangle", false, {0, 0}, {30, 30, 60, 50}},
		{"parent's area grown by the offset", true, {5, 7}, {5, 3, 105, 87}},
		{"negative offset shrinks", true, {-5, -5}, {15, 15, 95, 75}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		env->clear();
		driver->clearAll();
		auto *parent = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
				core::rect<s32>(10, 10, 100, 80));
		parent->drop();
		auto *bg = new GUIBackgroundImage(env, parent, -1, core::rect<s32>(20, 20, 50, 40), "bg.png",
				core::rect<s32>(), tsrc, c.autoclip, c.offset);
		bg->drop();
		env->drawAll();
		ASSERT_EQ(driver->image_draws.size(), 1u);
		EXPECT_EQ(driver->image_draws[0].dest, c.dest);
		EXPECT_EQ(driver->image_draws[0].source, core::rect<s32>(0, 0, 16, 16));
		EXPECT_FALSE(driver->image_draws[0].clip.has_value());
	}

	env->clear();
	driver->clearAll();
	vxtest::LogCapture errors(LL_ERROR);
	auto *missing = new GUIBackgroundImage(env, env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 30, 30),
			"missing.png", core::rect<s32>(), tsrc, false, v2s32(0, 0));
	missing->drop();
	auto *child = new GUIBox(env, missing, -1, core::rect<s32>(0, 0, 5, 5), {}, {}, {});
	child->drop();
	env->drawAll();
	env->drawAll();
	EXPECT_TRUE(driver->image_draws.empty());
	EXPECT_TRUE(driver->all_rects.empty());
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{"GUIBackgroundImage::draw() Unable to load texture:",
									  "\tmissing.png", "GUIBackgroundImage::draw() Unable to load texture:",
									  "\tmissing.png"}));
}

TEST_F(ImageElementsTest, UnescapeEnriched)
{
	const std::string esc = "\x1b";
	struct Case
	{
		std::string in, out;
	};
	const Case cases[] = {
		{esc + "(c@#ff0000)word" + esc + "E", "word"},
		{"plain", "plain"},
		{esc + "(T@mod)a" + esc + "Fb" + esc + "E", "ab"},
		{esc + "(c@\\))x", "x"},            // an escaped ')' does not end the sequence
		{"a" + esc + "(unterminated", "a"},  // takes the rest
		{"ab" + esc, "ab"},                  // a lone ESC at the end
		{esc + esc + "z", "z"},
		{"", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(unescape_enriched(c.in), c.out) << c.in;
}

class ItemImageTest : public ItemWidgetFixture
{
protected:
	GUIItemImage *itemImage(const std::string &item, IItemMeshClient *with_client)
	{
		auto *image = new GUIItemImage(env, env->getRootGUIElement(), -1, core::rect<s32>(10, 10, 74, 74), item,
				font, with_client);
		image->drop();
		return image;
	}
};

TEST_F(ItemImageTest, ItemThenWhiteCentredLabel)
{
	GUIItemImage *image = itemImage("t:apple 7", &client);
	image->setText(L"Take");
	env->drawAll();
	EXPECT_EQ(drawnItemImages(), std::vector<std::string>{"apple.png"});
	ASSERT_EQ(font->texts.size(), 2u);
	EXPECT_EQ(font->texts[0].text, L"7");
	EXPECT_EQ(font->texts[1].text, L"Take");
	EXPECT_EQ(font->texts[1].place, core::rect<s32>(10, 10, 74, 74));
	EXPECT_EQ(font->texts[1].color, video::SColor(0xFFFFFFFF));
	EXPECT_TRUE(font->texts[1].hcenter && font->texts[1].vcenter);
	EXPECT_EQ(std::wstring(image->getText()), L"");
}

TEST_F(ItemImageTest, EmptyItemDrawsTheLabelOnlyAndNoClientOnlyTheChildren)
{
	GUIItemImage *empty = itemImage("", &client);
	empty->setText(L"Label");
	env->drawAll();
	EXPECT_TRUE(drawnItemImages().empty());
	ASSERT_EQ(font->texts.size(), 1u);
	EXPECT_EQ(font->texts[0].text, L"Label");

	env->clear();
	font->texts.clear();
	driver->clearAll();
	GUIItemImage *orphan = itemImage("t:apple", nullptr);
	orphan->setText(L"Label");
	auto *child = new GUIBox(env, orphan, -1, core::rect<s32>(0, 0, 5, 5), {}, {}, {});
	child->drop();
	env->drawAll();
	EXPECT_TRUE(drawnItemImages().empty());
	EXPECT_TRUE(font->texts.empty());
	EXPECT_EQ(driver->all_rects.size(), 5u);
}

TEST_F(ItemImageTest, ItemStringsFromServersNeverEscapeDraw)
{
	struct Case
	{
		const char *what;
		std::string item;
		bool logs;
	};
	const Case cases[] = {
		{"text after a quoted name", "\"t:apple\"junk 3", true},
		{"retired item kind", "MBOItem 1", true},
		{"legacy material out of range", "MaterialItem2 60000 1", true},
		{"count above 65535", "t:apple 70000", false},
		{"wear as text", "t:pick 1 lots", false},
		{"unknown item", "t:nothing", false},
		{"megabyte of metadata", "t:apple 1 0 \"" + std::string(1 << 20, 'm') + "\"", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		env->clear();
		vxtest::LogCapture errors(LL_ERROR);
		itemImage(c.item, &client)->setText(L"L");
		EXPECT_NO_THROW(env->drawAll());
		EXPECT_NO_THROW(env->drawAll());
		EXPECT_EQ(errors.lines().size(), c.logs ? 1u : 0u);
	}
}

} // namespace
