// The post-processing chain as the settings and the driver's features
// shape it: which passes run in which order, into which textures, at which
// sizes, and what is said about effects left out.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/render/plain_pipeline.h"
#include "client/render/post_processing.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "tests/client/render/pipeline_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

namespace
{

using namespace vxtest;

// Hands out one id per shader name and remembers the names.
class PostProcessingShaderNames : public IWritableShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.material = video::EMT_SOLID;
		return info;
	}
	u32 getShader(const std::string &name, const ShaderConstants &,
			video::E_MATERIAL_TYPE base_material, IShaderUniformSetterRC *) override
	{
		names.push_back(name);
		base_materials.push_back(base_material);
		return static_cast<u32>(names.size());
	}
	using IWritableShaderSource::getShader;
	bool supportsSampler2DArray() const override { return false; }
	void processQueue() override {}
	void insertSourceShader(const std::string &, const std::string &, const std::string &) override {}
	void rebuildShaders() override {}
	void addShaderConstantSetter(std::unique_ptr<IShaderConstantSetter>) override {}
	void addShaderUniformSetterFactory(std::unique_ptr<IShaderUniformSetterFactory>) override {}

	std::string nameOf(u32 id) const { return id >= 1 && id <= names.size() ? names[id - 1] : "?"; }

	std::vector<std::string> names;
	std::vector<video::E_MATERIAL_TYPE> base_materials;
};

class PostProcessingFeatureDriver : public PipelineRecordingDriver
{
public:
	bool queryFeature(video::E_VIDEO_DRIVER_FEATURE feature) const override
	{
		if (feature == video::EVDF_FLOAT_COLOR_BUFFERS)
			return float_buffers;
		if (feature == video::EVDF_MULTISAMPLE_TEXTURES)
			return multisample_textures;
		return PipelineRecordingDriver::queryFeature(feature);
	}
	bool float_buffers = true;
	bool multisample_textures = true;
};

class PostProcessingTest : public ::testing::Test
{
protected:
	PostProcessingTest()
	{
		driver = new PostProcessingFeatureDriver();
		engine = std::make_unique<RenderingEngine>(nullptr,
				[this](const SEngineCreationParameters &params) {
					device = new PipelineTestDevice(params, driver);
					return device;
				});
		context.device = device;
		context.target_size = v2u32(800, 600);
	}

	// The chain's steps: shader names for passes, else the step's kind.
	std::vector<std::string> build(v2f scale = v2f(1.0f, 1.0f))
	{
		pipeline = std::make_unique<RenderPipeline>();
		step3D = pipeline->addStep<Draw3D>();
		effect = addPostProcessing(pipeline.get(), step3D, scale, nullptr, &shaders);
		std::vector<std::string> kinds;
		for (RenderStep *step : pipeline->getSteps()) {
			if (auto *pass = dynamic_cast<PostProcessingStep *>(step))
				kinds.push_back(shaders.nameOf(pass->shaderId()));
			else if (dynamic_cast<Draw3D *>(step))
				kinds.push_back("3d");
			else if (dynamic_cast<ResolveMSAAStep *>(step))
				kinds.push_back("resolve");
			else if (dynamic_cast<SwapTexturesStep *>(step))
				kinds.push_back("swap");
			else
				kinds.push_back("?");
		}
		return kinds;
	}

	// Runs one frame into the screen and gives the sizes of the created
	// textures by name.
	std::map<std::string, core::dimension2d<u32>> runFrame()
	{
		ScreenTarget *screen = pipeline->createOwned<ScreenTarget>();
		effect->setRenderTarget(screen);
		pipeline->run(context);
		std::map<std::string, core::dimension2d<u32>> sizes;
		for (video::ITexture *texture : driver->live) {
			sizes[texture->getName().getPath().c_str()] = texture->getSize();
			if (auto *stand_in = dynamic_cast<PipelineStandInTexture *>(texture))
				samples[texture->getName().getPath().c_str()] = stand_in->samples;
		}
		return sizes;
	}

	GlobalSettings settings;
	PostProcessingFeatureDriver *driver = nullptr;
	PipelineTestDevice *device = nullptr;
	std::unique_ptr<RenderingEngine> engine;
	PostProcessingShaderNames shaders;
	PipelineContext context;
	std::unique_ptr<RenderPipeline> pipeline;
	Draw3D *step3D = nullptr;
	RenderStep *effect = nullptr;
	std::map<std::string, u8> samples;
};

