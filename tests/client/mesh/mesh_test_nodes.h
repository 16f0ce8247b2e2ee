// Node definitions and a light curve for the meshing tests: a few real
// definitions registered in a real NodeDefManager, each tile of a face
// carrying texture id 100 + its tile index so a test can tell which tile
// a face got.
#pragma once

#include <memory>
#include <string>

#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{

// A light curve with distinct values, so a test sees which level it got.
constexpr u8 k_mesh_test_light_curve[16] = {
	4, 6, 9, 13, 18, 24, 31, 40, 51, 64, 80, 98, 121, 148, 181, 255};

inline void use_mesh_test_light_curve()
{
	for (int i = 0; i < 16; i++)
		light_LUT[i] = k_mesh_test_light_curve[i];
}

constexpr u32 k_tile_texture_base = 100;

inline std::unique_ptr<NodeVisuals> numbered_tiles()
{
	auto v = std::make_unique<NodeVisuals>();
	for (u32 i = 0; i < 6; i++)
		v->tiles[i].layers[0].texture_id = k_tile_texture_base + i;
	return v;
}

struct MeshTestNodes
{
	NodeDefManager ndef;
	content_t stone, torch, glow_air, banner, chest, lamp, glass, rooted;

	MeshTestNodes()
	{
		use_mesh_test_light_curve();
		stone = add("test:stone", NDT_NORMAL, CPT_NONE, CPT2_NONE, 0, false);
		torch = add("test:torch", NDT_TORCHLIKE, CPT_LIGHT, CPT2_WALLMOUNTED, 14, true);
		glow_air = add("test:glow_air", NDT_AIRLIKE, CPT_LIGHT, CPT2_NONE, 10, true);
		banner = add("test:banner", NDT_SIGNLIKE, CPT_LIGHT, CPT2_WALLMOUNTED, 0, true);
		chest = add("test:chest", NDT_NORMAL, CPT_NONE, CPT2_FACEDIR, 0, false);
		lamp = add("test:lamp", NDT_NODEBOX, CPT_LIGHT, CPT2_4DIR, 0, true);
		glass = add("test:glass", NDT_GLASSLIKE, CPT_LIGHT, CPT2_NONE, 0, true);
		rooted = add("test:rooted", NDT_PLANTLIKE_ROOTED, CPT_NONE, CPT2_NONE, 0, false);
	}

	content_t add(const std::string &name, NodeDrawType dt, ContentParamType pt,
			ContentParamType2 pt2, u8 light_source, bool light_propagates)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = dt;
		f.paramtype = pt;
		f.paramtype2 = pt2;
		f.light_source = light_source;
		f.light_propagates = light_propagates;
		f.sunlight_propagates = light_propagates;
		f.visuals = numbered_tiles();
		return ndef.set(name, std::move(f));
	}
};

} // namespace vxtest
