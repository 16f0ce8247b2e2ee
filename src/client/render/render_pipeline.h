// The frame as a pipeline: small step, source and target objects wired once
// when a game's rendering core is built and run once per frame. Textures the
// steps draw into live in texture buffers that remake them only when their
// definition or the size they follow changes.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "engine/video/EColorFormat.h"
#include "engine/video/SColor.h"

namespace engine
{
class EngineDevice;
namespace video
{
class ITexture;
class IRenderTarget;
class IVideoDriver;
} // namespace video
} // namespace engine

class Client;
class Hud;
class ShadowRenderer;
class RenderFrameServices;

// Everything a step may need while one frame is drawn.
struct PipelineContext
{
	EngineDevice *device = nullptr;
	Client *client = nullptr;
	Hud *hud = nullptr;
	ShadowRenderer *shadow_renderer = nullptr;
	video::SColor clear_color;
	// The size that size-relative textures follow; scaled pipelines narrow it
	// while they run.
	v2u32 target_size;
	bool show_hud = true;
	bool draw_wield_tool = true;
	bool draw_crosshair = true;
	// The game's camera, HUD and map as the steps reach them from this
	// layer; null draws the scene and GUI alone.
	RenderFrameServices *frame = nullptr;
};

// A virtual base, so objects that are at once a source and a step, or
// pipelines inside pipelines, share one part and are deleted through it.
class RenderPipelineObject
{
public:
	virtual ~RenderPipelineObject() = default;
	virtual void reset(PipelineContext &context) {}
};

class RenderSource : virtual public RenderPipelineObject
{
public:
	virtual u8 getTextureCount() = 0;
	virtual video::ITexture *getTexture(u8 index) = 0;
};

// A place to draw into. It is cleared only on its first activation of a
// frame; later activations keep what was drawn.
class RenderTarget : virtual public RenderPipelineObject
{
public:
	void reset(PipelineContext &context) override { m_clear = true; }
	virtual void activate(PipelineContext &context) { m_clear = false; }

protected:
	bool m_clear = true;
};

class RenderStep : virtual public RenderPipelineObject
{
public:
	virtual void setRenderSource(RenderSource *source) = 0;
	virtual void setRenderTarget(RenderTarget *target) = 0;
	virtual void run(PipelineContext &context) = 0;
};

// A step with neither source nor target of its own.
class TrivialRenderStep : public RenderStep
{
public:
	void reset(PipelineContext &context) override {}
	void setRenderSource(RenderSource *source) override {}
	void setRenderTarget(RenderTarget *target) override {}
};

// Forwards to whichever source is configured upstream.
class DynamicSource : public RenderSource
{
public:
	bool isConfigured() const { return m_upstream != nullptr; }
	u8 getTextureCount() override;
	video::ITexture *getTexture(u8 index) override;
	void setRenderSource(RenderSource *value) { m_upstream = value; }

private:
	RenderSource *m_upstream = nullptr;
};

// Forwards to whichever target is configured upstream; activating it
// unconfigured is a wiring fault and throws std::logic_error.
class DynamicTarget : public RenderTarget
{
public:
	bool isConfigured() const { return m_upstream != nullptr; }
	void activate(PipelineContext &context) override;
	void setRenderTarget(RenderTarget *value) { m_upstream = value; }

private:
	RenderTarget *m_upstream = nullptr;
};

// An ordered list of steps, itself a step: it owns the objects made through
// it, runs them with its scale applied to the context's target size and
// draws into whatever target it is given through getOutput().
class RenderPipeline : public RenderStep
{
public:
	RenderPipeline() = default;
	RenderPipeline(const RenderPipeline &) = delete;
	RenderPipeline &operator=(const RenderPipeline &) = delete;
	// Owned objects go in reverse order of creation.
	~RenderPipeline() override;

	void reset(PipelineContext &context) override {}
	void run(PipelineContext &context) override;
	void setRenderSource(RenderSource *source) override;
	void setRenderTarget(RenderTarget *target) override;

	// Appends a step made elsewhere without owning it; a step appended
	// twice runs twice a frame.
	RenderStep *addStep(RenderStep *step)
	{
		m_steps.push_back(step);
		return step;
	}

	template <typename T, typename... Args>
	T *addStep(Args &&...args)
	{
		T *step = createOwned<T>(std::forward<Args>(args)...);
		m_steps.push_back(step);
		return step;
	}

	// Made and owned here, not appended to the steps.
	template <typename T, typename... Args>
	T *createOwned(Args &&...args)
	{
		return own(std::make_unique<T>(std::forward<Args>(args)...));
	}