TEST_F(PostProcessingTest, EveryEffectOffIsTheSceneAndTheSecondStage)
{
	EXPECT_EQ(build(), (std::vector<std::string>{"3d", "second_stage"}));
	EXPECT_EQ(shaders.base_materials[0], video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
	const auto sizes = runFrame();
	EXPECT_EQ(sizes.at("3d_render"), core::dimension2d<u32>(800, 600));
	EXPECT_EQ(sizes.at("exposure_1"), core::dimension2d<u32>(1, 1));
	EXPECT_EQ(sizes.count("bloom"), 0u);
	// One draw of the full-screen quad after the scene, into the screen.
	ASSERT_FALSE(driver->binds.empty());
	EXPECT_EQ(driver->binds.back().target, nullptr);
}

TEST_F(PostProcessingTest, EveryEffectOnBuildsTheWholeChainInOrder)
{
	for (const char *name : {"enable_bloom", "enable_volumetric_lighting", "enable_auto_exposure", "fxaa"})
		g_settings->set(name, "true");
	g_settings->set("antialiasing", "fsaa");
	g_settings->set("fsaa", "4");
	EXPECT_EQ(build(), (std::vector<std::string>{"3d", "resolve", "extract_bloom", "volumetric_light",
					   "bloom_downsample", "bloom_downsample", "bloom_downsample",
					   "bloom_downsample", "bloom_upsample", "bloom_upsample",
					   "bloom_upsample", "update_exposure", "fxaa", "second_stage", "swap"}));
	const auto sizes = runFrame();
	EXPECT_EQ(samples.at("3d_render_msaa"), 4);
	EXPECT_EQ(sizes.at("downsample0"), core::dimension2d<u32>(400, 300));
	EXPECT_EQ(sizes.at("downsample3"), core::dimension2d<u32>(50, 37));
	EXPECT_EQ(sizes.at("upsample3"), core::dimension2d<u32>(50, 37));
	EXPECT_EQ(sizes.count("volume"), 1u);
}

TEST_F(PostProcessingTest, MultisampleCountFromFsaa)
{
	g_settings->set("antialiasing", "fsaa");
	const std::vector<std::pair<const char *, u8>> cases{
			{"0", 2}, {"8", 8}, {"64", 64}, {"text", 2}, {"-4", 2}};
	for (const auto &[text, count] : cases) {
		g_settings->set("fsaa", text);
		build();
		runFrame();
		EXPECT_EQ(samples.at("3d_render_msaa"), count) << text;
	}
}

TEST_F(PostProcessingTest, SupersamplingRendersAtFourTimesTheSize)
{
	g_settings->set("antialiasing", "ssaa");
	g_settings->set("fsaa", "4");
	EXPECT_EQ(build(), (std::vector<std::string>{"3d", "second_stage"}));
	EXPECT_EQ(runFrame().at("3d_render"), core::dimension2d<u32>(3200, 2400));
	auto *second = dynamic_cast<PostProcessingStep *>(effect);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->material().Layers[0].MagFilter, video::ETMAGF_LINEAR);
}

TEST_F(PostProcessingTest, VolumetricLightNeedsBloom)
{
	g_settings->set("enable_volumetric_lighting", "true");
	LogCapture verbose(LL_VERBOSE);
	EXPECT_EQ(build(), (std::vector<std::string>{"3d", "second_stage"}));
	EXPECT_TRUE(verbose.contains("addPostProcessing(): bloom = 0, exposure = 0"));
}

TEST_F(PostProcessingTest, AutoExposureAloneDownsamplesFourTimesAndSwaps)
{
	g_settings->set("enable_auto_exposure", "true");
	EXPECT_EQ(build(), (std::vector<std::string>{"3d", "bloom_downsample", "bloom_downsample",
					   "bloom_downsample", "bloom_downsample", "update_exposure",
					   "second_stage", "swap"}));
}

TEST_F(PostProcessingTest, DriverWithoutFloatBuffersDropsBloomAndExposure)
{
	driver->float_buffers = false;
	driver->multisample_textures = false;
	for (const char *name : {"enable_bloom", "enable_auto_exposure", "fxaa"})
		g_settings->set(name, "true");
	g_settings->set("antialiasing", "fsaa");
	LogCapture warnings(LL_WARNING);
	EXPECT_EQ(build(), (std::vector<std::string>{"3d", "fxaa", "second_stage"}));
	EXPECT_TRUE(warnings.contains("Ignoring configured bloom since it's not supported by the current video driver."));
	EXPECT_TRUE(warnings.contains("Ignoring configured auto exposure since it's not supported by the current video driver."));
	EXPECT_TRUE(warnings.contains("Ignoring configured FSAA since it's not supported in combination with post-processing by the current video driver."));
}

