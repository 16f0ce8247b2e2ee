#include "client/render/plain_pipeline.h"
#include "client/render/shadow_renderer.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "client/render/post_processing.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/os/ITimer.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

namespace
{

std::string plain_pipeline_setting(const char *name, const char *fallback)
{
	return g_settings->exists(name) ? g_settings->get(name) : std::string(fallback);
}

// A decimal number at the start of the text, or the fallback when there is
// none; values past the type's range saturate.
u64 plain_pipeline_leading_number(const std::string &text, u64 fallback)
{
	u64 value = 0;
	const char *begin = text.data();
	const char *end = text.data() + text.size();
	while (begin != end && (*begin == ' ' || *begin == '\t'))
		++begin;
	auto [rest, error] = std::from_chars(begin, end, value);
	if (error == std::errc::result_out_of_range)
		return UINT64_MAX;
	return error == std::errc() ? value : fallback;
}

} // namespace

void Draw3D::run(PipelineContext &context)
{
	if (m_target)
		m_target->activate(context);
	context.device->getSceneManager()->drawAll();
	context.device->getVideoDriver()->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	if (context.show_hud && context.frame) {
		context.frame->drawBlockBounds();
		context.frame->drawSelectionMesh();
	}
}

void DrawWield::run(PipelineContext &context)
{
	if (m_target)
		m_target->activate(context);
	if (!context.draw_wield_tool || !context.frame)
		return;
	// The hand is drawn in a scene of its own: it reads the shadow at the
	// player's eye, so it is dark under a roof and lit in the open wherever
	// the scene's origin (the camera offset) lies.
	ShadowRenderer *shadows = context.shadow_renderer;
	scene::ISceneNode *camera = context.frame->cameraNode();
	if (shadows && camera) {
		const v3f eye = camera->getAbsolutePosition();
		shadows->setHeldItemShadowPoint(&eye);
	}
	context.frame->drawWieldedTool();
	if (shadows)
		shadows->setHeldItemShadowPoint(nullptr);
}

void DrawHUD::run(PipelineContext &context)
{
	if (context.frame) {
		if (context.show_hud) {
			context.frame->resizeHotbar();
			if (context.draw_crosshair)
				context.frame->drawCrosshair();
		}
		context.frame->drawLuaElements(context.frame->cameraOffset(), !context.show_hud);
		if (context.show_hud)
			context.frame->drawNametags();
	}
	context.device->getGUIEnvironment()->drawAll(true);
}

void MapPostFxPipelineStep::run(PipelineContext &context)
{
	if (m_target)
		m_target->activate(context);
	if (context.frame)
		context.frame->renderMapPostFx();
}

void RenderShadowMapStep::run(PipelineContext &context)
{
	// The casters' transforms are brought up to date for the shadow maps;
	// with the shadows' strength at 0 there are no maps to draw, and the
	// scene is animated once, by its own drawing, as without shadows.
	if (!context.shadow_renderer || !context.shadow_renderer->isEnabled())
		return;
	scene::ISceneManager *scene = context.device->getSceneManager();
	scene->getRootSceneNode()->OnAnimate(context.device->getTimer()->getTime());
	context.shadow_renderer->update(nullptr);
	if (context.frame)
		context.frame->updateShadowMaps();
}

void UpscaleStep::run(PipelineContext &context)
{
	video::ITexture *texture = m_source->getTexture(0);
	if (m_target)
		m_target->activate(context);
	if (!texture)
		return;
	const core::dimension2d<u32> &size = texture->getSize();
	context.device->getVideoDriver()->draw2DImage(texture,
			core::rect<s32>(0, 0, context.target_size.X, context.target_size.Y),
			core::rect<s32>(0, 0, size.Width, size.Height), nullptr, nullptr, false);
}

