// The environment's blocks: which are active, what activation does to a
// block, the node timers and block modifiers of the active blocks, block
// status and the sunlight search.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel_line_iterator.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// A setting in seconds, held to [min, max]; NaN or missing gives fallback.
f32 interval_setting(const char *name, f32 fallback, f32 min, f32 max)
{
	f32 v = fallback;
	if (g_settings)
		g_settings->getFloatNoEx(name, v);
	if (!(v == v))
		v = fallback;
	return std::clamp(v, min, max);
}

s16 radius_setting(const char *name, s16 fallback)
{
	s16 v = fallback;
	if (g_settings)
		g_settings->getS16NoEx(name, v);
	return std::clamp<s16>(v, 0, ActiveBlockList::MAX_RADIUS);
}

// How far, in nodes of Manhattan distance, sunlight is looked for.
constexpr int SUNLIGHT_SEARCH_DISTANCE = 8;

} // namespace

void ServerEnvironment::activateBlock(MapBlock *block, u32 additional_dtime)
{
	const u32 stamp = block->getTimestamp();
	u32 dtime_s = 0;
	// A stamp from the future (a world whose time went back) counts as no
	// time passed, never as four billion seconds.
	if (stamp != BLOCK_TIMESTAMP_UNDEFINED && m_game_time > stamp)
		dtime_s = m_game_time - stamp;
	dtime_s = (u32)std::min<u64>((u64)dtime_s + additional_dtime, 0xFFFFFFFEu);

	// A quick clear reaches the blocks that were not in memory then when
	// they come back.
	if (stamp != BLOCK_TIMESTAMP_UNDEFINED && stamp < m_last_clear_objects_time &&
			block->m_static_objects.getStoredSize() > 0) {
		block->m_static_objects.clearStored();
		block->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_CLEAR_ALL_OBJECTS);
	}

	block->setTimestamp(m_game_time);
	m_active_blocks.insert(block->getBlockPos());
	if (block->m_node_timers.size() != 0)
		m_timer_blocks.insert(block->getBlockPos());

	if (block->onObjectsActivation())
		activateObjects(block, dtime_s);
	if (!block->isOrphan())
		m_lbm_mgr.applyLBMs(this, block, stamp, static_cast<f32>(dtime_s));
	// The timers catch up on the time the block was away.
	if (m_script && !block->isOrphan()) {
		block->step(static_cast<f32>(dtime_s), [this](v3s16 p, MapNode n, const NodeTimer &t) {
			return m_script->node_on_timer(p, n, t.elapsed, t.timeout);
		});
	}
}

void ServerEnvironment::stepActiveBlocks(f32 dtime)
{
	if (!m_map)
		return;

	// Blocks that arrived from the emerge threads since the last step. With
	// many players walking into new land thousands wait, and most are still
	// on their way: the map tells which blocks it stored since, and only
	// those are looked for among the waiting ones. They are taken in the
	// waiting set's order, and a block stored while one before it is
	// activated (a script loading it) joins the pass when it comes later
	// in that order, as in a walk of the set. A block that left the active
	// set is dropped from the waiting ones when it leaves.
	m_look_for_all_waiting |= !m_map->takeBlockArrivals(m_blocks_arrived);
	if (m_look_for_all_waiting) {
		m_look_for_all_waiting = false;
		m_blocks_arrived.assign(m_blocks_waiting.begin(), m_blocks_waiting.end());
	}
	std::sort(m_blocks_arrived.begin(), m_blocks_arrived.end());
	m_blocks_arrived.erase(std::unique(m_blocks_arrived.begin(), m_blocks_arrived.end()),
			m_blocks_arrived.end());
	std::vector<v3s16> pass;
	pass.swap(m_blocks_arrived);
	std::vector<v3s16> later;
	for (size_t i = 0; i < pass.size(); i++) {
		const v3s16 p = pass[i];
		auto it = m_blocks_waiting.find(p);
		if (it == m_blocks_waiting.end())
			continue;
		MapBlock *block = m_map->getBlockNoCreateNoEx(p);
		if (!block)
			continue;
		const bool active = m_active_blocks.contains(p);
		m_blocks_waiting.erase(it);
		if (!active)
			continue;
		activateBlock(block);
		later.clear();
		if (!m_map->takeBlockArrivals(later)) {
			// Lost count: the next step looks for them all.
			m_look_for_all_waiting = true;
			continue;
		}
		for (const v3s16 &q : later) {
			if (p < q) {
				// Into the rest of this pass, in order.
				auto at = std::lower_bound(pass.begin() + i + 1, pass.end(), q);
				if (at == pass.end() || *at != q)
					pass.insert(at, q);
			} else {
				m_blocks_arrived.push_back(q);
			}
		}
	}

	m_active_blocks_mgmt_timer += dtime;
	const f32 interval = interval_setting("active_block_mgmt_interval", 2.0f, 0.0f, 3600.0f);
	if (!(m_active_blocks_mgmt_timer >= interval))
		return;
	m_active_blocks_mgmt_timer = 0.0f;

	std::vector<ActiveBlockViewer> viewers;
	for (RemotePlayer *player : m_players) {
		PlayerSAO *sao = player->getPlayerSAO();
		if (player->getPeerId() == 0 || !sao)
			continue;
		const v3f pos = sao->getBasePosition();
		if (!(std::fabs(pos.X) <= MAX_MAP_GENERATION_LIMIT * BS &&
				std::fabs(pos.Y) <= MAX_MAP_GENERATION_LIMIT * BS &&
				std::fabs(pos.Z) <= MAX_MAP_GENERATION_LIMIT * BS))
			continue;
		ActiveBlockViewer v;
		v.block = getNodeBlockPos(voxalgo::world_to_node(pos));
		v.eye = sao->getEyePosition() / BS;
		v.look_dir = sao->getLookDir();
		if (sao->getCameraInverted())
			v.look_dir = -v.look_dir;
		v.fov = sao->getFov();
		viewers.push_back(v);
	}

	std::set<v3s16> removed, added;
	m_active_blocks.update(viewers, radius_setting("active_block_range", 4),
			radius_setting("active_object_send_range_blocks", 8), removed, added);

	// Objects of the blocks that left are stored by the object management.
	for (const v3s16 &p : removed)
		m_blocks_waiting.erase(p);
	for (const v3s16 &p : added) {
		MapBlock *block = nullptr;
		try {
			block = m_map->emergeBlock(p, false);
		} catch (const BaseException &e) {
			errorstream << "ServerEnvironment: cannot activate block " << p << ": " << e.what()
					<< std::endl;
			continue;
		}
		if (!block) {
			m_map->getBlockOrEmerge(p, true);
			m_blocks_waiting.insert(p);
			continue;
		}
		activateBlock(block);
	}
}

