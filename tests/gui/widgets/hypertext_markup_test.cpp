// The hypertext markup read into paragraphs and styled elements: a table of
// markup and the document it must give, then the server texts that must
// neither crash nor grow without bound.
#include "gui/widgets/hypertext_markup.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text/string.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using widgettest::WidgetFixture;

const video::SColor k_text_colour(0xFFEEEEEE);

// One line per document: paragraphs "L:", "C:", "R:" or "J:" joined by
// " / "; text runs quoted with their style ("b" bold, "i" italic, "u"
// underlined, "m" mono, "{colour}" when not the default, "[size]" when not
// 16); separators "_" and their length; images and items with their name.
std::string describe(const ParsedText &doc)
{
	const std::string root_colour = doc.rootTag().style->at("color");
	std::string out;
	for (const ParsedText::Paragraph &p : doc.m_paragraphs) {
		if (!out.empty())
			out += " / ";
		out += "LCRJ"[p.halign == ParsedText::HALIGN_CENTER ? 1
						: p.halign == ParsedText::HALIGN_RIGHT ? 2
						: p.halign == ParsedText::HALIGN_JUSTIFY ? 3
											 : 0];
		out += ":";
		for (const ParsedText::Element &e : p.elements) {
			out += " ";
			switch (e.type) {
			case ParsedText::ELEMENT_SEPARATOR:
				out += "_" + std::to_string(e.text.size());
				continue;
			case ParsedText::ELEMENT_IMAGE:
				out += "img(" + wide_to_utf8(e.text) + ")";
				continue;
			case ParsedText::ELEMENT_ITEM:
				out += "item(" + wide_to_utf8(e.text) + ")";
				continue;
			case ParsedText::ELEMENT_TEXT:
				break;
			}
			out += "\"" + wide_to_utf8(e.text) + "\"";
			const ParsedText::StyleList &s = doc.styleOf(e);
			if (s.at("bold") == "true")
				out += "b";
			if (s.at("italic") == "true")
				out += "i";
			if (s.at("underline") == "true")
				out += "u";
			if (s.at("fontstyle") == "mono")
				out += "m";
			if (s.at("color") != root_colour)
				out += "{" + s.at("color") + "}";
			if (s.at("fontsize") != "16")
				out += "[" + s.at("fontsize") + "]";
		}
	}
	return out;
}

class HypertextMarkupTest : public WidgetFixture
{
};

TEST_F(HypertextMarkupTest, MarkupGivesParagraphsElementsAndStyles)
{
	struct Case
	{
		const wchar_t *markup;
		const char *document;
	};
	const Case cases[] = {
			// A tag name that runs into the end of the text is no tag.
			{L"a<b", "L: \"a<b\""},
			{L"<b>bold</b> text", "L: \"bold\"b _1 \"text\""},
			{L"</b>x", "L: \"x\""},
			// A closing tag removes the newest open tag of its name.
			{L"<b><i>x</b>y</i>z", "L: \"x\"bi \"y\"i \"z\""},
			// A space before ">" makes it no tag: "<" is text and reading
			// goes on after it.
			{L"<b >x", "L: \"<b\" _1 \">x\""},
			{L"one <center>two", "L: \"one\" _1 / C: \"two\""},
			{L"x\n<center>y", "L: \"x\" / C: \"y\""},
			{L"x<center> y", "L: \"x\" / C: _1 \"y\""},
			{L"x\n\n", "L: \"x\" / L: _0 / L: _0"},
			{L"x\r\n\ry", "L: \"x\" / L: _0 / L: _0 \"y\""},
			{L"  a\n  b  c", "L: \"a\" / L: _0 \"b\" _2 \"c\""},
			{L"\\<b>", "L: \"<b>\""},
			{L"a\\ b\\\\", "L: \"a\" _1 \"b\\\""},
			{L"<img name=a.png rotate=yes>", "L: \"<img\" _1 \"name=a.png\" _1 \"rotate=yes>\""},
			{L"<img name=a.png><img name=b.png>", "L: img(a.png) img(b.png)"},
			// An image is content: the paragraph tag after it keeps it.
			{L"<img name=a.png><center>x", "L: img(a.png) / C: \"x\""},
			{L"<tag name=warn color=#f00 bold=yes><warn>w</warn>x", "L: \"w\"b{#f00} \"x\""},
			{L"a<tag name=warn color=#f00 bold=yes paragraph=yes><warn>w</warn>x",
					"L: \"a\" / L: \"w\"b{#f00} / L: \"x\""},
			{L"<style color=#0f0 size=20 font=mono>s</style>t", "L: \"s\"m{#0f0}[20] \"t\""},
			// Values that are not colours, integers or fonts change nothing.
			{L"<style color=nocolour size=12px font=serif>s", "L: \"s\""},
			{L"<action name=go>link</action>", "L: \"link\"u{#0000FF}"},
			{L"<big>B</big><mono>m</mono><u>u</u>", "L: \"B\"[24] \"m\"m \"u\"u"},
			// An action without a name, a closing img and an unknown tag
			// are text.
			{L"<action>x", "L: \"<action>x\""},
			{L"</img>", "L: \"</img>\""},
			{L"<blink>", "L: \"<blink>\""},
			{L"<global halign=center>a", "C: \"a\""},
	};
	for (const Case &c : cases) {
		const ParsedText doc(c.markup, k_text_colour);
		EXPECT_EQ(describe(doc), c.document) << wide_to_utf8(c.markup);
	}
}

