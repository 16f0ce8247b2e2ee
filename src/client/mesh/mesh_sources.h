// What block meshes take from the client's texture and shader sources.
// The sources themselves belong to the texture and rendering code; meshes
// only ask them for the crack texture and for the engine material of a
// shader. Both calls may come from mesh worker threads.
#pragma once

#include <string>

#include "base/system/types.h"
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
};

class ITextureSource
{
public:
	virtual ~ITextureSource() = default;
	// The shared texture of an image name; the caller does not own it.
	virtual video::ITexture *getTexture(const std::string &name) = 0;
	// The texture as meshes draw it, with the filters meshes need.
	virtual video::ITexture *getTextureForMesh(const std::string &name) = 0;
};
