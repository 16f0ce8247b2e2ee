// Emerging a map block brings it into the server's map: from memory, from
// the world database, or by generating the map chunk that holds it. The
// EmergeManager owns that work: the queue of requested blocks with the
// peers that asked and their completion callbacks, the queue limits, the
// emerge threads and one map generator per thread.
//
// Locks: m_queue_mutex guards the queue, the per-peer counts and every
// thread's own block list. It is never held together with the server's
// environment lock: the server queues blocks while holding that lock, and
// completion callbacks (which may take it) never run under the queue mutex.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/metricsbackend.h"
#include "base/system/types.h"
#include "mapgen/mapgen.h"

class BiomeGen;
class BiomeManager;
class DecorationManager;
class EmergeServer;
class EmergeThread;
class IGameDef;
class OreManager;
class SchematicManager;
class MapSettingsManager;
class NodeDefManager;
struct MapDatabaseAccessor;

// Flags of an emerge request.
constexpr u16 EMERGE_FLAG_GENERATE = 1 << 0;
// Not subject to the queue limits.
constexpr u16 EMERGE_FLAG_FORCE_QUEUE = 1 << 1;

// The outcome of one block's emerge.
enum EmergeAction
{
	EMERGE_CANCELLED,
	EMERGE_ERRORED,
	EMERGE_FROM_MEMORY,
	EMERGE_FROM_DISK,
	EMERGE_GENERATED,
};

// "cancelled", "errored", "from_memory", "from_disk", "generated".
const char *emerge_action_label(EmergeAction action);

// Called on an emerge thread once the block's emerge has ended, with no
// lock of the emerge manager held.
typedef void (*EmergeCompletionCallback)(v3s16 blockpos, EmergeAction action, void *param);

// What mods asked to be notified of while chunks are generated: the kinds
// (bits 1 << GenNotifyType), the decoration indices and the custom ids.
struct GenNotifySettings
{
	u32 on = 0;
	std::set<u32> deco_ids;
	std::set<std::string> custom;
};

// One queued block.
struct BlockEmergeData
{
	// The peer of the first request; 0 for the server's own.
	u16 requesting_peer = 0;
	u16 flags = 0;
	std::vector<std::pair<EmergeCompletionCallback, void *>> callbacks;
};

// The machine figures the automatic thread count is made from; tests give
// their own.
struct EmergeMachine
{
	unsigned hardware_threads = 0;
	// 0 when unknown.
	u64 memory_bytes = 0;

	static EmergeMachine current();
};

class EmergeManager
{
public:
	// Reads the debug switch and the queue limits from the settings and
	// creates the completion counters in `mb` (a private backend when
	// null). `server` may be null for a manager that only serves a map.
	// The generation registries take their node definitions from
	// `gamedef` (none when null).
	explicit EmergeManager(const NodeDefManager *nodedef, EmergeServer *server = nullptr,
			MetricsBackend *mb = nullptr, IGameDef *gamedef = nullptr);
	// Stops and joins running threads, then frees threads and generators.
	virtual ~EmergeManager();
	EmergeManager(const EmergeManager &) = delete;
	EmergeManager &operator=(const EmergeManager &) = delete;

	// The server map hands over its database handles once; a second map
	// while the first holds them is a broken invariant.
	void initMap(MapDatabaseAccessor *db);
	// Forgets them; the threads must have stopped.
	void resetMap();
	MapDatabaseAccessor *getMapDatabaseAccessor() const { return m_map_db; }

	// Creates the threads and one generator per thread for the world's
	// parameters (not owned). Throws BaseException when the generator kind
	// is not available; nothing is left half made then.
	void initMapgens(MapgenParams *params, const EmergeMachine &machine = EmergeMachine::current());
	// The thread count initMapgens makes from "num_emerge_threads".
	static unsigned computeThreadCount(MapgenType type, const std::string &setting,
			const EmergeMachine &machine);

	void startThreads();
	// Stops and joins the threads, then reports every block still queued
	// (also one queued while no thread ran) as cancelled, on the calling
	// thread.
	void stopThreads();
	bool isRunning() const { return m_threads_active; }
	size_t getThreadCount() const { return m_threads.size(); }
	EmergeThread *getThread(size_t i) { return m_threads[i].get(); }
	// The generator of thread i, with its own registry clones.
	Mapgen *getMapgen(size_t i) { return m_mapgens[i].get(); }
	// Blocks waiting in one thread's own queue.
	size_t getThreadQueueLength(size_t i);

