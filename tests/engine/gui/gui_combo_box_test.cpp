// The combo box through the environment's routing, with the built-in font
// and the default skin: the shown text, the open list's rows and side, the
// parent's veto, keys, the wheel, picks in the list and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/CGUIComboBox.h"
#include "engine/gui/CGUIListBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "tests/engine/gui/recording_driver.h"

using namespace engine;
using namespace engine::gui;

namespace
{

using ComboRect = core::rect<s32>;

// Writes down "opened" and "changed"; refuses the opening when told to.
class ComboEventLog : public IGUIElement
{
public:
	explicit ComboEventLog(IGUIEnvironment *env) :
		IGUIElement(EGUIET_ELEMENT, env, env->getRootGUIElement(), 97, ComboRect(0, 0, 320, 200))
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT) {
			if (event.GUIEvent.EventType == EGET_LISTBOX_OPENED) {
				Events.push_back("opened");
				return Veto;
			}
			if (event.GUIEvent.EventType == EGET_COMBO_BOX_CHANGED) {
				Events.push_back("changed");
				return true;
			}
		}
		return IGUIElement::OnEvent(event);
	}
	std::vector<std::string> Events;
	bool Veto = false;
};

struct ComboFixture : guitest::RecordingGui
{
	ComboFixture() { Parent = new ComboEventLog(Env); }
	CGUIComboBox *addCombo(s32 count, ComboRect r = ComboRect(10, 10, 150, 30))
	{
		auto *combo = static_cast<CGUIComboBox *>(Env->addComboBox(r, Parent, 4));
		for (s32 i = 0; i < count; ++i)
			combo->addItem((L"item " + std::to_wstring(i)).c_str(), static_cast<u32>(100 + i));
		Env->setFocus(combo);
		return combo;
	}
	// Enter pressed and released.
	void enter()
	{
		key(KEY_RETURN, true);
		key(KEY_RETURN, false);
	}
	s32 rowHeight() const { return static_cast<s32>(Env->getBuiltInFont()->getDimension(L"A").Height) + 4; }

	ComboEventLog *Parent;
};

TEST(GUIComboBox, FirstItemIsSelectedAndIndicesOutOfRangeChangeNothing)
{
	ComboFixture f;
	CGUIComboBox *combo = f.addCombo(0);
	EXPECT_EQ(combo->getSelected(), -1);
	EXPECT_STREQ(combo->getText(), L"");
	combo->addItem(L"first", 7);
	EXPECT_EQ(combo->getSelected(), 0);
	EXPECT_STREQ(combo->getText(), L"first");
	combo->addItem(L"second", 8);
	EXPECT_EQ(combo->getSelected(), 0);
	for (s32 bad : {-2, 2, 1000})
		combo->setSelected(bad);
	EXPECT_EQ(combo->getSelected(), 0);
	combo->setSelected(-1);
	EXPECT_STREQ(combo->getText(), L"");
	EXPECT_EQ(combo->getItem(2), nullptr);
	EXPECT_EQ(combo->getItemData(2), 0u);
	EXPECT_EQ(combo->getItemData(1), 8u);
	EXPECT_EQ(combo->getIndexForItemData(8), 1);
	EXPECT_EQ(combo->getIndexForItemData(9), -1);
	combo->removeItem(5);
	EXPECT_EQ(combo->getItemCount(), 2u);
	EXPECT_TRUE(f.Parent->Events.empty());
	combo->setAndSendSelected(1);
	combo->setAndSendSelected(1);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"changed", "changed"}));
}

TEST(GUIComboBox, OpenListRowsFollowTheItemCount)
{
	struct RowsCase
	{
		s32 items;
		s32 rows;
		bool scrolls;
	};
	for (const RowsCase &c : {RowsCase{12, 5, true}, RowsCase{2, 2, false}, RowsCase{0, 1, false}}) {
		SCOPED_TRACE(c.items);
		ComboFixture f;
		CGUIComboBox *combo = f.addCombo(c.items);
		combo->setMaxSelectionRows(5);
		f.enter();
		IGUIListBox *list = combo->getDropDownList();
		ASSERT_NE(list, nullptr);
		EXPECT_EQ(f.Env->getFocus(), list);
		const ComboRect r = list->getAbsolutePosition();
		EXPECT_EQ(r.getHeight(), c.rows * f.rowHeight());
		EXPECT_EQ(r.UpperLeftCorner.Y, 30);
		EXPECT_EQ(r.getWidth(), 140);
		EXPECT_EQ(list->getItemCount(), static_cast<u32>(c.items));
		EXPECT_EQ(list->getVerticalScrollBar()->isVisible(), c.scrolls);
		EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"opened"}));
		// Escape closes it and gives the focus back.
		f.key(KEY_ESCAPE);
		EXPECT_EQ(combo->getDropDownList(), nullptr);
		EXPECT_EQ(f.Env->getFocus(), combo);
		f.Env->drawAll();
	}
}

