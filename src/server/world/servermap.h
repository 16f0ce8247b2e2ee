// The server's map: the authoritative world of one server, kept in a world
// folder. On top of the in-memory map it holds
// - the world's map settings ("map_meta.txt", map_settings_manager.h);
// - the map database named by "backend" in "world.zm" and the optional
//   read-only one of "readonly_backend" (in the folder "readonly"), which
//   missing blocks are read from and which is never written;
// - the queue of liquid positions that still have to flow;
// - the map chunks that generation jobs on the emerge threads hold;
// - blocks deleted from the database, freed at the next step;
// - three save metrics.
//
// A stored block is one database value: the version byte 29 and the block
// in its disk form (mapblock.h), Zstandard-compressed.
//
// Block loading and saving are in servermap.cpp, block making for the
// emerge threads in servermap_blockmake.cpp, liquid flow in
// servermap_liquids.cpp.
//
// Locks: the server's environment lock guards the map itself (the server
// thread and the emerge threads hold it while they touch the map). The
// mutex of MapDatabaseAccessor guards both databases; the emerge threads
// read blocks holding it alone. The environment lock is taken first; the
// database mutex is never held while the environment lock is taken.
#pragma once

#include <atomic>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/math/container.h"
#include "base/system/metricsbackend.h"
#include "server/world/map_settings_manager.h"
#include "world/map/map.h"

class EmergeManager;
class IGameDef;
class MapBlock;
class MapDatabase;
class ServerEnvironment;
class SerializationError;
class Settings;
struct BlockMakeData;
struct VoxelBuffers;
struct MapgenParams;

// The map databases and the mutex that serialises every use of them. The
// server map owns it; the emerge manager borrows it to read blocks on its
// threads.
struct MapDatabaseAccessor
{
	std::mutex mutex;
	std::unique_ptr<MapDatabase> dbase;
	// Null when the world has none.
	std::unique_ptr<MapDatabase> dbase_ro;

	// With the mutex held: the stored value from the main database, else
	// from the read-only one; empty when neither has the block.
	void loadBlock(v3s16 blockpos, std::string &blob);
};

// The stored values of the blocks of a chunk's area (the chunk and a
// one-block border) that were not in memory, read by an emerge thread
// before it takes the environment lock for initBlockMake: read under the
// lock, they held the server's step up for milliseconds per chunk.
struct StoredChunkArea
{
	// The map's count of blocks that left memory or the database when the
	// positions were listed: the values hold only while it stays the same
	// (a block that left may have been saved after its value was read).
	u64 removals = 0;
	// In the order initBlockMake walks the area.
	std::vector<v3s16> positions;
	// Empty where the databases hold nothing.
	std::vector<std::string> values;
};

class ServerMap : public Map
{
public:
	// Opens the world's databases and reads its map settings. Throws
	// BaseException for an unknown backend name or a "world.zm" that
	// exists but cannot be read; the backends' own exceptions pass
	// through. A world folder that cannot be examined leaves saving off.
	ServerMap(const std::string &savedir, IGameDef *gamedef, EmergeManager *emerge,
			MetricsBackend *mb);
	// Saves the blocks that must be written before unloading.
	~ServerMap() override;

	// The backend names a world may give: "sqlite3", "dummy", "leveldb".
	static const std::vector<std::string> &getDatabaseBackends();
	// Opens and verifies a map database in the folder; key names the
	// configuration entry the name came from, for the log.
	static std::unique_ptr<MapDatabase> createDatabase(const std::string &name,
			const std::string &savedir, Settings &conf,
			const std::string &key = "backend");

	MapSettingsManager &getMapSettings() { return m_map_settings; }
	// Null until the map settings have made them.
	MapgenParams *getMapgenParams();
	u64 getSeed();

	/*
		Blocks
	*/

	// From memory, else from the databases, else (with create_blank) a new
	// blank block; null when none of these gives one.
	MapBlock *emergeBlock(v3s16 blockpos, bool create_blank = true) override;
	// The block in memory, or null after queueing it with the emerge
	// manager (to be generated when generate is set).
	MapBlock *getBlockOrEmerge(v3s16 blockpos, bool generate);
	bool isBlockInQueue(v3s16 blockpos);

