// The SQLite3 map store against the bare SQLite C API on the same schema:
// 10,000 blocks of about 4 KiB saved in one transaction, then loaded in
// random order; and listing a map of a million blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_dir.h"
#include "bench/world/map_bench_data.h"
#include "storage/database_sqlite3.h"

namespace
{

using mapbench::BLOCK_COUNT;
using mapbench::blob;
using mapbench::positionOf;
using mapbench::randomOrder;

void check(int rc, sqlite3 *db)
{
	if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
		throw std::runtime_error(sqlite3_errmsg(db));
}

// The same file, schema, pragmas and statements, without our layer.
class RawMap
{
public:
	explicit RawMap(const std::string &dir)
	{
		const std::string path = dir + "/map.sqlite";
		check(sqlite3_open_v2(path.c_str(), &m_db,
				SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), m_db);
		check(sqlite3_exec(m_db, "CREATE TABLE IF NOT EXISTS `blocks` (\n`x` INTEGER,"
				"`y` INTEGER,`z` INTEGER,`data` BLOB NOT NULL,PRIMARY KEY (`x`, `z`, `y`));\n"
				"PRAGMA synchronous = 2; PRAGMA foreign_keys = ON;",
				nullptr, nullptr, nullptr), m_db);
		check(sqlite3_prepare_v2(m_db, "REPLACE INTO `blocks` (`x`, `y`, `z`, `data`) VALUES (?, ?, ?, ?)",
				-1, &m_write, nullptr), m_db);
		check(sqlite3_prepare_v2(m_db, "SELECT `data` FROM `blocks` WHERE `x` = ? AND `y` = ? AND `z` = ? LIMIT 1",
				-1, &m_read, nullptr), m_db);
	}
	~RawMap()
	{
		sqlite3_finalize(m_write);
		sqlite3_finalize(m_read);
		sqlite3_close(m_db);
	}

	void exec(const char *sql) { check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), m_db); }

	void save(const v3s16 &p, const std::string &data)
	{
		sqlite3_bind_int(m_write, 1, p.X);
		sqlite3_bind_int(m_write, 2, p.Y);
		sqlite3_bind_int(m_write, 3, p.Z);
		sqlite3_bind_blob(m_write, 4, data.data(), (int)data.size(), SQLITE_STATIC);
		check(sqlite3_step(m_write), m_db);
		sqlite3_reset(m_write);
	}

	void load(const v3s16 &p, std::string *out)
	{
		sqlite3_bind_int(m_read, 1, p.X);
		sqlite3_bind_int(m_read, 2, p.Y);
		sqlite3_bind_int(m_read, 3, p.Z);
		if (sqlite3_step(m_read) == SQLITE_ROW)
			out->assign((const char *)sqlite3_column_blob(m_read, 0), sqlite3_column_bytes(m_read, 0));
		else
			out->clear();
		sqlite3_reset(m_read);
	}

private:
	sqlite3 *m_db = nullptr;
	sqlite3_stmt *m_write = nullptr;
	sqlite3_stmt *m_read = nullptr;
};

void BM_SaveBlocks_Ours(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		auto dir = std::make_unique<BenchDir>();
		auto db = std::make_unique<MapDatabaseSQLite3>(dir->path());
		db->verifyDatabase();
		state.ResumeTiming();
		db->beginSave();
		for (int i = 0; i < BLOCK_COUNT; ++i)
			db->saveBlock(positionOf(i), blob(i));
		db->endSave();
		state.PauseTiming();
		db.reset();
		dir.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
}

void BM_SaveBlocks_Raw(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		auto dir = std::make_unique<BenchDir>();
		auto db = std::make_unique<RawMap>(dir->path());
		state.ResumeTiming();
		db->exec("BEGIN;");
		for (int i = 0; i < BLOCK_COUNT; ++i)
			db->save(positionOf(i), blob(i));
		db->exec("COMMIT;");
		state.PauseTiming();
		db.reset();
		dir.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
}

void BM_LoadBlocks_Ours(benchmark::State &state)
{
	BenchDir dir;
	MapDatabaseSQLite3 db(dir.path());
	db.beginSave();
	for (int i = 0; i < BLOCK_COUNT; ++i)
		db.saveBlock(positionOf(i), blob(i));
	db.endSave();
	const std::vector<int> order = randomOrder();
	std::string out;
	for (auto _ : state) {
		for (int i : order)
			db.loadBlock(positionOf(i), &out);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
}

void BM_LoadBlocks_Raw(benchmark::State &state)
{
	BenchDir dir;
	RawMap db(dir.path());
	db.exec("BEGIN;");
	for (int i = 0; i < BLOCK_COUNT; ++i)
		db.save(positionOf(i), blob(i));
	db.exec("COMMIT;");
	const std::vector<int> order = randomOrder();
	std::string out;
	for (auto _ : state) {
		for (int i : order)
			db.load(positionOf(i), &out);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
}

void BM_ListAllLoadableBlocks_1M(benchmark::State &state)
{
	constexpr int ROWS = 1000000;
	BenchDir dir;
	MapDatabaseSQLite3 db(dir.path());
	db.beginSave();
	for (int i = 0; i < ROWS; ++i)
		db.saveBlock(v3s16((s16)(i % 100), (s16)((i / 10000) - 50), (s16)((i / 100) % 100)), "x");
	db.endSave();
	for (auto _ : state) {
		std::vector<v3s16> list;
		db.listAllLoadableBlocks(list);
		if (list.size() != (size_t)ROWS)
			state.SkipWithError("wrong row count");
		benchmark::DoNotOptimize(list.data());
	}
	state.SetItemsProcessed(state.iterations() * ROWS);
}

} // namespace

BENCHMARK(BM_SaveBlocks_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBlocks_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBlocks_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBlocks_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAllLoadableBlocks_1M)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
