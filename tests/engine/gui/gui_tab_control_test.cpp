// The tab control through the environment's routing, with the built-in
// font and the default skin: which page is active after insertions and
// removals, activation and its event, clicks on the row, the scroll arrows
// for wide captions, the widest button and the look without a skin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/CGUITabControl.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IFileSystem.h"
#include "tests/engine/gui/recording_driver.h"

using namespace engine;
using namespace engine::gui;

namespace
{

using TabRect = core::rect<s32>;

// Writes down "changed" for the control's event and "mouse passed up".
class TabEventLog : public IGUIElement
{
public:
	explicit TabEventLog(IGUIEnvironment *env) :
		IGUIElement(EGUIET_ELEMENT, env, env->getRootGUIElement(), 96, TabRect(0, 0, 320, 200))
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGET_TAB_CHANGED) {
			Events.push_back("changed");
			return true;
		}
		if (event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.EventKind == EMIE_LMOUSE_LEFT_UP)
			Events.push_back("mouse passed up");
		return IGUIElement::OnEvent(event);
	}
	std::vector<std::string> Events;
};

struct TabFixture : guitest::RecordingGui
{
	explicit TabFixture(bool withSkin = true)
	{
		if (!withSkin)
			Env->setSkin(nullptr);
		Parent = new TabEventLog(Env);
	}
	CGUITabControl *addControl(const std::vector<const wchar_t *> &captions, TabRect r = TabRect(10, 10, 310, 190))
	{
		auto *control = static_cast<CGUITabControl *>(Env->addTabControl(r, Parent, true, true, 5));
		for (const wchar_t *caption : captions)
			control->addTab(caption);
		return control;
	}
	void click(s32 x, s32 y)
	{
		for (EMOUSE_INPUT_EVENT kind : {EMIE_LMOUSE_PRESSED_DOWN, EMIE_LMOUSE_LEFT_UP}) {
			SEvent e(EET_MOUSE_INPUT_EVENT);
			e.MouseInput.EventKind = kind;
			e.MouseInput.X = x;
			e.MouseInput.Y = y;
			Env->postEventFromUser(e);
		}
	}
	s32 tabWidth(const wchar_t *caption) const
	{
		return static_cast<s32>(Env->getBuiltInFont()->getDimension(caption).Width) + 20;
	}

	TabEventLog *Parent;
};

std::vector<bool> visibility(const CGUITabControl *control)
{
	std::vector<bool> v;
	for (s32 i = 0; i < control->getTabCount(); ++i)
		v.push_back(control->getTab(i)->isVisible());
	return v;
}

TEST(GUITabControl, ActivePageThroughInsertionsAndRemovals)
{
	struct RemovalCase
	{
		const char *name;
		s32 active;
		s32 removed;
		s32 activeAfter;
		std::wstring activeCaption;
	};
	const RemovalCase cases[] = {
			{"the active middle page", 1, 1, 1, L"c"},
			{"the active last page", 2, 2, 1, L"b"},
			{"a page before the active one", 2, 0, 1, L"c"},
			{"a page after the active one", 0, 2, 0, L"a"},
			{"out of range", 1, 3, 1, L"b"},
	};
	for (const RemovalCase &c : cases) {
		SCOPED_TRACE(c.name);
		TabFixture f;
		CGUITabControl *control = f.addControl({L"a", L"b", L"c"});
		control->setActiveTab(c.active);
		f.Parent->Events.clear();
		control->removeTab(c.removed);
		EXPECT_EQ(control->getActiveTab(), c.activeAfter);
		EXPECT_EQ(std::wstring(control->getTab(c.activeAfter)->getText()), c.activeCaption);
		std::vector<bool> expected(static_cast<size_t>(control->getTabCount()), false);
		expected[static_cast<size_t>(c.activeAfter)] = true;
		EXPECT_EQ(visibility(control), expected);
		// Removal sends nothing.
		EXPECT_TRUE(f.Parent->Events.empty());
	}

	TabFixture f;
	CGUITabControl *control = f.addControl({L"first"});
	EXPECT_EQ(control->getActiveTab(), 0);
	control->addTab(L"second");
	EXPECT_EQ(visibility(control), (std::vector<bool>{true, false}));
	// Inserting before the active page keeps that page active.
	control->setActiveTab(1);
	IGUITab *active = control->getTab(1);
	ASSERT_NE(control->insertTab(0, L"zero"), nullptr);
	EXPECT_EQ(control->getActiveTab(), 2);
	EXPECT_EQ(control->getTab(2), active);
	EXPECT_EQ(visibility(control), (std::vector<bool>{false, false, true}));
	EXPECT_EQ(control->insertTab(-1, L"bad"), nullptr);
	EXPECT_EQ(control->insertTab(4, L"bad"), nullptr);
	// A page of the environment's factory joins; one already held does not.
	IGUITab *page = f.Env->addTab(TabRect(0, 0, 10, 10));
	EXPECT_EQ(control->addTab(page), 3);
	EXPECT_EQ(page->getParent(), control);
	EXPECT_FALSE(page->isVisible());
	EXPECT_EQ(control->addTab(page), -1);
	EXPECT_EQ(control->insertTab(0, static_cast<IGUITab *>(nullptr)), -1);
	// The only page removed leaves none active.
	control->clear();
	EXPECT_EQ(control->getActiveTab(), -1);
	EXPECT_EQ(control->getTabCount(), 0);
	control->addTab(L"only");
	control->removeTab(0);
	EXPECT_EQ(control->getActiveTab(), -1);
	f.Env->drawAll();
}

