#include "gui/fonts/freetype_font.h"

#include <chrono>
#include <climits>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/gui/CGUISkin.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/process.h"

namespace
{
using fonts::FontFace;
using fonts::FreeTypeFont;
using fonttest::BatchCall;
using fonttest::FontTestDriver;
using fonttest::PixelTexture;

const char *const k_dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const k_cjk_face = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

std::string readFontFile(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

std::string fontDataPath(const std::string &name)
{
	return vxtest::test_data_dir() + "/fonts/" + name;
}

// Owns what a test makes, in the order that lets each go.
struct FontFixture
{
	explicit FontFixture(FontTestDriver *d = new FontTestDriver()) : driver(d) {}
	~FontFixture()
	{
		for (FreeTypeFont *f : fonts)
			f->drop();
		for (FontFace *f : faces)
			f->drop();
		driver->drop();
	}
	FontFace *face(const char *path = k_dejavu_sans)
	{
		FontFace *f = FontFace::loadFace(path);
		if (f)
			faces.push_back(f);
		return f;
	}
	FreeTypeFont *font(FontFace *face, u32 size, bool preload = true)
	{
		FreeTypeFont *f = FreeTypeFont::createTTFont(driver, face, size, true, preload);
		if (f)
			fonts.push_back(f);
		return f;
	}
	FontTestDriver *driver;
	std::vector<FontFace *> faces;
	std::vector<FreeTypeFont *> fonts;
};

EnrichedString coloured(const std::vector<std::pair<std::wstring, video::SColor>> &parts)
{
	EnrichedString s;
	for (const auto &p : parts)
		s.addAtEnd(p.first, p.second);
	return s;
}

size_t quadCount(const std::vector<BatchCall> &calls)
{
	size_t n = 0;
	for (const BatchCall &c : calls)
		n += c.positions.size();
	return n;
}

// ------------------------------------------------------------------ pages

struct PageSideCase
{
	u32 size;
	u32 side;
	u32 cells;
};

TEST(FreeTypeFontPages, SideAndCellsFollowThePixelSize)
{
	const PageSideCase cases[] = {
		{16, 256, 256},
		{20, 512, 625},
		{38, 512, 169},
		{76, 1024, 169},
		{153, 4096, 26 * 26},
	};
	for (const PageSideCase &c : cases) {
		SCOPED_TRACE(c.size);
		FontFixture fx;
		FreeTypeFont *font = fx.font(fx.face(), c.size);
		ASSERT_NE(font, nullptr);
		ASSERT_EQ(font->getPageCount(), 1u);
		const fonts::GlyphAtlasPage &page = font->getPage(0);
		EXPECT_EQ(page.texture->getSize(), core::dimension2d<u32>(c.side, c.side));
		EXPECT_EQ(page.available_slots + page.used_slots, c.cells);
	}
}

TEST(FreeTypeFontPages, DriverLimitCapsThePageSide)
{
	FontFixture fx(new FontTestDriver(1024));
	FreeTypeFont *font = fx.font(fx.face(), 153, false);
	ASSERT_NE(font, nullptr);
	font->getGlyphIndexByChar(U'A');
	ASSERT_EQ(font->getPageCount(), 1u);
	EXPECT_EQ(font->getPage(0).texture->getSize(), core::dimension2d<u32>(1024, 1024));
	EXPECT_EQ(font->getPage(0).available_slots + font->getPage(0).used_slots, 36u);
}

TEST(FreeTypeFontPages, The257thGlyphOpensPageOne)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16, false);
	ASSERT_NE(font, nullptr);
	// Letters with ink, one glyph each, until 257 cells are taken.
	u32 loaded = 0;
	u32 glyph_257 = 0;
	for (char32_t c = U'A'; loaded < 257 && c < 0x3000; ++c) {
		const FT_UInt k = FT_Get_Char_Index(font->getFace()->handle(), c);
		if (k == 0 || font->getGlyph(k)->isLoaded() || c == U' ')
			continue;
		font->getGlyphIndexByChar(c);
		if (font->getGlyph(k)->isLoaded() && ++loaded == 257)
			glyph_257 = k;
	}
	ASSERT_EQ(loaded, 257u);
	ASSERT_EQ(font->getPageCount(), 2u);
	EXPECT_EQ(font->getPage(0).name, "glyph_DejaVu Sans.Book.16_0");
	EXPECT_EQ(font->getPage(1).name, "glyph_DejaVu Sans.Book.16_1");
	EXPECT_EQ(font->getPage(0).available_slots, 0u);
	EXPECT_EQ(font->getPage(1).used_slots, 1u);
	EXPECT_EQ(font->getGlyph(glyph_257)->page, 1u);
	EXPECT_EQ(font->getGlyph(glyph_257)->source_rect.UpperLeftCorner, core::vector2d<s32>(0, 0));
}

