// A device with no window for the key and input tests: every window call
// answers as an open, focused window would; the tests add the keyboard
// layout they need.
#pragma once

#include "engine/device/CEngineDeviceStub.h"

namespace vxtest
{

class WindowlessDevice : public engine::CEngineDeviceStub
{
public:
	WindowlessDevice() : CEngineDeviceStub(engine::SEngineCreationParameters()) {}

	bool run() override { return true; }
	void yield() override {}
	void sleep(engine::u32, bool) override {}
	void setWindowCaption(const wchar_t *) override {}
	bool isWindowActive() const override { return true; }
	bool isWindowFocused() const override { return true; }
	bool isWindowMinimized() const override { return false; }
	void closeDevice() override {}
	void setResizable(bool) override {}
	void minimizeWindow() override {}
	void maximizeWindow() override {}
	void restoreWindow() override {}
	engine::core::vector2d<engine::s32> getWindowPosition() override { return {0, 0}; }
	engine::E_DEVICE_TYPE getType() const override { return engine::EIDT_BEST; }
};

} // namespace vxtest
