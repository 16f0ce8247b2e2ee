// Terrain cells for the meshing benchmark and the test that holds the
// cube path's output fixed: a 2x2x2 cell of ground (stone below, a dirt
// and grass layer, water in the hollows, leaves scattered above) and the
// same with dark caves carved through it.
#pragma once

#include <cmath>
#include <memory>
#include <random>

#include "base/math/constants.h"
#include "client/mesh/mesh_make_data.h"
#include "tests/client/mesh/cube_test_nodes.h"

namespace vxtest
{

struct TerrainNodes : CubeTestNodes
{
	content_t dirt, grass, leaves;
	TerrainNodes()
	{
		dirt = add("test:dirt", NDT_NORMAL, CPT_NONE, CPT2_NONE, 0, false);
		grass = add("test:grass", NDT_NORMAL, CPT_NONE, CPT2_NONE, 0, false);
		leaves = add("test:leaves", NDT_ALLFACES, CPT_LIGHT, CPT2_NONE, 0, true);
	}
};

// A two-block cell at the origin and a block of margin round it, all air
// in full daylight.
inline std::unique_ptr<MeshMakeData> lit_air_cell_of_two(const NodeDefManager &ndef)
{
	auto data = std::make_unique<MeshMakeData>(&ndef, 2 * MAP_BLOCKSIZE, MeshGrid(2));
	data->fillBlockDataBegin(v3s16(0, 0, 0));
	const MapNode air(CONTENT_AIR, 0x0F);
	for (s16 z = -1; z <= 2; z++)
	for (s16 y = -1; y <= 2; y++)
	for (s16 x = -1; x <= 2; x++)
		data->fillBlockData(v3s16(x, y, z), &air, true);
	return data;
}

// A two-block cell and its margin: ground at height 12 with hills, water
// filling the hollows up to 10, leaves here and there above.
inline std::unique_ptr<MeshMakeData> terrain_cell(const TerrainNodes &n, bool smooth)
{
	auto data = lit_air_cell_of_two(n.ndef);
	VoxelManipulator &vm = data->m_voxels;
	std::mt19937 rng(7);
	for (s16 z = -16; z < 48; z++)
	for (s16 x = -16; x < 48; x++) {
		const int ground = 12 + (int)(4 * std::sin(x * 0.3) * std::cos(z * 0.25));
		for (s16 y = -16; y < 48; y++) {
			MapNode &node = vm.m_nodes[vm.m_area.index(x, y, z)];
			if (y < ground - 3)
				node = MapNode(n.stone);
			else if (y < ground)
				node = MapNode(n.dirt);
			else if (y == ground)
				node = MapNode(n.grass);
			else if (y <= 10)
				node = MapNode(n.water, 0x0F);
			else if (y > ground + 4 && rng() % 23 == 0)
				node = MapNode(n.leaves, 0x0F);
		}
	}
	data->m_smooth_lighting = smooth;
	data->m_ao_exponent = 1.0f / 1.8f;
	return data;
}

// The terrain cell with caves: tunnels carved through the ground where
// three waves nearly cancel, their air dark but for a little light.
inline std::unique_ptr<MeshMakeData> caves_cell(const TerrainNodes &n, bool smooth)
{
	auto data = terrain_cell(n, smooth);
	VoxelManipulator &vm = data->m_voxels;
	for (s16 z = -16; z < 48; z++)
	for (s16 y = -16; y < 8; y++)
	for (s16 x = -16; x < 48; x++) {
		const double w = std::sin(x * 0.35) + std::sin(y * 0.5 + z * 0.2) + std::cos(z * 0.3);
		if (std::fabs(w) < 0.45)
			vm.m_nodes[vm.m_area.index(x, y, z)] =
					MapNode(CONTENT_AIR, (u8)((x + y + z) & 7));
	}
	return data;
}

} // namespace vxtest