	// The sector at p, created when absent. Throws InvalidPositionException
	// beyond the block limit.
	MapSector *createSector(v2s16 p);

	// A stream over a stored value, positioned after the version byte and,
	// for version 29, already decompressed. Null for an empty value.
	// Throws SerializationError for a value that cannot be read and
	// VersionMismatchException for a version beyond 29.
	static std::unique_ptr<std::istream> createBlockIStream(const std::string &blob,
			u8 &version);
	// Reads a block into the map. A damaged block is logged with its
	// position; it reads as absent (null) when "ignore_world_load_errors"
	// is set, else SerializationError "Invalid block data in database" is
	// thrown. A newly made block has its liquids queued and its borders
	// lit; it is left clean.
	MapBlock *loadBlock(std::istream &is, v3s16 blockpos, u8 version);
	// createBlockIStream and loadBlock together, with one error handling
	// for both. Null for an empty value.
	MapBlock *loadBlock(const std::string &blob, v3s16 blockpos);

	// Removes the block from the main database and from memory (it is
	// freed at the next step). A copy in the read-only database stays.
	bool deleteBlock(v3s16 blockpos) override;
	// Blocks that left memory, and blocks deleted from the database.
	u64 blockRemovalsWithDeletions() const
	{
		return blockRemovals() + m_db_deletions.load(std::memory_order_relaxed);
	}

	// Under the environment lock: which blocks of the chunk area of
	// blockpos are not in memory. Then, without it, their stored values.
	void listChunkAreaNotLoaded(v3s16 blockpos, StoredChunkArea &area);
	void readStoredChunkArea(StoredChunkArea &area);
	// Appends; stored positions of both databases (some twice).
	void listAllLoadableBlocks(std::vector<v3s16> &dst);
	void listAllLoadedBlocks(std::vector<v3s16> &dst);

	/*
		Saving
	*/

	// A batch of block writes. A database that refuses a write or the
	// commit (a full or read-only disk, an I/O error) does not end the
	// process: the failed batch leaves every block it wrote modified and
	// in memory, and saving is tried again after a delay that doubles from
	// SAVE_RETRY_FIRST_MS up to SAVE_RETRY_MAX_MS, writing nothing until
	// then. The first failure of an outage logs "the world cannot be
	// saved: <reason>", the first commit after it "the world can be saved
	// again".
	void beginSave() override;
	bool endSave() override;
	// False when the world folder could not be examined: the unload pass
	// then drops modified blocks instead of writing them.
	bool maySaveBlocks() override { return m_saving_enabled; }
	// Saves every block whose modified state is at least the level, and
	// "map_meta.txt" when the level is clean or it was never written.
	void save(ModifiedState save_level) override;
	// False, with the block left modified, when the database refused it or
	// saving waits for its next try.
	bool saveBlock(MapBlock *block) override;
	// The stored value of the block, written to the database; the block
	// becomes clean when the database took it.
	static bool saveBlock(MapBlock *block, MapDatabase *db, int compression_level = -1);
	// The bytes a block is stored as: its version, then the block.
	static std::string storedBytes(MapBlock *block, int compression_level = -1);

	// Calls job(i) for every i below count, perhaps on several threads,
	// and returns once all have returned; a job does not throw.
	using ParallelRun = std::function<void(size_t count, const std::function<void(size_t)> &job)>;
	// Lets save() make the blocks' stored bytes on other threads: with
	// many players walking into new terrain, compressing the blocks made
	// since the last save was most of a saving step. The writes stay on
	// the caller's thread, in the same order and the same transaction.
	void setSaveWorkers(ParallelRun run) { m_save_workers = std::move(run); }

