// Real X input into the device's window under Xvfb, sent with xdotool,
// reaching the GUI toolkit's widgets: a click on a button, a click on a
// check box and a drag of a scroll bar's thumb give the same GUI events a
// parent sees from injected engine events.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIScrollBar.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

using vxtest::xdotool;

namespace engine
{
namespace
{

// Lets input through to the GUI; keeps the log quiet.
class PassInputOn : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override { return event.EventType == EET_LOG_TEXT_EVENT; }
};

std::string widgetEventName(gui::EGUI_EVENT_TYPE type)
{
	switch (type) {
	case gui::EGET_ELEMENT_FOCUS_LOST:
		return "focus-lost";
	case gui::EGET_ELEMENT_FOCUSED:
		return "focused";
	case gui::EGET_ELEMENT_HOVERED:
		return "hovered";
	case gui::EGET_ELEMENT_LEFT:
		return "left";
	case gui::EGET_BUTTON_CLICKED:
		return "clicked";
	case gui::EGET_SCROLL_BAR_CHANGED:
		return "changed";
	case gui::EGET_CHECKBOX_CHANGED:
		return "toggled";
	default:
		return std::to_string(type);
	}
}

// The widgets' parent: writes down "<id> <event>" for its own widgets
// (ids 1 to 9), leaving out repeats of the same line in a row.
class WidgetParent : public gui::IGUIElement
{
public:
	explicit WidgetParent(gui::IGUIEnvironment *env) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), 99, core::rect<s32>(0, 0, 320, 240))
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.Caller) {
			const s32 id = event.GUIEvent.Caller->getID();
			if (id >= 1 && id <= 9) {
				const std::string line = std::to_string(id) + " " + widgetEventName(event.GUIEvent.EventType);
				if (Events.empty() || Events.back() != line)
					Events.push_back(line);
			}
		}
		return gui::IGUIElement::OnEvent(event);
	}
	std::vector<std::string> Events;
};

class GuiXInputTest : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		// The OpenGL 3 driver refuses to start without its shader folder.
		p.ShaderPath = engineShaderFolder();
		p.WindowSize.set(320, 240);
		p.EventReceiver = &Receiver;
		Device = new CEngineDeviceSDL(p);
		ASSERT_NE(Device->getWindow(), nullptr);
		ASSERT_NE(Device->getGUIEnvironment(), nullptr);
		WindowId = vxtest::x11WindowId(Device->getWindow());
		ASSERT_FALSE(WindowId.empty());
		ASSERT_TRUE(vxtest::focus_window(WindowId, Device->getWindow(), [this](auto &&holds) { return pump(holds); }));
		xdotool({"mousemove", "--window", WindowId, "--sync", "300", "230"});
		pump([] { return true; });
	}
	void TearDown() override
	{
		if (Device)
			Device->drop();
	}
	template <typename Condition>
	bool pump(Condition &&holds)
	{
		return vxtest::wait_until([&] {
			Device->run();
			Device->getGUIEnvironment()->drawAll();
			return holds();
		});
	}
	void moveTo(s32 x, s32 y)
	{
		xdotool({"mousemove", "--window", WindowId, "--sync", std::to_string(x), std::to_string(y)});
	}

	PassInputOn Receiver;
	CEngineDeviceSDL *Device = nullptr;
	std::string WindowId;
};

TEST_F(GuiXInputTest, ClicksAndADragReachTheWidgets)
{
	gui::IGUIEnvironment *env = Device->getGUIEnvironment();
	WidgetParent *parent = new WidgetParent(env);
	gui::IGUIButton *button = env->addButton(core::rect<s32>(10, 10, 110, 50), parent, 1, L"Press");
	gui::IGUICheckBox *box = env->addCheckBox(false, core::rect<s32>(10, 60, 110, 90), parent, 3, L"Check");
	gui::IGUIScrollBar *bar = env->addScrollBar(true, core::rect<s32>(10, 100, 310, 120), parent, 5);
	ASSERT_TRUE(pump([] { return true; }));

	moveTo(60, 30);
	xdotool({"click", "1"});
	ASSERT_TRUE(pump([&] { return !parent->Events.empty() && parent->Events.back() == "1 clicked"; }))
			<< ::testing::PrintToString(parent->Events);
	EXPECT_EQ(parent->Events, (std::vector<std::string>{"1 hovered", "1 focused", "1 clicked"}));
	EXPECT_FALSE(button->isPressed());

	parent->Events.clear();
	moveTo(20, 75);
	xdotool({"click", "1"});
	ASSERT_TRUE(pump([&] { return box->isChecked(); }));
	EXPECT_EQ(parent->Events,
			(std::vector<std::string>{"1 left", "3 hovered", "1 focus-lost", "3 focused", "3 toggled"}));

	// The thumb starts at x 30 to 50 (after the 20-pixel left arrow);
	// grabbed at its middle and dropped 130 pixels on, it stands for
	// 100 * (160 - 30) / (300 - 60) = 54.
	parent->Events.clear();
	moveTo(40, 110);
	xdotool({"mousedown", "1"});
	ASSERT_TRUE(pump([&] { return env->getFocus() == bar; }));
	moveTo(170, 110);
	xdotool({"mouseup", "1"});
	ASSERT_TRUE(pump([&] { return bar->getPos() == 54; })) << bar->getPos();
	EXPECT_EQ(parent->Events,
			(std::vector<std::string>{"3 left", "5 hovered", "3 focus-lost", "5 focused", "5 changed"}));
}

} // namespace
} // namespace engine
