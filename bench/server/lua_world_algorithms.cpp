// The world algorithms scripts reach, each beside the same work from C++ in
// the same run:
// - a ray through dense terrain, every hit taken in a Lua loop (voxel steps
//   per second), beside Environment::continueRaycast on the same line;
// - core.find_path over 64 nodes of floor (ms), beside get_path;
// - core.emerge_area over 10,000 blocks with a callback (ms to queue),
//   beside queueing the same blocks with EmergeManager::enqueueBlockEmergeEx.
#include <benchmark/benchmark.h>

#include <mutex>

#include "base/math/constants.h"
#include "bench/support/game_server.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"
#include "world/objects/pathfinder.h"
#include "world/objects/raycast.h"

namespace
{

constexpr s16 ALGORITHM_AREA_BLOCKS = 5; // 80 nodes a side
// The ray's line: the area's diagonal, one node in from its faces.
const v3f RAY_FROM(1, 1, 1);
const v3f RAY_TO(78, 78, 78);
constexpr int EMERGE_SIDE = 100; // 100 x 100 x 1 blocks

// A started server whose 80^3 area from the origin is in memory: terrain
// of stone with one node in three air, and a stone floor at y = 0 with air
// above it on the layer z = 8 for the walkers.
struct AlgorithmWorld
{
	AlgorithmWorld() : game("")
	{
		game.server->init();
		const NodeDefManager *ndef = game.server->getNodeDefManager();
		const MapNode stone(ndef->getId("sf_base:stone"));
		const MapNode air(CONTENT_AIR);
		ServerMap &map = env()->getServerMap();
		u32 n = 0;
		for (s16 bz = 0; bz < ALGORITHM_AREA_BLOCKS; bz++)
		for (s16 by = 0; by < ALGORITHM_AREA_BLOCKS; by++)
		for (s16 bx = 0; bx < ALGORITHM_AREA_BLOCKS; bx++) {
			MapBlock *block = map.emergeBlock(v3s16(bx, by, bz));
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
				const v3s16 p = v3s16(bx, by, bz) * MAP_BLOCKSIZE + v3s16(x, y, z);
				MapNode m = ++n % 3 == 0 ? air : stone;
				if (p.Z >= 6 && p.Z <= 10 && p.Y >= 1 && p.Y <= 4)
					m = air;
				else if (p.Z >= 6 && p.Z <= 10 && p.Y == 0)
					m = stone;
				block->setNode(v3s16(x, y, z), m);
			}
		}
	}

	ServerEnvironment *env() { return game.server->getEnv(); }
	void run(const std::string &code) { vxtest::run_code(game.script(), code); }
	double number(const std::string &expr)
	{
		return std::stod(vxtest::eval_code(game.script(), expr));
	}

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
};

// Voxel steps of the ray's line, for the items counter.
s64 ray_steps()
{
	voxalgo::VoxelLineIterator it(RAY_FROM, RAY_TO - RAY_FROM);
	return it.m_last_step + 1;
}

void BM_RaycastFromLua(benchmark::State &state)
{
	AlgorithmWorld world;
	// Defined once: a chunk loaded per run would be compiled again each time.
	world.run("from = {x = 1, y = 1, z = 1} to = {x = 78, y = 78, z = 78} "
			  "function cast() hits = 0 for p in Raycast(from, to, false) do "
			  "hits = hits + 1 end end");
	for (auto _ : state)
		world.run("cast()");
	state.SetItemsProcessed(state.iterations() * ray_steps());
	state.counters["hits"] = world.number("hits");
}
BENCHMARK(BM_RaycastFromLua)->Unit(benchmark::kMicrosecond);

// The limit: the environment's own raycast over the same line.
void BM_RaycastFromCpp(benchmark::State &state)
{
	AlgorithmWorld world;
	int hits = 0;
	for (auto _ : state) {
		RaycastState ray(core::line3d<f32>(RAY_FROM * BS, RAY_TO * BS), false, false,
				std::nullopt);
		PointedThing pointed;
		hits = 0;
		for (;;) {
			world.env()->continueRaycast(&ray, &pointed);
			if (pointed.type == POINTEDTHING_NOTHING)
				break;
			hits++;
		}
	}
	state.SetItemsProcessed(state.iterations() * ray_steps());
	state.counters["hits"] = hits;
}
BENCHMARK(BM_RaycastFromCpp)->Unit(benchmark::kMicrosecond);

void BM_FindPath64FromLua(benchmark::State &state)
{
	AlgorithmWorld world;
	world.run("from = {x = 8, y = 1, z = 8} to = {x = 72, y = 1, z = 8}");
	for (auto _ : state)
		world.run("path = core.find_path(from, to, 16, 1, 1)");
	state.counters["nodes"] = world.number("#path");
}
BENCHMARK(BM_FindPath64FromLua)->Unit(benchmark::kMillisecond);

// The limit: the path search from C++.
void BM_FindPath64FromCpp(benchmark::State &state)
{
	AlgorithmWorld world;
	size_t nodes = 0;
	for (auto _ : state) {
		nodes = get_path(&world.env()->getServerMap(),
				world.game.server->getNodeDefManager(), v3s16(8, 1, 8), v3s16(72, 1, 8), 16,
				1, 1, PA_PLAIN_NP).size();
	}
	state.counters["nodes"] = (double)nodes;
}
BENCHMARK(BM_FindPath64FromCpp)->Unit(benchmark::kMillisecond);

// Answers the queued blocks (cancelled, on this thread) outside the timing.
void drain(AlgorithmWorld &world, benchmark::State &state)
{
	state.PauseTiming();
	world.game.server->getEmergeManager()->stopThreads();
	state.ResumeTiming();
}

void BM_EmergeArea10000FromLua(benchmark::State &state)
{
	AlgorithmWorld world;
	const int last = EMERGE_SIDE * MAP_BLOCKSIZE - 1;
	world.run("answers = 0 function answer() answers = answers + 1 end "
			  "from = {x = 0, y = 160, z = 0} to = {x = " + std::to_string(last) +
			  ", y = 160, z = " + std::to_string(last) + "}");
	for (auto _ : state) {
		world.run("core.emerge_area(from, to, answer)");
		drain(world, state);
	}
	state.counters["answers"] = world.number("answers") /
			state.iterations();
}
BENCHMARK(BM_EmergeArea10000FromLua)->Unit(benchmark::kMillisecond);

// The limit: the same blocks queued from C++ without a callback.
void BM_EmergeArea10000FromCpp(benchmark::State &state)
{
	AlgorithmWorld world;
	EmergeManager *emerge = world.game.server->getEmergeManager();
	for (auto _ : state) {
		for (s16 z = 0; z < EMERGE_SIDE; z++)
		for (s16 x = 0; x < EMERGE_SIDE; x++)
			emerge->enqueueBlockEmergeEx(v3s16(x, 10, z), 0,
					EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE, nullptr, nullptr);
		drain(world, state);
	}
}
BENCHMARK(BM_EmergeArea10000FromCpp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