TEST(FreeTypeFontPages, PreloadFillsOnePageWithTheCoveredLowCharacters)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16, true);
	ASSERT_NE(font, nullptr);
	std::set<FT_UInt> covered;
	for (char32_t c = 0; c < 127; ++c)
		if (FT_UInt k = FT_Get_Char_Index(font->getFace()->handle(), c))
			covered.insert(k);
	ASSERT_EQ(font->getPageCount(), 1u);
	EXPECT_EQ(font->getPage(0).used_slots, covered.size());
	for (FT_UInt k : covered)
		EXPECT_EQ(font->getGlyph(k)->page, 0u);
	// Nothing beyond 126 was touched.
	EXPECT_FALSE(font->getGlyph(FT_Get_Char_Index(font->getFace()->handle(), U'\u00E9'))->isLoaded());
}

TEST(FreeTypeFontPages, EmptyGlyphInTheFirstCellTakesASecondCell)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16, false);
	ASSERT_NE(font, nullptr);
	const u32 space = font->getGlyphIndexByChar(U' ');
	ASSERT_GT(space, 0u);
	EXPECT_EQ(font->getPage(0).used_slots, 1u);
	EXPECT_EQ(font->getGlyph(space)->source_rect, core::rect<s32>(0, 0, 0, 0));
	EXPECT_FALSE(font->getGlyph(space)->isLoaded());
	font->getGlyphIndexByChar(U' ');
	EXPECT_EQ(font->getPage(0).used_slots, 2u);
	EXPECT_EQ(font->getGlyph(space)->source_rect.UpperLeftCorner, core::vector2d<s32>(16, 0));
	font->getGlyphIndexByChar(U' ');
	EXPECT_EQ(font->getPage(0).used_slots, 2u);
}

TEST(FreeTypeFontPages, GlyphPixelsReachTheTextureAtTheNextDrawWithOneLockPerPage)
{
	// Pages of 4 cells: the text spans several pages.
	FontFixture fx(new FontTestDriver(32));
	FreeTypeFont *font = fx.font(fx.face(), 16, false);
	ASSERT_NE(font, nullptr);
	const u32 n = font->getGlyphIndexByChar(U'M');
	const fonts::GlyphRecord glyph = *font->getGlyph(n);
	auto *first_page = dynamic_cast<PixelTexture *>(font->getPage(glyph.page).texture);
	ASSERT_NE(first_page, nullptr);
	EXPECT_EQ(first_page->locks, 0) << "uploads wait for a draw";

	font->draw(EnrichedString(L"MWAVEXYZKLH"), core::rect<s32>(0, 0, 600, 100));
	ASSERT_GE(font->getPageCount(), 3u);
	for (u32 i = 0; i < font->getPageCount(); ++i)
		EXPECT_EQ(dynamic_cast<PixelTexture *>(font->getPage(i).texture)->locks, 1) << "page " << i;
	EXPECT_TRUE(font->getPage(0).pending.empty());

	// The middle of the M's cell is ink.
	u32 ink = 0;
	for (s32 y = glyph.source_rect.UpperLeftCorner.Y; y < glyph.source_rect.LowerRightCorner.Y; ++y)
		for (s32 x = glyph.source_rect.UpperLeftCorner.X; x < glyph.source_rect.LowerRightCorner.X; ++x)
			ink += first_page->alphaAt(x, y) > 128;
	EXPECT_GT(ink, 20u);

	font->draw(EnrichedString(L"MWAVE"), core::rect<s32>(0, 0, 600, 100));
	for (u32 i = 0; i < font->getPageCount(); ++i)
		EXPECT_EQ(dynamic_cast<PixelTexture *>(font->getPage(i).texture)->locks, 1)
				<< "nothing new to upload on page " << i;
}

