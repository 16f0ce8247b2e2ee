// The environment's simulation, each beside the bound of its work in the
// same run:
// - a whole environment step with 5,000 objects and 20 players (ms per
//   step), beside the server's step length it must fit in;
// - choosing the active blocks for 20 players (µs), beside building the
//   same ordered set from a flat list of its blocks;
// - a full clear of the objects of 10,000 stored blocks (blocks/s), beside
//   only reading those blocks' bytes from the database.
#include <benchmark/benchmark.h>

#include <random>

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

std::vector<ActiveBlockViewer> viewers(int n)
{
	std::mt19937 rng(5);
	std::uniform_int_distribution<int> coord(-6, 6);
	std::vector<ActiveBlockViewer> out;
	for (int i = 0; i < n; i++) {
		ActiveBlockViewer v;
		v.block = v3s16(coord(rng), coord(rng) / 3, coord(rng));
		v.eye = v3f(v.block.X * 16 + 8, v.block.Y * 16 + 9, v.block.Z * 16 + 8);
		v.look_dir = v3f(0, 0, 1);
		v.fov = 1.26f;
		out.push_back(v);
	}
	return out;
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

void BM_ActiveBlockListUpdate(benchmark::State &state)
{
	const std::vector<ActiveBlockViewer> v = viewers(PLAYERS);
	ActiveBlockList list;
	size_t blocks = 0;
	for (auto _ : state) {
		std::set<v3s16> removed, added;
		list.update(v, 4, 8, removed, added);
		blocks = list.getList().size();
	}
	state.counters["blocks"] = (double)blocks;
}
BENCHMARK(BM_ActiveBlockListUpdate)->Unit(benchmark::kMicrosecond);

// The bound: the resulting set built from a flat list of its blocks.
void BM_ActiveBlockSetFromList(benchmark::State &state)
{
	ActiveBlockList list;
	std::set<v3s16> removed, added;
	list.update(viewers(PLAYERS), 4, 8, removed, added);
	const std::vector<v3s16> flat(list.getList().begin(), list.getList().end());
	for (auto _ : state) {
		std::set<v3s16> s(flat.begin(), flat.end());
		benchmark::DoNotOptimize(s);
	}
	state.counters["blocks"] = (double)flat.size();
}
BENCHMARK(BM_ActiveBlockSetFromList)->Unit(benchmark::kMicrosecond);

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
