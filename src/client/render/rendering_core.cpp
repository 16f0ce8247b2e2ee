#include "client/render/rendering_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/SOverrideMaterial.h"

namespace
{

// The scene passes a colour mask reaches: sky box, solid, transparent and
// transparent effects.
constexpr u16 k_color_mask_scene_passes = 4 | 8 | 16 | 32;

} // namespace

void SetColorMaskStep::run(PipelineContext &context)
{
	video::SOverrideMaterial &override_material =
			context.device->getVideoDriver()->getOverrideMaterial();
	override_material.EnableProps = 0;
	override_material.Enabled = false;
	override_material.MaterialTypes.clear();
	std::fill(std::begin(override_material.EnableLayerProps),
			std::end(override_material.EnableLayerProps), false);
	std::fill(std::begin(override_material.EnableTextures),
			std::end(override_material.EnableTextures), false);
	std::fill(std::begin(override_material.EnableLayers), std::end(override_material.EnableLayers),
			false);
	override_material.Material.ColorMask = static_cast<video::E_COLOR_PLANE>(m_color_mask);
	override_material.EnableProps = 1u << video::EMP_COLOR_MASK;
	override_material.EnablePasses = k_color_mask_scene_passes;
}

void ClearDepthBufferTarget::activate(PipelineContext &context)
{
	m_upstream->activate(context);
	context.device->getVideoDriver()->clearBuffers(video::ECBF_DEPTH,
			video::SColor(0xFF000000), 1.0f, 0);
}

void ConfigureOverrideMaterialTarget::activate(PipelineContext &context)
{
	m_upstream->activate(context);
	context.device->getVideoDriver()->getOverrideMaterial().Enabled = m_enable;
}

void DrawImageStep::run(PipelineContext &context)
{
	if (m_target)
		m_target->activate(context);
	video::IVideoDriver *driver = context.device->getVideoDriver();
	video::ITexture *texture = m_source->getTexture(m_texture_index);
	if (!texture)
		return;
	const core::dimension2d<u32> &screen = driver->getScreenSize();
	const core::vector2d<s32> position(static_cast<s32>(screen.Width * m_offset.X),
			static_cast<s32>(screen.Height * m_offset.Y));
	driver->draw2DImage(texture, position, false);
}

float OffsetCameraStep::readParallaxOffset()
{
	float strength = 0.025f;
	if (g_settings->exists("3d_paralax_strength")) {
		const std::string text = g_settings->get("3d_paralax_strength");
		char *end = nullptr;
		const float value = std::strtof(text.c_str(), &end);
		if (end != text.c_str() && std::isfinite(value))
			strength = value;
	}
	// Node size: 10 units.
	return std::clamp(strength, -0.087f, 0.087f) * 10.0f;
}

OffsetCameraStep::OffsetCameraStep(float eye_offset) : m_eye_offset(eye_offset)
{
	m_move.setTranslation(v3f(eye_offset, 0.0f, 0.0f));
}

OffsetCameraStep::OffsetCameraStep(bool right_eye)
{
	const float offset = readParallaxOffset();
	m_eye_offset = right_eye ? offset : -offset;
	m_move.setTranslation(v3f(m_eye_offset, 0.0f, 0.0f));
}

void OffsetCameraStep::reset(PipelineContext &context)
{
	if (context.frame)
		if (scene::ISceneNode *camera = context.frame->cameraNode())
			m_base_transform = camera->getRelativeTransformation();
}

void OffsetCameraStep::run(PipelineContext &context)
{
	if (!context.frame)
		return;
	if (scene::ISceneNode *camera = context.frame->cameraNode())
		camera->setPosition((m_base_transform * m_move).getTranslation());
}

void populateAnaglyphPipeline(RenderPipeline *pipeline, Client *client, IWritableShaderSource *shaders)
{
	RenderStep *step3D = pipeline->own(create3DStage(client, v2f(1.0f, 1.0f), shaders));
	auto *screen = pipeline->createOwned<ScreenTarget>();
	auto *clear_depth = pipeline->createOwned<ClearDepthBufferTarget>(screen);
	auto *override_on = pipeline->createOwned<ConfigureOverrideMaterialTarget>(clear_depth, true);
	step3D->setRenderTarget(override_on);

	pipeline->addStep<OffsetCameraStep>(false);
	pipeline->addStep<SetColorMaskStep>(static_cast<u8>(video::ECP_RED));
	pipeline->addStep(step3D);

	pipeline->addStep<OffsetCameraStep>(true);
	pipeline->addStep<SetColorMaskStep>(static_cast<u8>(video::ECP_GREEN | video::ECP_BLUE));
	pipeline->addStep(step3D);

	pipeline->addStep<OffsetCameraStep>(0.0f);
	pipeline->addStep<SetColorMaskStep>(static_cast<u8>(video::ECP_ALL));

	pipeline->addStep<DrawWield>();
	pipeline->addStep<MapPostFxPipelineStep>();
	pipeline->addStep<DrawHUD>();
}

