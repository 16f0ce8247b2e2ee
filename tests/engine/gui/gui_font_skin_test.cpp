// Bitmap fonts read from generated images, the built-in font, the skin's
// defaults and pane drawing, and tool tips on the engine clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/gui/CGUIEnvironment.h"
#include "engine/gui/CGUIFont.h"
#include "engine/gui/CGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/io/IFileSystem.h"
#include "engine/os/timer.h"
#include "engine/video/IImage.h"
#include "tests/engine/gui/recording_driver.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace engine;
using namespace engine::gui;
using guitest::RecordingDriver;

namespace
{

using Rect = core::rect<s32>;

struct FontImageSpec
{
	const char *name;
	s32 w, h;
	const char *format;
	s32 boxes;
	std::vector<std::string> extra;
};

// The test font images, written by the Python generator in one run (its
// start-up is the slow part) the first time one is asked for.
std::string fontImage(const std::string &name)
{
	static const FontImageSpec k_font_images[] = {
			{"font95.png", 40, 90, "rgba", 95, {}},
			{"Fonts_Mixed.png", 40, 90, "rgba", 95, {}},
			{"other.png", 40, 90, "rgba", 95, {}},
			// Three boxes close in the first rows; a lower-right marker
			// far below closes nothing.
			{"stray.png", 40, 30, "rgba", 3, {"lower", "30", "20"}},
			// One upper-left marker too many, in an RGB image.
			{"unequal.png", 40, 30, "rgb", 3, {"upper", "30", "20"}},
			{"one_pixel.png", 1, 1, "rgba", 0, {}},
			{"two_pixels.png", 2, 1, "rgba", 0, {}},
			{"no_markers.png", 16, 16, "rgba", 0, {}},
			// The only box's lower-right marker would lie outside the image.
			{"edge.png", 4, 6, "rgba", 1, {}},
	};
	static vxtest::TempDir dir;
	static const bool made = [] {
		std::vector<std::string> args = {vxtest::source_dir() + "/tests/engine/gui/make_font_image.py"};
		for (const FontImageSpec &spec : k_font_images) {
			args.insert(args.end(), {dir.file(spec.name), std::to_string(spec.w), std::to_string(spec.h),
											spec.format, std::to_string(spec.boxes)});
			args.insert(args.end(), spec.extra.begin(), spec.extra.end());
			args.push_back("+");
		}
		const vxtest::ProcessResult r = vxtest::run_process(vxtest::python3_path(), args);
		EXPECT_EQ(r.exit_status, 0) << r.err;
		return r.exit_status == 0;
	}();
	EXPECT_TRUE(made);
	return dir.file(name);
}

// An environment with a real file system, so the built-in font loads.
struct FontFixture : guitest::RecordingGui
{
	CGUIFont *builtIn() const { return static_cast<CGUIFont *>(Env->getBuiltInFont()); }

