// Labels, vertical labels, tooltips, the focus request and the menu flags
// of a form, laid out over the DejaVu fonts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "gui/widgets/static_text.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::FormFixture;
using formtest::TestFormMenu;
using vxtest::LogCapture;

class FormLabelsTest : public FormFixture
{
protected:
	TestFormMenu *built(const std::string &form, const std::string &formname = "test")
	{
		TestFormMenu *m = menu(form, formname);
		m->build({1280, 720});
		return m;
	}

	static std::vector<widgets::StaticText *> labels(TestFormMenu *m)
	{
		std::vector<widgets::StaticText *> out;
		for (gui::IGUIElement *e : m->passThroughElements())
			out.push_back(static_cast<widgets::StaticText *>(e));
		return out;
	}
};

TEST_F(FormLabelsTest, LinesOfALabel)
{
	// Real coordinates: the position is the middle of the first line and
	// lines are half an image size apart.
	TestFormMenu *m = built("formspec_version[3]size[10,8]label[1,1;Line 1\n\x1b(c@#ff0000)Line 2\n]");
	const std::vector<widgets::StaticText *> lines = labels(m);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(m->fields().size(), 2u);
	EXPECT_EQ(m->fields()[1].priority, 4);
	const s32 img = m->getImgsize().Y;
	const core::rect<s32> first = lines[0]->getRelativePosition();
	const core::rect<s32> second = lines[1]->getRelativePosition();
	// Tops are truncated from img - img / 2 and img + img / 2 - img / 2.
	EXPECT_EQ(first.UpperLeftCorner, v2s32(img, static_cast<s32>(img * 0.5f)));
	EXPECT_EQ(second.UpperLeftCorner.Y, img);
	EXPECT_EQ(first.getHeight(), img);
	EXPECT_EQ(std::wstring(lines[1]->getText()), L"Line 2");
	EXPECT_GT(first.getWidth(), 20);
	EXPECT_FALSE(lines[0]->isWordWrapEnabled());
	// The colour escape at the start of the second line stays with it.
	const std::vector<video::SColor> &colors = lines[1]->getBrokenText().getColors();
	ASSERT_FALSE(colors.empty());
	EXPECT_EQ(colors[0], video::SColor(255, 255, 0, 0));
	EXPECT_EQ(lines[0]->getBrokenText().getColors()[0], video::SColor(255, 255, 255, 255));

	// Legacy: 2/5 of the vertical spacing apart, each two button heights
	// high; two line feeds make an empty line between.
	m = built("size[10,8]label[0,0;a\n\nb]");
	ASSERT_EQ(labels(m).size(), 3u);
	const f32 step = m->getSpacing().Y * 2.0f / 5.0f;
	const s32 top0 = labels(m)[0]->getRelativePosition().UpperLeftCorner.Y;
	EXPECT_NEAR(labels(m)[2]->getRelativePosition().UpperLeftCorner.Y - top0, 2 * step, 1.0);
	EXPECT_EQ(labels(m)[0]->getRelativePosition().getHeight(), 2 * m->getButtonHeight());
	EXPECT_EQ(std::wstring(labels(m)[1]->getText()), L"");

	// An empty text makes no element.
	EXPECT_TRUE(labels(built("size[10,8]label[0,0;]")).empty());
}

