#include "gui/widgets/style_spec.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using widgettest::WidgetFixture;

TEST(StyleSplit, EscapesEmptyPiecesAndTrailingEscape)
{
	struct SplitCase
	{
		std::string text;
		std::vector<std::string> pieces;
	};
	const SplitCase cases[] = {
		{"", {""}},
		{"a,,b", {"a", "", "b"}},
		{"a\\,b", {"a\\,b"}},
		{"a,b\\", {"a", "b"}},
		{",", {"", ""}},
		{"\\\\,x", {"\\\\", "x"}},
	};
	for (const SplitCase &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(split(c.text, ',', '\\'), c.pieces);
	}
}

TEST(StyleNames, PropertiesAndStates)
{
	EXPECT_EQ(StyleSpec::propertyFromName("textcolor"), StyleSpec::TEXTCOLOR);
	EXPECT_EQ(StyleSpec::propertyFromName("bgimg_middle"), StyleSpec::BGIMG_MIDDLE);
	EXPECT_EQ(StyleSpec::propertyFromName("editable"), StyleSpec::EDITABLE);
	EXPECT_EQ(StyleSpec::propertyFromName("TextColor"), std::nullopt);
	EXPECT_EQ(StyleSpec::propertyFromName(""), std::nullopt);
	for (u8 i = 0; i < StyleSpec::NUM_PROPERTIES; ++i)
		EXPECT_EQ(StyleSpec::propertyFromName(StyleSpec::propertyName(StyleSpec::Property(i))), StyleSpec::Property(i));
	EXPECT_EQ(StyleSpec::stateFromName("default"), StyleSpec::STATE_DEFAULT);
	EXPECT_EQ(StyleSpec::stateFromName("focused"), StyleSpec::STATE_FOCUSED);
	EXPECT_EQ(StyleSpec::stateFromName("hovered"), StyleSpec::STATE_HOVERED);
	EXPECT_EQ(StyleSpec::stateFromName("pressed"), StyleSpec::STATE_PRESSED);
	EXPECT_EQ(StyleSpec::stateFromName("hovered+pressed"), std::nullopt);
}

TEST(StylePropagation, MergesStatesSharingAFlagInOrder)
{
	// Each state style marks itself in a property of its own; every style
	// also writes "sound", so the last merge shows the order.
	const StyleSpec::Property markers[8] = {StyleSpec::SIZE, StyleSpec::FGIMG, StyleSpec::FGIMG_HOVERED,
			StyleSpec::FGIMG_PRESSED, StyleSpec::SPACING, StyleSpec::EDITABLE, StyleSpec::HALIGN,
			StyleSpec::VALIGN};
	StyleSpec::StateStyles styles;
	for (int i = 0; i < 8; ++i) {
		styles[i].set(markers[i], std::to_string(i));
		styles[i].set(StyleSpec::SOUND, "s" + std::to_string(i));
	}
	struct PropagationCase
	{
		StyleSpec::State state;
		std::vector<int> merged;
	};
	const PropagationCase cases[] = {
		{StyleSpec::State(0), {0}},
		{StyleSpec::State(5), {0, 1, 3, 4, 5}},
		{StyleSpec::State(6), {0, 2, 3, 4, 5, 6}},
	};
	for (const PropagationCase &c : cases) {
		SCOPED_TRACE(int(c.state));
		const StyleSpec result = StyleSpec::getStyleFromStatePropagation(styles, c.state);
		EXPECT_EQ(result.getState(), c.state);
		for (int i = 0; i < 8; ++i) {
			const bool expected = std::find(c.merged.begin(), c.merged.end(), i) != c.merged.end();
			EXPECT_EQ(result.isNotDefault(markers[i]), expected) << "style " << i;
		}
		EXPECT_EQ(result.get(StyleSpec::SOUND, ""), "s" + std::to_string(c.merged.back()));
	}
}

