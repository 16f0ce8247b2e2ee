// Text fields of a form: simple and positioned fields, text areas and
// password fields, their labels, styles and default texts, and what the
// player typed across rebuilds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/log.h"
#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/form_text_alignment.h"
#include "gui/widgets/gui_edit_box_with_scroll_bar.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormMenu;
using vxtest::LogCapture;

// The edit box keeps its alignment to itself; a member pointer taken in a
// derived class reads it without a cast of the object.
struct EditBoxAlignment : gui::CGUIEditBox
{
	static gui::EGUI_ALIGNMENT vertical(gui::IGUIElement *e)
	{
		return dynamic_cast<gui::CGUIEditBox *>(e)->*(&EditBoxAlignment::VAlign);
	}
	static gui::EGUI_ALIGNMENT horizontal(gui::IGUIElement *e)
	{
		return dynamic_cast<gui::CGUIEditBox *>(e)->*(&EditBoxAlignment::HAlign);
	}
};

class FormFieldsTest : public FormFixture
{
protected:
	TestFormMenu *built(const std::string &form, const std::string &formname = "test")
	{
		TestFormMenu *m = menu(form, formname);
		m->build({1280, 720});
		return m;
	}

	static gui::IGUIEditBox *box(TestFormMenu *m, const std::string &name)
	{
		return dynamic_cast<gui::IGUIEditBox *>(m->widget(name));
	}

	// The static texts of the window other than labels of the form (those
	// of fields: id 0).
	static std::vector<gui::IGUIElement *> fieldLabels(TestFormMenu *m)
	{
		std::vector<gui::IGUIElement *> out;
		for (gui::IGUIElement *child : m->getChildren()) {
			if (child->getType() == gui::EGUIET_STATIC_TEXT && child->getID() == 0)
				out.push_back(child);
		}
		return out;
	}

	static s32 labelHeight()
	{
		return static_cast<s32>(
				g_fontengine->getFont(FontSpec())->getDimension(L"Some unimportant example String").Height);
	}
};

TEST_F(FormFieldsTest, SimpleFieldsInRows)
{
	TestFormMenu *m = built("field[a;A;x]field[b;;y]textarea[c;C;z]");
	const s32 c = m->desiredRect().getWidth() / 2;
	const s32 tops[] = {120, 180, 240};
	const char *names[] = {"a", "b", "c"};
	for (int i = 0; i < 3; ++i) {
		SCOPED_TRACE(names[i]);
		gui::IGUIEditBox *e = box(m, names[i]);
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(e->getRelativePosition(),
				core::rect<s32>(c - 150, tops[i], c + 150, tops[i] + 2 * m->getButtonHeight()));
		// A three-parameter text area is a single-line field.
		EXPECT_FALSE(e->isMultiLineEnabled());
		EXPECT_EQ(dynamic_cast<GUIEditBoxWithScrollBar *>(e), nullptr);
		EXPECT_TRUE(m->field(names[i])->send);
		EXPECT_EQ(m->field(names[i])->cursor_icon, gui::ECI_IBEAM);
	}
	// Labels above a and c, none above b.
	EXPECT_EQ(fieldLabels(m).size(), 2u);

	LogCapture warnings(LL_WARNING);
	built("size[4,4]field[a;A;x;ignored]");
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{"invalid use of unpositioned \"field\" in inventory"});
}

TEST_F(FormFieldsTest, NamelessFieldsAreNotEditable)
{
	TestFormMenu *m = built("size[10,8]field[0,0;3,1;;Note:;ignored]");
	ASSERT_EQ(m->fields().size(), 1u);
	EXPECT_FALSE(m->fields()[0].send);
	EXPECT_EQ(m->getElementFromId(m->fields()[0].id, true), nullptr);
	const std::vector<gui::IGUIElement *> texts = fieldLabels(m);
	ASSERT_EQ(texts.size(), 1u);
	EXPECT_EQ(std::wstring(texts[0]->getText()), L"Note:");
	EXPECT_TRUE(static_cast<gui::IGUIStaticText *>(texts[0])->isWordWrapEnabled());

	m = built("size[10,8]textarea[0,0;3,2;;Long read-only text;]");
	auto *area = dynamic_cast<GUIEditBoxWithScrollBar *>(m->getElementFromId(258, true));
	ASSERT_NE(area, nullptr);
	EXPECT_EQ(std::wstring(area->getText()), L"Long read-only text");
	EXPECT_FALSE(area->isWritable());
	EXPECT_FALSE(area->isDrawBorderEnabled());
	EXPECT_TRUE(area->isMultiLineEnabled());
	EXPECT_TRUE(fieldLabels(m).empty());
	EXPECT_FALSE(m->fields()[0].send);
}

