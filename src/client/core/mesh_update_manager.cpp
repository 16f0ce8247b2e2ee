#include "client/core/mesh_update_manager.h"

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include <atomic>

#include "client/mesh/block_mesh.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/node_mesh_generator.h"
#include "world/block/mapblock.h"
#include "world/block/mapblock_mesh.h"
#include "world/map/map.h"

MeshUpdateManager::Worker::Worker(MeshUpdateManager *mgr) : Thread("MeshUpdate"), m_mgr(mgr) {}

void *MeshUpdateManager::Worker::run()
{
	while (!stopRequested()) {
		Task task;
		if (!m_mgr->takeTask(task)) {
			wakeup.wait(1000);
			continue;
		}
		// Until drawable block meshes exist a block gets no mesh: the server
		// still hears the block arrived and the block shows nothing.
		MeshUpdateResult r;
		r.p = task.p;
		r.urgent = task.urgent;
		if (task.ack_to_server)
			r.ack_list.push_back(task.p);
		try {
			m_mgr->makeMesh(task, r);
		} catch (const std::exception &e) {
			// One bad cell (too many vertices, a broken definition) must not
			// end the client: the block is still acknowledged, drawn empty.
			errorstream << "Mesh update of the block at " << task.p
					<< " failed: " << e.what() << std::endl;
			r.mesh.reset();
			r.mesh_empty = true;
			r.solid_sides = 0;
		}
		r.map_blocks.push_back(task.block);
		r.map_blocks.insert(r.map_blocks.end(), task.cell_blocks.begin(),
				task.cell_blocks.end());
		m_mgr->putResult(std::move(r));
	}
	return nullptr;
}

MeshInputSettings MeshInputSettings::fromSettings(const NodeDefManager *ndef, MeshGrid grid)
{
	MeshInputSettings s;
	s.ndef = ndef;
	s.grid = grid;
	s.smooth_lighting = g_settings->getFlag("smooth_lighting");
	s.water_reflections = g_settings->getFlag("enable_water_reflections");
	s.waving_water = g_settings->getFlag("enable_waving_water");
	s.minimap = g_settings->getFlag("enable_minimap");
	return s;
}

void MeshUpdateManager::makeMesh(const Task &task, MeshUpdateResult &r) const
{
	if (!m_input.ndef)
		return;
	const MeshGrid &grid = m_input.grid;
	MeshMakeData data(m_input.ndef, grid.cell_size * MAP_BLOCKSIZE, grid);
	data.m_ao_exponent = m_input.ao_gamma == 0.0f ? 0.0f : 1.0f / m_input.ao_gamma;
	data.m_generate_minimap = m_input.minimap;
	data.m_smooth_lighting = m_input.smooth_lighting;
	data.m_water_reflections = m_input.water_reflections;
	data.m_waving_water = m_input.waving_water;
	data.fillBlockDataBegin(grid.getMeshPos(task.p));
	for (const MapBlock *b : task.cell_blocks)
		data.fillBlockData(*b);

	r.solid_sides = get_solid_sides(&data);
	if (m_input.shdrsrc) {
		auto mesh = std::make_unique<MapBlockMesh>(m_input.tsrc, m_input.shdrsrc, &data);
		r.mesh_empty = !mesh->hasGeometry();
		r.mesh = std::move(mesh);
		return;
	}
	static std::atomic<bool> k_no_shader_source_logged{false};
	if (!k_no_shader_source_logged.exchange(true))
		infostream << "Drawing map blocks is not available yet: there is no shader source;"
				<< " blocks are received without meshes" << std::endl;
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator generator(&data, &collector);
	generator.generate();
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
	// The references keep the map from unloading blocks under a worker.
	block->grabRef();
	Task task{p, block, ack_to_server, urgent, {}};
	if (m_input.ndef) {
		const v3s16 first = m_input.grid.getMeshPos(p) - v3s16(1, 1, 1);
		const s16 span = (s16)(m_input.grid.cell_size + 2);
		for (s16 z = 0; z < span; z++)
		for (s16 y = 0; y < span; y++)
		for (s16 x = 0; x < span; x++) {
			MapBlock *b = map->getBlockNoCreateNoEx(first + v3s16(x, y, z));
			if (!b)
				continue;
			b->grabRef();
			task.cell_blocks.push_back(b);
		}
	}
	std::lock_guard<std::mutex> lock(m_mutex);
	m_tasks.push_back(std::move(task));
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
	for (Task &t : m_tasks) {
		t.block->dropRef();
		for (MapBlock *b : t.cell_blocks)
			b->dropRef();
	}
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
