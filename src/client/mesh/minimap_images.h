// The main thread's half of the minimap that needs no video driver: the
// map and height images a finished scan becomes, the shape mask applied to
// the scaled map, where object markers land on it, and the numbers the
// drawing turns and sizes by.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "client/mesh/minimap.h"
#include "engine/video/IImage.h"

class NodeDefManager;

// The side of the output image and of the mask images.
constexpr u32 MINIMAP_OUTPUT_SIZE = 512;

// Radar: each column's green from its air count (alpha 240, no red or
// blue). Row y of the S x S image holds scan row S - 1 - y. The scan must
// hold size x size columns; other sizes leave the image untouched.
void minimap_draw_radar(const std::vector<MinimapColumn> &scan, u16 size,
		video::IImage *map);

// Surface: each column's top node colour tinted by its minimap colour, and
// the height image's grey from the low 8 bits of the height.
void minimap_draw_surface(const std::vector<MinimapColumn> &scan, u16 size,
		const NodeDefManager *ndef, video::IImage *map, video::IImage *height);

// The colour a surface map shows for a node, before the alpha of 240.
video::SColor minimap_surface_colour(const NodeDefManager *ndef, MapNode n);

// Texture mode: copies the mode's image into the S x S map so that it
// scrolls with the centre, scale nodes per texel; what falls outside the
// map is cut off.
void minimap_draw_texture(video::IImage *image, u16 size, v3s16 centre, u16 scale,
		video::IImage *map);

// Scales the map onto the output image and clears every output pixel the
// mask hides (alpha 0). An empty map leaves the output transparent.
void minimap_scale_and_mask(video::IImage *map, video::IImage *output,
		const video::IImage *mask);

// Where an object at a world position (world units) shows on the map, each
// coordinate in -0.5 to 0.5, before a round map's turn; false when it lies
// outside the scanned box, on a pixel the mask hides, or is not a finite
// position inside the coordinate range.
bool minimap_marker_position(v3f world_pos, const MinimapModeDef &mode, v3s16 centre,
		const video::IImage *mask, v2f *out);

// The "yawVec" the minimap shader reads: (cos a, sin a, 1) for a round map
// turned by the player's yaw in degrees, (1, 0, 1) for a square one.
v3f minimap_yaw_vec(bool round, f32 angle_degrees);

// Half the side of an object marker drawn into a rectangle this wide.
s32 minimap_marker_half_size(s32 rect_width);
