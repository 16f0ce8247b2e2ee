// The client map's per-frame work over a loaded world of about 20,000
// blocks (34 x 17 x 34 around the camera): solid ground below with its
// faces closed, a meshed surface layer (flat floors and lone nodes of four
// materials), open air above. Draw-list rebuilds with the flood at a view
// range of 190 nodes and the loop at 1,000; the solid and transparent
// passes of a 190-node view through a driver that only counts, with the
// draw calls, material swaps and merge-cache hit rate as counters.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/profiler.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/mesh_sources.h"
#include "engine/video/null_driver.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

class MapBenchShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.material = (s32)id;
		return info;
	}
};

class MapBenchDriver : public video::CNullDriver
{
public:
	MapBenchDriver() : CNullDriver(nullptr, core::dimension2d<u32>(1280, 720)) {}
	void setMaterial(const video::SMaterial &) override { swaps++; }
	void drawMeshBuffer(const scene::IMeshBuffer *) override { calls++; }
	void drawBuffers(const scene::IVertexBuffer *, const scene::IIndexBuffer *, u32,
			scene::E_PRIMITIVE_TYPE) override
	{
		calls++;
	}
	u64 swaps = 0, calls = 0;
};

class MapBenchHost : public ClientMapHost
{
public:
	const MeshGrid &meshGrid() const override { return grid; }
	f32 animationTime() const override { return 0.0f; }
	int crackLevel() const override { return -1; }
	u32 dayNightRatio() override { return 1000; }
	MeshGrid grid{1};
};

class MapBenchGameDef : public vxtest::TestGameDef
{
public:
	explicit MapBenchGameDef(const NodeDefManager *ndef) : TestGameDef(CLIENT), m_nodes(ndef) {}
	const NodeDefManager *getNodeDefManager() override { return m_nodes; }

private:
	const NodeDefManager *m_nodes;
};

struct MapBenchWorld
{
	vxtest::CubeTestNodes nodes;
	MapBenchShaders shaders;
	content_t ground[4];
	MapBenchGameDef game{&nodes.ndef};
	MapDrawControl control;
	MapBenchHost host;
	std::unique_ptr<ClientMap> map;

	MapBenchWorld()
	{
		Settings::createLayer(SL_BUILTIN);
		Settings *d = Settings::getLayer(SL_BUILTIN);
		for (const auto &[k, v] : {std::pair{"trilinear_filter", "false"},
				     {"bilinear_filter", "false"}, {"anisotropic_filter", "false"},
				     {"transparency_sorting_group_by_buffers", "true"},
				     {"transparency_sorting_distance", "16"}, {"occlusion_culler", "bfs"},
				     {"enable_raytraced_culling", "true"},
				     {"mesh_buffer_min_vertices", "300"}})
			d->set(k, v);
		Settings::createLayer(SL_GLOBAL);

		for (int i = 0; i < 4; i++) {
			ContentFeatures f;
			f.name = "bench:ground" + std::to_string(i);
			f.drawtype = NDT_NORMAL;
			f.visuals = std::make_unique<NodeVisuals>();
			for (TileSpec &t : f.visuals->tiles) {
				t.layers[0].texture_id = 7;
				t.layers[0].shader_id = 10 + i;
			}
			ground[i] = nodes.ndef.set(f.name, std::move(f));
		}
		map = std::make_unique<ClientMap>(&game, &host, nullptr, control, 666);

		const MapNode stone(nodes.stone);
		for (s16 z = -17; z < 17; z++)
			for (s16 x = -17; x < 17; x++)
				for (s16 y = -8; y < 9; y++) {
					MapBlock *b = map->emergeSector(v2s16(x, z))->createBlankBlock(y);
					const MapNode fill = y < 0 ? stone : MapNode(CONTENT_AIR, 15);
					for (s16 k = 0; k < MAP_BLOCKSIZE * MAP_BLOCKSIZE * MAP_BLOCKSIZE; k++)
						b->setNode(v3s16(k % 16, (k / 16) % 16, k / 256), fill);
					b->m_solid_sides = y < 0 ? 0x3F : 0;
					if (y == 0)
						b->m_mesh = surfaceMesh(x, z);
				}
	}
	~MapBenchWorld()
	{
		map.reset();
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
	}

