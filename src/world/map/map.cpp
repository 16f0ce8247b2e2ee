#include "world/map/map.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/common/gamedef.h"
#include "world/map/mapsector.h"
#include "world/map/rollback_interface.h"
#include "world/map/voxelalgorithms.h"
#include "world/nodes/nodedef.h"

/*
	MapEditEvent
*/

VoxelArea MapEditEvent::getAffectedArea() const
{
	switch (type) {
	case MEET_ADDNODE:
	case MEET_REMOVENODE:
	case MEET_SWAPNODE:
	case MEET_BLOCK_NODE_METADATA_CHANGED:
		return VoxelArea(pos, pos);
	case MEET_OTHER: {
		VoxelArea a;
		for (v3s16 bp : changed_blocks) {
			const v3s16 origin = bp * MAP_BLOCKSIZE;
			a.addArea(VoxelArea(origin, origin + v3s16(MAP_BLOCKSIZE - 1,
					MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1)));
		}
		return a;
	}
	}
	return VoxelArea();
}

/*
	Map
*/

Map::Map(IGameDef *gamedef) :
	m_game(gamedef), m_node_defs(gamedef->getNodeDefManager())
{}

Map::~Map()
{
	u64 referenced = 0;
	for (auto &entry : m_sector_map)
		entry.second->deleteBlocks(&referenced);
	m_sector_map.clear();
	m_last_sector = nullptr;
	if (referenced > 0) {
		// Virtual calls in a destructor reach this class: the base prefix.
		std::ostringstream prefix;
		Map::PrintInfo(prefix);
		infostream << prefix.str() << referenced
				<< " blocks deleted despite reference count > 0. Potential bug."
				<< std::endl;
	}
}

void Map::save(ModifiedState save_level)
{
	FATAL_ERROR("FIXME");
}

void Map::PrintInfo(std::ostream &out)
{
	out << "Map: ";
}

void Map::addEventReceiver(MapEventReceiver *receiver)
{
	m_receivers.insert(receiver);
}

void Map::dispatchEvent(const MapEditEvent &event)
{
	for (MapEventReceiver *receiver : m_receivers)
		receiver->onMapEditEvent(event);
}

MapSector *Map::lookUpSector(v2s16 p)
{
	auto it = m_sector_map.find(p);
	if (it == m_sector_map.end())
		return nullptr;
	m_last_sector = it->second.get();
	m_last_sector_pos = p;
	return m_last_sector;
}

void Map::deleteSector(v2s16 p)
{
	auto it = m_sector_map.find(p);
	if (it == m_sector_map.end())
		return;
	if (m_last_sector == it->second.get())
		m_last_sector = nullptr;
	m_sector_map.erase(it);
}

void set_node_in_block(const NodeDefManager *nodedef, MapBlock *block, v3s16 relpos,
		MapNode n)
{
	if (n.getContent() == CONTENT_IGNORE) {
		const MapNode old = block->getNodeNoCheck(relpos);
		errorstream << "Not allowing to place CONTENT_IGNORE"
				<< " while trying to replace \"" << nodedef->get(old).name << "\""
				<< " at " << (block->getOriginNode() + relpos)
				<< " (block " << block->getBlockPos() << ")" << std::endl;
		return;
	}
	block->setNode(relpos, n);
}

void Map::setNode(v3s16 p, MapNode n)
{
	MapBlock *block = getBlockNoCreateNoEx(getNodeBlockPos(p));
	if (!block)
		throw InvalidPositionException();
	set_node_in_block(m_node_defs, block, getNodeRelativePos(p), n);
}

void Map::addNodeAndUpdate(v3s16 p, MapNode n,
		std::map<v3s16, MapBlock *> &modified_blocks, bool remove_metadata)
{
	const v3s16 blockpos = getNodeBlockPos(p);
	MapBlock *block = getBlockNoCreateNoEx(blockpos);
	if (!block)
		throw InvalidPositionException();
	const v3s16 relpos = getNodeRelativePos(p);

	// Placing "ignore" is refused before anything else happens: the node
	// stays, and so must its metadata, light and rollback history.
	if (n.getContent() == CONTENT_IGNORE) {
		set_node_in_block(m_node_defs, block, relpos, n);
		return;
	}

	IRollbackManager *rollback = m_game->getRollbackManager();
	RollbackNode rollback_oldnode;
	if (rollback)
		rollback_oldnode = RollbackNode(this, p, m_game);

	if (remove_metadata)
		removeNodeMetadata(p);

	std::vector<std::pair<v3s16, MapNode>> relight;
	const MapNode oldnode = putNodeForRelight(block, p, n, modified_blocks, relight);
	if (!relight.empty())
		voxalgo::update_lighting_nodes(this, relight, modified_blocks);

	if (n.getContent() != oldnode.getContent() &&
			(oldnode.getContent() == CONTENT_AIR || n.getContent() == CONTENT_AIR))
		block->expireIsAirCache();

	if (rollback) {
		RollbackNode rollback_newnode(this, p, m_game);
		RollbackAction action;
		action.setSetNode(p, rollback_oldnode, rollback_newnode);
		rollback->reportAction(action);
	}
}