video::ECOLOR_FORMAT selectColorFormat(video::IVideoDriver *driver)
{
	const u64 bits = plain_pipeline_leading_number(
			plain_pipeline_setting("post_processing_texture_bits", "10"), 10);
	if (bits >= 16 && driver->queryTextureFormat(video::ECF_A16B16G16R16F) &&
			driver->queryFeature(video::EVDF_FLOAT_COLOR_BUFFERS))
		return video::ECF_A16B16G16R16F;
	if (bits >= 10 && driver->queryTextureFormat(video::ECF_A2R10G10B10))
		return video::ECF_A2R10G10B10;
	return video::ECF_A8R8G8B8;
}

video::ECOLOR_FORMAT selectDepthFormat(video::IVideoDriver *driver)
{
	if (driver->queryTextureFormat(video::ECF_D24))
		return video::ECF_D24;
	if (driver->queryTextureFormat(video::ECF_D24S8))
		return video::ECF_D24S8;
	return video::ECF_D16;
}

std::unique_ptr<RenderStep> create3DStage(Client *client, v2f scale, IWritableShaderSource *shaders)
{
	auto step3D = std::make_unique<Draw3D>();
	if (!is_yes(plain_pipeline_setting("enable_post_processing", "true")))
		return step3D;
	if (!shaders) {
		// Without the client's shaders there are no passes to run: the scene
		// is drawn as it is, and that is said.
		warningstream << "Post-processing needs the client's shaders; the scene is drawn without it."
				<< std::endl;
		return step3D;
	}
	// With every effect off the chain would draw the scene into a texture
	// and copy it to the screen: on a software rasteriser that costs a
	// quarter of the frame for the same picture.
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	if (driver && !postProcessingChangesImage(driver, scale)) {
		verbosestream << "Post-processing: no effect is on; the scene is drawn to the screen."
				<< std::endl;
		return step3D;
	}
	auto pipeline = std::make_unique<RenderPipeline>();
	RenderStep *scene = pipeline->own(std::move(step3D));
	pipeline->addStep(scene);
	RenderStep *effect = addPostProcessing(pipeline.get(), scene, scale, client, shaders);
	effect->setRenderTarget(pipeline->getOutput());
	return pipeline;
}

u32 readUndersamplingFactor()
{
	const u64 value = plain_pipeline_leading_number(plain_pipeline_setting("undersampling", "1"), 1);
	if (value < 2)
		return 1;
	return static_cast<u32>(std::min<u64>(value, 65535));
}

void populatePlainPipeline(RenderPipeline *pipeline, Client *client, IWritableShaderSource *shaders)
{
	const u32 factor = readUndersamplingFactor();
	const v2f scale(1.0f / factor, 1.0f / factor);
	const bool post_processing = is_yes(plain_pipeline_setting("enable_post_processing", "true"));

	RenderStep *step3D = pipeline->own(create3DStage(client, scale, shaders));
	pipeline->addStep(step3D);
	pipeline->addStep<DrawWield>();
	pipeline->addStep<MapPostFxPipelineStep>();

	RenderStep *final_target_holder = step3D;
	if (factor != 1 && !post_processing) {
		video::IVideoDriver *driver = RenderingEngine::get_video_driver();
		const video::ECOLOR_FORMAT color = driver ? selectColorFormat(driver) : video::ECF_A8R8G8B8;
		const video::ECOLOR_FORMAT depth = driver ? selectDepthFormat(driver) : video::ECF_D16;
		TextureBuffer *buffer = pipeline->createOwned<TextureBuffer>();
		buffer->setTexture(0, scale, "lowres_color", color);
		buffer->setTexture(1, scale, "lowres_depth", depth);
		step3D->setRenderTarget(pipeline->createOwned<TextureBufferOutput>(
				buffer, std::vector<u8>{0}, 1));
		UpscaleStep *upscale = pipeline->addStep<UpscaleStep>();
		upscale->setRenderSource(buffer);
		final_target_holder = upscale;
	}
	final_target_holder->setRenderTarget(pipeline->createOwned<ScreenTarget>());
	pipeline->addStep<DrawHUD>();
}