	// Why saving fails, as the database said at the start of the outage;
	// empty while saving works.
	const std::string &getSaveFailure() const { return m_save_failure; }
	// How long the outage has lasted, by the save clock; 0 while saving
	// works.
	u64 getSaveFailureDurationMs() const;
	// Milliseconds of a monotonic clock, for the retry delays; tests give
	// their own.
	void setSaveClock(std::function<u64()> clock) { m_save_clock = std::move(clock); }
	static constexpr u64 SAVE_RETRY_FIRST_MS = 2000;
	static constexpr u64 SAVE_RETRY_MAX_MS = 30000;

	// During an outage every block that waits for a save stays in memory,
	// so edits are kept only while those blocks fit in a memory budget:
	// "world_save_failure_memory_limit" MiB, 0 for a quarter of the
	// machine's memory. An edit of a block that already waits costs
	// nothing more and is always kept; one that would make another block
	// wait is refused once the budget is used up. Saving that works again
	// lifts every refusal.
	bool mayKeepEditOf(v3s16 blockpos);
	// The same answer without counting the block: for a check ahead of
	// the edit itself.
	bool canKeepEditOf(v3s16 blockpos) const;
	// For an edit that writes all of the blocks at once, those not in
	// memory included: all of them or none.
	bool mayKeepEditsOf(const std::vector<v3s16> &blockpositions);
	// Edits of blocks that do not wait for a save yet are refused.
	bool isRefusingEdits() const;
	// Memory of the blocks waiting for a save, as counted at the last
	// failed save or unload pass and by the edits let through since.
	u64 getUnsavedBlockBytes() const { return m_unsaved_blocks * UNSAVED_BLOCK_BYTES; }
	u64 getUnsavedMemoryLimit() const { return m_unsaved_memory_limit; }
	void setUnsavedMemoryLimit(u64 bytes) { m_unsaved_memory_limit = bytes; }
	// What one block held in memory costs, its nodes and itself.
	static const u64 UNSAVED_BLOCK_BYTES;

	// Frees the blocks deleteBlock took out.
	void step();

	void PrintInfo(std::ostream &out) override;
	void reportMetrics(u64 save_time_us, u32 saved_blocks, u32 all_blocks) override;

	/*
		Block making for the emerge threads (servermap_blockmake.cpp)
	*/

	// Claims the chunk holding the block, makes sure every block of the
	// chunk and of a one-block border around it is in memory, referenced,
	// and copies that area into the job's voxel manipulator. False when
	// another job holds the chunk or the area crosses the generation limit.
	// Buffers, when given (those of the caller's last chunk), move into the
	// job's manipulator, which lays the area out in them when they are large
	// enough; its releaseBuffers hands them back after the job. Blocks not
	// in memory come from stored, when given and still good, instead of
	// from the database.
	bool initBlockMake(v3s16 blockpos, BlockMakeData *data, VoxelBuffers *buffers = nullptr,
			const StoredChunkArea *stored = nullptr);
	// Writes the job's area back, lets the liquids it queued flow, marks
	// the chunk's blocks generated and stamped, and releases the chunk.
	void finishBlockMake(BlockMakeData *data, std::map<v3s16, MapBlock *> &changed_blocks,
			ServerEnvironment *env);
	// Releases the job's blocks and its chunk without writing anything.
	void cancelBlockMake(BlockMakeData *data);
	// Mirrors the map's node at p into the voxel manipulator of the
	// generator running on the calling thread.
	void updateVManip(v3s16 p);

	// Also queues the node and its air or liquid neighbours for liquid
	// flow.
	void addNodeAndUpdate(v3s16 p, MapNode n, std::map<v3s16, MapBlock *> &modified_blocks,
			bool remove_metadata = true) override;

	// Relights a generated block from scratch; false (and no change) for
	// a block that is missing or was never generated.
	bool repairBlockLight(v3s16 blockpos, std::map<v3s16, MapBlock *> *modified_blocks);

	/*
		Liquids (servermap_liquids.cpp)
	*/

