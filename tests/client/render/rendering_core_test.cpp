// The rendering core's pipelines for every 3d_mode, the settings they read
// and what a frame does through the recording driver and recording game
// services.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "client/render/rendering_core.h"
#include "client/render/rendering_engine.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/SOverrideMaterial.h"
#include "tests/client/render/pipeline_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

namespace
{

using namespace vxtest;

// The game's side of a frame, written down call by call.
class RecordingFrameServices : public RenderFrameServices
{
public:
	scene::ISceneNode *cameraNode() override { return camera; }
	v3s16 cameraOffset() override { return v3s16(1, 2, 3); }
	void drawWieldedTool() override { journal.push_back("wield"); }
	void drawNametags() override { journal.push_back("nametags"); }
	void drawBlockBounds() override { journal.push_back("block bounds"); }
	void drawSelectionMesh() override { journal.push_back("selection"); }
	void resizeHotbar() override { journal.push_back("hotbar"); }
	void drawCrosshair() override { journal.push_back("crosshair"); }
	void drawLuaElements(v3s16 offset, bool hidden) override
	{
		journal.push_back(hidden ? "lua hidden" : "lua shown");
	}
	void renderMapPostFx() override { journal.push_back("post fx"); }
	void updateShadowMaps() override { journal.push_back("shadows"); }

	scene::ISceneNode *camera = nullptr;
	std::vector<std::string> journal;
};

std::string rendering_core_step_kind(RenderStep *step)
{
	if (dynamic_cast<Draw3D *>(step))
		return "3d";
	if (dynamic_cast<DrawWield *>(step))
		return "wield";
	if (dynamic_cast<MapPostFxPipelineStep *>(step))
		return "post fx";
	if (dynamic_cast<UpscaleStep *>(step))
		return "upscale";
	if (dynamic_cast<DrawHUD *>(step))
		return "hud";
	if (dynamic_cast<RenderShadowMapStep *>(step))
		return "shadow map";
	if (auto *offset = dynamic_cast<OffsetCameraStep *>(step))
		return offset->eyeOffset() < 0 ? "left eye" : offset->eyeOffset() > 0 ? "right eye" : "centre";
	if (dynamic_cast<SetColorMaskStep *>(step))
		return "mask";
	if (dynamic_cast<SetRenderTargetStep *>(step))
		return "retarget";
	if (dynamic_cast<DrawImageStep *>(step))
		return "image";
	return typeid(*step).name();
}

class RenderingCoreTest : public ::testing::Test
{
protected:
	RenderingCoreTest()
	{
		g_settings->set("enable_post_processing", "false");
		driver = new PipelineRecordingDriver();
		engine = std::make_unique<RenderingEngine>(nullptr,
				[this](const SEngineCreationParameters &params) {
					device = new PipelineTestDevice(params, driver);
					return device;
				});
		services.camera = device->getSceneManager()->addEmptySceneNode();
		services.camera->setPosition(v3f(5, 6, 7));
	}

	std::vector<std::string> stepKinds(const std::string &mode)
	{
		CreatePipelineResult result;
		createPipeline(mode, device, nullptr, nullptr, result);
		std::vector<std::string> kinds;
		for (RenderStep *step : result.pipeline->getSteps())
			kinds.push_back(rendering_core_step_kind(step));
		return kinds;
	}

	void buildCore(const std::string &mode)
	{
		g_settings->set("3d_mode", mode);
		engine->initialize(nullptr, nullptr, &services);
	}