	template <typename T>
	T *own(std::unique_ptr<T> &&object)
	{
		static_assert(std::is_base_of_v<RenderPipelineObject, T>);
		T *plain = object.get();
		m_objects.emplace_back(std::move(object));
		return plain;
	}

	RenderSource *getInput() { return &m_input; }
	RenderTarget *getOutput() { return &m_output; }
	void setScale(v2f value) { m_scale = value; }
	v2f getScale() const { return m_scale; }
	const std::vector<RenderStep *> &getSteps() const { return m_steps; }

private:
	std::vector<RenderStep *> m_steps;
	std::vector<std::unique_ptr<RenderPipelineObject>> m_objects;
	DynamicSource m_input;
	DynamicTarget m_output;
	v2f m_scale{1.0f, 1.0f};
};

// The off-screen textures of a pipeline, defined by index and (re)made by
// reset when a definition changed, the wanted size changed or a texture is
// missing. A texture that cannot be made throws ShaderException.
class TextureBuffer : public RenderSource
{
public:
	TextureBuffer() = default;
	TextureBuffer(const TextureBuffer &) = delete;
	TextureBuffer &operator=(const TextureBuffer &) = delete;
	~TextureBuffer() override;

	void setTexture(u8 index, v2u32 size, const std::string &name, video::ECOLOR_FORMAT format,
			bool clear = false, u8 msaa = 0);
	void setTexture(u8 index, v2f scale_factor, const std::string &name,
			video::ECOLOR_FORMAT format, bool clear = false, u8 msaa = 0);

	void reset(PipelineContext &context) override;
	u8 getTextureCount() override { return static_cast<u8>(m_textures.size()); }
	video::ITexture *getTexture(u8 index) override;
	// Unchecked: the indexes come from the pipeline's own wiring.
	void swapTextures(u8 texture_a, u8 texture_b);

private:
	struct TextureDefinition
	{
		bool valid = false;
		bool fixed_size = false;
		bool dirty = false;
		bool clear = false;
		v2f scale_factor;
		v2u32 size;
		std::string name;
		video::ECOLOR_FORMAT format = video::ECF_A8R8G8B8;
		u8 msaa = 0;
	};

	TextureDefinition &definitionAt(u8 index);
	// Logs the reason and leaves null when the driver cannot make it.
	video::ITexture *createTexture(const TextureDefinition &definition, v2u32 size);

	video::IVideoDriver *m_driver = nullptr;
	std::vector<TextureDefinition> m_definitions;
	std::vector<video::ITexture *> m_textures;
};

// Some textures of a buffer bound as colour attachments, with an optional
// depth texture; 255 as the depth index means none.
class TextureBufferOutput : public RenderTarget
{
public:
	static constexpr u8 k_no_depth_texture = 255;

	TextureBufferOutput(TextureBuffer *buffer, u8 texture_index);
	TextureBufferOutput(TextureBuffer *buffer, const std::vector<u8> &texture_map,
			u8 depth_stencil);
	TextureBufferOutput(const TextureBufferOutput &) = delete;
	TextureBufferOutput &operator=(const TextureBufferOutput &) = delete;
	~TextureBufferOutput() override;

	void activate(PipelineContext &context) override;
	// Activates the output on the way, so the attachments are current.
	video::IRenderTarget *getEngineRenderTarget(PipelineContext &context);

private:
	TextureBuffer *m_buffer;
	std::vector<u8> m_texture_map;
	u8 m_depth_stencil;
	video::IRenderTarget *m_render_target = nullptr;
	video::IVideoDriver *m_driver = nullptr;
	std::vector<video::ITexture *> m_attachments;
};

// The window's own frame buffer.
class ScreenTarget : public RenderTarget
{
public:
	void reset(PipelineContext &context) override;
	void activate(PipelineContext &context) override;

private:
	v2u32 m_size;
};

// Points a step at another target mid-pipeline, so one step instance can
// draw into several targets in one frame.
class SetRenderTargetStep : public TrivialRenderStep
{
public:
	SetRenderTargetStep(RenderStep *step, RenderTarget *target) : m_step(step), m_target(target) {}
	void run(PipelineContext &context) override;

private:
	RenderStep *m_step;
	RenderTarget *m_target;
};

// Exchanges two textures of a buffer: this frame's result becomes the next
// frame's input.
class SwapTexturesStep : public TrivialRenderStep
{
public:
	SwapTexturesStep(TextureBuffer *buffer, u8 texture_a, u8 texture_b) :
		m_buffer(buffer), m_texture_a(texture_a), m_texture_b(texture_b)
	{
	}
	void run(PipelineContext &context) override;

private:
	TextureBuffer *m_buffer;
	u8 m_texture_a;
	u8 m_texture_b;
};
