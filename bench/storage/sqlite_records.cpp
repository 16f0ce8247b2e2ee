// The SQLite3 record stores: player saves, mod storage lookups and account
// creation and reading, each against a file in a temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_dir.h"
#include "storage/database_sqlite3.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Argument 1: inside the batch that the server and client keep open on
// their mod storage; 0: each lookup its own read transaction.
void BM_GetModEntry(benchmark::State &state)
{
	constexpr int KEYS = 1000;
	BenchDir dir;
	ModStorageDatabaseSQLite3 db(dir.path());
	db.beginSave();
	std::vector<std::string> keys;
	for (int i = 0; i < KEYS; ++i) {
		keys.push_back("key" + std::to_string(i));
		db.setModEntry("mod" + std::to_string(i % 10), keys.back(), "value of " + keys.back());
	}
	db.endSave();
	if (state.range(0))
		db.beginSave();
	std::string value;
	size_t i = 0;
	for (auto _ : state) {
		const std::string &key = keys[i % KEYS];
		if (!db.getModEntry("mod" + std::to_string(i % 10), key, &value))
			state.SkipWithError("missing entry");
		++i;
	}
	if (state.range(0))
		db.endSave();
	state.SetItemsProcessed(state.iterations());
}

// Create and read back one account per iteration; each creation commits
// its own transaction, so wall time is mostly the disk's sync.
void BM_CreateAndGetAuth(benchmark::State &state)
{
	BenchDir dir;
	AuthDatabaseSQLite3 db(dir.path());
	AuthEntry entry;
	entry.password = "#1#c2FsdA#dmVyaWZpZXI";
	entry.privileges = {"interact", "shout"};
	AuthEntry read;
	u64 n = 0;
	for (auto _ : state) {
		entry.name = "player" + std::to_string(n++);
		db.createAuth(entry);
		read.privileges.clear();
		if (!db.getAuth(entry.name, read))
			state.SkipWithError("account not found");
	}
	state.SetItemsProcessed(state.iterations());
}

// One whole player record a save: the player row, 4 lists with their 43
// slots and 5 metadata entries, in one transaction.
void BM_SavePlayer(benchmark::State &state)
{
	BenchDir dir;
	PlayerDatabaseSQLite3 db(dir.path());
	RemotePlayer player("bench", nullptr);
	PlayerSAO sao(nullptr, &player, 1, false);
	player.setPlayerSAO(&sao);
	for (int i = 0; i < 5; ++i)
		sao.getMeta().setString("key" + std::to_string(i), "value " + std::to_string(i));
	float x = 0;
	for (auto _ : state) {
		sao.setBasePosition(v3f(x, 2, 3));
		x += 1;
		db.savePlayer(&player);
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SavePlayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetModEntry)->Arg(1)->Arg(0);
BENCHMARK(BM_CreateAndGetAuth)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
