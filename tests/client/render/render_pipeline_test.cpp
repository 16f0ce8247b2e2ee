// The pipeline framework over a driver that hands out sized stand-in
// textures and render targets and records every bind, clear and resize.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "client/render/render_pipeline.h"
#include "tests/client/render/pipeline_doubles.h"
#include "tests/support/log_capture.h"

namespace
{

using namespace vxtest;

class RenderPipelineTest : public ::testing::Test
{
protected:
	RenderPipelineTest()
	{
		driver = new PipelineRecordingDriver();
		SEngineCreationParameters params;
		params.DriverType = video::EDT_OPENGL3;
		device = new WindowlessRenderDevice(params, driver);
		context.device = device;
		context.target_size = v2u32(800, 600);
	}
	~RenderPipelineTest() override { device->drop(); }

	PipelineRecordingDriver *driver;
	WindowlessRenderDevice *device;
	PipelineContext context;
};

TEST_F(RenderPipelineTest, ScaledTextureFollowsTheTargetAndIsRemadeOnlyWhenNeeded)
{
	TextureBuffer buffer;
	buffer.setTexture(0, v2f(0.5f, 0.5f), "half", video::ECF_A8R8G8B8);
	context.target_size = v2u32(1001, 601);

	buffer.reset(context);
	ASSERT_NE(buffer.getTexture(0), nullptr);
	EXPECT_EQ(buffer.getTexture(0)->getSize(), core::dimension2d<u32>(500, 300));
	EXPECT_EQ(driver->created, 1);

	buffer.reset(context);
	EXPECT_EQ(driver->created, 1) << "same size and definition: kept";

	buffer.setTexture(0, v2f(0.5f, 0.5f), "half", video::ECF_A8R8G8B8);
	buffer.reset(context);
	buffer.reset(context);
	EXPECT_EQ(driver->created, 2) << "an equal definition is remade once";
	EXPECT_EQ(driver->removed, 1);

	context.target_size = v2u32(640, 480);
	buffer.reset(context);
	EXPECT_EQ(buffer.getTexture(0)->getSize(), core::dimension2d<u32>(320, 240));
	EXPECT_EQ(driver->created, 3);
}

TEST_F(RenderPipelineTest, TextureKindsFollowTheDefinition)
{
	TextureBuffer buffer;
	buffer.setTexture(0, v2u32(1, 1), "blank", video::ECF_A8R8G8B8, true);
	buffer.setTexture(2, v2f(1.0f, 1.0f), "multisampled", video::ECF_A8R8G8B8, false, 4);
	buffer.reset(context);

	auto *blank = static_cast<PipelineStandInTexture *>(buffer.getTexture(0));
	auto *multisampled = static_cast<PipelineStandInTexture *>(buffer.getTexture(2));
	ASSERT_NE(blank, nullptr);
	ASSERT_NE(multisampled, nullptr);
	EXPECT_FALSE(blank->isRenderTarget());
	EXPECT_EQ(blank->getSize(), core::dimension2d<u32>(1, 1));
	EXPECT_EQ(multisampled->samples, 4);
	EXPECT_EQ(multisampled->getSize(), core::dimension2d<u32>(800, 600));

	EXPECT_EQ(buffer.getTextureCount(), 3);
	EXPECT_EQ(buffer.getTexture(1), nullptr) << "never defined: null without error";
	EXPECT_EQ(buffer.getTexture(3), nullptr);
	EXPECT_EQ(buffer.getTexture(255), nullptr);

	buffer.swapTextures(0, 2);
	EXPECT_EQ(buffer.getTexture(0), multisampled);
	EXPECT_EQ(buffer.getTexture(2), blank);
}

TEST_F(RenderPipelineTest, DestroyedBufferGivesItsTexturesBack)
{
	{
		TextureBuffer buffer;
		buffer.setTexture(0, v2f(1.0f, 1.0f), "a", video::ECF_A8R8G8B8);
		buffer.setTexture(1, v2f(0.25f, 0.25f), "b", video::ECF_A8R8G8B8);
		buffer.reset(context);
		EXPECT_EQ(driver->live.size(), 2u);
	}
	EXPECT_TRUE(driver->live.empty());
}

struct PipelineTextureFailureCase
{
	const char *title;
	bool unsupported_format;
	u32 max_texture_size;
	bool fail_creation;
	const char *log_line;
};

class PipelineTextureFailureTest : public RenderPipelineTest,
			   public ::testing::WithParamInterface<PipelineTextureFailureCase>
{
};

TEST_P(PipelineTextureFailureTest, LogsTheCauseAndThrowsTheTranslatedMessage)
{
	const PipelineTextureFailureCase &failure = GetParam();
	if (failure.unsupported_format)
		driver->unsupported_formats.insert(video::ECF_A16B16G16R16F);
	driver->max_texture_size = failure.max_texture_size;
	driver->fail_creation = failure.fail_creation;

	TextureBuffer buffer;
	buffer.setTexture(0, v2f(2.0f, 2.0f), "scene", video::ECF_A16B16G16R16F);
	LogCapture errors(LL_ERROR);
	try {
		buffer.reset(context);
		FAIL() << "no exception";
	} catch (const ShaderException &e) {
		EXPECT_EQ(std::string(e.what()),
				"Failed to create the texture \"scene\" for the rendering pipeline.\n"
				"Check debug.txt for details.");
	}
	EXPECT_TRUE(errors.contains(failure.log_line)) << failure.title;
	EXPECT_EQ(buffer.getTexture(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Causes, PipelineTextureFailureTest,
		::testing::Values(
				PipelineTextureFailureCase{"format", true, 16384, false,
						"Failed to create texture \"scene\": unsupported format A16B16G16R16F"},
				PipelineTextureFailureCase{"size limit", false, 1024, false,
						"Failed to create texture \"scene\": exceeds limit 1600x1200"},
				PipelineTextureFailureCase{"driver refusal", false, 16384, true,
						"Failed to create texture \"scene\""}));

TEST_F(RenderPipelineTest, OutputClearsOnlyOnItsFirstActivationInAFrame)
{
	TextureBuffer buffer;
	buffer.setTexture(0, v2f(0.5f, 0.5f), "colour", video::ECF_A8R8G8B8);
	buffer.setTexture(1, v2f(0.5f, 0.5f), "depth", video::ECF_D24);
	TextureBufferOutput output(&buffer, {0}, 1);

	for (int frame = 0; frame < 2; ++frame) {
		buffer.reset(context);
		output.reset(context);
		output.activate(context);
		output.activate(context);
	}
	ASSERT_EQ(driver->binds.size(), 4u);
	const u16 everything = video::ECBF_COLOR | video::ECBF_DEPTH | video::ECBF_STENCIL;
	EXPECT_EQ(driver->binds[0].clear_flags, everything);
	EXPECT_EQ(driver->binds[1].clear_flags, video::ECBF_NONE);
	EXPECT_EQ(driver->binds[2].clear_flags, everything);
	EXPECT_EQ(driver->binds[3].clear_flags, video::ECBF_NONE);
	EXPECT_EQ(driver->targets.size(), 1u) << "one engine target, made once";

	video::IRenderTarget *target = driver->targets[0];
	ASSERT_EQ(target->getTexture().size(), 1u);
	EXPECT_EQ(target->getTexture()[0], buffer.getTexture(0));
	EXPECT_EQ(target->getDepthStencil(), buffer.getTexture(1));
	EXPECT_EQ(driver->resizes.back(), core::dimension2d<u32>(400, 300));
}

TEST_F(RenderPipelineTest, ScreenTargetBindsTheWindowAtItsSize)
{
	driver->setScreenSize(1024, 768);
	ScreenTarget screen;
	screen.reset(context);
	screen.activate(context);
	screen.activate(context);
	ASSERT_EQ(driver->binds.size(), 2u);
	EXPECT_EQ(driver->binds[0].target, nullptr);
	EXPECT_NE(driver->binds[0].clear_flags, video::ECBF_NONE);
	EXPECT_EQ(driver->binds[1].clear_flags, video::ECBF_NONE);
	EXPECT_EQ(driver->resizes.back(), core::dimension2d<u32>(1024, 768));
}

// Records what it sees and where it was run.
class PipelineProbeStep : public RenderStep
{
public:
	PipelineProbeStep(std::vector<std::string> *journal, std::string name) :
		m_journal(journal), m_name(std::move(name))
	{
	}
	~PipelineProbeStep() override { m_journal->push_back("~" + m_name); }
	void reset(PipelineContext &context) override
	{
		m_journal->push_back("reset " + m_name + " " + std::to_string(context.target_size.X) +
				"x" + std::to_string(context.target_size.Y));
	}
	void setRenderSource(RenderSource *) override {}
	void setRenderTarget(RenderTarget *target) override { m_target = target; }
	void run(PipelineContext &context) override
	{
		m_journal->push_back("run " + m_name);
		if (m_target)
			m_target->activate(context);
	}

private:
	std::vector<std::string> *m_journal;
	std::string m_name;
	RenderTarget *m_target = nullptr;
};

TEST_F(RenderPipelineTest, ScaledPipelineNarrowsTheSizeForItsObjectsAndRestoresIt)
{
	std::vector<std::string> journal;
	{
		RenderPipeline pipeline;
		pipeline.setScale(v2f(0.5f, 0.5f));
		PipelineProbeStep *first = pipeline.addStep<PipelineProbeStep>(&journal, "first");
		pipeline.createOwned<PipelineProbeStep>(&journal, "unlisted");
		pipeline.addStep(first);
		pipeline.run(context);
		EXPECT_EQ(context.target_size, v2u32(800, 600));
	}
	const std::vector<std::string> expected{"reset first 400x300", "reset unlisted 400x300",
			"run first", "run first", "~unlisted", "~first"};
	EXPECT_EQ(journal, expected);
}

TEST_F(RenderPipelineTest, NestedPipelinesMultiplyTheirScales)
{
	std::vector<std::string> journal;
	RenderPipeline outer;
	outer.setScale(v2f(0.5f, 0.5f));
	RenderPipeline *inner = outer.addStep<RenderPipeline>();
	inner->setScale(v2f(0.5f, 1.0f));
	inner->createOwned<PipelineProbeStep>(&journal, "deep");
	outer.run(context);
	EXPECT_EQ(journal, std::vector<std::string>{"reset deep 200x300"});
	EXPECT_EQ(context.target_size, v2u32(800, 600));
}

TEST_F(RenderPipelineTest, PipelineOutputReachesTheTargetGivenToThePipeline)
{
	std::vector<std::string> journal;
	RenderPipeline pipeline;
	PipelineProbeStep *step = pipeline.addStep<PipelineProbeStep>(&journal, "drawer");
	step->setRenderTarget(pipeline.getOutput());
	EXPECT_THROW(
			{
				try {
					pipeline.run(context);
				} catch (const std::logic_error &e) {
					EXPECT_STREQ(e.what(),
							"Dynamic render target is not configured before activation.");
					throw;
				}
			},
			std::logic_error);
	EXPECT_EQ(context.target_size, v2u32(800, 600));

	ScreenTarget screen;
	pipeline.setRenderTarget(&screen);
	screen.reset(context);
	pipeline.run(context);
	ASSERT_EQ(driver->binds.size(), 1u);
	EXPECT_EQ(driver->binds[0].target, nullptr);
}

TEST_F(RenderPipelineTest, StepsThatRewireAndSwap)
{
	std::vector<std::string> journal;
	RenderPipeline pipeline;
	TextureBuffer *buffer = pipeline.createOwned<TextureBuffer>();
	buffer->setTexture(0, v2u32(1, 1), "exposure_a", video::ECF_A8R8G8B8, true);
	buffer->setTexture(1, v2u32(1, 1), "exposure_b", video::ECF_A8R8G8B8, true);
	auto *output = pipeline.createOwned<TextureBufferOutput>(buffer, 1);
	PipelineProbeStep *step = pipeline.createOwned<PipelineProbeStep>(&journal, "drawer");
	pipeline.addStep<SetRenderTargetStep>(step, output);
	pipeline.addStep(step);
	pipeline.addStep<SwapTexturesStep>(buffer, 0, 1);

	pipeline.run(context);
	video::ITexture *first_a = buffer->getTexture(0);
	video::ITexture *first_b = buffer->getTexture(1);
	pipeline.run(context);
	EXPECT_EQ(buffer->getTexture(0), first_b) << "swapped twice: back where it was";
	EXPECT_EQ(buffer->getTexture(1), first_a);
	ASSERT_EQ(driver->targets.size(), 1u);
	EXPECT_EQ(driver->binds.size(), 2u) << "the step drew into the output each frame";
	EXPECT_EQ(driver->created, 2) << "swapped textures are kept, not remade";
}

} // namespace