TEST(FreeTypeFontPages, MonochromeGlyphsUseSixteenBitPagesWithFullAlpha)
{
	FontFixture fx;
	FontFace *face = fx.face();
	FreeTypeFont *font = FreeTypeFont::createTTFont(fx.driver, face, 16, false, false);
	ASSERT_NE(font, nullptr);
	fx.fonts.push_back(font);
	const u32 n = font->getGlyphIndexByChar(U'H');
	font->draw(EnrichedString(L"H"), core::rect<s32>(0, 0, 100, 100));
	auto *texture = dynamic_cast<PixelTexture *>(font->getPage(0).texture);
	ASSERT_EQ(texture->getColorFormat(), video::ECF_A1R5G5B5);
	const core::rect<s32> r = font->getGlyph(n)->source_rect;
	u32 ink = 0;
	for (s32 y = r.UpperLeftCorner.Y; y < r.LowerRightCorner.Y; ++y)
		for (s32 x = r.UpperLeftCorner.X; x < r.LowerRightCorner.X; ++x)
			ink += texture->alphaAt(x, y) == 255;
	EXPECT_GT(ink, 10u);
}

// ---------------------------------------------------------------- drawing

TEST(FreeTypeFontDraw, SpaceAdvancesWithoutAQuad)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	font->draw(EnrichedString(L"a b"), core::rect<s32>(10, 20, 300, 100));
	ASSERT_EQ(fx.driver->calls.size(), 1u);
	const BatchCall &call = fx.driver->calls[0];
	ASSERT_EQ(call.positions.size(), 2u);
	EXPECT_TRUE(call.use_alpha);
	const fonts::GlyphRecord *a = font->getGlyph(font->getGlyphIndexByChar(U'a'));
	const fonts::GlyphRecord *b = font->getGlyph(font->getGlyphIndexByChar(U'b'));
	const fonts::GlyphRecord *space = font->getGlyph(font->getGlyphIndexByChar(U' '));
	const s32 pen_b = 10 + a->advance.x / 64 + space->advance.x / 64 + font->getKerning(U'b', U' ').X;
	EXPECT_EQ(call.positions[0].X, 10 + a->offset.X);
	EXPECT_EQ(call.positions[1].X, pen_b + b->offset.X);
	EXPECT_EQ(call.positions[0].Y, 20 + font->getAscender() / 64 - a->offset.Y);
}

struct BatchCountCase
{
	const char *name;
	std::vector<video::SColor> char_colors; // cycled over the text in blocks
	size_t block;
	u32 shadow;
	size_t expected_calls;
};

TEST(FreeTypeFontDraw, OneCallPerPageAndColourRunDoubledByTheShadow)
{
	const video::SColor red(255, 255, 0, 0), green(255, 0, 255, 0), blue(255, 0, 0, 255);
	const BatchCountCase cases[] = {
		{"three blocks", {red, green, blue}, 667, 0, 3},
		{"three blocks with shadow", {red, green, blue}, 667, 2, 6},
		{"one colour", {red}, 2000, 0, 1},
		{"one colour with shadow", {red}, 2000, 1, 2},
		{"alternating every 500", {red, green}, 500, 0, 4},
	};
	for (const BatchCountCase &c : cases) {
		SCOPED_TRACE(c.name);
		FontFixture fx;
		FreeTypeFont *font = fx.font(fx.face(), 16);
		font->setShadowOffset(c.shadow);
		font->setShadowAlpha(127);
		// 2,000 letters (no spaces), all on the preloaded page.
		std::vector<std::pair<std::wstring, video::SColor>> parts;
		size_t made = 0;
		for (size_t i = 0; made < 2000; ++i) {
			const size_t n = std::min(c.block, 2000 - made);
			std::wstring text;
			for (size_t j = 0; j < n; ++j)
				text += static_cast<wchar_t>(L'a' + (made + j) % 26);
			parts.push_back({text, c.char_colors[i % c.char_colors.size()]});
			made += n;
		}
		font->draw(coloured(parts), core::rect<s32>(0, 0, 640, 480));
		EXPECT_EQ(font->getPageCount(), 1u);
		EXPECT_EQ(fx.driver->calls.size(), c.expected_calls);
		EXPECT_EQ(quadCount(fx.driver->calls), c.shadow ? 4000u : 2000u);
	}
}

struct ShadowAlphaCase
{
	u32 color_alpha;
	u32 shadow_alpha;
	u32 expected;
};

