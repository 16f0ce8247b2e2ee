// From a node definition's tile description to a render-ready tile layer:
// the texture (shared from a pre-loaded array texture when one holds it),
// world-aligned scale, material kind and flags, colour, animation frames
// and shader. Also the node shader of node-like items and objects that
// have no tile. Main thread only: the texture and shader sources are.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/system/types.h"
#include "client/mesh/mesh_sources.h"
#include "engine/video/SColor.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/tile.h"

namespace engine::video
{
class ITexture;
class SMaterial;
} // namespace engine::video

// What tiles ask of the shader source: the id of a node shader for a tile
// material kind, and the engine material of an id. The game's shader
// source answers; without one the game hands none in and tiles get no
// shader.
class INodeShaderSource
{
public:
	virtual ~INodeShaderSource() = default;
	// The shader name with MATERIAL_TYPE, the draw type and the array
	// texture feature (skinning off); 0 when it cannot be made.
	virtual u32 getNodeShader(const std::string &name, MaterialType material_type,
			NodeDrawType drawtype, bool array_texture) = 0;
	virtual ShaderInfo getShaderInfo(u32 id) = 0;
	// Whether the shaders can sample array textures.
	virtual bool supportsSampler2DArray() const = 0;
};

// One still texture made ahead as a layer of an array texture.
struct PreLoadedTexture
{
	video::ITexture *texture = nullptr;
	u32 texture_id = 0;
	u16 layer = 0;
	bool used = false;
};

// The array-texture layers of one node visuals pass, by texture string,
// and the strings tiles asked for that were not among them.
struct PreLoadedTextures
{
	std::unordered_map<std::string, PreLoadedTexture> textures;
	std::unordered_set<std::string> missed;
};

struct TileAttribContext
{
	ITextureSource *tsrc = nullptr;
	PreLoadedTextures *preloaded = nullptr;
	// The node definition's colour, for tiles without their own.
	video::SColor base_color;
	TextureSettings tsettings;
};

// The shader of a layer, given whether its texture is an array texture.
using TileShaderGetter = std::function<u32(bool array_texture)>;

// Fills layer from tiledef; nothing at all for an empty texture name. tile
// is the tile holding the layer (its world alignment decides the scale).
void fillTileAttribs(TileLayer *layer, const TileAttribContext &context,
		const TileSpec &tile, const TileDef &tiledef, MaterialType material_type,
		const TileShaderGetter &get_shader);

// The frames of an animated texture string (one frame for a still one),
// each made for meshes; empty when the image is missing or the animation
// yields no frame. frame_length_ms receives the length of one frame.
std::vector<FrameSpec> createAnimationFrames(ITextureSource *tsrc, const std::string &name,
		const TileAnimationParams &animation, int &frame_length_ms);

// Sets material's type to the node shader of name for an object or item
// without a tile: the material kind follows alpha_mode (an opaque overlay,
// layer 1, draws as basic), array textures when the material's first
// texture is one.
void getAdHocNodeShader(video::SMaterial &material, INodeShaderSource *shader_source,
		const std::string &name, AlphaMode alpha_mode, int layer);
