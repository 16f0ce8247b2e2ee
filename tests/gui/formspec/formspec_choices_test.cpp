// Check boxes, drop-downs and tab headers of a form: initial states,
// rectangles in both coordinate systems, what each records for submission,
// and hostile counts, indices and captions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/text/translation.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUITabControl.h"
#include "tests/gui/formspec/form_lists_access.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::ListsFixture;
using formtest::ListsMenu;
using vxtest::LogCapture;

class FormChoicesTest : public ListsFixture
{
protected:
	gui::IGUIComboBox *combo(ListsMenu *m, const std::string &name)
	{
		return dynamic_cast<gui::IGUIComboBox *>(m->widget(name));
	}
	gui::IGUITabControl *tabs(ListsMenu *m, const std::string &name)
	{
		return dynamic_cast<gui::IGUITabControl *>(m->widget(name));
	}
};

TEST_F(FormChoicesTest, CheckboxInitialStateAndFieldSpec)
{
	struct Case
	{
		std::string selected;
		bool checked;
	};
	const Case cases[] = {{"", false}, {";true", true}, {";yes", true}, {";1", true}, {";false", false},
			{";TRUE", true}, {";maybe", false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.selected);
		ListsMenu *m = built("size[10,8]checkbox[1,1;c;Check me" + c.selected + "]");
		auto *box = dynamic_cast<gui::IGUICheckBox *>(m->widget("c"));
		ASSERT_NE(box, nullptr);
		EXPECT_EQ(box->isChecked(), c.checked);
		const GUIFormSpecMenu::FieldSpec *spec = m->field("c");
		EXPECT_EQ(spec->kind, FormspecFieldKind::CheckBox);
		EXPECT_EQ(spec->label, L"Check me");
		EXPECT_EQ(spec->default_text, L"Check me");
		EXPECT_FALSE(spec->send);
		ASSERT_EQ(m->checkboxes().size(), 1u);
		EXPECT_EQ(m->checkboxes()[0].second, box);
	}
}

TEST_F(FormChoicesTest, CheckboxRectangleGrowsWithItsLabel)
{
	for (const bool real : {false, true}) {
		SCOPED_TRACE(real);
		ListsMenu *m = built(std::string("size[10,8]real_coordinates[") + (real ? "true" : "false") +
				"]checkbox[1,2;c;A rather long label]checkbox[1,3;s;]");
		const s32 box_width = env->getSkin()->getSize(gui::EGDS_CHECK_BOX_WIDTH);
		const core::dimension2d<u32> label = m->font()->getDimension(L"A rather long label");
		const std::vector<std::string> pos{"1", "2"};
		v2s32 p = real ? m->getRealCoordinateBasePos(pos) : m->getElementBasePos(&pos);
		if (!real)
			p.Y += m->getImgsize().Y / 2;
		const s32 half = (std::max(static_cast<s32>(label.Height), box_width) + 1) / 2;
		EXPECT_EQ(m->widgetNamed("c").getRelativePosition(),
				core::rect<s32>(p.X, p.Y - half, p.X + static_cast<s32>(label.Width) + box_width + 7, p.Y + half));
		// Without a label the box keeps its own width and 7 pixels.
		EXPECT_EQ(m->widgetNamed("s").getRelativePosition().getWidth(), box_width + 7);
	}
}

TEST_F(FormChoicesTest, DropdownSizesAndSelection)
{
	// Legacy: 3 vertical spacings wide, two button heights high.
	ListsMenu *legacy = built("size[10,8]dropdown[0,0;3;d;a,b,c;2]");
	const std::vector<std::string> origin{"0", "0"};
	const v2s32 lp = legacy->getElementBasePos(&origin);
	EXPECT_EQ(legacy->widgetNamed("d").getRelativePosition(),
			core::rect<s32>(lp.X, lp.Y, lp.X + static_cast<s32>(3 * legacy->getSpacing().Y),
					lp.Y + 2 * legacy->getButtonHeight()));
	EXPECT_EQ(combo(legacy, "d")->getSelected(), 1);
	EXPECT_EQ(legacy->fieldNamed("d").kind, FormspecFieldKind::DropDown);
	EXPECT_TRUE(legacy->fieldNamed("d").send);

	// Real coordinates: a single value is the width, the height is 1.
	ListsMenu *real = built("formspec_version[6]size[10,8]dropdown[0,0;3;d;a,b,c;2]");
	const s32 img = real->getImgsize().X;
	EXPECT_EQ(real->widgetNamed("d").getRelativePosition(), core::rect<s32>(0, 0, 3 * img, img));
	EXPECT_EQ(combo(real, "d")->getSelected(), 1);

	const std::pair<const char *, s32> selections[] = {
		{"1", 0}, {"3", 2}, {"0", -1}, {"", -1}, {"-1", -1}, {"4", -1}, {"2147483648", -1},
		{"99999999999999999999", -1}, {"x", -1},
	};
	for (const auto &[selected, index] : selections) {
		SCOPED_TRACE(selected);
		ListsMenu *m = built(std::string("formspec_version[6]size[10,8]dropdown[0,0;3,1;d;a,b,c;") + selected + "]");
		EXPECT_EQ(combo(m, "d")->getSelected(), index);
		EXPECT_EQ(combo(m, "d")->getItemCount(), 3u);
	}
}

