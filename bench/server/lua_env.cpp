// World access from a Lua loop in a started server of our game, each beside
// the same work done from C++: set_node beside ServerEnvironment::setNode,
// find_nodes_in_area over a loaded 80^3 area beside a plain scan of the
// blocks' arrays, and get_objects_inside_radius among 1,000 objects beside
// the environment's own query.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/math/constants.h"
#include "base/math/random.h"
#include "bench/support/game_server.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/action_doubles.h"
#include "tests/support/global_settings.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr int ENV_CALLS_PER_RUN = 1000;
constexpr s16 AREA_BLOCKS = 5; // 80 nodes a side

// A started server with the blocks of the 80^3 area from the origin in
// memory: stone with a sand node every 61 nodes.
struct LuaEnvWorld
{
	LuaEnvWorld() : game("")
	{
		game.server->init();
		const NodeDefManager *ndef = game.server->getNodeDefManager();
		const MapNode stone(ndef->getId("sf_base:stone"));
		const MapNode sand(ndef->getId("sf_base:sand"));
		ServerMap &map = env()->getServerMap();
		u32 n = 0;
		for (s16 bz = 0; bz < AREA_BLOCKS; bz++)
		for (s16 by = 0; by < AREA_BLOCKS; by++)
		for (s16 bx = 0; bx < AREA_BLOCKS; bx++) {
			MapBlock *block = map.emergeBlock(v3s16(bx, by, bz));
			blocks.push_back(block);
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
				block->setNode(v3s16(x, y, z), ++n % 61 == 0 ? sand : stone);
		}
	}
	~LuaEnvWorld()
	{
		for (u16 id : objects) {
			if (ServerActiveObject *obj = env()->getActiveObject(id))
				env()->removeObjectNow(obj);
		}
	}

	ServerEnvironment *env() { return game.server->getEnv(); }
	void run(const std::string &code) { vxtest::run_code(game.script(), code); }

	void addObjects(int count)
	{
		PcgRandom rng(7);
		for (int i = 0; i < count; i++) {
			const v3f pos(rng.range(0, 80), rng.range(0, 80), rng.range(0, 80));
			objects.push_back(env()->addActiveObject(
					std::make_unique<vxtest::TestSAO>(env(), pos * BS, "bench")));
		}
	}

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
	std::vector<MapBlock *> blocks;
	std::vector<u16> objects;
};

void env_loop(benchmark::State &state, LuaEnvWorld &world, const std::string &call)
{
	const std::string loop = "for i = 1, " + std::to_string(ENV_CALLS_PER_RUN) + " do " + call + " end";
	for (auto _ : state)
		world.run(loop);
	state.SetItemsProcessed(state.iterations() * ENV_CALLS_PER_RUN);
}

void BM_SetNodeFromLua(benchmark::State &state)
{
	LuaEnvWorld world;
	world.run("a = {name = 'sf_base:dirt'} b = {name = 'sf_base:cobble'} "
			  "p = {x = 8, y = 8, z = 8}");
	env_loop(state, world, "core.set_node(p, i % 2 == 0 and a or b)");
}
BENCHMARK(BM_SetNodeFromLua);

// The limit: the environment's own setNode, callbacks included.
void BM_SetNodeFromCpp(benchmark::State &state)
{
	LuaEnvWorld world;
	const NodeDefManager *ndef = world.game.server->getNodeDefManager();
	const MapNode a(ndef->getId("sf_base:dirt"));
	const MapNode b(ndef->getId("sf_base:cobble"));
	ServerEnvironment *env = world.env();
	for (auto _ : state) {
		for (int i = 1; i <= ENV_CALLS_PER_RUN; i++)
			benchmark::DoNotOptimize(env->setNode(v3s16(8, 8, 8), i % 2 == 0 ? a : b));
	}
	state.SetItemsProcessed(state.iterations() * ENV_CALLS_PER_RUN);
}
BENCHMARK(BM_SetNodeFromCpp);

// Items: nodes scanned.
void BM_FindNodesInArea80(benchmark::State &state)
{
	LuaEnvWorld world;
	world.run("p1 = {x = 0, y = 0, z = 0} p2 = {x = 79, y = 79, z = 79}");
	for (auto _ : state)
		world.run("found = core.find_nodes_in_area(p1, p2, 'sf_base:sand')");
	state.SetItemsProcessed(state.iterations() * 80 * 80 * 80);
	state.counters["found"] = std::stod(vxtest::eval_code(world.game.script(), "#found"));
}
BENCHMARK(BM_FindNodesInArea80)->Unit(benchmark::kMillisecond);

// The same scan with nothing found: the cost of the walk alone.
void BM_FindNothingInArea80(benchmark::State &state)
{
	LuaEnvWorld world;
	world.run("p1 = {x = 0, y = 0, z = 0} p2 = {x = 79, y = 79, z = 79}");
	for (auto _ : state)
		world.run("found = core.find_nodes_in_area(p1, p2, 'sf_base:cobble')");
	state.SetItemsProcessed(state.iterations() * 80 * 80 * 80);
}
BENCHMARK(BM_FindNothingInArea80)->Unit(benchmark::kMillisecond);

// The limit: a scan of the same blocks' node arrays from C++, collecting
// the matching positions.
void BM_ScanArea80FromCpp(benchmark::State &state)
{
	LuaEnvWorld world;
	const content_t sand = world.game.server->getNodeDefManager()->getId("sf_base:sand");
	std::vector<v3s16> found;
	for (auto _ : state) {
		found.clear();
		for (MapBlock *block : world.blocks) {
			const v3s16 base = block->getBlockPos() * MAP_BLOCKSIZE;
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
				if (block->getNodeNoCheck(x, y, z).getContent() == sand)
					found.push_back(base + v3s16(x, y, z));
			}
		}
		benchmark::DoNotOptimize(found.data());
	}
	state.SetItemsProcessed(state.iterations() * 80 * 80 * 80);
}
BENCHMARK(BM_ScanArea80FromCpp)->Unit(benchmark::kMillisecond);

void BM_ObjectsInsideRadiusFromLua(benchmark::State &state)
{
	LuaEnvWorld world;
	world.addObjects(1000);
	world.run("c = {x = 40, y = 40, z = 40}");
	env_loop(state, world, "local list = core.get_objects_inside_radius(c, 10)");
	state.counters["found"] = std::stod(vxtest::eval_code(world.game.script(),
			"#core.get_objects_inside_radius(c, 10)"));
}
BENCHMARK(BM_ObjectsInsideRadiusFromLua);

// The limit: the same query from C++, with the same filter.
void BM_ObjectsInsideRadiusFromCpp(benchmark::State &state)
{
	LuaEnvWorld world;
	world.addObjects(1000);
	std::vector<ServerActiveObject *> found;
	for (auto _ : state) {
		for (int i = 0; i < ENV_CALLS_PER_RUN; i++) {
			found.clear();
			world.env()->getObjectsInsideRadius(found, v3f(40, 40, 40) * BS, 10 * BS,
					[](ServerActiveObject *obj) { return !obj->isGone(); });
			benchmark::DoNotOptimize(found.data());
		}
	}
	state.SetItemsProcessed(state.iterations() * ENV_CALLS_PER_RUN);
}
BENCHMARK(BM_ObjectsInsideRadiusFromCpp);

} // namespace

BENCHMARK_MAIN();
