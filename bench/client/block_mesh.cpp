// The client's hottest path: a block mesh built from a 2x2x2 cell of
// terrain (stone below, a dirt and grass layer, water in a basin, leaves
// scattered above), with flat and with smooth light, the same with caves
// beside the limit of reading its nodes and copying its vertices, and a
// buried cell of stone; a cell crowded with
// node boxes and an ocean surface of flowing water; a meadow of grass and
// flowers, fences with rails, and a wall of framed glass; the transparent
// tree over 5,000 triangles; and one re-sort of a water surface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/math/constants.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/mesh_sources.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/SMesh.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/client/mesh/terrain_cells.h"
#include "tests/client/mesh/texture_source_stub.h"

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

class BenchTextureSource : public vxtest::TextureSourceStub
{
};

using vxtest::caves_cell;
using vxtest::terrain_cell;
using vxtest::TerrainNodes;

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

// What no mesher can beat for the same cell: read every node of the cell
// with its definition, then copy the finished mesh's vertices and indices
// into buffers reserved beforehand. The meshing rows are read against it.
void BM_BlockMeshReadCopyLimit(benchmark::State &state)
{
	TerrainNodes nodes;
	auto data = state.range(0) != 0 ? caves_cell(nodes, true) : terrain_cell(nodes, true);
	BenchTextureSource tsrc;
	BenchShaderTable shaders;
	MapBlockMesh mesh(&tsrc, &shaders, data.get());
	std::vector<const scene::IMeshBuffer *> buffers;
	size_t vertex_count = 0, index_count = 0;
	for (int layer = 0; layer < MAX_TILE_LAYERS; layer++)
		for (u32 i = 0; i < mesh.getMesh(layer)->getMeshBufferCount(); i++) {
			const scene::IMeshBuffer *b = mesh.getMesh(layer)->getMeshBuffer(i);
			buffers.push_back(b);
			vertex_count += b->getVertexCount();
			index_count += b->getIndexCount();
		}
	std::vector<video::S3DVertex> vertex_copy(vertex_count);
	std::vector<u16> index_copy(index_count);
	const VoxelManipulator &vm = data->m_voxels;
	const s16 side = (s16)data->m_side_length;
	for (auto _ : state) {
		u32 drawn = 0;
		for (s16 z = 0; z < side; z++)
		for (s16 y = 0; y < side; y++) {
			u32 i = vm.m_area.index(0, y, z);
			for (s16 x = 0; x < side; x++, i++)
				drawn += nodes.ndef.get(vm.m_nodes[i]).drawtype != NDT_AIRLIKE;
		}
		size_t v = 0, k = 0;
		for (const scene::IMeshBuffer *b : buffers) {
			const auto *src =
					static_cast<const video::S3DVertex *>(b->getVertexBuffer()->getData());
			const auto *idx = static_cast<const u16 *>(b->getIndexBuffer()->getData());
			std::copy(src, src + b->getVertexCount(), vertex_copy.begin() + v);
			std::copy(idx, idx + b->getIndexCount(), index_copy.begin() + k);
			v += b->getVertexCount();
			k += b->getIndexCount();
		}
		benchmark::DoNotOptimize(drawn);
		benchmark::DoNotOptimize(vertex_copy.data());
		benchmark::DoNotOptimize(index_copy.data());
		benchmark::ClobberMemory();
	}
	state.counters["blocks/s"] =
			benchmark::Counter((double)state.iterations() * 8, benchmark::Counter::kIsRate);
	state.counters["vertices"] = (double)vertex_count;
}
BENCHMARK(BM_BlockMeshReadCopyLimit)->ArgName("caves")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Stairs, slabs and fence posts joined by rails, for the node-box rows;
// a sea of its own whose flowing form has surface and side textures.
struct ShapedNodes : vxtest::CubeTestNodes
{
	content_t stair, slab, post, sea, sea_flowing;
	ShapedNodes()
	{
		stair = addBox("test:stair", NODEBOX_FIXED,
				{aabb3f(-5, -5, -5, 5, 0, 5), aabb3f(-5, 0, 0, 5, 5, 5)});
		slab = addBox("test:slab", NODEBOX_FIXED, {aabb3f(-5, -5, -5, 5, 0, 5)});
		post = addBox("test:post", NODEBOX_CONNECTED, {aabb3f(-1, -5, -1, 1, 5, 1)});
		sea = addSea("test:sea", NDT_LIQUID);
		sea_flowing = addSea("test:sea_flowing", NDT_FLOWINGLIQUID);
		ndef.resolveCrossrefs();
	}

