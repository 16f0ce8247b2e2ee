// The sky-side work of a frame over a loaded world of about 20,000 blocks
// (34 x 17 x 34, a meshed surface layer at y = 0): the shadow draw list
// along a slanted light, the background brightness from the camera, and
// the cloud mesh rebuilt at the largest radius, solid and flat. The camera
// draw list over the same world runs beside them for scale.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/render/clouds.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/null_driver.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

class SkyBenchHost : public ClientMapHost
{
public:
	const MeshGrid &meshGrid() const override { return grid; }
	f32 animationTime() const override { return 0.0f; }
	int crackLevel() const override { return -1; }
	u32 dayNightRatio() override { return 1000; }
	MeshGrid grid{1};
};

class SkyBenchGameDef : public vxtest::TestGameDef
{
public:
	explicit SkyBenchGameDef(const NodeDefManager *ndef) : TestGameDef(CLIENT), m_nodes(ndef) {}
	const NodeDefManager *getNodeDefManager() override { return m_nodes; }

private:
	const NodeDefManager *m_nodes;
};

// The program's default settings, once for every benchmark here.
void sky_bench_settings()
{
	static vxtest::GlobalSettings settings;
}

struct SkyBenchWorld
{
	vxtest::CubeTestNodes nodes;
	SkyBenchGameDef game{&nodes.ndef};
	MapDrawControl control;
	SkyBenchHost host;
	std::unique_ptr<ClientMap> map;
	u32 loaded = 0;

	SkyBenchWorld()
	{
		sky_bench_settings();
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
					if (y == 0) {
						auto data = vxtest::lit_air_cell(nodes.ndef, 15,
								{{v3s16(3, 0, 3), stone}, {v3s16(9, 1, 4), stone}});
						b->m_mesh = std::make_unique<MapBlockMesh>(nullptr, nullptr, data.get());
					}
					loaded++;
				}
		map->updateCamera(v3f(5, 60, 5), v3f(0.3f, 0.1f, 1.0f).normalize(), 1.2f,
				v3s16(0, 0, 0), video::SColor(0xFFFFFFFF));
	}
};

SkyBenchWorld &sky_bench_world()
{
	static SkyBenchWorld world;
	return world;
}

void BM_UpdateDrawListShadow(benchmark::State &state)
{
	SkyBenchWorld &w = sky_bench_world();
	const v3f dir = v3f(0.4f, -1.0f, 0.3f).normalize();
	for (auto _ : state)
		w.map->updateDrawListShadow(v3f(5, 60, 5), dir, 1200.0f, 0.0f);
	state.counters["loaded"] = (double)w.loaded;
	state.counters["listed"] = (double)w.map->getShadowBlockList().size();
}
BENCHMARK(BM_UpdateDrawListShadow)->Unit(benchmark::kMillisecond);

// The camera's draw list over the same blocks, for scale.
void BM_UpdateDrawListCamera190(benchmark::State &state)
{
	SkyBenchWorld &w = sky_bench_world();
	w.control.view_range = 190.0f;
	for (auto _ : state)
		w.map->updateDrawList();
	state.counters["drawn"] = (double)w.map->getDrawList().size();
}
BENCHMARK(BM_UpdateDrawListCamera190)->Unit(benchmark::kMillisecond);

void BM_GetBackgroundBrightness(benchmark::State &state)
{
	SkyBenchWorld &w = sky_bench_world();
	const f32 range = (f32)state.range(0);
	bool sun = false;
	int b = 0;
	for (auto _ : state) {
		b = w.map->getBackgroundBrightness(range, 1000, b, &sun);
		benchmark::DoNotOptimize(b);
	}
	state.counters["sunlight"] = sun;
}
BENCHMARK(BM_GetBackgroundBrightness)->Arg(1900)->Arg(300)->Unit(benchmark::kMicrosecond);

class CloudBenchDriver : public video::CNullDriver
{
public:
	CloudBenchDriver() : CNullDriver(nullptr, core::dimension2d<u32>(64, 64)) {}
	void drawMeshBuffer(const scene::IMeshBuffer *) override {}
};

// One mesh rebuild a loop at radius 25 (the solid limit), with two cells
// in five filled.
void BM_CloudMeshRebuild(benchmark::State &state)
{
	const bool solid = state.range(0) != 0;
	sky_bench_settings();
	g_settings->set("enable_3d_clouds", solid ? "true" : "false");
	g_settings->set("cloud_radius", "25");
	CloudBenchDriver driver;
	auto *smgr = new scene::CSceneManager(&driver, nullptr);
	auto *clouds = new Clouds(smgr, nullptr, -1, 4242);
	smgr->setCurrentRenderPass(scene::RENDER_PASS_TRANSPARENT);
	clouds->update(v3f(0, 0, 0), LightColorF{1, 1, 1, 1});
	bool flip = false;
	for (auto _ : state) {
		// A changed shadow colour asks for a new mesh.
		flip = !flip;
		clouds->setShadowColor(video::SColor(255, 204, 204, flip ? 204 : 205));
		clouds->render();
	}
	state.counters["vertices"] = (double)clouds->getBuffer().getVertexCount();
	state.counters["builds"] = (double)clouds->getMeshBuilds();
	clouds->remove();
	clouds->drop();
	smgr->drop();
}
BENCHMARK(BM_CloudMeshRebuild)->Arg(1)->Arg(0)->ArgName("solid")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
