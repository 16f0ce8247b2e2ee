#include <gtest/gtest.h>

#include <set>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "tests/client/render/render_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// Makes devices over recording drivers and fails for the kinds listed.
struct DriverTrial
{
	std::set<video::E_DRIVER_TYPE> failing;
	std::vector<video::E_DRIVER_TYPE> tried;
	SEngineCreationParameters last_params;
	WindowlessRenderDevice *device = nullptr;

	RenderingEngine::DeviceMaker maker()
	{
		return [this](const SEngineCreationParameters &params) -> EngineDevice * {
			tried.push_back(params.DriverType);
			last_params = params;
			if (failing.count(params.DriverType))
				return nullptr;
			device = new WindowlessRenderDevice(params, new RecordingDriver(params.DriverType));
			return device;
		};
	}
};

struct DriverChoiceCase
{
	const char *video_driver;
	std::set<video::E_DRIVER_TYPE> failing;
	std::vector<video::E_DRIVER_TYPE> expected_tried;
	// -1: no driver starts.
	int expected_driver;
	const char *expected_error_line;
};

} // namespace

TEST(RenderingEngineDrivers, ChoiceAndFallback)
{
	using namespace video;
	const DriverChoiceCase cases[] = {
		{"OpenGL3", {}, {EDT_OPENGL3}, EDT_OPENGL3, nullptr},
		{"opengl", {}, {EDT_OPENGL}, EDT_OPENGL, nullptr},
		{"vulkan", {}, {EDT_OPENGL3}, EDT_OPENGL3, "Invalid video_driver specified: vulkan"},
		// ES 2 is not built: its name is as unknown as any other.
		{"ogles2", {}, {EDT_OPENGL3}, EDT_OPENGL3, "Invalid video_driver specified: ogles2"},
		{"", {}, {EDT_OPENGL3}, EDT_OPENGL3, nullptr},
		{"", {EDT_OPENGL3}, {EDT_OPENGL3, EDT_OPENGL}, EDT_OPENGL, nullptr},
		{"", {EDT_OPENGL3, EDT_OPENGL}, {EDT_OPENGL3, EDT_OPENGL}, -1, nullptr},
		{"opengl", {EDT_OPENGL}, {EDT_OPENGL, EDT_OPENGL3}, EDT_OPENGL3,
				"Failed to initialize the OpenGL (legacy) video driver"},
		{"NULL", {}, {EDT_NULL}, EDT_NULL, nullptr},
		// The null driver is never a fallback, also when it was asked for.
		{"null", {EDT_NULL, EDT_OPENGL3, EDT_OPENGL}, {EDT_NULL, EDT_OPENGL3, EDT_OPENGL}, -1,
				"Failed to initialize the NULL Driver video driver"},
	};
	for (const DriverChoiceCase &c : cases) {
		SCOPED_TRACE(std::string("video_driver \"") + c.video_driver + "\"");
		GlobalSettings settings;
		g_settings->set("video_driver", c.video_driver);
		DriverTrial trial;
		trial.failing = c.failing;
		LogCapture errors(LL_ERROR);
		if (c.expected_driver < 0) {
			try {
				RenderingEngine engine(nullptr, trial.maker());
				ADD_FAILURE() << "an engine without a driver was made";
			} catch (const BaseException &e) {
				EXPECT_STREQ(e.what(), "Could not initialize any supported video driver!");
			}
			EXPECT_FALSE(RenderingEngine::exists());
		} else {
			RenderingEngine engine(nullptr, trial.maker());
			EXPECT_EQ(RenderingEngine::get_video_driver()->getDriverType(), c.expected_driver);
			EXPECT_EQ(RenderingEngine::get_raw_device(), trial.device);
		}
		EXPECT_EQ(trial.tried, c.expected_tried);
		if (c.expected_error_line) {
			EXPECT_TRUE(errors.contains(c.expected_error_line)) << c.expected_error_line;
		}
		EXPECT_FALSE(RenderingEngine::exists());
	}
}