TEST(FreeTypeFontDraw, ShadowIsBlackScaledByTheColourAlphaAndDrawnFirst)
{
	const ShadowAlphaCase cases[] = {
		{255, 127, 127},
		{0, 127, 0},
		{128, 255, 128},
		{255, 1000, 255},
		{100, 50, 20}, // 19.6 rounds up
	};
	for (const ShadowAlphaCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.color_alpha << " x " << c.shadow_alpha);
		FontFixture fx;
		FreeTypeFont *font = fx.font(fx.face(), 16);
		font->setShadowOffset(3);
		font->setShadowAlpha(c.shadow_alpha);
		font->draw(EnrichedString(L"x", video::SColor(c.color_alpha, 10, 20, 30)), core::rect<s32>(5, 5, 100, 100));
		ASSERT_EQ(fx.driver->calls.size(), 2u);
		EXPECT_EQ(fx.driver->calls[0].color, video::SColor(c.expected, 0, 0, 0));
		EXPECT_EQ(fx.driver->calls[1].color, video::SColor(c.color_alpha, 10, 20, 30));
		EXPECT_EQ(fx.driver->calls[0].positions[0].X, fx.driver->calls[1].positions[0].X + 3);
		EXPECT_EQ(fx.driver->calls[0].positions[0].Y, fx.driver->calls[1].positions[0].Y + 3);
	}
}

TEST(FreeTypeFontDraw, ShadowOffsetIsClamped)
{
	FontFixture fx;
	FreeTypeFont *font = FreeTypeFont::createTTFont(fx.driver, fx.face(), 16, true, true, INT_MAX, 255);
	ASSERT_NE(font, nullptr);
	fx.fonts.push_back(font);
	EXPECT_EQ(font->getShadowOffset(), FreeTypeFont::k_max_shadow_offset);
	font->draw(EnrichedString(L"a"), core::rect<s32>(INT_MAX - 10, 0, INT_MAX, 100));
	ASSERT_EQ(fx.driver->calls.size(), 2u);
	EXPECT_EQ(fx.driver->calls[0].positions[0].X, INT_MAX) << "saturates instead of wrapping";
}

TEST(FreeTypeFontDraw, LineBreaksAndCentringStartEveryLineAtTheWidestLinesX)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	const s32 lh = static_cast<s32>(font->getLineHeight());
	const core::rect<s32> box(0, 0, 400, 200);
	const std::wstring text = L"WWWWWW\r\nI";
	font->draw(EnrichedString(text), box, true, true);
	const core::dimension2d<u32> d = font->getDimension(text.c_str());
	EXPECT_EQ(d.Height, static_cast<u32>(2 * lh));
	ASSERT_EQ(fx.driver->calls.size(), 1u);
	const auto &pos = fx.driver->calls[0].positions;
	ASSERT_EQ(pos.size(), 7u);
	const s32 x0 = (400 - static_cast<s32>(d.Width)) / 2;
	const s32 y0 = (200 - static_cast<s32>(d.Height)) / 2;
	const fonts::GlyphRecord *w = font->getGlyph(font->getGlyphIndexByChar(U'W'));
	const fonts::GlyphRecord *i = font->getGlyph(font->getGlyphIndexByChar(U'I'));
	EXPECT_EQ(pos[0].X, x0 + w->offset.X);
	EXPECT_EQ(pos[6].X, x0 + i->offset.X) << "the short line starts where the long one does";
	EXPECT_EQ(pos[6].Y - pos[0].Y, lh + w->offset.Y - i->offset.Y);
	EXPECT_EQ(pos[0].Y, y0 + font->getAscender() / 64 - w->offset.Y);
}

TEST(FreeTypeFontDraw, ClipDropsCellsOutsideAndIsPassedOn)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	const core::rect<s32> clip(0, 0, 30, 100);
	font->draw(EnrichedString(L"abcdefghij\nabc"), core::rect<s32>(0, 0, 400, 100), false, false, &clip);
	ASSERT_EQ(fx.driver->calls.size(), 1u);
	EXPECT_TRUE(fx.driver->calls[0].has_clip);
	// Only the cells that start left of x = 30 are queued.
	s32 pen = 0;
	size_t inside = 0;
	for (char32_t c : std::u32string(U"abcdefghij")) {
		const s32 w = font->getGlyph(font->getGlyphIndexByChar(c))->advance.x / 64;
		inside += pen < 30;
		pen += w;
	}
	EXPECT_EQ(fx.driver->calls[0].positions.size(), inside + 3);
}

// ------------------------------------------------------------- measuring