	GlobalSettings settings;
	PipelineRecordingDriver *driver = nullptr;
	PipelineTestDevice *device = nullptr;
	std::unique_ptr<RenderingEngine> engine;
	RecordingFrameServices services;
};

struct RenderingCoreStepOrderCase
{
	const char *mode;
	const char *undersampling;
	std::vector<std::string> kinds;
};

class RenderingCoreStepOrderTest : public RenderingCoreTest,
				   public ::testing::WithParamInterface<RenderingCoreStepOrderCase>
{
};

TEST_P(RenderingCoreStepOrderTest, EveryModeBuildsItsSteps)
{
	g_settings->set("undersampling", GetParam().undersampling);
	EXPECT_EQ(stepKinds(GetParam().mode), GetParam().kinds);
}

const std::vector<std::string> k_rendering_core_eye_steps{"retarget", "3d", "wield", "post fx", "hud"};

std::vector<std::string> rendering_core_split_steps(const char *first_eye, const char *second_eye)
{
	std::vector<std::string> kinds{first_eye};
	kinds.insert(kinds.end(), k_rendering_core_eye_steps.begin(), k_rendering_core_eye_steps.end());
	kinds.push_back(second_eye);
	kinds.insert(kinds.end(), k_rendering_core_eye_steps.begin(), k_rendering_core_eye_steps.end());
	kinds.insert(kinds.end(), {"centre", "image", "image"});
	return kinds;
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderingCoreStepOrderTest,
		::testing::Values(RenderingCoreStepOrderCase{"none", "1", {"3d", "wield", "post fx", "hud"}},
				RenderingCoreStepOrderCase{"none", "4", {"3d", "wield", "post fx", "upscale", "hud"}},
				RenderingCoreStepOrderCase{"none", "0", {"3d", "wield", "post fx", "hud"}},
				RenderingCoreStepOrderCase{"none", "text", {"3d", "wield", "post fx", "hud"}},
				RenderingCoreStepOrderCase{"anaglyph", "1",
						{"left eye", "mask", "3d", "right eye", "mask", "3d", "centre",
								"mask", "wield", "post fx", "hud"}},
				RenderingCoreStepOrderCase{"sidebyside", "1", rendering_core_split_steps("left eye", "right eye")},
				RenderingCoreStepOrderCase{"topbottom", "1", rendering_core_split_steps("left eye", "right eye")},
				RenderingCoreStepOrderCase{"crossview", "1", rendering_core_split_steps("right eye", "left eye")}));

TEST_F(RenderingCoreTest, UnknownModeInOtherCaseGivesThePlainPipelineAndOneErrorLine)
{
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(stepKinds("Anaglyph"), (std::vector<std::string>{"3d", "wield", "post fx", "hud"}));
	EXPECT_EQ(errors.count("Invalid rendering mode: Anaglyph"), 1u);
	EXPECT_EQ(errors.lines().size(), 1u);
}

TEST_F(RenderingCoreTest, UndersamplingFactorFromTheSetting)
{
	const std::vector<std::pair<const char *, u32>> cases{{"1", 1}, {"0", 1}, {"text", 1},
			{"-3", 1}, {"2", 2}, {"4", 4}, {"1000", 1000}, {"99999999999999999999", 65535}};
	for (const auto &[text, factor] : cases) {
		g_settings->set("undersampling", text);
		EXPECT_EQ(readUndersamplingFactor(), factor) << text;
	}
}

TEST_F(RenderingCoreTest, ParallaxStrengthBecomesEyeOffsets)
{
	const std::vector<std::pair<const char *, float>> cases{{"1.0", 0.87f}, {"-5", -0.87f},
			{"0.025", 0.25f}, {"nan", 0.25f}, {"text", 0.25f}, {"inf", 0.25f}};
	for (const auto &[text, right] : cases) {
		g_settings->set("3d_paralax_strength", text);
		EXPECT_FLOAT_EQ(OffsetCameraStep(true).eyeOffset(), right) << text;
		EXPECT_FLOAT_EQ(OffsetCameraStep(false).eyeOffset(), -right) << text;
	}
}

TEST_F(RenderingCoreTest, SplitScreensHalveTheVirtualSize)
{
	driver->setScreenSize(1920, 1080);
	const std::vector<std::pair<const char *, v2u32>> cases{{"topbottom", v2u32(1920, 540)},
			{"sidebyside", v2u32(960, 1080)}, {"crossview", v2u32(960, 1080)},
			{"anaglyph", v2u32(1920, 1080)}, {"none", v2u32(1920, 1080)}};
	for (const auto &[mode, size] : cases) {
		buildCore(mode);
		EXPECT_EQ(engine->getRenderingCore()->getVirtualSize(), v2u32(0, 0)) << mode;
		engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, true);
		EXPECT_EQ(engine->getRenderingCore()->getVirtualSize(), size) << mode;
	}
}