	bool enqueueBlockEmerge(u16 peer_id, v3s16 blockpos, bool allow_generate,
			bool ignore_queue_limits = false);
	// Queues a block to be loaded (and generated with EMERGE_FLAG_GENERATE);
	// false when the queue limits refuse it. A block already queued takes
	// the callback and the flags and keeps its place.
	virtual bool enqueueBlockEmergeEx(v3s16 blockpos, u16 peer_id, u16 flags,
			EmergeCompletionCallback callback, void *callback_param);
	virtual bool isBlockInQueue(v3s16 blockpos);
	size_t getQueueSize();
	// The generator of the calling emerge thread; null on any other thread.
	virtual Mapgen *getCurrentMapgen();

	// 0, with an error line, before the generators exist.
	int getSpawnLevelAtPoint(v2s16 p);
	// Valid once the generator parameters are set: a block y of 0 is
	// underground with the default water level 1.
	bool isBlockUnderground(v3s16 blockpos) const;

	// The lowest block of the map chunk holding the block. Chunks are
	// placed so that block 0 lies near the middle of its chunk: with size 5
	// they run ..., -7..-3, -2..2, 3..7, ... A size below 1 counts as 1.
	static v3s16 getContainingChunk(v3s16 blockpos, v3s16 chunksize);
	static s16 getContainingChunk(s16 block, s16 chunksize);

	// The master registries mods register into. Writable only until
	// initMapgens: afterwards the process ends with a fatal error, as every
	// thread already works on its own clones.
	BiomeManager *getWritableBiomeManager();
	OreManager *getWritableOreManager();
	DecorationManager *getWritableDecorationManager();
	SchematicManager *getWritableSchematicManager();
	const BiomeManager *getBiomeManager() const { return m_biomemgr.get(); }
	const OreManager *getOreManager() const { return m_oremgr.get(); }
	const DecorationManager *getDecorationManager() const { return m_decomgr.get(); }
	const SchematicManager *getSchematicManager() const { return m_schemmgr.get(); }
	// Null until initMapgens.
	const BiomeGen *getBiomeGen() const { return m_biomegen.get(); }

	u32 getQueueLimitTotal() const { return m_qlimit_total; }
	u32 getQueueLimitDiskOnly() const { return m_qlimit_diskonly; }
	u32 getQueueLimitGenerate() const { return m_qlimit_generate; }

	// The notification settings may change while the threads generate:
	// each thread copies them under their own lock as a chunk starts, so a
	// chunk sees one consistent set.
	GenNotifySettings getGenNotify() const;
	void setGenNotify(GenNotifySettings settings);

	// The server thread's own view of the master schematic registry, which
	// may grow at any time (schematics a script places by file name); the
	// emerge threads never read it, they have their clones.
	SchematicManager *getServerSchematicManager() { return m_schemmgr.get(); }

	const NodeDefManager *ndef;
	bool enable_mapgen_debug_info;
	// The world's generator parameters; not owned.
	MapgenParams *mapgen_params = nullptr;
	// Set by the server map to its own map settings.
	MapSettingsManager *map_settings_mgr = nullptr;

protected:
	bool m_threads_active = false;
	// Not owned: the server map's.
	MapDatabaseAccessor *m_map_db = nullptr;

private:
	friend class EmergeThread;
	// Lets tests put a generator of their own in a thread's place.
	friend struct EmergeManagerTestAccess;

	// Stops and joins the threads; their queues stay as they are.
	void joinThreads();
	// With m_queue_mutex held: moves the block's data out of the queue.
	bool popBlockEmergeData(v3s16 pos, BlockEmergeData *out);
	// Counts the outcome and calls the callbacks; no lock held.
	void reportCompletion(v3s16 pos, EmergeAction action, const BlockEmergeData &data);

	EmergeServer *m_server;

	class NodeDefOnly;
	std::unique_ptr<NodeDefOnly> m_own_gamedef;
	// Declared before the generators, so they outlive every clone user.
	std::unique_ptr<BiomeManager> m_biomemgr;
	std::unique_ptr<OreManager> m_oremgr;
	std::unique_ptr<DecorationManager> m_decomgr;
	std::unique_ptr<SchematicManager> m_schemmgr;
	std::unique_ptr<BiomeParamsOriginal> m_default_bparams;
	std::unique_ptr<BiomeGen> m_biomegen;

	bool m_warned_no_server = false;
	std::vector<std::unique_ptr<Mapgen>> m_mapgens;
	std::vector<std::unique_ptr<EmergeThread>> m_threads;

	// Guards m_gen_notify only; never held with another lock.
	mutable std::mutex m_gen_notify_mutex;
	GenNotifySettings m_gen_notify;

	std::mutex m_queue_mutex;
	std::map<v3s16, BlockEmergeData> m_blocks_queued;
	std::unordered_map<u16, u32> m_peer_queue_count;

	u32 m_qlimit_total;
	u32 m_qlimit_diskonly;
	u32 m_qlimit_generate;

	std::unique_ptr<MetricsBackend> m_own_metrics;
	std::array<MetricCounterPtr, 5> m_completed_emerge_counter;
};
