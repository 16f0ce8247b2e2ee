// The menu base without a window: a device over the recording driver whose
// focus the tests choose, the engine clock set by hand, events handed to
// the menu as the program's event receiver hands them.
#include "gui/widgets/modal_menu.h"

#include <gtest/gtest.h>

#include "base/system/log.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceStub.h"
#include "engine/os/ITimer.h"
#include "tests/gui/widgets/menu_fixture.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/windowless_device.h"

namespace
{
using menutest::TestMenu;
using widgettest::WidgetFixture;

using MenuTestDevice = vxtest::WindowlessDevice;

class ModalMenuTest : public WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		driver->setScreenSize(800, 600);
		rendering = new RenderingEngine(nullptr, [this](const SEngineCreationParameters &p) {
			device = new MenuTestDevice(p, driver);
			return device;
		});
		setKeyDevice(device);
		// The menu stack gives the focus through the launcher's environment.
		guienv = env;
		setTime(10000);
	}
	void TearDown() override
	{
		env->clear();
		setKeyDevice(nullptr);
		guienv = nullptr;
		delete rendering;
		WidgetFixture::TearDown();
	}
	void setTime(u32 ms) { device->getTimer()->setTime(ms); }
	void advance(u32 ms) { setTime(device->getTimer()->getTime() + ms); }
	TestMenu *open(bool remap = true, bool *destroyed = nullptr)
	{
		auto *menu = new TestMenu(env, &mgr, remap, destroyed);
		menu->drop();
		env->drawAll();
		return menu;
	}
	static SEvent mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y, bool simulated = false)
	{
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.EventKind = kind;
		e.MouseInput.Simulated = simulated;
		return e;
	}
	static SEvent touch(ETOUCH_INPUT_EVENT kind, s32 x, s32 y, s32 fingers = 1, u64 id = 0)
	{
		SEvent e{};
		e.EventType = EET_TOUCH_INPUT_EVENT;
		e.TouchInput.ID = id;
		e.TouchInput.X = x;
		e.TouchInput.Y = y;
		e.TouchInput.touchedCount = fingers;
		e.TouchInput.EventKind = kind;
		return e;
	}

	MainMenuManager mgr;
	RenderingEngine *rendering = nullptr;
	MenuTestDevice *device = nullptr;
};

TEST_F(ModalMenuTest, ScaleFactorFromSettingAndDensity)
{
	struct ScaleCase
	{
		const char *gui_scaling;
		const char *density;
		f32 expected;
	};
	const ScaleCase cases[] = {
		{"0.2", "1", 0.5f},
		{"50", "1", 20.0f},
		{"1.0", "1", 1.0f},
		{"0.2", "2", 1.0f},
		{"50", "2", 40.0f},
		{"1.0", "2", 2.0f},
		{"nan", "1", 0.5f},
		{"abc", "1", 0.5f},
	};
	for (const ScaleCase &c : cases) {
		SCOPED_TRACE(std::string(c.gui_scaling) + " at density " + c.density);
		g_settings->set("gui_scaling", c.gui_scaling);
		g_settings->set("display_density_factor", c.density);
		TestMenu *menu = open();
		EXPECT_FLOAT_EQ(menu->getScaleFactor(), c.expected);
		menu->quitMenu();
	}
}

TEST_F(ModalMenuTest, ScalingInfoKeepsAspectAndCentres)
{
	TestMenu *menu = open();
	const ScalingInfo big = menu->getScalingInfo({1920, 1080}, {800, 600});
	EXPECT_FLOAT_EQ(big.scale, 1.0f);
	EXPECT_EQ(big.rect, core::rect<s32>(560, 240, 1360, 840));
	const ScalingInfo small = menu->getScalingInfo({400, 300}, {800, 600});
	EXPECT_FLOAT_EQ(small.scale, 0.5f);
	EXPECT_EQ(small.rect, core::rect<s32>(0, 0, 400, 300));
	const ScalingInfo none = menu->getScalingInfo({400, 300}, {0, 600});
	EXPECT_EQ(none.rect, core::rect<s32>());
}

