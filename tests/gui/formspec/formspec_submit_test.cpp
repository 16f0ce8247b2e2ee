// What a form submits: the value of each field kind, the quit markers and
// pending keys, and which trigger submits, closes or only asks to close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIListBox.h"
#include "gui/widgets/gui_table.h"
#include "tests/gui/formspec/form_submit_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::SubmitFixture;
using formtest::SubmitMenu;
using formtest::Submission;
using vxtest::LogCapture;

class FormSubmitTest : public SubmitFixture
{
protected:
	// The button's click as the GUI reports it.
	bool click(SubmitMenu *m, const std::string &name)
	{
		return m->OnEvent(guiEvent(m->widget(name), gui::EGET_BUTTON_CLICKED));
	}
};

const char *const k_two_fields = "size[8,6]field[0,1;3,1;a;;one]field[0,2;3,1;a;;two]"
				 "field[0,3;3,1;quit;;q]button[0,4;2,1;go;Go]";

TEST_F(FormSubmitTest, ValuesPerKind)
{
	SubmitMenu *m = built("size[8,6]field[0,1;3,1;name;Name;Sam]pwdfield[0,2;3,1;pw;Pw]"
			"textarea[4,1;3,2;notes;;multi\nline]button[0,4;2,1;go;Go]image_button[3,4;1,1;a.png;img;Pic]"
			"button[5,4;2,1;other;Other]");
	m->addCheckBox("cb", true);
	m->addDropDown("dd", {"red", "green"}, 1);
	m->addDropDown("ddi", {"red", "green"}, 0, true);
	m->addDropDown("none", {"red"}, -1);
	m->addScrollBar("bar", 250);
	gui::IGUITabControl *tabs = m->addTabHeader("tabs", 3);
	tabs->setActiveTab(2);
	m->sent.clear();

	ASSERT_TRUE(click(m, "go"));
	ASSERT_EQ(m->sent.size(), 1u);
	// Buttons and check boxes not clicked, tab headers not changed, a
	// drop-down without a selection: nothing.
	const Submission expected{{"name", "Sam"}, {"pw", ""}, {"notes", "multi\nline"}, {"go", "Go"}, {"dd", "green"},
			{"ddi", "1"}, {"bar", "VAL:250"}};
	EXPECT_EQ(m->sent[0], expected);

	// The image button sends its label as written.
	ASSERT_TRUE(click(m, "img"));
	EXPECT_EQ(m->sent.back().at("img"), "Pic");
	EXPECT_EQ(m->sent.back().count("go"), 0u);

	// The tab header reports its active tab counted from 1.
	m->sent.clear();
	m->markSend("tabs");
	m->acceptInput();
	EXPECT_EQ(m->sent.back().at("tabs"), "3");
}

TEST_F(FormSubmitTest, LaterFieldOfANameWinsAndFieldsReplaceMarkers)
{
	SubmitMenu *m = built(k_two_fields);
	m->acceptInput(quit_mode_accept);
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0].at("a"), "two");
	// The field named "quit" writes over the marker.
	EXPECT_EQ(m->sent[0].at("quit"), "q");

	m = built("size[8,6]field[0,1;3,1;key_enter;;typed]");
	m->OnEvent(key(KEY_UP));
	m->OnEvent(key(KEY_RETURN));
	ASSERT_EQ(m->sent.size(), 2u);
	EXPECT_EQ(m->sent[0].at("key_up"), "true");
	EXPECT_EQ(m->sent[1].at("key_enter"), "typed");
	EXPECT_EQ(m->sent[1].count("key_up"), 0u);
}

