// The client's screenshot command with the fixed-function driver drawing
// under Xvfb: the file it writes is read back by ImageMagick's identify.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/screenshot.h"
#include "engine/device/EngineDevice.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

TEST(LegacyDriverScreenshot, WritesTheDrawnFrameAsAPng)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::GlobalSettings settings;
	vxtest::TempDir user, shots;
	const std::string oldUser = porting::path_user;
	porting::path_user = user.path();
	g_settings->set("screenshot_path", shots.path());
	g_settings->set("screenshot_format", "png");
	g_settings->set("screenshot_quality", "0");

	engine::SEngineCreationParameters p;
	p.DriverType = engine::video::EDT_OPENGL;
	p.WindowSize.set(40, 30);
	engine::EngineDevice *device = engine::createDeviceEx(p);
	ASSERT_NE(device, nullptr);
	engine::video::IVideoDriver *driver = device->getVideoDriver();
	ASSERT_EQ(driver->getDriverType(), engine::video::EDT_OPENGL);
	driver->beginScene(engine::video::ECBF_COLOR, engine::video::SColor(255, 30, 60, 90), 1.f, 0,
			engine::video::SExposedVideoData());
	std::string written;
	EXPECT_TRUE(takeScreenshot(driver, written));
	driver->endScene();
	device->drop();
	porting::path_user = oldUser;

	const vxtest::ProcessResult identified =
			vxtest::run_process("identify", {"-format", "%m %w %h %[pixel:p{5,5}]", written});
	EXPECT_EQ(identified.out, "PNG 40 30 srgb(30,60,90)") << identified.out << identified.err;
}

} // namespace
