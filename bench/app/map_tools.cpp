// The offline map tools over 20,000 generated blocks of the older format
// (terrain of a few nodes, some metadata), each beside its limit in the
// same run: the migration SQLite3 -> LevelDB beside a raw copy of the same
// blobs between the two libraries in one batch, and the recompression
// beside zstd alone compressing the same blocks' records at the same level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <memory>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>
#include <zstd.h>

#include "app/map_database_tools.h"
#include "base/encoding/compression.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "content/gameparams.h"
#include "net/transport/socket.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"

namespace
{

constexpr int BLOCK_COUNT = 20000;

// Rolling terrain 50 x 50 blocks wide and 8 deep around the surface.
v3s16 positionOf(int i)
{
	return v3s16((s16)(i % 50 - 25), (s16)(i / 2500 - 4), (s16)((i / 50) % 50 - 25));
}

struct SourceWorld
{
	BenchDir dir;
	vxtest::GlobalSettings settings;
	// Format 28 as stored, and format 29's record before compression.
	std::vector<std::string> stored;
	std::vector<std::string> records;
	u64 stored_bytes = 0;
	u64 record_bytes = 0;

	SourceWorld()
	{
		porting::path_user = dir.path();
		// The recompression's server holds a socket.
		sockets_init();
		vxtest::TestGameDef gamedef;
		const content_t stone = gamedef.node("sf_base:stone");
		const content_t dirt = gamedef.node("sf_base:dirt");
		const content_t grass = gamedef.node("sf_base:dirt_with_grass");
		const content_t water = gamedef.node("sf_base:water_source");
		const content_t air = gamedef.ndef()->getId("air");
		for (int i = 0; i < BLOCK_COUNT; i++) {
			const v3s16 pos = positionOf(i);
			MapBlock block(pos, &gamedef);
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
				const int wx = pos.X * MAP_BLOCKSIZE + x;
				const int wz = pos.Z * MAP_BLOCKSIZE + z;
				const int height = (int)(12 * std::sin(wx * 0.05) + 9 * std::cos(wz * 0.07));
				for (s16 y = 0; y < MAP_BLOCKSIZE; y++) {
					const int wy = pos.Y * MAP_BLOCKSIZE + y;
					content_t c = air;
					if (wy < height - 3)
						c = stone;
					else if (wy < height)
						c = dirt;
					else if (wy == height)
						c = wy < 0 ? dirt : grass;
					else if (wy <= 0)
						c = water;
					block.setNode(v3s16(x, y, z), MapNode(c, c == air ? 15 : 0, 0));
				}
			}
			if (i % 16 == 0) {
				auto *meta = new NodeMetadata(gamedef.idef());
				meta->setString("infotext", "chest " + std::to_string(i));
				block.m_node_metadata.set(v3s16(3, 3, 3), meta);
			}
			block.setGenerated(true);

			std::ostringstream old_form(std::ios::binary);
			old_form.put(28);
			block.serialize(old_form, 28, true, -1);
			stored.push_back(old_form.str());
			stored_bytes += stored.back().size();

			std::ostringstream new_form(std::ios::binary);
			block.serialize(new_form, 29, true, -1);
			std::istringstream frame(new_form.str(), std::ios::binary);
			std::ostringstream record(std::ios::binary);
			decompressZstd(frame, record);
			records.push_back(record.str());
			record_bytes += records.back().size();
		}

		std::filesystem::create_directories(dir.path() + "/source");
		auto db = createMapDatabase("sqlite3", dir.path() + "/source");
		db->beginSave();
		for (int i = 0; i < BLOCK_COUNT; i++)
			db->saveBlock(positionOf(i), stored[i]);
		db->endSave();
	}

	// A new world holding the source map, for one run of a tool.
	std::unique_ptr<BenchDir> copy() const
	{
		auto world = std::make_unique<BenchDir>();
		std::filesystem::copy_file(dir.path() + "/source/map.sqlite",
				world->path() + "/map.sqlite");
		std::ofstream(world->path() + "/world.zm") << "gameid = stonefield\nbackend = sqlite3\n";
		return world;
	}
};

const SourceWorld &source()
{
	static const SourceWorld world;
	return world;
}

