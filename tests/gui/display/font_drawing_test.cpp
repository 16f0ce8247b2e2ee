// The program's FreeType fonts and labels drawn by the OpenGL 3 driver on
// llvmpipe, read back through the driver's screenshot: red text with its
// shadow, centred lines, a clipped line, a fallback CJK glyph among the
// main face's (each also against a committed reference, 2 per channel),
// and a label's override colour and backgrounds probed at named pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "base/text/enriched_string.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/static_text.h"
#include "tests/support/gl_frame.h"

namespace
{

using engine::s32;
using engine::u32;
using engine::video::SColor;
using fonts::FontFace;
using fonts::FreeTypeFont;
using FontRect = engine::core::rect<s32>;

const char *const k_gl_dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const k_gl_cjk_face = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
// Two per channel, as 2 of 255.
const char *const k_font_shot_fuzz = "0.8%";

// The smallest rectangle holding the pixels of region that pass, or an
// empty one (upper left (INT_MAX, INT_MAX)) when none does.
FontRect inkBox(const vxtest::GlFrame &gl, const FontRect &region, const std::function<bool(SColor)> &ink)
{
	FontRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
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

u32 inkCount(const vxtest::GlFrame &gl, const FontRect &region, const std::function<bool(SColor)> &ink)
{
	u32 n = 0;
	for (s32 y = region.UpperLeftCorner.Y; y < region.LowerRightCorner.Y; ++y)
		for (s32 x = region.UpperLeftCorner.X; x < region.LowerRightCorner.X; ++x)
			n += ink(gl.at(x, y));
	return n;
}

bool brightInk(SColor c)
{
	return c.getRed() > 96;
}

class FontDrawing : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(gl.device, nullptr);
		face = FontFace::loadFace(k_gl_dejavu_sans);
		ASSERT_NE(face, nullptr);
	}
	void TearDown() override
	{
		for (FreeTypeFont *f : made)
			f->drop();
		if (face)
			face->drop();
	}
	FreeTypeFont *font(FontFace *from, u32 size, u32 shadow_offset = 0)
	{
		FreeTypeFont *f = FreeTypeFont::createTTFont(gl.driver, from, size, true, true, shadow_offset);
		if (f)
			made.push_back(f);
		return f;
	}
	void expectLikeReference(const char *name)
	{
		if (!vxtest::GlFrame::haveCompare())
			return;
		const std::string problem =
				gl.compareWithReference(std::string("tests/gui/display/references/") + name, k_font_shot_fuzz);
		EXPECT_EQ(problem, "");
	}

	vxtest::GlFrame gl{160, 64};
	FontFace *face = nullptr;
	std::vector<FreeTypeFont *> made;
};

TEST_F(FontDrawing, RedHelloWithItsShadowDownAndRight)
{
	FreeTypeFont *hello = font(face, 16, 2);
	ASSERT_NE(hello, nullptr);
	const SColor paper(255, 200, 200, 200);
	gl.begin(paper);
	hello->draw(EnrichedString(L"Hello", SColor(255, 255, 0, 0)), FontRect(8, 8, 150, 60));
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();

	const FontRect all(0, 0, 160, 64);
	const FontRect red = inkBox(gl, all, [](SColor c) { return int(c.getRed()) - int(c.getGreen()) > 80; });
	// Black at alpha 127 over the grey: darker, still grey.
	const FontRect shadow = inkBox(gl, all, [](SColor c) {
		return c.getRed() < 150 && std::abs(int(c.getRed()) - int(c.getGreen())) < 12;
	});
	ASSERT_LT(red.UpperLeftCorner.X, INT_MAX) << "no red ink";
	ASSERT_LT(shadow.UpperLeftCorner.X, INT_MAX) << "no shadow";
	const s32 width = static_cast<s32>(hello->getDimension(L"Hello").Width);
	EXPECT_NEAR(red.getWidth(), width, 3);
	EXPECT_NEAR(red.UpperLeftCorner.X, 8, 2);
	EXPECT_NEAR(shadow.LowerRightCorner.X - red.LowerRightCorner.X, 2, 1);
	EXPECT_NEAR(shadow.LowerRightCorner.Y - red.LowerRightCorner.Y, 2, 1);
	EXPECT_GE(shadow.UpperLeftCorner.X, red.UpperLeftCorner.X);
	expectLikeReference("font_hello_shadow.png");
}

