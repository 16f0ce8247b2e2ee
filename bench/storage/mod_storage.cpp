// One mod's storage over SQLite3 inside one save batch: setString and
// getStringRaw through the mod's view, through the view over the journal
// the server puts in front of the database (reads after a commit, when it
// holds nothing), beside the same calls straight on the database (the
// floor the view adds to) and beside plain sqlite3 prepared statements on
// a table of the same shape (the peer).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/bench_dir.h"
#include "storage/database_sqlite3.h"
#include "storage/mod_storage.h"
#include "storage/mod_storage_journal.h"

namespace
{

constexpr int KEYS = 1000;

std::string key_of(int i)
{
	return "key" + std::to_string(i % KEYS);
}

// Arguments: 0 the database, 1 the view, 2 the view over the journal.
const char *mod_storage_bench_label(int64_t arg)
{
	return arg == 2 ? "ModStorage, journalled" : arg == 1 ? "ModStorage" : "database";
}

void BM_ModStorage_SetString(benchmark::State &state)
{
	BenchDir dir;
	JournalledModStorage journalled(std::make_unique<ModStorageDatabaseSQLite3>(dir.path()));
	ModStorageDatabaseSQLite3 plain(dir.path() + "/plain");
	ModStorageDatabase &db = state.range(0) == 2 ? (ModStorageDatabase &)journalled : plain;
	ModStorage storage("bench", &db);
	const bool through_view = state.range(0) >= 1;
	db.beginSave();
	int i = 0;
	for (auto _ : state) {
		const std::string key = key_of(i++);
		if (through_view)
			benchmark::DoNotOptimize(storage.setString(key, "some value"));
		else
			benchmark::DoNotOptimize(db.setModEntry("bench", key, "some value"));
	}
	db.endSave();
	state.SetLabel(mod_storage_bench_label(state.range(0)));
	state.SetItemsProcessed(state.iterations());
}

void BM_ModStorage_GetStringRaw(benchmark::State &state)
{
	BenchDir dir;
	JournalledModStorage journalled(std::make_unique<ModStorageDatabaseSQLite3>(dir.path()));
	ModStorageDatabaseSQLite3 plain(dir.path() + "/plain");
	ModStorageDatabase &db = state.range(0) == 2 ? (ModStorageDatabase &)journalled : plain;
	ModStorage storage("bench", &db);
	const bool through_view = state.range(0) >= 1;
	db.beginSave();
	for (int i = 0; i < KEYS; i++)
		storage.setString(key_of(i), "some value");
	if (state.range(0) == 2) {
		db.endSave();
		db.beginSave();
	}
	std::string place;
	int i = 0;
	for (auto _ : state) {
		const std::string key = key_of(i++);
		if (through_view)
			benchmark::DoNotOptimize(storage.getStringRaw(key, &place));
		else
			benchmark::DoNotOptimize(db.getModEntry("bench", key, &place));
	}
	db.endSave();
	state.SetLabel(mod_storage_bench_label(state.range(0)));
	state.SetItemsProcessed(state.iterations());
}

// The peer: sqlite3 alone, one transaction, statements prepared once.
void BM_Sqlite3_SetAndGet(benchmark::State &state)
{
	BenchDir dir;
	sqlite3 *db = nullptr;
	if (sqlite3_open((dir.path() + "/peer.sqlite").c_str(), &db) != SQLITE_OK)
		throw std::runtime_error("open");
	sqlite3_exec(db, "CREATE TABLE entries (modname TEXT, key BLOB, value BLOB, "
			 "PRIMARY KEY (modname, key)); BEGIN;", nullptr, nullptr, nullptr);
	sqlite3_stmt *set = nullptr, *get = nullptr;
	sqlite3_prepare_v2(db, "REPLACE INTO entries VALUES (?, ?, ?)", -1, &set, nullptr);
	sqlite3_prepare_v2(db, "SELECT value FROM entries WHERE modname = ? AND key = ?", -1,
			&get, nullptr);
	const bool setting = state.range(0) == 1;
	const std::string value = "some value";
	for (int i = 0; i < KEYS; i++) {
		const std::string key = key_of(i);
		sqlite3_bind_text(set, 1, "bench", 5, SQLITE_STATIC);
		sqlite3_bind_blob(set, 2, key.data(), (int)key.size(), SQLITE_TRANSIENT);
		sqlite3_bind_blob(set, 3, value.data(), (int)value.size(), SQLITE_STATIC);
		sqlite3_step(set);
		sqlite3_reset(set);
	}
	int i = 0;
	std::string out;
	for (auto _ : state) {
		const std::string key = key_of(i++);
		sqlite3_stmt *stmt = setting ? set : get;
		sqlite3_bind_text(stmt, 1, "bench", 5, SQLITE_STATIC);
		sqlite3_bind_blob(stmt, 2, key.data(), (int)key.size(), SQLITE_TRANSIENT);
		if (setting)
			sqlite3_bind_blob(stmt, 3, value.data(), (int)value.size(), SQLITE_STATIC);
		if (sqlite3_step(stmt) == SQLITE_ROW)
			out.assign((const char *)sqlite3_column_blob(stmt, 0),
					sqlite3_column_bytes(stmt, 0));
		sqlite3_reset(stmt);
		benchmark::DoNotOptimize(out);
	}
	sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
	sqlite3_finalize(set);
	sqlite3_finalize(get);
	sqlite3_close(db);
	state.SetLabel(setting ? "sqlite3 set" : "sqlite3 get");
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ModStorage_SetString)->Arg(2)->Arg(1)->Arg(0);
BENCHMARK(BM_ModStorage_GetStringRaw)->Arg(2)->Arg(1)->Arg(0);
BENCHMARK(BM_Sqlite3_SetAndGet)->Arg(1)->Arg(0);

BENCHMARK_MAIN();
