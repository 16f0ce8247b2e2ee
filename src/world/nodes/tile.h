// The prepared look of one node face: up to two textured layers (the base
// and an overlay) with the material choices the renderer needs. The node
// visuals of a definition hold six of these plus the special tiles; the
// mesh code copies them per face, colours them and groups triangles by
// layer. Textures are borrowed from the texture source, never owned here.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "engine/video/SMaterial.h"

namespace engine::video
{
class ITexture;
}

enum MaterialType : u8
{
	TILE_MATERIAL_BASIC = 0,
	TILE_MATERIAL_ALPHA = 1,
	TILE_MATERIAL_LIQUID_TRANSPARENT = 2,
	TILE_MATERIAL_LIQUID_OPAQUE = 3,
	TILE_MATERIAL_WAVING_LEAVES = 4,
	TILE_MATERIAL_WAVING_PLANTS = 5,
	TILE_MATERIAL_OPAQUE = 6,
	TILE_MATERIAL_WAVING_LIQUID_BASIC = 7,
	TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT = 8,
	TILE_MATERIAL_WAVING_LIQUID_OPAQUE = 9,
	TILE_MATERIAL_PLAIN = 10,
	TILE_MATERIAL_PLAIN_ALPHA = 11,
};

// Bits of TileLayer::material_flags. The crack bit is the mesh code's own
// (a face that shows the digging crack); the others are the tile's.
constexpr u8 MATERIAL_FLAG_BACKFACE_CULLING = 0x01;
constexpr u8 MATERIAL_FLAG_CRACK = 0x02;
constexpr u8 MATERIAL_FLAG_ANIMATION = 0x08;
constexpr u8 MATERIAL_FLAG_TILEABLE_HORIZONTAL = 0x20;
constexpr u8 MATERIAL_FLAG_TILEABLE_VERTICAL = 0x40;

// One frame of an animated layer.
struct FrameSpec
{
	u32 texture_id = 0;
	video::ITexture *texture = nullptr;
};
using TileFrame = FrameSpec;

struct TileLayer
{
	// Layers that draw with the same material: the collector puts their
	// triangles into one buffer. The texture pointer, material type, scale
	// and frames are left out on purpose: the ids already name the texture
	// and shader, and the buffer keeps the first layer's copies.
	bool sameMaterial(const TileLayer &o) const
	{
		return texture_id == o.texture_id && shader_id == o.shader_id &&
				material_flags == o.material_flags && has_color == o.has_color &&
				color == o.color && need_polygon_offset == o.need_polygon_offset;
	}

	bool empty() const { return texture_id == 0 && shader_id == 0; }

	// The layer's texture, culling, clamping and polygon offset on a
	// material. A tileable direction keeps the wrap mode the caller chose:
	// item meshes and block meshes start from different defaults. The
	// layer number (base or overlay) makes no difference.
	void applyMaterialOptions(video::SMaterial &material, int layer = 0) const
	{
		(void)layer;
		material.setTexture(0, texture);
		material.BackfaceCulling = (material_flags & MATERIAL_FLAG_BACKFACE_CULLING) != 0;
		for (u32 i = 0; i < 2; i++) {
			if (!(material_flags & MATERIAL_FLAG_TILEABLE_HORIZONTAL))
				material.Layers[i].WrapU = video::ETC_CLAMP_TO_EDGE;
			if (!(material_flags & MATERIAL_FLAG_TILEABLE_VERTICAL))
				material.Layers[i].WrapV = video::ETC_CLAMP_TO_EDGE;
		}
		if (need_polygon_offset) {
			material.SlopeScale = 1.0f;
			material.DepthBias = 1.0f;
		}
	}

	bool isTransparent() const
	{
		return material_type == TILE_MATERIAL_ALPHA ||
				material_type == TILE_MATERIAL_LIQUID_TRANSPARENT ||
				material_type == TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT ||
				material_type == TILE_MATERIAL_PLAIN_ALPHA;
	}

	video::ITexture *texture = nullptr;
	u32 shader_id = 0;
	u32 texture_id = 0;
	u16 animation_frame_length_ms = 0;
	u16 animation_frame_count = 1;
	// Shared between the copies of a layer; null when not animated.
	std::shared_ptr<std::vector<FrameSpec>> frames;
	// The slice of an array texture, handed to the shaders per vertex.
	u16 texture_layer_idx = 0;
	u8 material_type = TILE_MATERIAL_BASIC;
	u8 material_flags = MATERIAL_FLAG_BACKFACE_CULLING |
			MATERIAL_FLAG_TILEABLE_HORIZONTAL | MATERIAL_FLAG_TILEABLE_VERTICAL;
	// Texture scale of world-aligned tiles.
	u8 scale = 1;
	u8 need_polygon_offset = 0;
	video::SColor color = video::SColor(0xFFFFFFFF);
	// Without a colour of its own the layer takes the node's colour.
	bool has_color = false;
};

constexpr int MAX_TILE_LAYERS = 2;

// What a mesh keeps of an animated layer to turn its frames over time.
struct AnimationInfo
{
	AnimationInfo() = default;
	explicit AnimationInfo(const TileLayer &layer) :
		frame_length_ms(layer.animation_frame_length_ms),
		frame_count(layer.animation_frame_count), frames(layer.frames)
	{}

	// The texture of the frame at animation_time (seconds), null when there
	// are no frames. A frame length of 0 counts as 1 ms. The time wraps
	// through 32 bits of milliseconds like the clock it comes from; a time
	// that is not finite shows frame 0 rather than reaching an undefined
	// conversion.
	video::ITexture *getTexture(f32 animation_time) const
	{
		if (!frames || frame_count == 0 || frames->empty())
			return nullptr;
		const f32 length = frame_length_ms ? (f32)frame_length_ms : 1.0f;
		const f32 ms = animation_time * 1000.0f / length;
		u32 tick = 0;
		if (std::isfinite(ms) && std::fabs(ms) < 9.0e18f)
			tick = (u32)(s64)ms;
		const u32 frame = tick % frame_count;
		return frame < frames->size() ? (*frames)[frame].texture : nullptr;
	}

	// Shows the current frame in texture layer 0; a frame without a
	// texture leaves the material as it was.
	void updateTexture(video::SMaterial &material, f32 animation_time) const
	{
		if (video::ITexture *t = getTexture(animation_time))
			material.setTexture(0, t);
	}

	u16 frame_length_ms = 0;
	u16 frame_count = 1;
	std::shared_ptr<std::vector<FrameSpec>> frames;
};

struct TileSpec
{
	// 1 when the textures follow world coordinates instead of the face.
	u8 world_aligned = 0;
	// Quarter turns of the texture, 0..3.
	u8 rotation = 0;
	TileLayer layers[MAX_TILE_LAYERS];
};
