// Emerging a map block brings it into the server's map: from memory, from
// the world database, or by generating the map chunk that holds it. The
// EmergeManager owns that work: the queue of requested blocks, the emerge
// threads and one map generator per thread.
//
// What is here so far is what the server map needs of it: the database
// handles it shares with the threads, the world's generator parameters, the
// chunk arithmetic and the queue and thread queries. The queue and the
// threads themselves are not built yet; their operations are virtual so
// that tests can stand in for them.
#pragma once

#include <memory>

#include "base/math/container.h"
#include "base/system/types.h"
#include "world/map/mmvmanip.h"

class MapSettingsManager;
class Mapgen;
class NodeDefManager;
struct MapDatabaseAccessor;
struct MapgenParams;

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

// Called on an emerge thread once the block's emerge has ended.
typedef void (*EmergeCompletionCallback)(v3s16 blockpos, EmergeAction action, void *param);

// One generation job: the chunk's area in a voxel manipulator for the
// generator, and the liquid positions it wants to flow afterwards.
struct BlockMakeData
{
	std::unique_ptr<MMVManip> vmanip;
	u64 seed = 0;
	// The chunk's lowest and highest block.
	v3s16 blockpos_min;
	v3s16 blockpos_max;
	UniqueQueue<v3s16> transforming_liquid;
	const NodeDefManager *nodedef = nullptr;
};

class EmergeManager
{
public:
	// Reads "enable_mapgen_debug_info" from the settings.
	explicit EmergeManager(const NodeDefManager *nodedef);
	virtual ~EmergeManager() = default;
	EmergeManager(const EmergeManager &) = delete;
	EmergeManager &operator=(const EmergeManager &) = delete;

	// The server map hands over its database handles once; a second map
	// while the first holds them is a broken invariant.
	void initMap(MapDatabaseAccessor *db);
	// Forgets them; the threads must have stopped.
	void resetMap();
	MapDatabaseAccessor *getMapDatabaseAccessor() const { return m_map_db; }

	// Queues a block to be loaded (and generated with EMERGE_FLAG_GENERATE);
	// false when the queue limits refuse it.
	virtual bool enqueueBlockEmergeEx(v3s16 blockpos, u16 peer_id, u16 flags,
			EmergeCompletionCallback callback, void *callback_param);
	virtual bool isBlockInQueue(v3s16 blockpos);
	// The generator of the calling emerge thread; null on any other thread.
	virtual Mapgen *getCurrentMapgen();

	// Valid once the generator parameters are set: a block y of 0 is
	// underground with the default water level 1.
	bool isBlockUnderground(v3s16 blockpos) const;

	// The lowest block of the map chunk holding the block. Chunks are
	// placed so that block 0 lies near the middle of its chunk: with size 5
	// they run ..., -7..-3, -2..2, 3..7, ... A size below 1 counts as 1.
	static v3s16 getContainingChunk(v3s16 blockpos, v3s16 chunksize);
	static s16 getContainingChunk(s16 block, s16 chunksize);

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
};