	// Every other block a floor of one material (a large buffer), the rest
	// three lone nodes (small buffers, merged).
	std::unique_ptr<MapBlockMesh> surfaceMesh(s16 x, s16 z)
	{
		const MapNode n(ground[(x + 17 + 3 * (z + 17)) % 4]);
		auto data = vxtest::lit_air_cell(nodes.ndef, 15);
		auto set = [&](v3s16 p) { data->m_voxels.m_nodes[data->m_voxels.m_area.index(p)] = n; };
		if ((x + z) % 2 == 0) {
			for (s16 a = 0; a < 16; a++)
				for (s16 b = 0; b < 16; b++)
					set(v3s16(a, 0, b));
		} else {
			set(v3s16(3, 0, 3));
			set(v3s16(9, 1, 4));
			set(v3s16(12, 0, 11));
		}
		return std::make_unique<MapBlockMesh>(nullptr, &shaders, data.get());
	}

	void camera()
	{
		map->updateCamera(v3f(5, 60, 5), v3f(0, 0, 1), 1.2f, v3s16(0, 0, 0),
				video::SColor(0xFFFFFFFF));
	}
};

MapBenchWorld &bench_world()
{
	static MapBenchWorld world;
	return world;
}

void BM_UpdateDrawListFlood190(benchmark::State &state)
{
	MapBenchWorld &w = bench_world();
	w.control.view_range = 190.0f;
	w.control.unlimited_range = false;
	w.camera();
	for (auto _ : state)
		w.map->updateDrawList();
	state.counters["drawn"] = (double)w.map->getDrawList().size();
}
BENCHMARK(BM_UpdateDrawListFlood190)->Unit(benchmark::kMillisecond);

void BM_UpdateDrawListLoop1000(benchmark::State &state)
{
	MapBenchWorld &w = bench_world();
	w.control.view_range = 1000.0f;
	w.camera();
	g_settings->set("occlusion_culler", "loops");
	for (auto _ : state)
		w.map->updateDrawList();
	state.counters["drawn"] = (double)w.map->getDrawList().size();
	g_settings->set("occlusion_culler", "bfs");
}
BENCHMARK(BM_UpdateDrawListLoop1000)->Unit(benchmark::kMillisecond);

// Both passes of one frame of a still camera; the cache hit rate is taken
// over 60 frames from a cold cache.
void BM_RenderMapFrame190(benchmark::State &state)
{
	MapBenchWorld &w = bench_world();
	w.control.view_range = 190.0f;
	w.camera();
	w.map->updateDrawList();
	MapBenchDriver driver;
	w.map->updateCamera(v3f(5, 60, 5), v3f(0, 0, 1), 1.2f, v3s16(0, 0, 200),
			video::SColor(0xFFFFFFFF)); // empties the cache
	w.map->updateCamera(v3f(5, 60, 5), v3f(0, 0, 1), 1.2f, v3s16(0, 0, 0),
			video::SColor(0xFFFFFFFF));
	double hit_rate_sum = 0.0;
	for (int i = 0; i < 60; i++) {
		g_profiler->clear();
		w.map->renderMap(&driver, 8);
		w.map->renderMap(&driver, 16);
		hit_rate_sum += g_profiler->getValue("CM::transformBuffers...: cache hit rate [%]");
	}
	driver.swaps = driver.calls = 0;
	u64 frames = 0;
	for (auto _ : state) {
		w.map->renderMap(&driver, 8);
		w.map->renderMap(&driver, 16);
		frames++;
	}
	state.counters["drawcalls"] = (double)driver.calls / (double)frames;
	state.counters["material_swaps"] = (double)driver.swaps / (double)frames;
	state.counters["hit_rate_60_frames_pct"] = hit_rate_sum / 60.0;
	state.counters["cached_sets"] = (double)w.map->getMergedBuffers().size();
}
BENCHMARK(BM_RenderMapFrame190)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
