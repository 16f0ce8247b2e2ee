#include "client/core/mesh_update_manager.h"

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include <algorithm>
#include <atomic>

#include "base/system/profiler.h"
#include <chrono>
#include <thread>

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
		MeshUpdateResult r;
		r.p = task.p;
		r.urgent = task.urgent;
		r.update_epoch = task.epoch;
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
			r.minimap_blocks.clear();
		}
		r.ack_list = std::move(task.ack_list);
		r.map_blocks = std::move(task.cell_blocks);
		m_mgr->putResult(std::move(r));
		m_mgr->markDone(task.p);
		if (u32 pause = m_mgr->m_generation_interval_ms.load())
			std::this_thread::sleep_for(std::chrono::milliseconds(pause));
	}
	return nullptr;
}

unsigned MeshUpdateManager::workerCountFor(s64 setting, unsigned hardware_threads)
{
	if (setting >= (s64)MAX_WORKERS)
		return MAX_WORKERS;
	if (setting > 0)
		return (unsigned)setting;
	return std::max(1u, std::min(3u, hardware_threads / 4));
}

u32 MeshUpdateManager::generationIntervalFor(s64 setting_ms)
{
	return (u32)std::clamp<s64>(setting_ms, 0, 25);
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
	data.setCrack(task.crack_level, task.crack_pos);
	{
		std::shared_lock<std::shared_mutex> copying(m_block_nodes_mutex);
		for (const MapBlock *b : task.cell_blocks)
			data.fillBlockData(*b);
	}

	r.solid_sides = get_solid_sides(&data);
	if (m_input.shdrsrc) {
		auto mesh = std::make_unique<MapBlockMesh>(m_input.tsrc, m_input.shdrsrc, &data);
		r.mesh_empty = !mesh->hasGeometry();
		r.minimap_blocks = mesh->takeMinimapMapblocks();
		r.mesh = std::move(mesh);
		return;
	}
	r.minimap_blocks = make_minimap_mapblocks(data);
	static std::atomic<bool> k_no_shader_source_logged{false};
	if (!k_no_shader_source_logged.exchange(true))
		infostream << "Map blocks get no meshes: the client was given no shader source"
				<< std::endl;
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator generator(&data, &collector);
	generator.generate();
}

MeshUpdateManager::MeshUpdateManager(unsigned worker_count)
{
	worker_count = std::min(worker_count, MAX_WORKERS);
	for (unsigned i = 0; i < worker_count; i++)
		m_workers.push_back(std::make_unique<Worker>(this));
}

MeshUpdateManager::~MeshUpdateManager()
{
	stop();
	wait();
	clearAllQueues(true);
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

void MeshUpdateManager::retrieveBlocks(Map *map, Task &task) const
{
	const s16 cell = (s16)m_input.grid.cell_size;
	for (s16 x = -1; x <= cell; x++)
	for (s16 z = -1; z <= cell; z++)
	for (s16 y = -1; y <= cell; y++) {
		MapBlock *b = map->getBlockNoCreateNoEx(task.p + v3s16(x, y, z));
		if (!b || std::find(task.cell_blocks.begin(), task.cell_blocks.end(), b) !=
				task.cell_blocks.end())
			continue;
		b->grabRef();
		task.cell_blocks.push_back(b);
	}
}

bool MeshUpdateManager::cellIsAllAir(const Task &task) const
{
	const s16 cell = (s16)m_input.grid.cell_size;
	for (MapBlock *b : task.cell_blocks) {
		const v3s16 d = b->getBlockPos() - task.p;
		if (d.X < 0 || d.Y < 0 || d.Z < 0 || d.X >= cell || d.Y >= cell || d.Z >= cell)
			continue;
		if (!b->isAllAir())
			return false;
	}
	return true;
}

bool MeshUpdateManager::queueTask(Map *map, v3s16 p, bool ack_to_server, bool urgent,
		bool from_neighbor)
{
	if (!map->getBlockNoCreateNoEx(p))
		return false;
	const v3s16 m = m_input.grid.getMeshPos(p);
	std::lock_guard<std::mutex> lock(m_mutex);
	if (urgent)
		m_urgents.insert(m);
	for (Task &t : m_tasks) {
		if (t.p != m)
			continue;
		if (ack_to_server)
			t.ack_list.push_back(p);
		t.crack_level = m_crack_level;
		t.crack_pos = m_crack_pos;
		t.urgent |= urgent;
		retrieveBlocks(map, t);
		return true;
	}
	Task task;
	task.p = m;
	if (ack_to_server)
		task.ack_list.push_back(p);
	task.crack_level = m_crack_level;
	task.crack_pos = m_crack_pos;
	task.urgent = urgent;
	retrieveBlocks(map, task);
	if (from_neighbor && cellIsAllAir(task)) {
		// Nothing to draw and nothing owed: the neighbour's cell is skipped.
		m_urgents.erase(m);
		for (MapBlock *b : task.cell_blocks)
			b->dropRef();
		if (g_profiler)
			g_profiler->add("MeshUpdateQueue: updates skipped", 1);
		return true;
	}
	m_tasks.push_back(std::move(task));
	return true;
}

void MeshUpdateManager::wakeAll()
{
	for (auto &w : m_workers)
		w->wakeup.post();
}

void MeshUpdateManager::updateBlock(Map *map, v3s16 p, bool ack_to_server, bool urgent,
		bool update_neighbors)
{
	if (!queueTask(map, p, ack_to_server, urgent, false)) {
		warningstream << "Update requested for non-existent block at " << p << std::endl;
		return;
	}
	if (update_neighbors) {
		static const v3s16 k_mesh_neighbour_dirs[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0},
				{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
		for (const v3s16 &d : k_mesh_neighbour_dirs)
			queueTask(map, p + d, false, urgent, true);
	}
	wakeAll();
}

void MeshUpdateManager::forceRegenerate(Map *map, const std::vector<v3s16> &blocks)
{
	m_epoch++;
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_queue_epoch = m_epoch;
	}
	verbosestream << "MeshUpdateManager: m_epoch=" << m_epoch << "; will queue "
			<< blocks.size() << " blocks to be updated" << std::endl;
	for (const v3s16 &p : blocks)
		queueTask(map, p, false, false, false);
	wakeAll();
}

bool MeshUpdateManager::takeTask(Task &task)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	auto pick = m_tasks.end();
	if (!m_urgents.empty()) {
		// While urgent work waits, idle workers take nothing else.
		for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
			if (m_urgents.count(it->p) && !m_inflight.count(it->p)) {
				pick = it;
				break;
			}
	} else {
		for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
			if (!m_inflight.count(it->p)) {
				pick = it;
				break;
			}
	}
	if (pick == m_tasks.end())
		return false;
	task = std::move(*pick);
	m_tasks.erase(pick);
	m_urgents.erase(task.p);
	m_inflight.insert(task.p);
	task.epoch = m_queue_epoch;
	return true;
}