	content_t addBox(const std::string &name, NodeBoxType type, std::vector<aabb3f> boxes)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = NDT_NODEBOX;
		f.paramtype = CPT_LIGHT;
		f.paramtype2 = CPT2_FACEDIR;
		f.light_propagates = true;
		f.node_box.type = type;
		f.node_box.fixed = std::move(boxes);
		if (type == NODEBOX_CONNECTED) {
			auto c = std::make_shared<NodeBoxConnected>();
			c->connect_right = {aabb3f(1, 2, -0.5f, 5, 3, 0.5f), aabb3f(1, -2, -0.5f, 5, -1, 0.5f)};
			c->connect_left = {aabb3f(-5, 2, -0.5f, -1, 3, 0.5f)};
			c->connect_back = {aabb3f(-0.5f, 2, 1, 0.5f, 3, 5)};
			c->connect_front = {aabb3f(-0.5f, 2, -5, 0.5f, 3, -1)};
			f.node_box.connected = c;
			f.connects_to = {name};
			f.connect_sides = 0x3F;
			f.paramtype2 = CPT2_NONE;
		}
		f.visuals = vxtest::numbered_tiles();
		return ndef.set(name, std::move(f));
	}

	content_t addSea(const std::string &name, NodeDrawType dt)
	{
		ContentFeatures f = ContentFeatures();
		f.name = name;
		f.drawtype = dt;
		f.paramtype = CPT_LIGHT;
		f.paramtype2 = dt == NDT_FLOWINGLIQUID ? CPT2_FLOWINGLIQUID : CPT2_NONE;
		f.light_propagates = true;
		f.liquid_alternative_source = "test:sea";
		f.liquid_alternative_flowing = "test:sea_flowing";
		f.visuals = vxtest::numbered_tiles();
		f.visuals->special_tiles[0].layers[0].texture_id = 200;
		f.visuals->special_tiles[1].layers[0].texture_id = 201;
		return ndef.set(name, std::move(f));
	}
};

// A two-block cell of air with light, each node of it chosen by pick.
template <typename Pick>
std::unique_ptr<MeshMakeData> picked_cell(const NodeDefManager &ndef, Pick pick)
{
	auto data = vxtest::lit_air_cell_of_two(ndef);
	VoxelManipulator &vm = data->m_voxels;
	for (s16 z = -16; z < 48; z++)
	for (s16 y = -16; y < 48; y++)
	for (s16 x = -16; x < 48; x++) {
		MapNode n = pick(x, y, z);
		if (n.getContent() != CONTENT_AIR)
			vm.m_nodes[vm.m_area.index(x, y, z)] = n;
	}
	data->m_ao_exponent = 1.0f / 1.8f;
	return data;
}

void run_cell_benchmark(benchmark::State &state, MeshMakeData *data)
{
	BenchTextureSource tsrc;
	BenchShaderTable shaders;
	u32 vertices = 0;
	for (auto _ : state) {
		MapBlockMesh mesh(&tsrc, &shaders, data);
		benchmark::DoNotOptimize(mesh.getMesh(0));
		vertices = 0;
		for (int layer = 0; layer < MAX_TILE_LAYERS; layer++)
			for (u32 i = 0; i < mesh.getMesh(layer)->getMeshBufferCount(); i++)
				vertices += mesh.getMesh(layer)->getMeshBuffer(i)->getVertexBuffer()->getCount();
	}
	state.counters["blocks/s"] =
			benchmark::Counter((double)state.iterations() * 8, benchmark::Counter::kIsRate);
	// How much geometry a cell gives, to compare rows by.
	state.counters["vertices"] = vertices;
}

void BM_BlockMeshCavesCell(benchmark::State &state)
{
	TerrainNodes nodes;
	auto data = caves_cell(nodes, state.range(0) != 0);
	run_cell_benchmark(state, data.get());
}
BENCHMARK(BM_BlockMeshCavesCell)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every third layer a floor of stone carrying stairs, slabs and fences
// in rows, turned every way.
void BM_BlockMeshNodeboxCell(benchmark::State &state)
{
	ShapedNodes n;
	std::mt19937 rng(11);
	auto data = picked_cell(n.ndef, [&](s16 x, s16 y, s16 z) {
		const int layer = ((y % 3) + 3) % 3;
		if (layer == 0)
			return MapNode(n.stone);
		if (layer == 2)
			return MapNode(CONTENT_AIR, 0x0F);
		const u32 r = rng();
		if (((x % 4) + 4) % 4 == 0)
			return MapNode(n.post);
		if (r % 3 == 0)
			return MapNode(n.stair, 0, (u8)(r % 24));
		if (r % 3 == 1)
			return MapNode(n.slab);
		return MapNode(CONTENT_AIR, 0x0F);
	});
	data->m_smooth_lighting = state.range(0) != 0;
	run_cell_benchmark(state, data.get());
}
BENCHMARK(BM_BlockMeshNodeboxCell)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A sea floor at 4, sources below 12 and a flowing surface layer at 12
// with levels rising and falling across the cell.
void BM_BlockMeshOceanSurfaceCell(benchmark::State &state)
{
	ShapedNodes n;
	auto data = picked_cell(n.ndef, [&](s16 x, s16 y, s16 z) {
		if (y < 4)
			return MapNode(n.stone);
		if (y < 12)
			return MapNode(n.sea, 0x0F);
		if (y == 12)
			return MapNode(n.sea_flowing, 0x0F, (u8)(((x * 3 + z * 5) & 15) < 8
							? ((x * 3 + z * 5) & 7) : 7 - ((x * 3 + z * 5) & 7)));
		return MapNode(CONTENT_AIR, 0x0F);
	});
	data->m_smooth_lighting = state.range(0) != 0;
	run_cell_benchmark(state, data.get());
}
BENCHMARK(BM_BlockMeshOceanSurfaceCell)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Plants, fences, rails and framed glass for the quad-built rows.
struct MeadowNodes : vxtest::CubeTestNodes
{
	content_t grass_tuft, flower, fence, rail, framed_glass;
	MeadowNodes()
	{
		grass_tuft = addShape("test:grass_tuft", NDT_PLANTLIKE, CPT2_MESHOPTIONS);
		flower = addShape("test:flower", NDT_PLANTLIKE, CPT2_NONE);
		fence = addShape("test:fence", NDT_FENCELIKE, CPT2_NONE);
		rail = addShape("test:rail", NDT_RAILLIKE, CPT2_NONE);
		framed_glass = addShape("test:framed_glass", NDT_GLASSLIKE_FRAMED, CPT2_NONE);
	}

