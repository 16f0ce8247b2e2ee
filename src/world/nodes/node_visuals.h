// The client's visual data of one node definition (textures, materials,
// meshes). A ContentFeatures owns at most one. The images-and-textures
// code fills it after the definitions have arrived; it is never
// serialised, and a server never makes one. The mesh code only reads it,
// from several worker threads at once.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/nodes/tile.h"

namespace engine::scene
{
class IMesh;
}

struct NodeVisuals
{
	// By face: up, down, right (+X), left (-X), back (+Z), front (-Z).
	TileSpec tiles[6];
	// Liquid surfaces and sides, the plant of a rooted plant, and so on.
	TileSpec special_tiles[6];
	// Colours indexed by param2; null when the node has no palette.
	const std::vector<video::SColor> *palette = nullptr;
	video::SColor minimap_color = video::SColor(0);
	// The prepared model of mesh nodes; borrowed, null when none.
	scene::IMesh *mesh = nullptr;
};
