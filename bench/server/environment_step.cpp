// The environment's simulation, each beside the bound of its work in the
// same run:
// - a whole environment step with 5,000 objects and 20 players (ms per
//   step), beside the server's step length it must fit in;
// - the steps of 20 to 200 standing players whose near blocks are loaded,
//   one in 20 of them with a node timer (the active set's upkeep and the
//   timer passes), beside the same step length;
// - choosing the active blocks again for 20 to 200 players walking for one
//   update interval (µs), beside building the same ordered set from a flat
//   list of its blocks;
// - a full clear of the objects of 10,000 stored blocks (blocks/s), beside
//   only reading those blocks' bytes from the database.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "server/world/active_block_list.h"
#include "storage/database.h"
#include "tests/server/world/env_world.h"
#include "world/block/mapblock.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

constexpr int PLAYERS = 20;
constexpr int OBJECTS = 5000;
constexpr int CLEAR_BLOCKS = 10000;

// Players spread so that their areas overlap as in a busy game: about
// three blocks apart on average at 200.
std::vector<ActiveBlockViewer> viewers(int n)
{
	std::mt19937 rng(5);
	const int spread = 6 + n / 5;
	std::uniform_int_distribution<int> coord(-spread, spread);
	std::uniform_real_distribution<f32> angle(0.0f, 6.2831853f);
	std::vector<ActiveBlockViewer> out;
	for (int i = 0; i < n; i++) {
		ActiveBlockViewer v;
		v.block = v3s16(coord(rng), coord(rng) / 8, coord(rng));
		v.eye = v3f(v.block.X * 16 + 8, v.block.Y * 16 + 9, v.block.Z * 16 + 8);
		const f32 a = angle(rng);
		v.look_dir = v3f(std::sin(a), 0, std::cos(a));
		v.fov = 1.26f;
		out.push_back(v);
	}
	return out;
}

// Every viewer walks on along its look for one update interval (2 s at 4
// nodes/s), crossing into the next block every other update.
void walk_viewers(std::vector<ActiveBlockViewer> &vs)
{
	constexpr f32 NODES_PER_UPDATE = 8.0f;
	for (ActiveBlockViewer &v : vs) {
		v.eye += v.look_dir * NODES_PER_UPDATE;
		v.block = v3s16((s16)std::floor(v.eye.X / 16), (s16)std::floor(v.eye.Y / 16),
				(s16)std::floor(v.eye.Z / 16));
	}
}

void BM_EnvironmentStep(benchmark::State &state)
{
	vxtest::EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	env.loadMeta();
	std::mt19937 rng(7);
	std::uniform_real_distribution<f32> coord(-900.0f, 900.0f);
	for (int i = 0; i < PLAYERS; i++) {
		PlayerSAO *sao = env.loadPlayer(new RemotePlayer("p" + std::to_string(i), nullptr),
				(session_t)(2 + i));
		sao->setBasePosition(v3f(coord(rng), coord(rng) / 3, coord(rng)));
	}
	for (int i = 0; i < OBJECTS; i++) {
		env.addActiveObject(std::make_unique<vxtest::TestUnit>(&env,
				v3f(coord(rng) / 2, coord(rng) / 6, coord(rng) / 2)));
	}
	env.step(0.1f);
	ActiveObjectMessage m(0);
	for (auto _ : state) {
		env.step(0.09f);
		while (env.getActiveObjectMessage(&m)) {
		}
	}
	state.counters["objects"] = (double)env.getActiveObjectMgr().size();
	state.counters["active_blocks"] = (double)env.getActiveBlocks().size();
}
BENCHMARK(BM_EnvironmentStep)->Unit(benchmark::kMillisecond);

