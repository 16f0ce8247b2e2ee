// The null driver with textures that keep their pixels in memory: lock
// reads and writes them, array textures are made, and the feature answers
// and a failing lock can be chosen. Enough to see what the texture source
// and the GUI scaling cache upload without a window.
#pragma once

#include <cstring>
#include <vector>

#include "engine/io/IFileSystem.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"

namespace vxtest
{

class MemoryTexture : public video::ITexture
{
public:
	MemoryTexture(const io::path &name, video::E_TEXTURE_TYPE type,
			const core::array<video::IImage *> &images, const bool *lock_fails) :
		video::ITexture(name, type), m_lock_fails(lock_fails)
	{
		video::IImage *first = images[0];
		SourceSize = Size = first->getDimension();
		SourceColorFormat = ColorFormat = first->getColorFormat();
		Pitch = first->getPitch();
		m_layer_bytes = first->getImageDataSizeInBytes();
		m_layers = images.size();
		m_pixels.resize(size_t(m_layer_bytes) * m_layers);
		for (u32 i = 0; i < images.size(); ++i)
			std::memcpy(m_pixels.data() + size_t(i) * m_layer_bytes, images[i]->getData(), m_layer_bytes);
	}
	void *lock(video::E_TEXTURE_LOCK_MODE, u32 mipmapLevel, u32 layer, video::E_TEXTURE_LOCK_FLAGS) override
	{
		if (*m_lock_fails || mipmapLevel != 0 || layer >= m_layers)
			return nullptr;
		return m_pixels.data() + size_t(layer) * m_layer_bytes;
	}
	void unlock() override {}
	void regenerateMipMapLevels() override {}
	u32 layers() const { return m_layers; }
	// The first pixel of a layer as an ARGB word.
	u32 firstPixel(u32 layer = 0) const
	{
		u32 value;
		std::memcpy(&value, m_pixels.data() + size_t(layer) * m_layer_bytes, 4);
		return value;
	}

private:
	const bool *m_lock_fails;
	std::vector<u8> m_pixels;
	u32 m_layer_bytes = 0;
	u32 m_layers = 0;
};

class MemoryTextureDriver : public video::CNullDriver
{
public:
	explicit MemoryTextureDriver(io::IFileSystem *fs, bool npot = true) :
		video::CNullDriver(fs, core::dimension2d<u32>(256, 256)), m_npot(npot)
	{}
	bool queryFeature(video::E_VIDEO_DRIVER_FEATURE feature) const override
	{
		return feature == video::EVDF_TEXTURE_NPOT && m_npot;
	}
	void setLockFails(bool fails) { m_lock_fails = fails; }
	void setMaxTextureSize(u32 side) { m_max_texture_side = side; }
	video::SDriverLimits getLimits() const override
	{
		video::SDriverLimits limits = video::CNullDriver::getLimits();
		if (m_max_texture_side)
			limits.MaxTextureSize = m_max_texture_side;
		return limits;
	}

	// Every draw2DImage with a destination rectangle, in order.
	struct Draw
	{
		const video::ITexture *texture;
		core::rect<s32> dest, source;
	};
	std::vector<Draw> draws;
	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &destRect,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect,
			const video::SColor *const colors, bool useAlphaChannelOfTexture) override
	{
		draws.push_back({texture, destRect, sourceRect});
	}
	using video::CNullDriver::draw2DImage;

protected:
	video::ITexture *createDeviceDependentTexture(const io::path &name, video::E_TEXTURE_TYPE type,
			const core::array<video::IImage *> &images) override
	{
		if (images.size() == 0 || !images[0])
			return nullptr;
		return new MemoryTexture(name, type, images, &m_lock_fails);
	}

private:
	bool m_npot;
	bool m_lock_fails = false;
	u32 m_max_texture_side = 0;
};

// A driver over its own file system, dropped with it.
class MemoryDriverHolder
{
public:
	explicit MemoryDriverHolder(bool npot = true) :
		m_fs(io::createFileSystem()), m_driver(new MemoryTextureDriver(m_fs, npot))
	{}
	~MemoryDriverHolder()
	{
		m_driver->drop();
		m_fs->drop();
	}
	MemoryDriverHolder(const MemoryDriverHolder &) = delete;
	MemoryDriverHolder &operator=(const MemoryDriverHolder &) = delete;
	MemoryTextureDriver *operator->() const { return m_driver; }
	MemoryTextureDriver *get() const { return m_driver; }

private:
	io::IFileSystem *m_fs;
	MemoryTextureDriver *m_driver;
};

} // namespace vxtest
