// The screen info the client reports: the form size that fits a window at a
// density and a GUI scale, the scales held to their range, the comparison
// that decides whether the screen changed, the settle time before a change
// is reported, and the record read from a real rendering engine.
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "client/core/client_dynamic_info.h"
#include "client/render/rendering_engine.h"
#include "tests/client/render/render_doubles.h"
#include "tests/support/global_settings.h"

using namespace vxtest;

TEST(ClientScreenInfo, FormSizeAndScalesForAWindow)
{
	struct ScreenCase
	{
		const char *what;
		v2u32 window;
		f32 density;
		const char *gui_scaling;
		const char *hud_scaling;
		f32 real_gui, real_hud;
		f32 max_w, max_h;
	};
	const ScreenCase cases[] = {
		// 1080 / 15 = 72 pixels a unit beats 96 x 0.5555.
		{"full HD", {1920, 1080}, 1.0f, "1.0", "1.0", 1.0f, 1.0f, 1920.0f / 72, 15.0f},
		// 2 x 96 x 0.5555 = 106.656 beats 600 / 15 = 40.
		{"dense 800 x 600", {800, 600}, 2.0f, "1.0", "1.0", 2.0f, 2.0f, 800 / 106.656f,
				600 / 106.656f},
		{"gui 0.1 counts as 0.5", {1920, 1080}, 2.0f, "0.1", "1.0", 1.0f, 2.0f,
				1920 / 53.328f, 1080 / 53.328f},
		{"gui 30 counts as 20", {1920, 1080}, 1.0f, "30", "0", 20.0f, 0.5f, 1920 / 1440.0f,
				1080 / 1440.0f},
		{"a scale that is no number is 1", {1920, 1080}, 1.0f, "nan", "1.5", 1.0f, 1.5f,
				1920.0f / 72, 15.0f},
		// 14 / 15 is 0 in whole numbers: the density alone sizes a unit.
		{"1000 x 14", {1000, 14}, 1.0f, "1.0", "1.0", 1.0f, 1.0f, 1000 / 53.328f,
				14 / 53.328f},
		{"no density and no window", {0, 0}, 0.0f, "1.0", "1.0", 0.0f, 0.0f, 0.0f, 0.0f},
	};
	for (const ScreenCase &c : cases) {
		SCOPED_TRACE(c.what);
		Settings settings;
		settings.set("gui_scaling", c.gui_scaling);
		settings.set("hud_scaling", c.hud_scaling);
		ScreenFacts facts;
		facts.window_size = c.window;
		facts.density = c.density;
		const ClientDynamicInfo info = makeClientDynamicInfo(facts, settings);
		EXPECT_EQ(info.render_target_width, c.window.X);
		EXPECT_EQ(info.render_target_height, c.window.Y);
		EXPECT_FLOAT_EQ(info.real_gui_scaling, c.real_gui);
		EXPECT_FLOAT_EQ(info.real_hud_scaling, c.real_hud);
		EXPECT_NEAR(info.max_fs_width, c.max_w, 1e-4);
		EXPECT_NEAR(info.max_fs_height, c.max_h, 1e-4);
		EXPECT_FALSE(info.touch_controls);
	}
	// The figures the examples give.
	Settings settings;
	settings.set("gui_scaling", "1");
	settings.set("hud_scaling", "1");
	const ClientDynamicInfo dense = makeClientDynamicInfo({{800, 600}, 2.0f, true}, settings);
	EXPECT_NEAR(dense.max_fs_width, 7.501, 0.001);
	EXPECT_NEAR(dense.max_fs_height, 5.626, 0.001);
	EXPECT_TRUE(dense.touch_controls);
}

