// GUI display tests in the program's own window: the rendering engine's
// device as a plain X window of a fixed size at the GUI's plain scale,
// focused from outside with xdotool as a user's desktop would, and the
// whole GUI drawn frame by frame until a condition holds. Files including
// this take the X headers (see x11_window.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/settings/settings.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

namespace vxtest
{

class X11GuiTest : public ::testing::Test
{
protected:
	// The window for the receiver, with the launcher's font engine over the
	// DejaVu faces at 16 px if asked. Fails fatally without a display or a
	// window: call it under ASSERT_NO_FATAL_FAILURE.
	void openWindow(engine::IEventReceiver *receiver, engine::u32 width, engine::u32 height, bool font_engine)
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		m_video_driver.emplace("SDL_VIDEODRIVER", "x11");
		g_settings->set("gui_scaling", "1.0");
		g_settings->set("display_density_factor", "1");
		if (font_engine) {
			const std::string dir = "/usr/share/fonts/truetype/dejavu/";
			g_settings->set("font_size", "16");
			g_settings->set("font_path", dir + "DejaVuSans.ttf");
			g_settings->set("mono_font_path", dir + "DejaVuSansMono.ttf");
		}
		rendering = new RenderingEngine(receiver, x11WindowMaker(width, height));
		device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
		ASSERT_NE(device, nullptr);
		env = device->getGUIEnvironment();
		if (font_engine) {
			g_fontengine = new FontEngine(env, [] { return 1.0f; });
			m_owns_font_engine = true;
		}
		setKeyDevice(device);
		guienv = env;
		window_id = x11WindowId(device->getWindow());
		ASSERT_FALSE(window_id.empty());
	}
	// Without --sync, which waits for a movement and so hangs when the
	// pointer is already there; the X server keeps the order of the moves
	// and the button events anyway.
	void moveTo(engine::s32 x, engine::s32 y)
	{
		xdotool({"mousemove", "--window", window_id, std::to_string(x), std::to_string(y)});
	}
	// Focuses the window and pumps until it has the input focus and takes
	// clicks.
	bool focused()
	{
		return focus_window(window_id, device->getWindow(), [this](auto &&holds) { return pump(holds); });
	}
	void closeWindow()
	{
		if (env)
			env->clear();
		guienv = nullptr;
		setKeyDevice(nullptr);
		if (m_owns_font_engine) {
			delete g_fontengine;
			g_fontengine = nullptr;
			m_owns_font_engine = false;
		}
		delete rendering;
		rendering = nullptr;
		device = nullptr;
		env = nullptr;
	}

	template <typename Condition>
	bool pump(Condition &&holds)
	{
		return wait_until([&] {
			device->run();
			frame();
			return holds();
		});
	}
	void frame()
	{
		engine::video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(engine::video::ECBF_COLOR | engine::video::ECBF_DEPTH, clear_colour, 1.0f, 0,
				engine::video::SExposedVideoData());
		env->drawAll();
		driver->endScene();
	}

	engine::video::SColor clear_colour{255, 0, 0, 0};
	RenderingEngine *rendering = nullptr;
	engine::CEngineDeviceSDL *device = nullptr;
	engine::gui::IGUIEnvironment *env = nullptr;
	std::string window_id;

private:
	bool m_owns_font_engine = false;
	std::optional<ScopedEnv> m_video_driver;
};

} // namespace vxtest