TEST_F(ModalMenuTest, RegistersLaysOutOnceAndAgainOnResize)
{
	bool destroyed = false;
	TestMenu *menu = open(true, &destroyed);
	EXPECT_EQ(mgr.topMenu(), menu);
	EXPECT_TRUE(env->hasFocus(menu));
	env->drawAll();
	env->drawAll();
	EXPECT_EQ(menu->layouts, (std::vector<core::vector2d<u32>>{{800, 600}}));
	EXPECT_EQ(menu->draws, 3);
	driver->setScreenSize(1024, 700);
	env->drawAll();
	env->drawAll();
	EXPECT_EQ(menu->layouts, (std::vector<core::vector2d<u32>>{{800, 600}, {1024, 700}}));

	// Anything below the menu may take the focus until it quits.
	EXPECT_TRUE(menu->canTakeFocus(menu->element));
	EXPECT_FALSE(menu->canTakeFocus(env->getRootGUIElement()));
	menu->setVisible(false);
	env->drawAll();
	EXPECT_EQ(menu->draws, 5);
	menu->quitMenu();
	EXPECT_TRUE(destroyed);
	EXPECT_EQ(mgr.menuCount(), 0u);
}

struct ClickOutsideCase
{
	const char *name;
	bool remap;
	bool window_focused;
	bool press_inside_between;
	u32 delay_ms;
	s32 distance;
	bool press_consumed;
	bool release_consumed;
	size_t escapes;
};

TEST_F(ModalMenuTest, QuickClickOutsideIsEscape)
{
	const ClickOutsideCase cases[] = {
		{"399 ms, 29 px", true, true, false, 399, 29, true, true, 1},
		{"400 ms", true, true, false, 400, 0, true, false, 0},
		{"30 px", true, true, false, 10, 30, true, false, 0},
		{"press inside first", true, true, true, 10, 0, true, false, 0},
		{"remapping off", false, true, false, 10, 0, false, false, 0},
		{"window without focus", true, false, false, 10, 0, false, false, 0},
	};
	for (const ClickOutsideCase &c : cases) {
		SCOPED_TRACE(c.name);
		device->focused = c.window_focused;
		TestMenu *menu = open(c.remap);
		// The menu is (300, 200)-(500, 400) on 800 x 600.
		EXPECT_EQ(menu->preprocessEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, 20, 20)), c.press_consumed);
		if (c.press_inside_between) {
			EXPECT_FALSE(menu->preprocessEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, 400, 300)));
		}
		advance(c.delay_ms);
		EXPECT_EQ(menu->preprocessEvent(mouse(EMIE_LMOUSE_LEFT_UP, 20 + c.distance, 20)), c.release_consumed);
		EXPECT_EQ(menu->escapes.size(), c.escapes);
		if (c.escapes) {
			const KeyPress esc = KeyPress::getSpecialKey("KEY_ESCAPE");
			EXPECT_EQ(menu->escapes[0], esc.value());
		}
		// Other mouse events are never the menu's to consume.
		EXPECT_FALSE(menu->preprocessEvent(mouse(EMIE_MOUSE_MOVED, 20, 20)));
		EXPECT_FALSE(menu->preprocessEvent(mouse(EMIE_LMOUSE_LEFT_UP, 20, 20)));
		menu->quitMenu();
	}
}

TEST_F(ModalMenuTest, OneFingerBecomesMouseWithHoverAndLeave)
{
	TestMenu *menu = open();
	EXPECT_TRUE(menu->preprocessEvent(touch(ETIE_PRESSED_DOWN, 400, 300)));
	EXPECT_EQ(env->getFocus(), menu->element);
	EXPECT_TRUE(menu->preprocessEvent(touch(ETIE_MOVED, 410, 310)));
	EXPECT_TRUE(menu->preprocessEvent(touch(ETIE_LEFT_UP, 410, 310)));
	EXPECT_EQ(menu->log, (std::vector<std::string>{"hovered", "press", "move", "release", "left"}));

	// A real mouse after touch ends the touch hover without a leave event.
	menu->log.clear();
	menu->preprocessEvent(touch(ETIE_MOVED, 400, 300));
	menu->preprocessEvent(mouse(EMIE_MOUSE_MOVED, 20, 20));
	menu->preprocessEvent(touch(ETIE_MOVED, 20, 20));
	EXPECT_EQ(menu->log, (std::vector<std::string>{"hovered", "move", "move"}));
}

TEST_F(ModalMenuTest, QuickSecondTapsAreDoubleClicks)
{
	TestMenu *menu = open();
	for (int tap = 0; tap < 3; ++tap) {
		menu->preprocessEvent(touch(ETIE_PRESSED_DOWN, 400 + tap * 10, 300));
		menu->preprocessEvent(touch(ETIE_LEFT_UP, 400 + tap * 10, 300));
		advance(399);
	}
	// Far apart in time: no double click.
	advance(1);
	menu->preprocessEvent(touch(ETIE_PRESSED_DOWN, 420, 300));
	menu->preprocessEvent(touch(ETIE_LEFT_UP, 420, 300));
	std::vector<std::string> clicks;
	for (const std::string &line : menu->log) {
		if (line != "hovered" && line != "left")
			clicks.push_back(line);
	}
	EXPECT_EQ(clicks, (std::vector<std::string>{"press", "release", "press", "double", "release", "press", "double",
			"release", "press", "release"}));
}