TEST_F(FormFieldsTest, LabelAboveAndRectangles)
{
	TestFormMenu *m = built("size[10,8]field[0,0;3,1;f;;x]");
	EXPECT_TRUE(fieldLabels(m).empty());

	m = built("size[10,8]field[1,1;3,1;f;Label;x]textarea[1,3;3,2;t;;y]");
	const core::rect<s32> r = box(m, "f")->getRelativePosition();
	ASSERT_EQ(fieldLabels(m).size(), 1u);
	EXPECT_EQ(fieldLabels(m)[0]->getRelativePosition(),
			core::rect<s32>(r.UpperLeftCorner.X, r.UpperLeftCorner.Y - labelHeight(), r.LowerRightCorner.X,
					r.UpperLeftCorner.Y));
	// Legacy fields take the padding off again: x = 1 spacing exactly.
	EXPECT_EQ(r.UpperLeftCorner.X, static_cast<s32>(m->getSpacing().X));
	EXPECT_EQ(r.getHeight(), 2 * m->getButtonHeight());
	const core::rect<s32> t = box(m, "t")->getRelativePosition();
	EXPECT_EQ(t.UpperLeftCorner.Y, static_cast<s32>(3 * m->getSpacing().Y) + m->getButtonHeight());
	EXPECT_EQ(t.getHeight(), static_cast<s32>(2 * m->getImgsize().Y + m->getImgsize().Y - m->getSpacing().Y));

	m = built("formspec_version[3]size[10,8]textarea[1,2;3,2;t;;y]pwdfield[1,5;3,1;p;]");
	const s32 img = m->getImgsize().X;
	EXPECT_EQ(box(m, "t")->getRelativePosition(), core::rect<s32>(img, 2 * img, 4 * img, 4 * img));
	EXPECT_EQ(box(m, "p")->getRelativePosition(), core::rect<s32>(img, 5 * img, 4 * img, 6 * img));
}

TEST_F(FormFieldsTest, StylesOfFields)
{
	TestFormMenu *m = built("size[10,8]style[f;editable=false]set_focus[f]field[0,0;3,1;f;;x]"
							"style[p;border=false]pwdfield[0,2;3,1;p;P]"
							"style[c;textcolor=#ff0000;halign=Center]field[0,4;3,1;c;;x]");
	EXPECT_FALSE(box(m, "f")->isWritable());
	EXPECT_NE(env->getFocus(), m->widget("f"));
	EXPECT_TRUE(box(m, "p")->isPasswordBox());
	EXPECT_FALSE(box(m, "p")->isDrawBorderEnabled());
	EXPECT_TRUE(box(m, "p")->isDrawBackgroundEnabled());
	EXPECT_EQ(box(m, "c")->getOverrideColor(), video::SColor(255, 255, 0, 0));
	EXPECT_EQ(EditBoxAlignment::horizontal(box(m, "c")), gui::EGUIA_UPPERLEFT);

	// A pwdfield's style falls back to the field type's.
	m = built("size[10,8]style_type[field;editable=false]pwdfield[0,0;3,1;p;]");
	EXPECT_FALSE(box(m, "p")->isWritable());

	// Tall text in a small area reads from the top; a short text follows valign.
	std::string tall;
	for (int i = 0; i < 40; ++i)
		tall += "line\n";
	m = built("formspec_version[3]size[10,8]style_type[textarea;valign=bottom]textarea[0,0;3,1;tall;;" + tall +
			  "]textarea[0,2;3,4;short;;hi]");
	EXPECT_EQ(EditBoxAlignment::vertical(box(m, "tall")), gui::EGUIA_UPPERLEFT);
	EXPECT_EQ(EditBoxAlignment::vertical(box(m, "short")), gui::EGUIA_LOWERRIGHT);
}

TEST(FormTextAlignment, WordsMatchedExactly)
{
	struct Case
	{
		const char *value;
		gui::EGUI_ALIGNMENT h, v;
	};
	const Case cases[] = {
		{nullptr, gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT},
		{"center", gui::EGUIA_CENTER, gui::EGUIA_CENTER},
		{"Center", gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT},
		{"right", gui::EGUIA_LOWERRIGHT, gui::EGUIA_UPPERLEFT},
		{"bottom", gui::EGUIA_UPPERLEFT, gui::EGUIA_LOWERRIGHT},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value ? c.value : "unset");
		StyleSpec style;
		if (c.value) {
			style.set(StyleSpec::HALIGN, c.value);
			style.set(StyleSpec::VALIGN, c.value);
		}
		EXPECT_EQ(formspec_detail::get_halign(style), c.h);
		EXPECT_EQ(formspec_detail::get_valign(style), c.v);
	}
}