	content_t addShape(const std::string &name, NodeDrawType dt, ContentParamType2 pt2)
	{
		return add(name, dt, CPT_LIGHT, pt2, 0, true);
	}
};

// Grass on every ground node of a gentle hill, one tuft in three with a
// random offset and sunk feet, flowers among it.
void BM_BlockMeshMeadowCell(benchmark::State &state)
{
	MeadowNodes n;
	std::mt19937 rng(13);
	auto data = picked_cell(n.ndef, [&](s16 x, s16 y, s16 z) {
		const int ground = 12 + (int)(3 * std::sin(x * 0.2) * std::cos(z * 0.3));
		if (y < ground)
			return MapNode(n.stone);
		if (y > ground)
			return MapNode(CONTENT_AIR, 0x0F);
		const u32 r = rng();
		if (r % 7 == 0)
			return MapNode(n.flower, 0x0F);
		// Styles 0..4 with the random offset, some also sunk.
		return MapNode(n.grass_tuft, 0x0F, (u8)((r % 5) | 8 | (r % 3 == 0 ? 32 : 0)));
	});
	data->m_smooth_lighting = state.range(0) != 0;
	run_cell_benchmark(state, data.get());
}
BENCHMARK(BM_BlockMeshMeadowCell)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Fenced paddocks on flat ground (a fence every fourth row and column)
// with rails running between them; a second floor of them in the upper
// half of the cell.
void BM_BlockMeshFenceRailCell(benchmark::State &state)
{
	MeadowNodes n;
	auto data = picked_cell(n.ndef, [&](s16 x, s16 y, s16 z) {
		if (y < 4 || y == 20)
			return MapNode(n.stone);
		if (y != 4 && y != 21)
			return MapNode(CONTENT_AIR, 0x0F);
		const bool fence_row = ((x % 4) + 4) % 4 == 0 || ((z % 4) + 4) % 4 == 0;
		if (fence_row)
			return MapNode(n.fence, 0x0F);
		if (((z % 4) + 4) % 4 == 2 || ((x % 4) + 4) % 4 == 2)
			return MapNode(n.rail, 0x0F);
		return MapNode(CONTENT_AIR, 0x0F);
	});
	data->m_smooth_lighting = state.range(0) != 0;
	run_cell_benchmark(state, data.get());
}
BENCHMARK(BM_BlockMeshFenceRailCell)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A wall of framed glass two nodes thick across the cell, with a window
// gap every eight nodes.
void BM_BlockMeshFramedGlassWall(benchmark::State &state)
{
	MeadowNodes n;
	auto data = picked_cell(n.ndef, [&](s16 x, s16 y, s16 z) {
		if (y < 0)
			return MapNode(n.stone);
		if ((z == 15 || z == 16) && ((x % 8) + 8) % 8 != 7)
			return MapNode(n.framed_glass, 0x0F);
		return MapNode(CONTENT_AIR, 0x0F);
	});
	data->m_smooth_lighting = state.range(0) != 0;
	run_cell_benchmark(state, data.get());
}
BENCHMARK(BM_BlockMeshFramedGlassWall)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A cell of stone with stone all round: every node is read and nothing
// drawn, the cost a buried cell has per node.
void BM_BlockMeshAllSolidCell(benchmark::State &state)
{
	TerrainNodes n;
	auto data = picked_cell(n.ndef, [&](s16, s16, s16) { return MapNode(n.stone); });
	data->m_smooth_lighting = state.range(0) != 0;
	BenchTextureSource tsrc;
	BenchShaderTable shaders;
	for (auto _ : state) {
		MapBlockMesh mesh(&tsrc, &shaders, data.get());
		benchmark::DoNotOptimize(mesh.getMesh(0));
	}
	// Seconds per node of the cell.
	state.counters["per_node"] = benchmark::Counter(32.0 * 32 * 32,
			benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlockMeshAllSolidCell)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
