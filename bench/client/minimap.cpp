// The minimap's thread work: a radar and a surface scan over a full cache,
// summaries pushed and merged into the cache, and the column summary a
// mesh worker makes per block.
#include <benchmark/benchmark.h>

#include "base/settings/settings.h"
#include "client/mesh/minimap.h"
#include "client/mesh/minimap_images.h"
#include "engine/video/image.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/voxel.h"

namespace
{

struct MinimapBenchSettings
{
	MinimapBenchSettings()
	{
		if (!g_settings)
			Settings::createLayer(SL_GLOBAL);
		g_settings->setBool("minimap_double_scan_height", true);
	}
};

std::unique_ptr<MinimapMapblock> minimap_bench_block(s16 y)
{
	auto b = std::make_unique<MinimapMapblock>();
	for (size_t i = 0; i < 256; i++) {
		MinimapColumn &c = b->columns[i];
		c.top_node = MapNode(y < 1 ? (content_t)(i % 7) : CONTENT_AIR);
		c.height = (u16)(i % 16);
		c.air_count = (u16)(y < 1 ? i % 16 : 16);
	}
	return b;
}

// A cache of every block a 512-wide view can reach, layers -8..8.
void minimap_bench_fill(Minimap &minimap)
{
	for (s16 x = -17; x <= 17; x++)
		for (s16 z = -17; z <= 17; z++)
			for (s16 y = -8; y <= 8; y++)
				minimap.updateThread().pushBlockUpdate({x, y, z}, minimap_bench_block(y));
	minimap.updateThread().doUpdate();
}

// One scan of the mode's box: merge, then handed over and taken.
void minimap_bench_scan(benchmark::State &state, size_t mode_index)
{
	MinimapBenchSettings settings;
	Minimap minimap(false);
	minimap_bench_fill(minimap);
	minimap.setModeIndex(mode_index);
	std::vector<MinimapColumn> scan;
	MinimapModeDef mode;
	v3s16 pos;
	for (auto _ : state) {
		minimap.updateThread().doUpdate();
		if (!minimap.takeScan(scan, mode, pos))
			state.SkipWithError("no scan");
		benchmark::DoNotOptimize(scan.data());
	}
}

// Radar, 512 x 512 nodes, 32 high (three block layers).
void BM_MinimapRadarScan512(benchmark::State &state)
{
	minimap_bench_scan(state, 4);
}
BENCHMARK(BM_MinimapRadarScan512)->Unit(benchmark::kMillisecond);

// Surface, 256 x 256 nodes, 256 high (seventeen block layers).
void BM_MinimapSurfaceScan256(benchmark::State &state)
{
	minimap_bench_scan(state, 1);
}
BENCHMARK(BM_MinimapSurfaceScan256)->Unit(benchmark::kMillisecond);

// Summaries pushed by the client and merged into the cache by the thread.
void BM_MinimapSummariesPushed(benchmark::State &state)
{
	MinimapBenchSettings settings;
	Minimap minimap(false);
	s16 layer = 0;
	for (auto _ : state) {
		for (s16 x = -8; x < 8; x++)
			for (s16 z = -8; z < 8; z++)
				minimap.addBlock({x, layer, z}, minimap_bench_block(layer));
		minimap.updateThread().doUpdate();
		layer = (s16)((layer + 1) % 8);
	}
	state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_MinimapSummariesPushed);

// The column summary of one block of stone and air from a worker's copy.
void BM_MinimapColumnSummary(benchmark::State &state)
{
	vxtest::TestGameDef game;
	const content_t stone = game.node("test:stone");
	VoxelManipulator vm;
	vm.addArea(VoxelArea(v3s16(-1, -1, -1), v3s16(16, 16, 16)));
	for (s32 i = 0; i < vm.m_area.getVolume(); i++) {
		vm.m_nodes[i] = MapNode(i % 3 ? CONTENT_AIR : stone);
		vm.m_voxel_flags[i] = 0;
	}
	MinimapMapblock summary;
	for (auto _ : state) {
		summary.getMinimapNodes(&vm, game.getNodeDefManager(), v3s16(0, 0, 0));
		benchmark::DoNotOptimize(summary.columns[0]);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MinimapColumnSummary);

// A scan becomes the radar image, scaled onto the 512 x 512 output with
// the round mask applied: the image side of a texture rebuild.
void BM_MinimapRadarImageAndMask(benchmark::State &state)
{
	const u16 size = 512;
	std::vector<MinimapColumn> scan((size_t)size * size);
	for (size_t i = 0; i < scan.size(); i++)
		scan[i].air_count = (u16)(i % 40);
	auto *map = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(size, size));
	auto *output = new video::CImage(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(MINIMAP_OUTPUT_SIZE, MINIMAP_OUTPUT_SIZE));
	auto *mask = new video::CImage(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(MINIMAP_OUTPUT_SIZE, MINIMAP_OUTPUT_SIZE));
	for (u32 y = 0; y < MINIMAP_OUTPUT_SIZE; y++)
		for (u32 x = 0; x < MINIMAP_OUTPUT_SIZE; x++) {
			const f32 dx = x - 255.5f, dy = y - 255.5f;
			mask->setPixel(x, y, video::SColor(dx * dx + dy * dy < 65536.0f ? 255 : 0, 0, 0, 0));
		}
	for (auto _ : state) {
		minimap_draw_radar(scan, size, map);
		minimap_scale_and_mask(map, output, mask);
		benchmark::DoNotOptimize(output->getData());
	}
	map->drop();
	output->drop();
	mask->drop();
}
BENCHMARK(BM_MinimapRadarImageAndMask)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
