// Chunk generation: makeChunk of each of the eight generators into fresh
// 7 x 7 x 7-block manipulators as block making prepares them (all
// "ignore"), one generator per thread on distinct chunks, at 1, 2 and 4
// threads. Beside it the limit:
// writing every node of the same manipulator once. Then the light and
// liquid passes over one chunk of terrain.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "mapgen/decoration.h"
#include "mapgen/mapgen.h"
#include "mapgen/mapgen_carpathian.h"
#include "mapgen/mapgen_flat.h"
#include "mapgen/mapgen_fractal.h"
#include "mapgen/mapgen_singlenode.h"
#include "mapgen/mapgen_v5.h"
#include "mapgen/mapgen_v6.h"
#include "mapgen/mapgen_v7.h"
#include "mapgen/mapgen_valleys.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "tests/mapgen/mapgen_voxels.h"
#include "tests/mapgen/v6_world.h"
#include "world/common/content_ids.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr s16 CHUNK = 5;

vxtest::GenNodes &nodes()
{
	static vxtest::GenNodes n;
	return n;
}

// The job of the chunk whose first block is bmin, as block making leaves
// it: the chunk and its border, every voxel "ignore" and present.
struct Job
{
	explicit Job(v3s16 bmin)
	{
		data.blockpos_min = bmin;
		data.blockpos_max = bmin + v3s16(CHUNK - 1, CHUNK - 1, CHUNK - 1);
		data.nodedef = nodes().game.getNodeDefManager();
		data.vmanip = std::make_unique<MMVManip>(nullptr);
		data.vmanip->addArea(VoxelArea((bmin - v3s16(1, 1, 1)) * MAP_BLOCKSIZE,
				(data.blockpos_max + v3s16(2, 2, 2)) * MAP_BLOCKSIZE - v3s16(1, 1, 1)));
		reset();
	}
	void reset()
	{
		const s32 n = data.vmanip->m_area.getVolume();
		MapNode *nodes = data.vmanip->m_nodes.get();
		std::fill(nodes, nodes + n, MapNode(CONTENT_IGNORE));
		std::memset(data.vmanip->m_voxel_flags.get(), 0, n);
	}
	s32 volume() const { return data.vmanip->m_area.getVolume(); }

	BlockMakeData data;
};