MapNode Map::putNodeForRelight(MapBlock *block, v3s16 p, MapNode n,
		std::map<v3s16, MapBlock *> &modified_blocks,
		std::vector<std::pair<v3s16, MapNode>> &relight)
{
	const v3s16 relpos = getNodeRelativePos(p);
	const MapNode oldnode = block->getNodeNoCheck(relpos);
	const u8 f = m_node_defs->getLightingFlags(n);
	const u8 oldf = m_node_defs->getLightingFlags(oldnode);
	if (f == oldf) {
		// The same light behaviour: both banks carry over.
		if (f & LIGHTFLAG_STORES_LIGHT)
			n.param1 = oldnode.param1;
		set_node_in_block(m_node_defs, block, relpos, n);
		modified_blocks[block->getBlockPos()] = block;
	} else {
		if (f & LIGHTFLAG_STORES_LIGHT)
			n.param1 = 0;
		set_node_in_block(m_node_defs, block, relpos, n);
		relight.emplace_back(p, oldnode);
	}
	return oldnode;
}

void Map::removeNodeAndUpdate(v3s16 p, std::map<v3s16, MapBlock *> &modified_blocks)
{
	addNodeAndUpdate(p, MapNode(CONTENT_AIR), modified_blocks, true);
}

bool Map::addNodeWithEvent(v3s16 p, MapNode n, bool remove_metadata)
{
	return editWithEvent(remove_metadata ? MEET_ADDNODE : MEET_SWAPNODE, p, n,
			remove_metadata);
}

bool Map::removeNodeWithEvent(v3s16 p)
{
	return editWithEvent(MEET_REMOVENODE, p, MapNode(CONTENT_AIR), true);
}

bool Map::editWithEvent(MapEditEventType type, v3s16 p, MapNode n, bool remove_metadata)
{
	MapEditEvent event;
	event.type = type;
	event.pos = p;
	event.node = n;

	bool succeeded = true;
	try {
		std::map<v3s16, MapBlock *> modified_blocks;
		addNodeAndUpdate(p, n, modified_blocks, remove_metadata);
		event.setModifiedBlocks(modified_blocks);
	} catch (InvalidPositionException &) {
		succeeded = false;
	}
	dispatchEvent(event);
	return succeeded;
}

u8 Map::getNeighbors(v3s16 p, MapNode n)
{
	const ContentFeatures &f = m_node_defs->get(n);
	// Only connected node boxes look at their neighbours; spare every other
	// node the six reads.
	if (f.drawtype != NDT_NODEBOX || f.node_box.type != NODEBOX_CONNECTED)
		return 0;
	MapNode neighbors[6];
	for (int i = 0; i < 6; i++)
		neighbors[i] = getNode(p + connected_neighbor_offsets[i]);
	return n.getNeighbors(m_node_defs, neighbors);
}

/*
	Node metadata and timers
*/

MapBlock *Map::getBlockForAccess(v3s16 p, const char *operation, bool emerge)
{
	const v3s16 blockpos = getNodeBlockPos(p);
	MapBlock *block = getBlockNoCreateNoEx(blockpos);
	if (!block && emerge) {
		infostream << "Map::" << operation << "(): Need to emerge " << blockpos << std::endl;
		block = emergeBlock(blockpos, false);
	}
	if (!block)
		warningstream << "Map::" << operation << "(): Block not found" << std::endl;
	return block;
}

NodeMetadata *Map::getNodeMetadata(v3s16 p)
{
	MapBlock *block = getBlockForAccess(p, "getNodeMetadata", true);
	if (!block)
		return nullptr;
	return block->m_node_metadata.get(getNodeRelativePos(p));
}

