// A texture source that knows no texture, for tests and benchmarks of the
// code that only draws with what it gets; a fake overrides the lookups it
// wants to answer.
#pragma once

#include <string>
#include <vector>

#include "client/mesh/mesh_sources.h"

namespace vxtest
{

class TextureSourceStub : public ITextureSource
{
public:
	using ITextureSource::getTexture;
	video::ITexture *getTexture(const std::string &, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		return nullptr;
	}
	u32 getTextureId(const std::string &) override { return 0; }
	std::string getTextureName(u32) override { return ""; }
	video::ITexture *getTexture(u32) override { return nullptr; }
	video::ITexture *addArrayTexture(const std::vector<std::string> &, u32 *) override { return nullptr; }
	bool needFilterForMesh() const override { return false; }
	Palette *getPalette(const std::string &) override { return nullptr; }
	bool isKnownSourceImage(const std::string &) override { return false; }
	core::dimension2d<u32> getTextureDimensions(const std::string &) override { return {}; }
	video::SColor getTextureAverageColor(const std::string &) override { return video::SColor(0); }
	void setImageCaching(bool) override {}
};

} // namespace vxtest