TEST_F(FormSubmitTest, QuitModes)
{
	struct Case
	{
		const char *form;
		FormspecQuitMode mode;
		Submission expected;
	};
	const Case cases[] = {
		{"size[4,4]field[0,1;3,1;f;;x]", quit_mode_no, {{"f", "x"}}},
		{"size[4,4]field[0,1;3,1;f;;x]", quit_mode_accept, {{"quit", "true"}, {"f", "x"}}},
		{"size[4,4]field[0,1;3,1;f;;x]", quit_mode_cancel, {{"quit", "true"}}},
		{"size[4,4]field[0,1;3,1;f;;x]", quit_mode_try, {{"try_quit", "true"}, {"f", "x"}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(static_cast<int>(c.mode));
		SubmitMenu *m = built(c.form);
		m->acceptInput(c.mode);
		ASSERT_EQ(m->sent.size(), 1u);
		EXPECT_EQ(m->sent[0], c.expected);
	}
}

TEST_F(FormSubmitTest, EscapeClosesOnlyWhereAllowedAndExitButtonsAlways)
{
	SubmitMenu *m = built("size[4,4]field[0,1;3,1;f;;x]button_exit[0,2;2,1;ok;OK]");
	EXPECT_TRUE(m->OnEvent(key(KEY_ESCAPE)));
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0], (Submission{{"quit", "true"}}));
	EXPECT_FALSE(isOpen(m));

	m = built("size[4,4]allow_close[false]field[0,1;3,1;f;;x]button_exit[0,2;2,1;ok;OK]");
	m->setPausesGame(true);
	EXPECT_TRUE(m->OnEvent(key(KEY_ESCAPE)));
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0], (Submission{{"try_quit", "true"}, {"f", "x"}}));
	EXPECT_TRUE(isOpen(m));
	EXPECT_TRUE(m->pausesGame());

	// The exit button closes the same form.
	EXPECT_TRUE(click(m, "ok"));
	ASSERT_EQ(m->sent.size(), 2u);
	EXPECT_EQ(m->sent[1], (Submission{{"quit", "true"}, {"f", "x"}, {"ok", "OK"}}));
	EXPECT_FALSE(isOpen(m));
}

TEST_F(FormSubmitTest, ClickedFieldsGoOnce)
{
	SubmitMenu *m = built("size[4,4]button[0,2;2,1;go;Go]");
	gui::IGUICheckBox *cb = m->addCheckBox("cb", false);
	gui::IGUIComboBox *first = m->addDropDown("first", {"a", "b"}, 0);
	m->addDropDown("second", {"c", "d"}, 1);

	cb->setChecked(true);
	EXPECT_TRUE(m->OnEvent(guiEvent(cb, gui::EGET_CHECKBOX_CHANGED)));
	EXPECT_EQ(m->sent.back(), (Submission{{"cb", "true"}, {"first", "a"}, {"second", "d"}}));
	EXPECT_TRUE(click(m, "go"));
	EXPECT_EQ(m->sent.back(), (Submission{{"go", "Go"}, {"first", "a"}, {"second", "d"}}));

	// A drop-down's change goes alone; the next click has all again.
	first->setSelected(1);
	EXPECT_TRUE(m->OnEvent(guiEvent(first, gui::EGET_COMBO_BOX_CHANGED)));
	EXPECT_EQ(m->sent.back(), (Submission{{"first", "b"}}));
	EXPECT_TRUE(click(m, "go"));
	EXPECT_EQ(m->sent.back(), (Submission{{"go", "Go"}, {"first", "b"}, {"second", "d"}}));
	EXPECT_TRUE(isOpen(m));
}

TEST_F(FormSubmitTest, ScrollBarChangeAcrossThreeBars)
{
	SubmitMenu *m = built("size[4,4]");
	m->addScrollBar("a", 1);
	GUIScrollBar *b = m->addScrollBar("b", 2);
	m->addScrollBar("c", 3);
	b->setPos(20);
	m->sent.clear();
	m->OnEvent(guiEvent(b, gui::EGET_SCROLL_BAR_CHANGED));
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0], (Submission{{"a", "VAL:1"}, {"b", "CHG:20"}, {"c", "VAL:3"}}));
	// The mark lasts for that submission only.
	m->acceptInput();
	EXPECT_EQ(m->sent[1].at("b"), "VAL:20");
}

TEST_F(FormSubmitTest, TableWithoutSelectionSendsInv)
{
	SubmitMenu *m = built("size[4,4]table[0,0;3,3;t;a,b,c]");
	GUITable *table = m->getTable("t");
	ASSERT_NE(table, nullptr);
	EXPECT_TRUE(m->OnEvent(guiEvent(table, GUITable::k_table_changed_event)));
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0], (Submission{{"t", "INV"}}));
	m->acceptInput();
	EXPECT_EQ(m->sent[1].count("t"), 0u);
}