	vxtest::TempDir Dir;
};

std::string joinedLines(const std::vector<std::string> &lines)
{
	std::string all;
	for (const std::string &l : lines)
		all += l + "\n";
	return all;
}

TEST(GUIFont, NinetyFiveBoxesGiveThePrintableCharactersAndUnknownOnesTheSpace)
{
	FontFixture f;
	const std::string path = fontImage("font95.png");
	CGUIFont *font = static_cast<CGUIFont *>(f.Env->getFont(path.c_str()));
	ASSERT_NE(font, nullptr);
	EXPECT_EQ(font->getGlyphCount(), 95u);
	EXPECT_EQ(font->getMaxHeight(), 6);
	EXPECT_EQ(font->getAreaFromCharacter(L' '), 0);
	EXPECT_EQ(font->getAreaFromCharacter(L'A'), 'A' - 32);
	EXPECT_EQ(font->getAreaFromCharacter(L'~'), 94);
	// 127 and characters outside the basic plane fall back to the space.
	EXPECT_EQ(font->getAreaFromCharacter(wchar_t(127)), 0);
	EXPECT_EQ(font->getAreaFromCharacter(wchar_t(0x1F600)), 0);
	EXPECT_EQ(font->getDimension(L"AB").Width, 8u);
	IGUISpriteBank *bank = font->getSpriteBank();
	EXPECT_EQ(bank->getPositions()[33], Rect(4, 28, 8, 34)); // 'A', glyph 33: row 4, column 1
}

TEST(GUIFont, MarkerFaultsFailOrWarnWithTheFileName)
{
	FontFixture f;
	// Three boxes close in the first rows; a lower-right marker far below
	// closes nothing.
	const std::string stray = fontImage("stray.png");
	EngineLogLines log;
	EXPECT_EQ(f.Env->getFont(stray.c_str()), nullptr);
	EXPECT_NE(joinedLines(log.Lines).find("Either no upper or lower corner pixels"), std::string::npos)
			<< joinedLines(log.Lines);
	EXPECT_NE(joinedLines(log.Lines).find("stray.png"), std::string::npos);

	// One upper-left marker too many: loads, with the warning; the open
	// box has no sprite. An RGB image is converted first.
	log.Lines.clear();
	const std::string unequal = fontImage("unequal.png");
	CGUIFont *font = static_cast<CGUIFont *>(f.Env->getFont(unequal.c_str()));
	ASSERT_NE(font, nullptr);
	EXPECT_NE(joinedLines(log.Lines).find("The amount of upper corner pixels and the lower corner pixels is not "
										  "equal, font file may be corrupted."),
			std::string::npos)
			<< joinedLines(log.Lines);
	EXPECT_EQ(font->getSpriteBank()->getPositions().size(), 4u);
	EXPECT_EQ(font->getSpriteBank()->getSprites().size(), 3u);
}

TEST(GUIFont, ImagesThatAreNoFontFailWithoutHarm)
{
	FontFixture f;
	for (const char *name : {"one_pixel.png", "two_pixels.png", "no_markers.png", "edge.png"}) {
		const std::string path = fontImage(name);
		EngineLogLines log;
		EXPECT_EQ(f.Env->getFont(path.c_str()), nullptr) << name;
		EXPECT_NE(joinedLines(log.Lines).find(name), std::string::npos) << name << "\n" << joinedLines(log.Lines);
	}
	EngineLogLines log;
	EXPECT_EQ(f.Env->getFont("does/not/exist.png"), nullptr);
	EXPECT_NE(joinedLines(log.Lines).find("Could not load font because the file does not exist"), std::string::npos);
	// A file that is no image at all.
	f.Dir.write("text.png", "not a picture");
	EXPECT_EQ(f.Env->getFont(f.Dir.file("text.png").c_str()), nullptr);

	// A colour format a font cannot be scanned in.
	log.Lines.clear();
	CGUIFont *font = new CGUIFont(f.Env, "float-font");
	video::IImage *floats = f.Driver->createImage(video::ECF_R32F, core::dimension2d<u32>(16, 16));
	ASSERT_NE(floats, nullptr);
	EXPECT_FALSE(font->loadTexture(floats, "float-font"));
	EXPECT_NE(joinedLines(log.Lines).find("Unknown texture format provided for CGUIFont::loadTexture: float-font"),
			std::string::npos)
			<< joinedLines(log.Lines);
	// A font that failed measures and draws nothing, without reading past
	// its empty glyph table.
	EXPECT_EQ(font->getDimension(L"abc").Width, 0u);
	font->draw(L"abc", Rect(0, 0, 10, 10), video::SColor(0xFFFFFFFF));
	font->drop();
}

TEST(GUIFont, FontsAreKeptByNameFormAndLoadedOnce)
{
	FontFixture f;
	const std::string path = fontImage("Fonts_Mixed.png");
	IGUIFont *font = f.Env->getFont(path.c_str());
	ASSERT_NE(font, nullptr);
	std::string upper = path;
	std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
	std::string backslashes = path;
	std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
	EXPECT_EQ(f.Env->getFont(upper.c_str()), font);
	EXPECT_EQ(f.Env->getFont(backslashes.c_str()), font);
	// The built-in font stays first, and addFont keeps the existing entry.
	EXPECT_EQ(f.Env->getBuiltInFont(), f.Env->getFont(CGUIEnvironment::DefaultFontName));
	EXPECT_EQ(f.Env->addFont(upper.c_str(), f.Env->getBuiltInFont()), font);
	f.Env->removeFont(font);
	EXPECT_NE(f.Env->getFont(path.c_str()), nullptr) << "loaded again after removal";
}

TEST(GUIFont, MeasuresLinesAndCharacterPositions)
{
	FontFixture f;
	CGUIFont *font = f.builtIn();
	ASSERT_NE(font, nullptr);
	const s32 w = font->getDimension(L"A").Width;
	const s32 h = font->getMaxHeight();
	ASSERT_GT(w, 0);
	ASSERT_GT(h, 0);
	struct MeasureCase
	{
		const wchar_t *text;
		s32 width, lines;
	};
	const MeasureCase cases[] = {
			{L"", 0, 1},
			{L"A", 1, 1},
			{L"A\r\nB", 1, 2},
			{L"A\rB", 1, 2},
			{L"A\nB", 1, 2},
			{L"A\n", 1, 2},
			{L"A\r\n\r\nB", 1, 3},
			{L"AB\nC", 2, 2},
			{L"  ", 2, 1},
	};
	for (const MeasureCase &c : cases) {
		const core::dimension2d<u32> d = font->getDimension(c.text);
		EXPECT_EQ(static_cast<s32>(d.Width), c.width * w) << core::wide_to_utf8(c.text);
		EXPECT_EQ(static_cast<s32>(d.Height), c.lines * h) << core::wide_to_utf8(c.text);
	}
	EXPECT_EQ(font->getCharacterFromPos(L"ABC", 0), 0);
	EXPECT_EQ(font->getCharacterFromPos(L"ABC", w + 1), 1);
	EXPECT_EQ(font->getCharacterFromPos(L"ABC", 3 * w + 1), -1);
	EXPECT_EQ(font->getCharacterFromPos(L"", 0), -1);
	font->setKerningWidth(2);
	EXPECT_EQ(static_cast<s32>(font->getDimension(L"AB").Width), 2 * (w + 2));
	font->setKerningWidth(0);
}

TEST(GUIFont, DrawsGlyphsInOneBatchSkippingSpacesAndCentring)
{
	FontFixture f;
	CGUIFont *font = f.builtIn();
	ASSERT_NE(font, nullptr);
	const s32 w = font->getDimension(L"A").Width;
	const s32 h = font->getMaxHeight();
	struct DrawCase
	{
		const wchar_t *text;
		Rect box;
		bool hcenter, vcenter;
		std::vector<std::pair<s32, s32>> pens;
	};
	const DrawCase cases[] = {
			{L"A B", Rect(10, 20, 100, 40), false, false, {{10, 20}, {10 + 2 * w, 20}}},
			{L"A\r\nB", Rect(10, 20, 100, 40), false, false, {{10, 20}, {10, 20 + h}}},
			{L"A\rB\nC", Rect(0, 0, 50, 50), false, false, {{0, 0}, {0, h}, {0, 2 * h}}},
			// Wider than the box: starts left of it by half the excess,
			// rounded toward minus infinity.
			{L"AB", Rect(10, 0, 10 + 2 * w - 3, 10), true, false, {{10 + ((-3) >> 1), 0}, {10 + ((-3) >> 1) + w, 0}}},
			{L"A", Rect(0, 0, 20, 20), true, true, {{(20 - w) >> 1, (20 - h) >> 1}}},
	};
	for (const DrawCase &c : cases) {
		f.Driver->Draws.clear();
		font->draw(c.text, c.box, video::SColor(0xFFFFFFFF), c.hcenter, c.vcenter);
		std::string expected = "batch #DefaultFont";
		for (const auto &[x, y] : c.pens)
			expected += " " + std::to_string(x) + "," + std::to_string(y);
		ASSERT_EQ(f.Driver->Draws.size(), 1u) << core::wide_to_utf8(c.text);
		EXPECT_EQ(f.Driver->Draws[0], expected) << core::wide_to_utf8(c.text);
	}
	// With no invisible characters the space is drawn as its glyph.
	font->setInvisibleCharacters(L"");
	f.Driver->Draws.clear();
	font->draw(L"A B", Rect(0, 0, 100, 10), video::SColor(0xFFFFFFFF));
	EXPECT_EQ(f.Driver->Draws[0], "batch #DefaultFont 0,0 " + std::to_string(w) + ",0 " + std::to_string(2 * w) + ",0");
	font->setInvisibleCharacters(L" ");
}

TEST(GUIFont, BuiltInFontHasEveryPrintableCharacterAndTheSkinIcons)
{
	FontFixture f;
	CGUIFont *font = f.builtIn();
	ASSERT_NE(font, nullptr);
	EXPECT_EQ(font->getType(), EGFT_BITMAP);
	EXPECT_EQ(font->getGlyphCount(), 247u);
	std::wstring printable;
	for (wchar_t c = 33; c < 127; ++c)
		printable.push_back(c);
	f.Driver->Draws.clear();
	font->draw(printable.c_str(), Rect(0, 0, 2000, 20), video::SColor(0xFFFFFFFF));
	ASSERT_EQ(f.Driver->Draws.size(), 1u);
	EXPECT_EQ(std::count(f.Driver->Draws[0].begin(), f.Driver->Draws[0].end(), ','), 94);
	// Every printable character has a glyph of its own, and a visible one.
	for (wchar_t c = 32; c < 127; ++c)
		EXPECT_EQ(font->getAreaFromCharacter(c), c - 32);
	// The skin draws its icons from the font's bank.
	IGUISkin *skin = f.Env->getSkin();
	ASSERT_NE(skin, nullptr);
	EXPECT_EQ(skin->getSpriteBank(), font->getSpriteBank());
	EXPECT_EQ(skin->getFont(), font);
	EXPECT_LT(skin->getIcon(EGDI_DIRECTORY), font->getSpriteBank()->getSprites().size());
}

TEST(GUISkin, DefaultsAndOutOfRangeNumbers)
{
	RecordingDriver *driver = new RecordingDriver();
	CGUISkin *skin = new CGUISkin(driver);
	for (s32 t = 0; t < EGDT_COUNT; ++t)
		EXPECT_NE(std::wstring(skin->getDefaultText(EGUI_DEFAULT_TEXT(t))), L"<UNDEFINED>");
	EXPECT_EQ(std::wstring(skin->getDefaultText(EGUI_DEFAULT_TEXT(8))), L"OK");
	EXPECT_EQ(std::wstring(skin->getDefaultText(EGUI_DEFAULT_TEXT(-1))), L"OK");
	EXPECT_EQ(skin->getColor(EGDC_3D_FACE).color, 0xB9555555u);
	EXPECT_EQ(skin->getColor(EGUI_DEFAULT_COLOR(25)).color, 0u);
	EXPECT_EQ(skin->getSize(EGDS_CHECK_BOX_WIDTH), 18);
	EXPECT_EQ(skin->getSize(EGUI_DEFAULT_SIZE(23)), 0);
	EXPECT_EQ(skin->getIcon(EGDI_WINDOW_RESIZE), 242u);
	EXPECT_EQ(skin->getIcon(EGDI_CURSOR_RIGHT), 232u);
	EXPECT_EQ(skin->getIcon(EGDI_MENU_MORE), 232u);
	skin->setColor(EGUI_DEFAULT_COLOR(99), video::SColor(1));
	skin->setSize(EGUI_DEFAULT_SIZE(-4), 7);
	EXPECT_EQ(skin->getBehavior(EGUI_DEFAULT_BEHAVIOR(2)), 0);
	EXPECT_EQ(skin->getFont(EGDF_MENU), nullptr);
	skin->drop();
	driver->drop();
}

TEST(GUISkin, FontSlotsFallBackToTheDefaultAndCannotBeCleared)
{
	FontFixture f;
	IGUISkin *skin = f.Env->createSkin();
	IGUIFont *builtIn = f.Env->getBuiltInFont();
	EXPECT_EQ(skin->getFont(EGDF_MENU), builtIn);
	const std::string path = fontImage("other.png");
	IGUIFont *other = f.Env->getFont(path.c_str());
	ASSERT_NE(other, nullptr);
	skin->setFont(other, EGDF_TOOLTIP);
	EXPECT_EQ(skin->getFont(EGDF_TOOLTIP), other);
	skin->setFont(nullptr, EGDF_TOOLTIP);
	EXPECT_EQ(skin->getFont(EGDF_TOOLTIP), other);
	skin->setFont(other, EGUI_DEFAULT_FONT(5));
	EXPECT_EQ(skin->getFont(EGDF_DEFAULT), builtIn);
	skin->drop();
}

// Paints the recorded rectangle fills onto a small canvas of colour
// numbers, so the result of a pane can be read pixel by pixel.
std::vector<std::vector<u32>> paintFills(const std::vector<std::string> &draws, s32 size)
{
	std::vector<std::vector<u32>> canvas(size, std::vector<u32>(size, 0));
	for (const std::string &d : draws) {
		s32 x1, y1, x2, y2;
		u32 colour;
		if (std::sscanf(d.c_str(), "rect %d,%d,%d,%d #%X", &x1, &y1, &x2, &y2, &colour) != 5)
			continue;
		for (s32 y = std::max(0, y1); y < std::min(size, y2); ++y)
			for (s32 x = std::max(0, x1); x < std::min(size, x2); ++x)
				canvas[y][x] = colour;
	}
	return canvas;
}

TEST(GUISkin, RaisedPaneOnTenByTenFillsInOrder)
{
	RecordingDriver *driver = new RecordingDriver();
	CGUISkin *skin = new CGUISkin(driver);
	skin->draw3DButtonPaneStandard(nullptr, Rect(0, 0, 10, 10));
	const u32 dark = 0x65323232, shadow = 0x65828282, face = 0xB9555555, light = 0x65FFFFFF;
	EXPECT_EQ(driver->Draws, (std::vector<std::string>{"rect 0,0,10,10 #65323232", "rect 0,0,9,9 #65FFFFFF",
									 "rect 1,1,9,9 #65828282", "rect 1,1,8,8 #B9555555"}));
	const auto canvas = paintFills(driver->Draws, 10);
	for (s32 i = 0; i <= 8; ++i) {
		EXPECT_EQ(canvas[0][i], light) << i;
		EXPECT_EQ(canvas[i][0], light) << i;
	}
	for (s32 i = 1; i <= 8; ++i) {
		EXPECT_EQ(canvas[8][i], shadow) << i;
		EXPECT_EQ(canvas[i][8], shadow) << i;
	}
	for (s32 y = 1; y < 8; ++y)
		for (s32 x = 1; x < 8; ++x)
			EXPECT_EQ(canvas[y][x], face) << x << "," << y;
	for (s32 i = 0; i < 10; ++i) {
		EXPECT_EQ(canvas[9][i], dark) << i;
		EXPECT_EQ(canvas[i][9], dark) << i;
	}
	skin->drop();
	driver->drop();
}

TEST(GUISkin, PressedPaneHasItsShadowAtTheTopLeft)
{
	RecordingDriver *driver = new RecordingDriver();
	CGUISkin *skin = new CGUISkin(driver);
	skin->draw3DButtonPanePressed(nullptr, Rect(0, 0, 10, 10));
	const auto canvas = paintFills(driver->Draws, 10);
	const u32 dark = 0x65323232, shadow = 0x65828282, face = 0xB9555555, light = 0x65FFFFFF;
	EXPECT_EQ(canvas[0][0], dark);
	EXPECT_EQ(canvas[0][8], dark);
	EXPECT_EQ(canvas[1][1], shadow);
	EXPECT_EQ(canvas[1][5], shadow);
	EXPECT_EQ(canvas[2][2], face);
	EXPECT_EQ(canvas[8][8], face);
	EXPECT_EQ(canvas[9][3], light);
	EXPECT_EQ(canvas[3][9], light);
	skin->drop();
	driver->drop();
}

TEST(GUISkin, SunkenPaneWindowBackgroundAndIcons)
{
	FontFixture f;
	CGUISkin *skin = static_cast<CGUISkin *>(f.Env->getSkin());
	f.Driver->Draws.clear();
	skin->draw3DSunkenPane(nullptr, video::SColor(0xFF112233), true, true, Rect(0, 0, 6, 6));
	const auto canvas = paintFills(f.Driver->Draws, 6);
	EXPECT_EQ(canvas[0][3], 0x65828282u); // top line: shadow
	EXPECT_EQ(canvas[3][0], 0x65828282u); // left line: shadow
	EXPECT_EQ(canvas[3][5], 0x65FFFFFFu); // right line: highlight
	EXPECT_EQ(canvas[5][3], 0x65FFFFFFu); // bottom line: highlight
	EXPECT_EQ(canvas[3][3], 0xFF112233u); // filled background

	f.Driver->Draws.clear();
	Rect client;
	const Rect title =
			skin->draw3DWindowBackground(nullptr, true, video::SColor(0), Rect(0, 0, 100, 80), nullptr, &client);
	EXPECT_TRUE(f.Driver->Draws.empty());
	EXPECT_EQ(title, Rect(2, 2, 98, 19));
	EXPECT_EQ(client, Rect(1, 19, 98, 78));

	// Icons are centred sprites of the bank, greyed for disabled elements.
	IGUIElement *disabled = f.Env->addStaticText(L"", Rect(0, 0, 10, 10));
	disabled->setEnabled(false);
	f.Driver->Draws.clear();
	skin->drawIcon(nullptr, EGDI_CHECK_BOX_CHECKED, core::vector2d<s32>(50, 50));
	skin->drawIcon(disabled, EGDI_CHECK_BOX_CHECKED, core::vector2d<s32>(50, 50));
	ASSERT_EQ(f.Driver->Draws.size(), 2u);
	EXPECT_EQ(f.Driver->Draws[0].rfind("image #DefaultFont at 47,46", 0), 0u) << f.Driver->Draws[0];
}

// Tool tips with the engine clock stopped and set by the test.
class GUIToolTip : public ::testing::Test
{
protected:
	void SetUp() override
	{
		os::Timer::stopTimer();
		os::Timer::setTime(10000);
		Tip = f.Env->addStaticText(L"", Rect(0, 0, 100, 100));
		Tip->setToolTipText(L"hello");
		Right = f.Env->addStaticText(L"", Rect(200, 0, 320, 100));
		Right->setToolTipText(L"a rather long tip");
		Quiet = f.Env->addStaticText(L"", Rect(0, 120, 100, 200));
	}
	void TearDown() override { os::Timer::startTimer(); }

