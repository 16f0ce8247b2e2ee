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

struct ContentFeatures;

struct NodeVisuals
{
	NodeVisuals() = default;
	// Drops the mesh; frame lists go with their layers.
	~NodeVisuals();
	NodeVisuals(const NodeVisuals &) = delete;
	NodeVisuals &operator=(const NodeVisuals &) = delete;

	// Entry param2 of the palette when there is one, else the definition's
	// colour. A palette always holds 256 colours; a shorter one (never made
	// by the texture source) falls back to the definition's colour too.
	video::SColor getColor(const ContentFeatures &f, u8 param2) const;

	// By face: up, down, right (+X), left (-X), back (+Z), front (-Z).
	TileSpec tiles[6];
	// Liquid surfaces and sides, the plant of a rooted plant, and so on.
	TileSpec special_tiles[6];
	// Colours indexed by param2 (borrowed from the texture source); null
	// when the node has no palette.
	const std::vector<video::SColor> *palette = nullptr;
	video::SColor minimap_color = video::SColor(0);
	// An all-faces node that nothing shows through (its tiles drawn opaque
	// or with no pixel the alpha clip cuts, at full scale, still): a face
	// between two of its kind lies behind their outer faces and is left out.
	bool allfaces_hide_own_kind = false;
	// The prepared model of mesh nodes, one reference held; null when none.
	scene::IMesh *mesh = nullptr;
};
