// One worker of the emerge manager: it takes block positions from its own
// queue and brings each block into the server map, from memory, from the
// database (read without the environment lock) or by generating its chunk
// with its own generator, then tells the block's requesters the outcome.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "base/threads/event.h"
#include "base/threads/thread.h"
#include "server/world/emerge.h"
#include "world/nodes/voxel.h"

class IEmergeScripting;
class EmergeServer;
class MapBlock;
class ServerMap;
struct StoredChunkArea;

class EmergeThread : public Thread
{
public:
	EmergeThread(EmergeServer *server, EmergeManager *emerge, int index);
	~EmergeThread() override;

	void signal() { m_queue_event.signal(); }

	// The liquid queue of the chunk being generated; null between jobs.
	UniqueQueue<v3s16> *getLiquidQueue() const { return m_liquid_queue; }
	IEmergeScripting *getScripting() const { return m_script.get(); }
	EmergeManager *getEmergeManager() const { return m_emerge; }
	// The thread's own generator; null before the thread runs.
	Mapgen *getMapgen() const { return m_mapgen; }

	// Positions beyond this many blocks from the origin are never emerged.
	static constexpr s16 BLOCK_LIMIT = MAX_MAP_GENERATION_LIMIT / MAP_BLOCKSIZE;

protected:
	void *run() override;

private:
	friend class EmergeManager;

	// Loads the built-in and the mods' mapgen scripts; false (after an
	// async fatal error) when they cannot run.
	bool initScripting();
	// With the block's stored value, or null before the database was
	// read: EMERGE_FROM_MEMORY, EMERGE_FROM_DISK (for a null value: the
	// database must be read, also before a blank block is generated),
	// EMERGE_GENERATED (the job is prepared) or EMERGE_CANCELLED.
	// Stored, when given, holds the stored values of the chunk area's
	// blocks that were not in memory, read without the lock.
	EmergeAction getBlockOrStartGen(v3s16 pos, bool allow_gen, const std::string *from_db,
			MapBlock **block, BlockMakeData *data, const StoredChunkArea *stored = nullptr);
	// Generates the prepared chunk, runs the hooks and writes it back.
	EmergeAction finishGen(v3s16 pos, BlockMakeData *data, MapBlock **block,
			std::map<v3s16, MapBlock *> &modified_blocks);
	// Reports "cancelled" for everything left in the own queue.
	void cancelPendingItems();

	bool enable_mapgen_debug_info = false;
	const int id;

	EmergeServer *m_server;
	EmergeManager *m_emerge;
	ServerMap *m_map = nullptr;
	Mapgen *m_mapgen = nullptr;

	std::unique_ptr<IEmergeScripting> m_script;
	UniqueQueue<v3s16> *m_liquid_queue = nullptr;
	// The notification settings of the chunk being generated, copied from
	// the manager as it starts; the generator's notifier points into it.
	GenNotifySettings m_gen_notify;
	// The last chunk's voxel buffers, for the next: every chunk's area has
	// the same size, and laying it out in fresh memory under the
	// environment lock cost more than the copy into it (the server's step
	// waits for that lock).
	VoxelBuffers m_chunk_buffers;

	Event m_queue_event;
	// Under the manager's queue mutex.
	std::deque<v3s16> m_block_queue;
};
