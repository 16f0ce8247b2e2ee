// The queue of blocks waiting for a mesh, the worker threads that build
// them and the queue of finished results the client installs each frame.
//
// Workers are created stopped and started one by one once the content is
// complete. POSIX cannot kill a thread, so the owner always asks them to
// stop and joins them (stop, then wait) before the manager goes away; the
// destructor does both when the owner forgot.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

#include "base/system/types.h"
#include "base/threads/semaphore.h"
#include "base/threads/thread.h"
#include "client/mesh/mesh_grid.h"
#include "client/mesh/minimap_mapblock.h"
#include "world/block/mapblock_mesh.h"

class Map;
class MapBlock;
class IShaderSource;
class ITextureSource;
class NodeDefManager;

// What every mesh of one client is made with. The switches are read once
// from the settings; later changes reach meshes only through a new manager.
struct MeshInputSettings
{
	// Null: the workers copy nothing and acknowledge blocks only.
	const NodeDefManager *ndef = nullptr;
	// Drawable meshes need both; without a shader source the workers copy
	// and measure cells but make no mesh.
	ITextureSource *tsrc = nullptr;
	IShaderSource *shdrsrc = nullptr;
	MeshGrid grid{1};
	// The exponent of the corner darkening is 1 / ao_gamma (0 for 0).
	f32 ao_gamma = 1.8f;
	bool smooth_lighting = false;
	bool water_reflections = false;
	bool waving_water = false;
	bool minimap = false;

	// The switches from smooth_lighting, enable_water_reflections,
	// enable_waving_water and enable_minimap.
	static MeshInputSettings fromSettings(const NodeDefManager *ndef, MeshGrid grid);
};

struct MeshUpdateResult
{
	v3s16 p;
	// Owned by the result until the client installs it in its block.
	std::unique_ptr<IMapBlockMesh> mesh;
	// True when the mesh draws nothing (no triangles in either layer).
	bool mesh_empty = true;
	u8 solid_sides = 0;
	// Blocks the server is told about once the result is installed.
	std::vector<v3s16> ack_list;
	// One reference held on each until the result is installed.
	std::vector<MapBlock *> map_blocks;
	bool urgent = false;
	// The minimap summaries of the cell's blocks (block (x, y, z) of the
	// cell at (z * cell_size + y) * cell_size + x; null where none was
	// made), for the client to hand to its minimap.
	std::vector<std::unique_ptr<MinimapMapblock>> minimap_blocks;
	// The epoch the cell was taken in; a result made outside the workers
	// belongs to the first.
	u16 update_epoch = 0;
};

class MeshUpdateManager
{
public:
	static constexpr unsigned DEFAULT_WORKERS = 2;
	static constexpr unsigned MAX_WORKERS = 8;

	// Workers for the mesh_generation_threads setting: the value itself
	// from 1 to 8 (more is 8); 0 or less picks a quarter of the hardware
	// threads, at most 3, at least 1.
	static unsigned workerCountFor(s64 setting, unsigned hardware_threads);
	// The pause after each mesh for mesh_generation_interval, 0 to 25 ms.
	static u32 generationIntervalFor(s64 setting_ms);

	explicit MeshUpdateManager(unsigned worker_count = DEFAULT_WORKERS);
	virtual ~MeshUpdateManager();
	MeshUpdateManager(const MeshUpdateManager &) = delete;
	MeshUpdateManager &operator=(const MeshUpdateManager &) = delete;

	// Set before the workers start; tasks queued before it carry no cell.
	void setMeshInput(const MeshInputSettings &input) { m_input = input; }
	const MeshInputSettings &getMeshInput() const { return m_input; }
	void setGenerationInterval(u32 ms) { m_generation_interval_ms = ms; }

	// Starts the workers not yet running.
	void start();
	// Asks every worker to stop and wakes it once; does not wait.
	void stop();
	// Joins every worker.
	void wait();
	// Whether any worker runs.
	bool isRunning() const;
	unsigned workerCount() const { return (unsigned)m_workers.size(); }

	// Queues the cell of an existing block (a missing block is logged and
	// not queued) and, on request, the cells of its six neighbours; a
	// request for a cell already queued merges into it.
	virtual void updateBlock(Map *map, v3s16 p, bool ack_to_server, bool urgent,
			bool update_neighbors = false);
	// Starts a new epoch, so results begun before it are built again, and
	// queues every listed block that exists.
	void forceRegenerate(Map *map, const std::vector<v3s16> &blocks);

	// The next finished result of the current epoch, urgent ones first;
	// false when none waits.
	bool getNextResult(MeshUpdateResult &r);
	// Hands a finished result to the client side (the workers' output).
	void putResult(MeshUpdateResult &&r);
	// Empties the task and result queues, dropping the block references
	// they hold; with all false, what still owes the server an
	// acknowledgement stays.
	void clearAllQueues(bool all = true);

	size_t queuedTasks() const;

	// The node being dug and its crack stage (negative: none). Every cell
	// queued from now on is built with it; the caller queues the cells
	// whose crack appears or goes.
	void setCrack(int level, v3s16 pos);

	// Held by the main thread while it changes the nodes of loaded blocks
	// in place (a block received again, a node edit and its light): the
	// workers copy blocks under the shared side, so no copy sees half an
	// edit.
	std::unique_lock<std::shared_mutex> lockBlocksForWriting()
	{
		return std::unique_lock<std::shared_mutex>(m_block_nodes_mutex);
	}

private:
	static constexpr u16 NO_EPOCH = 0xFFFF;

	struct Task
	{
		// The mesh position of the cell.
		v3s16 p;
		std::vector<v3s16> ack_list;
		bool urgent = false;
		u16 epoch = NO_EPOCH;
		// The crack when the cell was last asked for; -1: none.
		s32 crack_level = -1;
		v3s16 crack_pos;
		// The loaded blocks of the cell and the blocks around it, each
		// with a reference held until the result is installed.
		std::vector<MapBlock *> cell_blocks;
	};

	class Worker : public Thread
	{
	public:
		explicit Worker(MeshUpdateManager *mgr);
		void *run() override;
		Semaphore wakeup;

	private:
		MeshUpdateManager *m_mgr;
	};

	bool takeTask(Task &task);
	void markDone(v3s16 p);
	// Copies the task's cell, runs the node geometry over it and fills the
	// parts of the result that need no drawable mesh.
	void makeMesh(const Task &task, MeshUpdateResult &r) const;
	bool queueTask(Map *map, v3s16 p, bool ack_to_server, bool urgent, bool from_neighbor);
	// Adds the blocks of the cell not held yet.
	void retrieveBlocks(Map *map, Task &task) const;
	bool cellIsAllAir(const Task &task) const;
	void wakeAll();

	std::vector<std::unique_ptr<Worker>> m_workers;
	mutable std::mutex m_mutex;
	mutable std::shared_mutex m_block_nodes_mutex;
	std::deque<Task> m_tasks;
	std::unordered_set<v3s16> m_urgents;
	std::unordered_set<v3s16> m_inflight;
	u16 m_queue_epoch = 0;
	s32 m_crack_level = -1;
	v3s16 m_crack_pos;
	std::deque<MeshUpdateResult> m_results;
	std::deque<MeshUpdateResult> m_urgent_results;
	// Read and written by the main thread only.
	u16 m_epoch = 0;
	std::atomic<u32> m_generation_interval_ms{0};
	MeshInputSettings m_input;
};