TEST(GUITabControl, ActivationAndClicksOnTheRow)
{
	TabFixture f;
	CGUITabControl *control = f.addControl({L"one", L"two", L"three"});
	EXPECT_TRUE(control->setActiveTab(0));
	EXPECT_TRUE(f.Parent->Events.empty());
	EXPECT_TRUE(control->setActiveTab(2));
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"changed"}));
	EXPECT_FALSE(control->setActiveTab(-1));
	EXPECT_FALSE(control->setActiveTab(3));
	EXPECT_FALSE(control->setActiveTab(static_cast<IGUITab *>(nullptr)));
	EXPECT_EQ(control->getActiveTab(), 2);
	EXPECT_EQ(control->getTab(3), nullptr);
	EXPECT_EQ(control->getTab(-1), nullptr);

	f.Parent->Events.clear();
	// The second button starts after the first, 2 pixels into the row.
	const s32 secondLeft = 10 + 2 + f.tabWidth(L"one");
	f.click(secondLeft + 3, 20);
	EXPECT_EQ(control->getActiveTab(), 1);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"changed"}));
	EXPECT_EQ(control->getTabAt(secondLeft + 3, 20), 1);
	EXPECT_EQ(control->getTabAt(11, 20), -1);
	// Below the row the release is the parent's.
	f.Parent->Events.clear();
	f.click(secondLeft + 3, 150);
	EXPECT_EQ(control->getActiveTab(), 1);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"mouse passed up"}));
	f.Env->drawAll();
}

TEST(GUITabControl, ScrollArrowsForWideCaptions)
{
	TabFixture f;
	std::vector<std::wstring> captions;
	for (int i = 0; i < 8; ++i)
		captions.push_back(L"a long caption " + std::to_wstring(i));
	CGUITabControl *control = f.addControl({});
	for (const std::wstring &c : captions)
		control->addTab(c.c_str());
	ASSERT_TRUE(control->areScrollButtonsShown());
	IGUIButton *left = control->getScrollLeftButton();
	IGUIButton *right = control->getScrollRightButton();
	EXPECT_TRUE(left->isVisible());
	f.Env->drawAll();
	EXPECT_FALSE(left->isEnabled());
	EXPECT_TRUE(right->isEnabled());
	// The arrows sit at the right end of the row.
	EXPECT_GT(left->getAbsolutePosition().UpperLeftCorner.X, 200);
	EXPECT_LT(left->getAbsolutePosition().LowerRightCorner.X, right->getAbsolutePosition().UpperLeftCorner.X);

	const core::vector2d<s32> rightCentre((right->getAbsolutePosition().UpperLeftCorner.X +
												  right->getAbsolutePosition().LowerRightCorner.X) / 2,
			(right->getAbsolutePosition().UpperLeftCorner.Y + right->getAbsolutePosition().LowerRightCorner.Y) / 2);
	for (int i = 0; i < 20 && right->isEnabled(); ++i) {
		f.click(rightCentre.X, rightCentre.Y);
		f.Env->drawAll();
	}
	EXPECT_FALSE(right->isEnabled());
	EXPECT_TRUE(left->isEnabled());
	EXPECT_GT(control->getFirstVisibleTab(), 0);
	EXPECT_LT(control->getFirstVisibleTab(), 8);
	// Activating the first page brings it back into the row.
	control->setActiveTab(0);
	EXPECT_EQ(control->getFirstVisibleTab(), 0);
}

TEST(GUITabControl, TabMaxWidthCapsEveryButton)
{
	TabFixture f;
	CGUITabControl *control = f.addControl({L"a rather long caption", L"b"});
	const s32 wide = f.tabWidth(L"a rather long caption");
	EXPECT_EQ(control->getTabAt(10 + 2 + wide - 1, 20), 0);
	EXPECT_EQ(control->getTabAt(10 + 2 + wide + 3, 20), 1);
	control->setTabMaxWidth(40);
	EXPECT_EQ(control->getTabAt(10 + 2 + 41, 20), 1);
	EXPECT_EQ(control->getTabAt(10 + 2 + 39, 20), 0);
	control->setTabMaxWidth(0);
	EXPECT_EQ(control->getTabAt(10 + 2 + 41, 20), 0);
	// A row at the bottom.
	control->setTabVerticalAlignment(EGUIA_LOWERRIGHT);
	EXPECT_EQ(control->getTabAt(20, 20), -1);
	EXPECT_EQ(control->getTabAt(20, 185), 0);
	f.Env->drawAll();
}

TEST(GUITabControl, WithoutASkin)
{
	TabFixture f(false);
	CGUITabControl *control = f.addControl({L"a", L"b"});
	EXPECT_EQ(control->getTabHeight(), 32);
	EXPECT_EQ(control->getScrollLeftButton()->getRelativePosition().getWidth(), 16);
	EXPECT_EQ(control->getTabAt(20, 20), -1);
	f.Env->drawAll();
	control->setTabHeight(-5);
	EXPECT_EQ(control->getTabHeight(), 0);
}

TEST(GUITabControl, EmptyControlDrawsItsBackgroundLineAndBody)
{
	TabFixture f;
	CGUITabControl *control = f.addControl({});
	f.Driver->Draws.clear();
	f.Env->drawAll();
	const std::string highlight = guitest::colorText(f.Env->getSkin()->getColor(EGDC_3D_HIGH_LIGHT));
	ASSERT_FALSE(f.Driver->Draws.empty());
	EXPECT_EQ(f.Driver->Draws[0], "rect 10,10,310,190 " + highlight);
	const s32 rowBottom = 10 + 2 + control->getTabHeight();
	EXPECT_EQ(f.Driver->Draws[1],
			"rect 10," + std::to_string(rowBottom - 1) + ",310," + std::to_string(rowBottom) + " " + highlight);
}

} // namespace
