// The drawing steps every pipeline uses (scene, wielded item, the map's
// post effects, HUD, shadow maps, upscaling), the 3D stage and the plain
// pipeline with its optional undersampling.
#pragma once

#include <memory>

#include "client/render/render_pipeline.h"
#include "engine/core/vector3d.h"

namespace engine::scene
{
class ISceneNode;
}

// What the frame's steps ask of the game above this layer: its camera, HUD
// and map. The game hands one in when it builds the rendering core.
class IWritableShaderSource;
class ClientMap;

class RenderFrameServices
{
public:
	virtual ~RenderFrameServices() = default;

	// The client's shader source, which the post-processing passes need;
	// null leaves post-processing out.
	virtual IWritableShaderSource *shaderSource() { return nullptr; }
	// The client's map, which dynamic shadows draw from; null leaves the
	// map out of the shadow maps.
	virtual ClientMap *clientMap() { return nullptr; }

	// The camera's scene node, moved per eye by the stereo pipelines.
	virtual scene::ISceneNode *cameraNode() = 0;
	virtual v3s16 cameraOffset() = 0;
	virtual void drawWieldedTool() = 0;
	virtual void drawNametags() = 0;

	virtual void drawBlockBounds() = 0;
	virtual void drawSelectionMesh() = 0;
	virtual void resizeHotbar() = 0;
	virtual void drawCrosshair() = 0;
	virtual void drawLuaElements(v3s16 camera_offset, bool hud_hidden) = 0;

	// The colour of the node around the camera over the frame.
	virtual void renderMapPostFx() = 0;
	// Called after the shadow renderer's own update each frame; only called
	// when shadows are on.
	virtual void updateShadowMaps() = 0;
};

class Draw3D : public RenderStep
{
public:
	void setRenderSource(RenderSource *) override {}
	void setRenderTarget(RenderTarget *target) override { m_target = target; }
	void run(PipelineContext &context) override;

private:
	RenderTarget *m_target = nullptr;
};

class DrawWield : public RenderStep
{
public:
	void setRenderSource(RenderSource *) override {}
	void setRenderTarget(RenderTarget *target) override { m_target = target; }
	void run(PipelineContext &context) override;

private:
	RenderTarget *m_target = nullptr;
};

// Draws into whatever is bound: the HUD belongs over the finished image.
class DrawHUD : public RenderStep
{
public:
	void setRenderSource(RenderSource *) override {}
	void setRenderTarget(RenderTarget *) override {}
	void run(PipelineContext &context) override;
};

// The map's post-effect colour as a pipeline step (the map draws it).
class MapPostFxPipelineStep : public TrivialRenderStep
{
public:
	void setRenderTarget(RenderTarget *target) override { m_target = target; }
	void run(PipelineContext &context) override;

private:
	RenderTarget *m_target = nullptr;
};

class RenderShadowMapStep : public TrivialRenderStep
{
public:
	void run(PipelineContext &context) override;
};

// Stretches a low-resolution image over the whole target.
class UpscaleStep : public RenderStep
{
public:
	void setRenderSource(RenderSource *source) override { m_source = source; }
	void setRenderTarget(RenderTarget *target) override { m_target = target; }
	void run(PipelineContext &context) override;

private:
	RenderSource *m_source = nullptr;
	RenderTarget *m_target = nullptr;
};

video::ECOLOR_FORMAT selectColorFormat(video::IVideoDriver *driver);
video::ECOLOR_FORMAT selectDepthFormat(video::IVideoDriver *driver);

// The scene drawing, wrapped in the post-processing chain when that is on.
std::unique_ptr<RenderStep> create3DStage(Client *client, v2f scale,
		IWritableShaderSource *shaders = nullptr);
void populatePlainPipeline(RenderPipeline *pipeline, Client *client,
		IWritableShaderSource *shaders = nullptr);

// The undersampling factor from its setting: 1 unless a number of 2 or
// more, then at most 65535.
u32 readUndersamplingFactor();
