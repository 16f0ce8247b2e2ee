// What the small program dialogs stand on without a window: the program's
// settings and a client's test game (one set of global settings for both),
// a GUI environment with a real file system over the recording driver, the
// global font engine, a device whose clock and focus the tests set, and
// the real menu stack.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceStub.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/os/ITimer.h"
#include "gui/fonts/font_engine.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/client_fixture.h"
#include "tests/support/windowless_device.h"

namespace dialogtest
{
using namespace engine;

using DialogTestDevice = vxtest::WindowlessDevice;

class DialogFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		widgettest::useDejaVuFonts();
		g_settings->set("gui_scaling", "1");
		driver = new widgettest::WidgetTestDriver();
		fs = io::createFileSystem();
		env = gui::createGUIEnvironment(fs, driver, nullptr);
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		tsrc = new widgettest::ColourTextureSource(driver);
		driver->setScreenSize(800, 600);
		rendering = new RenderingEngine(nullptr, [this](const SEngineCreationParameters &p) {
			device = new DialogTestDevice(p, driver);
			return device;
		});
		setKeyDevice(device);
		guienv = env;
	}
	void TearDown() override
	{
		env->clear();
		setKeyDevice(nullptr);
		guienv = nullptr;
		delete rendering;
		delete g_fontengine;
		g_fontengine = nullptr;
		delete tsrc;
		env->drop();
		fs->drop();
		driver->drop();
	}

	static SEvent key(EKEY_CODE code, bool down, wchar_t ch = 0)
	{
		SEvent e{};
		e.EventType = EET_KEY_INPUT_EVENT;
		e.KeyInput.Key = code;
		e.KeyInput.PressedDown = down;
		e.KeyInput.Char = ch;
		return e;
	}
	static SEvent guiEvent(gui::IGUIElement *caller, gui::EGUI_EVENT_TYPE type, gui::IGUIElement *other = nullptr)
	{
		SEvent e{};
		e.EventType = EET_GUI_EVENT;
		e.GUIEvent.Caller = caller;
		e.GUIEvent.Element = other;
		e.GUIEvent.EventType = type;
		return e;
	}
	// A press and a release at the element's centre, through the GUI.
	void click(gui::IGUIElement *element)
	{
		const core::rect<s32> &r = element->getAbsolutePosition();
		const core::vector2d<s32> c((r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2,
				(r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2);
		for (EMOUSE_INPUT_EVENT kind : {EMIE_LMOUSE_PRESSED_DOWN, EMIE_LMOUSE_LEFT_UP}) {
			SEvent e{};
			e.EventType = EET_MOUSE_INPUT_EVENT;
			e.MouseInput.X = c.X;
			e.MouseInput.Y = c.Y;
			e.MouseInput.EventKind = kind;
			e.MouseInput.ButtonStates = kind == EMIE_LMOUSE_PRESSED_DOWN ? 1u : 0u;
			env->postEventFromUser(e);
		}
	}
	void type(const std::wstring &text)
	{
		for (wchar_t ch : text) {
			env->postEventFromUser(key(KEY_KEY_A, true, ch));
			env->postEventFromUser(key(KEY_KEY_A, false, ch));
		}
	}
	void resize(u32 w, u32 h)
	{
		driver->setScreenSize(w, h);
		env->drawAll();
	}

	vxtest::ClientFixture client_fixture; // the global settings too
	widgettest::WidgetTestDriver *driver = nullptr;
	io::IFileSystem *fs = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	widgettest::ColourTextureSource *tsrc = nullptr;
	RenderingEngine *rendering = nullptr;
	DialogTestDevice *device = nullptr;
	MainMenuManager mgr;
};

} // namespace dialogtest