TEST_F(ModalMenuTest, SecondFingerReleaseGoesRawToTheFocusOnce)
{
	TestMenu *menu = open();
	menu->preprocessEvent(touch(ETIE_PRESSED_DOWN, 400, 300));
	bool nested_consumed = false;
	menu->element->on_touch = [&] { nested_consumed = menu->preprocessEvent(mouse(EMIE_MOUSE_MOVED, 1, 1)); };
	menu->log.clear();
	EXPECT_TRUE(menu->preprocessEvent(touch(ETIE_PRESSED_DOWN, 450, 350, 2, 1)));
	EXPECT_TRUE(menu->preprocessEvent(touch(ETIE_LEFT_UP, 450, 350, 2, 1)));
	EXPECT_EQ(menu->log, (std::vector<std::string>{"touch 1"}));
	EXPECT_TRUE(nested_consumed);
	// The lock is gone again.
	EXPECT_FALSE(menu->preprocessEvent(mouse(EMIE_MOUSE_MOVED, 1, 1)));
}

TEST_F(ModalMenuTest, QuickTapOutsideClosesTheMenu)
{
	bool destroyed = false;
	TestMenu *menu = open(true, &destroyed);
	menu->close_on_escape = true;
	EXPECT_TRUE(menu->preprocessEvent(touch(ETIE_PRESSED_DOWN, 20, 20)));
	advance(100);
	menu->preprocessEvent(touch(ETIE_LEFT_UP, 22, 21));
	EXPECT_TRUE(destroyed);
	EXPECT_EQ(mgr.menuCount(), 0u);
}

// Finger counts, ids and kinds no device sends: afterwards the menu has
// no lock and no hover left, and the next real mouse event passes.
TEST_F(ModalMenuTest, OddTouchInputLeavesNoLockOrHover)
{
	TestMenu *menu = open();
	const SEvent odd[] = {
		touch(ETIE_LEFT_UP, 400, 300),
		touch(ETIE_LEFT_UP, 400, 300, 2, 99),
		touch(ETIE_PRESSED_DOWN, 400, 300, 5, 7),
		touch(ETIE_MOVED, 400, 300, 0, 12345678901234ull),
		touch(ETOUCH_INPUT_EVENT(7), 400, 300),
		touch(ETOUCH_INPUT_EVENT(-1), 400, 300, 1, ~0ull),
		touch(ETIE_MOVED, 400, 300, -3),
		touch(ETIE_MOVED, INT_MAX, INT_MIN),
		touch(ETIE_PRESSED_DOWN, INT_MIN, INT_MAX),
		touch(ETIE_LEFT_UP, 400, 300),
	};
	for (const SEvent &e : odd)
		menu->preprocessEvent(e);
	EXPECT_FALSE(menu->preprocessEvent(mouse(EMIE_MOUSE_MOVED, 400, 300)));
	// Every hover ended with a leave.
	int hovers = 0;
	for (const std::string &line : menu->log)
		hovers += line == "hovered" ? 1 : line == "left" ? -1 : 0;
	EXPECT_EQ(hovers, 0);
	EXPECT_EQ(mgr.topMenu(), menu);
}

TEST_F(ModalMenuTest, EventReceiverHandsEventsToTheTopMenu)
{
	auto *menu = new TestMenu(env, &g_menumgr, true);
	menu->drop();
	env->drawAll();
	MyEventReceiver receiver;
	EXPECT_TRUE(receiver.OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, 20, 20)));
	EXPECT_TRUE(receiver.OnEvent(mouse(EMIE_LMOUSE_LEFT_UP, 20, 20)));
	EXPECT_EQ(menu->escapes.size(), 1u);
	menu->quitMenu();
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
}

TEST(PointerActionDeathTest, OnlyMouseAndTouchEvents)
{
	SEvent key{};
	key.EventType = EET_KEY_INPUT_EVENT;
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				PointerAction::fromEvent(key);
			},
			"SEvent given to PointerAction::fromEvent has wrong EventType");
}

} // namespace
