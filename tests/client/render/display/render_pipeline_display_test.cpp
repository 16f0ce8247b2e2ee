// Whole frames through the rendering core on the OpenGL 3 driver (Mesa's
// llvmpipe in a virtual X display), read back from the screen: the scene is
// flat colour drawn while the 3D stage's target is bound, so every expected
// image is known without a captured reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/plain_pipeline.h"
#include "client/render/rendering_core.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_setters.h"
#include "client/render/shader_source.h"
#include "engine/device/EngineDevice.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"

namespace
{

struct PipelineDisplayShareFolder
{
	PipelineDisplayShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~PipelineDisplayShareFolder() { porting::path_share = old; }
	std::string old;
};

// The scene of these tests: red on the left half, blue on the right, and a
// one-pixel checker in the top left quarter that undersampling must coarsen.
class FlatSceneServices : public RenderFrameServices
{
public:
	explicit FlatSceneServices(IWritableShaderSource *shaders) : m_shaders(shaders) {}
	IWritableShaderSource *shaderSource() override { return m_shaders; }
	scene::ISceneNode *cameraNode() override { return nullptr; }
	v3s16 cameraOffset() override { return v3s16(0, 0, 0); }
	void drawWieldedTool() override {}
	void drawNametags() override {}
	void drawBlockBounds() override
	{
		video::IVideoDriver *driver = RenderingEngine::get_video_driver();
		const core::dimension2d<u32> size = driver->getCurrentRenderTargetSize();
		const s32 w = size.Width, h = size.Height;
		driver->draw2DRectangle(video::SColor(255, 220, 30, 30), core::rect<s32>(0, 0, w / 2, h));
		driver->draw2DRectangle(video::SColor(255, 30, 30, 220), core::rect<s32>(w / 2, 0, w, h));
		for (s32 y = 0; y < h / 4; ++y)
			for (s32 x = y % 2; x < w / 4; x += 2)
				driver->draw2DRectangle(video::SColor(255, 250, 250, 250),
						core::rect<s32>(x, y, x + 1, y + 1));
	}
	void drawSelectionMesh() override {}
	void resizeHotbar() override {}
	void drawCrosshair() override {}
	void drawLuaElements(v3s16, bool) override {}
	void renderMapPostFx() override {}
	void updateShadowMaps() override {}

private:
	IWritableShaderSource *m_shaders;
};

class RenderPipelineDisplay : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", "160");
		g_settings->set("screen_h", "120");
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		engine = std::make_unique<RenderingEngine>(nullptr);
		driver = RenderingEngine::get_video_driver();
		if (driver->getDriverType() != video::EDT_OPENGL3)
			GTEST_SKIP() << "the OpenGL 3 driver did not start";
		shaders.reset(createShaderSource());
		shaders->addShaderUniformSetterFactory(std::make_unique<MainShaderUniformSetterFactory>());
		services = std::make_unique<FlatSceneServices>(shaders.get());
	}
	void TearDown() override
	{
		if (engine)
			engine->finalize();
		if (!std::getenv("VX_KEEP_SHOTS"))
			for (const std::string &file : files)
				unlink(file.c_str());
	}

	// One frame of the core built from the settings, saved as a PNG.
	std::string shoot(const std::string &name)
	{
		engine->initialize(nullptr, nullptr, services.get());
		driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, true);
		video::IImage *shot = driver->createScreenShot();
		driver->endScene();
		EXPECT_NE(shot, nullptr);
		if (!shot)
			return "";
		const std::string path = "/tmp/vx-pipeline-" + std::to_string(getpid()) + "-" + name + ".png";
		EXPECT_TRUE(driver->writeImageToFile(shot, path.c_str()));
		shot->drop();
		files.push_back(path);
		return path;
	}

	// ImageMagick's count of differing pixels, or -1 when it did not run.
	long differingPixels(const std::vector<std::string> &args)
	{
		const vxtest::ProcessResult result = vxtest::run_process("compare", args);
		if (!result.exited)
			return -1;
		return std::atol(result.err.c_str());
	}

	PipelineDisplayShareFolder share;
	vxtest::GlobalSettings settings;
	std::unique_ptr<RenderingEngine> engine;
	video::IVideoDriver *driver = nullptr;
	std::unique_ptr<IWritableShaderSource> shaders;
	std::unique_ptr<FlatSceneServices> services;
	std::vector<std::string> files;
};

TEST_F(RenderPipelineDisplay, UndersamplingGivesFourByFourBlocks)
{
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	g_settings->set("enable_post_processing", "false");
	g_settings->set("undersampling", "4");
	const std::string shot = shoot("undersampled");
	ASSERT_FALSE(shot.empty());
	const std::string blocks = shot + ".blocks.png";
	files.push_back(blocks);
	ASSERT_EQ(vxtest::run_process("convert", {shot, "-sample", "25%", "-sample", "400%", blocks})
					  .exit_status,
			0);
	EXPECT_EQ(differingPixels({"-metric", "AE", shot, blocks, "null:"}), 0);

	// Without undersampling the checker stays fine, so the same test finds
	// differences: it can fail.
	g_settings->set("undersampling", "1");
	const std::string full = shoot("full");
	const std::string full_blocks = full + ".blocks.png";
	files.push_back(full_blocks);
	vxtest::run_process("convert", {full, "-sample", "25%", "-sample", "400%", full_blocks});
	EXPECT_GT(differingPixels({"-metric", "AE", full, full_blocks, "null:"}), 100);
}

TEST_F(RenderPipelineDisplay, PostProcessingWithEveryEffectOffMatchesThePlainPipeline)
{
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	g_settings->set("enable_post_processing", "false");
	const std::string plain = shoot("plain");
	g_settings->set("enable_post_processing", "true");
	g_settings->set("tone_mapping", "false");
	const std::string processed = shoot("processed");
	ASSERT_FALSE(plain.empty());
	ASSERT_FALSE(processed.empty());
	// Within one unit of 255 per channel.
	EXPECT_EQ(differingPixels({"-metric", "AE", "-fuzz", "0.5%", plain, processed, "null:"}), 0);
}

} // namespace