TEST_F(PostProcessingTest, ColorFormatFromTextureBits)
{
	struct BitsCase
	{
		const char *bits;
		bool float_buffers;
		std::set<video::ECOLOR_FORMAT> unsupported;
		video::ECOLOR_FORMAT expected;
	};
	const std::vector<BitsCase> cases{
			{"16", true, {}, video::ECF_A16B16G16R16F},
			{"16", false, {}, video::ECF_A2R10G10B10},
			{"16", false, {video::ECF_A2R10G10B10}, video::ECF_A8R8G8B8},
			{"10", true, {}, video::ECF_A2R10G10B10},
			{"7", true, {}, video::ECF_A8R8G8B8},
			{"99", true, {}, video::ECF_A16B16G16R16F},
			{"text", true, {}, video::ECF_A2R10G10B10},
	};
	for (const BitsCase &bits_case : cases) {
		g_settings->set("post_processing_texture_bits", bits_case.bits);
		driver->float_buffers = bits_case.float_buffers;
		driver->unsupported_formats = bits_case.unsupported;
		EXPECT_EQ(selectColorFormat(driver), bits_case.expected) << bits_case.bits;
	}
	driver->unsupported_formats = {video::ECF_D24};
	EXPECT_EQ(selectDepthFormat(driver), video::ECF_D24S8);
	driver->unsupported_formats = {video::ECF_D24, video::ECF_D24S8};
	EXPECT_EQ(selectDepthFormat(driver), video::ECF_D16);
}

// Which settings make the chain change the picture, on a driver with every
// feature and on one without float buffers or multisample textures.
TEST_F(PostProcessingTest, WhetherTheChainChangesTheImage)
{
	struct ChangeCase
	{
		const char *name;
		const char *value;
		bool full_driver;
		bool lacking_driver;
	};
	const std::vector<ChangeCase> cases{
			{"", "", false, false},
			{"enable_bloom", "true", true, false},
			{"enable_auto_exposure", "true", true, false},
			{"enable_volumetric_lighting", "true", false, false},
			{"antialiasing", "fsaa", true, false},
			{"antialiasing", "ssaa", true, true},
			{"fxaa", "true", true, true},
			{"tone_mapping", "true", true, true},
	};
	for (const ChangeCase &c : cases) {
		for (const char *name : {"enable_bloom", "enable_auto_exposure",
					 "enable_volumetric_lighting", "fxaa", "tone_mapping"})
			g_settings->set(name, "false");
		g_settings->set("antialiasing", "none");
		if (*c.name)
			g_settings->set(c.name, c.value);
		driver->float_buffers = driver->multisample_textures = true;
		EXPECT_EQ(postProcessingChangesImage(driver, v2f(1.0f, 1.0f)), c.full_driver) << c.name;
		driver->float_buffers = driver->multisample_textures = false;
		EXPECT_EQ(postProcessingChangesImage(driver, v2f(1.0f, 1.0f)), c.lacking_driver) << c.name;
		EXPECT_TRUE(postProcessingChangesImage(driver, v2f(0.5f, 0.5f))) << c.name;
	}
}

// With every effect off the chain would only copy the scene: the plain
// pipeline draws it to the screen instead, with no texture in between.
TEST_F(PostProcessingTest, EveryEffectOffDrawsTheSceneStraightToTheScreen)
{
	g_settings->set("enable_post_processing", "true");
	RenderPipeline plain;
	populatePlainPipeline(&plain, nullptr, &shaders);
	plain.run(context);
	for (video::ITexture *texture : driver->live)
		EXPECT_NE(std::string(texture->getName().getPath().c_str()), "3d_render");
	EXPECT_TRUE(shaders.names.empty()) << shaders.names.front();
	g_settings->set("fxaa", "true");
	RenderPipeline processed;
	populatePlainPipeline(&processed, nullptr, &shaders);
	EXPECT_EQ(shaders.names.back(), "second_stage");
}

TEST_F(PostProcessingTest, TheStageWithPostProcessingPassesTheScaleToTheChain)
{
	g_settings->set("enable_post_processing", "true");
	g_settings->set("undersampling", "4");
	RenderPipeline plain;
	populatePlainPipeline(&plain, nullptr, &shaders);
	ScreenTarget screen;
	plain.run(context);
	std::map<std::string, core::dimension2d<u32>> sizes;
	for (video::ITexture *texture : driver->live)
		sizes[texture->getName().getPath().c_str()] = texture->getSize();
	EXPECT_EQ(sizes.at("3d_render"), core::dimension2d<u32>(200, 150));
	EXPECT_EQ(sizes.count("lowres_color"), 0u) << "no separate low-resolution buffer";
}

} // namespace
