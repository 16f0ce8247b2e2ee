// The menu base and the styled button in the program's real window under
// Xvfb: X mouse and key input sent with xdotool and touches posted through
// the device reach the program's event receiver, which hands them to the
// top menu; the engine clock, stopped and set by hand, decides what counts
// as quick. Buttons are drawn by llvmpipe and compared with committed
// reference images.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/os/ITimer.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_button.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/gui/widgets/menu_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "tests/support/x11_gui_test.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define KeyPress and other short names.
#include <SDL_syswm.h>

using vxtest::xdotool;
#undef KeyPress

namespace
{
using menutest::TestMenu;

// The program's receiver, noting what it answered for each left-button
// press and release.
class NotingReceiver : public MyEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		const bool consumed = MyEventReceiver::OnEvent(event);
		if (event.EventType == EET_MOUSE_INPUT_EVENT) {
			if (event.MouseInput.EventKind == EMIE_LMOUSE_PRESSED_DOWN)
				buttons.push_back(consumed ? "press consumed" : "press passed");
			else if (event.MouseInput.EventKind == EMIE_LMOUSE_LEFT_UP)
				buttons.push_back(consumed ? "release consumed" : "release passed");
		}
		return consumed;
	}
	std::vector<std::string> buttons;
};

// Single colour textures from the window's own driver.
class DriverTextureSource : public ISimpleTextureSource
{
public:
	explicit DriverTextureSource(video::IVideoDriver *driver) : m_driver(driver) {}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (auto it = m_made.find(name); it != m_made.end())
			return it->second;
		// A frame of 4 px in one colour around a lighter middle.
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
		for (u32 y = 0; y < 16; ++y)
			for (u32 x = 0; x < 16; ++x) {
				const bool frame = x < 4 || y < 4 || x >= 12 || y >= 12;
				image->setPixel(x, y, frame ? video::SColor(255, 40, 40, 160) : video::SColor(255, 220, 220, 220));
			}
		video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
		image->drop();
		m_made[name] = texture;
		return texture;
	}

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::ITexture *> m_made;
};

class MenuX11Test : public vxtest::X11GuiTest
{
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(openWindow(&receiver, 320, 240, false));
		moveTo(315, 235);
		// Timings come from the engine clock alone.
		device->getTimer()->stop();
		setTime(50000);
		ASSERT_TRUE(focused());
	}
	void TearDown() override { closeWindow(); }
	void setTime(u32 ms) { device->getTimer()->setTime(ms); }
	// Sends one button action and waits until the receiver has seen it.
	void button(const char *action)
	{
		const size_t before = receiver.buttons.size();
		xdotool({action, "1"});
		ASSERT_TRUE(pump([&] { return receiver.buttons.size() > before; })) << action;
	}
	TestMenu *openMenu(bool remap = true, bool *destroyed = nullptr)
	{
		auto *menu = new TestMenu(env, &g_menumgr, remap, destroyed);
		menu->drop();
		frame();
		return menu;
	}
	void closeMenu(TestMenu *menu)
	{
		if (g_menumgr.topMenu() == menu)
			menu->quitMenu();
	}

	vxtest::GlobalSettings settings;
	NotingReceiver receiver;
};

TEST_F(MenuX11Test, LaysOutOnFirstDrawAndAfterAWindowResize)
{
	TestMenu *menu = openMenu();
	frame();
	EXPECT_EQ(menu->layouts, (std::vector<core::vector2d<u32>>{{320, 240}}));
	xdotool({"windowsize", "--sync", window_id, "400", "300"});
	ASSERT_TRUE(pump([&] { return menu->layouts.size() == 2; }));
	EXPECT_EQ(menu->layouts.back(), core::vector2d<u32>(400, 300));
	frame();
	EXPECT_EQ(menu->layouts.size(), 2u);
	// 200 x 200 centred on 400 x 300.
	EXPECT_EQ(menu->getAbsolutePosition(), core::rect<s32>(100, 50, 300, 250));
	closeMenu(menu);
}

struct X11ClickCase
{
	const char *name;
	bool remap;
	bool press_inside_first;
	u32 delay_ms;
	s32 distance;
	std::vector<std::string> expected;
	size_t escapes;
};

