// Styles of a form: which selector wins, how states are stored, and the
// log lines for bad selectors and properties.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormMenu;
using vxtest::LogCapture;

class FormStylesTest : public FormFixture
{
protected:
	TestFormMenu *built(const std::string &form)
	{
		TestFormMenu *m = menu(form);
		m->build({1280, 720});
		return m;
	}
};

TEST_F(FormStylesTest, LookupOrderAndStates)
{
	// The element asks as type "button_exit", name "ok", parent type
	// "button". Each level sets textcolor to its own name.
	const std::string all_levels = "style_type[*;textcolor=type_star]style[*;textcolor=name_star]"
								   "style_type[button;textcolor=parent]style_type[button_exit;textcolor=type]"
								   "style[ok;textcolor=name]";
	struct Case
	{
		const char *what;
		std::string styles;
		std::string type;
		std::string parent;
		// Expected textcolor for the default, hovered (2) and
		// hovered+pressed (6) states; "" when unset.
		std::string at0, at2, at6;
	};
	const Case cases[] = {
		{"all five levels: the name wins", all_levels, "button_exit", "button", "name", "", ""},
		// Reversed order in the text changes nothing: levels, not order.
		{"name before type in the text",
				"style[ok;textcolor=name]style_type[button_exit;textcolor=type]style_type[*;textcolor=type_star]",
				"button_exit", "button", "name", "", ""},
		{"no name style: the type wins",
				"style_type[*;textcolor=type_star]style[*;textcolor=name_star]style_type[button;textcolor=parent]"
				"style_type[button_exit;textcolor=type]",
				"button_exit", "button", "type", "", ""},
		{"parent type over the stars",
				"style_type[*;textcolor=type_star]style[*;textcolor=name_star]style_type[button;textcolor=parent]",
				"button_exit", "button", "parent", "", ""},
		{"name star over type star", "style[*;textcolor=name_star]style_type[*;textcolor=type_star]", "button_exit",
				"button", "name_star", "", ""},
		{"no parent type: the parent's style stays out", "style_type[button;textcolor=parent]", "button_exit", "",
				"", "", ""},
		{"states kept apart",
				"style_type[button_exit;textcolor=type]style[ok:hovered;textcolor=hover]"
				"style[ok:hovered+pressed;textcolor=both]style_type[*:pressed+hovered;textcolor=star_both]",
				"button_exit", "button", "type", "hover", "both"},
		{"later record of one level and state replaces the earlier",
				"style[ok;textcolor=first]style[ok;textcolor=second]", "button_exit", "", "second", "", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		TestFormMenu *m = built("size[4,4]" + c.styles);
		const StyleSpec::StateStyles styles = m->getStyleForElement(c.type, "ok", c.parent);
		EXPECT_EQ(styles[0].get(StyleSpec::TEXTCOLOR, ""), c.at0);
		EXPECT_EQ(styles[2].get(StyleSpec::TEXTCOLOR, ""), c.at2);
		EXPECT_EQ(styles[6].get(StyleSpec::TEXTCOLOR, ""), c.at6);
		for (u8 s = 0; s < StyleSpec::NUM_STATES; ++s)
			EXPECT_EQ(styles[s].getState(), s);
	}
}

TEST_F(FormStylesTest, SelectorGrammarAndPropertyNames)
{
	LogCapture errors(LL_ERROR);
	LogCapture infos(LL_INFO);
	TestFormMenu *m = built("size[4,4]style[a:hovered+pressed, b: ,c:Hovered,d;TextColor = red ;"
							"BGIMG=x\\;y.png]");
	const std::vector<StyleSpec> *a = m->styleRecords(false, "a");
	ASSERT_NE(a, nullptr);
	ASSERT_EQ(a->size(), 1u);
	EXPECT_EQ((*a)[0].getState(), 6);
	EXPECT_EQ((*a)[0].get(StyleSpec::TEXTCOLOR, ""), "red");
	EXPECT_EQ((*a)[0].get(StyleSpec::BGIMG, ""), "x;y.png");
	// An empty state list and an unknown (case-sensitive) state skip only
	// their own selector.
	EXPECT_EQ(m->styleRecords(false, "b"), nullptr);
	EXPECT_EQ(m->styleRecords(false, "c"), nullptr);
	ASSERT_NE(m->styleRecords(false, "d"), nullptr);
	EXPECT_EQ((*m->styleRecords(false, "d"))[0].getState(), 0);
	const std::string params = "a:hovered+pressed, b: ,c:Hovered,d;TextColor = red ;BGIMG=x\\;y.png";
	EXPECT_EQ(errors.lines(), std::vector<std::string>{"Invalid style element (Invalid state): '" + params + "'"});
	EXPECT_EQ(infos.count("Unknown style state Hovered in element '" + params + "'"), 1u);
}

TEST_F(FormStylesTest, BadElementsAndTheirLines)
{
	struct Case
	{
		const char *form;
		const char *line;
		LogLevel level;
	};
	const Case cases[] = {
		{"style[b;textcolor=red;bgcolor]", "Invalid style element (Property missing value): 'b;textcolor=red;bgcolor'",
				LL_ERROR},
		{"style[b]", "Invalid style element (1): 'b'", LL_ERROR},
		{"style_type[]", "Invalid style element (1): ''", LL_ERROR},
		{"style[b;bogus=1]", "Invalid style element (Unknown property bogus): 'b;bogus=1'", LL_WARNING},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture log(c.level);
		TestFormMenu *m = built(std::string("size[4,4]") + c.form);
		EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
		// A dropped element stores nothing, for any selector.
		if (c.level == LL_ERROR) {
			EXPECT_EQ(m->styleRecords(false, "b"), nullptr);
		}
	}
}

TEST_F(FormStylesTest, UnknownPropertyWarnedOncePerMenuAcrossRebuilds)
{
	LogCapture warnings(LL_WARNING);
	TestFormMenu *m = built("size[4,4]style[a;Glow=1]style[b;glow=2;shine=3]");
	m->regenerateGui({1024, 768});
	m->regenerateGui({800, 600});
	EXPECT_EQ(warnings.count("Unknown property glow"), 1u);
	EXPECT_EQ(warnings.count("Unknown property shine"), 1u);
	// Another window warns again.
	built("size[4,4]style[a;glow=1]");
	EXPECT_EQ(warnings.count("Unknown property glow"), 2u);
}

TEST_F(FormStylesTest, HoveredAndPressedPropertiesAddStateRecords)
{
	TestFormMenu *m = built("size[4,4]style[h;bgcolor_hovered=red]"
							"style[p:focused;fgimg_pressed=f.png;bgimg_pressed=b.png;textcolor=blue]");
	const std::vector<StyleSpec> *h = m->styleRecords(false, "h");
	ASSERT_NE(h, nullptr);
	ASSERT_EQ(h->size(), 2u);
	EXPECT_EQ((*h)[0].getState(), 0);
	EXPECT_EQ((*h)[0].get(StyleSpec::BGCOLOR_HOVERED, ""), "red");
	EXPECT_EQ((*h)[1].getState(), StyleSpec::STATE_HOVERED);
	EXPECT_EQ((*h)[1].get(StyleSpec::BGCOLOR, ""), "red");
	EXPECT_FALSE((*h)[1].isDeclared(StyleSpec::BGCOLOR_HOVERED));

	const std::vector<StyleSpec> *p = m->styleRecords(false, "p");
	ASSERT_NE(p, nullptr);
	ASSERT_EQ(p->size(), 2u);
	EXPECT_EQ((*p)[0].getState(), StyleSpec::STATE_FOCUSED);
	EXPECT_EQ((*p)[1].getState(), StyleSpec::STATE_PRESSED);
	EXPECT_EQ((*p)[1].get(StyleSpec::FGIMG, ""), "f.png");
	EXPECT_EQ((*p)[1].get(StyleSpec::BGIMG, ""), "b.png");
	// Only the three image and colour properties move to the state record.
	EXPECT_FALSE((*p)[1].isDeclared(StyleSpec::TEXTCOLOR));
}

TEST_F(FormStylesTest, ArrayValues)
{
	struct Case
	{
		const char *value;
		bool ok;
		std::array<std::string, 4> out;
	};
	const Case cases[] = {
		{"1", true, {"1", "1", "1", "1"}},
		{"1,2", true, {"1", "2", "1", "2"}},
		{"1,2,3", false, {"k", "k", "k", "k"}},
		{"1,2,3,4", true, {"1", "2", "3", "4"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		LogCapture warnings(LL_WARNING);
		std::array<std::string, 4> out{"k", "k", "k", "k"};
		EXPECT_EQ(StyleSpec::parseArray(c.value, out), c.ok);
		EXPECT_EQ(out, c.out);
		if (!c.ok) {
			EXPECT_EQ(warnings.lines(),
					std::vector<std::string>{std::string("Invalid array size (3 arguments): \"") + c.value + "\""});
		}
	}
}

TEST_F(FormStylesTest, HostileStylesLogAndNeverThrow)
{
	std::string many_selectors = "style[";
	for (int i = 0; i < 10000; ++i)
		many_selectors += "s" + std::to_string(i) + ":hovered,";
	many_selectors += "b;textcolor=red]";
	std::string hundred_styles;
	for (int i = 0; i < 100; ++i)
		hundred_styles += "style_type[button;bgcolor=#" + std::to_string(100000 + i) + "]";
	std::string hundred_values = "style[b;colors=";
	for (int i = 0; i < 100; ++i)
		hundred_values += "1,";
	hundred_values += "1]";
	const std::string bogus = "style[b;textcolor=notacolour;bgcolor=#12345;font=comic;font_size=*zz;"
							  "bgimg=[combine:1x1:0,0=;padding=a,b,c;content_offset=x;bgimg_middle=1,2,3;"
							  "border=maybe;alpha=yes;sound=\xff\xfe]";
	for (const std::string &styles : {many_selectors, hundred_styles, hundred_values, bogus}) {
		const auto start = std::chrono::steady_clock::now();
		LogCapture errors(LL_ERROR);
		TestFormMenu *m = nullptr;
		EXPECT_NO_THROW(m = built("size[4,4]" + styles + "button[0,0;1,1;b;B]"));
		ASSERT_NE(m, nullptr);
		ASSERT_NE(m->widget("b"), nullptr);
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	}
}

} // namespace
