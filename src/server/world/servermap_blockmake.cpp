// Block making for the emerge threads. Map generation works on chunks of
// whole blocks that one generator fills at once; a job holds its chunk from
// initBlockMake until finishBlockMake (or cancelBlockMake) lets it go, and
// keeps every block of the chunk and of a one-block border around it in
// memory meanwhile by a reference of its own.
#include <algorithm>

#include "base/math/directions.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "mapgen/mapgen.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/map/block_lighting.h"
#include "world/map/mapsector.h"
#include "world/map/voxelalgorithms.h"
#include "world/nodes/nodedef.h"

namespace
{

// Every block of the box, in the one order initBlockMake and
// listChunkAreaNotLoaded both walk: the listing's positions are matched
// to the walk in turn.
template <typename Visit>
void for_each_block(v3s16 from, v3s16 to, Visit visit)
{
	for (s16 x = from.X; x <= to.X; x++)
	for (s16 z = from.Z; z <= to.Z; z++)
	for (s16 y = from.Y; y <= to.Y; y++)
		visit(v3s16(x, y, z));
}

} // namespace

s16 ServerMap::waterLevel()
{
	if (m_emerge && m_emerge->mapgen_params)
		return m_emerge->mapgen_params->water_level;
	const MapgenParams *params = getMapgenParams();
	return params ? params->water_level : 1;
}

void ServerMap::getChunkBounds(v3s16 blockpos, v3s16 &bpmin, v3s16 &bpmax)
{
	v3s16 csize = getMapgenParams()->chunksize;
	// A size below 1 would leave no chunk to hold the block.
	if (csize.X < 1 || csize.Y < 1 || csize.Z < 1) {
		errorstream << "ServerMap: chunksize " << csize << " is invalid, using 1 instead"
				<< " where it is below 1" << std::endl;
		csize = v3s16(std::max<s16>(csize.X, 1), std::max<s16>(csize.Y, 1),
				std::max<s16>(csize.Z, 1));
	}
	bpmin = EmergeManager::getContainingChunk(blockpos, csize);
	bpmax = bpmin + csize - v3s16(1, 1, 1);
}

bool ServerMap::initBlockMake(v3s16 blockpos, BlockMakeData *data, VoxelBuffers *buffers,
		const StoredChunkArea *stored)
{
	const MapgenParams *params = getMapgenParams();
	if (!params) {
		errorstream << "ServerMap::initBlockMake(): no map generator parameters yet"
				<< std::endl;
		return false;
	}

	v3s16 bpmin, bpmax;
	getChunkBounds(blockpos, bpmin, bpmax);

	if (!m_chunks_being_made.insert(bpmin).second)
		return false;

	if (m_emerge && m_emerge->enable_mapgen_debug_info) {
		infostream << "EmergeThread: initBlockMake(): " << bpmin << " - " << bpmax
				<< std::endl;
	}

	const v3s16 full_bpmin = bpmin - v3s16(1, 1, 1);
	const v3s16 full_bpmax = bpmax + v3s16(1, 1, 1);

	const s16 limit = std::clamp<s16>(params->mapgen_limit, 0, MAX_MAP_GENERATION_LIMIT) /
			MAP_BLOCKSIZE;
	auto outside = [limit](v3s16 p) {
		return p.X < -limit || p.X > limit || p.Y < -limit || p.Y > limit ||
				p.Z < -limit || p.Z > limit;
	};
	if (outside(full_bpmin) || outside(full_bpmax)) {
		// Nothing will ever hold it: let later requests be refused here
		// again instead of as held.
		m_chunks_being_made.erase(bpmin);
		return false;
	}

	data->seed = params->seed;
	data->blockpos_min = bpmin;
	data->blockpos_max = bpmax;
	data->nodedef = m_node_defs;

	const s16 water_level = waterLevel();
	// Values read before the lock was taken are good while no block has
	// left since: a block not in memory then and not now was not saved in
	// between.
	const bool use_stored = stored && stored->removals == blockRemovalsWithDeletions() &&
			stored->values.size() == stored->positions.size();
	size_t next_stored = 0;
	// A block that fails to load leaves nothing held behind.
	std::vector<MapBlock *> referenced;
	try {
		for_each_block(full_bpmin, full_bpmax, [&](v3s16 p) {
			const std::string *value = nullptr;
			if (use_stored && next_stored < stored->positions.size() &&
					stored->positions[next_stored] == p)
				value = &stored->values[next_stored++];
			MapBlock *block = getBlockNoCreateNoEx(p);
			if (!block)
				block = value ? loadBlock(*value, p) : emergeBlock(p, false);
			if (!block) {
				MapSector *sector;
				try {
					sector = createSector(v2s16(p.X, p.Z));
				} catch (InvalidPositionException &) {
					infostream << "createBlock: createSector() failed" << std::endl;
					throw;
				}
				block = sector->getBlockNoCreateNoEx(p.Y);
				if (!block) {
					try {
						block = sector->createBlankBlock(p.Y);
					} catch (InvalidPositionException &) {
						infostream << "createBlock: createBlankBlock() failed"
								<< std::endl;
						throw;
					}
				}
				block->setIsUnderground(p.Y * 17 <= water_level);
			}
			block->grabRef();
			referenced.push_back(block);
		});
	} catch (...) {
		for (MapBlock *block : referenced)
			block->dropRef();
		m_chunks_being_made.erase(bpmin);
		throw;
	}

	for (s16 x = full_bpmin.X; x <= full_bpmax.X; x++)
	for (s16 z = full_bpmin.Z; z <= full_bpmax.Z; z++)
	for (s16 y = full_bpmin.Y; y <= full_bpmax.Y; y++)
		m_blocks_being_made[v3s16(x, y, z)]++;

	data->vmanip = std::make_unique<MMVManip>(this);
	if (buffers) {
		data->vmanip->reuseBuffers(std::move(*buffers));
		*buffers = VoxelBuffers();
	}
	data->vmanip->initialEmerge(full_bpmin, full_bpmax, false);
	return true;
}

