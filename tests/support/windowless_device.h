// A device with no window: every window call answers as an open, focused
// window would, until the test says otherwise. Tests hand it the driver they
// need (one they built, or a 640×480 null driver) and, for parts that find
// the GUI through the device, the GUI environment they built.
#pragma once

#include "engine/device/CEngineDeviceStub.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/null_driver.h"

#include <string>

namespace vxtest
{

class WindowlessDevice : public engine::CEngineDeviceStub
{
public:
	explicit WindowlessDevice(const engine::SEngineCreationParameters &params = engine::SEngineCreationParameters()) :
			CEngineDeviceStub(params)
	{
	}

	// Shares a driver the test made; the device keeps its own reference.
	WindowlessDevice(const engine::SEngineCreationParameters &params, engine::video::IVideoDriver *driver) :
			CEngineDeviceStub(params)
	{
		driver->grab();
		VideoDriver = driver;
	}

	// A null driver (640×480 unless the test needs room), with the device's
	// own GUI and scene over it when the code under test creates its parts
	// through the device.
	void useNullDriver(bool with_gui_and_scene,
			engine::core::dimension2d<engine::u32> size = engine::core::dimension2d<engine::u32>(640, 480))
	{
		VideoDriver = engine::video::createNullDriver(FileSystem, size);
		if (with_gui_and_scene)
			createGUIAndScene();
	}

	void shareGuiEnvironment(engine::gui::IGUIEnvironment *env)
	{
		env->grab();
		GUIEnvironment = env;
	}

	// A pointer the test moves itself; the device does not own it.
	void setCursorControl(engine::gui::ICursorControl *cursor) { CursorControl = cursor; }

	bool run() override { return running; }
	void yield() override {}
	void sleep(engine::u32, bool) override {}
	void setWindowCaption(const wchar_t *text) override { caption = text; }
	bool isWindowActive() const override { return true; }
	bool isWindowFocused() const override { return focused; }
	bool isWindowMinimized() const override { return false; }
	void closeDevice() override { running = false; }
	void setResizable(bool) override {}
	void minimizeWindow() override {}
	void maximizeWindow() override {}
	void restoreWindow() override {}
	engine::core::vector2d<engine::s32> getWindowPosition() override { return {0, 0}; }
	engine::E_DEVICE_TYPE getType() const override { return engine::EIDT_BEST; }

	bool running = true;
	bool focused = true;
	std::wstring caption;
};

} // namespace vxtest