TEST_F(MenuX11Test, QuickClickOutsideThroughTheReceiver)
{
	// The menu is (60, 20)-(260, 220) on 320 x 240; (10, 10) is outside.
	const X11ClickCase cases[] = {
		{"399 ms, 29 px", true, false, 399, 29, {"press consumed", "release consumed"}, 1},
		{"400 ms", true, false, 400, 0, {"press consumed", "release passed"}, 0},
		{"30 px", true, false, 10, 30, {"press consumed", "release passed"}, 0},
		{"press inside first", true, true, 10, 0, {"press passed", "release passed"}, 0},
		{"remapping off", false, false, 10, 0, {"press passed", "release passed"}, 0},
	};
	for (const X11ClickCase &c : cases) {
		SCOPED_TRACE(c.name);
		TestMenu *menu = openMenu(c.remap);
		receiver.buttons.clear();
		setTime(50000);
		// Pressed inside, the press is no outside press to pair with.
		moveTo(c.press_inside_first ? 150 : 10, c.press_inside_first ? 100 : 10);
		button("mousedown");
		setTime(50000 + c.delay_ms);
		moveTo(10 + c.distance, 10);
		button("mouseup");
		EXPECT_EQ(receiver.buttons, c.expected);
		EXPECT_EQ(menu->escapes.size(), c.escapes);
		closeMenu(menu);
	}
}

TEST_F(MenuX11Test, EscapeFromAClickOutsideCarriesTheEscapeKeysScancode)
{
	TestMenu *menu = openMenu();
	xdotool({"key", "Escape"});
	ASSERT_TRUE(pump([&] { return menu->escapes.size() == 1; }));
	const u32 typed = menu->escapes[0];
	EXPECT_NE(typed, 0u);
	EXPECT_EQ(KeyPress::getSpecialKey("KEY_ESCAPE"), KeyPress(KeyPress::SCANCODE, typed));

	moveTo(10, 10);
	button("mousedown");
	button("mouseup");
	ASSERT_EQ(menu->escapes.size(), 2u);
	EXPECT_EQ(menu->escapes[1], typed);
	closeMenu(menu);
}

TEST_F(MenuX11Test, NoRemappingWhileTheWindowHasNoFocus)
{
	// A second window takes the keyboard focus from the program's.
	SDL_Window *other = SDL_CreateWindow("other", 0, 0, 50, 50, SDL_WINDOW_SHOWN);
	ASSERT_NE(other, nullptr) << SDL_GetError();
	const std::string other_id = vxtest::x11WindowId(other);
	ASSERT_FALSE(other_id.empty());
	TestMenu *menu = openMenu();
	xdotool({"windowfocus", "--sync", other_id});
	ASSERT_TRUE(pump([&] { return !device->isWindowFocused(); }));
	receiver.buttons.clear();
	moveTo(10, 10);
	button("mousedown");
	button("mouseup");
	EXPECT_EQ(receiver.buttons, (std::vector<std::string>{"press passed", "release passed"}));
	EXPECT_TRUE(menu->escapes.empty());
	closeMenu(menu);
	SDL_DestroyWindow(other);
}

SEvent touchEvent(ETOUCH_INPUT_EVENT kind, s32 x, s32 y, s32 fingers = 1)
{
	SEvent e{};
	e.EventType = EET_TOUCH_INPUT_EVENT;
	e.TouchInput.X = x;
	e.TouchInput.Y = y;
	e.TouchInput.touchedCount = fingers;
	e.TouchInput.EventKind = kind;
	return e;
}

TEST_F(MenuX11Test, TouchesThroughTheDeviceBecomeMouseInput)
{
	bool destroyed = false;
	TestMenu *menu = openMenu(true, &destroyed);
	menu->close_on_escape = true;
	EXPECT_TRUE(device->postEventFromUser(touchEvent(ETIE_PRESSED_DOWN, 150, 100)));
	EXPECT_TRUE(device->postEventFromUser(touchEvent(ETIE_MOVED, 160, 110)));
	EXPECT_TRUE(device->postEventFromUser(touchEvent(ETIE_LEFT_UP, 160, 110)));
	setTime(50300);
	device->postEventFromUser(touchEvent(ETIE_PRESSED_DOWN, 165, 110));
	device->postEventFromUser(touchEvent(ETIE_PRESSED_DOWN, 200, 150, 2));
	device->postEventFromUser(touchEvent(ETIE_LEFT_UP, 200, 150, 2));
	device->postEventFromUser(touchEvent(ETIE_LEFT_UP, 165, 110));
	EXPECT_EQ(menu->log, (std::vector<std::string>{"hovered", "press", "move", "release", "left", "hovered", "press",
			"double", "touch 1", "release", "left"}));

	// A quick tap outside closes the menu.
	setTime(60000);
	device->postEventFromUser(touchEvent(ETIE_PRESSED_DOWN, 10, 10));
	setTime(60100);
	device->postEventFromUser(touchEvent(ETIE_LEFT_UP, 10, 10));
	EXPECT_TRUE(destroyed);
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
}

