#include "client/mesh/minimap_images.h"

#include <algorithm>
#include <cmath>

#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

namespace
{

bool minimap_scan_fits(const std::vector<MinimapColumn> &scan, u16 size,
		const video::IImage *image)
{
	const core::dimension2d<u32> dim = image->getDimension();
	return size > 0 && scan.size() == (size_t)size * size && dim.Width >= size &&
			dim.Height >= size;
}

} // namespace

void minimap_draw_radar(const std::vector<MinimapColumn> &scan, u16 size, video::IImage *map)
{
	if (!minimap_scan_fits(scan, size, map))
		return;
	for (u32 z = 0; z < size; z++)
		for (u32 x = 0; x < size; x++) {
			const u16 air = scan[(size_t)z * size + x].air_count;
			const u32 green = air == 0 ? 0
					: std::min<u32>(255, (u32)std::floor(32.0f + 8.0f * air + 0.5f));
			map->setPixel(x, size - 1 - z, video::SColor(240, 0, green, 0));
		}
}

video::SColor minimap_surface_colour(const NodeDefManager *ndef, MapNode n)
{
	const ContentFeatures &f = ndef->get(n);
	const TileDef &overlay = f.tiledef_overlay[0];
	const TileDef &tile = f.tiledef[0];
	video::SColor c;
	if (!overlay.name.empty() && overlay.has_color)
		c = overlay.color;
	else if (overlay.name.empty() && tile.has_color)
		c = tile.color;
	else if (f.visuals && f.visuals->palette && !f.visuals->palette->empty())
		c = (*f.visuals->palette)[std::min<size_t>(n.getParam2(),
				f.visuals->palette->size() - 1)];
	else
		c = f.color;
	const video::SColor tint = f.visuals ? f.visuals->minimap_color : video::SColor(0);
	return video::SColor(c.getAlpha(), c.getRed() * tint.getRed() / 255,
			c.getGreen() * tint.getGreen() / 255, c.getBlue() * tint.getBlue() / 255);
}

void minimap_draw_surface(const std::vector<MinimapColumn> &scan, u16 size,
		const NodeDefManager *ndef, video::IImage *map, video::IImage *height)
{
	if (!minimap_scan_fits(scan, size, map) || !minimap_scan_fits(scan, size, height))
		return;
	for (u32 z = 0; z < size; z++)
		for (u32 x = 0; x < size; x++) {
			const MinimapColumn &col = scan[(size_t)z * size + x];
			video::SColor c = minimap_surface_colour(ndef, col.top_node);
			c.setAlpha(240);
			map->setPixel(x, size - 1 - z, c);
			const u32 grey = col.height & 0xFF;
			height->setPixel(x, size - 1 - z, video::SColor(255, grey, grey, grey));
		}
}

void minimap_draw_texture(video::IImage *image, u16 size, v3s16 centre, u16 scale,
		video::IImage *map)
{
	if (!image || !map)
		return;
	const core::dimension2d<u32> dim = image->getDimension();
	const s32 step = scale == 0 ? 1 : scale;
	// Division toward zero and an arithmetic shift, as the map has always
	// been placed; 64 bits so that huge images cannot wrap the corner.
	const s64 x = (((s64)size - (s64)dim.Width) >> 1) - centre.X / step;
	const s64 y = (((s64)size - (s64)dim.Height) >> 1) + centre.Z / step;
	if (x <= -(s64)dim.Width || y <= -(s64)dim.Height || x >= size || y >= size)
		return;
	image->copyTo(map, core::vector2d<s32>((s32)x, (s32)y),
			core::rect<s32>(0, 0, (s32)dim.Width, (s32)dim.Height));
}

void minimap_scale_and_mask(video::IImage *map, video::IImage *output,
		const video::IImage *mask)
{
	const core::dimension2d<u32> out = output->getDimension();
	const core::dimension2d<u32> in = map->getDimension();
	if (in.Width == 0 || in.Height == 0)
		output->fill(video::SColor(0));
	else
		map->copyToScaling(output);
	const core::dimension2d<u32> m = mask ? mask->getDimension() : core::dimension2d<u32>();
	for (u32 y = 0; y < out.Height; y++)
		for (u32 x = 0; x < out.Width; x++) {
			const bool shown = x < m.Width && y < m.Height && mask->getPixel(x, y).getAlpha();
			if (!shown)
				output->setPixel(x, y, video::SColor(0));
		}
}

bool minimap_marker_position(v3f world_pos, const MinimapModeDef &mode, v3s16 centre,
		const video::IImage *mask, v2f *out)
{
	if (mode.map_size == 0)
		return false;
	s32 n[3];
	const f32 w[3] = {world_pos.X, world_pos.Y, world_pos.Z};
	for (int i = 0; i < 3; i++) {
		const f32 v = w[i] / 10.0f;
		// NaN and far-off positions name no node of the map.
		if (!std::isfinite(v) || std::fabs(v) > 40000.0f)
			return false;
		n[i] = (s32)(v >= 0 ? std::floor(v + 0.5f) : std::ceil(v - 0.5f));
	}
	const s32 size = mode.map_size, scan_height = mode.scan_height;
	const s32 dx = n[0] - (centre.X - size / 2);
	const s32 dy = n[1] - (centre.Y - scan_height / 2);
	const s32 dz = n[2] - (centre.Z - size / 2);
	if (dx < 0 || dx > size || dy < 0 || dy > scan_height || dz < 0 || dz > size)
		return false;
	const s32 px = (s32)((f32)dx / size * MINIMAP_OUTPUT_SIZE);
	const s32 pz = (s32)((f32)dz / size * MINIMAP_OUTPUT_SIZE);
	const core::dimension2d<u32> m = mask ? mask->getDimension() : core::dimension2d<u32>();
	if (px < 0 || pz < 0 || (u32)px >= m.Width || (u32)pz >= m.Height ||
			mask->getPixel(px, pz).getAlpha() == 0)
		return false;
	out->X = (f32)px / MINIMAP_OUTPUT_SIZE - 0.5f;
	out->Y = (1.0f - (f32)pz / MINIMAP_OUTPUT_SIZE) - 0.5f;
	return true;
}

v3f minimap_yaw_vec(bool round, f32 angle_degrees)
{
	if (!round)
		return v3f(1.0f, 0.0f, 1.0f);
	const f32 a = angle_degrees * 0.017453292f;
	return v3f(std::cos(a), std::sin(a), 1.0f);
}

s32 minimap_marker_half_size(s32 rect_width)
{
	return (s32)(0.025f * rect_width);
}