TEST(FreeTypeFontMeasure, AdvancesMatchTheFontTables)
{
	std::vector<std::string> args = {vxtest::source_dir() + "/tests/gui/fonts/font_advances.py", k_dejavu_sans};
	for (int c = 32; c < 127; ++c)
		args.push_back(std::to_string(c));
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", args);
	ASSERT_EQ(r.exit_status, 0) << r.err;
	std::istringstream in(r.out);
	double units_per_em = 0;
	in >> units_per_em;
	std::map<int, double> advances;
	int cp;
	double adv;
	while (in >> cp >> adv)
		advances[cp] = adv;
	ASSERT_EQ(advances.size(), 95u);

	for (u32 size : {12u, 16u, 31u}) {
		FontFixture fx;
		FreeTypeFont *font = fx.font(fx.face(), size);
		for (const auto &[c, a] : advances) {
			const wchar_t one[2] = {static_cast<wchar_t>(c), 0};
			const double expected = a * size / units_per_em;
			EXPECT_NEAR(static_cast<double>(font->getDimension(one).Width), expected, 1.0)
					<< "character " << c << " at size " << size;
		}
	}
}

struct LineBreakCase
{
	const wchar_t *text;
	u32 lines;
};

TEST(FreeTypeFontMeasure, LineBreaksCountOnceForCrLf)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	const u32 lh = font->getLineHeight();
	const LineBreakCase cases[] = {
		{L"", 1}, {L"ab", 1}, {L"a\r\nb", 2}, {L"a\rb", 2}, {L"a\nb", 2},
		{L"a\n\rb", 3}, {L"a\r\r\nb", 3}, {L"\n", 2}, {L"a\r\n", 2},
	};
	for (const LineBreakCase &c : cases)
		EXPECT_EQ(font->getDimension(c.text).Height, c.lines * lh) << testing::PrintToString(std::wstring(c.text));
	EXPECT_EQ(font->getDimension(L"").Width, 0u);
	EXPECT_EQ(font->getDimension(L"ab\r\nabcd").Width, font->getDimension(L"abcd").Width);
}

TEST(FreeTypeFontMeasure, CharactersMissingEverywhereMeasureFromTheAscender)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	const s32 asc = font->getAscender();
	// Private use and an unassigned block: DejaVu has neither.
	ASSERT_EQ(font->getGlyphIndexByChar(0xE000), 0u);
	ASSERT_EQ(font->getGlyphIndexByChar(0x0860), 0u);
	EXPECT_EQ(font->getDimension(L"\uE000").Width, static_cast<u32>(asc / 64));
	EXPECT_EQ(font->getDimension(L"\u0860").Width, static_cast<u32>(asc / 128));
	// And they draw nothing.
	font->draw(EnrichedString(L"\uE000\u0860"), core::rect<s32>(0, 0, 100, 100));
	EXPECT_TRUE(fx.driver->calls.empty());
}

TEST(FreeTypeFontMeasure, CharacterFromPosAndKerningAtLineStart)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	EXPECT_EQ(font->getCharacterFromPos(L"abc", 0), 0);
	EXPECT_EQ(font->getCharacterFromPos(L"abc", 100000), -1);
	EXPECT_EQ(font->getCharacterFromPos(L"", 0), -1);
	const s32 wa = font->getDimension(L"a").Width;
	EXPECT_EQ(font->getCharacterFromPos(L"abc", wa), 0);
	EXPECT_EQ(font->getCharacterFromPos(L"abc", wa + 1), 1);

	font->setKerningWidth(5);
	font->setKerningHeight(2);
	EXPECT_EQ(font->getKerning(L'a', L'\0'), core::vector2d<s32>(0, 0));
	EXPECT_EQ(font->getKerning(L'\0', L'a'), core::vector2d<s32>(0, 0));
	// DejaVu's kerning pair "AV" pulls V closer; the global kerning adds.
	const core::vector2d<s32> av = font->getKerning(L'V', L'A');
	EXPECT_LT(av.X, 5);
	EXPECT_EQ(av.Y, 2);
	EXPECT_EQ(font->getKerning(L'x', L'x').X, 5);
}

// ------------------------------------------------------------- surrogates

struct SurrogateCase
{
	std::vector<u32> units;
	std::u32string expected;
};

