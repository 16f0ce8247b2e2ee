// The meshing test nodes plus liquids (two families, one waving) whose
// tiles carry no back-face culling of their own, so a test can see where
// the cube code adds it, and helpers to read back what a collector got.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/mesh_test_nodes.h"

namespace vxtest
{

struct CubeTestNodes : MeshTestNodes
{
	content_t water, water_flowing, lava, waving_water;

	CubeTestNodes()
	{
		water = addLiquid("test:water", NDT_LIQUID, "test:water", 0);
		water_flowing = addLiquid("test:water_flowing", NDT_FLOWINGLIQUID, "test:water", 0);
		lava = addLiquid("test:lava", NDT_LIQUID, "test:lava", 0);
		waving_water = addLiquid("test:waving_water", NDT_LIQUID, "test:waving_water", 3);
		ndef.resolveCrossrefs();
	}

	content_t addLiquid(const std::string &name, NodeDrawType dt, const std::string &family,
			u8 waving)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = dt;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.waving = waving;
		f.liquid_alternative_source = family;
		f.liquid_alternative_flowing = family + "_flowing";
		f.visuals = numbered_tiles();
		for (TileSpec &t : f.visuals->tiles) {
			t.layers[0].material_flags = 0;
			t.layers[0].material_type = TILE_MATERIAL_LIQUID_TRANSPARENT;
		}
		return ndef.set(name, std::move(f));
	}
};

// A one-block cell at block (0,0,0) of air with the given day light level,
// the listed nodes set.
inline std::unique_ptr<MeshMakeData> lit_air_cell(const NodeDefManager &ndef, u8 day_level,
		std::initializer_list<std::pair<v3s16, MapNode>> set = {})
{
	auto data = std::make_unique<MeshMakeData>(&ndef, 16, MeshGrid(1));
	data->fillBlockDataBegin(v3s16(0, 0, 0));
	const MapNode air(CONTENT_AIR, day_level);
	data->fillBlockData(v3s16(0, 0, 0), &air, true);
	for (const auto &[p, n] : set)
		data->m_voxels.m_nodes[data->m_voxels.m_area.index(p)] = n;
	return data;
}

// One collected quad: the layer it went under and its own four vertices and
// six indices (relative to the quad).
struct CollectedQuad
{
	TileLayer layer;
	std::array<video::S3DVertex, 4> v;
	std::array<u16, 6> idx;

	bool allX(f32 x) const
	{
		for (const video::S3DVertex &vx : v)
			if (vx.Pos.X != x)
				return false;
		return true;
	}
	bool allY(f32 y) const
	{
		for (const video::S3DVertex &vx : v)
			if (vx.Pos.Y != y)
				return false;
		return true;
	}
};

inline std::vector<CollectedQuad> collected_quads(const MeshCollector &c, int layernum = 0)
{
	std::vector<CollectedQuad> quads;
	for (const PreMeshBuffer &b : c.m_prebuffers[layernum]) {
		for (size_t q = 0; q * 4 < b.vertices.size(); q++) {
			CollectedQuad quad;
			quad.layer = b.layer;
			for (int j = 0; j < 4; j++)
				quad.v[j] = b.vertices[q * 4 + j];
			for (int j = 0; j < 6; j++)
				quad.idx[j] = (u16)(b.indices[q * 6 + j] - q * 4);
			quads.push_back(quad);
		}
	}
	return quads;
}

// Cubes as the generator draws them; every other draw type draws nothing
// here (and so logs nothing about geometry it lacks).
inline MeshCollector generate_cell(MeshMakeData &data)
{
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	for (int dt = 0; dt < NodeDrawType_END; dt++)
		if (dt != NDT_NORMAL && dt != NDT_LIQUID)
			gen.setDrawRoutine((NodeDrawType)dt, [](MapblockMeshGenerator &) {});
	gen.generate();
	return collector;
}

} // namespace vxtest