TEST(RenderingEngineDrivers, TableNamesAndOrder)
{
	const std::vector<video::E_DRIVER_TYPE> expected{
			video::EDT_OPENGL3, video::EDT_OPENGL, video::EDT_NULL};
	EXPECT_EQ(RenderingEngine::getSupportedVideoDrivers(), expected);
	EXPECT_EQ(RenderingEngine::getVideoDriverInfo(video::EDT_OPENGL3).name, "opengl3");
	EXPECT_EQ(RenderingEngine::getVideoDriverInfo(video::EDT_OGLES2).friendly_name, "OpenGL ES 2");
}

namespace
{

struct WindowCase
{
	std::vector<std::pair<const char *, const char *>> settings;
	u32 width, height;
	bool fullscreen, maximized;
	u8 samples;
};

} // namespace

TEST(RenderingEngineWindow, CreationRecordFromSettings)
{
	const WindowCase cases[] = {
		{{}, 1024, 600, false, false, 0},
		{{{"screen_w", "0"}, {"screen_h", "-5"}}, 1, 1, false, false, 0},
		{{{"screen_w", "70000"}, {"screen_h", "65535"}}, 65535, 65535, false, false, 0},
		{{{"screen_w", "garbage"}}, 1, 600, false, false, 0},
		{{{"window_maximized", "true"}}, 1024, 600, false, true, 0},
		{{{"window_maximized", "true"}, {"fullscreen", "true"}}, 1024, 600, true, false, 0},
		{{{"antialiasing", "fsaa"}, {"enable_post_processing", "true"}, {"fsaa", "4"}}, 1024, 600,
				false, false, 0},
		{{{"antialiasing", "fsaa"}, {"enable_post_processing", "false"}, {"fsaa", "0"}}, 1024, 600,
				false, false, 2},
		{{{"antialiasing", "fsaa"}, {"enable_post_processing", "false"}, {"fsaa", "1"}}, 1024, 600,
				false, false, 2},
		{{{"antialiasing", "fsaa"}, {"enable_post_processing", "false"}, {"fsaa", "8"}}, 1024, 600,
				false, false, 8},
		// Only the low 8 bits of the sample count fit the record.
		{{{"antialiasing", "fsaa"}, {"enable_post_processing", "false"}, {"fsaa", "300"}}, 1024, 600,
				false, false, 44},
		{{{"antialiasing", "FSAA"}, {"enable_post_processing", "false"}, {"fsaa", "8"}}, 1024, 600,
				false, false, 0},
		{{{"antialiasing", "ssaa"}, {"enable_post_processing", "false"}, {"fsaa", "8"}}, 1024, 600,
				false, false, 0},
	};
	for (const WindowCase &c : cases) {
		GlobalSettings settings;
		std::string trace;
		for (const auto &[name, value] : c.settings) {
			g_settings->set(name, value);
			trace += std::string(name) + "=" + value + " ";
		}
		SCOPED_TRACE(trace);
		DriverTrial trial;
		RenderingEngine engine(nullptr, trial.maker());
		const SEngineCreationParameters &p = trial.last_params;
		EXPECT_EQ(p.WindowSize.Width, c.width);
		EXPECT_EQ(p.WindowSize.Height, c.height);
		EXPECT_EQ(p.Fullscreen, c.fullscreen);
		EXPECT_EQ(p.WindowMaximized, c.maximized);
		EXPECT_EQ(p.AntiAlias, c.samples);
		EXPECT_EQ(p.WindowResizable, 1);
		EXPECT_FALSE(p.Stencilbuffer);
		EXPECT_TRUE(p.Doublebuffer);
		EXPECT_EQ(p.Bits, 32);
		EXPECT_EQ(p.ZBufferBits, 24);
		EXPECT_EQ(p.WindowPosition, core::vector2d<s32>(-1, -1));
		const std::string tail = "/client/shaders/Engine/";
		ASSERT_GE(p.ShaderPath.size(), tail.size());
		EXPECT_EQ(p.ShaderPath.substr(p.ShaderPath.size() - tail.size()), tail);
	}
}

TEST(RenderingEngineWindow, SettingChangesReachTheWindow)
{
	GlobalSettings settings;
	DriverTrial trial;
	{
		RenderingEngine engine(nullptr, trial.maker());
		g_settings->set("window_maximized", "true");
		g_settings->set("window_maximized", "false");
		g_settings->set("fullscreen", "true");
		// In fullscreen the maximised state is left alone.
		g_settings->set("window_maximized", "true");
		const std::vector<std::string> expected{"maximize", "restore", "fullscreen on"};
		EXPECT_EQ(trial.device->calls, expected);
	}
	// The engine is gone with its callbacks: changing the settings now
	// must reach nothing.
	g_settings->set("fullscreen", "false");
	g_settings->set("window_maximized", "false");
	EXPECT_FALSE(RenderingEngine::exists());
}