TEST(FreeTypeFontText, SurrogatePairsBecomeOneCodePoint)
{
	const SurrogateCase cases[] = {
		{{0xD83D, 0xDE00, 'a'}, U"\U0001F600a"},
		{{'a', 0xD800}, U"a"},                 // high half at the end: dropped
		{{0xD800, 'b', 'c'}, U"bc"},           // high half without partner
		{{0xDC00, 'x'}, U"\xDC00x"},           // lone low half copied
		{{0xD800, 0xD801, 0xDC37}, U"\U00010437"},
		{{0, 0x110000, 'q'}, std::u32string(U"\0\x110000q", 3)},
		{{0x1F600}, U"\U0001F600"},            // already whole
	};
	for (const SurrogateCase &c : cases) {
		std::wstring w;
		for (u32 u : c.units)
			w.push_back(static_cast<wchar_t>(u));
		EXPECT_EQ(FreeTypeFont::convertWCharToU32String(std::wstring_view(w)), c.expected);
	}
	EXPECT_EQ(FreeTypeFont::convertWCharToU32String(static_cast<const wchar_t *>(nullptr)), U"");
}

TEST(FreeTypeFontText, ColoursFollowTheCodePointIndexAfterAPair)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	const video::SColor c0(255, 1, 0, 0), c1(255, 2, 0, 0), c2(255, 3, 0, 0), c3(255, 4, 0, 0);
	// U+10300 (Old Italic), which DejaVu draws, as a surrogate pair.
	ASSERT_GT(font->getGlyphIndexByChar(0x10300), 0u);
	EnrichedString text = coloured({{std::wstring{wchar_t(0xD800)}, c0}, {std::wstring{wchar_t(0xDF00)}, c1},
			{L"a", c2}, {L"b", c3}});
	font->draw(text, core::rect<s32>(0, 0, 300, 100));
	std::vector<u32> colors;
	for (const BatchCall &call : fx.driver->calls)
		for (size_t i = 0; i < call.positions.size(); ++i)
			colors.push_back(call.color.color);
	// The pair's glyph takes colour 0; "a" takes colour 1 and "b" colour 2.
	std::vector<u32> expected = {c0.color, c1.color, c2.color};
	std::sort(colors.begin(), colors.end());
	EXPECT_EQ(colors, expected);
}

TEST(FreeTypeFontText, HostileTextIsDrawnInLinearTime)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 12);
	std::wstring text;
	text.reserve(1000000);
	for (int i = 0; i < 1000000; ++i) {
		static const wchar_t k_mix[] = {L'a', 0, 0x7, wchar_t(0xD800), L'b', wchar_t(0xDC00), wchar_t(0x110000),
				L'\r', L'c', L' '};
		text.push_back(k_mix[i % 10]);
	}
	const auto start = std::chrono::steady_clock::now();
	font->draw(EnrichedString(text), core::rect<s32>(0, 0, 640, 480), true, true);
	const core::dimension2d<u32> d = font->getDimension(text.c_str());
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_GT(d.Height, 0u);
	EXPECT_GT(quadCount(fx.driver->calls), 0u);
	EXPECT_LT(seconds, 20.0);
}

// ------------------------------------------------------------------ faces

TEST(FreeTypeFontFaces, OneFaceServesTwoSizesWithSeparateAtlases)
{
	FontFixture fx;
	FontFace *face = fx.face();
	FreeTypeFont *small = fx.font(face, 16);
	FreeTypeFont *large = fx.font(face, 20);
	ASSERT_NE(small, nullptr);
	ASSERT_NE(large, nullptr);
	EXPECT_EQ(face->getReferenceCount(), 3);
	EXPECT_NE(small->getPage(0).texture, large->getPage(0).texture);
	EXPECT_EQ(large->getPage(0).name, "glyph_DejaVu Sans.Book.20_0");
	// Interleaved use keeps each size's metrics: the face is set again
	// before every glyph load.
	small->getGlyphIndexByChar(U'\u00C5');
	large->getGlyphIndexByChar(U'\u00C5');
	const s32 small_w = small->getDimension(L"\u00C5").Width;
	const s32 large_w = large->getDimension(L"\u00C5").Width;
	EXPECT_LT(small_w, large_w);
	EXPECT_LT(small->getGlyph(small->getGlyphIndexByChar(U'\u00C5'))->source_rect.getHeight(),
			large->getGlyph(large->getGlyphIndexByChar(U'\u00C5'))->source_rect.getHeight());
}