void BM_MakeChunk(benchmark::State &state, MapgenType type)
{
	MapgenSinglenodeParams params;
	params.mgtype = type;
	params.flags = MG_LIGHT;
	params.chunksize = v3s16(CHUNK, CHUNK, CHUNK);
	auto *ep = new EmergeParams();
	ep->ndef = nodes().game.getNodeDefManager();
	std::unique_ptr<Mapgen> mg(Mapgen::createMapgen(type, &params, ep));
	// Distinct chunks per thread.
	Job job(v3s16(CHUNK * state.thread_index(), 0, 0));
	for (auto _ : state) {
		job.reset();
		mg->makeChunk(&job.data);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["chunks/s/thread"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// The default generator with every pass: the aliases it needs and a
// registry of each kind, cloned per thread as the emerge threads get them.
struct V7Game
{
	V7Game()
	{
		game.node("mapgen_stone");
		ContentFeatures f;
		f.name = "mapgen_water_source";
		f.drawtype = NDT_LIQUID;
		f.walkable = false;
		f.liquidtype = LIQUID_SOURCE;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		game.node(std::move(f));
		biomemgr = std::make_unique<BiomeManager>(&game);
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
	}
	vxtest::TestGameDef game;
	std::unique_ptr<BiomeManager> biomemgr;
	BiomeParamsOriginal bparams;
};

// A biome-based generator with every pass, on chunks of one height.
template <class G, class P>
void make_chunks(benchmark::State &state, u32 spflags, s16 block_y)
{
	static V7Game g;
	P params;
	params.flags = MG_CAVES | MG_DUNGEONS | MG_LIGHT | MG_DECORATIONS | MG_BIOMES | MG_ORES;
	params.spflags = spflags;
	params.chunksize = v3s16(CHUNK, CHUNK, CHUNK);
	auto *ep = new EmergeParams();
	ep->ndef = g.game.getNodeDefManager();
	ep->biomemgr.reset(g.biomemgr->clone());
	ep->oremgr = std::make_unique<OreManager>(&g.game);
	ep->decomgr = std::make_unique<DecorationManager>(&g.game);
	ep->schemmgr = std::make_unique<SchematicManager>(&g.game);
	BiomeGenOriginal master(g.biomemgr.get(), &g.bparams, params.chunksize * MAP_BLOCKSIZE);
	ep->biomegen.reset(master.clone(ep->biomemgr.get()));
	G mg(&params, ep);
	Job job(v3s16(CHUNK * state.thread_index(), block_y, 0));
	job.data.nodedef = g.game.getNodeDefManager();
	for (auto _ : state) {
		job.reset();
		mg.makeChunk(&job.data);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["chunks/s/thread"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// Chunks around the surface; with floatlands, chunks in their band.
void BM_MakeChunkV7(benchmark::State &state, bool floatlands)
{
	make_chunks<MapgenV7, MapgenV7Params>(state,
			MGV7_MOUNTAINS | MGV7_RIDGES | MGV7_CAVERNS | (floatlands ? MGV7_FLOATLANDS : 0),
			floatlands ? 70 : -2);
}

void BM_MakeChunkV5(benchmark::State &state)
{
	make_chunks<MapgenV5, MapgenV5Params>(state, MGV5_CAVERNS, -2);
}

void BM_MakeChunkFlat(benchmark::State &state, u32 spflags)
{
	make_chunks<MapgenFlat, MapgenFlatParams>(state, spflags, -2);
}

// Around the origin, where the default fractal stands in the sea.
void BM_MakeChunkFractal(benchmark::State &state)
{
	make_chunks<MapgenFractal, MapgenFractalParams>(state, MGFRACTAL_TERRAIN, -2);
}

void BM_MakeChunkCarpathian(benchmark::State &state, bool rivers)
{
	make_chunks<MapgenCarpathian, MapgenCarpathianParams>(state,
			MGCARPATHIAN_CAVERNS | (rivers ? MGCARPATHIAN_RIVERS : 0), -2);
}

void BM_MakeChunkValleys(benchmark::State &state)
{
	make_chunks<MapgenValleys, MapgenValleysParams>(state,
			MGVALLEYS_ALT_CHILL | MGVALLEYS_HUMID_RIVERS | MGVALLEYS_VARY_RIVER_DEPTH |
					MGVALLEYS_ALT_DRY,
			-2);
}

// Every v6 pass with trees, on the chunks around the origin.
void BM_MakeChunkV6(benchmark::State &state)
{
	static vxtest::V6World w(CHUNK);
	static std::mutex making;
	std::unique_ptr<MapgenV6> mg;
	{
		std::lock_guard<std::mutex> lock(making);
		mg = w.make();
	}
	Job job(v3s16(CHUNK * state.thread_index(), -2, 0));
	job.data.nodedef = w.ndef;
	job.data.seed = w.params.seed;
	for (auto _ : state) {
		job.reset();
		mg->makeChunk(&job.data);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["chunks/s/thread"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// The membership test alone over the nodes of a chunk around the origin
// (most of them iterate long, being near or inside the set).
void BM_FractalAtPoint(benchmark::State &state)
{
	static V7Game g;
	MapgenFractalParams params;
	params.chunksize = v3s16(CHUNK, CHUNK, CHUNK);
	auto *ep = new EmergeParams();
	ep->ndef = g.game.getNodeDefManager();
	ep->biomemgr.reset(g.biomemgr->clone());
	BiomeGenOriginal master(g.biomemgr.get(), &g.bparams, params.chunksize * MAP_BLOCKSIZE);
	ep->biomegen.reset(master.clone(ep->biomemgr.get()));
	MapgenFractal mg(&params, ep);
	const s16 side = CHUNK * MAP_BLOCKSIZE;
	for (auto _ : state) {
		u32 in = 0;
		for (s16 z = -side / 2; z < side / 2; z++)
		for (s16 y = -side / 2; y < side / 2; y++)
		for (s16 x = -side / 2; x < side / 2; x++)
			in += mg.getFractalAtPoint(x, y, z);
		benchmark::DoNotOptimize(in);
	}
	state.SetItemsProcessed(state.iterations() * (s64)side * side * side);
}

// The limit: the same reset, then one write to every node of the chunk.
void BM_FillLimit(benchmark::State &state)
{
	Job job(v3s16(CHUNK * state.thread_index(), 0, 0));
	const MapNode air(CONTENT_AIR, 15);
	for (auto _ : state) {
		job.reset();
		MMVManip *vm = job.data.vmanip.get();
		const v3s16 nmin = job.data.blockpos_min * MAP_BLOCKSIZE;
		const v3s16 nmax = nmin + v3s16(1, 1, 1) * (CHUNK * MAP_BLOCKSIZE - 1);
		for (s16 z = nmin.Z; z <= nmax.Z; z++)
		for (s16 y = nmin.Y; y <= nmax.Y; y++) {
			MapNode *row = &vm->m_nodes[vm->m_area.index(nmin.X, y, z)];
			std::fill(row, row + (nmax.X - nmin.X + 1), air);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["chunks/s/thread"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// Terrain for the passes: stone with a water lake and torches in caves
// below y 24, air above, unknown sky over the chunk.
void terrain(Job &job)
{
	vxtest::GenNodes &n = nodes();
	MMVManip *vm = job.data.vmanip.get();
	const VoxelArea &a = vm->m_area;
	for (s16 z = a.MinEdge.Z; z <= a.MaxEdge.Z; z++)
	for (s16 y = a.MinEdge.Y; y <= a.MaxEdge.Y - MAP_BLOCKSIZE; y++)
	for (s16 x = a.MinEdge.X; x <= a.MaxEdge.X; x++) {
		content_t c = CONTENT_AIR;
		const int ground = 24 + (x * 7 + z * 13) % 9;
		if (y <= ground) {
			const u32 h = (u32)(x * 73856093 ^ y * 19349663 ^ z * 83492791);
			c = h % 100 < 20 ? CONTENT_AIR : h % 100 < 21 ? n.torch : n.stone;
			if (y > 20 && x > 10 && x < 50 && z > 10 && z < 50)
				c = n.water;
		}
		vm->m_nodes[a.index(x, y, z)] = MapNode(c);
	}
}

void BM_CalcLighting(benchmark::State &state)
{
	Job job(v3s16(0, 0, 0));
	Mapgen mg;
	mg.ndef = nodes().game.getNodeDefManager();
	mg.vm = job.data.vmanip.get();
	mg.water_level = 1;
	const v3s16 nmin(0, 0, 0);
	const v3s16 nmax = v3s16(1, 1, 1) * (CHUNK * MAP_BLOCKSIZE - 1);
	for (auto _ : state) {
		state.PauseTiming();
		terrain(job);
		state.ResumeTiming();
		mg.calcLighting(nmin - v3s16(0, 1, 0), nmax, nmin - v3s16(16, 16, 16),
				nmax + v3s16(16, 0, 16), true);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_UpdateLiquid(benchmark::State &state)
{
	Job job(v3s16(0, 0, 0));
	terrain(job);
	Mapgen mg;
	mg.ndef = nodes().game.getNodeDefManager();
	mg.vm = job.data.vmanip.get();
	const v3s16 nmin(0, 0, 0);
	const v3s16 nmax = v3s16(1, 1, 1) * (CHUNK * MAP_BLOCKSIZE - 1);
	for (auto _ : state) {
		UniqueQueue<v3s16> q;
		mg.updateLiquid(&q, nmin, nmax);
		benchmark::DoNotOptimize(q.size());
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(BM_MakeChunk, singlenode, MAPGEN_SINGLENODE)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK_CAPTURE(BM_MakeChunkV7, v7, false)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK_CAPTURE(BM_MakeChunkV7, v7_floatlands, true)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_MakeChunkV5)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK_CAPTURE(BM_MakeChunkFlat, flat, 0)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK_CAPTURE(BM_MakeChunkFlat, flat_lakes_hills, MGFLAT_LAKES | MGFLAT_HILLS)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_MakeChunkFractal)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK_CAPTURE(BM_MakeChunkCarpathian, carpathian, false)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK_CAPTURE(BM_MakeChunkCarpathian, carpathian_rivers, true)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_MakeChunkValleys)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_MakeChunkV6)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_FractalAtPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillLimit)
		->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_CalcLighting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateLiquid)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