TEST(StylePropagation, EmptyValuesAreAbsentButReplaceInherited)
{
	StyleSpec::StateStyles styles;
	styles[0].set(StyleSpec::BGCOLOR, "red");
	styles[0].set(StyleSpec::TEXTCOLOR, "");
	styles[StyleSpec::STATE_HOVERED].set(StyleSpec::BGCOLOR, "");

	EXPECT_FALSE(styles[0].isNotDefault(StyleSpec::TEXTCOLOR));
	EXPECT_EQ(styles[0].getColor(StyleSpec::TEXTCOLOR, video::SColor(1, 2, 3, 4)), video::SColor(1, 2, 3, 4));
	EXPECT_EQ(styles[0].get(StyleSpec::TEXTCOLOR, "fallback"), "fallback");

	const StyleSpec pressed = StyleSpec::getStyleFromStatePropagation(styles, StyleSpec::STATE_PRESSED);
	EXPECT_EQ(pressed.getColor(StyleSpec::BGCOLOR), video::SColor(255, 255, 0, 0));
	const StyleSpec hovered = StyleSpec::getStyleFromStatePropagation(styles, StyleSpec::STATE_HOVERED);
	EXPECT_FALSE(hovered.isNotDefault(StyleSpec::BGCOLOR));
	EXPECT_EQ(hovered.getColor(StyleSpec::BGCOLOR, video::SColor(0xFF00FF00)), video::SColor(0xFF00FF00));
}

TEST(StyleReaders, RectanglesVectorsAndArrays)
{
	vxtest::LogCapture warnings(LL_WARNING);
	StyleSpec style;
	const core::rect<s32> def(9, 9, 9, 9);
	style.set(StyleSpec::PADDING, "4");
	EXPECT_EQ(style.getRect(StyleSpec::PADDING, def), core::rect<s32>(4, 4, -4, -4));
	style.set(StyleSpec::PADDING, "2,3");
	EXPECT_EQ(style.getRect(StyleSpec::PADDING, def), core::rect<s32>(2, 3, -2, -3));
	style.set(StyleSpec::PADDING, "1,2,3,4");
	EXPECT_EQ(style.getRect(StyleSpec::PADDING, def), core::rect<s32>(1, 2, 3, 4));
	EXPECT_TRUE(warnings.lines().empty());
	style.set(StyleSpec::PADDING, "1,2,3");
	EXPECT_EQ(style.getRect(StyleSpec::PADDING, def), def);
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{"Invalid rectangle string format: \"1,2,3\""});

	style.set(StyleSpec::COLORS, "red,blue");
	const video::SColor red(255, 255, 0, 0), blue(255, 0, 0, 255), grey(0xFF808080);
	EXPECT_EQ(style.getColorArray(StyleSpec::COLORS, {grey, grey, grey, grey}),
			(std::array<video::SColor, 4>{red, blue, red, blue}));
	// A colour that does not parse keeps its default.
	style.set(StyleSpec::COLORS, "red,nocolour,blue,#00ff00");
	EXPECT_EQ(style.getColorArray(StyleSpec::COLORS, {grey, grey, grey, grey}),
			(std::array<video::SColor, 4>{red, grey, blue, video::SColor(255, 0, 255, 0)}));

	style.set(StyleSpec::BORDERWIDTHS, "1,x");
	EXPECT_EQ(style.getIntArray(StyleSpec::BORDERWIDTHS, {7, 7, 7, 7}), (std::array<s32, 4>{1, 0, 1, 0}));

	style.set(StyleSpec::CONTENT_OFFSET, "-2.7,3.9");
	EXPECT_EQ(style.getVector2i(StyleSpec::CONTENT_OFFSET, {5, 5}), core::vector2d<s32>(-2, 3));
	EXPECT_EQ(style.getVector2f(StyleSpec::CONTENT_OFFSET, {5, 5}), core::vector2d<f32>(-2.7f, 3.9f));
	style.set(StyleSpec::CONTENT_OFFSET, "0");
	EXPECT_EQ(style.getVector2i(StyleSpec::CONTENT_OFFSET, {5, 5}), core::vector2d<s32>(0, 0));

	style.set(StyleSpec::NOCLIP, "yes");
	EXPECT_TRUE(style.getBool(StyleSpec::NOCLIP, false));
	style.set(StyleSpec::NOCLIP, "banana");
	EXPECT_FALSE(style.getBool(StyleSpec::NOCLIP, true));
}

