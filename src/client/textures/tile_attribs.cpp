#include "client/textures/tile_attribs.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "base/system/log.h"
#include "engine/video/ITexture.h"
#include "engine/video/SMaterial.h"

namespace
{

const char *const k_mesh_filter_suffix = "^[applyfiltersformesh";

bool is_array_texture(const video::ITexture *texture)
{
	return texture && texture->getType() == video::ETT_2D_ARRAY;
}

u8 world_aligned_scale(const TileAttribContext &context, const TileSpec &tile,
		const TileDef &tiledef, core::dimension2d<u32> size)
{
	if (!tile.world_aligned)
		return 1;
	const AutoScale mode = context.tsettings.autoscale_mode;
	if (mode == AUTOSCALE_FORCE || (mode == AUTOSCALE_ENABLE && tiledef.scale == 0)) {
		// A setting of 0 or less would divide by nothing; one pixel per
		// node is the smallest size that means anything.
		const f32 node_size = std::max(1.0f, (f32)context.tsettings.texture_min_size);
		const f32 smaller = (f32)std::min(size.Width, size.Height);
		const f32 scale = std::max(node_size, smaller) / node_size;
		return (u8)std::min(255.0f, scale);
	}
	return tiledef.scale ? tiledef.scale : 1;
}

} // namespace

std::vector<FrameSpec> createAnimationFrames(ITextureSource *tsrc, const std::string &name,
		const TileAnimationParams &animation, int &frame_length_ms)
{
	frame_length_ms = 0;
	std::vector<FrameSpec> frames;
	if (name.empty())
		return frames;

	if (animation.type == TAT_NONE) {
		FrameSpec frame;
		frame.texture = tsrc->getTextureForMesh(name, &frame.texture_id);
		frames.push_back(frame);
		return frames;
	}

	const core::dimension2d<u32> size = tsrc->getTextureDimensions(name);
	if (size.Width == 0 || size.Height == 0)
		return frames;

	int count = 1;
	int length = 0;
	if (animation.type == TAT_VERTICAL_FRAMES || animation.type == TAT_SHEET_2D) {
		// A frame height that rounds to 0 (aspect_w far above what the
		// image allows) gives a count of 0 here, never a division by zero.
		animation.determineParams(v2u32(size.Width, size.Height), &count, &length, nullptr);
	}
	if (count <= 0)
		return frames;
	// Every frame is a texture of its own: a count past one frame per pixel
	// or past what a layer records is a definition error, not a reason to
	// make millions of textures.
	if ((u64)count > (u64)size.Width * size.Height || count > UINT16_MAX) {
		warningstream << "createAnimationFrames: \"" << name << "\" asks for " << count
				<< " frames of a " << size.Width << "x" << size.Height
				<< " image; drawn still" << std::endl;
		return frames;
	}
	frame_length_ms = std::clamp(length, 0, (int)UINT16_MAX);

	frames.resize(count);
	for (int i = 0; i < count; i++) {
		std::ostringstream frame_name;
		frame_name << name;
		animation.getTextureModifer(frame_name, v2u32(size.Width, size.Height), i);
		frames[i].texture = tsrc->getTextureForMesh(frame_name.str(), &frames[i].texture_id);
	}
	return frames;
}

void fillTileAttribs(TileLayer *layer, const TileAttribContext &context,
		const TileSpec &tile, const TileDef &tiledef, MaterialType material_type,
		const TileShaderGetter &get_shader)
{
	if (tiledef.name.empty())
		return;
	ITextureSource *tsrc = context.tsrc;

	std::string lookup_name = tiledef.name;
	if (tsrc->needFilterForMesh())
		lookup_name += k_mesh_filter_suffix;

	core::dimension2d<u32> size = tsrc->getTextureDimensions(lookup_name);
	if (size.Width == 0 || size.Height == 0)
		size = core::dimension2d<u32>(1, 1);

	layer->scale = world_aligned_scale(context, tile, tiledef, size);
	layer->material_type = material_type;

	layer->material_flags = 0;
	if (tiledef.backface_culling)
		layer->material_flags |= MATERIAL_FLAG_BACKFACE_CULLING;
	if (tiledef.animation.type != TAT_NONE)
		layer->material_flags |= MATERIAL_FLAG_ANIMATION;
	if (tiledef.tileable_horizontal)
		layer->material_flags |= MATERIAL_FLAG_TILEABLE_HORIZONTAL;
	if (tiledef.tileable_vertical)
		layer->material_flags |= MATERIAL_FLAG_TILEABLE_VERTICAL;

	layer->has_color = tiledef.has_color;
	layer->color = tiledef.has_color ? tiledef.color : context.base_color;

	bool animated = false;
	if (layer->material_flags & MATERIAL_FLAG_ANIMATION) {
		int frame_length_ms = 0;
		std::vector<FrameSpec> frames = createAnimationFrames(
				tsrc, tiledef.name, tiledef.animation, frame_length_ms);
		if (frames.size() < 2) {
			layer->material_flags &= ~MATERIAL_FLAG_ANIMATION;
		} else {
			animated = true;
			layer->texture = frames[0].texture;
			layer->texture_id = frames[0].texture_id;
			layer->animation_frame_count = (u16)frames.size();
			layer->animation_frame_length_ms = (u16)frame_length_ms;
			layer->frames = std::make_shared<std::vector<FrameSpec>>(std::move(frames));
		}
	}

	if (!animated) {
		bool found = false;
		if (context.preloaded) {
			auto it = context.preloaded->textures.find(lookup_name);
			if (it == context.preloaded->textures.end()) {
				context.preloaded->missed.insert(lookup_name);
			} else if (it->second.texture) {
				it->second.used = true;
				layer->texture = it->second.texture;
				layer->texture_id = it->second.texture_id;
				layer->texture_layer_idx = it->second.layer;
				found = true;
			}
		}
		if (!found)
			layer->texture = tsrc->getTexture(lookup_name, &layer->texture_id);
	}

	if (layer->texture && get_shader)
		layer->shader_id = get_shader(is_array_texture(layer->texture));
}

void getAdHocNodeShader(video::SMaterial &material, INodeShaderSource *shader_source,
		const std::string &name, AlphaMode alpha_mode, int layer)
{
	const bool array_texture = is_array_texture(material.getTexture(0));
	MaterialType material_type = TILE_MATERIAL_BASIC;
	if (alpha_mode == ALPHAMODE_BLEND)
		material_type = TILE_MATERIAL_ALPHA;
	else if (alpha_mode == ALPHAMODE_OPAQUE && layer != 1)
		material_type = TILE_MATERIAL_OPAQUE;
	const u32 id = shader_source->getNodeShader(name, material_type, NDT_NORMAL, array_texture);
	material.MaterialType = shader_source->getShaderInfo(id).material;
}