TEST_F(FormChoicesTest, DropdownItemsAndTheIndexOption)
{
	ListsMenu *m = built("formspec_version[6]size[10,8]dropdown[0,0;3,1;d;a\\,b,c;1;true]");
	gui::IGUIComboBox *box = combo(m, "d");
	ASSERT_EQ(box->getItemCount(), 2u);
	EXPECT_EQ(std::wstring(box->getItem(0)), L"a,b");
	EXPECT_EQ(m->dropdownIndexEvent().count("d"), 1u);
	ASSERT_EQ(m->dropdowns().size(), 1u);
	EXPECT_EQ(m->dropdowns()[0].second, (std::vector<std::string>{"a,b", "c"}));

	// Rejected for its position, the index option is still recorded.
	LogCapture errors(LL_ERROR);
	m = built("formspec_version[6]size[10,8]dropdown[0;3,1;e;a;1;yes]");
	EXPECT_EQ(m->dropdownIndexEvent().count("e"), 1u);
	EXPECT_EQ(m->field("e"), nullptr);
	EXPECT_TRUE(errors.contains("Invalid pos for element dropdown specified: \"0\""));

	// Seven parameters below version 13: nothing at all; from 13 accepted.
	m = built("formspec_version[6]size[10,8]dropdown[0,0;3,1;d;a;1;true;x]");
	EXPECT_TRUE(m->dropdownIndexEvent().empty());
	EXPECT_EQ(m->field("d"), nullptr);
	m = built("formspec_version[13]size[10,8]dropdown[0,0;3,1;d;a;1;true;x]");
	EXPECT_EQ(m->dropdownIndexEvent().count("d"), 1u);
	EXPECT_NE(m->field("d"), nullptr);

	// A real-coordinate size of three values is refused.
	errors.clear();
	m = built("formspec_version[6]size[10,8]dropdown[0,0;3,1,2;d;a;1]");
	EXPECT_EQ(m->field("d"), nullptr);
	EXPECT_TRUE(errors.contains("Invalid geometry for element dropdown specified: \"3,1,2\""));
}

TEST_F(FormChoicesTest, TranslatedItemsShownTranslatedAndSentAsWritten)
{
	client_translations.loadTranslation("fruit.de.tr", "# textdomain: fruit\nApple=Apfel\n");
	const std::string apple = "\x1b(T@fruit)Apple\x1b" "E";
	ListsMenu *m = built("formspec_version[6]size[10,8]dropdown[0,0;3,1;d;" + apple + ",Pear;1]"
			"tabheader[0,1;t;" + apple + ",Pear;1]");
	client_translations.clear();
	EXPECT_EQ(std::wstring(combo(m, "d")->getItem(0)), L"Apfel");
	EXPECT_EQ(std::wstring(combo(m, "d")->getItem(1)), L"Pear");
	EXPECT_EQ(m->dropdowns()[0].second[0], apple);
	EXPECT_EQ(std::wstring(tabs(m, "t")->getTab(0)->getText()), L"Apfel");
}

TEST_F(FormChoicesTest, TabHeaderFlagsCountsAndInitialTab)
{
	struct Case
	{
		std::string element;
		bool made;
		s32 active;
		s32 count;
	};
	const Case cases[] = {
		{"tabheader[0,1;t;A,B,C;2;true;false]", true, 1, 3},
		{"tabheader[0,1;t;A,B,C;3]", true, 2, 3},
		{"tabheader[0,1;t;A,B,C;0]", true, 0, 3},
		{"tabheader[0,1;t;A,B,C;-2]", true, 0, 3},
		{"tabheader[0,1;t;A,B,C;4]", true, 0, 3},
		{"tabheader[0,1;t;A,B,C;2147483648]", true, 0, 3},
		{"tabheader[0,1;t;A,,C;1]", true, 0, 3},
		{"tabheader[0,1;t;A,B;1;true]", false, 0, 0},
		{"tabheader[0,1;1;t;A,B;1;false;true]", false, 0, 0},
		{"tabheader[0;t;A,B;1]", false, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.element);
		LogCapture errors(LL_ERROR);
		ListsMenu *m = built("size[10,8]" + c.element);
		gui::IGUITabControl *t = tabs(m, "t");
		ASSERT_EQ(t != nullptr, c.made);
		EXPECT_EQ(errors.lines().empty(), c.made);
		if (!t)
			continue;
		EXPECT_EQ(t->getActiveTab(), c.active);
		EXPECT_EQ(t->getTabCount(), c.count);
		EXPECT_EQ(m->fieldNamed("t").kind, FormspecFieldKind::TabHeader);
		EXPECT_FALSE(m->fieldNamed("t").send);
		EXPECT_TRUE(t->isNotClipped());
	}
}