TEST(StyleReaders, FontSizeExpressions)
{
	struct FontSizeCase
	{
		const char *text;
		u32 expected;
	};
	const FontSizeCase cases[] = {
		{"*1.5", 24},
		{"*0.01", 1},
		{"+200", 216},
		{"-3", 13},
		{"2000", 999},
		{"abc", 1},
		{"20", 20},
		{"*nan", 1},
		{"*1e30", 999},
		{"+99999999999999", 999},
		{"-99999999999999", 1},
	};
	for (const FontSizeCase &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(StyleSpec::fontSizeFromText(c.text, 16), c.expected);
	}
}

class StyleFontTest : public WidgetFixture
{
};

TEST_F(StyleFontTest, FontTokensAndSizes)
{
	StyleSpec style;
	EXPECT_EQ(style.getFont(), nullptr);

	style.set(StyleSpec::FONT, "bold,mono,normal");
	EXPECT_EQ(style.getFont(), g_fontengine->getFont(FontSpec(FONT_SIZE_UNSPECIFIED, FM_Standard, true, false)));

	style.set(StyleSpec::FONT, "mono");
	style.set(StyleSpec::FONT_SIZE, "*1.5");
	EXPECT_EQ(style.getFont(), g_fontengine->getFont(FontSpec(24, FM_Mono)));

	style.set(StyleSpec::FONT, "italic,_no_server_media,unknown");
	style.set(StyleSpec::FONT_SIZE, "+2");
	EXPECT_EQ(style.getFont(), g_fontengine->getFont(FontSpec(18, FM_Standard, false, true, false)));
}

// Every property fed the malformed values a server might send: every
// reader answers with its default or a value it parsed, never throws, and
// the rectangle, vector and array readers warn.
TEST_F(StyleFontTest, MalformedValuesOfEveryPropertyGiveDefaults)
{
	const std::string huge(100000, '9');
	const std::string bad_values[] = {"#12", "notacolour", "1,2,3", "1,2,3,4,5", ",,,,,,", "nan", "-nan,inf",
			"99999999999999999999", "-99999999999999999999", huge, std::string(100000, ','), "\\", "*nan",
			"+nan", "-2147483648", "1e39,-1e39"};
	vxtest::LogCapture warnings(LL_WARNING);
	const core::rect<s32> def_rect(1, 2, 3, 4);
	for (u8 p = 0; p < StyleSpec::NUM_PROPERTIES; ++p) {
		for (const std::string &value : bad_values) {
			SCOPED_TRACE(std::string(StyleSpec::propertyName(StyleSpec::Property(p))) + " = " + value.substr(0, 40));
			StyleSpec style;
			const auto prop = StyleSpec::Property(p);
			style.set(prop, value);
			EXPECT_NO_THROW({
				style.getColor(prop, video::SColor(7));
				style.getColorArray(prop, {});
				style.getIntArray(prop, {});
				style.getBool(prop, true);
				style.getRect(prop, def_rect);
				const core::vector2d<f32> v = style.getVector2f(prop, {});
				(void)v;
				style.getVector2i(prop, {});
				style.getFont();
			});
		}
	}
	EXPECT_GT(warnings.count("Invalid rectangle string format"), 0u);
	EXPECT_GT(warnings.count("Invalid 2d vector string format"), 0u);
	EXPECT_GT(warnings.count("Invalid array size"), 0u);

	StyleSpec style;
	style.set(StyleSpec::PADDING, "-2147483648");
	const core::rect<s32> r = style.getRect(StyleSpec::PADDING, def_rect);
	EXPECT_EQ(r.UpperLeftCorner.X, INT_MIN);
	EXPECT_EQ(r.LowerRightCorner.X, INT_MAX);
	style.set(StyleSpec::CONTENT_OFFSET, "nan,1e39");
	EXPECT_EQ(style.getVector2i(StyleSpec::CONTENT_OFFSET, {}), core::vector2d<s32>(0, INT_MAX));
	style.set(StyleSpec::TEXTCOLOR, "notacolour");
	EXPECT_EQ(style.getColor(StyleSpec::TEXTCOLOR), video::SColor(0));
	EXPECT_EQ(style.getColor(StyleSpec::TEXTCOLOR, video::SColor(7)), video::SColor(7));
}

} // namespace
