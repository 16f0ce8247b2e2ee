// Carving one 80-node chunk (with its 16-node margin) of stone: the noise
// tunnels and caverns with the default noises, two large random-walk caves
// (the most a chunk gets by default), and the dungeons of a chunk. Beside
// them the limit: restoring the chunk and writing each of its nodes once,
// which every carver must at least read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/math/random.h"
#include "mapgen/biome.h"
#include "mapgen/caves.h"
#include "mapgen/dungeon.h"
#include "mapgen/noise.h"
#include "tests/mapgen/ground_voxels.h"

namespace
{

// Deep enough for caverns and flooded large caves.
const v3s16 NMIN(0, -480, 0), NMAX(79, -401, 79);
const v3s16 CSIZE(80, 80, 80);

struct Chunk
{
	Chunk() : g(NMIN - v3s16(16, 16, 16), NMAX + v3s16(16, 16, 16))
	{
		g.fillBox(g.vm->m_area.MinEdge, g.vm->m_area.MaxEdge, g.stone);
		pristine.assign(g.vm->m_nodes.get(), g.vm->m_nodes.get() + volume());
	}
	s32 volume() const { return g.vm->m_area.getVolume(); }
	void reset()
	{
		std::copy(pristine.begin(), pristine.end(), g.vm->m_nodes.get());
		std::memset(g.vm->m_voxel_flags.get(), 0, volume());
	}

	vxtest::GroundVoxels g;
	std::vector<MapNode> pristine;
};

void BM_ChunkLimit(benchmark::State &state)
{
	Chunk c;
	for (auto _ : state) {
		c.reset();
		const VoxelArea &a = c.g.vm->m_area;
		for (s32 z = NMIN.Z; z <= NMAX.Z; z++)
		for (s32 y = NMIN.Y; y <= NMAX.Y; y++) {
			MapNode *row = &c.g.vm->m_nodes[a.index(NMIN.X, y, z)];
			std::fill(row, row + CSIZE.X, MapNode(CONTENT_AIR));
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_NoiseCavesAndCaverns(benchmark::State &state)
{
	Chunk c;
	BiomeManager bmgr(nullptr);
	BiomeParamsOriginal bparams;
	BiomeGenOriginal bgen(&bmgr, &bparams, CSIZE);
	bgen.calcBiomeNoise(NMIN);
	std::vector<s16> heights(CSIZE.X * CSIZE.Z, NMAX.Y);
	const biome_t *biomemap = bgen.getBiomes(heights.data(), NMIN);
	const NoiseParams np_cave1(0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f);
	const NoiseParams np_cave2(0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f);
	const NoiseParams np_cavern(0, 1, v3f(384, 128, 384), 723, 5, 0.63f, 2.0f);
	for (auto _ : state) {
		c.reset();
		CavesNoiseIntersection caves(c.g.ndef, &bmgr, &bgen, CSIZE, &np_cave1, &np_cave2,
				42, 0.09f);
		caves.generateCaves(c.g.vm.get(), NMIN, NMAX, biomemap);
		CavernsNoise caverns(c.g.ndef, CSIZE, &np_cavern, 42, -256, 256, 0.7f);
		benchmark::DoNotOptimize(caverns.generateCaverns(c.g.vm.get(), NMIN, NMAX));
	}
	state.SetItemsProcessed(state.iterations());
}

// The three noise maps alone: what the carvers add on top of them.
void BM_CaveNoisesLimit(benchmark::State &state)
{
	const NoiseParams np_cave1(0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f);
	const NoiseParams np_cave2(0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f);
	const NoiseParams np_cavern(0, 1, v3f(384, 128, 384), 723, 5, 0.63f, 2.0f);
	Noise n1(&np_cave1, 42, CSIZE.X, CSIZE.Y + 1, CSIZE.Z);
	Noise n2(&np_cave2, 42, CSIZE.X, CSIZE.Y + 1, CSIZE.Z);
	Noise n3(&np_cavern, 42, CSIZE.X, CSIZE.Y + 1, CSIZE.Z);
	for (auto _ : state) {
		n1.noiseMap3D(NMIN.X, NMIN.Y - 1, NMIN.Z);
		n2.noiseMap3D(NMIN.X, NMIN.Y - 1, NMIN.Z);
		n3.noiseMap3D(NMIN.X, NMIN.Y - 1, NMIN.Z);
		benchmark::DoNotOptimize(n3.result[0]);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_LargeRandomWalkCaves(benchmark::State &state)
{
	Chunk c;
	u32 blockseed = 1;
	for (auto _ : state) {
		c.reset();
		PseudoRandom ps(blockseed++ + 21343);
		for (int i = 0; i < 2; i++) {
			CavesRandomWalk cave(c.g.ndef, nullptr, 42, 1, c.g.water, c.g.lava, 0.5f,
					nullptr);
			cave.makeCave(c.g.vm.get(), NMIN, NMAX, &ps, true, NMAX.Y, nullptr);
		}
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_Dungeons(benchmark::State &state)
{
	Chunk c;
	const content_t cobble = c.g.ground("test:cobble");
	DungeonParams dp;
	dp.wall_node = cobble;
	dp.alt_wall_node = c.g.gravel;
	dp.stair_node = cobble;
	dp.alt_wall_noise = NoiseParams(-0.4f, 1, v3f(40, 40, 40), 32474, 6, 1.1f, 2.0f);
	dp.dungeon_count = 2;
	dp.room_count = 9;
	dp.room_min_size = v3s16(5, 5, 5);
	dp.room_max_size = v3s16(12, 6, 12);
	dp.large_room_min_size = v3s16(12, 6, 12);
	dp.large_room_max_size = v3s16(16, 16, 16);
	dp.large_room_odds = 8;
	dp.passage_size = v3s16(2, 3, 2);
	dp.corridor_min_length = 1;
	dp.corridor_max_length = 13;
	u32 blockseed = 1;
	for (auto _ : state) {
		c.reset();
		DungeonGen gen(c.g.ndef, nullptr, &dp);
		gen.generate(c.g.vm.get(), blockseed++, NMIN - v3s16(16, 16, 16),
				NMAX + v3s16(16, 16, 16));
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ChunkLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaveNoisesLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseCavesAndCaverns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeRandomWalkCaves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dungeons)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
