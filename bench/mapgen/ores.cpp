// Placing 20 registered ores of mixed kinds into one 80-node chunk of stone,
// as the generators do after the terrain. Beside it the limit: restoring
// the chunk and reading each of its nodes once, which every ore pass must
// at least do to find its "wherein" nodes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "mapgen/mapgen.h"
#include "mapgen/ore.h"
#include "tests/mapgen/ground_voxels.h"

namespace
{

const v3s16 ORE_MIN(0, -80, 0), ORE_MAX(79, -1, 79);

struct OreChunk
{
	OreChunk() : g(ORE_MIN - v3s16(16, 16, 16), ORE_MAX + v3s16(16, 16, 16))
	{
		g.fillBox(g.vm->m_area.MinEdge, g.vm->m_area.MaxEdge, g.stone);
		pristine.assign(g.vm->m_nodes.get(), g.vm->m_nodes.get() + g.vm->m_area.getVolume());
		mg.vm = g.vm.get();
		mg.seed = 42;
		mg.ndef = g.ndef;
	}
	void reset() { std::copy(pristine.begin(), pristine.end(), g.vm->m_nodes.get()); }

	vxtest::GroundVoxels g;
	std::vector<MapNode> pristine;
	Mapgen mg;
};

void addOres(OreManager &mgr, const vxtest::GroundVoxels &g)
{
	// The mix of a typical game: mostly scattered clusters, a few blobs,
	// sheets, veins, puffs and strata.
	const OreType kinds[20] = {ORE_SCATTER, ORE_SCATTER, ORE_SCATTER, ORE_SCATTER,
			ORE_SCATTER, ORE_SCATTER, ORE_SCATTER, ORE_SCATTER, ORE_SCATTER, ORE_SCATTER,
			ORE_BLOB, ORE_BLOB, ORE_BLOB, ORE_SHEET, ORE_SHEET, ORE_VEIN, ORE_VEIN,
			ORE_PUFF, ORE_STRATUM, ORE_STRATUM};
	for (int i = 0; i < 20; i++) {
		Ore *o = OreManager::create(kinds[i]);
		o->name = "ore" + std::to_string(i);
		o->ore_content = i % 2 ? g.coal : g.gravel;
		o->wherein_content = {g.stone};
		o->y_min = -31000;
		o->y_max = 31000;
		o->clust_scarcity = 9 * 9 * 9;
		o->clust_num_ores = 8;
		o->clust_size = 3;
		o->noise_params = NoiseParams(0, 1, v3f(100, 100, 100), 17 + i, 3, 0.6f, 2.0f);
		o->noise_threshold = 0.0f;
		switch (kinds[i]) {
		case ORE_BLOB:
			o->clust_scarcity = 16 * 16 * 16;
			o->clust_size = 5;
			break;
		case ORE_SHEET: {
			auto *s = static_cast<OreSheet *>(o);
			s->column_height_min = 1;
			s->column_height_max = 4;
			o->clust_size = 0;
			break;
		}
		case ORE_VEIN:
			static_cast<OreVein *>(o)->random_factor = 0.0f;
			o->noise_threshold = 0.9f;
			o->clust_size = 0;
			break;
		case ORE_STRATUM:
			o->flags = ORE_FLAG_NOISE;
			static_cast<OreStratum *>(o)->stratum_thickness = 6;
			o->noise_params.offset = -40;
			o->noise_params.scale = 10;
			o->clust_scarcity = 1;
			o->clust_size = 0;
			break;
		case ORE_PUFF:
			o->clust_size = 0;
			break;
		default:
			break;
		}
		mgr.add(o);
	}
}

void BM_PlaceAllOres(benchmark::State &state)
{
	OreChunk c;
	OreManager mgr(nullptr);
	addOres(mgr, c.g);
	u32 blockseed = 1;
	for (auto _ : state) {
		c.reset();
		benchmark::DoNotOptimize(mgr.placeAllOres(&c.mg, blockseed++, ORE_MIN, ORE_MAX));
	}
	state.SetItemsProcessed(state.iterations());
}

// One ore of each kind alone (the first of its kind in the mix), to see
// where the time of the mix goes.
void BM_OneKind(benchmark::State &state)
{
	OreChunk c;
	OreManager all(nullptr);
	addOres(all, c.g);
	OreManager mgr(nullptr);
	for (size_t i = 0; i < all.getNumObjects(); i++) {
		Ore *o = static_cast<Ore *>(all.getRaw(i));
		if (dynamic_cast<OreScatter *>(o) ? state.range(0) == ORE_SCATTER
				: dynamic_cast<OreSheet *>(o) ? state.range(0) == ORE_SHEET
				: dynamic_cast<OrePuff *>(o) ? state.range(0) == ORE_PUFF
				: dynamic_cast<OreBlob *>(o) ? state.range(0) == ORE_BLOB
				: dynamic_cast<OreVein *>(o) ? state.range(0) == ORE_VEIN
				: state.range(0) == ORE_STRATUM) {
			all.setRaw(i, nullptr);
			mgr.add(o);
			break;
		}
	}
	u32 blockseed = 1;
	for (auto _ : state) {
		c.reset();
		benchmark::DoNotOptimize(mgr.placeAllOres(&c.mg, blockseed++, ORE_MIN, ORE_MAX));
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_ReadChunkLimit(benchmark::State &state)
{
	OreChunk c;
	for (auto _ : state) {
		c.reset();
		u32 n = 0;
		const VoxelArea &a = c.g.vm->m_area;
		for (s32 z = ORE_MIN.Z; z <= ORE_MAX.Z; z++)
		for (s32 y = ORE_MIN.Y; y <= ORE_MAX.Y; y++) {
			const MapNode *row = &c.g.vm->m_nodes[a.index(ORE_MIN.X, y, z)];
			for (s32 x = 0; x < 80; x++)
				n += row[x].getContent() == c.g.stone;
		}
		benchmark::DoNotOptimize(n);
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ReadChunkLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceAllOres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneKind)->DenseRange(ORE_SCATTER, ORE_STRATUM)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