TEST_F(FontDrawing, CentredLinesStartAtTheWidestLinesX)
{
	FreeTypeFont *f = font(face, 16);
	ASSERT_NE(f, nullptr);
	gl.begin(SColor(255, 0, 0, 0));
	const std::wstring text = L"WWWWWW\nI";
	f->draw(EnrichedString(text, SColor(255, 255, 255, 255)), FontRect(0, 0, 160, 64), true, true);
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();

	const s32 lh = static_cast<s32>(f->getLineHeight());
	const s32 width = static_cast<s32>(f->getDimension(text.c_str()).Width);
	const s32 top = (64 - 2 * lh) / 2;
	const FontRect first = inkBox(gl, FontRect(0, top, 160, top + lh), brightInk);
	const FontRect second = inkBox(gl, FontRect(0, top + lh, 160, top + 2 * lh), brightInk);
	ASSERT_LT(first.UpperLeftCorner.X, INT_MAX);
	ASSERT_LT(second.UpperLeftCorner.X, INT_MAX);
	EXPECT_NEAR(first.UpperLeftCorner.X, (160 - width) / 2, 2) << "the widest line is centred";
	// "I" starts where the W row starts (their bearings apart), not at the
	// middle of the box.
	EXPECT_NEAR(second.UpperLeftCorner.X, first.UpperLeftCorner.X, 3);
	EXPECT_LT(second.LowerRightCorner.X, 80 - 10);
	expectLikeReference("font_centred_lines.png");
}

TEST_F(FontDrawing, ClippedLineLeavesNoInkPastTheClip)
{
	FreeTypeFont *f = font(face, 16);
	ASSERT_NE(f, nullptr);
	const EnrichedString line(L"abcdefghij", SColor(255, 255, 255, 255));
	gl.begin(SColor(255, 0, 0, 0));
	f->draw(line, FontRect(4, 4, 160, 64));
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
	ASSERT_GT(inkCount(gl, FontRect(40, 0, 160, 64), brightInk), 20u) << "unclipped, the line reaches past x 40";

	const FontRect clip(0, 0, 40, 64);
	gl.begin(SColor(255, 0, 0, 0));
	f->draw(line, FontRect(4, 4, 160, 64), false, false, &clip);
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
	EXPECT_EQ(inkCount(gl, FontRect(40, 0, 160, 64), brightInk), 0u);
	EXPECT_GT(inkCount(gl, FontRect(0, 0, 40, 64), brightInk), 20u);
	expectLikeReference("font_clipped_line.png");
}

