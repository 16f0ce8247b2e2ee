// The rendering engine over the real SDL device and OpenGL 3 driver in a
// virtual X display: the window's size as the X server sees it, and what
// the shader source reads from a real driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "engine/device/EngineDevice.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// The OpenGL 3 driver reads its built-in shaders from the share folder: the
// checkout's, for the tests.
struct WindowTestShareFolder
{
	WindowTestShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~WindowTestShareFolder() { porting::path_share = old; }
	std::string old;
};

// "WIDTHxHEIGHT" of this process's window, as xdotool reads it from the
// X server; empty while there is none.
std::string window_geometry_of_this_process()
{
	const ProcessResult search =
			run_process("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(getpid())});
	if (!search.exited || search.exit_status != 0 || search.out.empty())
		return "";
	const std::string window = search.out.substr(0, search.out.find('\n'));
	const ProcessResult geometry = run_process("xdotool", {"getwindowgeometry", window});
	const size_t at = geometry.out.find("Geometry: ");
	if (at == std::string::npos)
		return "";
	const size_t end = geometry.out.find('\n', at);
	return geometry.out.substr(at + 10, end - at - 10);
}

} // namespace

TEST(RenderingEngineDisplay, WindowSizeFromSettings)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	WindowTestShareFolder share;
	struct SizeCase
	{
		const char *screen_w, *screen_h, *expected;
	};
	const SizeCase cases[] = {
		{"320", "200", "320x200"},
		// A zero width would make no window at all.
		{"0", "240", "1x240"},
	};
	for (const SizeCase &c : cases) {
		SCOPED_TRACE(c.expected);
		GlobalSettings settings;
		g_settings->set("video_driver", "OpenGL3");
		g_settings->set("screen_w", c.screen_w);
		g_settings->set("screen_h", c.screen_h);
		RenderingEngine engine(nullptr);
		EXPECT_EQ(RenderingEngine::get_video_driver()->getDriverType(), video::EDT_OPENGL3);
		std::string geometry;
		EXPECT_TRUE(wait_until([&] {
			RenderingEngine::get_raw_device()->run();
			geometry = window_geometry_of_this_process();
			return geometry == c.expected;
		})) << "xdotool saw \"" << geometry << "\"";

		// Nothing changed: saving the size writes nothing.
		const v2u32 size = RenderingEngine::getWindowSize();
		RenderingEngine::autosaveScreensizeAndCo({size.X, size.Y},
				RenderingEngine::get_raw_device()->isWindowMaximized());
		EXPECT_FALSE(Settings::getLayer(SL_GLOBAL)->existsLocal("window_maximized"));
		EXPECT_EQ(g_settings->get("screen_w"), c.screen_w);
	}
}

TEST(RenderingEngineDisplay, ShaderSourceOverTheRealDriver)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	WindowTestShareFolder share;
	GlobalSettings settings;
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "64");
	g_settings->set("screen_h", "64");
	RenderingEngine engine(nullptr);
	ShaderSource src;
	EXPECT_GE(RenderingEngine::get_video_driver()->getLimits().GLVersionMajor, 3u);
	EXPECT_TRUE(src.supportsSampler2DArray());
	EXPECT_EQ(src.dialect(), ShaderDialect::GL3);
}