TEST_F(HypertextMarkupTest, ItemAnglesAndRotations)
{
	struct Case
	{
		const wchar_t *markup;
		v3s16 angle;
		v3s16 rotation;
	};
	const Case cases[] = {
			{L"<item name=sf:stone rotate=yes>", {0, 0, 0}, {0, 100, 0}},
			{L"<item name=sf:stone rotate=5,-2000,7>", {0, 0, 0}, {5, -1000, 7}},
			{L"<item name=sf:stone angle=10,-200,30>", {10, -180, 30}, {0, 0, 0}},
			{L"<item name=sf:stone rotate=yes angle=1,2,3>", {1, 2, 3}, {0, 100, 0}},
			// Lists of another length are ignored; non-numbers read as 0.
			{L"<item name=sf:stone rotate=1,2 angle=1,2,3,4>", {0, 0, 0}, {0, 0, 0}},
			{L"<item name=sf:stone angle=a,b,c>", {0, 0, 0}, {0, 0, 0}},
	};
	for (const Case &c : cases) {
		const ParsedText doc(c.markup, k_text_colour);
		ASSERT_EQ(describe(doc), "L: item(sf:stone)") << wide_to_utf8(c.markup);
		const ParsedText::Element &e = doc.m_paragraphs[0].elements[0];
		EXPECT_EQ(e.angle, c.angle) << wide_to_utf8(c.markup);
		EXPECT_EQ(e.rotation, c.rotation) << wide_to_utf8(c.markup);
	}
}

TEST_F(HypertextMarkupTest, GlobalChangesMarginAlignmentAndBackground)
{
	// Paragraphs begun before it keep their alignment.
	const ParsedText doc(L"a\n<global margin=10 valign=middle background=#00000080 halign=center>b\nc",
			k_text_colour);
	EXPECT_EQ(describe(doc), "L: \"a\" / L: _0 \"b\" / C: _0 \"c\"");
	EXPECT_EQ(doc.m_margin, 10);
	EXPECT_EQ(doc.m_valign, ParsedText::VALIGN_MIDDLE);
	EXPECT_EQ(doc.m_background_type, ParsedText::BACKGROUND_COLOR);
	EXPECT_EQ(doc.m_background_color, video::SColor(0x80000000));

	// Values it does not know leave the defaults.
	const ParsedText plain(L"<global margin=1x valign=up background=nocolour halign=sideways>b", k_text_colour);
	EXPECT_EQ(plain.m_margin, 3);
	EXPECT_EQ(plain.m_valign, ParsedText::VALIGN_TOP);
	EXPECT_EQ(plain.m_background_type, ParsedText::BACKGROUND_NONE);
	EXPECT_EQ(describe(plain), "L: \"b\"");
}

TEST_F(HypertextMarkupTest, QuotedValuesKeepSpacesAndClosingBrackets)
{
	const ParsedText doc(L"<action name=\"a b>c\" url='it\\'s'>x</action>", k_text_colour);
	ASSERT_EQ(describe(doc), "L: \"x\"u{#0000FF}");
	const ParsedText::Tag *action = doc.m_paragraphs[0].elements[0].newestTag("action");
	ASSERT_NE(action, nullptr);
	EXPECT_EQ(action->attrs.at("name"), "a b>c");
	EXPECT_EQ(action->attrs.at("url"), "it's");
	// The element's tags, newest first; the root stays.
	EXPECT_EQ(doc.m_paragraphs[0].elements[0].tagNames(), (std::vector<std::string>{"action", "root"}));
}

TEST_F(HypertextMarkupTest, ElementsTakeFontsOfTheirStyle)
{
	const ParsedText doc(L"a<b>b</b><big>c</big>", k_text_colour);
	const auto &els = doc.m_paragraphs.at(0).elements;
	ASSERT_EQ(els.size(), 3u);
	for (const auto &e : els)
		ASSERT_NE(e.font, nullptr);
	EXPECT_NE(els[0].font, els[1].font);
	EXPECT_GT(els[2].font->getDimension(L"c").Height, els[0].font->getDimension(L"a").Height);
	EXPECT_EQ(els[0].color, k_text_colour);
}

