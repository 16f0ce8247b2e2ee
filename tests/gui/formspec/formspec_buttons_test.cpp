// Text buttons of a form: their field specs, parameter counts, legacy and
// real rectangles, styles and focus.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/widgets/gui_button.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormMenu;
using vxtest::LogCapture;

s32 middle(const core::rect<s32> &r)
{
	return (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2;
}

class FormButtonsTest : public FormFixture
{
protected:
	TestFormMenu *built(const std::string &form)
	{
		TestFormMenu *m = menu(form);
		m->build({1280, 720});
		return m;
	}
};

TEST_F(FormButtonsTest, VariantsAndTheirFieldSpecs)
{
	struct Case
	{
		std::string element;
		bool is_exit;
		std::string url;
	};
	const Case cases[] = {
		{"button[1,1;2,1;ok;OK]", false, ""},
		{"button_exit[1,1;2,1;ok;OK]", true, ""},
		{"button_url[1,1;2,1;ok;OK;https://example.org/a]", false, "https://example.org/a"},
		{"button_url_exit[1,1;2,1;ok;OK;x]", true, "x"},
		// Any scheme is taken here; opening it is refused elsewhere.
		{"button_url[1,1;2,1;ok;OK;javascript:alert(1)]", false, "javascript:alert(1)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.element);
		TestFormMenu *m = built("size[10,8]" + c.element);
		const GUIFormSpecMenu::FieldSpec *spec = m->field("ok");
		ASSERT_NE(spec, nullptr);
		EXPECT_EQ(spec->id, 258);
		EXPECT_EQ(spec->kind, FormspecFieldKind::Button);
		EXPECT_EQ(spec->is_exit, c.is_exit);
		EXPECT_EQ(spec->url, c.url);
		EXPECT_EQ(spec->label, L"OK");
		EXPECT_EQ(spec->default_text, L"");
		EXPECT_FALSE(spec->send);
		EXPECT_EQ(spec->priority, 0);
		gui::IGUIElement *button = m->widget("ok");
		ASSERT_NE(button, nullptr);
		EXPECT_NE(dynamic_cast<GUIButton *>(button), nullptr);
		EXPECT_EQ(std::wstring(button->getText()), L"OK");
	}
}

TEST_F(FormButtonsTest, ParameterCounts)
{
	struct Case
	{
		const char *form;
		bool made;
		const char *error;
	};
	const Case cases[] = {
		{"button_url[1,1;2,1;web;Open;x]", true, nullptr},
		{"button_url[1,1;2,1;web;Open]", false, "Invalid button element(4): '1,1;2,1;web;Open'"},
		{"formspec_version[13]button_url[1,1;2,1;web;Open]", false, "Invalid button element(4): '1,1;2,1;web;Open'"},
		{"button[1,1;2,1;web;b;c]", false, "Invalid button element(5): '1,1;2,1;web;b;c'"},
		{"formspec_version[13]button[1,1;2,1;web;b;c]", true, nullptr},
		{"button_exit[1,1;2,1;web]", false, "Invalid button element(3): '1,1;2,1;web'"},
		{"button[1;2,1;web;b]", false, "Invalid pos for element button specified: \"1\""},
		{"button_exit[1,1;2,1,3;web;b]", false, "Invalid geometry for element button specified: \"2,1,3\""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture errors(LL_ERROR);
		TestFormMenu *m = built(std::string("size[10,8]") + c.form);
		EXPECT_EQ(m->field("web") != nullptr, c.made);
		EXPECT_EQ(m->widget("web") != nullptr, c.made);
		if (c.error) {
			EXPECT_EQ(errors.lines(), std::vector<std::string>{c.error});
		} else {
			EXPECT_TRUE(errors.lines().empty());
		}
	}

	LogCapture warnings(LL_WARNING);
	TestFormMenu *m = built("button[0,0;1,1;b;B]");
	EXPECT_EQ(warnings.count("invalid use of button without a size[] element"), 1u);
	EXPECT_NE(m->widget("b"), nullptr);
}

TEST_F(FormButtonsTest, LegacyAndRealRectangles)
{
	TestFormMenu *m = built("size[10,8]button[0,0;3,5;tall;T]button[0,0;3,1;short;S]");
	const core::rect<s32> tall = m->widgetNamed("tall").getRelativePosition();
	const core::rect<s32> low = m->widgetNamed("short").getRelativePosition();
	const s32 h = m->getButtonHeight();
	EXPECT_EQ(tall.getHeight(), 2 * h);
	EXPECT_EQ(low.getHeight(), 2 * h);
	// H only moves the middle: 2.5 image sizes lower, give or take the
	// truncation of each middle.
	EXPECT_NEAR(middle(tall) - middle(low), 2.0 * m->getImgsize().Y, 1.0);
	const s32 width = static_cast<s32>(3 * m->getSpacing().X + m->getImgsize().X - m->getSpacing().X);
	EXPECT_EQ(low.getWidth(), width);
	const std::vector<std::string> origin{"0", "0"};
	EXPECT_EQ(low.UpperLeftCorner.X, m->getElementBasePos(&origin).X);
	EXPECT_NEAR(middle(low), m->getElementBasePos(&origin).Y + m->getImgsize().Y / 2.0, 1.0);
	// Real coordinates: the size as given.
	m = built("formspec_version[3]size[10,8]button[1,2;3,1;r;R]");
	const s32 img = m->getImgsize().X;
	EXPECT_EQ(m->widgetNamed("r").getRelativePosition(), core::rect<s32>(img, 2 * img, 4 * img, 3 * img));
}

TEST_F(FormButtonsTest, StylesOfTheVariants)
{
	struct Case
	{
		const char *element;
		const char *styles;
		video::SColor bg;
	};
	const video::SColor red(255, 255, 0, 0), blue(255, 0, 0, 255), green(255, 0, 255, 0);
	const Case cases[] = {
		{"button_exit[0,0;2,1;b;B]", "style_type[button;bgcolor=#ff0000]", red},
		{"button_exit[0,0;2,1;b;B]", "style_type[button_exit;bgcolor=#0000ff]style_type[button;bgcolor=#ff0000]",
				blue},
		{"button_url[0,0;2,1;b;B;u]", "style_type[button;bgcolor=#ff0000]", red},
		{"button[0,0;2,1;b;B]", "style_type[button_exit;bgcolor=#0000ff]style_type[button;bgcolor=#ff0000]", red},
		{"button[0,0;2,1;b;B]", "style_type[button;bgcolor=#ff0000]style[b;bgcolor=#00ff00]", green},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.styles) + c.element);
		TestFormMenu *m = built(std::string("size[10,8]") + c.styles + c.element);
		auto *button = dynamic_cast<GUIButton *>(m->widget("b"));
		ASSERT_NE(button, nullptr);
		EXPECT_EQ(button->getBgColor().color & 0xFFFFFF, c.bg.color & 0xFFFFFF);
	}
	TestFormMenu *m = built("size[10,8]style[b;sound=click]button[0,0;2,1;b;B]");
	EXPECT_EQ(m->fieldNamed("b").sound, "click");
}

TEST_F(FormButtonsTest, LabelsAsSentAndShown)
{
	// The label is translated (markup resolved) and unescaped; "\;" keeps
	// its semicolon.
	TestFormMenu *m = built("size[10,8]button[0,0;2,1;t;\x1b(T@dom)Save\x1b" "E]button[0,1;2,1;s;a\\;b]");
	EXPECT_EQ(m->fieldNamed("t").label, L"Save");
	EXPECT_EQ(m->fieldNamed("s").label, L"a;b");
	EXPECT_EQ(std::wstring(m->widgetNamed("s").getText()), L"a;b");
}

TEST_F(FormButtonsTest, TwoButtonsOfOneNameAndTheFocus)
{
	TestFormMenu *m = built("size[10,8]set_focus[x]button[0,0;2,1;x;First]button[0,1;2,1;x;Second]");
	std::vector<const GUIFormSpecMenu::FieldSpec *> specs;
	for (const GUIFormSpecMenu::FieldSpec &spec : m->fields()) {
		if (spec.name == "x")
			specs.push_back(&spec);
	}
	ASSERT_EQ(specs.size(), 2u);
	EXPECT_EQ(specs[1]->id, specs[0]->id + 1);
	// Each takes the focus in turn: the last keeps it.
	EXPECT_EQ(env->getFocus(), m->getElementFromId(specs[1]->id, true));
}

} // namespace

