// Stand-ins for the node visuals tests: a texture source whose images are
// sizes by name (a derived texture string takes the size of its first
// image) and that records what it was asked, textures that are only a
// name, a size and a type, and a shader table that hands out one id per
// distinct request and records every request.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/textures/tile_attribs.h"
#include "engine/video/ITexture.h"

namespace vxtest
{

class StubTileTexture : public video::ITexture
{
public:
	StubTileTexture(const std::string &name, video::E_TEXTURE_TYPE type,
			core::dimension2d<u32> size) :
		video::ITexture(name.c_str(), type)
	{
		SourceSize = Size = size;
	}
	void *lock(video::E_TEXTURE_LOCK_MODE, u32, u32, video::E_TEXTURE_LOCK_FLAGS) override
	{
		return nullptr;
	}
	void unlock() override {}
	void regenerateMipMapLevels() override {}
};

class TileTextureTable : public ITextureSource
{
public:
	~TileTextureTable() override
	{
		for (auto &t : m_textures)
			t->drop();
	}

	// Image sizes by source image name.
	std::map<std::string, core::dimension2d<u32>> images;
	std::map<std::string, Palette> palettes;
	bool filter_for_mesh = false;
	// addArrayTexture answers null for a batch holding this name.
	std::string failing_array_layer;

	std::vector<std::string> texture_requests;
	std::vector<std::vector<std::string>> array_batches;
	std::vector<std::string> average_color_requests;
	std::vector<bool> image_caching_calls;

	core::dimension2d<u32> sizeOf(const std::string &name) const
	{
		const std::string base = name.substr(0, name.find('^'));
		auto it = images.find(base);
		return it == images.end() ? core::dimension2d<u32>(0, 0) : it->second;
	}

	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		texture_requests.push_back(name);
		const u32 found = getTextureId(name);
		if (id)
			*id = found;
		return found ? m_textures[found - 1] : nullptr;
	}
	u32 getTextureId(const std::string &name) override
	{
		auto it = m_ids.find(name);
		if (it != m_ids.end())
			return it->second;
		const core::dimension2d<u32> size = sizeOf(name);
		if (size.Width == 0 || size.Height == 0)
			return 0;
		m_textures.push_back(new StubTileTexture(name, video::ETT_2D, size));
		return m_ids[name] = (u32)m_textures.size();
	}
	std::string getTextureName(u32 id) override
	{
		return id && id <= m_textures.size() ? m_textures[id - 1]->getName().getPath().c_str()
											 : "";
	}
	video::ITexture *getTexture(u32 id) override
	{
		return id && id <= m_textures.size() ? m_textures[id - 1] : nullptr;
	}
	video::ITexture *addArrayTexture(const std::vector<std::string> &names, u32 *id) override
	{
		array_batches.push_back(names);
		for (const std::string &n : names) {
			if (n == failing_array_layer)
				return nullptr;
		}
		m_textures.push_back(new StubTileTexture("array:" + std::to_string(array_batches.size()),
				video::ETT_2D_ARRAY, sizeOf(names.at(0))));
		if (id)
			*id = (u32)m_textures.size();
		return m_textures.back();
	}
	bool needFilterForMesh() const override { return filter_for_mesh; }
	Palette *getPalette(const std::string &name) override
	{
		auto it = palettes.find(name);
		return it == palettes.end() ? nullptr : &it->second;
	}
	bool isKnownSourceImage(const std::string &name) override { return images.count(name) != 0; }
	core::dimension2d<u32> getTextureDimensions(const std::string &name) override
	{
		return sizeOf(name);
	}
	video::SColor getTextureAverageColor(const std::string &name) override
	{
		average_color_requests.push_back(name);
		return video::SColor(0xff102030);
	}
	// The least alpha of a texture string's image, by the whole string;
	// 0 for one not listed.
	std::map<std::string, u8> min_alphas;
	u8 getTextureMinAlpha(const std::string &name) override
	{
		auto it = min_alphas.find(name);
		return it == min_alphas.end() ? 0 : it->second;
	}
	void setImageCaching(bool enabled) override { image_caching_calls.push_back(enabled); }

private:
	std::vector<video::ITexture *> m_textures;
	std::map<std::string, u32> m_ids;
};

struct NodeShaderRequest
{
	std::string name;
	MaterialType material_type;
	NodeDrawType drawtype;
	bool array_texture;

	auto key() const { return std::make_tuple(name, material_type, array_texture); }
};

// Ids from 1 in order of first request; the engine material of id n is
// 100 + n. Like the game's shader source, the draw type is recorded but
// does not make a shader of its own.
class NodeShaderTable : public INodeShaderSource
{
public:
	bool arrays_supported = true;
	std::vector<NodeShaderRequest> requests;

	u32 getNodeShader(const std::string &name, MaterialType material_type,
			NodeDrawType drawtype, bool array_texture) override
	{
		NodeShaderRequest r{name, material_type, drawtype, array_texture};
		requests.push_back(r);
		for (size_t i = 0; i < m_known.size(); i++) {
			if (m_known[i].key() == r.key())
				return (u32)i + 1;
		}
		m_known.push_back(r);
		return (u32)m_known.size();
	}
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		if (id && id <= m_known.size()) {
			info.name = m_known[id - 1].name;
			info.material = 100 + (s32)id;
		}
		return info;
	}
	bool supportsSampler2DArray() const override { return arrays_supported; }
	// The request behind an id.
	const NodeShaderRequest &request(u32 id) const { return m_known.at(id - 1); }

private:
	std::vector<NodeShaderRequest> m_known;
};

} // namespace vxtest
