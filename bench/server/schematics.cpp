// Stamping a 10 x 10 x 10 schematic: into a voxel manipulator (nodes per
// second) beside the limit of copying the same rows of nodes, and into the
// live server map over SQLite3 (load, blit, write back with light, one map
// edit event) beside the limit of the write-back with light alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/settings/settings.h"
#include "bench/support/bench_dir.h"
#include "mapgen/defaultsettings.h"
#include "mapgen/schematic.h"
#include "server/world/servermap.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/block_lighting.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr s16 SCHEMATIC_EDGE = 10;

std::unique_ptr<Schematic> hut(const NodeDefManager *ndef, content_t wall)
{
	auto s = std::make_unique<Schematic>();
	s->size = v3s16(SCHEMATIC_EDGE, SCHEMATIC_EDGE, SCHEMATIC_EDGE);
	s->m_ndef = ndef;
	s->data = std::make_unique<MapNode[]>(SCHEMATIC_EDGE * SCHEMATIC_EDGE * SCHEMATIC_EDGE);
	s->yslice_prob = std::make_unique<u8[]>(SCHEMATIC_EDGE);
	std::memset(s->yslice_prob.get(), 127, SCHEMATIC_EDGE);
	for (s32 i = 0; i < SCHEMATIC_EDGE * SCHEMATIC_EDGE * SCHEMATIC_EDGE; i++)
		s->data[i] = MapNode(i % 7 ? wall : CONTENT_AIR, 127, (u8)(i % 4));
	return s;
}

void BM_BlitToVManip(benchmark::State &state)
{
	vxtest::TestGameDef game;
	const content_t stone = game.node("test:stone");
	auto s = hut(game.getNodeDefManager(), stone);
	MMVManip vm(nullptr);
	vm.addArea(VoxelArea(v3s16(0, 0, 0), v3s16(31, 31, 31)));
	std::memset(vm.m_voxel_flags.get(), 0, vm.m_area.getVolume());
	for (auto _ : state) {
		std::fill(vm.m_nodes.get(), vm.m_nodes.get() + vm.m_area.getVolume(),
				MapNode(CONTENT_AIR));
		s->blitToVManip(&vm, v3s16(11, 11, 11), ROTATE_90, false);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * SCHEMATIC_EDGE * SCHEMATIC_EDGE * SCHEMATIC_EDGE);
}

void BM_CopyRowsLimit(benchmark::State &state)
{
	vxtest::TestGameDef game;
	const content_t stone = game.node("test:stone");
	auto s = hut(game.getNodeDefManager(), stone);
	MMVManip vm(nullptr);
	vm.addArea(VoxelArea(v3s16(0, 0, 0), v3s16(31, 31, 31)));
	for (auto _ : state) {
		std::fill(vm.m_nodes.get(), vm.m_nodes.get() + vm.m_area.getVolume(),
				MapNode(CONTENT_AIR));
		for (s16 z = 0; z < SCHEMATIC_EDGE; z++)
		for (s16 y = 0; y < SCHEMATIC_EDGE; y++)
			std::memcpy(&vm.m_nodes[vm.m_area.index(11, 11 + y, 11 + z)],
					&s->data[(z * SCHEMATIC_EDGE + y) * SCHEMATIC_EDGE], SCHEMATIC_EDGE * sizeof(MapNode));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * SCHEMATIC_EDGE * SCHEMATIC_EDGE * SCHEMATIC_EDGE);
}

struct SchematicWorld
{
	SchematicWorld() : emerge(game.getNodeDefManager())
	{
		static bool settings_ready = [] {
			set_default_settings();
			Settings::createLayer(SL_GLOBAL);
			return true;
		}();
		(void)settings_ready;
		stone = game.node("test:stone");
		FILE *f = fopen((dir.path() + "/world.zm").c_str(), "wb");
		fputs("backend = sqlite3\n", f);
		fclose(f);
		map = std::make_unique<ServerMap>(dir.path(), &game, &emerge, &metrics);
		map->getMapSettings().setMapSetting("mg_name", "singlenode", true);
		emerge.mapgen_params = map->getMapSettings().makeMapgenParams();
		// The schematic at (11, 2, 11) covers these four blocks.
		for (s16 z = 0; z <= 1; z++)
		for (s16 y = 0; y <= 0; y++)
		for (s16 x = 0; x <= 1; x++) {
			MapBlock *b = map->emergeBlock(v3s16(x, y, z), true);
			for (s16 i = 0; i < 16 * 16 * 16; i++)
				b->setNode(v3s16(i % 16, (i / 16) % 16, i / 256), MapNode(CONTENT_AIR));
		}
	}

	BenchDir dir;
	vxtest::TestGameDef game;
	vxtest::FakeEmergeManager emerge;
	vxtest::RecordingMetricsBackend metrics;
	std::unique_ptr<ServerMap> map;
	content_t stone;
};

void BM_PlaceOnMap(benchmark::State &state)
{
	SchematicWorld w;
	auto s = hut(w.game.getNodeDefManager(), w.stone);
	for (auto _ : state)
		s->placeOnMap(w.map.get(), v3s16(11, 2, 11), 0, ROTATE_0, true);
	state.SetItemsProcessed(state.iterations());
}

void BM_WriteBackWithLightLimit(benchmark::State &state)
{
	SchematicWorld w;
	for (auto _ : state) {
		MMVManip vm(w.map.get());
		vm.initialEmerge(v3s16(0, 0, 0), v3s16(1, 0, 1), true);
		std::map<v3s16, MapBlock *> modified;
		voxalgo::blit_back_with_light(w.map.get(), &vm, &modified);
		benchmark::DoNotOptimize(modified.size());
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CopyRowsLimit);
BENCHMARK(BM_BlitToVManip);
BENCHMARK(BM_WriteBackWithLightLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceOnMap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