int ServerEnvironment::getBlockStatus(v3s16 p)
{
	const bool waiting = m_blocks_waiting.count(p) != 0;
	if (m_active_blocks.contains(p) && !waiting)
		return 3;
	if (m_map && m_map->getBlockNoCreateNoEx(p))
		return 2;
	if (waiting || (m_map && m_map->isBlockInQueue(p)))
		return 1;
	return 0;
}

void ServerEnvironment::stepNodeTimers(f32 dtime)
{
	if (!m_map)
		return;
	m_node_timer_timer += dtime;
	if (!(m_node_timer_timer >= interval_setting("nodetimer_interval", 0.2f, 0.0f, 60.0f)))
		return;
	const f32 elapsed = m_node_timer_timer;
	m_node_timer_timer = 0.0f;

	// Every active block is kept in memory (its usage timer) and its
	// timestamp kept current; with many players that is hundreds of
	// thousands of blocks, most of them active for their objects only. The
	// timestamps count whole seconds and a block unloads only after many
	// seconds unused, so that part runs once the game's second has
	// changed (or a second has passed).
	m_keep_alive_timer += elapsed;
	if (m_game_time != m_keep_alive_game_time || m_keep_alive_timer >= 1.0f) {
		m_keep_alive_game_time = m_game_time;
		m_keep_alive_timer = 0.0f;
		keepActiveBlocksAlive();
	}
	if (!m_script)
		return;

	// Only the blocks known to have timers are visited, by position as the
	// active set orders them. A timer's callback may give timers to other
	// blocks or take them away: the walk goes on after the block it left,
	// so a block further on that gained timers still runs in this pass. A
	// block a callback activates has its timers stepped by its activation.
	for (auto it = m_timer_blocks.begin(); it != m_timer_blocks.end();) {
		const v3s16 pos = *it;
		// Blocks active for their objects only keep their nodes still.
		if (!m_active_blocks.isSimulated(pos)) {
			++it;
			continue;
		}
		MapBlock *block = m_map->getBlockNoCreateNoEx(pos);
		if (!block || block->m_node_timers.size() == 0) {
			it = m_timer_blocks.erase(it);
			continue;
		}
		block->step(elapsed, [this](v3s16 p, MapNode n, const NodeTimer &t) {
			return m_script->node_on_timer(p, n, t.elapsed, t.timeout);
		});
		it = m_timer_blocks.upper_bound(pos);
	}
}