	void at(u32 time) { os::Timer::setTime(time); }
	void moveTo(s32 x, s32 y)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = EMIE_MOUSE_MOVED;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		f.Env->postEventFromUser(e);
	}
	IGUIStaticText *shown() const { return static_cast<CGUIEnvironment *>(f.Env)->getToolTip().Element; }

	FontFixture f;
	IGUIStaticText *Tip, *Right, *Quiet;
};

TEST_F(GUIToolTip, ShowsAfterTheDelayThenSoonerWhileOneWasVisible)
{
	moveTo(50, 50);
	at(10999);
	f.Env->drawAll();
	EXPECT_EQ(shown(), nullptr);
	at(11000);
	f.Env->drawAll();
	ASSERT_NE(shown(), nullptr);
	EXPECT_EQ(std::wstring(shown()->getText()), L"hello");
	// Above the cursor, fitted to its text.
	EXPECT_EQ(shown()->getAbsolutePosition().LowerRightCorner.X - shown()->getAbsolutePosition().UpperLeftCorner.X,
			static_cast<s32>(f.Env->getBuiltInFont()->getDimension(L"hello").Width) + 4);
	EXPECT_LT(shown()->getAbsolutePosition().UpperLeftCorner.Y, 50);

	// Another element with a tip: the shorter relaunch delay applies,
	// counted from when the last tip was visible.
	at(11100);
	moveTo(250, 50);
	EXPECT_EQ(shown(), nullptr);
	at(11499);
	f.Env->drawAll();
	EXPECT_EQ(shown(), nullptr);
	at(11500);
	f.Env->drawAll();
	ASSERT_NE(shown(), nullptr);
	// Near the right edge the tip is moved left to end at the edge.
	EXPECT_EQ(shown()->getAbsolutePosition().LowerRightCorner.X, 320);

	// Long after the last tip, the full delay again.
	at(11700);
	moveTo(50, 150);
	f.Env->drawAll();
	at(13000);
	moveTo(50, 50);
	at(13600);
	f.Env->drawAll();
	EXPECT_EQ(shown(), nullptr);
	at(14000);
	f.Env->drawAll();
	EXPECT_NE(shown(), nullptr);
}

TEST_F(GUIToolTip, TipGoesWithItsElement)
{
	moveTo(50, 50);
	at(11000);
	f.Env->drawAll();
	ASSERT_NE(shown(), nullptr);
	Tip->remove();
	f.Env->drawAll();
	EXPECT_EQ(shown(), nullptr);
}

} // namespace