TEST(FreeTypeFontFaces, MemoryFaceKeepsItsBytesAndTheLibraryEndsWithTheLastFace)
{
	const s64 before = FontFace::liveFaceCount();
	{
		FontFixture fx;
		FontFace *face = nullptr;
		{
			std::string copy = readFontFile(k_dejavu_sans);
			ASSERT_FALSE(copy.empty());
			face = FontFace::createFace(std::move(copy));
			copy.assign(copy.size(), '\xff'); // the caller's buffer, reused
		}
		ASSERT_NE(face, nullptr);
		fx.faces.push_back(face);
		EXPECT_EQ(FontFace::liveFaceCount(), before + 1);
		EXPECT_TRUE(FontFace::libraryRunning());
		FreeTypeFont *font = fx.font(face, 16);
		ASSERT_NE(font, nullptr);
		font->draw(EnrichedString(L"\u00E9\u0416\u03A9"), core::rect<s32>(0, 0, 200, 50));
		EXPECT_EQ(quadCount(fx.driver->calls), 3u);
	}
	EXPECT_EQ(FontFace::liveFaceCount(), before);
	if (before == 0) {
		EXPECT_FALSE(FontFace::libraryRunning());
	}
}

TEST(FreeTypeFontFaces, WoffFromMemoryMatchesTheTrueTypeFile)
{
	FontFixture fx;
	FontFace *woff = FontFace::createFace(readFontFile(fontDataPath("dejavu_ascii.woff")));
	ASSERT_NE(woff, nullptr);
	fx.faces.push_back(woff);
	FreeTypeFont *from_woff = fx.font(woff, 16);
	FreeTypeFont *from_ttf = fx.font(fx.face(), 16);
	ASSERT_NE(from_woff, nullptr);
	EXPECT_EQ(from_woff->getDimension(L"Hello, world!").Width, from_ttf->getDimension(L"Hello, world!").Width);
}

TEST(FreeTypeFontFaces, FallbackFontDrawsAndMeasuresWhatTheFaceLacks)
{
	FontFixture fx;
	FreeTypeFont *main = fx.font(fx.face(), 16);
	FreeTypeFont *cjk = fx.font(fx.face(k_cjk_face), 16);
	ASSERT_NE(cjk, nullptr);
	ASSERT_EQ(main->getGlyphIndexByChar(U'\u4E2D'), 0u);
	const u32 alone = main->getDimension(L"\u4E2D").Width;
	EXPECT_TRUE(main->setFallback(cjk));
	EXPECT_EQ(cjk->getReferenceCount(), 2);
	EXPECT_EQ(main->getDimension(L"\u4E2D").Width, cjk->getDimension(L"\u4E2D").Width);
	EXPECT_NE(main->getDimension(L"\u4E2D").Width, alone);

	main->draw(EnrichedString(L"a\u4E2Db", video::SColor(255, 9, 9, 9)), core::rect<s32>(0, 0, 300, 100));
	std::vector<std::string> textures;
	for (const BatchCall &c : fx.driver->calls) {
		textures.push_back(c.texture);
		EXPECT_EQ(c.color, video::SColor(255, 9, 9, 9));
	}
	ASSERT_EQ(textures.size(), 2u);
	EXPECT_NE(textures[0].find("glyph_Droid Sans Fallback"), std::string::npos) << textures[0];
	EXPECT_NE(textures[1].find("glyph_DejaVu Sans"), std::string::npos) << textures[1];
}

TEST(FreeTypeFontFaces, FontThatLeadsBackToItselfIsRefusedAsFallback)
{
	FontFixture fx;
	FreeTypeFont *a = fx.font(fx.face(), 16);
	FreeTypeFont *b = fx.font(fx.face(k_cjk_face), 16);
	EXPECT_TRUE(a->setFallback(b));
	EXPECT_FALSE(a->setFallback(a));
	EXPECT_EQ(a->getFallback(), b) << "the previous fallback stays";
	EXPECT_FALSE(b->setFallback(a)) << "a loop through another font";
	EXPECT_EQ(b->getFallback(), nullptr);
	EXPECT_TRUE(a->setFallback(nullptr));
	EXPECT_EQ(b->getReferenceCount(), 1);
	// A missing glyph still measures without recursing.
	EXPECT_GT(a->getDimension(L"\uE000").Width, 0u);
}

TEST(FreeTypeFontFaces, TheSkinsFontSlotsTakeIt)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	auto *skin = new gui::CGUISkin(fx.driver);
	skin->setFont(font, gui::EGDF_BUTTON);
	EXPECT_EQ(skin->getFont(gui::EGDF_BUTTON), font);
	EXPECT_EQ(skin->getFont(gui::EGDF_BUTTON)->getType(), gui::EGFT_CUSTOM);
	skin->drop();
	EXPECT_EQ(font->getReferenceCount(), 1);
}