bool Map::setNodeMetadata(v3s16 p, NodeMetadata *meta)
{
	MapBlock *block = getBlockForAccess(p, "setNodeMetadata", true);
	if (!block)
		return false;
	const v3s16 relpos = getNodeRelativePos(p);
	// Storing the stored object again would empty it and keep it both in
	// the block and on the removed list, to be deleted under the block.
	if (block->m_node_metadata.get(relpos) == meta)
		return true;
	std::unique_ptr<NodeMetadata> old = block->m_node_metadata.set(relpos, meta);
	if (old)
		m_removed_metadata.push_back(std::move(old));
	return true;
}

void Map::removeNodeMetadata(v3s16 p)
{
	MapBlock *block = getBlockForAccess(p, "removeNodeMetadata", false);
	if (!block)
		return;
	std::unique_ptr<NodeMetadata> old = block->m_node_metadata.remove(getNodeRelativePos(p));
	if (old)
		m_removed_metadata.push_back(std::move(old));
}

NodeTimer Map::getNodeTimer(v3s16 p)
{
	MapBlock *block = getBlockForAccess(p, "getNodeTimer", true);
	if (!block)
		return NodeTimer();
	NodeTimer t = block->m_node_timers.get(getNodeRelativePos(p));
	return NodeTimer(t.timeout, t.elapsed, p);
}

void Map::setNodeTimer(const NodeTimer &t)
{
	MapBlock *block = getBlockForAccess(t.position, "setNodeTimer", true);
	if (!block)
		return;
	const v3s16 relpos = getNodeRelativePos(t.position);
	block->m_node_timers.remove(relpos);
	block->m_node_timers.insert(NodeTimer(t.timeout, t.elapsed, relpos));
	noteTimerBlock(block->getBlockPos());
	// Saved with the block when it goes, or the timer would be lost.
	block->markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_NODE_TIMER);
}

void Map::removeNodeTimer(v3s16 p)
{
	MapBlock *block = getBlockForAccess(p, "removeNodeTimer", false);
	if (!block)
		return;
	const size_t before = block->m_node_timers.size();
	block->m_node_timers.remove(getNodeRelativePos(p));
	// A stopped timer must not come back with the stored block.
	if (block->m_node_timers.size() != before)
		block->markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_NODE_TIMER);
}

std::vector<v3s16> Map::findNodesWithMetadata(v3s16 p1, v3s16 p2)
{
	std::vector<v3s16> positions;
	const v3s16 lo(std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::min(p1.Z, p2.Z));
	const v3s16 hi(std::max(p1.X, p2.X), std::max(p1.Y, p2.Y), std::max(p1.Z, p2.Z));
	const v3s16 bpmin = getNodeBlockPos(lo);
	const v3s16 bpmax = getNodeBlockPos(hi);
	const VoxelArea area(lo, hi);

	// In 32 bits: a loop counter of 16 bits would wrap at the map's edge.
	for (s32 z = bpmin.Z; z <= bpmax.Z; z++)
	for (s32 y = bpmin.Y; y <= bpmax.Y; y++)
	for (s32 x = bpmin.X; x <= bpmax.X; x++) {
		const v3s16 blockpos(x, y, z);
		MapBlock *block = getBlockNoCreateNoEx(blockpos);
		if (!block) {
			verbosestream << "Map::getNodeMetadata(): Need to emerge " << blockpos
					<< std::endl;
			block = emergeBlock(blockpos, false);
		}
		if (!block) {
			infostream << "WARNING: Map::getNodeMetadata(): Block not found" << std::endl;
			continue;
		}
		const v3s16 origin = block->getOriginNode();
		for (v3s16 relpos : block->m_node_metadata.getAllKeys()) {
			const v3s16 p = relpos + origin;
			if (area.contains(p))
				positions.push_back(p);
		}
	}
	return positions;
}

/*
	Unloading
*/

namespace
{
// A loaded block and its sector, ordered so that a max-heap puts the block
// idle for longest on top.
struct TimeOrderedMapBlock
{
	MapSector *sect;
	MapBlock *block;

	bool operator<(const TimeOrderedMapBlock &other) const
	{
		return block->getUsageTime() < other.block->getUsageTime();
	}
};

// A block that holds the copy of a live object stays in memory. Written out
// and read back, the copy would no longer belong to its object: a removed
// object would come back and a moving one would leave a twin behind.
bool held_in_memory(const MapBlock *block)
{
	return block->refCount() != 0 || block->m_static_objects.getActiveSize() != 0;
}
} // namespace