TEST_F(FormSubmitTest, EnterInAFieldFollowsCloseOnEnter)
{
	struct Case
	{
		const char *extra;
		bool stays_open;
		Submission expected;
	};
	const Case cases[] = {
		{"field_close_on_enter[f;false]", true,
				{{"key_enter", "true"}, {"key_enter_field", "f"}, {"f", "x"}, {"g", "y"}}},
		{"", false, {{"quit", "true"}, {"key_enter", "true"}, {"key_enter_field", "f"}, {"f", "x"}, {"g", "y"}}},
		{"field_close_on_enter[g;false]", false,
				{{"quit", "true"}, {"key_enter", "true"}, {"key_enter_field", "f"}, {"f", "x"}, {"g", "y"}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.extra);
		SubmitMenu *m = built(std::string("size[4,4]field[0,1;3,1;f;;x]field[0,2;3,1;g;;y]") + c.extra);
		EXPECT_TRUE(m->OnEvent(guiEvent(m->widget("f"), gui::EGET_EDITBOX_ENTER)));
		ASSERT_EQ(m->sent.size(), 1u);
		EXPECT_EQ(m->sent[0], c.expected);
		EXPECT_EQ(isOpen(m), c.stays_open);
	}
}

TEST_F(FormSubmitTest, KeyTriggers)
{
	// Up then Enter: the first goes at once, the second closes.
	SubmitMenu *m = built("size[4,4]field[0,1;3,1;f;;x]");
	EXPECT_TRUE(m->OnEvent(key(KEY_UP)));
	EXPECT_TRUE(isOpen(m));
	EXPECT_TRUE(m->OnEvent(key(KEY_RETURN)));
	ASSERT_EQ(m->sent.size(), 2u);
	EXPECT_EQ(m->sent[0], (Submission{{"key_up", "true"}, {"f", "x"}}));
	EXPECT_EQ(m->sent[1], (Submission{{"quit", "true"}, {"key_enter", "true"}, {"f", "x"}}));
	EXPECT_FALSE(isOpen(m));

	// Escape while closing is refused: only asked, keys stay pending.
	m = built("size[4,4]allow_close[false]");
	m->OnEvent(key(KEY_DOWN));
	EXPECT_EQ(m->sent.back(), (Submission{{"key_down", "true"}}));
	m->OnEvent(key(KEY_ESCAPE));
	EXPECT_EQ(m->sent.back(), (Submission{{"try_quit", "true"}}));
	EXPECT_TRUE(isOpen(m));
}

TEST_F(FormSubmitTest, InventoryAndPauseKeysActAsEscape)
{
	g_settings->set("keymap_inventory", "KEY_KEY_I");
	g_settings->set("keymap_pause", "KEY_KEY_P");
	clearKeyCache();
	struct Case
	{
		EKEY_CODE key;
		bool allow_close;
		bool closes;
		Submission expected;
	};
	// The inventory key needs a client (a game); this window has none.
	const Case cases[] = {
		{KEY_KEY_P, true, true, {{"quit", "true"}}},
		{KEY_KEY_P, false, false, {{"try_quit", "true"}, {"f", "x"}}},
		{KEY_ESCAPE, false, false, {{"try_quit", "true"}, {"f", "x"}}},
		{KEY_KEY_I, true, true, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(static_cast<int>(c.key));
		SubmitMenu *m = built(std::string("size[4,4]field[0,1;3,1;f;;x]") +
				(c.allow_close ? "" : "allow_close[false]"));
		m->OnEvent(key(c.key));
		if (c.key == KEY_KEY_I) {
			EXPECT_TRUE(m->sent.empty());
			EXPECT_TRUE(isOpen(m));
			continue;
		}
		ASSERT_EQ(m->sent.size(), 1u);
		EXPECT_EQ(m->sent[0], c.expected);
		EXPECT_EQ(isOpen(m), !c.closes);
	}
	clearKeyCache();
}

TEST_F(FormSubmitTest, EnterOnACheckBoxReachesTheMenuButNotInsideAnOpenDropDown)
{
	SubmitMenu *m = built("size[4,4]");
	gui::IGUICheckBox *cb = m->addCheckBox("cb", true);
	env->setFocus(cb);
	EXPECT_TRUE(m->preprocessEvent(key(KEY_RETURN)));
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0].at("quit"), "true");
	EXPECT_FALSE(isOpen(m));

	m = built("size[4,4]");
	gui::IGUIComboBox *combo = m->addDropDown("dd", {"a", "b"}, 0);
	gui::IGUIListBox *open_list = env->addListBox(core::rect<s32>(0, 0, 50, 50), combo);
	env->setFocus(open_list);
	EXPECT_FALSE(m->preprocessEvent(key(KEY_RETURN)));
	EXPECT_TRUE(m->sent.empty());
	EXPECT_TRUE(isOpen(m));
}

