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
#include <vector>

#include "base/system/types.h"
#include "base/threads/semaphore.h"
#include "base/threads/thread.h"
#include "client/mesh/mesh_grid.h"

class Map;
class MapBlock;
class IMapBlockMesh;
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
};

class MeshUpdateManager
{
public:
	static constexpr unsigned DEFAULT_WORKERS = 2;

	explicit MeshUpdateManager(unsigned worker_count = DEFAULT_WORKERS);
	virtual ~MeshUpdateManager();
	MeshUpdateManager(const MeshUpdateManager &) = delete;
	MeshUpdateManager &operator=(const MeshUpdateManager &) = delete;

	// Set before the workers start; tasks queued before it carry no cell.
	void setMeshInput(const MeshInputSettings &input) { m_input = input; }
	const MeshInputSettings &getMeshInput() const { return m_input; }

	// Starts the workers not yet running.
	void start();
	// Asks every worker to stop and wakes it once; does not wait.
	void stop();
	// Joins every worker.
	void wait();
	// Whether any worker runs.
	bool isRunning() const;
	unsigned workerCount() const { return (unsigned)m_workers.size(); }

	// Queues a mesh task for an existing block and wakes a worker; a
	// missing block is logged and not queued.
	virtual void updateBlock(Map *map, v3s16 p, bool ack_to_server, bool urgent,
			bool update_neighbors = false);
	// Queues every listed block that exists again.
	void forceRegenerate(Map *map, const std::vector<v3s16> &blocks);

	// The next finished result; false when none waits.
	bool getNextResult(MeshUpdateResult &r);
	// Hands a finished result to the client side (the workers' output).
	void putResult(MeshUpdateResult &&r);
	// Empties the task queue and the result queue, dropping the block
	// references they hold.
	void clearAllQueues();

	size_t queuedTasks() const;

private:
	struct Task
	{
		v3s16 p;
		MapBlock *block;
		bool ack_to_server;
		bool urgent;
		// The loaded blocks of the block's mesh cell and the block around
		// it, each with a reference held until the result is installed.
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
	// Copies the task's cell, runs the node geometry over it and fills the
	// parts of the result that need no drawable mesh.
	void makeMesh(const Task &task, MeshUpdateResult &r) const;
	void queueTask(Map *map, v3s16 p, bool ack_to_server, bool urgent);
	void wakeOne();

	std::vector<std::unique_ptr<Worker>> m_workers;
	mutable std::mutex m_mutex;
	std::deque<Task> m_tasks;
	std::deque<MeshUpdateResult> m_results;
	unsigned m_next_wake = 0;
	MeshInputSettings m_input;
};