	// One step over the map's queue: at most "liquid_loop_max" positions,
	// and no more than were queued when it began. Drops the oldest
	// positions when the queue keeps growing beyond that for longer than
	// "liquid_queue_purge_time" seconds.
	void transformLiquids(std::map<v3s16, MapBlock *> &modified_blocks,
			ServerEnvironment *env);
	// The flow over any queue, at most max_positions evaluations.
	void transformLiquidsLocal(std::map<v3s16, MapBlock *> &modified_blocks,
			UniqueQueue<v3s16> &liquid_queue, ServerEnvironment *env, u32 max_positions);
	void transforming_liquid_add(v3s16 p) { m_liquid_queue.push_back(p); }
	size_t transforming_liquid_size() const { return m_liquid_queue.size(); }

private:
	// The lowest and highest block of the chunk holding the block.
	void getChunkBounds(v3s16 blockpos, v3s16 &bpmin, v3s16 &bpmax);
	// Logs a block that could not be read and throws unless the world's
	// load errors are to be ignored.
	void handleLoadError(v3s16 blockpos, const SerializationError &e);
	s16 waterLevel();
	// "liquid_loop_max": evaluations per liquid step.
	static u32 getLiquidLoopMax();

	MapSettingsManager m_map_settings;
	EmergeManager *m_emerge;
	std::string m_world_path;
	bool m_saving_enabled = false;
	int m_disk_compression_level = -1;

	// The lowest block of every chunk a generation job holds.
	std::set<v3s16> m_chunks_being_made;
	// Every block of the areas jobs hold, with the number of jobs holding
	// it, and the nodes the game changed in them since: a job writes its
	// whole area back when it finishes, over whatever the game did there
	// meanwhile, unless the job's copy takes those changes first.
	std::map<v3s16, u16> m_blocks_being_made;
	std::set<v3s16> m_nodes_changed_while_made;
	// Lets go of the job's area; the changes recorded there are forgotten
	// once no job holds their block.
	void releaseAreaBeingMade(v3s16 full_bpmin, v3s16 full_bpmax);
	std::vector<std::unique_ptr<MapBlock>> m_blocks_to_free;

	UniqueQueue<v3s16> m_liquid_queue;
	u32 m_liquid_queue_last_size = 0;
	u64 m_liquid_queue_growth_start = 0;
	bool m_liquid_queue_growing = false;

	// The save clock's time now.
	u64 saveClockMs() const;
	// An outage begins (logged) or goes on; the next try waits longer.
	void noteSaveFailure(const std::string &reason);
	// A commit went through: an outage is over (logged).
	void noteSaveSuccess();
	// Counts the blocks in memory that wait for a save.
	void countUnsavedBlocks();
	// During an outage: the block is in memory and does not wait for a
	// save yet, so an edit would keep one block more.
	bool editNeedsAnotherBlock(v3s16 blockpos) const;

	// A block written in the open batch, with the state it had, to be
	// marked modified again when the batch does not commit.
	struct BlockWrittenInBatch
	{
		v3s16 pos;
		u16 state;
		u32 reason;
	};
	bool m_batch_open = false;
	// The database's own transaction was begun.
	bool m_batch_begun = false;
	// A write of the batch failed, or the batch falls in a retry delay.
	bool m_batch_failed = false;
	std::vector<BlockWrittenInBatch> m_batch_written;

	std::string m_save_failure;
	u64 m_save_failure_since_ms = 0;
	u64 m_save_retry_delay_ms = 0;
	u64 m_next_save_try_ms = 0;
	std::function<u64()> m_save_clock;
	ParallelRun m_save_workers;
	// The stored bytes save() made for the block it is about to write
	// through saveBlock(), which takes them; null when they are to be made
	// there.
	const std::string *m_made_bytes = nullptr;
	u64 m_unsaved_blocks = 0;
	u64 m_unsaved_memory_limit = 0;

	// "map_meta.txt" has not been written yet.
	bool m_map_meta_unsaved = true;

	MapDatabaseAccessor m_db_access;
	std::atomic<u64> m_db_deletions{0};

	MetricGaugePtr m_loaded_blocks_metric;
	MetricCounterPtr m_save_time_metric;
	MetricCounterPtr m_saved_blocks_metric;
};
