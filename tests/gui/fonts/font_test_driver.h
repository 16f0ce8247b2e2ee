// A null driver whose textures keep real pixels (so glyph uploads can be
// read back and their locks counted), with a chosen texture size limit and
// feature answers, that writes down every batched image draw.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/video/null_driver.h"

namespace fonttest
{
using namespace engine;

// A texture over its own memory: lock hands out the pixels.
class PixelTexture : public video::ITexture
{
public:
	PixelTexture(const io::path &name, video::IImage *image) : video::ITexture(name, video::ETT_2D)
	{
		Size = SourceSize = image->getDimension();
		ColorFormat = SourceColorFormat = image->getColorFormat();
		Pitch = image->getPitch();
		pixels.assign(static_cast<const u8 *>(image->getData()),
				static_cast<const u8 *>(image->getData()) + image->getImageDataSizeInBytes());
	}
	void *lock(video::E_TEXTURE_LOCK_MODE, u32, u32, video::E_TEXTURE_LOCK_FLAGS) override
	{
		++locks;
		return pixels.data();
	}
	void unlock() override {}
	void regenerateMipMapLevels() override {}

	u32 alphaAt(u32 x, u32 y) const
	{
		if (ColorFormat == video::ECF_A8R8G8B8) {
			u32 v;
			std::memcpy(&v, pixels.data() + y * Pitch + x * 4, 4);
			return v >> 24;
		}
		u16 v;
		std::memcpy(&v, pixels.data() + y * Pitch + x * 2, 2);
		return (v & 0x8000) ? 255 : 0;
	}

	std::vector<u8> pixels;
	int locks = 0;
};

struct BatchCall
{
	std::string texture;
	std::vector<core::vector2d<s32>> positions;
	std::vector<core::rect<s32>> sources;
	video::SColor color;
	bool has_clip = false;
	bool use_alpha = false;
};

class FontTestDriver : public video::CNullDriver
{
public:
	explicit FontTestDriver(u32 max_texture_size = 0x10000, bool npot = true, bool nsquare = true) :
			video::CNullDriver(nullptr, core::dimension2d<u32>(640, 480)),
			m_max_texture_size(max_texture_size), m_npot(npot), m_nsquare(nsquare)
	{
	}

	bool queryFeature(video::E_VIDEO_DRIVER_FEATURE feature) const override
	{
		if (feature == video::EVDF_TEXTURE_NPOT)
			return m_npot;
		if (feature == video::EVDF_TEXTURE_NSQUARE)
			return m_nsquare;
		return false;
	}
	video::SDriverLimits getLimits() const override
	{
		video::SDriverLimits limits = video::CNullDriver::getLimits();
		limits.MaxTextureSize = m_max_texture_size;
		return limits;
	}
	void draw2DImageBatch(const video::ITexture *texture, const core::array<core::vector2d<s32>> &positions,
			const core::array<core::rect<s32>> &sourceRects, const core::rect<s32> *clipRect,
			video::SColor color, bool useAlpha) override
	{
		BatchCall call;
		call.texture = texture ? texture->getName().getPath().c_str() : "null";
		for (u32 i = 0; i < positions.size(); ++i)
			call.positions.push_back(positions[i]);
		for (u32 i = 0; i < sourceRects.size(); ++i)
			call.sources.push_back(sourceRects[i]);
		call.color = color;
		call.has_clip = clipRect != nullptr;
		call.use_alpha = useAlpha;
		calls.push_back(call);
	}

	void draw2DRectangle(video::SColor color, const core::rect<s32> &pos, const core::rect<s32> *clip) override
	{
		rects.push_back({pos, color});
	}

	std::vector<BatchCall> calls;
	std::vector<std::pair<core::rect<s32>, video::SColor>> rects;

protected:
	video::ITexture *createDeviceDependentTexture(const io::path &name, video::E_TEXTURE_TYPE type,
			const core::array<video::IImage *> &images) override
	{
		if (type != video::ETT_2D || images.size() == 0 || !images[0])
			return nullptr;
		return new PixelTexture(name, images[0]);
	}

private:
	u32 m_max_texture_size;
	bool m_npot;
	bool m_nsquare;
};

} // namespace fonttest