TEST(RenderingEngineWindow, DisplayDensity)
{
	struct DensityCase
	{
		float factor, dpi, expected;
	};
	const DensityCase cases[] = {
		{10.0f, 192.0f, 10.0f}, // 5 x 2
		{0.1f, 48.0f, 0.5f},
		{1.0f, 0.0f, 1.0f}, // no figure from the display
		{0.0f, 96.0f, 0.5f},
		{1e30f, 96.0f, 5.0f},
		{2.0f, 144.0f, 3.0f},
	};
	for (const DensityCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.factor << " at " << c.dpi << " dpi");
		EXPECT_FLOAT_EQ(RenderingEngine::computeDisplayDensity(c.factor, c.dpi), c.expected);
	}
	GlobalSettings settings;
	DriverTrial trial;
	RenderingEngine engine(nullptr, trial.maker());
	trial.device->dpi = 192.0f;
	g_settings->set("display_density_factor", "nan");
	EXPECT_FLOAT_EQ(RenderingEngine::getDisplayDensity(), 2.0f);
	g_settings->set("display_density_factor", "0");
	EXPECT_FLOAT_EQ(RenderingEngine::getDisplayDensity(), 1.0f);
}

TEST(RenderingEngineWindow, AutosaveWritesOnlyChanges)
{
	GlobalSettings settings;
	Settings *user = Settings::getLayer(SL_GLOBAL);
	DriverTrial trial;
	RenderingEngine engine(nullptr, trial.maker());
	auto *driver = static_cast<RecordingDriver *>(RenderingEngine::get_video_driver());
	driver->setScreenSize(1024, 600);

	RenderingEngine::autosaveScreensizeAndCo({1024, 600}, false);
	EXPECT_FALSE(user->existsLocal("screen_w"));
	EXPECT_FALSE(user->existsLocal("screen_h"));
	EXPECT_FALSE(user->existsLocal("window_maximized"));

	g_settings->set("autosave_screensize", "false");
	driver->setScreenSize(1280, 720);
	RenderingEngine::autosaveScreensizeAndCo({1024, 600}, false);
	EXPECT_FALSE(user->existsLocal("screen_w"));

	g_settings->set("autosave_screensize", "true");
	RenderingEngine::autosaveScreensizeAndCo({1024, 600}, false);
	EXPECT_EQ(g_settings->get("screen_w"), "1280");
	EXPECT_EQ(g_settings->get("screen_h"), "720");

	// In fullscreen the size is the screen's, not the window's; the
	// maximised state is still saved.
	user->remove("screen_w");
	trial.device->fullscreen = true;
	trial.device->maximized = true;
	driver->setScreenSize(1920, 1080);
	RenderingEngine::autosaveScreensizeAndCo({1024, 600}, false);
	EXPECT_FALSE(user->existsLocal("screen_w"));
	EXPECT_TRUE(g_settings->getBool("window_maximized"));
}

TEST(RenderingEngineWindow, SizeIconAndErrorBox)
{
	GlobalSettings settings;
	DriverTrial trial;
	RenderingEngine engine(nullptr, trial.maker());
	static_cast<RecordingDriver *>(RenderingEngine::get_video_driver())->setScreenSize(640, 480);
	EXPECT_EQ(RenderingEngine::getWindowSize(), v2u32(640, 480));

	LogCapture log(LL_WARNING);
	LogCapture errors(LL_ERROR);
	const std::string old_share = porting::path_share;
	porting::path_share = "/nonexistent-share";
	EXPECT_FALSE(engine.setupTopLevelWindow());
	porting::path_share = old_share;
	EXPECT_TRUE(log.contains("Could not load icon file."));

	RenderingEngine::setErrorBoxesLogged(true);
	RenderingEngine::showErrorMessageBox("The world could not be opened");
	RenderingEngine::setErrorBoxesLogged(false);
	EXPECT_TRUE(errors.contains("The world could not be opened"));
}