TEST(GUIComboBox, OpensAboveNearTheBottomAndHonoursTheVeto)
{
	ComboFixture f;
	CGUIComboBox *combo = f.addCombo(4, ComboRect(10, 170, 150, 190));
	f.enter();
	ASSERT_NE(combo->getDropDownList(), nullptr);
	const ComboRect r = combo->getDropDownList()->getAbsolutePosition();
	EXPECT_EQ(r.LowerRightCorner.Y, 170);
	EXPECT_EQ(r.getHeight(), 4 * f.rowHeight());
	f.enter();
	EXPECT_EQ(combo->getDropDownList(), nullptr);

	f.Parent->Veto = true;
	f.Parent->Events.clear();
	f.enter();
	f.mouse(EMIE_LMOUSE_PRESSED_DOWN, 20, 180);
	EXPECT_EQ(combo->getDropDownList(), nullptr);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"opened", "opened"}));
}

TEST(GUIComboBox, KeysAndWheelAtTheEnds)
{
	ComboFixture f;
	CGUIComboBox *combo = f.addCombo(3);
	EXPECT_TRUE(f.key(KEY_END));
	EXPECT_EQ(combo->getSelected(), 2);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"changed"}));
	// Down on the last item: absorbed, nothing sent.
	EXPECT_TRUE(f.key(KEY_DOWN));
	EXPECT_EQ(f.Parent->Events.size(), 1u);
	// Wheel down on the last item: not absorbed.
	EXPECT_FALSE(f.mouse(EMIE_MOUSE_WHEEL, 20, 20, -1.0f));
	EXPECT_TRUE(f.mouse(EMIE_MOUSE_WHEEL, 20, 20, 1.0f));
	EXPECT_EQ(combo->getSelected(), 1);
	EXPECT_EQ(f.Parent->Events.size(), 2u);
	// With nothing selected any key selects the first item.
	combo->setSelected(-1);
	EXPECT_TRUE(f.key(KEY_KEY_Q));
	EXPECT_EQ(combo->getSelected(), 0);
	// A key that changes nothing and navigates nothing goes on.
	EXPECT_FALSE(f.key(KEY_KEY_Q));
}

TEST(GUIComboBox, PickingInTheListClosesAndReports)
{
	ComboFixture f;
	CGUIComboBox *combo = f.addCombo(3);
	combo->setSelected(1);
	f.enter();
	IGUIListBox *list = combo->getDropDownList();
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->getSelected(), 1);
	f.Parent->Events.clear();
	// A release over the already selected row.
	const s32 y = list->getAbsolutePosition().UpperLeftCorner.Y + 1 + f.rowHeight() + f.rowHeight() / 2;
	f.mouse(EMIE_LMOUSE_LEFT_UP, 20, y);
	EXPECT_EQ(combo->getDropDownList(), nullptr);
	EXPECT_EQ(combo->getSelected(), 1);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"changed"}));
	f.Env->drawAll();

	// A release over another row picks it.
	f.enter();
	list = combo->getDropDownList();
	ASSERT_NE(list, nullptr);
	f.mouse(EMIE_LMOUSE_LEFT_UP, 20, y + f.rowHeight());
	EXPECT_EQ(combo->getSelected(), 2);
	EXPECT_STREQ(combo->getText(), L"item 2");
	f.Env->drawAll();

	// The focus leaving for an element outside closes the list.
	f.enter();
	ASSERT_NE(combo->getDropDownList(), nullptr);
	f.Env->setFocus(f.Parent);
	EXPECT_EQ(combo->getDropDownList(), nullptr);
	f.Env->drawAll();
}

TEST(GUIComboBox, RemovalBeforeTheSelectionKeepsItsItem)
{
	ComboFixture f;
	CGUIComboBox *combo = f.addCombo(4);
	combo->setSelected(2);
	combo->removeItem(0);
	EXPECT_EQ(combo->getSelected(), 1);
	EXPECT_STREQ(combo->getText(), L"item 2");
	combo->removeItem(2);
	EXPECT_EQ(combo->getSelected(), 1);
	combo->removeItem(1);
	EXPECT_EQ(combo->getSelected(), -1);
	EXPECT_STREQ(combo->getText(), L"");
	combo->clear();
	EXPECT_EQ(combo->getItemCount(), 0u);
	f.Env->drawAll();
}

} // namespace