void MeshUpdateManager::markDone(v3s16 p)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_inflight.erase(p);
}

bool MeshUpdateManager::getNextResult(MeshUpdateResult &r)
{
	for (;;) {
		MeshUpdateResult next;
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			std::deque<MeshUpdateResult> &q =
					!m_urgent_results.empty() ? m_urgent_results : m_results;
			if (q.empty())
				return false;
			next = std::move(q.front());
			q.pop_front();
		}
		if (next.update_epoch == m_epoch) {
			r = std::move(next);
			return true;
		}
		verbosestream << "MeshUpdateManager: have to regenerate " << next.p
				<< " due to epoch difference (" << next.update_epoch << ")" << std::endl;
		std::lock_guard<std::mutex> lock(m_mutex);
		if (next.urgent)
			m_urgents.insert(next.p);
		auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
				[&](const Task &t) { return t.p == next.p; });
		if (it != m_tasks.end()) {
			it->ack_list.insert(it->ack_list.end(), next.ack_list.begin(), next.ack_list.end());
			it->urgent |= next.urgent;
			for (MapBlock *b : next.map_blocks)
				b->dropRef();
		} else {
			Task task;
			task.p = next.p;
			task.ack_list = std::move(next.ack_list);
			task.urgent = next.urgent;
			task.cell_blocks = std::move(next.map_blocks);
			task.crack_level = m_crack_level;
			task.crack_pos = m_crack_pos;
			m_tasks.push_back(std::move(task));
		}
	}
}

void MeshUpdateManager::setCrack(int level, v3s16 pos)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_crack_level = level;
	m_crack_pos = pos;
}

void MeshUpdateManager::putResult(MeshUpdateResult &&r)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	(r.urgent ? m_urgent_results : m_results).push_back(std::move(r));
}

void MeshUpdateManager::clearAllQueues(bool all)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	std::deque<Task> kept_tasks;
	for (Task &t : m_tasks) {
		if (!all && !t.ack_list.empty()) {
			kept_tasks.push_back(std::move(t));
			continue;
		}
		m_urgents.erase(t.p);
		for (MapBlock *b : t.cell_blocks)
			b->dropRef();
	}
	m_tasks = std::move(kept_tasks);
	for (std::deque<MeshUpdateResult> *q : {&m_urgent_results, &m_results}) {
		std::deque<MeshUpdateResult> kept;
		for (MeshUpdateResult &r : *q) {
			if (!all && !r.ack_list.empty()) {
				kept.push_back(std::move(r));
				continue;
			}
			for (MapBlock *b : r.map_blocks)
				b->dropRef();
		}
		*q = std::move(kept);
	}
}

size_t MeshUpdateManager::queuedTasks() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_tasks.size();
}