void ServerMap::listChunkAreaNotLoaded(v3s16 blockpos, StoredChunkArea &area)
{
	area = StoredChunkArea();
	if (!getMapgenParams())
		return;
	v3s16 bpmin, bpmax;
	getChunkBounds(blockpos, bpmin, bpmax);
	area.removals = blockRemovalsWithDeletions();
	const v3s16 full_bpmin = bpmin - v3s16(1, 1, 1);
	const v3s16 full_bpmax = bpmax + v3s16(1, 1, 1);
	for_each_block(full_bpmin, full_bpmax, [&](v3s16 p) {
		if (!getBlockNoCreateNoEx(p))
			area.positions.push_back(p);
	});
}

void ServerMap::readStoredChunkArea(StoredChunkArea &area)
{
	area.values.assign(area.positions.size(), std::string());
	for (size_t i = 0; i < area.positions.size(); i++) {
		// A read at a time: the server's step saves through the same lock.
		std::lock_guard<std::mutex> lock(m_db_access.mutex);
		m_db_access.loadBlock(area.positions[i], area.values[i]);
	}
}

void ServerMap::releaseAreaBeingMade(v3s16 full_bpmin, v3s16 full_bpmax)
{
	for (s16 x = full_bpmin.X; x <= full_bpmax.X; x++)
	for (s16 z = full_bpmin.Z; z <= full_bpmax.Z; z++)
	for (s16 y = full_bpmin.Y; y <= full_bpmax.Y; y++) {
		const auto it = m_blocks_being_made.find(v3s16(x, y, z));
		if (it != m_blocks_being_made.end() && --it->second == 0)
			m_blocks_being_made.erase(it);
	}
	std::erase_if(m_nodes_changed_while_made, [&](v3s16 p) {
		return !m_blocks_being_made.contains(getNodeBlockPos(p));
	});
}