void Map::timerUpdate(f32 dtime, f32 idle_timeout, s32 block_limit,
		std::vector<v3s16> *unloaded_blocks)
{
	const bool may_save = maySaveBlocks();
	// Blocks saved, by why they were modified.
	Profiler reasons;
	u32 deleted = 0, saved = 0, locked = 0, all = 0;
	// Blocks written in this batch: they leave memory only once the batch
	// has committed, else a database that refuses the commit would lose
	// them.
	std::vector<TimeOrderedMapBlock> written;
	std::vector<v3s16> unloaded;

	const u64 start_us = porting::getTimeUs();
	beginSave();

	// Unloads the block now when it is clean (or the map never saves),
	// writes it into the batch when it is modified; false when the write
	// failed and the block stays.
	auto unload_or_write = [&](MapSector *sector, MapBlock *block) -> bool {
		if (block->getModified() == MOD_STATE_CLEAN || !may_save) {
			unloaded.push_back(block->getBlockPos());
			sector->deleteBlock(block);
			deleted++;
			return true;
		}
		reasons.add(block->getModifiedReasonString(), 1);
		if (!saveBlock(block))
			return false;
		written.push_back({sector, block});
		return true;
	};

	std::vector<MapBlock *> blocks;
	if (block_limit < 0) {
		for (auto &entry : m_sector_map) {
			MapSector *sector = entry.second.get();
			blocks.clear();
			sector->getBlocks(blocks);
			for (MapBlock *block : blocks) {
				block->addUsageTime(dtime);
				all++;
				if (!held_in_memory(block) && block->getUsageTime() > idle_timeout) {
					if (unload_or_write(sector, block))
						all--;
				}
			}
		}
	} else {
		std::vector<TimeOrderedMapBlock> heap;
		for (auto &entry : m_sector_map) {
			MapSector *sector = entry.second.get();
			blocks.clear();
			sector->getBlocks(blocks);
			for (MapBlock *block : blocks) {
				block->addUsageTime(dtime);
				heap.push_back({sector, block});
			}
		}
		std::make_heap(heap.begin(), heap.end());
		all = heap.size();

		while (!heap.empty() && ((s64)heap.size() > block_limit ||
				heap.front().block->getUsageTime() > idle_timeout)) {
			std::pop_heap(heap.begin(), heap.end());
			const TimeOrderedMapBlock top = heap.back();
			heap.pop_back();
			MapBlock *block = top.block;
			if (held_in_memory(block)) {
				locked++;
				continue;
			}
			if (unload_or_write(top.sect, block))
				all--;
		}
	}

	if (endSave()) {
		for (const TimeOrderedMapBlock &w : written) {
			unloaded.push_back(w.block->getBlockPos());
			w.sect->deleteBlock(w.block);
			deleted++;
			saved++;
		}
	} else {
		// The map marked them modified again; they stay for a later save.
		all += written.size();
	}
	const u64 end_us = porting::getTimeUs();
	reportMetrics(end_us - start_us, saved, all);

	std::vector<v2s16> sectors_to_delete;
	for (auto &entry : m_sector_map) {
		if (entry.second->empty())
			sectors_to_delete.push_back(entry.first);
	}
	for (v2s16 p : sectors_to_delete)
		deleteSector(p);
	if (unloaded_blocks)
		unloaded_blocks->insert(unloaded_blocks->end(), unloaded.begin(), unloaded.end());

	// Pointers handed out during the step may be used until here.
	m_removed_metadata.clear();

	if (deleted > 0) {
		std::ostringstream prefix;
		PrintInfo(prefix);
		std::ostringstream summary;
		summary << prefix.str() << "Unloaded " << deleted << " blocks from memory";
		if (may_save)
			summary << ", of which " << saved << " were written";
		summary << ", " << all << " blocks in memory, " << locked << " locked" << ".";
		infostream << summary.str() << std::endl;
		if (saved > 0) {
			std::ostringstream listing;
			reasons.print(listing, 1, 1);
			infostream << prefix.str() << "Blocks modified by: " << std::endl
					<< listing.str();
		}
	}
}

void Map::unloadUnreferencedBlocks(std::vector<v3s16> *unloaded_blocks)
{
	timerUpdate(0.0f, -1.0f, 0, unloaded_blocks);
}
