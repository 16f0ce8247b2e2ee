// The inner loops of meshing input: the smooth light of node corners, the
// node generator's walk over a cell (draw types whose geometry is not
// built yet are skipped, so these times are the frame alone), and the
// collector's append, timed beside a plain copy of the same vertices.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/math/constants.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/mesh_test_nodes.h"

namespace
{

// A two-block cell with its margin, every node from fill.
std::unique_ptr<MeshMakeData> bench_cell(vxtest::MeshTestNodes &nodes, MapNode fill)
{
	auto data = std::make_unique<MeshMakeData>(&nodes.ndef, 2 * MAP_BLOCKSIZE, MeshGrid(2));
	data->fillBlockDataBegin(v3s16(0, 0, 0));
	for (s16 z = -1; z <= 2; z++)
	for (s16 y = -1; y <= 2; y++)
	for (s16 x = -1; x <= 2; x++)
		data->fillBlockData(v3s16(x, y, z), &fill, true);
	data->m_ao_exponent = 1.0f / 1.8f;
	return data;
}

void BM_SmoothLightCorner(benchmark::State &state)
{
	vxtest::MeshTestNodes nodes;
	auto data = bench_cell(nodes, MapNode(CONTENT_AIR, 0x3C));
	// Stone and air mixed so that corners take every branch.
	VoxelManipulator &vm = data->m_voxels;
	for (s16 z = 0; z < 32; z++)
	for (s16 y = 0; y < 32; y++)
	for (s16 x = 0; x < 32; x++)
		if ((x * 7 + y * 3 + z * 5) % 3 == 0)
			vm.m_nodes[vm.m_area.index(x, y, z)] = MapNode(nodes.stone);
	u64 corners = 0;
	for (auto _ : state) {
		for (s16 z = 0; z < 32; z++)
		for (s16 y = 0; y < 32; y++)
		for (s16 x = 0; x < 32; x += 4) {
			for (const v3s16 &dir : light_dirs)
				benchmark::DoNotOptimize(
						getSmoothLightCorner(v3s16(x, y, z), dir, data.get()));
			corners += 8;
		}
	}
	state.SetItemsProcessed((int64_t)corners);
}
BENCHMARK(BM_SmoothLightCorner)->Unit(benchmark::kMillisecond);

void BM_GenerateCell(benchmark::State &state)
{
	vxtest::MeshTestNodes nodes;
	const MapNode fill = state.range(0) ? MapNode(nodes.stone) : MapNode(CONTENT_AIR);
	auto data = bench_cell(nodes, fill);
	for (auto _ : state) {
		MeshCollector collector(v3f(0, 0, 0));
		MapblockMeshGenerator gen(data.get(), &collector);
		gen.generate();
		benchmark::DoNotOptimize(collector.m_prebuffers[0].size());
	}
	state.SetItemsProcessed(state.iterations());
	state.SetLabel(state.range(0) ? "all stone, 2x2x2 blocks" : "all air, 2x2x2 blocks");
}
BENCHMARK(BM_GenerateCell)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 4000 quads over three materials, as a cell of mixed nodes gives them.
struct BenchQuads
{
	std::vector<video::S3DVertex> vertices;
	TileLayer layers[3];
	const u16 indices[6] = {0, 1, 2, 2, 3, 0};

	BenchQuads()
	{
		for (int i = 0; i < 4; i++)
			vertices.emplace_back(v3f((f32)i, 0, (f32)(i / 2)), v3f(0, 1, 0),
					video::SColor(0xFF808080), v2f(0, 0));
		for (u32 i = 0; i < 3; i++)
			layers[i].texture_id = i + 1;
	}
};

constexpr int k_bench_quads = 4000;

void BM_CollectorAppend(benchmark::State &state)
{
	BenchQuads q;
	for (auto _ : state) {
		MeshCollector collector(v3f(80, 80, 80), v3f(-80, -80, -80));
		for (int i = 0; i < k_bench_quads; i++)
			collector.append(q.layers[i % 3], q.vertices.data(), 4, q.indices, 6, 0);
		benchmark::DoNotOptimize(collector.m_bounding_radius_sq);
	}
	state.SetItemsProcessed(state.iterations() * k_bench_quads * 4);
}
BENCHMARK(BM_CollectorAppend)->Unit(benchmark::kMicrosecond);

// The floor: the same vertices moved and copied into three vectors with
// their indices, nothing searched or tracked.
void BM_PlainVertexCopy(benchmark::State &state)
{
	BenchQuads q;
	for (auto _ : state) {
		std::vector<video::S3DVertex> out[3];
		std::vector<u16> idx[3];
		for (int i = 0; i < k_bench_quads; i++) {
			const int b = i % 3;
			const u16 base = (u16)out[b].size();
			for (const video::S3DVertex &v : q.vertices) {
				out[b].push_back(v);
				out[b].back().Pos += v3f(-80, -80, -80);
			}
			for (u16 x : q.indices)
				idx[b].push_back((u16)(base + x));
		}
		benchmark::DoNotOptimize(out[0].data());
		benchmark::DoNotOptimize(idx[0].data());
	}
	state.SetItemsProcessed(state.iterations() * k_bench_quads * 4);
}
BENCHMARK(BM_PlainVertexCopy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
