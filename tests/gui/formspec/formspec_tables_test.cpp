// Tables and text lists of a form (options, columns, cells, selection and
// the state kept across rebuilds), and hypertext blocks and their tips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/log.h"
#include "engine/event.h"
#include "gui/widgets/gui_hypertext.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_table.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/gui/formspec/form_submit_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::TestFormMenu;
using vxtest::LogCapture;

class ListMenu : public TestFormMenu
{
public:
	ListMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, const std::string &form, ISimpleTextureSource *tsrc) :
			TestFormMenu(env, mgr, form)
	{
		m_tsrc = tsrc;
	}
	const std::map<std::string, HyperTipSpec> &hypertips() const { return m_hypertips; }
	const std::vector<std::pair<GUIHyperText *, HyperTipSpec>> &hypertipElements() const
	{
		return m_hypertip_elements;
	}
	void setPointer(v2s32 p) { m_pointer = p; }
	void recordSubmissions(std::vector<formtest::Submission> *out)
	{
		delete m_text_dst;
		m_text_dst = new formtest::RecordingTextDest(out);
	}
};

class FormTablesTest : public formtest::FormFixture
{
protected:
	void TearDown() override
	{
		for (ListMenu *m : m_made) {
			m->remove();
			m->drop();
		}
		FormFixture::TearDown();
	}
	ListMenu *built(const std::string &form)
	{
		auto *m = new ListMenu(env, &menus, form, tsrc);
		m_made.push_back(m);
		m->build({1280, 720});
		return m;
	}
	static std::vector<std::wstring> rowTexts(GUITable *t)
	{
		std::vector<std::wstring> out;
		for (size_t i = 0; i < t->getRows().size(); ++i)
			out.push_back(t->getRowText(static_cast<s32>(i)));
		return out;
	}
	std::vector<ListMenu *> m_made;
};

TEST_F(FormTablesTest, OptionsApplyToFollowingTablesUntilReplaced)
{
	LogCapture warnings(LL_WARNING);
	ListMenu *m = built("formspec_version[3]size[9,9]tableoptions[color=#ff0000;border=false]"
						"table[0,0;3,3;a;x]table[3,0;3,3;b;y]tableoptions[]table[6,0;3,3;c;z]");
	for (const char *name : {"a", "b"}) {
		SCOPED_TRACE(name);
		ASSERT_NE(m->getTable(name), nullptr);
		EXPECT_EQ(m->getTable(name)->getTextColor(), video::SColor(255, 255, 0, 0));
		EXPECT_FALSE(m->getTable(name)->hasBorder());
	}
	// The empty list is one option with an empty name, which is reported.
	ASSERT_NE(m->getTable("c"), nullptr);
	EXPECT_TRUE(m->getTable("c")->hasBorder());
	EXPECT_EQ(warnings.count("Invalid table option: \"\" (value=\"\")"), 1u);
}

TEST_F(FormTablesTest, ColumnsAndCells)
{
	LogCapture warnings(LL_WARNING);
	ListMenu *m = built("formspec_version[3]size[9,9]tablecolumns[text,align=right;image,0=a.png,1=b.png]"
						"table[0,0;3,3;t;one,1,two,0]");
	GUITable *t = m->getTable("t");
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(t->getRows().size(), 2u);
	ASSERT_EQ(t->getRows()[0].cells.size(), 2u);
	EXPECT_EQ(t->getRows()[0].cells[0].content_type, GUITable::COLUMN_TYPE_TEXT);
	EXPECT_EQ(t->getRows()[0].cells[1].content_type, GUITable::COLUMN_TYPE_IMAGE);
	EXPECT_EQ(rowTexts(t), (std::vector<std::wstring>{L"one", L"two"}));
	EXPECT_EQ(warnings.count("Invalid table"), 0u);

	// The type is not unescaped: te\xt is no type.
	LogCapture bad(LL_WARNING);
	built("formspec_version[3]size[9,9]tablecolumns[te\\xt]table[0,0;3,3;t;a]");
	EXPECT_EQ(bad.count("Invalid table column type: \"te\\xt\""), 1u);
}

