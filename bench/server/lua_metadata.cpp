// Metadata from a Lua loop in a started server of our game, each beside the
// same work done from C++: node metadata writes with their change events
// (drained by the server's map-edit pass, as its step does) and reads, and
// mod storage writes and reads on the world's SQLite3 database inside the
// transaction the server keeps open between steps.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "bench/support/game_server.h"
#include "server/world/servermap.h"
#include "storage/database.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"

namespace
{

constexpr int METADATA_CALLS_PER_RUN = 1000;
const v3s16 NODE(3, 4, 5);

struct MetadataWorld
{
	MetadataWorld() : game("")
	{
		game.server->init();
		game.server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0));
		run("m = core.get_meta({x = 3, y = 4, z = 5}) m:set_string('k', 'start')"
			" st = core.get_mod_storage('bench') st:set_string('k', 'start')");
		drain();
	}

	void run(const std::string &code) { vxtest::run_code(game.script(), code); }
	// The step's pass over the queued map edits.
	void drain()
	{
		std::lock_guard<std::mutex> lock(game.server->getEnvMutex());
		game.server->sendMapEditEvents();
	}

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
};

// Defines the loop once and returns the call that runs it: the compiler
// then translates the loop once, not at every run.
std::string loop(MetadataWorld &world, const std::string &call)
{
	world.run("function bench_loop() for i = 1, " + std::to_string(METADATA_CALLS_PER_RUN) + " do " + call +
			" end end");
	return "bench_loop()";
}

// Items: writes, each changing the value and raising one change event.
void BM_NodeMetaSetStringFromLua(benchmark::State &state)
{
	MetadataWorld world;
	const std::string code = loop(world, "m:set_string('k', i % 2 == 0 and 'a' or 'b')");
	for (auto _ : state) {
		world.run(code);
		world.drain();
	}
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_NodeMetaSetStringFromLua);

// The limit: the map's metadata changed and the same event sent from C++.
void BM_NodeMetaSetStringFromCpp(benchmark::State &state)
{
	MetadataWorld world;
	Map &map = world.game.server->getEnv()->getMap();
	for (auto _ : state) {
		for (int i = 1; i <= METADATA_CALLS_PER_RUN; i++) {
			NodeMetadata *meta = map.getNodeMetadata(NODE);
			meta->setString("k", i % 2 == 0 ? "a" : "b");
			MapEditEvent event;
			event.type = MEET_BLOCK_NODE_METADATA_CHANGED;
			event.pos = NODE;
			event.changed_blocks.push_back(getNodeBlockPos(NODE));
			map.dispatchEvent(event);
		}
		world.drain();
	}
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_NodeMetaSetStringFromCpp);

void BM_NodeMetaGetStringFromLua(benchmark::State &state)
{
	MetadataWorld world;
	const std::string code = loop(world, "local v = m:get_string('k')");
	for (auto _ : state)
		world.run(code);
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_NodeMetaGetStringFromLua);

void BM_NodeMetaGetStringFromCpp(benchmark::State &state)
{
	MetadataWorld world;
	Map &map = world.game.server->getEnv()->getMap();
	std::string place;
	for (auto _ : state) {
		for (int i = 0; i < METADATA_CALLS_PER_RUN; i++)
			benchmark::DoNotOptimize(map.getNodeMetadata(NODE)->getString("k", &place));
	}
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_NodeMetaGetStringFromCpp);

// Items: rows written.
void BM_StorageSetStringFromLua(benchmark::State &state)
{
	MetadataWorld world;
	const std::string code = loop(world, "st:set_string('k', i % 2 == 0 and 'a' or 'b')");
	for (auto _ : state)
		world.run(code);
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_StorageSetStringFromLua);

// The limit: the database's own write.
void BM_StorageSetStringFromCpp(benchmark::State &state)
{
	MetadataWorld world;
	ModStorageDatabase *db = world.game.server->getModStorageDatabase();
	for (auto _ : state) {
		for (int i = 1; i <= METADATA_CALLS_PER_RUN; i++)
			benchmark::DoNotOptimize(db->setModEntry("bench", "k", i % 2 == 0 ? "a" : "b"));
	}
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_StorageSetStringFromCpp);

void BM_StorageGetStringFromLua(benchmark::State &state)
{
	MetadataWorld world;
	const std::string code = loop(world, "local v = st:get_string('k')");
	for (auto _ : state)
		world.run(code);
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_StorageGetStringFromLua);

void BM_StorageGetStringFromCpp(benchmark::State &state)
{
	MetadataWorld world;
	ModStorageDatabase *db = world.game.server->getModStorageDatabase();
	std::string value;
	for (auto _ : state) {
		for (int i = 0; i < METADATA_CALLS_PER_RUN; i++)
			benchmark::DoNotOptimize(db->getModEntry("bench", "k", &value));
	}
	state.SetItemsProcessed(state.iterations() * METADATA_CALLS_PER_RUN);
}
BENCHMARK(BM_StorageGetStringFromCpp);

} // namespace

BENCHMARK_MAIN();
