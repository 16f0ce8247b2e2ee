// Whole frames through the rendering core on the OpenGL 3 driver (Mesa's
// llvmpipe in a virtual X display), read back from the screen: the scene is
// flat colour drawn while the 3D stage's target is bound, so every expected
// image is known without a captured reference.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "engine/scene/ISceneManager.h"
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


// Each eye's frame told apart by where the pipeline moved the camera: in
// the solid pass, where the stages' colour masks reach materials, the left
// eye (camera moved to -X) draws white over its target's left half, the
// right eye over its right half, and an unmoved camera (no stereo) the left
// half too. The halves are quads given in clip space.
class EyeHalfNode : public scene::ISceneNode
{
public:
	EyeHalfNode(scene::ISceneManager *smgr, scene::ISceneNode *camera) :
		ISceneNode(smgr->getRootSceneNode(), smgr), m_camera(camera)
	{
		setAutomaticCulling(scene::CULL_OFF);
	}
	void OnRegisterSceneNode() override
	{
		SceneManager->registerNodeForRendering(this, scene::RENDER_PASS_SOLID);
		ISceneNode::OnRegisterSceneNode();
	}
	const core::aabbox3d<f32> &getBoundingBox() const override { return m_box; }
	void render() override
	{
		video::IVideoDriver *driver = SceneManager->getVideoDriver();
		const f32 x = m_camera->getPosition().X;
		eyes += x < 0 ? "L" : x > 0 ? "R" : "-";
		const f32 left = x > 0 ? 0.0f : -1.0f;
		const video::SColor white(255, 255, 255, 255);
		const video::S3DVertex quad[4] = {{left, -1, 0, 0, 0, 1, white, 0, 0},
			{left + 1, -1, 0, 0, 0, 1, white, 1, 0}, {left + 1, 1, 0, 0, 0, 1, white, 1, 1},
			{left, 1, 0, 0, 0, 1, white, 0, 1}};
		const u16 indices[6] = {0, 1, 2, 0, 2, 3};
		for (auto state : {video::ETS_WORLD, video::ETS_VIEW, video::ETS_PROJECTION})
			driver->setTransform(state, core::IdentityMatrix);
		video::SMaterial material;
		material.BackfaceCulling = false;
		material.DepthFunc = video::ECFN_DISABLED;
		driver->setMaterial(material);
		driver->drawVertexPrimitiveList(quad, 4, indices, 2, video::EVT_STANDARD,
				scene::EPT_TRIANGLES, video::EIT_16BIT);
	}
	// One letter per solid pass drawn: L, R, or - for an unmoved camera.
	std::string eyes;

private:
	scene::ISceneNode *m_camera;
	core::aabbox3d<f32> m_box{-1, -1, -1, 1, 1, 1};
};

class CameraOnlyServices : public FlatSceneServices
{
public:
	CameraOnlyServices(IWritableShaderSource *shaders, scene::ISceneNode *camera) :
		FlatSceneServices(shaders), m_camera(camera)
	{}
	scene::ISceneNode *cameraNode() override { return m_camera; }
	void drawBlockBounds() override {}

private:
	scene::ISceneNode *m_camera;
};

struct StereoCase
{
	const char *mode;
	const char *eyes;
	// The colours at x = 20, 60, 100 and 140 of the 160-pixel-wide window,
	// halfway down.
	video::SColor columns[4];
};

TEST_F(RenderPipelineDisplay, StereoModesPutEachEyeWhereItBelongs)
{
	g_settings->set("enable_post_processing", "false");
	const video::SColor white(255, 255, 255, 255), black(255, 0, 0, 0), red(255, 255, 0, 0),
			cyan(255, 0, 255, 255);
	const StereoCase cases[] = {
		// The left eye only in red, the right only in green and blue.
		{"anaglyph", "LR", {red, red, cyan, cyan}},
		// Each eye squeezed into its half of the window.
		{"sidebyside", "LR", {white, black, black, white}},
		// The eyes swapped: the right eye's image on the left.
		{"crossview", "LR", {black, white, white, black}},
		// One image from the unmoved camera.
		{"none", "-", {white, white, black, black}},
	};
	for (const StereoCase &c : cases) {
		SCOPED_TRACE(c.mode);
		g_settings->set("3d_mode", c.mode);
		scene::ISceneManager *smgr = RenderingEngine::get_raw_device()->getSceneManager();
		scene::ISceneNode *camera = smgr->addEmptySceneNode();
		auto *half = new EyeHalfNode(smgr, camera);
		CameraOnlyServices services(shaders.get(), camera);
		engine->initialize(nullptr, nullptr, &services);
		driver->beginScene(video::ECBF_ALL, black, 1.0f, 0, video::SExposedVideoData());
		engine->draw_scene(black, true, true, true);
		video::IImage *shot = driver->createScreenShot();
		driver->endScene();
		ASSERT_NE(shot, nullptr);
		std::string order = half->eyes;
		std::sort(order.begin(), order.end());
		EXPECT_EQ(order, c.eyes);
		for (int i = 0; i < 4; ++i) {
			const video::SColor got = shot->getPixel(20 + 40 * i, 60);
			EXPECT_EQ(got.color, c.columns[i].color)
					<< "column " << i << ": (" << got.getRed() << "," << got.getGreen() << ","
					<< got.getBlue() << ")";
		}
		shot->drop();
		engine->finalize();
		half->remove();
		half->drop();
		camera->remove();
	}
}

} // namespace