void ServerEnvironment::keepActiveBlocksAlive()
{
	// The blocks come by X, then Y, then Z: the sector (X, Z) of a block is
	// seldom that of the block before, but was looked up for the Y before.
	// Nothing here runs a callback, so no sector goes away meanwhile.
	struct SectorSlot
	{
		v2s16 pos;
		MapSector *sector = nullptr;
		bool known = false;
	};
	std::array<SectorSlot, 256> sectors{};
	for (const v3s16 &pos : m_active_blocks.getList()) {
		SectorSlot &slot = sectors[(u8)pos.Z];
		const v2s16 sector_pos(pos.X, pos.Z);
		if (!slot.known || slot.pos != sector_pos) {
			slot.pos = sector_pos;
			slot.sector = m_map->getSectorNoGenerate(sector_pos);
			slot.known = true;
		}
		MapBlock *block = slot.sector ? slot.sector->getBlockBuffered(pos.Y) : nullptr;
		if (!block)
			continue;
		block->clearUsageTimer();
		if (block->getTimestamp() == BLOCK_TIMESTAMP_UNDEFINED ||
				block->getTimestamp() < m_game_time) {
			block->setTimestampQuiet(m_game_time);
			block->markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_BLOCK_EXPIRED);
		}
		// Timers put into a block past the map's notice are found here.
		if (block->m_node_timers.size() != 0)
			m_timer_blocks.insert(pos);
	}
	// Blocks that left memory or lost their timers since are forgotten.
	for (auto it = m_timer_blocks.begin(); it != m_timer_blocks.end();) {
		MapBlock *block = m_map->getBlockNoCreateNoEx(*it);
		if (!block || block->m_node_timers.size() == 0)
			it = m_timer_blocks.erase(it);
		else
			++it;
	}
}

void ServerEnvironment::stepActiveBlockModifiers(f32 dtime)
{
	f32 interval = 1.0f;
	f32 budget = 0.2f;
	if (g_settings) {
		g_settings->getFloatNoEx("abm_interval", interval);
		g_settings->getFloatNoEx("abm_time_budget", budget);
	}
	if (!(interval >= 0.001f))
		interval = 0.001f;
	if (!(budget >= 0.0f))
		budget = 0.0f;
	m_abm_timer += dtime;
	if (!(m_abm_timer >= interval))
		return;
	// A long stall runs one pass, not a burst of them.
	m_abm_timer = std::fmod(m_abm_timer, interval);
	if (m_abms.empty())
		return;

	const auto started = std::chrono::steady_clock::now();
	shuffle(m_abms);
	ABMHandler handler(m_abms, interval, this, true);
	const SortedBlockSet &abm_blocks = m_active_blocks.getABMList();
	if (handler.empty() || abm_blocks.empty())
		return;

	std::vector<v3s16> blocks(abm_blocks.begin(), abm_blocks.end());
	shuffle(blocks);

	int blocks_scanned = 0, abms_run = 0, blocks_cached = 0;
	const auto deadline = started + std::chrono::duration<f32>(budget);
	for (const v3s16 &pos : blocks) {
		if (std::chrono::steady_clock::now() >= deadline)
			break;
		MapBlock *block = m_map->getBlockNoCreateNoEx(pos);
		if (!block)
			continue;
		handler.apply(block, blocks_scanned, abms_run, blocks_cached);
	}
	g_profiler->avg("ServerEnv: active blocks cached", blocks_cached);
	g_profiler->avg("ServerEnv: active blocks scanned for ABMs", blocks_scanned);
	g_profiler->avg("ServerEnv: ABMs run", abms_run);
}

u8 ServerEnvironment::findSunlight(v3s16 pos)
{
	if (!m_map)
		return 0;
	const NodeDefManager *ndef = m_map->getNodeDefManager();
	// Breadth first: the first sunlit node found is the nearest.
	std::deque<std::pair<v3s16, int>> queue{{pos, 0}};
	std::set<v3s16> seen{pos};
	static const v3s16 dirs[6] = {v3s16(0, 1, 0), v3s16(0, -1, 0), v3s16(1, 0, 0),
			v3s16(-1, 0, 0), v3s16(0, 0, 1), v3s16(0, 0, -1)};
	while (!queue.empty()) {
		const auto [p, distance] = queue.front();
		queue.pop_front();
		bool valid = false;
		const MapNode n = m_map->getNode(p, &valid);
		// Unloaded blocks end the search in their direction.
		if (!valid)
			continue;
		const ContentFeatures &f = ndef->get(n);
		if (p != pos && !f.light_propagates && !f.sunlight_propagates)
			continue;
		if (n.getLight(LIGHTBANK_DAY, ndef->getLightingFlags(n)) == LIGHT_SUNLIGHT)
			return static_cast<u8>(LIGHT_SUNLIGHT - distance);
		if (distance == SUNLIGHT_SEARCH_DISTANCE)
			continue;
		for (const v3s16 &d : dirs) {
			const v3s16 next = p + d;
			if (seen.insert(next).second)
				queue.emplace_back(next, distance + 1);
		}
	}
	return 0;
}
