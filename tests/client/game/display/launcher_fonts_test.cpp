// The program's launcher parts over a real window in a virtual X display:
// the font engine is started over the window's own GUI environment with the
// rendering engine's display density, a failing start reaches the launcher
// as the exception it reports, and the fonts end before the window does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "client/game/clientlauncher.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "tests/support/global_settings.h"

namespace
{

// The OpenGL 3 driver reads its built-in shaders from the share folder: the
// checkout's, for the tests.
struct LauncherFontsShareFolder
{
	LauncherFontsShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~LauncherFontsShareFolder() { porting::path_share = old; }
	std::string old;
};

// What the starter was given and when its font engine ended.
struct FontStartRecord
{
	std::vector<engine::gui::IGUIEnvironment *> environments;
	float density = 0;
	bool ended = false;
	bool window_alive_at_end = false;
};

class RecordedFontEngine : public FontEngineHandle
{
public:
	explicit RecordedFontEngine(FontStartRecord &record) : m_record(record) {}
	~RecordedFontEngine() override
	{
		m_record.ended = true;
		m_record.window_alive_at_end = RenderingEngine::exists();
	}

private:
	FontStartRecord &m_record;
};

class LauncherFonts : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", "64");
		g_settings->set("screen_h", "48");
		g_settings->set("display_density_factor", "1.5");
	}

	LauncherFontsShareFolder share;
	vxtest::GlobalSettings settings;
};

TEST_F(LauncherFonts, FontEngineStartsOverTheWindowsGuiAndEndsBeforeTheWindow)
{
	FontStartRecord record;
	std::unique_ptr<LauncherParts> parts = make_program_launcher_parts(
			[&record](engine::gui::IGUIEnvironment *env, std::function<float()> density) {
				record.environments.push_back(env);
				record.density = density();
				return std::make_unique<RecordedFontEngine>(record);
			});
	parts->startEngine();
	ASSERT_NE(RenderingEngine::get_raw_device(), nullptr);
	engine::gui::IGUIEnvironment *window_gui = RenderingEngine::get_raw_device()->getGUIEnvironment();
	ASSERT_NE(window_gui, nullptr);

	parts->startGui();
	parts->startFontsAndClouds(menu_cloud_seed(0));
	ASSERT_EQ(record.environments.size(), 1u);
	EXPECT_EQ(record.environments[0], window_gui);
	EXPECT_FLOAT_EQ(record.density, RenderingEngine::getDisplayDensity());
	EXPECT_GE(record.density, 1.5f);
	EXPECT_FALSE(record.ended);

	parts->stopBeforeGameCallback();
	EXPECT_TRUE(record.ended);
	EXPECT_TRUE(record.window_alive_at_end) << "fonts are the window's textures: they go first";
	parts->stopAfterGameCallback();
	EXPECT_FALSE(RenderingEngine::exists());
}

TEST_F(LauncherFonts, AFontEngineThatCannotStartIsReportedByTheLauncher)
{
	std::unique_ptr<LauncherParts> parts =
			make_program_launcher_parts([](engine::gui::IGUIEnvironment *, std::function<float()>)
							-> std::unique_ptr<FontEngineHandle> {
				throw BaseException("Failed to find a valid font");
			});
	parts->startEngine();
	parts->startGui();
	EXPECT_THROW(parts->startFontsAndClouds(0), BaseException);
	parts->stopBeforeGameCallback();
	parts->stopAfterGameCallback();
	EXPECT_FALSE(RenderingEngine::exists());
}

} // namespace