TEST_F(FormTablesTest, CellTexts)
{
	struct Case
	{
		const char *form;
		std::vector<std::wstring> rows;
	};
	const Case cases[] = {
		{"table[0,0;3,3;t;a,b,c]", {L"a", L"b", L"c"}},
		{"table[0,0;3,3;t;]", {}},
		{"table[0,0;3,3;t;a\\,b,c]", {L"a,b", L"c"}},
		// Translation markup resolves; colour escapes are dropped.
		{"table[0,0;3,3;t;\x1b(T@mod)Hello\x1b" "E,\x1b(c@#ff0000)red]", {L"Hello", L"red"}},
		{"textlist[0,0;3,3;t;\x1b(c@#00ff00)green,plain]", {L"green", L"plain"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		ListMenu *m = built(std::string("formspec_version[3]size[9,9]") + c.form);
		ASSERT_NE(m->getTable("t"), nullptr);
		EXPECT_EQ(rowTexts(m->getTable("t")), c.rows);
		EXPECT_EQ(m->fieldNamed("t").kind, FormspecFieldKind::Table);
	}
}

TEST_F(FormTablesTest, SelectionTransparencyAndLegacySize)
{
	ListMenu *m = built("formspec_version[3]size[9,9]textlist[0,0;3,3;l;x,y,z;2;true]");
	GUITable *l = m->getTable("l");
	ASSERT_NE(l, nullptr);
	EXPECT_EQ(l->getSelected(), 2);
	EXPECT_FALSE(l->hasBorder());
	EXPECT_EQ(l->getBackgroundColor().getAlpha(), 0u);

	m = built("formspec_version[3]size[9,9]textlist[0,0;3,3;l;x,y,z]");
	EXPECT_LE(m->getTable("l")->getSelected(), 0);
	EXPECT_TRUE(m->getTable("l")->hasBorder());

	// Legacy sizes come from the spacing, not the image size.
	m = built("size[9,9]table[0,0;3,2;t;a]");
	const core::rect<s32> r = m->getTable("t")->getRelativePosition();
	EXPECT_EQ(r.getWidth(), static_cast<s32>(3 * m->getSpacing().X));
	EXPECT_EQ(r.getHeight(), static_cast<s32>(2 * m->getSpacing().Y));
}

TEST_F(FormTablesTest, StateKeptForTheSameFormOnly)
{
	std::string rows;
	for (int i = 0; i < 60; ++i)
		rows += (i ? "," : "") + std::to_string(i);
	const std::string form = "formspec_version[3]size[9,9]table[0,0;3,3;t;" + rows + "]";
	ListMenu *m = built(form);
	GUITable *t = m->getTable("t");
	ASSERT_NE(t, nullptr);
	t->setSelected(40);
	t->getScrollBar()->setPos(t->getScrollBar()->getMax() / 2);
	const GUITable::DynamicData before = t->getDynamicData();

	struct Case
	{
		const char *selection; // appended as the fifth parameter
		const char *formname;
		s32 selected;           // -1: as before
	};
	const Case cases[] = {
		{"", "test", -1},
		{";0", "test", -1},
		{";00", "test", 0},
		{";5", "test", 5},
		{"", "other", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.selection) + " " + c.formname);
		m->setForm(form.substr(0, form.size() - 1) + c.selection + "]");
		m->setFormName("test");
		m->build({1280, 720});
		m->getTable("t")->setDynamicData(before);
		m->setFormName(c.formname);
		m->build({1280, 720});
		GUITable *now = m->getTable("t");
		ASSERT_NE(now, nullptr);
		if (c.selected < 0) {
			EXPECT_EQ(now->getSelected(), 40);
			EXPECT_EQ(now->getDynamicData().scrollpos, before.scrollpos);
		} else {
			EXPECT_EQ(std::max(now->getSelected(), 0), c.selected);
		}
	}
}

TEST_F(FormTablesTest, RowClicksReportChangeAndDoubleClick)
{
	ListMenu *m = built("formspec_version[3]size[9,9]tablecolumns[text;text]table[0,0;6,3;t;a,b,c,d]");
	std::vector<formtest::Submission> sent;
	m->recordSubmissions(&sent);
	GUITable *t = m->getTable("t");
	ASSERT_NE(t, nullptr);
	const core::rect<s32> abs = t->getAbsolutePosition();
	const GUITable::Cell &cell = t->getRows()[1].cells[0];
	const v2s32 at(abs.UpperLeftCorner.X + (cell.xmin + cell.xmax) / 2, abs.UpperLeftCorner.Y + t->getRowHeight() + 2);
	// Through the GUI environment, as the device delivers them: the window
	// looks at each first, then the table under the pointer.
	auto click = [&](EMOUSE_INPUT_EVENT what) {
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = what;
		e.MouseInput.ButtonStates = what == EMIE_LMOUSE_LEFT_UP ? 0 : 1;
		e.MouseInput.X = at.X;
		e.MouseInput.Y = at.Y;
		env->postEventFromUser(e);
	};
	click(EMIE_LMOUSE_PRESSED_DOWN);
	click(EMIE_LMOUSE_LEFT_UP);
	ASSERT_FALSE(sent.empty());
	EXPECT_EQ(sent.back(), (formtest::Submission{{"t", "CHG:2:1"}}));
	const size_t after_click = sent.size();
	click(EMIE_LMOUSE_DOUBLE_CLICK);
	ASSERT_EQ(sent.size(), after_click + 1);
	EXPECT_EQ(sent.back(), (formtest::Submission{{"t", "DCL:2:1"}}));
	// The submission read the double-click mark, which clears it.
	EXPECT_EQ(t->checkEvent(), "CHG:2:1");
}

TEST_F(FormTablesTest, HugeListsStayBounded)
{
	std::string items;
	items.reserve(700000);
	for (int i = 0; i < 100000; ++i)
		items += "#ff00" + std::to_string(i % 10) + "0,";
	items += "#";
	ListMenu *m = built("formspec_version[3]size[9,9]textlist[0,0;3,3;l;" + items + "]");
	ASSERT_NE(m->getTable("l"), nullptr);
	EXPECT_EQ(m->getTable("l")->getRows().size(), 100001u);
}

TEST_F(FormTablesTest, HostileTablesStayBounded)
{
	std::string columns = "tablecolumns[";
	std::string cells;
	for (int i = 0; i < 10000; ++i) {
		columns += i ? ";text" : "text";
		cells += i ? ",c" : "c";
	}
	columns += "]";
	struct Case
	{
		std::string form;
		size_t rows;
	};
	const Case cases[] = {
		{columns + "table[0,0;3,3;t;" + cells + "]", 1},
		{"table[0,0;3,3;t;" + std::string(1 << 20, 'x') + ",y]", 2},
		{"table[0,0;3,3;t;a,b;99999999999]", 2},
		{"table[0,0;3,3;t;a,b;-3]", 2},
		{"textlist[0,0;3,3;t;#ff0000,##,#;1e40]", 3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form.substr(0, 60));
		ListMenu *m = built("formspec_version[3]size[9,9]" + c.form);
		ASSERT_NE(m->getTable("t"), nullptr);
		EXPECT_EQ(m->getTable("t")->getRows().size(), c.rows);
		m->getTable("t")->draw();
	}
}

TEST_F(FormTablesTest, HyperTextPlacement)
{
	struct Case
	{
		const char *form;
		bool made;
	};
	const Case cases[] = {
		{"formspec_version[12]size[9,9]hypertext[0,0;3,3;h;<b>Hi</b>;extra]", false},
		{"formspec_version[13]size[9,9]hypertext[0,0;3,3;h;<b>Hi</b>;extra]", true},
		{"formspec_version[3]size[9,9]hypertext[0;3,3;h;Hi]", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.form);
		ListMenu *m = built(c.form);
		EXPECT_EQ(m->widget("h") != nullptr, c.made);
		if (c.made) {
			EXPECT_EQ(m->fieldNamed("h").kind, FormspecFieldKind::HyperText);
			EXPECT_EQ(m->fieldNamed("h").label, L"<b>Hi</b>");
		}
	}
	// Legacy: a button height down, at the left edge without the padding.
	ListMenu *m = built("size[9,9]hypertext[0,0;3,3;h;Hi]");
	ASSERT_NE(m->widget("h"), nullptr);
	EXPECT_EQ(m->widgetNamed("h").getRelativePosition().UpperLeftCorner, v2s32(0, m->getButtonHeight()));
}

TEST_F(FormTablesTest, HyperTipForms)
{
	LogCapture errors(LL_ERROR);
	ListMenu *m = built("formspec_version[3]size[9,9]button[0,0;2,1;btn;B]hypertip[btn;;10;tip;Hello]");
	ASSERT_EQ(m->hypertips().count("btn"), 1u);
	const auto &floating = m->hypertips().at("btn");
	EXPECT_TRUE(floating.floating);
	EXPECT_EQ(floating.width, static_cast<s32>(10 * g_fontengine->getDefaultFontSize()));
	EXPECT_EQ(floating.rect, m->widgetNamed("btn").getAbsoluteClippingRect());
	EXPECT_TRUE(m->hypertipElements().empty());

	// A fixed tip; a second tip for the same field replaces the first.
	m = built("formspec_version[3]size[9,9]hypertip[btn;1,1;10;tip;Hello]hypertip[btn;2,2;5;tip2;Bye]");
	ASSERT_EQ(m->hypertips().size(), 1u);
	EXPECT_FALSE(m->hypertips().at("btn").floating);
	EXPECT_EQ(m->hypertips().at("btn").static_pos, v2s32(2 * m->getImgsize().X, 2 * m->getImgsize().Y));
	EXPECT_EQ(m->hypertips().at("btn").name, "tip2");
	EXPECT_EQ(m->hypertips().at("btn").rect, core::rect<s32>(0, 0, 0, 0));

	// The area form: six parameters make a hidden element; five are too few.
	m = built("formspec_version[3]size[9,9]hypertip[1,1;2,2;;10;area;Hi]");
	ASSERT_EQ(m->hypertipElements().size(), 1u);
	EXPECT_FALSE(m->hypertipElements()[0].first->isVisible());
	EXPECT_EQ(m->hypertipElements()[0].second.element_name, "");
	errors.clear();
	m = built("formspec_version[3]size[9,9]hypertip[1,1;2,2;10;area;Hi]");
	EXPECT_TRUE(m->hypertipElements().empty());
	EXPECT_EQ(errors.count("Invalid hypertip element(5)"), 1u);

	errors.clear();
	m = built("formspec_version[3]size[9,9]hypertip[btn;1;10;tip;Hello]");
	EXPECT_TRUE(m->hypertips().empty());
	EXPECT_EQ(errors.count("Invalid staticPos in hypertip element(5): \"1\""), 1u);
}

TEST_F(FormTablesTest, ShowHyperTipStaysOnScreen)
{
	ListMenu *m = built("formspec_version[3]size[9,9]hypertip[0,0;1,1;;10;area;Hi]");
	ASSERT_EQ(m->hypertipElements().size(), 1u);
	GUIHyperText *e = m->hypertipElements()[0].first;
	GUIFormSpecMenu::HyperTipSpec spec = m->hypertipElements()[0].second;
	spec.width = 200;
	const v2s32 origin = m->getAbsolutePosition().UpperLeftCorner;
	const s32 bh = m->getButtonHeight();
	const s32 h = e->getDrawer().getHeight();

	struct Case
	{
		v2s32 pointer;
		bool touch;
		v2s32 screen_pos;
	};
	const Case cases[] = {
		{{100, 100}, false, {100 + bh, 100 + bh}},
		{{1270, 100}, false, {1280 - 200, 100 + bh}},
		{{100, 715}, false, {100 + bh, 720 - h}},
		{{100, 100}, true, {100 + 3 * bh, 100}},
		{{1000, 100}, true, {1000 - 3 * bh - 200, 100}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.pointer.X << "," << c.pointer.Y << " touch " << c.touch);
		m->setPointer(c.pointer);
		m->setLastPointerTouch(c.touch);
		m->showHyperTip(e, spec);
		EXPECT_TRUE(e->isVisible());
		EXPECT_EQ(e->getAbsolutePosition().UpperLeftCorner, c.screen_pos);
		EXPECT_EQ(e->getRelativePosition().UpperLeftCorner, c.screen_pos - origin);
		EXPECT_EQ(e->getRelativePosition().getWidth(), 200);
	}
	// A fixed tip stands at its position within the parent.
	spec.floating = false;
	spec.static_pos = v2s32(10, 20);
	m->showHyperTip(e, spec);
	EXPECT_EQ(e->getRelativePosition().UpperLeftCorner, v2s32(10, 20));
}

} // namespace