GameParams paramsFor(const BenchDir &world)
{
	GameParams params;
	params.world_path = world.path();
	params.subgame = SubgameSpec("stonefield", VX_SOURCE_DIR "/games/stonefield");
	return params;
}

void reportBlocks(benchmark::State &state, u64 bytes_per_run)
{
	state.SetItemsProcessed(state.iterations() * BLOCK_COUNT);
	state.SetBytesProcessed(state.iterations() * bytes_per_run);
}

// Times one tool run per iteration, each on a fresh copy of the source.
template <typename Tool>
void timeToolOnCopies(benchmark::State &state, Tool &&tool)
{
	const SourceWorld &src = source();
	for (auto _ : state) {
		state.PauseTiming();
		auto world = src.copy();
		state.ResumeTiming();
		if (!tool(paramsFor(*world)))
			state.SkipWithError("the tool failed");
		state.PauseTiming();
		world.reset();
		state.ResumeTiming();
	}
	reportBlocks(state, src.stored_bytes);
}

void BM_MigrateSqliteToLevelDB(benchmark::State &state)
{
	Settings cmd;
	cmd.set("migrate", "leveldb");
	timeToolOnCopies(state, [&](const GameParams &params) {
		return copy_map_to_backend(params, cmd);
	});
}

// The limit: the same blobs read with SQLite3 and written to LevelDB in one
// batch, with nothing of ours in between.
void BM_RawCopySqliteToLevelDB(benchmark::State &state)
{
	const SourceWorld &src = source();
	for (auto _ : state) {
		state.PauseTiming();
		auto world = src.copy();
		state.ResumeTiming();
		sqlite3 *from = nullptr;
		sqlite3_open_v2((world->path() + "/map.sqlite").c_str(), &from,
				SQLITE_OPEN_READONLY, nullptr);
		sqlite3_stmt *stmt = nullptr;
		sqlite3_prepare_v2(from, "SELECT x, y, z, data FROM blocks", -1, &stmt, nullptr);
		leveldb::Options options;
		options.create_if_missing = true;
		leveldb::DB *to = nullptr;
		if (!leveldb::DB::Open(options, world->path() + "/map.db", &to).ok())
			state.SkipWithError("leveldb open failed");
		leveldb::WriteBatch batch;
		while (sqlite3_step(stmt) == SQLITE_ROW) {
			const s64 key = sqlite3_column_int64(stmt, 2) * 0x1000000 +
					sqlite3_column_int64(stmt, 1) * 0x1000 + sqlite3_column_int64(stmt, 0);
			batch.Put(std::to_string(key),
					leveldb::Slice((const char *)sqlite3_column_blob(stmt, 3),
							sqlite3_column_bytes(stmt, 3)));
		}
		if (!to->Write(leveldb::WriteOptions(), &batch).ok())
			state.SkipWithError("leveldb write failed");
		sqlite3_finalize(stmt);
		sqlite3_close(from);
		delete to;
		state.PauseTiming();
		world.reset();
		state.ResumeTiming();
	}
	reportBlocks(state, src.stored_bytes);
}

void BM_Recompress(benchmark::State &state)
{
	timeToolOnCopies(state, recompress_map_blocks);
}

// The limit: zstd alone over the records the recompression compresses, at
// the level it uses.
void BM_RawZstdOfTheRecords(benchmark::State &state)
{
	const SourceWorld &src = source();
	const int level = g_settings->getS16("map_compression_level_disk");
	ZSTD_CCtx *cctx = ZSTD_createCCtx();
	std::vector<char> out(ZSTD_compressBound(64 * 1024));
	for (auto _ : state) {
		for (const std::string &record : src.records) {
			if (ZSTD_compressBound(record.size()) > out.size())
				out.resize(ZSTD_compressBound(record.size()));
			const size_t n = ZSTD_compressCCtx(cctx, out.data(), out.size(), record.data(),
					record.size(), level);
			benchmark::DoNotOptimize(n);
		}
	}
	ZSTD_freeCCtx(cctx);
	reportBlocks(state, src.record_bytes);
}

} // namespace

BENCHMARK(BM_MigrateSqliteToLevelDB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawCopySqliteToLevelDB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Recompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawZstdOfTheRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
