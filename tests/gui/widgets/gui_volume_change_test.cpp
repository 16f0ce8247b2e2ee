// The sound volume dialog over the real settings and menu stack: what it
// reads from stored (also malformed) values, its layout, what it writes,
// and which keys and clicks close it.
#include "gui/widgets/gui_volume_change.h"

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/text/string.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIScrollBar.h"
#include "tests/gui/widgets/dialog_fixture.h"

namespace
{
using namespace engine;

class VolumeChangeTest : public dialogtest::DialogFixture
{
protected:
	GUIVolumeChange *open(bool *destroyed = nullptr)
	{
		auto *menu = new GUIVolumeChange(env, env->getRootGUIElement(), -1, &mgr, tsrc);
		menu->drop();
		env->drawAll();
		return menu;
	}
	static gui::IGUIScrollBar *bar(GUIVolumeChange *m)
	{
		return static_cast<gui::IGUIScrollBar *>(m->getElementFromId(GUIVolumeChange::ID_BAR));
	}
	static std::wstring label(GUIVolumeChange *m)
	{
		return m->getElementFromId(GUIVolumeChange::ID_LABEL)->getText();
	}
};

TEST_F(VolumeChangeTest, StoredVolumeSetsBarAndLabel)
{
	const struct
	{
		const char *stored;
		s32 percent;
	} cases[] = {
		{"0.8", 80},
		{"0.37", 37},
		{"1", 100},
		{"abc", 0},  // unparsable reads as 0
		{"-1", 0},   // held to the bar's range
		{"1e9", 100},
		{"nan", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.stored);
		g_settings->set("sound_volume", c.stored);
		GUIVolumeChange *menu = open();
		EXPECT_EQ(bar(menu)->getPos(), c.percent);
		EXPECT_EQ(label(menu), L"Sound Volume: " + std::to_wstring(c.percent) + L"%");
		menu->quitMenu();
	}
}

TEST_F(VolumeChangeTest, LayoutScalesAndCentres)
{
	const struct
	{
		const char *gui_scaling;
		u32 w, h;
		core::rect<s32> menu;
	} cases[] = {
		{"2", 1920, 1080, {580, 340, 1340, 740}},
		{"1", 600, 300, {110, 50, 490, 250}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.w);
		g_settings->set("gui_scaling", c.gui_scaling);
		driver->setScreenSize(c.w, c.h);
		GUIVolumeChange *menu = open();
		EXPECT_EQ(menu->getAbsolutePosition(), c.menu);
		menu->quitMenu();
	}
	// At scale 2 the bar lies at the menu's middle, 600 wide and 40 high.
	g_settings->set("gui_scaling", "2");
	driver->setScreenSize(1920, 1080);
	GUIVolumeChange *menu = open();
	EXPECT_EQ(bar(menu)->getAbsolutePosition(), core::rect<s32>(660, 540, 1260, 580));
	menu->quitMenu();
}

TEST_F(VolumeChangeTest, MovingTheBarWritesAtOnceAndClosingWritesNothing)
{
	g_settings->set("sound_volume", "0.8");
	GUIVolumeChange *menu = open();
	gui::IGUIScrollBar *b = bar(menu);
	b->setPos(37);
	EXPECT_TRUE(menu->OnEvent(guiEvent(b, gui::EGET_SCROLL_BAR_CHANGED)));
	EXPECT_EQ(g_settings->get("sound_volume"), "0.37");
	EXPECT_EQ(label(menu), L"Sound Volume: 37%");

	// Something else changes the volume while the dialog is open: closing
	// must not write the dialog's idea back.
	g_settings->set("sound_volume", "0.5");
	env->postEventFromUser(key(KEY_ESCAPE, true));
	EXPECT_EQ(mgr.menuCount(), 0u);
	EXPECT_EQ(g_settings->get("sound_volume"), "0.5");
}

TEST_F(VolumeChangeTest, MuteBoxWritesTheSetting)
{
	g_settings->set("mute_sound", "true");
	GUIVolumeChange *menu = open();
	auto *box = static_cast<gui::IGUICheckBox *>(menu->getElementFromId(GUIVolumeChange::ID_MUTE));
	ASSERT_NE(box, nullptr);
	EXPECT_TRUE(box->isChecked());
	box->setChecked(false);
	EXPECT_TRUE(menu->OnEvent(guiEvent(box, gui::EGET_CHECKBOX_CHANGED)));
	EXPECT_FALSE(is_yes(g_settings->get("mute_sound")));
	EXPECT_TRUE(env->hasFocus(menu));
	menu->quitMenu();
}

TEST_F(VolumeChangeTest, KeysAndButtonsThatClose)
{
	const struct
	{
		const char *name;
		EKEY_CODE key;
		bool down;
		bool closes;
	} cases[] = {
		{"Escape", KEY_ESCAPE, true, true},
		{"Enter", KEY_RETURN, true, true},
		{"Enter released", KEY_RETURN, false, false},
		{"Escape released", KEY_ESCAPE, false, false},
		{"other key", KEY_KEY_A, true, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		GUIVolumeChange *menu = open();
		env->postEventFromUser(key(c.key, c.down));
		EXPECT_EQ(mgr.menuCount(), c.closes ? 0u : 1u);
		if (!c.closes)
			menu->quitMenu();
	}
	GUIVolumeChange *menu = open();
	click(menu->getElementFromId(GUIVolumeChange::ID_BACK));
	EXPECT_EQ(mgr.menuCount(), 0u);
}

TEST_F(VolumeChangeTest, FocusStaysInTheMenuAndAQuickClickOutsideCloses)
{
	GUIVolumeChange *menu = open();
	// Something outside asks for the focus: refused while the menu is open.
	ASSERT_TRUE(env->hasFocus(menu));
	env->setFocus(env->getRootGUIElement());
	EXPECT_TRUE(env->hasFocus(menu));

	SEvent press{};
	press.EventType = EET_MOUSE_INPUT_EVENT;
	press.MouseInput.X = 5;
	press.MouseInput.Y = 5;
	press.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
	SEvent release = press;
	release.MouseInput.EventKind = EMIE_LMOUSE_LEFT_UP;
	// The program's event receiver gives the top menu the first look; a
	// remapped click arrives as Escape.
	EXPECT_TRUE(menu->preprocessEvent(press));
	EXPECT_TRUE(menu->preprocessEvent(release));
	EXPECT_EQ(mgr.menuCount(), 0u);
}

} // namespace