void populateSideBySidePipeline(RenderPipeline *pipeline, Client *client, bool horizontal,
		bool flipped, v2f &virtual_size_scale, IWritableShaderSource *shaders)
{
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const video::ECOLOR_FORMAT color = selectColorFormat(driver);
	const video::ECOLOR_FORMAT depth = selectDepthFormat(driver);

	virtual_size_scale = horizontal ? v2f(1.0f, 0.5f) : v2f(0.5f, 1.0f);
	const v2f scale = virtual_size_scale;

	TextureBuffer *buffer = pipeline->createOwned<TextureBuffer>();
	buffer->setTexture(0, scale, "3d_render_left", color);
	buffer->setTexture(1, scale, "3d_render_right", color);
	buffer->setTexture(2, scale, "3d_depthmap_sidebyside", depth);

	RenderStep *step3D = pipeline->own(create3DStage(client, scale, shaders));

	const bool eyes[2] = {flipped, !flipped};
	for (u8 eye = 0; eye < 2; ++eye) {
		pipeline->addStep<OffsetCameraStep>(eyes[eye]);
		auto *output = pipeline->createOwned<TextureBufferOutput>(
				buffer, std::vector<u8>{eye}, 2);
		pipeline->addStep<SetRenderTargetStep>(step3D, output);
		pipeline->addStep(step3D);
		pipeline->addStep<DrawWield>();
		pipeline->addStep<MapPostFxPipelineStep>();
		pipeline->addStep<DrawHUD>();
	}

	pipeline->addStep<OffsetCameraStep>(0.0f);

	auto *screen = pipeline->createOwned<ScreenTarget>();
	const v2f second_offset = horizontal ? v2f(0.0f, 0.5f) : v2f(0.5f, 0.0f);
	for (u8 eye = 0; eye < 2; ++eye) {
		DrawImageStep *image = pipeline->addStep<DrawImageStep>(
				eye, eye == 0 ? v2f(0.0f, 0.0f) : second_offset);
		image->setRenderSource(buffer);
		image->setRenderTarget(screen);
	}
}

void createPipeline(const std::string &mode, EngineDevice *device, Client *client, Hud *hud,
		CreatePipelineResult &result, IWritableShaderSource *shaders, ClientMap *map)
{
	result.shadow_renderer = createShadowRenderer(device, map, shaders);
	result.virtual_size_scale = v2f(1.0f, 1.0f);
	result.pipeline = std::make_unique<RenderPipeline>();
	RenderPipeline *pipeline = result.pipeline.get();
	if (result.shadow_renderer)
		pipeline->addStep<RenderShadowMapStep>();

	if (mode == "none") {
		populatePlainPipeline(pipeline, client, shaders);
	} else if (mode == "anaglyph") {
		populateAnaglyphPipeline(pipeline, client, shaders);
	} else if (mode == "sidebyside") {
		populateSideBySidePipeline(pipeline, client, false, false, result.virtual_size_scale, shaders);
	} else if (mode == "topbottom") {
		populateSideBySidePipeline(pipeline, client, true, false, result.virtual_size_scale, shaders);
	} else if (mode == "crossview") {
		populateSideBySidePipeline(pipeline, client, false, true, result.virtual_size_scale, shaders);
	} else {
		errorstream << "Invalid rendering mode: " << mode << std::endl;
		populatePlainPipeline(pipeline, client, shaders);
	}
}

RenderingCore::RenderingCore(EngineDevice *device, Client *client, Hud *hud,
		std::unique_ptr<ShadowRenderer> shadow_renderer, std::unique_ptr<RenderPipeline> pipeline,
		v2f virtual_size_scale, RenderFrameServices *frame) :
	m_device(device), m_client(client), m_hud(hud), m_shadow_renderer(std::move(shadow_renderer)),
	m_pipeline(std::move(pipeline)), m_virtual_size_scale(virtual_size_scale),
	m_virtual_size(0, 0), m_frame(frame)
{
	// Casting nodes made from now on (the wielded item, object visuals)
	// find the renderer here.
	if (m_shadow_renderer)
		setShadowCasterList(m_shadow_renderer.get());
}

RenderingCore::~RenderingCore()
{
	m_pipeline.reset();
	if (m_shadow_renderer && getShadowCasterList() == m_shadow_renderer.get())
		setShadowCasterList(nullptr);
	m_shadow_renderer.reset();
}

void RenderingCore::draw(video::SColor clear_color, bool show_hud, bool draw_wield_tool,
		bool draw_crosshair)
{
	const core::dimension2d<u32> &screen = m_device->getVideoDriver()->getScreenSize();
	m_virtual_size = v2u32(static_cast<u32>(screen.Width * m_virtual_size_scale.X),
			static_cast<u32>(screen.Height * m_virtual_size_scale.Y));

	PipelineContext context;
	context.device = m_device;
	context.client = m_client;
	context.hud = m_hud;
	context.shadow_renderer = m_shadow_renderer.get();
	context.clear_color = clear_color;
	context.target_size = v2u32(screen.Width, screen.Height);
	context.show_hud = show_hud;
	context.draw_wield_tool = draw_wield_tool;
	context.draw_crosshair = draw_crosshair;
	context.frame = m_frame;

	m_pipeline->reset(context);
	m_pipeline->run(context);
}