TEST_F(FormChoicesTest, TabHeaderGeometry)
{
	// Legacy: two button heights, as wide as the form, hanging above Y.
	ListsMenu *m = built("size[10,8]tabheader[0,0;t;A,B;1]");
	const s32 h = 2 * m->getButtonHeight();
	EXPECT_EQ(m->widgetNamed("t").getRelativePosition(), core::rect<s32>(0, -h, m->desiredRect().getWidth(), 0));
	EXPECT_EQ(tabs(m, "t")->getTabHeight(), h);

	// Real coordinates with a height only: one image size high.
	m = built("formspec_version[6]size[10,8]tabheader[0,0;1;t;A,B;1;false;true]");
	const s32 img = m->getImgsize().Y;
	EXPECT_EQ(m->widgetNamed("t").getRelativePosition(), core::rect<s32>(0, -img, m->desiredRect().getWidth(), 0));
	// Width and height, inside a container.
	m = built("formspec_version[6]size[10,8]container[1,2]tabheader[1,1;4,0.5;t;A,B;1;false;true]container_end[]");
	EXPECT_EQ(m->widgetNamed("t").getRelativePosition(),
			core::rect<s32>(2 * img, 3 * img - img / 2, 2 * img + 4 * img, 3 * img));
}

TEST_F(FormChoicesTest, OnlyTheExactWordTrueMakesATabHeaderTransparent)
{
	auto drawn_rects = [&](const std::string &flags) {
		ListsMenu *m = built("formspec_version[6]size[10,8]tabheader[0,1;t;A,B;1;" + flags + "]");
		driver->clearRecords();
		m->widgetNamed("t").draw();
		const size_t n = driver->rects.size();
		m->remove();
		return n;
	};
	const size_t transparent = drawn_rects("true;true");
	EXPECT_GT(drawn_rects("TRUE;true"), transparent);
	EXPECT_GT(drawn_rects("false;true"), transparent);
	EXPECT_EQ(drawn_rects("TRUE;true"), drawn_rects("false;true"));
}

TEST_F(FormChoicesTest, StylesDisableAndFocus)
{
	ListsMenu *m = built("size[10,8]style[c,d;noclip=true;editable=false]set_focus[c]"
			"checkbox[0,0;c;C]dropdown[0,1;3;d;a;1]style[e;sound=pick]checkbox[0,2;e;E]dropdown[0,3;3;f;a;1]");
	EXPECT_FALSE(m->widgetNamed("c").isEnabled());
	EXPECT_FALSE(m->widgetNamed("d").isEnabled());
	EXPECT_TRUE(m->widgetNamed("c").isNotClipped());
	EXPECT_TRUE(m->widgetNamed("e").isEnabled());
	EXPECT_FALSE(m->widgetNamed("e").isNotClipped());
	EXPECT_EQ(m->fieldNamed("e").sound, "pick");
	// A disabled widget is never focused.
	EXPECT_NE(env->getFocus(), m->widget("c"));
	m = built("size[10,8]set_focus[f]checkbox[0,2;e;E]dropdown[0,3;3;f;a;1]");
	EXPECT_EQ(env->getFocus(), m->widget("f"));
}

TEST_F(FormChoicesTest, HugeItemListsStayBounded)
{
	// Lists of n items in a drop-down and a tab header; how long the form
	// took to build. Linear work makes ten times the items take about ten
	// times as long, work per item that grows with the list a hundred: a
	// ratio tells them apart on any machine and build, where a bound in
	// seconds failed a sanitizer build on a loaded one.
	auto build_lists = [&](int n) {
		std::string items;
		for (int i = 0; i < n; ++i)
			items += (i ? "," : "") + std::to_string(i);
		const std::string last = std::to_string(n);
		const auto start = std::chrono::steady_clock::now();
		ListsMenu *m = built("formspec_version[6]size[10,8]dropdown[0,0;3,1;d;" + items + ";" + last +
				"]tabheader[0,1;t;" + items + ";" + last + "]");
		const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
		EXPECT_EQ(combo(m, "d")->getItemCount(), (u32)n);
		EXPECT_EQ(combo(m, "d")->getSelected(), n - 1);
		EXPECT_EQ(tabs(m, "t")->getTabCount(), n);
		EXPECT_EQ(tabs(m, "t")->getActiveTab(), n - 1);
		return elapsed.count();
	};
	const double tenth = build_lists(10000);
	const double whole = build_lists(100000);
	EXPECT_LT(whole, 40 * std::max(tenth, 0.001)) << whole << " s for 100,000 items, " << tenth << " s for 10,000";
	// One caption of a megabyte among empty ones.
	const std::string big_caption(1 << 20, 'x');
	ListsMenu *m = built("formspec_version[6]size[10,8]tabheader[0,2;u;" + big_caption + ",,;2]");
	EXPECT_EQ(tabs(m, "u")->getTabCount(), 3);
}

} // namespace