TEST_F(FormFieldsTest, DefaultTextsThroughTheFormSource)
{
	TestFormMenu *m = menu("size[10,8]field[0,0;3,1;text;Text;${text}]field[0,2;3,1;other;;${missing}]");
	m->source()->node_values = std::unordered_map<std::string, std::string>{{"text", "from the node\\;"}};
	m->build({1280, 720});
	EXPECT_EQ(std::wstring(box(m, "text")->getText()), L"from the node;");
	EXPECT_EQ(std::wstring(box(m, "other")->getText()), L"");

	m = built("size[10,8]field[0,0;3,1;text;Text;${text}]");
	EXPECT_EQ(std::wstring(box(m, "text")->getText()), L"${text}");
}

TEST_F(FormFieldsTest, ErrorsWarningsAndOptions)
{
	struct Case
	{
		const char *form;
		LogLevel level;
		const char *line;
	};
	const Case cases[] = {
		{"size[4,4]field[0;3,1;f;;]", LL_ERROR, "Invalid pos for element field specified: \"0\""},
		{"size[4,4]textarea[0,0;3;f;;]", LL_ERROR, "Invalid geometry for element textarea specified: \"3\""},
		{"size[4,4]field[f;x]", LL_ERROR, "Invalid field element(2): 'f;x'"},
		{"size[4,4]pwdfield[0,0;3,1;p]", LL_ERROR, "Invalid pwdfield element(3): '0,0;3,1;p'"},
		{"size[4,4]pwdfield[0,0;3;p;]", LL_ERROR, "Invalid geometry for element pwdfield specified: \"3\""},
		{"textarea[0,0;3,1;f;;]", LL_WARNING, "invalid use of positioned textarea without a size[] element"},
		{"size[4,4]field_close_on_enter[f]", LL_ERROR, "Invalid field_close_on_enter element(1): 'f'"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture log(c.level);
		built(c.form);
		EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
	}

	TestFormMenu *m = built("size[4,4]field_close_on_enter[f;false]field[0,0;3,1;f;;]field_enter_after_edit[f;true]"
							"field_close_on_enter[g;true]field_close_on_enter[g;no]");
	EXPECT_EQ(m->fieldCloseOnEnter().at("f"), false);
	EXPECT_EQ(m->fieldCloseOnEnter().at("g"), false);
	EXPECT_EQ(m->fieldEnterAfterEdit().at("f"), true);
	m->setForm("size[4,4]");
	m->build({1280, 720});
	EXPECT_TRUE(m->fieldCloseOnEnter().empty());
}

TEST_F(FormFieldsTest, TypedTextOutlivesRebuilds)
{
	const std::string form = "size[10,8]field[0,0;3,1;a;;one]textarea[0,2;3,2;b;;two]pwdfield[0,5;3,1;p;]";
	TestFormMenu *m = built(form);
	box(m, "a")->setText(L"typed a");
	box(m, "b")->setText(L"typed b");
	box(m, "p")->setText(L"secret");

	// A resize keeps everything.
	m->regenerateGui({1024, 768});
	EXPECT_EQ(std::wstring(box(m, "a")->getText()), L"typed a");
	EXPECT_EQ(std::wstring(box(m, "b")->getText()), L"typed b");
	EXPECT_EQ(std::wstring(box(m, "p")->getText()), L"secret");

	// New text of the same form: a changed default resets its field only.
	m->setForm("size[10,8]field[0,0;3,1;a;;one]textarea[0,2;3,2;b;;reset]pwdfield[0,5;3,1;p;]label[0,6;x]");
	m->build({1024, 768});
	EXPECT_EQ(std::wstring(box(m, "a")->getText()), L"typed a");
	EXPECT_EQ(std::wstring(box(m, "b")->getText()), L"reset");
	EXPECT_EQ(std::wstring(box(m, "p")->getText()), L"secret");

	// Another form keeps nothing.
	m->setFormName("other");
	m->setForm(form);
	m->build({1024, 768});
	EXPECT_EQ(std::wstring(box(m, "a")->getText()), L"one");
	EXPECT_EQ(std::wstring(box(m, "p")->getText()), L"");

	// A resize keeps what was typed even where the node's value behind the
	// default changed meanwhile: only new form text resets a field.
	m = menu("size[10,8]field[0,0;3,1;n;;${v}]", "node");
	m->source()->node_values = std::unordered_map<std::string, std::string>{{"v", "old"}};
	m->build({1280, 720});
	box(m, "n")->setText(L"typed");
	m->source()->node_values->at("v") = "new";
	m->regenerateGui({1024, 768});
	EXPECT_EQ(std::wstring(box(m, "n")->getText()), L"typed");
}

} // namespace
