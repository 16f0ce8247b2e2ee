// The per-game frame drawer: the pipeline chosen by 3d_mode (plain,
// anaglyph or a split-screen stereo layout) run once per frame.
#pragma once

#include <memory>
#include <string>

#include "client/render/plain_pipeline.h"
#include "client/render/shadow_renderer.h"
#include "engine/core/matrix4.h"

// Colour planes for the next scene passes, through the override material.
class SetColorMaskStep : public TrivialRenderStep
{
public:
	explicit SetColorMaskStep(u8 color_mask) : m_color_mask(color_mask) {}
	void run(PipelineContext &context) override;

private:
	u8 m_color_mask;
};

class ClearDepthBufferTarget : public RenderTarget
{
public:
	explicit ClearDepthBufferTarget(RenderTarget *upstream) : m_upstream(upstream) {}
	void reset(PipelineContext &context) override {}
	void activate(PipelineContext &context) override;

private:
	RenderTarget *m_upstream;
};

class ConfigureOverrideMaterialTarget : public RenderTarget
{
public:
	ConfigureOverrideMaterialTarget(RenderTarget *upstream, bool enable) :
		m_upstream(upstream), m_enable(enable)
	{
	}
	void activate(PipelineContext &context) override;

private:
	RenderTarget *m_upstream;
	bool m_enable;
};

// Copies one texture of its source to the screen at a share of its size.
class DrawImageStep : public RenderStep
{
public:
	DrawImageStep(u8 texture_index, v2f offset) : m_texture_index(texture_index), m_offset(offset) {}
	void reset(PipelineContext &context) override {}
	void setRenderSource(RenderSource *source) override { m_source = source; }
	void setRenderTarget(RenderTarget *target) override { m_target = target; }
	void run(PipelineContext &context) override;

private:
	u8 m_texture_index;
	v2f m_offset;
	RenderSource *m_source = nullptr;
	RenderTarget *m_target = nullptr;
};

// Moves the camera sideways for one eye; every eye starts from the camera
// as the frame began.
class OffsetCameraStep : public TrivialRenderStep
{
public:
	explicit OffsetCameraStep(float eye_offset);
	explicit OffsetCameraStep(bool right_eye);
	void reset(PipelineContext &context) override;
	void run(PipelineContext &context) override;

	float eyeOffset() const { return m_eye_offset; }
	// 3d_paralax_strength in node sizes, limited to ±0.087 and scaled to
	// units; a value that is no number gives the default.
	static float readParallaxOffset();

private:
	float m_eye_offset;
	core::matrix4 m_base_transform;
	core::matrix4 m_move;
};

struct CreatePipelineResult
{
	v2f virtual_size_scale{1.0f, 1.0f};
	// Null when dynamic shadows are off or the driver cannot draw them.
	std::unique_ptr<ShadowRenderer> shadow_renderer;
	std::unique_ptr<RenderPipeline> pipeline;
};

// map: what the shadow renderer draws into the map shadow map (null: none).
void createPipeline(const std::string &mode, EngineDevice *device, Client *client, Hud *hud,
		CreatePipelineResult &result, IWritableShaderSource *shaders = nullptr,
		ClientMap *map = nullptr);
void populateAnaglyphPipeline(RenderPipeline *pipeline, Client *client,
		IWritableShaderSource *shaders = nullptr);
void populateSideBySidePipeline(RenderPipeline *pipeline, Client *client, bool horizontal,
		bool flipped, v2f &virtual_size_scale, IWritableShaderSource *shaders = nullptr);

class RenderingCore
{
public:
	RenderingCore(EngineDevice *device, Client *client, Hud *hud,
			std::unique_ptr<ShadowRenderer> shadow_renderer, std::unique_ptr<RenderPipeline> pipeline,
			v2f virtual_size_scale,
			RenderFrameServices *frame = nullptr);
	virtual ~RenderingCore();
	RenderingCore(const RenderingCore &) = delete;
	RenderingCore &operator=(const RenderingCore &) = delete;

	void draw(video::SColor clear_color, bool show_hud, bool draw_wield_tool, bool draw_crosshair);
	v2u32 getVirtualSize() const { return m_virtual_size; }
	RenderPipeline *getPipeline() { return m_pipeline.get(); }
	// Null when dynamic shadows are off.
	ShadowRenderer *getShadowRenderer() { return m_shadow_renderer.get(); }

private:
	EngineDevice *m_device;
	Client *m_client;
	Hud *m_hud;
	std::unique_ptr<ShadowRenderer> m_shadow_renderer;
	std::unique_ptr<RenderPipeline> m_pipeline;
	v2f m_virtual_size_scale;
	v2u32 m_virtual_size;
	RenderFrameServices *m_frame;
};
