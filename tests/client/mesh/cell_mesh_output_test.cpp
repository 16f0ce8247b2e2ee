// The meshing of whole terrain cells held fixed: a fingerprint of every
// buffer (its material, every vertex field bit for bit, every index) for
// plain terrain, terrain with caves and a cell strewn with every kind of
// cube this client treats apart (turned and tinted tiles, a light source,
// liquids of two families, a crack, shapes beside them), with flat and
// with smooth light. The fast paths of the cube code must give exactly
// what the straightforward code gave; a change of the picture shows here
// as a new fingerprint, to be looked at before it is written down.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "client/mesh/mesh_collector.h"
#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/terrain_cells.h"

namespace
{

using vxtest::TerrainNodes;

struct StrewnNodes : TerrainNodes
{
	content_t glowing, tinted;
	StrewnNodes()
	{
		glowing = add("test:glowing", NDT_NORMAL, CPT_NONE, CPT2_NONE, 9, false);
		ContentFeatures f;
		f.name = "test:tinted";
		f.drawtype = NDT_NORMAL;
		f.color = video::SColor(0xFF80C040);
		f.visuals = vxtest::numbered_tiles();
		tinted = ndef.set(f.name, std::move(f));
	}
};

// The caves cell with one node in seven of the ground and the air above
// it replaced by something other than plain stone, and a crack on a
// visible cube.
std::unique_ptr<MeshMakeData> strewn_cell(const StrewnNodes &n, bool smooth)
{
	auto data = vxtest::caves_cell(n, smooth);
	VoxelManipulator &vm = data->m_voxels;
	std::mt19937 rng(5);
	for (s16 z = -16; z < 48; z++)
	for (s16 y = -16; y < 24; y++)
	for (s16 x = -16; x < 48; x++) {
		const u32 r = rng();
		if (r % 7 != 0)
			continue;
		const content_t picks[] = {n.chest, n.glowing, n.tinted, n.lava, n.water, n.glass,
			n.rooted, n.torch, n.lamp, n.waving_water, n.stone};
		const content_t c = picks[(r >> 3) % std::size(picks)];
		vm.m_nodes[vm.m_area.index(x, y, z)] =
				MapNode(c, (u8)((r >> 8) & 0xFF), (u8)((r >> 16) % 32));
	}
	data->m_waving_water = true;
	data->setCrack(3, v3s16(5, 12, 7));
	return data;
}

u64 fingerprint(MeshMakeData &data)
{
	MeshCollector collector(v3f(155, 155, 155), v3f(10, 20, 30));
	MapblockMeshGenerator(&data, &collector).generate();
	u64 h = 14695981039346656037ull;
	auto mix = [&h](const void *p, size_t n) {
		for (size_t i = 0; i < n; i++)
			h = (h ^ static_cast<const u8 *>(p)[i]) * 1099511628211ull;
	};
	auto mix_value = [&mix](auto v) { mix(&v, sizeof(v)); };
	mix_value(collector.m_bounding_radius_sq);
	for (int layer = 0; layer < MAX_TILE_LAYERS; layer++) {
		mix_value((u32)collector.m_prebuffers[layer].size());
		for (const PreMeshBuffer &b : collector.m_prebuffers[layer]) {
			mix_value(b.layer.texture_id);
			mix_value(b.layer.shader_id);
			mix_value(b.layer.material_type);
			mix_value(b.layer.material_flags);
			mix_value(b.layer.color.color);
			mix_value((u32)b.vertices.size());
			for (const video::S3DVertex &v : b.vertices) {
				const f32 f[8] = {v.Pos.X, v.Pos.Y, v.Pos.Z, v.Normal.X, v.Normal.Y,
					v.Normal.Z, v.TCoords.X, v.TCoords.Y};
				mix(f, sizeof(f));
				mix_value(v.Color.color);
				mix_value(v.Aux);
			}
			mix(b.indices.data(), b.indices.size() * sizeof(u16));
		}
	}
	return h;
}

TEST(CellMeshOutputTest, TerrainCellsMeshAsTheyAlwaysHave)
{
	StrewnNodes nodes;
	struct Case
	{
		const char *name;
		std::unique_ptr<MeshMakeData> (*make)(const StrewnNodes &, bool);
		bool smooth;
		u64 expected;
	};
	const Case cases[] = {
		{"terrain flat", [](const StrewnNodes &n, bool s) { return vxtest::terrain_cell(n, s); },
			false, 590775991471522520ull},
		{"terrain smooth", [](const StrewnNodes &n, bool s) { return vxtest::terrain_cell(n, s); },
			true, 7295717486520817101ull},
		{"caves flat", [](const StrewnNodes &n, bool s) { return vxtest::caves_cell(n, s); },
			false, 8313506769524216320ull},
		{"caves smooth", [](const StrewnNodes &n, bool s) { return vxtest::caves_cell(n, s); },
			true, 12251686775468529925ull},
		{"strewn flat", strewn_cell, false, 17554012201307289074ull},
		{"strewn smooth", strewn_cell, true, 5868037582576529917ull},
	};
	for (const Case &c : cases) {
		auto data = c.make(nodes, c.smooth);
		EXPECT_EQ(fingerprint(*data), c.expected) << c.name;
	}
}

} // namespace
