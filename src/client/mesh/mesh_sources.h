// The client's texture and shader sources as the code that draws with them
// sees them. The sources themselves belong to the texture and rendering
// code above; their interfaces live here because block meshes are the
// lowest users (the crack texture, the engine material of a shader), and
// meshes ask from their worker threads.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "engine/video/SColor.h"
#include "engine/video/material_enums.h"

namespace engine::video
{
class ITexture;
}

struct ShaderInfo
{
	std::string name;
	// The engine material type that draws with this shader; an unknown
	// shader gives the empty record, whose type is plain solid.
	s32 material = video::EMT_SOLID;
};

class IShaderSource
{
public:
	virtual ~IShaderSource() = default;
	virtual ShaderInfo getShaderInfo(u32 id) = 0;
	// The engine material of the same shader built with `constant` defined
	// as 1, made on first use (main thread only); `material` itself where
	// there is no such shader.
	virtual s32 getMaterialWith(s32 material, const std::string &constant)
	{
		(void)constant;
		return material;
	}
};

// A texture by name, all the main menu offers.
class ISimpleTextureSource
{
public:
	virtual ~ISimpleTextureSource() = default;
	// The shared texture of a texture string (the caller does not own it),
	// its id stored through id when given; null when the string makes no
	// texture.
	virtual video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) = 0;
	// Whether the texture of that id is still to be made: a source that
	// bounds the work of a frame makes it in a later one, and a caller
	// that keeps the texture asks for it again then.
	virtual bool textureWaits(u32 id)
	{
		(void)id;
		return false;
	}
};

// 256 colours that paletted nodes and items pick from by an 8-bit index.
using Palette = std::vector<video::SColor>;

// The client's registry of textures made from texture strings. Ids are
// dense and stable for the registry's life; 0 is the empty name and no
// texture. Lookups may come from any thread, mesh workers included.
class ITextureSource : public ISimpleTextureSource
{
public:
	using ISimpleTextureSource::getTexture;
	// 0 for the empty name, and when another thread's wait for the main
	// thread times out.
	virtual u32 getTextureId(const std::string &name) = 0;
	// "" for an unknown id.
	virtual std::string getTextureName(u32 id) = 0;
	virtual video::ITexture *getTexture(u32 id) = 0;
	// A new array texture whose layers are the given texture strings.
	virtual video::ITexture *addArrayTexture(const std::vector<std::string> &names,
			u32 *id = nullptr) = 0;
	// Whether mesh textures get the mesh filters (mip-maps or filtering on).
	virtual bool needFilterForMesh() const = 0;
	// Main thread only; null when the image is missing or has no pixels.
	virtual Palette *getPalette(const std::string &name) = 0;
	virtual bool isKnownSourceImage(const std::string &name) = 0;
	// Main thread only: the generated image's size and average colour.
	virtual core::dimension2d<u32> getTextureDimensions(const std::string &name) = 0;
	virtual video::SColor getTextureAverageColor(const std::string &name) = 0;
	// Main thread only: the least alpha of the generated image's pixels;
	// 0 for a missing image, and from a source that does not read images.
	virtual u8 getTextureMinAlpha(const std::string &name)
	{
		(void)name;
		return 0;
	}
	// Keeps generated images while on, so tiles sharing one are made once.
	virtual void setImageCaching(bool enabled) = 0;

	// The texture as meshes draw it, with the filters meshes need.
	video::ITexture *getTextureForMesh(const std::string &name, u32 *id = nullptr)
	{
		if (needFilterForMesh() && !name.empty())
			return getTexture(name + "^[applyfiltersformesh", id);
		return getTexture(name, id);
	}
};
