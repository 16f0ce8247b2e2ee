// The rollback recorder's batches: 500 reported node changes flushed into
// "rollback.sqlite", beside the same rows inserted with plain prepared
// statements in one transaction (the least SQLite can do for them).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <string>
#include <vector>

#include "bench/support/bench_dir.h"
#include "storage/rollback.h"

namespace
{

constexpr int BATCH = 500;

std::vector<RollbackAction> changes()
{
	std::vector<RollbackAction> out;
	for (int i = 0; i < BATCH; i++) {
		RollbackNode a, b;
		a.name = "air";
		b.name = "sf_base:n" + std::to_string(i % 20);
		b.param2 = i % 4;
		RollbackAction action;
		action.setSetNode(v3s16(i % 50, i / 50, 7), a, b);
		action.actor = "player:p" + std::to_string(i % 8);
		out.push_back(action);
	}
	return out;
}

void BM_RollbackFlush(benchmark::State &state)
{
	BenchDir dir;
	RollbackManager rb(dir.path(), nullptr);
	const std::vector<RollbackAction> batch = changes();
	for (auto _ : state) {
		// The 500th report flushes.
		for (const RollbackAction &a : batch)
			rb.reportAction(a);
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_RawSqliteInsert(benchmark::State &state)
{
	BenchDir dir;
	sqlite3 *db = nullptr;
	sqlite3_open((dir.path() + "/raw.sqlite").c_str(), &db);
	sqlite3_exec(db,
			"CREATE TABLE action (id INTEGER PRIMARY KEY AUTOINCREMENT, actor INTEGER, "
			"timestamp INTEGER, type INTEGER, x INT, y INT, z INT, oldNode INTEGER, "
			"oldParam1 INTEGER, oldParam2 INTEGER, oldMeta TEXT, newNode INTEGER, "
			"newParam1 INTEGER, newParam2 INTEGER, newMeta TEXT, guessedActor INTEGER);"
			"CREATE INDEX i1 ON action(x, y, z, timestamp, actor);"
			"CREATE INDEX i2 ON action(timestamp, actor);",
			nullptr, nullptr, nullptr);
	sqlite3_stmt *insert = nullptr;
	sqlite3_prepare_v2(db,
			"INSERT INTO action (actor, timestamp, type, x, y, z, oldNode, oldParam1, "
			"oldParam2, oldMeta, newNode, newParam1, newParam2, newMeta, guessedActor) "
			"VALUES (?, ?, 1, ?, ?, ?, 1, 0, 0, '', ?, 0, ?, '', 0)",
			-1, &insert, nullptr);
	for (auto _ : state) {
		sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
		for (int i = 0; i < BATCH; i++) {
			sqlite3_bind_int(insert, 1, i % 8 + 1);
			sqlite3_bind_int64(insert, 2, 1700000000);
			sqlite3_bind_int(insert, 3, i % 50);
			sqlite3_bind_int(insert, 4, i / 50);
			sqlite3_bind_int(insert, 5, 7);
			sqlite3_bind_int(insert, 6, i % 20 + 2);
			sqlite3_bind_int(insert, 7, i % 4);
			sqlite3_step(insert);
			sqlite3_reset(insert);
		}
		sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
	}
	sqlite3_finalize(insert);
	sqlite3_close(db);
	state.SetItemsProcessed(state.iterations() * BATCH);
}

} // namespace

BENCHMARK(BM_RollbackFlush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
