#include "gui/widgets/static_text.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "gui/fonts/freetype_font.h"
#include "tests/gui/fonts/font_test_driver.h"

namespace
{
using widgets::StaticText;

// A GUI environment over the recording driver with a DejaVu font of 16 px
// as every label's font.
class StaticTextTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		driver = new fonttest::FontTestDriver();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		face = fonts::FontFace::loadFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
		font = fonts::FreeTypeFont::createTTFont(driver, face, 16, true, true);
		ASSERT_NE(font, nullptr);
		env->getSkin()->setFont(font);
	}
	void TearDown() override
	{
		env->drop();
		font->drop();
		face->drop();
		driver->drop();
	}
	s32 width(const wchar_t *text) const { return static_cast<s32>(font->getDimension(text).Width); }

	fonttest::FontTestDriver *driver = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	fonts::FontFace *face = nullptr;
	fonts::FreeTypeFont *font = nullptr;
};

struct WrapCase
{
	const char *name;
	std::wstring text;
	bool wrap;
	bool rtl;
	bool border;
	std::wstring expected;
};

TEST_F(StaticTextTest, BreaksLinesByWidthDirectionAndBorder)
{
	// Room for "aaa bbb" but not for the third word.
	const s32 w = width(L"aaa bbb") + 2;
	const s32 inset = 2 * env->getSkin()->getSize(gui::EGDS_TEXT_DISTANCE_X);
	ASSERT_LT(w, width(L"aaa bbb ccc"));
	const WrapCase cases[] = {
		{"three words", L"aaa bbb ccc", true, false, false, L"aaa bbb\nccc"},
		{"soft hyphen", L"abc\u00ADdefghijklmnop", true, false, false, L"abc-\n\u00ADdefghijklmnop"},
		{"long word alone", L"aa mmmmmmmmmmmmmmmmm b", true, false, false, L"aa\nmmmmmmmmmmmmmmmmm\nb"},
		{"spaces before a long word dropped", L"   mmmmmmmmmmmmmmmmm", true, false, false, L"mmmmmmmmmmmmmmmmm"},
		{"leading line feed wrapped", L"\naaa", true, false, false, L"aaa"},
		{"leading line feed kept unwrapped", L"\naaa", false, false, false, L"\naaa"},
		{"CR LF wrapped: two breaks", L"aaa\r\nbbb", true, false, false, L"aaa\n\nbbb"},
		{"CR LF unwrapped", L"aaa\r\nbbb", false, false, false, L"aaa\r\nbbb"},
		{"right to left", L"aaa bbb ccc", true, true, false, L"bbb ccc\naaa"},
		{"border inset", L"aaa bbb ccc", true, false, true, L"aaa bbb\nccc"},
		{"empty", L"", true, false, false, L""},
		{"only spaces", L"   ", true, false, false, L"   "},
	};
	for (const WrapCase &c : cases) {
		SCOPED_TRACE(c.name);
		const s32 element_width = c.border ? w + inset : w;
		StaticText *label = StaticText::add(env, c.text, core::rect<s32>(0, 0, element_width, 100), c.border, c.wrap);
		label->setRightToLeft(c.rtl);
		EXPECT_EQ(label->getBrokenText().getString(), c.expected);
		label->remove();
	}
}

TEST_F(StaticTextTest, TinyWidthsAndLongTextsEnd)
{
	std::wstring long_text;
	for (int i = 0; i < 20000; ++i)
		long_text += (i % 7 == 6) ? L' ' : static_cast<wchar_t>(L'a' + i % 26);
	for (s32 w : {0, 1}) {
		for (bool rtl : {false, true}) {
			StaticText *label = StaticText::add(env, long_text, core::rect<s32>(0, 0, w, 50), false, true);
			label->setRightToLeft(rtl);
			// Every word ends up on a line of its own.
			EXPECT_EQ(std::count(label->getBrokenText().getString().begin(),
					label->getBrokenText().getString().end(), L'\n'), 20000 / 7);
			label->draw();
			label->remove();
		}
	}
}

TEST_F(StaticTextTest, HeightWidthAndTypes)
{
	StaticText *label = StaticText::add(env, L"aaa bbb ccc", core::rect<s32>(0, 0, width(L"aaa bbb") + 2, 100));
	EXPECT_EQ(label->getTextHeight(), static_cast<s32>(2 * font->getLineHeight()));
	EXPECT_EQ(label->getTextWidth(), width(L"aaa bbb"));
	EXPECT_TRUE(label->hasType(gui::EGUIET_STATIC_TEXT));
	EXPECT_TRUE(label->hasType(static_cast<gui::EGUI_ELEMENT_TYPE>(14)));
	EXPECT_FALSE(label->hasType(static_cast<gui::EGUI_ELEMENT_TYPE>(1)));
	EXPECT_EQ(std::wstring(label->getText()), L"aaa bbb ccc");
}