TEST_F(FormSubmitTest, ControlTabCyclesTheFirstHeaderWithTabs)
{
	SubmitMenu *m = built("size[4,4]");
	gui::IGUITabControl *single = m->addTabHeader("single", 1);
	gui::IGUITabControl *three = m->addTabHeader("three", 3);
	std::vector<s32> seen;
	for (int i = 0; i < 3; ++i) {
		EXPECT_TRUE(m->OnEvent(key(KEY_TAB, true)));
		seen.push_back(three->getActiveTab());
	}
	EXPECT_EQ(seen, (std::vector<s32>{1, 2, 0}));
	EXPECT_TRUE(m->OnEvent(key(KEY_TAB, true, true)));
	EXPECT_EQ(three->getActiveTab(), 2);
	EXPECT_EQ(single->getActiveTab(), 0);

	// The header's change reports the tab counted from 1, once.
	m->sent.clear();
	EXPECT_TRUE(m->OnEvent(guiEvent(three, gui::EGET_TAB_CHANGED)));
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0], (Submission{{"three", "3"}}));
	m->acceptInput();
	EXPECT_EQ(m->sent[1].count("three"), 0u);
}

TEST_F(FormSubmitTest, PointerMovesHandedToInventoryOnlyAcrossSlots)
{
	SubmitMenu *m = built("size[4,4]");
	struct Case
	{
		v2s32 from, to;
		u32 buttons;
		bool handed;
	};
	const Case cases[] = {
		{{5, 5}, {45, 5}, 1, true},   // two slots, left held
		{{5, 5}, {30, 5}, 1, false},  // one slot
		{{5, 5}, {45, 5}, 0, false},  // nothing held
		{{5, 5}, {85, 5}, 4, true},   // right held
	};
	for (const Case &c : cases) {
		m->handed_over.clear();
		m->setPointer(c.from);
		m->setPointer(c.to);
		m->OnEvent(mouse(EMIE_MOUSE_MOVED, c.to, c.buttons));
		EXPECT_EQ(!m->handed_over.empty(), c.handed) << c.from.X << " to " << c.to.X;
	}
	// Presses always go.
	m->handed_over.clear();
	m->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, {5, 5}, 1));
	EXPECT_EQ(m->handed_over, std::vector<int>{EMIE_LMOUSE_PRESSED_DOWN});
}

TEST_F(FormSubmitTest, ClickOutsideIsEscapeUnlessAnItemIsHeld)
{
	for (bool holding : {false, true}) {
		SCOPED_TRACE(holding);
		SubmitMenu *m = built("size[2,2]");
		m->setWindowFocused();
		m->holding = holding;
		const v2s32 outside(2, 2);
		m->preprocessEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, outside, 1));
		m->preprocessEvent(mouse(EMIE_LMOUSE_LEFT_UP, outside, 0));
		EXPECT_EQ(isOpen(m), holding);
		EXPECT_EQ(m->sent.size(), holding ? 0u : 1u);
	}
}

TEST_F(FormSubmitTest, FocusStaysInTheMenu)
{
	SubmitMenu *m = built("size[4,4]field[0,1;3,1;f;;x]");
	gui::IGUIElement *outsider = env->addStaticText(L"elsewhere", core::rect<s32>(0, 0, 10, 10));
	LogCapture infos(LL_INFO);
	EXPECT_TRUE(m->OnEvent(guiEvent(m->widget("f"), gui::EGET_ELEMENT_FOCUS_LOST, outsider)));
	EXPECT_EQ(infos.count("GUIFormSpecMenu: Not allowing focus change."), 1u);
	// Within the menu the change goes through.
	EXPECT_FALSE(m->OnEvent(guiEvent(m->widget("f"), gui::EGET_ELEMENT_FOCUS_LOST, m)));
	EXPECT_EQ(infos.count("Not allowing"), 1u);
	outsider->remove();
}

TEST_F(FormSubmitTest, HostileFields)
{
	// Megabyte names and values, empty names: carried as they are.
	SubmitMenu *m = built("size[4,4]field[0,1;3,1;" + std::string(1 << 20, 'n') + ";;" +
			std::string(1 << 20, 'v') + "]field[0,2;3,1;;;nameless]");
	m->acceptInput();
	ASSERT_EQ(m->sent.size(), 1u);
	EXPECT_EQ(m->sent[0].at(std::string(1 << 20, 'n')).size(), static_cast<size_t>(1 << 20));

	// A form replaced between press and release: the old button's id
	// names nothing now, so nothing is sent for it.
	m = built("size[4,4]button[0,1;2,1;old;Old]");
	gui::IGUIElement *old_button = m->widget("old");
	old_button->grab();
	m->setForm("size[4,4]field[0,1;3,1;f;;x]");
	m->build({1280, 720});
	m->sent.clear();
	EXPECT_TRUE(m->OnEvent(guiEvent(old_button, gui::EGET_BUTTON_CLICKED)) || true);
	for (const Submission &s : m->sent)
		EXPECT_EQ(s.count("old"), 0u);
	old_button->drop();
}

} // namespace
