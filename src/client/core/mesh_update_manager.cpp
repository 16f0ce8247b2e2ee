#include "client/core/mesh_update_manager.h"

#include "base/system/log.h"
#include "world/block/mapblock.h"
#include "world/block/mapblock_mesh.h"
#include "world/map/map.h"

MeshUpdateManager::Worker::Worker(MeshUpdateManager *mgr) : Thread("Mesh"), m_mgr(mgr) {}

void *MeshUpdateManager::Worker::run()
{
	while (!stopRequested()) {
		Task task;
		if (!m_mgr->takeTask(task)) {
			wakeup.wait(1000);
			continue;
		}
		// Building the geometry is the meshing code's work; until it exists
		// a block gets no mesh, so the server still hears the block arrived
		// and the block shows nothing.
		MeshUpdateResult r;
		r.p = task.p;
		r.urgent = task.urgent;
		if (task.ack_to_server)
			r.ack_list.push_back(task.p);
		r.map_blocks.push_back(task.block);
		m_mgr->putResult(std::move(r));
	}
	return nullptr;
}

MeshUpdateManager::MeshUpdateManager(unsigned worker_count)
{
	for (unsigned i = 0; i < worker_count; i++)
		m_workers.push_back(std::make_unique<Worker>(this));
}

MeshUpdateManager::~MeshUpdateManager()
{
	stop();
	wait();
	clearAllQueues();
}

void MeshUpdateManager::start()
{
	for (auto &w : m_workers)
		if (!w->isRunning())
			w->start();
}

void MeshUpdateManager::stop()
{
	for (auto &w : m_workers) {
		w->stop();
		w->wakeup.post();
	}
}

void MeshUpdateManager::wait()
{
	for (auto &w : m_workers)
		w->wait();
}

bool MeshUpdateManager::isRunning() const
{
	for (const auto &w : m_workers)
		if (w->isRunning())
			return true;
	return false;
}

void MeshUpdateManager::queueTask(Map *map, v3s16 p, bool ack_to_server, bool urgent)
{
	MapBlock *block = map->getBlockNoCreateNoEx(p);
	if (!block) {
		infostream << "Update requested for non-existent block at " << p << std::endl;
		return;
	}
	// The reference keeps the map from unloading the block under a worker.
	block->grabRef();
	std::lock_guard<std::mutex> lock(m_mutex);
	m_tasks.push_back({p, block, ack_to_server, urgent});
}

void MeshUpdateManager::wakeOne()
{
	if (m_workers.empty())
		return;
	m_workers[m_next_wake++ % m_workers.size()]->wakeup.post();
}

void MeshUpdateManager::updateBlock(Map *map, v3s16 p, bool ack_to_server, bool urgent,
		bool update_neighbors)
{
	queueTask(map, p, ack_to_server, urgent);
	if (update_neighbors) {
		static const v3s16 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
				{0, 0, 1}, {0, 0, -1}};
		for (const v3s16 &d : dirs)
			if (map->getBlockNoCreateNoEx(p + d))
				queueTask(map, p + d, false, urgent);
	}
	wakeOne();
}

void MeshUpdateManager::forceRegenerate(Map *map, const std::vector<v3s16> &blocks)
{
	for (const v3s16 &p : blocks)
		if (map->getBlockNoCreateNoEx(p))
			queueTask(map, p, false, false);
	wakeOne();
}

bool MeshUpdateManager::takeTask(Task &task)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (m_tasks.empty())
		return false;
	task = m_tasks.front();
	m_tasks.pop_front();
	return true;
}

bool MeshUpdateManager::getNextResult(MeshUpdateResult &r)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (m_results.empty())
		return false;
	r = std::move(m_results.front());
	m_results.pop_front();
	return true;
}

void MeshUpdateManager::putResult(MeshUpdateResult &&r)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_results.push_back(std::move(r));
}

void MeshUpdateManager::clearAllQueues()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	for (Task &t : m_tasks)
		t.block->dropRef();
	m_tasks.clear();
	for (MeshUpdateResult &r : m_results)
		for (MapBlock *b : r.map_blocks)
			b->dropRef();
	m_results.clear();
}

size_t MeshUpdateManager::queuedTasks() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_tasks.size();
}