TEST_F(StaticTextTest, OverrideColourRecoloursOnlyTheLeadingDefaultRun)
{
	const video::SColor red(255, 255, 0, 0), green(255, 0, 255, 0);
	StaticText *label = StaticText::add(env, L"ab\x1b(c@#ff0000)cd", core::rect<s32>(0, 0, 300, 50), false, false);
	ASSERT_EQ(label->getBrokenText().getString(), L"abcd");
	label->setOverrideColor(green);
	const auto &colors = label->getBrokenText().getColors();
	ASSERT_EQ(colors.size(), 4u);
	EXPECT_EQ(colors[0], green);
	EXPECT_EQ(colors[1], green);
	EXPECT_EQ(colors[2], red);
	EXPECT_EQ(colors[3], red);
	label->enableOverrideColor(false);
	EXPECT_TRUE(label->isOverrideColorEnabled());
	EXPECT_EQ(label->getActiveColor(), green);

	// Drawn: the green run and the red run, in one batch each.
	label->draw();
	std::vector<u32> drawn;
	for (const fonttest::BatchCall &call : driver->calls)
		drawn.push_back(call.color.color);
	EXPECT_NE(std::find(drawn.begin(), drawn.end(), green.color), drawn.end());
	EXPECT_NE(std::find(drawn.begin(), drawn.end(), red.color), drawn.end());
}

TEST_F(StaticTextTest, BackgroundByHandLastsOneFrameAColourStays)
{
	StaticText *label = StaticText::add(env, L"text", core::rect<s32>(10, 10, 200, 40), false, false);
	label->setDrawBackground(true);
	label->draw();
	label->draw();
	EXPECT_EQ(driver->rects.size(), 1u) << "one frame of background";
	EXPECT_EQ(driver->rects[0].second, env->getSkin()->getColor(gui::EGDC_3D_FACE));

	driver->rects.clear();
	label->setBackgroundColor(video::SColor(255, 1, 2, 3));
	label->draw();
	label->draw();
	ASSERT_EQ(driver->rects.size(), 2u);
	EXPECT_EQ(driver->rects[1].second, video::SColor(255, 1, 2, 3));
	EXPECT_EQ(driver->rects[1].first, core::rect<s32>(10, 10, 200, 40));
}

TEST_F(StaticTextTest, BorderMovesTheTextRightNotDown)
{
	StaticText *plain = StaticText::add(env, L"x", core::rect<s32>(0, 0, 200, 40), false, false);
	plain->draw();
	ASSERT_EQ(driver->calls.size(), 1u);
	const core::vector2d<s32> at = driver->calls.back().positions[0];
	plain->remove();
	driver->calls.clear();
	StaticText *bordered = StaticText::add(env, L"x", core::rect<s32>(0, 0, 200, 40), true, false);
	bordered->draw();
	ASSERT_FALSE(driver->calls.empty());
	const core::vector2d<s32> moved = driver->calls.back().positions[0];
	EXPECT_EQ(moved.X - at.X, env->getSkin()->getSize(gui::EGDS_TEXT_DISTANCE_X));
	EXPECT_EQ(moved.Y, at.Y);
}

TEST_F(StaticTextTest, AlignmentMovesTheWholeBlock)
{
	const fonts::GlyphRecord *w = font->getGlyph(font->getGlyphIndexByChar(U'W'));
	const s32 block_w = width(L"WWW");
	const s32 block_h = static_cast<s32>(2 * font->getLineHeight());
	struct AlignCase
	{
		gui::EGUI_ALIGNMENT h, v;
		s32 x, y; // the block's corner inside (10, 20)-(210, 120)
	};
	const AlignCase cases[] = {
		{gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT, 10, 20},
		{gui::EGUIA_LOWERRIGHT, gui::EGUIA_LOWERRIGHT, 210 - block_w, 120 - block_h},
		{gui::EGUIA_CENTER, gui::EGUIA_CENTER, 110 - block_w / 2, 70 - block_h / 2},
	};
	for (const AlignCase &c : cases) {
		driver->calls.clear();
		StaticText *label = StaticText::add(env, L"WWW\nW", core::rect<s32>(10, 20, 210, 120), false, false);
		label->setTextAlignment(c.h, c.v);
		label->draw();
		ASSERT_EQ(driver->calls.size(), 1u);
		const auto &pos = driver->calls[0].positions;
		ASSERT_EQ(pos.size(), 4u);
		EXPECT_EQ(pos[0].X, c.x + w->offset.X);
		EXPECT_EQ(pos[3].X, c.x + w->offset.X) << "the short line starts where the long one does";
		EXPECT_EQ(pos[0].Y, c.y + font->getAscender() / 64 - w->offset.Y);
		label->remove();
	}
}

TEST_F(StaticTextTest, CutShortEscapesAndHugeLabelsAreDrawn)
{
	for (const std::wstring &text : {std::wstring(L"ab\x1b(c@#ff"), std::wstring(L"\x1b(c@red"),
			std::wstring(L"a\x1b"), std::wstring(L"\x1b(c@#00ff00)\x1b(c@"), std::wstring(100000, L'w')}) {
		for (bool rtl : {false, true}) {
			StaticText *label = StaticText::add(env, text, core::rect<s32>(0, 0, 300, 50), false, true);
			label->setRightToLeft(rtl);
			label->draw();
			EXPECT_LE(label->getBrokenText().size(), text.size() + 1);
			label->remove();
		}
	}
}

} // namespace
