// Nodes of the quad- and frame-built draw types (plants, fire, torches,
// signs, all-faces, glass, fences, rails) with numbered tiles, and a helper
// that draws one node among chosen neighbours and hands back its quads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/cube_test_nodes.h"

namespace vxtest
{

// The texture id of special tile 0 where a node has one.
constexpr u32 k_special_texture = 200;

struct DrawTypeTestNodes : MeshTestNodes
{
	content_t plant_options, plant_leveled, plant_degrotate, plant_colordegrotate, plant_wall,
			plant_plain;
	content_t rooted_wall, rooted_bare;
	content_t fire, other_fire;
	content_t floor_torch, wall_torch, small_torch, sign;
	content_t leaves;
	// Leaves nothing shows through: the faces between two are left out.
	content_t covered_leaves;
	content_t glass_a, glass_b, framed, framed_level, framed_level_bare;
	content_t fence_a, fence_b;
	content_t rail_a, rail_b, rail_rated1, rail_rated2;
	// One node per draw type of this set and paramtype2, for the sweep
	// over every param2.
	std::vector<content_t> sweep;

	DrawTypeTestNodes()
	{
		plant_options = addType("test:grass", NDT_PLANTLIKE, CPT2_MESHOPTIONS);
		plant_leveled = addType("test:kelp_leaf", NDT_PLANTLIKE, CPT2_LEVELED);
		plant_degrotate = addType("test:fern", NDT_PLANTLIKE, CPT2_DEGROTATE);
		plant_colordegrotate = addType("test:tinted_fern", NDT_PLANTLIKE,
				CPT2_COLORED_DEGROTATE);
		plant_wall = addType("test:vine", NDT_PLANTLIKE, CPT2_WALLMOUNTED);
		plant_plain = addType("test:flower", NDT_PLANTLIKE, CPT2_NONE);
		rooted_wall = addType("test:coral", NDT_PLANTLIKE_ROOTED, CPT2_WALLMOUNTED, true);
		rooted_bare = addType("test:bare_root", NDT_PLANTLIKE_ROOTED, CPT2_NONE);
		fire = addType("test:fire", NDT_FIRELIKE, CPT2_NONE);
		other_fire = addType("test:blue_fire", NDT_FIRELIKE, CPT2_NONE);
		floor_torch = addType("test:floor_torch", NDT_TORCHLIKE, CPT2_NONE);
		wall_torch = addType("test:wall_torch", NDT_TORCHLIKE, CPT2_WALLMOUNTED);
		small_torch = addType("test:small_torch", NDT_TORCHLIKE, CPT2_WALLMOUNTED, false, 0,
				0.5f);
		sign = addType("test:sign", NDT_SIGNLIKE, CPT2_WALLMOUNTED);
		leaves = addType("test:leaves", NDT_ALLFACES, CPT2_NONE);
		glass_a = addType("test:glass_a", NDT_GLASSLIKE, CPT2_NONE);
		glass_b = addType("test:glass_b", NDT_GLASSLIKE, CPT2_NONE);
		framed = addType("test:framed", NDT_GLASSLIKE_FRAMED, CPT2_NONE);
		framed_level = addType("test:framed_level", NDT_GLASSLIKE_FRAMED,
				CPT2_GLASSLIKE_LIQUID_LEVEL, true);
		framed_level_bare = addType("test:framed_level_bare", NDT_GLASSLIKE_FRAMED,
				CPT2_GLASSLIKE_LIQUID_LEVEL);
		fence_a = addType("test:fence_a", NDT_FENCELIKE, CPT2_NONE);
		fence_b = addType("test:fence_b", NDT_FENCELIKE, CPT2_NONE);
		rail_a = addType("test:rail_a", NDT_RAILLIKE, CPT2_NONE);
		rail_b = addType("test:rail_b", NDT_RAILLIKE, CPT2_NONE);
		rail_rated1 = addType("test:rail_rated1", NDT_RAILLIKE, CPT2_NONE, false, 1);
		rail_rated2 = addType("test:rail_rated2", NDT_RAILLIKE, CPT2_NONE, false, 2);
		const NodeDrawType sweep_types[] = {NDT_GLASSLIKE, NDT_ALLFACES, NDT_TORCHLIKE,
			NDT_SIGNLIKE, NDT_PLANTLIKE, NDT_FENCELIKE, NDT_RAILLIKE, NDT_GLASSLIKE_FRAMED,
			NDT_FIRELIKE, NDT_PLANTLIKE_ROOTED};
		for (NodeDrawType dt : sweep_types)
			for (int t = 0; t < ContentParamType2_END; t++)
				sweep.push_back(addType("test:sweep_" + std::to_string(dt) + "_" +
								std::to_string(t),
						dt, (ContentParamType2)t, true));
		covered_leaves =
				addType("test:covered_leaves", NDT_ALLFACES, CPT2_NONE, false, 0, 1.0f, true);
	}

	content_t addType(const std::string &name, NodeDrawType dt, ContentParamType2 pt2,
			bool special = false, int rail_rating = 0, f32 visual_scale = 1.0f,
			bool allfaces_hide_own_kind = false)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = dt;
		f.paramtype = CPT_LIGHT;
		f.paramtype2 = pt2;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.visual_scale = visual_scale;
		f.visuals = numbered_tiles();
		f.visuals->allfaces_hide_own_kind = allfaces_hide_own_kind;
		if (special)
			f.visuals->special_tiles[0].layers[0].texture_id = k_special_texture;
		if (rail_rating)
			f.groups["connect_to_raillike"] = rail_rating;
		return ndef.set(name, std::move(f));
	}
};

inline DrawTypeTestNodes &draw_type_nodes()
{
	static DrawTypeTestNodes nodes;
	return nodes;
}

// The node at (0,0,0) of a 7x7x7 area of sunlit air, with the listed
// neighbours put in.
inline std::unique_ptr<MeshMakeData> lone_node_data(const NodeDefManager &ndef, MapNode self,
		const std::vector<std::pair<v3s16, MapNode>> &set, bool smooth = false,
		MapNode padding = MapNode(CONTENT_AIR, LIGHT_SUNLIGHT))
{
	auto data = std::make_unique<MeshMakeData>(&ndef, 1, MeshGrid(1));
	data->fillSingleNode(self, padding);
	for (const auto &[p, n] : set)
		data->m_voxels.m_nodes[data->m_voxels.m_area.index(p)] = n;
	data->m_smooth_lighting = smooth;
	data->m_ao_exponent = 1.0f;
	return data;
}

inline std::vector<CollectedQuad> draw_node_quads(MeshMakeData &data)
{
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	gen.generate();
	return collected_quads(collector);
}

inline std::vector<CollectedQuad> draw_lone(MapNode self,
		const std::vector<std::pair<v3s16, MapNode>> &set = {}, bool smooth = false)
{
	auto data = lone_node_data(draw_type_nodes().ndef, self, set, smooth);
	return draw_node_quads(*data);
}

} // namespace vxtest
