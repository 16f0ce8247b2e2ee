// A texture source for client object tests: one small texture (from the
// driver given) per texture string, and the strings in the order they were
// asked for.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/mesh/mesh_sources.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/ITexture.h"

namespace vxtest
{

// Hands out one small texture per texture string and remembers the
// strings in the order they were asked for.
class RecordingObjectTextures : public ITextureSource
{
public:
	explicit RecordingObjectTextures(video::IVideoDriver *driver) : m_driver(driver) {}

	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		asked.push_back(name);
		if (id)
			*id = 0;
		auto it = m_made.find(name);
		if (it != m_made.end())
			return it->second;
		const core::dimension2d<u32> size = sizeFor(name);
		if (size.Width == 0 || size.Height == 0)
			return nullptr;
		video::ITexture *t = m_driver->addTexture(size, name.c_str());
		m_made[name] = t;
		return t;
	}
	u32 getTextureId(const std::string &) override { return 0; }
	std::string getTextureName(u32) override { return ""; }
	video::ITexture *getTexture(u32) override { return nullptr; }
	video::ITexture *addArrayTexture(const std::vector<std::string> &, u32 *) override
	{
		return nullptr;
	}
	bool needFilterForMesh() const override { return false; }
	Palette *getPalette(const std::string &) override { return nullptr; }
	bool isKnownSourceImage(const std::string &) override { return false; }
	core::dimension2d<u32> getTextureDimensions(const std::string &) override
	{
		return {16, 16};
	}
	video::SColor getTextureAverageColor(const std::string &) override { return {}; }
	void setImageCaching(bool) override {}

	// The texture string a texture was made for, "" for none.
	std::string nameOf(const video::ITexture *texture) const
	{
		for (const auto &[name, t] : m_made)
			if (t == texture)
				return name;
		return "";
	}

	std::vector<std::string> asked;

protected:
	// The size of the texture made for a texture string; an empty size
	// makes none.
	virtual core::dimension2d<u32> sizeFor(const std::string &) const { return {16, 16}; }

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::ITexture *> m_made;
};

} // namespace vxtest
