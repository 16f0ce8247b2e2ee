// The stack of open menus: only the top one shown and focused, each menu
// listed once, the touch controls back when the last menu closes; and the
// requests menus leave for the game loop.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "engine/gui/CGUIEnvironment.h"
#include "engine/gui/IGUIElement.h"

namespace
{

using engine::gui::IGUIElement;

class MenuTouchControls : public TouchInputTarget
{
public:
	void translateEvent(const engine::SEvent &) override {}
	bool isVisible() const override { return visible; }
	void hide() override { visible = false; }
	void show() override
	{
		visible = true;
		++shown;
	}
	bool visible = true;
	int shown = 0;
};

class MenuManagerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_env = new engine::gui::CGUIEnvironment(nullptr, nullptr, nullptr);
		guienv = m_env;
		for (IGUIElement *&menu : m_menu) {
			menu = new IGUIElement(engine::gui::EGUIET_ELEMENT, m_env, m_env->getRootGUIElement(), -1,
					{0, 0, 10, 10});
			menu->drop();
		}
	}
	void TearDown() override
	{
		g_menumgr.m_stack.clear();
		g_touchcontrols = nullptr;
		guienv = nullptr;
		m_env->drop();
	}

	std::vector<bool> visibility() const
	{
		return {m_menu[0]->isVisible(), m_menu[1]->isVisible(), m_menu[2]->isVisible()};
	}

	engine::gui::CGUIEnvironment *m_env = nullptr;
	IGUIElement *m_menu[3] = {};
};

TEST_F(MenuManagerTest, OpeningHidesThePreviousTopAndIgnoresAMenuAlreadyOpen)
{
	g_menumgr.createdMenu(m_menu[0]);
	g_menumgr.createdMenu(m_menu[1]);
	EXPECT_EQ(visibility(), (std::vector<bool>{false, true, true}));
	EXPECT_EQ(m_env->getFocus(), m_menu[1]);
	// Opening the older menu again changes nothing: no second entry, no
	// focus moved, nothing re-shown.
	g_menumgr.createdMenu(m_menu[0]);
	EXPECT_EQ(g_menumgr.m_stack, (std::list<IGUIElement *>{m_menu[0], m_menu[1]}));
	EXPECT_EQ(m_env->getFocus(), m_menu[1]);
	EXPECT_EQ(visibility(), (std::vector<bool>{false, true, true}));
}

struct ClosingMenuCase
{
	const char *what;
	std::vector<int> stack_before;
	int closed;
	std::vector<int> stack_after;
	// -1: the focus is gone.
	int focus_after;
};

TEST_F(MenuManagerTest, ClosingAMenuShowsAndFocusesTheNewTop)
{
	const ClosingMenuCase cases[] = {
		{"top closed", {0, 1}, 1, {0}, 0},
		{"listed twice", {0, 1, 0, 2}, 0, {1, 2}, 2},
		{"listed twice at the top", {1, 0, 2, 0}, 0, {1, 2}, 2},
		{"not listed: top re-shown", {0, 1}, 2, {0, 1}, 1},
		{"last menu", {2}, 2, {}, -1},
		{"not listed, empty stack", {}, 1, {}, -1},
	};
	for (const ClosingMenuCase &c : cases) {
		SCOPED_TRACE(c.what);
		g_menumgr.m_stack.clear();
		for (int i : c.stack_before)
			g_menumgr.m_stack.push_back(m_menu[i]);
		for (IGUIElement *menu : m_menu)
			menu->setVisible(false);
		m_env->setFocus(m_menu[c.closed]);

		g_menumgr.deletingMenu(m_menu[c.closed]);

		std::list<IGUIElement *> expected;
		for (int i : c.stack_after)
			expected.push_back(m_menu[i]);
		EXPECT_EQ(g_menumgr.m_stack, expected);
		EXPECT_EQ(m_env->getFocus(), c.focus_after < 0 ? nullptr : m_menu[c.focus_after]);
		if (!expected.empty())
			EXPECT_TRUE(expected.back()->isVisible());
	}
}

TEST_F(MenuManagerTest, TouchControlsComeBackOnlyWhenTheLastMenuCloses)
{
	MenuTouchControls touch;
	g_touchcontrols = &touch;
	g_menumgr.createdMenu(m_menu[0]);
	g_menumgr.createdMenu(m_menu[1]);
	touch.visible = false;
	g_menumgr.deletingMenu(m_menu[1]);
	EXPECT_EQ(touch.shown, 0);
	g_menumgr.deletingMenu(m_menu[0]);
	EXPECT_EQ(touch.shown, 1);
	EXPECT_TRUE(touch.visible);
	// Already shown: left alone.
	g_menumgr.createdMenu(m_menu[0]);
	g_menumgr.deletingMenu(m_menu[0]);
	EXPECT_EQ(touch.shown, 1);
}

TEST(GameCallback, EachRequestRaisesItsOwnFlagOnly)
{
	struct RequestCase
	{
		const char *what;
		std::function<void(IGameCallback &)> request;
		bool MainGameCallback::*flag;
	};
	const RequestCase cases[] = {
		{"exit", [](IGameCallback &c) { c.exitToOS(); }, &MainGameCallback::shutdown_requested},
		{"settings", [](IGameCallback &c) { c.openSettings(); }, &MainGameCallback::settings_requested},
		{"disconnect", [](IGameCallback &c) { c.disconnect(); }, &MainGameCallback::disconnect_requested},
		{"password", [](IGameCallback &c) { c.changePassword(); },
				&MainGameCallback::changepassword_requested},
		{"volume", [](IGameCallback &c) { c.changeVolume(); }, &MainGameCallback::changevolume_requested},
		{"touch layout", [](IGameCallback &c) { c.touchscreenLayout(); },
				&MainGameCallback::touchscreenlayout_requested},
	};
	bool MainGameCallback::*const all_flags[] = {&MainGameCallback::shutdown_requested,
		&MainGameCallback::settings_requested, &MainGameCallback::disconnect_requested,
		&MainGameCallback::changepassword_requested, &MainGameCallback::changevolume_requested,
		&MainGameCallback::touchscreenlayout_requested};
	for (const RequestCase &c : cases) {
		SCOPED_TRACE(c.what);
		MainGameCallback callback;
		c.request(callback);
		for (auto flag : all_flags)
			EXPECT_EQ(callback.*flag, flag == c.flag);
		EXPECT_EQ(callback.show_open_url_dialog, "");
	}
	MainGameCallback callback;
	IGameCallback &base = callback;
	base.showOpenURLDialog("https://example.org/a?b=c");
	EXPECT_EQ(callback.show_open_url_dialog, "https://example.org/a?b=c");
	for (auto flag : all_flags)
		EXPECT_FALSE(callback.*flag);
}

} // namespace
