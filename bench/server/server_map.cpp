// The server map's hot paths: saving and loading blocks through SQLite3
// and the in-memory store, liquid flow, block making and lighting a 7 x 7 x
// 7 block area, repairing the light of one block, and the reflow scan of a
// freshly loaded block.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "mapgen/defaultsettings.h"
#include "base/settings/settings.h"
#include "bench/support/bench_dir.h"
#include "server/world/emerge.h"
#include "server/world/reflowscan.h"
#include "server/world/servermap.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/block_lighting.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace
{

// A world folder with a server map over the named backend.
struct MapWorld
{
	explicit MapWorld(const std::string &backend) : emerge(game.getNodeDefManager())
	{
		static bool settings_ready = [] {
			set_default_settings();
			Settings::createLayer(SL_GLOBAL);
			return true;
		}();
		(void)settings_ready;

		stone = game.node("test:stone");
		water = game.node(liquid("test:water_source", LIQUID_SOURCE));
		flowing = game.node(liquid("test:water_flowing", LIQUID_FLOWING));
		ContentFeatures torch;
		torch.name = "test:torch";
		torch.paramtype = CPT_LIGHT;
		torch.light_propagates = true;
		torch.sunlight_propagates = true;
		torch.light_source = 13;
		this->torch = game.node(std::move(torch));
		game.ndef()->resolveCrossrefs();

		write_file(dir.path() + "/world.zm", "backend = " + backend + "\n");
		map = std::make_unique<ServerMap>(dir.path(), &game, &emerge, &metrics);
		map->getMapSettings().setMapSetting("mg_name", "singlenode", true);
		emerge.mapgen_params = map->getMapSettings().makeMapgenParams();
	}

	static ContentFeatures liquid(const char *name, LiquidType type)
	{
		ContentFeatures f;
		f.name = name;
		f.liquidtype = type;
		f.liquid_alternative_source = "test:water_source";
		f.liquid_alternative_flowing = "test:water_flowing";
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		return f;
	}

	static void write_file(const std::string &path, const std::string &text)
	{
		FILE *f = fopen(path.c_str(), "wb");
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
	}

	// Ground of stone up to y 5 with caves and torches, air above.
	MapNode terrain(v3s16 p, std::mt19937 &rng) const
	{
		const int ground = 5 + (p.X * 7 + p.Z * 13) % 9;
		if (p.Y > ground)
			return MapNode(CONTENT_AIR);
		const u32 r = rng() % 100;
		if (r < 2)
			return MapNode(torch);
		return MapNode(r < 20 ? CONTENT_AIR : stone);
	}

	BenchDir dir;
	vxtest::TestGameDef game;
	vxtest::FakeEmergeManager emerge;
	vxtest::RecordingMetricsBackend metrics;
	std::unique_ptr<ServerMap> map;
	content_t stone, water, flowing, torch;
};

void fill_block(MapBlock *block, const MapWorld &w, std::mt19937 &rng)
{
	const v3s16 origin = block->getOriginNode();
	for (s16 z = 0; z < 16; z++)
	for (s16 y = 0; y < 16; y++)
	for (s16 x = 0; x < 16; x++)
		block->setNode(v3s16(x, y, z), w.terrain(origin + v3s16(x, y, z), rng));
}

constexpr s16 SAVE_BLOCKS_EDGE = 8; // 8 x 2 x 8 blocks a round

void BM_SaveBlocks(benchmark::State &state, const char *backend)
{
	MapWorld w(backend);
	std::mt19937 rng(1);
	std::vector<MapBlock *> blocks;
	for (s16 z = 0; z < SAVE_BLOCKS_EDGE; z++)
	for (s16 y = 0; y < 2; y++)
	for (s16 x = 0; x < SAVE_BLOCKS_EDGE; x++) {
		MapBlock *b = w.map->emergeBlock(v3s16(x, y, z), true);
		fill_block(b, w, rng);
		blocks.push_back(b);
	}
	for (auto _ : state) {
		for (MapBlock *b : blocks)
			b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
		w.map->save(MOD_STATE_WRITE_NEEDED);
	}
	state.SetItemsProcessed(state.iterations() * blocks.size());
}
BENCHMARK_CAPTURE(BM_SaveBlocks, sqlite3, "sqlite3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveBlocks, dummy, "dummy")->Unit(benchmark::kMillisecond);

void BM_LoadBlocks(benchmark::State &state, const char *backend)
{
	MapWorld w(backend);
	std::mt19937 rng(2);
	std::vector<v3s16> positions;
	for (s16 z = 0; z < SAVE_BLOCKS_EDGE; z++)
	for (s16 y = 0; y < 2; y++)
	for (s16 x = 0; x < SAVE_BLOCKS_EDGE; x++) {
		fill_block(w.map->emergeBlock(v3s16(x, y, z), true), w, rng);
		positions.push_back(v3s16(x, y, z));
	}
	w.map->save(MOD_STATE_CLEAN);
	w.map->unloadUnreferencedBlocks();
	for (auto _ : state) {
		for (const v3s16 &p : positions)
			benchmark::DoNotOptimize(w.map->emergeBlock(p, false));
		state.PauseTiming();
		w.map->unloadUnreferencedBlocks();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * positions.size());
}
BENCHMARK_CAPTURE(BM_LoadBlocks, sqlite3, "sqlite3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadBlocks, dummy, "dummy")->Unit(benchmark::kMillisecond);

// A pool of sources on a stone floor spreading over 3 x 3 blocks; every
// round evaluates the same number of queued positions.
void BM_TransformLiquids(benchmark::State &state)
{
	MapWorld w("dummy");
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script);
	constexpr u32 PER_ROUND = 20000;
	auto reset = [&] {
		for (s16 bz = 0; bz < 3; bz++)
		for (s16 bx = 0; bx < 3; bx++) {
			MapBlock *b = w.map->emergeBlock(v3s16(bx, 0, bz), true);
			vxtest::fill(*b, MapNode(CONTENT_AIR));
			for (s16 z = 0; z < 16; z++)
			for (s16 x = 0; x < 16; x++)
				b->setNode(v3s16(x, 0, z), MapNode(w.stone));
		}
		for (s16 z = 20; z < 28; z++)
		for (s16 x = 20; x < 28; x++) {
			w.map->setNode(v3s16(x, 1, z), MapNode(w.water));
			w.map->transforming_liquid_add(v3s16(x, 1, z));
		}
	};
	u64 evaluated = 0;
	for (auto _ : state) {
		state.PauseTiming();
		reset();
		state.ResumeTiming();
		// A step evaluates what was queued when it began.
		u32 n = 0;
		while (n < PER_ROUND && w.map->transforming_liquid_size() > 0) {
			std::map<v3s16, MapBlock *> m;
			const size_t before = w.map->transforming_liquid_size();
			w.map->transformLiquids(m, &env);
			n += (u32)before;
		}
		evaluated += n;
		script.transformed.clear();
	}
	state.SetItemsProcessed(evaluated);
}
BENCHMARK(BM_TransformLiquids)->Unit(benchmark::kMillisecond);

void BM_FinishBlockMake(benchmark::State &state)
{
	MapWorld w("dummy");
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env(&script);
	std::mt19937 rng(3);
	for (auto _ : state) {
		BlockMakeData data;
		w.map->initBlockMake(v3s16(0, 0, 0), &data);
		state.PauseTiming();
		const VoxelArea &a = data.vmanip->m_area;
		for (s16 z = a.MinEdge.Z; z <= a.MaxEdge.Z; z++)
		for (s16 y = a.MinEdge.Y; y <= a.MaxEdge.Y; y++)
		for (s16 x = a.MinEdge.X; x <= a.MaxEdge.X; x++)
			data.vmanip->m_nodes[a.index(x, y, z)] = w.terrain(v3s16(x, y, z), rng);
		state.ResumeTiming();
		std::map<v3s16, MapBlock *> changed;
		w.map->finishBlockMake(&data, changed, &env);
		script.transformed.clear();
	}
}
BENCHMARK(BM_FinishBlockMake)->Unit(benchmark::kMillisecond);

void BM_BlitBackWithLight(benchmark::State &state)
{
	MapWorld w("dummy");
	std::mt19937 rng(4);
	MMVManip vm(w.map.get());
	vm.initialEmerge(v3s16(-3, -3, -3), v3s16(3, 3, 3));
	for (auto _ : state) {
		state.PauseTiming();
		const VoxelArea &a = vm.m_area;
		for (s16 z = a.MinEdge.Z; z <= a.MaxEdge.Z; z++)
		for (s16 y = a.MinEdge.Y; y <= a.MaxEdge.Y; y++)
		for (s16 x = a.MinEdge.X; x <= a.MaxEdge.X; x++)
			vm.m_nodes[a.index(x, y, z)] = w.terrain(v3s16(x, y, z), rng);
		state.ResumeTiming();
		std::map<v3s16, MapBlock *> modified;
		voxalgo::blit_back_with_light(w.map.get(), &vm, &modified);
	}
}
BENCHMARK(BM_BlitBackWithLight)->Unit(benchmark::kMillisecond);

void BM_RepairBlockLight(benchmark::State &state)
{
	MapWorld w("dummy");
	std::mt19937 rng(5);
	std::vector<MapBlock *> blocks;
	for (s16 z = 0; z < 4; z++)
	for (s16 y = 0; y < 2; y++)
	for (s16 x = 0; x < 4; x++) {
		MapBlock *b = w.map->emergeBlock(v3s16(x, y, z), true);
		fill_block(b, w, rng);
		b->setGenerated(true);
		blocks.push_back(b);
	}
	size_t i = 0;
	for (auto _ : state) {
		std::map<v3s16, MapBlock *> modified;
		voxalgo::repair_block_light(w.map.get(), blocks[i++ % blocks.size()], &modified);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepairBlockLight)->Unit(benchmark::kMicrosecond);

void BM_ReflowScan(benchmark::State &state)
{
	MapWorld w("dummy");
	std::mt19937 rng(6);
	// A lake block among land blocks.
	for (s16 z = -1; z <= 1; z++)
	for (s16 y = -1; y <= 1; y++)
	for (s16 x = -1; x <= 1; x++)
		fill_block(w.map->emergeBlock(v3s16(x, y, z), true), w, rng);
	MapBlock *lake = w.map->getBlockNoCreateNoEx(v3s16(0, 0, 0));
	for (s16 z = 0; z < 16; z++)
	for (s16 y = 0; y < 10; y++)
	for (s16 x = 0; x < 16; x++) {
		if (lake->getNodeNoCheck(x, y, z).getContent() == CONTENT_AIR)
			lake->setNode(v3s16(x, y, z), MapNode(y == 9 ? w.flowing : w.water));
	}
	for (auto _ : state) {
		UniqueQueue<v3s16> queue;
		ReflowScan scanner(w.map.get(), w.game.getNodeDefManager());
		scanner.scan(lake, &queue);
		benchmark::DoNotOptimize(queue.size());
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReflowScan)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