// Four buttons of one style: plain, hovered by the X pointer, pressed, and
// one with a nine-slice background image, against the reference picture.
TEST_F(MenuX11Test, StyledButtonsMatchTheirReferenceImage)
{
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	DriverTextureSource tsrc(device->getVideoDriver());
	// Opaque panes, so the pixels are the tints themselves.
	gui::IGUISkin *skin = env->getSkin();
	skin->setColor(gui::EGDC_3D_DARK_SHADOW, video::SColor(255, 30, 30, 30));
	skin->setColor(gui::EGDC_3D_SHADOW, video::SColor(255, 70, 70, 70));
	skin->setColor(gui::EGDC_3D_FACE, video::SColor(255, 110, 110, 110));
	skin->setColor(gui::EGDC_3D_HIGH_LIGHT, video::SColor(255, 200, 200, 200));
	StyleSpec::StateStyles styles;
	styles[0].set(StyleSpec::BGCOLOR, "#3060A0");
	GUIButton *plain = GUIButton::addButton(env, core::rect<s32>(10, 10, 150, 60), &tsrc, nullptr, 1, L"");
	GUIButton *hovered = GUIButton::addButton(env, core::rect<s32>(170, 10, 310, 60), &tsrc, nullptr, 2, L"");
	GUIButton *pressed = GUIButton::addButton(env, core::rect<s32>(10, 80, 150, 130), &tsrc, nullptr, 3, L"");
	GUIButton *sliced = GUIButton::addButton(env, core::rect<s32>(170, 80, 310, 180), &tsrc, nullptr, 4, L"");
	for (GUIButton *b : {plain, hovered, pressed})
		b->setStyles(styles);
	StyleSpec::StateStyles image_styles;
	image_styles[0].set(StyleSpec::BGIMG, "frame.png");
	image_styles[0].set(StyleSpec::BGIMG_MIDDLE, "4");
	image_styles[0].set(StyleSpec::BGCOLOR, "#FFC080");
	image_styles[0].set(StyleSpec::BORDER, "false");
	sliced->setStyles(image_styles);
	pressed->setPressed(true);
	moveTo(240, 35);
	ASSERT_TRUE(pump([&] {
		gui::IGUIElement *h = env->getHovered();
		return h && (h == hovered || h->getParent() == hovered);
	}));

	video::IVideoDriver *driver = device->getVideoDriver();
	driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0,
			video::SExposedVideoData());
	env->drawAll();
	video::IImage *shot = driver->createScreenShot();
	driver->endScene();
	ASSERT_NE(shot, nullptr);
	// The hovered tint is the plain one brightened by a quarter.
	const video::SColor plain_face = shot->getPixel(80, 35);
	const video::SColor hover_face = shot->getPixel(240, 35);
	// Face 110 mixed with #3060A0, then the hover brightening.
	EXPECT_EQ(plain_face, video::SColor(255, 88, 105, 128));
	EXPECT_EQ(hover_face, video::SColor(255, 110, 131, 160));
	EXPECT_EQ(shot->getPixel(80, 105), video::SColor(255, 74, 89, 108));

	const std::string base = ::testing::TempDir() + "/styled_buttons_" + std::to_string(getpid());
	const std::string actual = base + ".png";
	const std::string diff = base + "_diff.png";
	ASSERT_TRUE(driver->writeImageToFile(shot, actual.c_str()));
	shot->drop();
	const std::string reference = std::string(VX_SOURCE_DIR) + "/tests/gui/widgets/display/references/styled_buttons.png";
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
		std::system(("cp '" + actual + "' '" + reference + "'").c_str());
	const vxtest::ProcessResult compared =
			vxtest::run_process("compare", {"-metric", "AE", "-fuzz", "1%", actual, reference, diff});
	// compare prints the count on standard error; the pictures stay for a
	// look when they differ.
	const std::string count = compared.err.substr(0, compared.err.find_first_of(" \n"));
	EXPECT_EQ(count, "0") << compared.out << compared.err << "\nactual: " << actual << "\ndifference: " << diff;
	if (count == "0") {
		std::remove(actual.c_str());
		std::remove(diff.c_str());
	}
}

} // namespace
