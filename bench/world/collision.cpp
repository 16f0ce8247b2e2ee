// Moving boxes, the block occlusion test and the pathfinder over a small
// loaded world of uneven stone ground (heights 0 to 2): an entity walking
// with gravity and a step height (microseconds per step, with and without
// the accounting of a frame's collision work), the largest box an object
// may have half in stone and in air (milliseconds per step), occlusion of the
// blocks around a camera (calls per second), and paths of 64 nodes with
// search distance 16 for each algorithm (milliseconds per path).
#include <benchmark/benchmark.h>

#include "base/math/random.h"
#include "tests/support/test_map.h"
#include "world/objects/collision.h"
#include "world/objects/object_properties.h"
#include "world/objects/pathfinder.h"

namespace
{

struct BenchWorld
{
	BenchWorld() : env(&game)
	{
		stone = game.node("bench:stone");
		env.map.makeBlocks(v3s16(-1, -1, -1), v3s16(5, 1, 2), MapNode(CONTENT_AIR));
		PcgRandom rng(7);
		for (s16 x = -16; x < 96; x++)
		for (s16 z = -16; z < 48; z++) {
			const s16 h = (s16)rng.range(0, 2);
			for (s16 y = -16; y <= h; y++)
				env.map.setNode(v3s16(x, y, z), MapNode(stone));
		}
	}

	s16 ground(s16 x, s16 z)
	{
		s16 y = 15;
		while (env.map.getNode(v3s16(x, y, z)).getContent() == CONTENT_AIR)
			y--;
		return y + 1;
	}

	vxtest::MapGameDef game;
	vxtest::TestEnvironment env;
	content_t stone;
};

BenchWorld &world()
{
	static BenchWorld w;
	return w;
}

// Arg 1: the move counts its work against a frame's allowance that never
// runs out, as the client's objects do (the accounting's cost).
void BM_CollisionMoveSimple(benchmark::State &state)
{
	BenchWorld &w = world();
	CollisionWorkAllowance allowance(UINT64_MAX);
	CollisionWorkAllowance *work = state.range(0) ? &allowance : nullptr;
	const aabb3f box(-3, 0, -3, 3, 17, 3);
	const v3f start(0, 40, 0);
	v3f pos = start, speed(0, 0, 0);
	for (auto _ : state) {
		// Walking diagonally across the ground, falling and stepping up.
		speed.X = 20;
		speed.Z = 13;
		const CollisionMoveResult r = collisionMoveSimple(&w.env, &w.game, box, 6, 0.05f,
				&pos, &speed, v3f(0, -98.1f, 0), nullptr, true, STEPUP_LEGACY, work);
		benchmark::DoNotOptimize(r.touching_ground);
		if (pos.X > 400 || pos.Z > 400 || pos.Y < -50)
			pos = start;
	}
	state.counters["units"] = benchmark::Counter(
			(double)(UINT64_MAX - allowance.left()) / (double)state.iterations());
}
BENCHMARK(BM_CollisionMoveSimple)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A box as large as object properties allow (64 nodes each way) falling
// through blocks of stone up to y = 0 and air above, half in each, or
// (arg 1) in all air; with the accounting (arg 2: 1). The units counter
// is the work counted per move, so that a unit's time can be read off.
struct LargeBoxWorld
{
	LargeBoxWorld() : env(&game)
	{
		stone = game.node("bench:stone");
		env.map.makeBlocks(v3s16(-3, -3, -3), v3s16(3, -1, 3), MapNode(stone));
		env.map.makeBlocks(v3s16(-3, 0, -3), v3s16(3, 3, 3), MapNode(CONTENT_AIR));
		// Not all air, so that every node of the air blocks is looked at.
		for (s16 bx = -3; bx <= 3; bx++)
		for (s16 by = 0; by <= 3; by++)
		for (s16 bz = -3; bz <= 3; bz++)
			env.map.setNode(v3s16(bx * 16 + 8, by * 16 + 15, bz * 16 + 8), MapNode(stone));
	}
	vxtest::MapGameDef game;
	vxtest::TestEnvironment env;
	content_t stone;
};

void BM_CollisionMoveLargestBox(benchmark::State &state)
{
	static LargeBoxWorld w;
	const bool in_air = state.range(0) != 0;
	CollisionWorkAllowance allowance(UINT64_MAX);
	CollisionWorkAllowance *work = state.range(1) ? &allowance : nullptr;
	const f32 half = ObjectProperties::COLLISION_BOX_LIMIT * BS;
	const aabb3f box(-half, -half, -half, half, half, half);
	const v3f start(0, in_air ? half + 2 * BS : 0, 0);
	for (auto _ : state) {
		v3f pos = start, speed(3, -10, 4);
		const CollisionMoveResult r = collisionMoveSimple(&w.env, &w.game, box, 0, 0.05f, &pos,
				&speed, v3f(0, -98.1f, 0), nullptr, false, STEPUP_LEGACY, work);
		benchmark::DoNotOptimize(r.touching_ground);
	}
	state.counters["units"] = benchmark::Counter(
			(double)(UINT64_MAX - allowance.left()) / (double)state.iterations());
}
BENCHMARK(BM_CollisionMoveLargestBox)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
		->Unit(benchmark::kMillisecond);

void BM_IsBlockOccluded(benchmark::State &state)
{
	BenchWorld &w = world();
	const v3s16 camera(8, 8, 8);
	for (auto _ : state) {
		for (s16 bx = -1; bx <= 5; bx++)
		for (s16 by = -1; by <= 1; by++)
		for (s16 bz = -1; bz <= 2; bz++) {
			benchmark::DoNotOptimize(w.env.map.isBlockOccluded(
					v3s16(bx * 16, by * 16, bz * 16), camera, false));
		}
	}
	state.SetItemsProcessed(state.iterations() * 7 * 3 * 4);
}
BENCHMARK(BM_IsBlockOccluded);

void BM_GetPath(benchmark::State &state)
{
	BenchWorld &w = world();
	const PathAlgorithm algo = (PathAlgorithm)state.range(0);
	const v3s16 from(0, w.ground(0, 16), 16), to(63, w.ground(63, 16), 16);
	size_t length = 0;
	for (auto _ : state) {
		const std::vector<v3s16> path = get_path(&w.env.map, w.game.getNodeDefManager(),
				from, to, 16, 2, 2, algo);
		length = path.size();
		benchmark::DoNotOptimize(path.data());
	}
	state.counters["path_nodes"] = (double)length;
}
BENCHMARK(BM_GetPath)->Arg(PA_DIJKSTRA)->Arg(PA_PLAIN)->Arg(PA_PLAIN_NP)
		->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