TEST_F(RenderingCoreTest, SideBySideDrawsEachEyeIntoItsHalf)
{
	driver->setScreenSize(800, 600);
	g_settings->set("3d_paralax_strength", "0.05");
	buildCore("sidebyside");
	engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, true);

	ASSERT_EQ(driver->images.size(), 2u);
	EXPECT_EQ(driver->images[0].destination.UpperLeftCorner, core::vector2d<s32>(0, 0));
	EXPECT_EQ(driver->images[1].destination.UpperLeftCorner, core::vector2d<s32>(400, 0));
	EXPECT_EQ(driver->images[0].texture->getSize(), core::dimension2d<u32>(400, 600));
	EXPECT_NE(driver->images[0].texture, driver->images[1].texture);
	EXPECT_EQ(services.camera->getPosition(), v3f(5, 6, 7)) << "the camera is put back";
	// Wield, post effects and HUD are drawn into each half.
	EXPECT_EQ(std::count(services.journal.begin(), services.journal.end(), "wield"), 2);
	EXPECT_EQ(std::count(services.journal.begin(), services.journal.end(), "crosshair"), 2);
}

TEST_F(RenderingCoreTest, AnaglyphMasksEachEyeAndClearsDepthBetweenThem)
{
	buildCore("anaglyph");
	engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, true);

	ASSERT_EQ(driver->binds.size(), 2u) << "the screen, once per eye";
	EXPECT_NE(driver->binds[0].clear_flags, video::ECBF_NONE);
	EXPECT_EQ(driver->binds[1].clear_flags, video::ECBF_NONE);
	EXPECT_EQ(driver->cleared, (std::vector<u16>{video::ECBF_DEPTH, video::ECBF_DEPTH}));
	const video::SOverrideMaterial &override_material = driver->getOverrideMaterial();
	EXPECT_EQ(override_material.Material.ColorMask, video::ECP_ALL);
	EXPECT_EQ(override_material.EnablePasses, 60);
	EXPECT_EQ(services.camera->getPosition(), v3f(5, 6, 7));
}

TEST_F(RenderingCoreTest, HiddenHudStillDrawsLuaElements)
{
	buildCore("none");
	engine->draw_scene(video::SColor(255, 0, 0, 0), false, false, true);
	EXPECT_EQ(services.journal, (std::vector<std::string>{"post fx", "lua hidden"}));

	services.journal.clear();
	engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, false);
	EXPECT_EQ(services.journal,
			(std::vector<std::string>{"block bounds", "selection", "wield", "post fx", "hotbar",
					"lua shown", "nametags"}));
}

TEST_F(RenderingCoreTest, UndersamplingRendersIntoAQuarterAndStretchesIt)
{
	driver->setScreenSize(800, 600);
	g_settings->set("undersampling", "4");
	buildCore("none");
	engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, true);

	ASSERT_EQ(driver->images.size(), 1u);
	EXPECT_EQ(driver->images[0].texture->getSize(), core::dimension2d<u32>(200, 150));
	EXPECT_EQ(driver->images[0].destination, core::rect<s32>(0, 0, 800, 600));
}

TEST_F(RenderingCoreTest, DrawingWithoutAGameIsAnError)
{
	EXPECT_THROW(engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, true), BaseException);
	buildCore("none");
	engine->finalize();
	EXPECT_EQ(engine->getRenderingCore(), nullptr);
}

} // namespace