TEST_F(FormLabelsTest, AreaLabels)
{
	struct Case
	{
		const char *form;
		bool made;
	};
	const Case cases[] = {
		{"formspec_version[3]size[10,8]label[1,1;2,1;long text that wraps]", true},
		{"size[10,8]formspec_version[13]label[1,1;2,1;long text that wraps]", true},
		// Legacy below version 13: one parameter too many.
		{"size[10,8]label[1,1;2,1;long text that wraps]", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture errors(LL_ERROR);
		TestFormMenu *m = built(c.form);
		if (!c.made) {
			EXPECT_EQ(errors.lines(),
					std::vector<std::string>{"Invalid label element(3): '1,1;2,1;long text that wraps'"});
			EXPECT_TRUE(labels(m).empty());
			continue;
		}
		ASSERT_EQ(labels(m).size(), 1u);
		const s32 img = m->getImgsize().X;
		EXPECT_EQ(labels(m)[0]->getRelativePosition(), core::rect<s32>(img, img, 3 * img, 2 * img));
		EXPECT_TRUE(labels(m)[0]->isWordWrapEnabled());
	}
	// A size of 0,0 is no area: one label per line.
	EXPECT_EQ(labels(built("formspec_version[3]size[10,8]label[0,0;0,0;a\nb]")).size(), 2u);
}

TEST_F(FormLabelsTest, VerticalLabels)
{
	TestFormMenu *m = built("size[10,8]vertlabel[0,0;abc]");
	ASSERT_EQ(labels(m).size(), 1u);
	gui::IGUIFont *font = labels(m)[0]->getActiveFont();
	ASSERT_NE(font, nullptr);
	const s32 line = static_cast<s32>(font->getDimension(L"Ay").Height) + font->getKerning(L'A').Y;
	const core::rect<s32> r = labels(m)[0]->getRelativePosition();
	EXPECT_EQ(r.getWidth(), 15);
	EXPECT_EQ(r.getHeight(), 4 * line);
	EXPECT_EQ(std::wstring(labels(m)[0]->getText()), L"a\nb\nc\n");
	EXPECT_EQ(m->fields()[0].priority, 0);
}

TEST_F(FormLabelsTest, LabelStylesByTypeOnly)
{
	TestFormMenu *m = built("size[10,8]style_type[label;textcolor=#ff0000]style[*;font_size=+0]"
							"style[x;textcolor=#00ff00]label[0,0;x]vertlabel[1,0;x]");
	ASSERT_EQ(labels(m).size(), 2u);
	for (widgets::StaticText *label : labels(m))
		EXPECT_EQ(label->getOverrideColor(), video::SColor(255, 255, 0, 0));
	// A vertical label asks for its own type first.
	m = built("size[10,8]style_type[label;textcolor=#ff0000]style_type[vertlabel;textcolor=#0000ff]"
			  "label[0,0;x]vertlabel[1,0;x]");
	EXPECT_EQ(labels(m)[0]->getOverrideColor(), video::SColor(255, 255, 0, 0));
	EXPECT_EQ(labels(m)[1]->getOverrideColor(), video::SColor(255, 0, 0, 255));
}

TEST_F(FormLabelsTest, LabelWarningsAndErrors)
{
	struct Case
	{
		const char *form;
		LogLevel level;
		const char *line;
	};
	const Case cases[] = {
		{"label[0,0;x]", LL_WARNING, "invalid use of label without a size[] element"},
		{"vertlabel[0,0;x]", LL_WARNING, "invalid use of label without a size[] element"},
		{"size[4,4]label[0;x]", LL_ERROR, "Invalid pos for element label specified: \"0\""},
		{"formspec_version[3]size[4,4]label[0,0;1;x]", LL_ERROR,
				"Invalid geometry for element label specified: \"1\""},
		{"size[4,4]vertlabel[0,0,0;x]", LL_ERROR, "Invalid pos for element vertlabel specified: \"0,0,0\""},
		{"size[4,4]vertlabel[0,0;x;y]", LL_ERROR, "Invalid vertlabel element(3): '0,0;x;y'"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture log(c.level);
		built(c.form);
		EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
	}
}

TEST_F(FormLabelsTest, Tooltips)
{
	struct Case
	{
		const char *form;
		const char *error;
		// Name form: the text for "btn"; empty when none is recorded.
		std::wstring text;
		size_t areas;
	};
	const Case cases[] = {
		{"tooltip[btn;Press me]button[0,0;2,1;btn;B]", nullptr, L"Press me", 0},
		{"button[0,0;2,1;btn;B]tooltip[btn;Press me]", nullptr, L"Press me", 0},
		{"tooltip[btn;First]tooltip[btn;Second]", nullptr, L"Second", 0},
		{"tooltip[1,1;2,2;Area]", nullptr, L"", 1},
		{"tooltip[1,1;2,2;Area;#ff0000;#00ff00]", nullptr, L"", 1},
		{"tooltip[1,1;Area]", "Invalid tooltip element(2): '1,1;Area'", L"", 0},
		{"tooltip[btn;Tip;#ff0000]", "Invalid tooltip element(3): 'btn;Tip;#ff0000'", L"", 0},
		{"tooltip[btn;Tip;#ff0000;zzz]", "Invalid color in tooltip element(4): 'btn;Tip;#ff0000;zzz'", L"", 0},
		{"tooltip[1\\,1;2,2;Area;x]", "Invalid tooltip element(4): '1\\,1;2,2;Area;x'", L"", 0},
		{"tooltip[1,1,1;2,2;Area]", "Invalid pos for element tooltip specified: \"1,1,1\"", L"", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		LogCapture errors(LL_ERROR);
		TestFormMenu *m = built(std::string("size[10,8]") + c.form);
		if (c.error) {
			EXPECT_EQ(errors.count(c.error), 1u);
		} else {
			EXPECT_TRUE(errors.lines().empty());
		}
		auto it = m->tooltips().find("btn");
		EXPECT_EQ(it == m->tooltips().end() ? L"" : it->second.tooltip, c.text);
		EXPECT_EQ(m->tooltipRects().size(), c.areas);
	}

	TestFormMenu *m = built("size[10,8]tooltip[b;T;#ff0000;#00ff00]tooltip[c;U]tooltip[1,1;2,2;Area;#0000ff;#ffffff]");
	EXPECT_EQ(m->tooltips().at("b").bgcolor, video::SColor(255, 255, 0, 0));
	EXPECT_EQ(m->tooltips().at("b").color, video::SColor(255, 0, 255, 0));
	EXPECT_EQ(m->tooltips().at("c").bgcolor, m->defaultTooltip().bgcolor);
	ASSERT_EQ(m->tooltipRects().size(), 1u);
	gui::IGUIElement *area = m->tooltipRects()[0].first;
	EXPECT_FALSE(area->isVisible());
	EXPECT_EQ(m->tooltipRects()[0].second.tooltip, L"Area");
	EXPECT_EQ(m->tooltipRects()[0].second.bgcolor, video::SColor(255, 0, 0, 255));
	// Legacy area: the spacing without the image size correction.
	const v2s32 size(static_cast<s32>(2 * m->getSpacing().X), static_cast<s32>(2 * m->getSpacing().Y));
	EXPECT_EQ(area->getRelativePosition().getWidth(), size.X);
	EXPECT_EQ(area->getRelativePosition().getHeight(), size.Y);
	ASSERT_NE(m->specById(area->getID()), nullptr);
}

TEST_F(FormLabelsTest, FocusRequests)
{
	const std::string fields = "field[0,0;3,1;a;;]field[0,2;3,1;b;;]";
	TestFormMenu *m = built("size[10,8]set_focus[b]" + fields);
	EXPECT_EQ(env->getFocus(), m->widget("b"));

	// The player moves on; a resize keeps the player's choice.
	env->setFocus(m->widget("a"));
	m->regenerateGui({1024, 768});
	EXPECT_EQ(env->getFocus(), m->widget("a"));

	// The same form with new text: the request is not repeated...
	m->setForm("size[10,8]set_focus[b]" + fields + "label[0,4;new]");
	m->build({1024, 768});
	EXPECT_EQ(env->getFocus(), m->widget("a"));
	// ...unless forced.
	m->setForm("size[10,8]set_focus[b;true]" + fields);
	m->build({1024, 768});
	EXPECT_EQ(env->getFocus(), m->widget("b"));

	// Another form name counts as a first show.
	env->setFocus(m->widget("a"));
	m->setFormName("other");
	m->setForm("size[10,8]set_focus[b]" + fields);
	m->build({1024, 768});
	EXPECT_EQ(env->getFocus(), m->widget("b"));

	// A request after its element reaches nothing in that pass.
	m = built("size[10,8]" + fields + "set_focus[b]", "late");
	EXPECT_NE(env->getFocus(), m->widget("b"));
}

TEST_F(FormLabelsTest, CloseFlagAndCoordinateSwitch)
{
	TestFormMenu *m = built("size[10,8]allow_close[false]");
	EXPECT_FALSE(m->allowClose());
	m->setForm("size[10,8]");
	m->build({1280, 720});
	EXPECT_TRUE(m->allowClose());

	// Not a header element here: it switches what follows.
	m = built("size[10,8]button[1,1;2,1;old;Old]real_coordinates[true]button[1,1;2,1;new;New]");
	const s32 img = m->getImgsize().X;
	EXPECT_EQ(m->widgetNamed("new").getRelativePosition(), core::rect<s32>(img, img, 3 * img, 2 * img));
	EXPECT_NE(m->widgetNamed("old").getRelativePosition(), m->widgetNamed("new").getRelativePosition());
}

TEST_F(FormLabelsTest, HostileLabelTextsAreBoundedAndNeverThrow)
{
	std::string many_lines;
	for (int i = 0; i < 5000; ++i)
		many_lines += "line " + std::to_string(i) + "\n";
	const std::string escapes = "\x1b(c@#ff0000)\x1b(b@red)\x1b(T@domain)x\x1b" "F\x1b" "E\x1b(c@\\;\\]\\[\x1b";
	const std::string texts[] = {std::string(1 << 20, 'x'), many_lines, escapes, "\xff\xfe\xc3\x28\xed\xa0\x80"};
	for (const std::string &text : texts) {
		for (const char *element : {"label[0,0;", "vertlabel[0,0;", "tooltip[b;", "tooltip[0,0;1,1;"}) {
			const auto start = std::chrono::steady_clock::now();
			TestFormMenu *m = nullptr;
			EXPECT_NO_THROW(m = built("formspec_version[3]size[10,8]" + std::string(element) + text + "]"));
			EXPECT_NE(m, nullptr);
			EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << element;
		}
	}
}

} // namespace