// Markup a server could send: cut-off tags, absurd numbers and depths.
TEST_F(HypertextMarkupTest, HostileMarkupIsShownAsTextOrClamped)
{
	struct Case
	{
		std::wstring markup;
		const char *document;
	};
	const Case cases[] = {
			{L"<img name=\"abc", "L: \"<img\" _1 \"name=\"abc\""},
			{L"<img name='a\\", "L: \"<img\" _1 \"name='a\""},
			{L"<b", "L: \"<b\""},
			{L"<style color", "L: \"<style\" _1 \"color\""},
			{L"<style color =red>", "L: \"<style\" _1 \"color\" _1 \"=red>\""},
			{L"x<img name=a.png float=middle>", "L: \"x\" img(a.png)"},
			{std::wstring(L"a\0<b>b", 6), "L: \"a\""},
	};
	for (const Case &c : cases) {
		const ParsedText doc(c.markup, k_text_colour);
		EXPECT_EQ(describe(doc), c.document) << wide_to_utf8(c.markup);
	}

	const ParsedText sizes(L"<img name=a width=2147483648 height=-5><item name=b width=99999999999999999999>",
			k_text_colour);
	const auto &els = sizes.m_paragraphs.at(0).elements;
	EXPECT_EQ(els.at(0).dim, core::dimension2d<u32>(ParsedText::k_max_element_size, 0));
	EXPECT_EQ(els.at(1).dim.Width, ParsedText::k_max_element_size);
	EXPECT_EQ(els.at(0).floating, ParsedText::FLOAT_NONE);

	// A size a server picked stays a font the engine can make.
	const ParsedText big(L"<style size=2147483647>x</style><style size=-40>y", k_text_colour);
	ASSERT_EQ(big.m_paragraphs.at(0).elements.size(), 2u);
	for (const auto &e : big.m_paragraphs[0].elements) {
		ASSERT_NE(e.font, nullptr);
		const u32 h = e.font->getDimension(L"x").Height;
		EXPECT_GT(h, 0u);
		EXPECT_LT(h, 2u * ParsedText::k_max_font_size);
	}
}

TEST_F(HypertextMarkupTest, DeepNestingIsCutOffWithOneWarning)
{
	std::wstring markup;
	for (int i = 0; i < 10000; ++i)
		markup += L"<b>";
	markup += L"x";
	vxtest::LogCapture log(LL_WARNING);
	const ParsedText doc(markup, k_text_colour);
	// The first tags open; the rest are text.
	const auto &els = doc.m_paragraphs.at(0).elements;
	ASSERT_FALSE(els.empty());
	EXPECT_EQ(els[0].tagNames().size(), ParsedText::k_max_open_tags + 1);
	EXPECT_EQ(wide_to_utf8(els[0].text).substr(0, 3), "<b>");
	EXPECT_EQ(els.back().text.back(), L'x');
	EXPECT_EQ(log.count("nested tags"), 1u);
}

TEST_F(HypertextMarkupTest, ManyFloatingElementsStayInTheFlowPastTheLimit)
{
	std::wstring markup;
	for (size_t i = 0; i < ParsedText::k_max_floating + 5; ++i)
		markup += L"<img name=a.png float=left>";
	const ParsedText doc(markup, k_text_colour);
	size_t floating = 0;
	for (const auto &e : doc.m_paragraphs.at(0).elements)
		floating += e.floating != ParsedText::FLOAT_NONE;
	EXPECT_EQ(floating, ParsedText::k_max_floating);
}

// Tags that close far below the top of the stack, on every line, at the
// deepest nesting allowed: each element keeps the tags it began under.
TEST_F(HypertextMarkupTest, TagsClosedBelowTheTopKeepEarlierElementsStyles)
{
	std::wstring markup;
	for (int i = 0; i < 50; ++i)
		markup += L"<i>";
	for (int i = 0; i < 49; ++i)
		markup += L"<u>";
	std::wstring rounds;
	for (int i = 0; i < 20000; ++i)
		rounds += L"a</i><i>b<b>c</b>\n";
	const ParsedText doc(markup + rounds + L"<b>z", k_text_colour);
	ASSERT_EQ(doc.m_paragraphs.size(), 20001u);
	const auto &first = doc.m_paragraphs[0].elements;
	ASSERT_EQ(first.size(), 3u);
	EXPECT_EQ(describe(doc).rfind("L: \"a\"iu \"b\"iu \"c\"biu / L: _0 \"a\"iu", 0), 0u);
	EXPECT_EQ(first[0].tagNames().size(), 100u);
	EXPECT_EQ(first[2].tagNames().front(), "b");
	EXPECT_EQ(doc.m_paragraphs.back().elements.back().tagNames().size(), 101u);
}

TEST_F(HypertextMarkupTest, HundredThousandTagsAndMegabytesParse)
{
	std::wstring markup;
	for (int i = 0; i < 100000; ++i)
		markup += L"<b>x</b>";
	const ParsedText doc(markup, k_text_colour);
	ASSERT_EQ(doc.m_paragraphs.size(), 1u);
	EXPECT_EQ(doc.m_paragraphs[0].elements.size(), 100000u);

	// 5 MB of words, links and line feeds.
	std::wstring big;
	while (big.size() < 5u * 1024 * 1024)
		big += L"word <action name=a>link</action> <b>bold</b>\n";
	const ParsedText large(big, k_text_colour);
	EXPECT_GT(large.m_paragraphs.size(), 100000u);
}

} // namespace
