// The client's hottest path: a block mesh built from a 2x2x2 cell of
// terrain (stone below, a dirt and grass layer, water in a basin, leaves
// scattered above; draw types whose geometry is not built yet are skipped),
// with flat and with smooth light; the transparent tree over 5,000
// triangles; and one re-sort of a water surface.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/math/constants.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/mesh_sources.h"
#include "tests/client/mesh/cube_test_nodes.h"

namespace
{

class BenchShaderTable : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.material = (s32)id;
		return info;
	}
};

class BenchTextureSource : public ITextureSource
{
public:
	video::ITexture *getTexture(const std::string &) override { return nullptr; }
	video::ITexture *getTextureForMesh(const std::string &) override { return nullptr; }
};

struct TerrainNodes : vxtest::CubeTestNodes
{
	content_t dirt, grass, leaves;
	TerrainNodes()
	{
		dirt = add("test:dirt", NDT_NORMAL, CPT_NONE, CPT2_NONE, 0, false);
		grass = add("test:grass", NDT_NORMAL, CPT_NONE, CPT2_NONE, 0, false);
		leaves = add("test:leaves", NDT_ALLFACES, CPT_LIGHT, CPT2_NONE, 0, true);
	}
};

// A two-block cell and its margin: ground at height 12 with hills, water
// filling the hollows up to 10, leaves here and there above.
std::unique_ptr<MeshMakeData> terrain_cell(TerrainNodes &n, bool smooth)
{
	auto data = std::make_unique<MeshMakeData>(&n.ndef, 2 * MAP_BLOCKSIZE, MeshGrid(2));
	data->fillBlockDataBegin(v3s16(0, 0, 0));
	const MapNode air(CONTENT_AIR, 0x0F);
	for (s16 z = -1; z <= 2; z++)
	for (s16 y = -1; y <= 2; y++)
	for (s16 x = -1; x <= 2; x++)
		data->fillBlockData(v3s16(x, y, z), &air, true);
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

void BM_BlockMeshTerrainCell(benchmark::State &state)
{
	TerrainNodes nodes;
	auto data = terrain_cell(nodes, state.range(0) != 0);
	BenchTextureSource tsrc;
	BenchShaderTable shaders;
	for (auto _ : state) {
		MapBlockMesh mesh(&tsrc, &shaders, data.get());
		benchmark::DoNotOptimize(mesh.getMesh(0));
	}
	// A 2x2x2 cell is eight blocks.
	state.counters["blocks/s"] =
			benchmark::Counter((double)state.iterations() * 8, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockMeshTerrainCell)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct SoupOfTriangles
{
	scene::CMeshBuffer<video::S3DVertex> *buffer = new scene::CMeshBuffer<video::S3DVertex>();
	std::vector<MeshTriangle> triangles;

	explicit SoupOfTriangles(int count)
	{
		std::mt19937 rng(11);
		std::uniform_real_distribution<f32> pos(-5.0f, 315.0f);
		std::uniform_real_distribution<f32> leg(1.0f, 10.0f);
		for (int i = 0; i < count; i++) {
			const v3f a(pos(rng), pos(rng), pos(rng));
			const u16 base = (u16)buffer->Vertices->Data.size();
			if (base > 65000)
				break;
			for (v3f p : {a, a + v3f(leg(rng), 0, 0), a + v3f(0, leg(rng), leg(rng))})
				buffer->Vertices->Data.push_back(
						video::S3DVertex(p, v3f(0, 1, 0), video::SColor(0), v2f(0, 0)));
			triangles.push_back(MeshTriangle::make(buffer, base, base + 1, base + 2));
		}
	}
	~SoupOfTriangles() { buffer->drop(); }
};

void BM_BspBuild5000Triangles(benchmark::State &state)
{
	SoupOfTriangles soup(5000);
	for (auto _ : state) {
		MapBlockBspTree tree;
		tree.buildTree(&soup.triangles, 32);
		benchmark::DoNotOptimize(tree.getRoot());
	}
}
BENCHMARK(BM_BspBuild5000Triangles)->Unit(benchmark::kMillisecond);

void BM_UpdateTransparentBuffers(benchmark::State &state)
{
	TerrainNodes nodes;
	auto data = terrain_cell(nodes, true);
	BenchTextureSource tsrc;
	BenchShaderTable shaders;
	MapBlockMesh mesh(&tsrc, &shaders, data.get());
	f32 x = 0;
	for (auto _ : state) {
		mesh.updateTransparentBuffers(v3f(x, 150, 37), v3s16(0, 0, 0), state.range(0) != 0);
		x = x > 300 ? 0 : x + 7;
		benchmark::DoNotOptimize(mesh.getTransparentBuffers().size());
	}
	state.counters["triangles"] = (double)mesh.getTransparentTriangles().size();
}
BENCHMARK(BM_UpdateTransparentBuffers)->ArgName("grouped")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