// A form of exactly as many elements as a form may have is built whole
// (the blank after its last element is no element); one more is refused
// before a widget is made, and the player reads the exact count.
TEST_F(FormButtonsTest, AFormIsTakenAtTheElementLimitAndRefusedOnePast)
{
	struct Case
	{
		int boxes; // between size[] and the last button
		const char *tail;
		const char *refusal; // null: built
	};
	const Case cases[] = {
		{16382, "", nullptr},
		{16382, " \n", nullptr},
		{16383, "", "This form has 16385 elements, more than the 16384 a form may have"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.boxes);
		std::string form = "size[10,8]";
		for (int i = 0; i < c.boxes; i++)
			form += "box[0,0;1,1;#fff]";
		form += "button[0,0;1,1;last;L]";
		form += c.tail;
		TestFormMenu *m = built(form);
		const std::vector<std::string> kinds = m->childKinds();
		const auto refusal = std::find_if(kinds.begin(), kinds.end(),
				[](const std::string &k) { return k.starts_with("This form has "); });
		if (c.refusal) {
			EXPECT_EQ(m->field("last"), nullptr);
			ASSERT_NE(refusal, kinds.end());
			EXPECT_EQ(*refusal, c.refusal);
		} else {
			EXPECT_EQ(refusal, kinds.end());
			EXPECT_NE(m->field("last"), nullptr);
			EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "box"), c.boxes);
		}
	}
}