// The limit: the server's step length (dedicated_server_step, 0.09 s).
void BM_ServerStepLength(benchmark::State &state)
{
	for (auto _ : state)
		state.SetIterationTime(0.09);
}
BENCHMARK(BM_ServerStepLength)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Standing players with their near blocks loaded (blank blocks of one
// node kind, so that 200 players' blocks fit in memory), every 20th block
// with a timer that never comes due: what the environment's step spends
// keeping the active set and passing over the timers, with no callback.
void BM_EnvironmentStepStandingPlayers(benchmark::State &state)
{
	vxtest::EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	env.loadMeta();
	ServerMap &map = env.getServerMap();
	// Near blocks only: blocks looked at farther out would wait for a
	// generator that does not run here.
	g_settings->set("active_object_send_range_blocks", "4");
	const std::vector<ActiveBlockViewer> vs = viewers((int)state.range(0));
	constexpr s16 NEAR = 4;
	int made = 0;
	for (size_t i = 0; i < vs.size(); i++) {
		PlayerSAO *sao = env.loadPlayer(new RemotePlayer("p" + std::to_string(i), nullptr),
				(session_t)(2 + i));
		const v3s16 b = vs[i].block;
		sao->setBasePosition(v3f(b.X * 16 + 8, b.Y * 16 + 8, b.Z * 16 + 8) * BS);
		for (s16 x = -NEAR; x <= NEAR; x++)
		for (s16 y = -NEAR; y <= NEAR; y++)
		for (s16 z = -NEAR; z <= NEAR; z++) {
			const v3s16 p = vs[i].block + v3s16(x, y, z);
			if (map.getBlockNoCreateNoEx(p))
				continue;
			MapBlock *b = map.emergeBlock(p, true);
			b->tryShrinkNodes();
			if (made++ % 20 == 0)
				map.setNodeTimer(NodeTimer(1e9f, 0.0f, v3s16(p.X * MAP_BLOCKSIZE,
						p.Y * MAP_BLOCKSIZE, p.Z * MAP_BLOCKSIZE)));
		}
	}
	env.step(0.05f);
	ActiveObjectMessage m(0);
	for (auto _ : state) {
		env.step(0.05f);
		while (env.getActiveObjectMessage(&m)) {
		}
	}
	state.counters["active_blocks"] = (double)env.getActiveBlocks().size();
	state.counters["loaded_blocks"] = made;
	g_settings->remove("active_object_send_range_blocks");
}
BENCHMARK(BM_EnvironmentStepStandingPlayers)->Arg(20)->Arg(100)->Arg(200)
		->Unit(benchmark::kMicrosecond);

void BM_ActiveBlockListUpdate(benchmark::State &state)
{
	std::vector<ActiveBlockViewer> v = viewers((int)state.range(0));
	ActiveBlockList list;
	size_t blocks = 0;
	std::set<v3s16> removed, added;
	list.update(v, 4, 8, removed, added);
	for (auto _ : state) {
		walk_viewers(v);
		removed.clear();
		added.clear();
		list.update(v, 4, 8, removed, added);
		blocks = list.getList().size();
	}
	state.counters["blocks"] = (double)blocks;
	state.counters["joined"] = (double)added.size();
}
BENCHMARK(BM_ActiveBlockListUpdate)->Arg(20)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// The bound: the resulting set built from a flat list of its blocks.
void BM_ActiveBlockSetFromList(benchmark::State &state)
{
	ActiveBlockList list;
	std::set<v3s16> removed, added;
	list.update(viewers((int)state.range(0)), 4, 8, removed, added);
	const std::vector<v3s16> flat(list.getList().begin(), list.getList().end());
	for (auto _ : state) {
		std::set<v3s16> s(flat.begin(), flat.end());
		benchmark::DoNotOptimize(s);
	}
	state.counters["blocks"] = (double)flat.size();
}
BENCHMARK(BM_ActiveBlockSetFromList)->Arg(20)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// 10,000 stored blocks with two objects each, in a world of their own.
struct StoredWorld
{
	StoredWorld()
	{
		ServerEnvironment &env = w.open();
		env.loadMeta();
		ServerMap &map = env.getServerMap();
		map.beginSave();
		for (int i = 0; i < CLEAR_BLOCKS; i++) {
			MapBlock *b = map.emergeBlock(v3s16(i % 100, 20, i / 100), true);
			for (int k = 0; k < 2; k++) {
				StaticObject o;
				o.type = ACTIVEOBJECT_TYPE_LUAENTITY;
				o.data = std::string(30, 'd');
				b->m_static_objects.insert(0, o);
			}
			b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
			map.saveBlock(b);
		}
		map.endSave();
		map.unloadUnreferencedBlocks();
	}
	vxtest::EnvWorld w{"player_backend = dummy\nauth_backend = dummy\n"};
};

void BM_ClearObjectsFull(benchmark::State &state)
{
	StoredWorld s;
	g_settings->set("max_clearobjects_extra_loaded_blocks", "100");
	for (auto _ : state)
		s.w.env->clearObjects(CLEAR_OBJECTS_MODE_FULL);
	state.counters["blocks/s"] = benchmark::Counter((double)CLEAR_BLOCKS,
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearObjectsFull)->Unit(benchmark::kMillisecond)->Iterations(1);

// The bound: reading the same blocks' bytes from the database alone.
void BM_ReadStoredBlocks(benchmark::State &state)
{
	StoredWorld s;
	Settings conf;
	auto db = ServerMap::createDatabase("sqlite3", s.w.world.path(), conf);
	for (auto _ : state) {
		std::vector<v3s16> list;
		db->listAllLoadableBlocks(list);
		std::string blob;
		for (const v3s16 &p : list)
			db->loadBlock(p, &blob);
		benchmark::DoNotOptimize(blob);
	}
	state.counters["blocks/s"] = benchmark::Counter((double)CLEAR_BLOCKS,
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadStoredBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
