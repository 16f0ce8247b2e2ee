// The post-processing chain: the scene drawn into textures, then full-screen
// shader passes for multisample resolve, bloom, volumetric light, automatic
// exposure and FXAA, combined by the second stage.
#pragma once

#include <vector>

#include "client/render/render_pipeline.h"
#include "engine/video/SMaterial.h"

class IWritableShaderSource;

// One full-screen pass of a post-processing shader over textures of its
// source, one per material layer.
class PostProcessingStep : public RenderStep
{
public:
	PostProcessingStep(IWritableShaderSource *shaders, u32 shader_id,
			const std::vector<u8> &texture_map);
	void reset(PipelineContext &context) override {}
	void setRenderSource(RenderSource *source) override { m_source = source; }
	void setRenderTarget(RenderTarget *target) override { m_target = target; }
	void run(PipelineContext &context) override;
	void setBilinearFilter(u8 layer, bool on);

	u32 shaderId() const { return m_shader_id; }
	const std::vector<u8> &textureMap() const { return m_texture_map; }
	RenderTarget *target() const { return m_target; }
	const video::SMaterial &material() const { return m_material; }

private:
	IWritableShaderSource *m_shaders;
	u32 m_shader_id;
	std::vector<u8> m_texture_map;
	RenderSource *m_source = nullptr;
	RenderTarget *m_target = nullptr;
	video::SMaterial m_material;
};

class ResolveMSAAStep : public TrivialRenderStep
{
public:
	ResolveMSAAStep(TextureBufferOutput *msaa_target, TextureBufferOutput *resolved_target) :
		m_msaa_target(msaa_target), m_resolved_target(resolved_target)
	{
	}
	void run(PipelineContext &context) override;

private:
	TextureBufferOutput *m_msaa_target;
	TextureBufferOutput *m_resolved_target;
};

// Whether the chain would change the scene's image: an effect the driver
// can do is on (bloom, auto exposure, anti-aliasing, FXAA, tone mapping) or
// the scene is drawn at another scale. With none, the final pass would only
// copy the scene from its texture to the screen.
bool postProcessingChangesImage(video::IVideoDriver *driver, v2f scale);

// Builds the chain behind step3D and returns its last pass, which the
// caller gives a target. Effects the driver cannot do are left out, said
// once each.
RenderStep *addPostProcessing(RenderPipeline *pipeline, RenderStep *step3D, v2f scale,
		Client *client, IWritableShaderSource *shaders);