// -------------------------------------------------------------- bad input

TEST(FreeTypeFontBadInput, BrokenFontBytesGiveNoFace)
{
	const std::string ttf = readFontFile(fontDataPath("dejavu_ascii.ttf"));
	const std::string woff = readFontFile(fontDataPath("dejavu_ascii.woff"));
	ASSERT_FALSE(ttf.empty());
	ASSERT_FALSE(woff.empty());
	const std::pair<const char *, std::string> cases[] = {
		{"empty", ""},
		{"four bytes of magic", ttf.substr(0, 4)},
		{"truncated TrueType", ttf.substr(0, 12)},
		{"truncated WOFF", woff.substr(0, 44)},
		{"WOFF header only", woff.substr(0, 200)},
		{"random bytes", std::string(5000, '\x5a')},
	};
	const s64 before = FontFace::liveFaceCount();
	for (const auto &[name, bytes] : cases) {
		std::string copy = bytes;
		EXPECT_EQ(FontFace::createFace(std::move(copy)), nullptr) << name;
	}
	EXPECT_EQ(FontFace::loadFace("/nonexistent/font.ttf"), nullptr);
	EXPECT_EQ(FontFace::loadFace("/dev/null"), nullptr);
	EXPECT_EQ(FontFace::liveFaceCount(), before);
}

TEST(FreeTypeFontBadInput, DamagedTablesLeaveGlyphsUnloadedNotTheProcessEnded)
{
	// A valid header whose glyph outlines and metrics were overwritten.
	std::string ttf = readFontFile(fontDataPath("dejavu_ascii.ttf"));
	for (size_t i = ttf.size() / 3; i < ttf.size(); i += 7)
		ttf[i] = static_cast<char>(i * 131);
	FontFixture fx;
	FontFace *face = FontFace::createFace(std::move(ttf));
	if (!face)
		return; // refused outright is fine too
	fx.faces.push_back(face);
	FreeTypeFont *font = fx.font(face, 16);
	if (!font)
		return;
	std::wstring text;
	for (int i = 0; i < 200; ++i)
		text.push_back(static_cast<wchar_t>(32 + i % 95));
	font->draw(EnrichedString(text), core::rect<s32>(0, 0, 640, 480));
	font->getDimension(text.c_str());
	SUCCEED();
}

struct SizeCase
{
	u32 max_texture;
	u32 requested;
	bool loads;
	u32 kept;
};

TEST(FreeTypeFontBadInput, SizesAreRefusedOrClampedToThePage)
{
	const SizeCase cases[] = {
		{0x10000, 0, false, 0},
		{0x10000, 100000, true, 4096},
		{512, 100000, true, 512},
		{8, 16, true, 8}, // a page smaller than the size: one cell
		{0, 16, false, 0},
	};
	for (const SizeCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.requested << " on " << c.max_texture);
		FontFixture fx(new FontTestDriver(c.max_texture));
		FreeTypeFont *font = fx.font(fx.face(), c.requested, false);
		ASSERT_EQ(font != nullptr, c.loads);
		if (!font)
			continue;
		EXPECT_EQ(font->getFontSize(), c.kept);
		if (c.kept <= 512) {
			font->getGlyphIndexByChar(U'A');
			font->getGlyphIndexByChar(U'B');
			ASSERT_GE(font->getPageCount(), 1u);
			EXPECT_GE(font->getPage(0).used_slots + font->getPage(0).available_slots, 1u);
		}
	}
}

TEST(FreeTypeFontBadInput, LoadWithoutFaceOrDriverChangesNothing)
{
	FontFixture fx;
	FreeTypeFont *font = fx.font(fx.face(), 16);
	EXPECT_FALSE(font->load(nullptr, 20, true, true));
	EXPECT_EQ(font->getFontSize(), 16u);
	auto *no_driver = new FreeTypeFont(static_cast<video::IVideoDriver *>(nullptr));
	EXPECT_FALSE(no_driver->load(fx.faces[0], 16, true, true));
	no_driver->draw(EnrichedString(L"abc"), core::rect<s32>(0, 0, 10, 10));
	EXPECT_EQ(no_driver->getDimension(L"abc").Width, 0u);
	no_driver->drop();
}

} // namespace