TEST(ClientScreenInfo, RecordsCompareWithinTheTolerance)
{
	ClientDynamicInfo base;
	base.render_target_width = 1920;
	base.render_target_height = 1080;
	base.real_gui_scaling = 1.0f;
	base.real_hud_scaling = 1.0f;
	base.max_fs_width = 26.67f;
	base.max_fs_height = 15.0f;
	struct CompareCase
	{
		const char *what;
		void (*change)(ClientDynamicInfo &);
		bool same;
	};
	const CompareCase cases[] = {
		{"the form size alone", [](ClientDynamicInfo &i) { i.max_fs_width = 3.0f; }, true},
		{"gui within 0.001", [](ClientDynamicInfo &i) { i.real_gui_scaling += 0.0005f; }, true},
		{"hud within 0.001", [](ClientDynamicInfo &i) { i.real_hud_scaling -= 0.0005f; }, true},
		{"gui by 0.002", [](ClientDynamicInfo &i) { i.real_gui_scaling += 0.002f; }, false},
		{"hud by 0.002", [](ClientDynamicInfo &i) { i.real_hud_scaling += 0.002f; }, false},
		{"width", [](ClientDynamicInfo &i) { i.render_target_width = 1919; }, false},
		{"height", [](ClientDynamicInfo &i) { i.render_target_height = 1081; }, false},
		{"touch", [](ClientDynamicInfo &i) { i.touch_controls = true; }, false},
	};
	for (const CompareCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientDynamicInfo other = base;
		c.change(other);
		EXPECT_EQ(sameClientDynamicInfo(base, other), c.same);
		EXPECT_EQ(sameClientDynamicInfo(other, base), c.same);
	}
}

TEST(ClientScreenInfo, AChangeIsReportedOnceItHasSettled)
{
	ClientDynamicInfo small;
	small.render_target_width = 800;
	small.render_target_height = 600;
	ClientDynamicInfo large = small;
	large.render_target_width = 1024;

	ClientInfoReporter reporter;
	// The first screen is a change: reported after a fifth of a second.
	EXPECT_FALSE(reporter.step(small, 0.05f));
	EXPECT_FALSE(reporter.step(small, 0.1f));
	EXPECT_TRUE(reporter.step(small, 0.1f));
	EXPECT_EQ(reporter.info().render_target_width, 800u);
	// Once only.
	EXPECT_FALSE(reporter.step(small, 0.1f));
	EXPECT_FALSE(reporter.step(small, 5.0f));

	// A window being dragged: every frame a new size, nothing sent until
	// it stops.
	ClientDynamicInfo moving = small;
	for (u32 w = 801; w < 820; w++) {
		moving.render_target_width = w;
		EXPECT_FALSE(reporter.step(moving, 0.05f));
	}
	EXPECT_FALSE(reporter.step(moving, 0.1f));
	EXPECT_TRUE(reporter.step(moving, 0.1f));
	EXPECT_EQ(reporter.info().render_target_width, 819u);

	// A frame longer than the settle time reports at once.
	EXPECT_TRUE(reporter.step(large, 0.25f));
	EXPECT_EQ(reporter.info().render_target_width, 1024u);
	EXPECT_FALSE(reporter.step(large, 0.25f));
}

TEST(ClientScreenInfo, ReadFromTheRenderingEngine)
{
	GlobalSettings settings;
	WindowlessRenderDevice *device = nullptr;
	RenderingEngine engine(nullptr, [&](const SEngineCreationParameters &params) -> EngineDevice * {
		device = new WindowlessRenderDevice(params, new RecordingDriver(params.DriverType));
		return device;
	});
	ASSERT_NE(device, nullptr);
	device->dpi = 96.0f;
	static_cast<RecordingDriver *>(RenderingEngine::get_video_driver())->setScreenSize(1920, 1080);
	g_settings->set("display_density_factor", "1");

	ClientDynamicInfo info = currentClientDynamicInfo(false);
	EXPECT_EQ(info.render_target_width, 1920u);
	EXPECT_EQ(info.render_target_height, 1080u);
	EXPECT_FLOAT_EQ(info.real_gui_scaling, 1.0f);
	EXPECT_NEAR(info.max_fs_width, 26.667, 0.001);
	EXPECT_FLOAT_EQ(info.max_fs_height, 15.0f);
	EXPECT_FALSE(info.touch_controls);

	device->dpi = 192.0f;
	g_settings->set("hud_scaling", "1.5");
	info = currentClientDynamicInfo(true);
	EXPECT_FLOAT_EQ(info.real_gui_scaling, 2.0f);
	EXPECT_FLOAT_EQ(info.real_hud_scaling, 3.0f);
	EXPECT_TRUE(info.touch_controls);
}
