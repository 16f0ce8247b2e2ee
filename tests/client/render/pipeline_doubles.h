// A driver for the render pipeline's tests: it hands out sized stand-in
// textures and render targets and records every bind, clear and resize;
// and a windowless device over it with a real scene manager and GUI.
#pragma once

#include <set>
#include <vector>

#include "engine/video/IRenderTarget.h"
#include "engine/video/ITexture.h"
#include "tests/client/render/render_doubles.h"

namespace vxtest
{

class PipelineStandInTexture : public video::ITexture
{
public:
	PipelineStandInTexture(const io::path &name, core::dimension2d<u32> size,
			video::ECOLOR_FORMAT format, u8 samples, bool render_target) :
		ITexture(name, video::ETT_2D), samples(samples)
	{
		Size = SourceSize = size;
		ColorFormat = SourceColorFormat = format;
		IsRenderTarget = render_target;
	}
	void *lock(video::E_TEXTURE_LOCK_MODE, u32, u32, video::E_TEXTURE_LOCK_FLAGS) override
	{
		return nullptr;
	}
	void unlock() override {}
	void regenerateMipMapLevels() override {}

	u8 samples;
};

class PipelineStandInTarget : public video::IRenderTarget
{
public:
	void setTextures(video::ITexture *const *textures, u32 count, video::ITexture *depthStencil,
			const video::E_CUBE_SURFACE *, u32) override
	{
		Textures.clear();
		for (u32 i = 0; i < count; ++i)
			Textures.push_back(textures[i]);
		DepthStencil = depthStencil;
	}
};

struct PipelineBind
{
	video::IRenderTarget *target;
	u16 clear_flags;
};

class PipelineRecordingDriver : public RecordingDriver
{
public:
	PipelineRecordingDriver() : RecordingDriver(video::EDT_OPENGL3) {}
	~PipelineRecordingDriver() override
	{
		for (video::IRenderTarget *target : targets)
			target->drop();
	}

	bool queryTextureFormat(video::ECOLOR_FORMAT format) const override
	{
		return !unsupported_formats.count(format);
	}
	video::SDriverLimits getLimits() const override
	{
		video::SDriverLimits limits = RecordingDriver::getLimits();
		limits.MaxTextureSize = max_texture_size;
		return limits;
	}
	video::ITexture *addTexture(const core::dimension2d<u32> &size, const io::path &name,
			video::ECOLOR_FORMAT format) override
	{
		return make(size, name, format, 0, false);
	}
	video::ITexture *addRenderTargetTexture(const core::dimension2d<u32> &size,
			const io::path &name, video::ECOLOR_FORMAT format) override
	{
		return make(size, name, format, 0, true);
	}
	video::ITexture *addRenderTargetTextureMs(const core::dimension2d<u32> &size, u8 msaa,
			const io::path &name, video::ECOLOR_FORMAT format) override
	{
		return make(size, name, format, msaa, true);
	}
	void removeTexture(video::ITexture *texture) override
	{
		++removed;
		live.erase(texture);
		texture->drop();
	}
	video::IRenderTarget *addRenderTarget() override
	{
		targets.push_back(new PipelineStandInTarget());
		return targets.back();
	}
	void removeRenderTarget(video::IRenderTarget *target) override { ++removed_targets; }
	bool setRenderTargetEx(video::IRenderTarget *target, u16 clear_flags, video::SColor,
			f32, u8) override
	{
		binds.push_back({target, clear_flags});
		return true;
	}
	void clearBuffers(u16 flag, video::SColor, f32, u8) override { cleared.push_back(flag); }
	void draw2DImage(const video::ITexture *texture, const core::vector2d<s32> &position,
			bool) override
	{
		images.push_back({texture, core::rect<s32>(position, position)});
	}
	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &destination,
			const core::rect<s32> &, const core::rect<s32> *, const video::SColor *const,
			bool) override
	{
		images.push_back({texture, destination});
	}
	void OnResize(const core::dimension2d<u32> &size) override
	{
		resizes.push_back(size);
		RecordingDriver::OnResize(size);
	}

	std::set<video::ECOLOR_FORMAT> unsupported_formats;
	u32 max_texture_size = 16384;
	bool fail_creation = false;
	int created = 0;
	int removed = 0;
	int removed_targets = 0;
	std::set<video::ITexture *> live;
	std::vector<video::IRenderTarget *> targets;
	std::vector<PipelineBind> binds;
	std::vector<core::dimension2d<u32>> resizes;
	std::vector<u16> cleared;
	struct DrawnImage
	{
		const video::ITexture *texture;
		// For placed images, an empty rectangle at the position.
		core::rect<s32> destination;
	};
	std::vector<DrawnImage> images;

private:
	video::ITexture *make(const core::dimension2d<u32> &size, const io::path &name,
			video::ECOLOR_FORMAT format, u8 samples, bool render_target)
	{
		if (fail_creation)
			return nullptr;
		++created;
		auto *texture = new PipelineStandInTexture(name, size, format, samples, render_target);
		live.insert(texture);
		return texture;
	}
};

class PipelineTestDevice : public WindowlessRenderDevice
{
public:
	PipelineTestDevice(const SEngineCreationParameters &params, video::IVideoDriver *driver) :
		WindowlessRenderDevice(params, driver)
	{
		createGUIAndScene();
	}
};

} // namespace vxtest