void ServerMap::finishBlockMake(BlockMakeData *data,
		std::map<v3s16, MapBlock *> &changed_blocks, ServerEnvironment *env)
{
	const v3s16 bpmin = data->blockpos_min;
	const v3s16 bpmax = data->blockpos_max;
	const u32 game_time = env ? env->getGameTime() : 0;
	const bool debug = m_emerge && m_emerge->enable_mapgen_debug_info;

	if (debug) {
		infostream << "EmergeThread: finishBlockMake(): " << bpmin << " - " << bpmax
				<< std::endl;
	}

	const v3s16 full_bpmin = bpmin - v3s16(1, 1, 1);
	const v3s16 full_bpmax = bpmax + v3s16(1, 1, 1);

	// What the game changed in the area while the generator ran is made
	// again on the map once the copy is written back: the game was told
	// the change was made, so a dig or a placed node must not come undone,
	// and neither may the light it spread or took away around it. The copy
	// still holds the light from before the change (even in border blocks
	// the generator never lit), so each change is relit against it.
	MMVManip &vm = *data->vmanip;
	std::vector<std::pair<v3s16, MapNode>> edits;
	for (v3s16 p : m_nodes_changed_while_made) {
		if (!vm.m_area.contains(p))
			continue;
		bool valid;
		const MapNode n = getNode(p, &valid);
		if (valid)
			edits.emplace_back(p, n);
	}

	// Border blocks generated before take the new area too.
	vm.blitBackAll(&changed_blocks, true);

	std::vector<std::pair<v3s16, MapNode>> relight;
	for (const auto &[p, n] : edits) {
		if (MapBlock *block = getBlockNoCreateNoEx(getNodeBlockPos(p)))
			putNodeForRelight(block, p, n, changed_blocks, relight);
	}
	if (!relight.empty())
		voxalgo::update_lighting_nodes(this, relight, changed_blocks);

	if (debug) {
		infostream << "EmergeThread: finishBlockMake: changed_blocks.size()="
				<< changed_blocks.size() << std::endl;
	}

	transformLiquidsLocal(changed_blocks, data->transforming_liquid, env,
			getLiquidLoopMax());
	while (!data->transforming_liquid.empty())
		m_liquid_queue.push_back(data->transforming_liquid.pop_front());

	for (auto &entry : changed_blocks) {
		MapBlock *block = entry.second;
		block->expireIsAirCache();
		block->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_EXPIRE_IS_AIR);
	}

	for (s16 x = full_bpmin.X; x <= full_bpmax.X; x++)
	for (s16 z = full_bpmin.Z; z <= full_bpmax.Z; z++)
	for (s16 y = full_bpmin.Y; y <= full_bpmax.Y; y++) {
		const v3s16 p(x, y, z);
		MapBlock *block = getBlockNoCreateNoEx(p);
		if (!block) {
			warningstream << "ServerMap::finishBlockMake: block " << p
					<< " disappeared during generation" << std::endl;
			continue;
		}
		block->dropRef();

		const bool in_chunk = x >= bpmin.X && x <= bpmax.X && y >= bpmin.Y &&
				y <= bpmax.Y && z >= bpmin.Z && z <= bpmax.Z;
		if (!in_chunk)
			continue;
		if (!block->isGenerated()) {
			block->setGenerated(true);
			noteBlockMade(p);
		}
		block->setTimestampQuiet(game_time);
	}

	releaseAreaBeingMade(full_bpmin, full_bpmax);
	m_chunks_being_made.erase(bpmin);
}

void ServerMap::cancelBlockMake(BlockMakeData *data)
{
	const v3s16 full_bpmin = data->blockpos_min - v3s16(1, 1, 1);
	const v3s16 full_bpmax = data->blockpos_max + v3s16(1, 1, 1);
	for (s16 x = full_bpmin.X; x <= full_bpmax.X; x++)
	for (s16 z = full_bpmin.Z; z <= full_bpmax.Z; z++)
	for (s16 y = full_bpmin.Y; y <= full_bpmax.Y; y++) {
		if (MapBlock *block = getBlockNoCreateNoEx(v3s16(x, y, z)))
			block->dropRef();
	}
	releaseAreaBeingMade(full_bpmin, full_bpmax);
	// A later request may try the chunk again.
	m_chunks_being_made.erase(data->blockpos_min);
}

void ServerMap::updateVManip(v3s16 p)
{
	if (!m_emerge)
		return;
	Mapgen *mg = m_emerge->getCurrentMapgen();
	if (!mg || !mg->vm)
		return;
	MMVManip *vm = mg->vm;
	if (!vm->m_area.contains(p))
		return;

	const u32 i = vm->m_area.index(p);
	vm->m_nodes[i] = getNode(p);
	vm->m_voxel_flags[i] &= ~VOXELFLAG_INEXISTENT;
	vm->m_dirty = true;
}

void ServerMap::addNodeAndUpdate(v3s16 p, MapNode n,
		std::map<v3s16, MapBlock *> &modified_blocks, bool remove_metadata)
{
	Map::addNodeAndUpdate(p, n, modified_blocks, remove_metadata);
	if (!m_blocks_being_made.empty() && m_blocks_being_made.contains(getNodeBlockPos(p)))
		m_nodes_changed_while_made.insert(p);

	// Air and liquid around the change may have to flow now; the changed
	// node itself comes last.
	for (int i = 0; i < 7; i++) {
		const v3s16 p2 = i < 6 ? p + g_6dirs[i] : p;
		bool is_valid;
		const MapNode n2 = getNode(p2, &is_valid);
		if (is_valid && (n2.getContent() == CONTENT_AIR ||
				m_node_defs->get(n2).liquidtype != LIQUID_NONE))
			m_liquid_queue.push_back(p2);
	}
}

bool ServerMap::repairBlockLight(v3s16 blockpos,
		std::map<v3s16, MapBlock *> *modified_blocks)
{
	MapBlock *block = emergeBlock(blockpos, false);
	if (!block || !block->isGenerated())
		return false;
	voxalgo::repair_block_light(this, block, modified_blocks);
	return true;
}