TEST_F(FontDrawing, FallbackGlyphSitsBetweenTheMainFacesGlyphs)
{
	FontFace *cjkFace = FontFace::loadFace(k_gl_cjk_face);
	ASSERT_NE(cjkFace, nullptr);
	FreeTypeFont *cjk = font(cjkFace, 16);
	cjkFace->drop();
	FreeTypeFont *main = font(face, 16);
	ASSERT_NE(cjk, nullptr);
	ASSERT_NE(main, nullptr);
	ASSERT_TRUE(main->setFallback(cjk));
	gl.begin(SColor(255, 0, 0, 0));
	main->draw(EnrichedString(L"a\u4E2Db", SColor(255, 255, 255, 255)), FontRect(4, 4, 160, 64));
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();

	const s32 a = static_cast<s32>(main->getDimension(L"a").Width);
	const s32 middle = static_cast<s32>(main->getDimension(L"\u4E2D").Width);
	const s32 b = static_cast<s32>(main->getDimension(L"b").Width);
	// The ideograph: a tall box with a bar through it, much ink in its cell.
	const FontRect glyph = inkBox(gl, FontRect(4 + a, 0, 4 + a + middle, 64), brightInk);
	ASSERT_LT(glyph.UpperLeftCorner.X, INT_MAX) << "no fallback glyph";
	EXPECT_GE(glyph.getHeight(), 12);
	EXPECT_GE(glyph.getWidth(), 10);
	EXPECT_GT(inkCount(gl, FontRect(4, 0, 4 + a, 64), brightInk), 10u) << "the a";
	EXPECT_GT(inkCount(gl, FontRect(4 + a + middle, 0, 4 + a + middle + b, 64), brightInk), 10u) << "the b";
	expectLikeReference("font_fallback_glyph.png");
}

// Labels in the GL driver's own GUI environment with a 16 px DejaVu font.
class LabelDrawing : public FontDrawing
{
protected:
	void SetUp() override
	{
		FontDrawing::SetUp();
		if (HasFatalFailure())
			return;
		env = gl.device->getGUIEnvironment();
		label_font = font(face, 16);
		ASSERT_NE(label_font, nullptr);
		env->getSkin()->setFont(label_font);
		env->getSkin()->setColor(engine::gui::EGDC_3D_FACE, k_label_face);
	}
	void drawGui()
	{
		gl.begin(k_label_clear);
		env->drawAll();
		ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();
	}

	const SColor k_label_clear{255, 0, 0, 0};
	const SColor k_label_face{255, 90, 100, 110};
	engine::gui::IGUIEnvironment *env = nullptr;
	FreeTypeFont *label_font = nullptr;
};

TEST_F(LabelDrawing, OverrideColourRecoloursOnlyTheLeadingDefaultRun)
{
	// Full blocks: every probe at a block's middle is the pure colour.
	widgets::StaticText *label = widgets::StaticText::add(env, L"\u2588\u2588\x1b(c@#ff0000)\u2588\u2588",
			FontRect(10, 10, 150, 40), false, false);
	const SColor green(255, 0, 255, 0), red(255, 255, 0, 0);
	label->setOverrideColor(green);
	const s32 advance = static_cast<s32>(label_font->getDimension(L"\u2588").Width);
	const s32 y = 10 + static_cast<s32>(label_font->getLineHeight()) / 2;
	const SColor expected[4] = {green, green, red, red};
	for (bool enable : {true, false}) {
		SCOPED_TRACE(enable ? "override colour" : "enableOverrideColor(false) changes nothing");
		label->enableOverrideColor(enable);
		drawGui();
		for (s32 i = 0; i < 4; ++i)
			EXPECT_EQ(gl.probe(10 + advance * i + advance / 2, y, expected[i]), "") << "block " << i;
	}
}

TEST_F(LabelDrawing, BackgroundByHandShowsOneFrameAColourStays)
{
	widgets::StaticText *label = widgets::StaticText::add(env, L"x", FontRect(10, 10, 150, 40), false, false);
	// A pixel of the label that the text does not cover.
	const u32 px = 140, py = 35;
	label->setDrawBackground(true);
	drawGui();
	EXPECT_EQ(gl.probe(px, py, k_label_face), "") << "first frame: the skin's face";
	drawGui();
	EXPECT_EQ(gl.probe(px, py, k_label_clear), "") << "second frame: no background";

	const SColor blue(255, 20, 40, 220);
	label->setBackgroundColor(blue);
	for (int frame = 0; frame < 2; ++frame) {
		drawGui();
		EXPECT_EQ(gl.probe(px, py, blue), "") << "frame " << frame;
	}
	EXPECT_EQ(gl.probe(5, 5, k_label_clear), "") << "outside the label";
}

} // namespace
