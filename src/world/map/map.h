// The in-memory world: loaded map blocks grouped into sector columns, node
// access across block borders, node edits that keep light and rollback
// records right, and the map edit events through which the server and the
// server environment learn of edits. It is the base of the server's and
// the client's maps, which load, generate and save through the virtual
// operations.
//
// Node metadata and timers are reached by world position here too, and
// timerUpdate unloads blocks nobody has used for a while, saving modified
// ones first.
//
// The map has no lock and even lookups write its one-entry caches: one
// thread at a time (on the server, the holder of the environment mutex).
#pragma once

#include <array>
#include <bit>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"
#include "world/block/mapblock.h"
#include "world/block/nodetimer.h"
#include "world/map/map_block_index.h"
#include "world/map/mapsector.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/voxel.h"

class IGameDef;
class Map;
class NodeDefManager;
class NodeMetadata;

// The blocks occlusion rays have crossed, with their opacity bits: a map
// lookup per block crossed, not per sample. One question's rays share one;
// a caller that asks many questions in a row (the server's block selection,
// over all its clients) may keep one across them, but only while no block of
// the map is added, removed or changed, and calls forget() before the map
// may change again. Unloaded blocks are remembered too.
//
// A block is named by its first node's coordinates packed as three 16-bit
// fields (X low, then Y, then Z; nodeKey), so that a ray finds the block of
// a sample by masking the sample's own packed node and compares blocks as
// one number.
template <size_t SLOTS>
class OcclusionBlocks
{
	static_assert((SLOTS & (SLOTS - 1)) == 0 && SLOTS >= 2);

public:
	// What a ray reads of a block at every sample, without a branch on
	// the block's kind: a sample's bit is set where
	// (occupied >> word) & 1 and then (bits[word] >> bit) & 1.
	struct Entry
	{
		// MapBlock::getOpaqueBits's words; a table of all bits set for a
		// mono block of an occluder; null where no block is loaded.
		const u64 *bits;
		// MapBlock::getOpaqueBits's occupied; none for an unloaded block
		// or a mono block of a node that lets light through, all for a
		// mono block of an occluder.
		u64 occupied;
	};

	// A packed node masked to its block's first node.
	static constexpr u64 BLOCK_FIELDS = 0x0000FFF0FFF0FFF0ull;
	static u64 nodeKey(v3s16 p)
	{
		return (u64)(u16)p.X | (u64)(u16)p.Y << 16 | (u64)(u16)p.Z << 32;
	}

	// MapBlock::opaqueWord and opaqueBit of a packed node's place in its
	// block, straight from the packed fields.
	static u32 nodeIndex(u64 node_key)
	{
		// The three low nibbles side by side: x stays, y moves down 12
		// bits and z 24 into bits 24 to 35, and nothing else lands there.
		return (u32)(((node_key & 0x0000000F000F000Full) * 0x1001001ull) >> 24) & 0xFFF;
	}
	static u32 opaqueWord(u64 node_key) { return nodeIndex(node_key) >> 6; }
	static u32 opaqueBit(u64 node_key) { return nodeIndex(node_key) & 63; }

	OcclusionBlocks(Map &map, const NodeDefManager *ndef,
			OccluderRule rule = OccluderRule::LightBlocking) :
		m_map(&map),
		m_ndef(ndef), m_rule(rule)
	{
	}

	OccluderRule rule() const { return m_rule; }

	// block_key: nodeKey of the block's first node.
	inline Entry get(u64 block_key);
	Entry get(v3s16 block_pos) { return get(nodeKey(block_pos * MAP_BLOCKSIZE)); }

	// Nothing remembered holds any longer; the next questions go to map.
	// Costs nothing per slot: slots of an older round count as empty.
	void forget(Map &map, const NodeDefManager *ndef)
	{
		m_map = &map;
		m_ndef = ndef;
		if (++m_round == 0) {
			for (Slot &s : m_slots)
				s.key = 0;
			m_round = 1;
		}
	}

private:
	static size_t slot(u64 block_key)
	{
		// The multiplication spreads the neighbouring blocks a ray crosses
		// over the whole table; the top bits are the best mixed.
		constexpr int bits = std::countr_zero(SLOTS);
		return (size_t)((block_key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
	}
	struct Slot
	{
		// The block's key with the round it was filled in, in the top 16
		// bits: a slot of another round never matches.
		u64 key = 0;
		Entry entry{};
	};
	// Out of the rays' loops: most lookups find their slot filled.
	[[gnu::noinline]] void fill(Slot &s, u64 key);

	Map *m_map;
	const NodeDefManager *m_ndef;
	OccluderRule m_rule;
	u16 m_round = 1;
	std::array<Slot, SLOTS> m_slots{};
};

// For a run of questions from one camera: a walk's rays fan out over
// thousands of blocks of the view.
using WalkOcclusionBlocks = OcclusionBlocks<4096>;

enum MapEditEventType : u32
{
	// A node was set and its metadata removed.
	MEET_ADDNODE = 0,
	// A node was set to air.
	MEET_REMOVENODE = 1,
	// A node was set, keeping its metadata.
	MEET_SWAPNODE = 2,
	// The metadata of the node at pos changed.
	MEET_BLOCK_NODE_METADATA_CHANGED = 3,
	// Anything else: changed_blocks says where.
	MEET_OTHER = 4,
};

struct MapEditEvent
{
	MapEditEventType type = MEET_OTHER;
	v3s16 pos;
	MapNode node = MapNode(CONTENT_AIR);
	// Block positions, each once.
	std::vector<v3s16> changed_blocks;
	// A metadata change no client sees: the server only marks the block.
	bool private_change = false;
	// Blocks of a MEET_OTHER event may be resent later.
	bool low_priority_resend = false;

	// Appends the keys, in the map's order.
	void setModifiedBlocks(const std::map<v3s16, MapBlock *> &blocks)
	{
		changed_blocks.reserve(changed_blocks.size() + blocks.size());
		for (const auto &entry : blocks)
			changed_blocks.push_back(entry.first);
	}

	// The nodes the event may have changed: receivers ignore edits inside
	// an area of their own making.
	VoxelArea getAffectedArea() const;
};

class MapEventReceiver
{
public:
	virtual ~MapEventReceiver() = default;
	virtual void onMapEditEvent(const MapEditEvent &event) = 0;
};

// The block holding a node, and the node's position inside it.
inline v3s16 getNodeBlockPos(v3s16 p)
{
	// An arithmetic shift is the floor of the division by 16.
	return v3s16(p.X >> 4, p.Y >> 4, p.Z >> 4);
}
inline v3s16 getNodeRelativePos(v3s16 p)
{
	return v3s16(p.X & 15, p.Y & 15, p.Z & 15);
}

// Writes n into the block, refusing CONTENT_IGNORE with an error line that
// names the node it would have replaced. Marks the block WRITE_NEEDED.
void set_node_in_block(const NodeDefManager *nodedef, MapBlock *block, v3s16 relpos,
		MapNode n);

class Map
{
public:
	explicit Map(IGameDef *gamedef);
	virtual ~Map();
	Map(const Map &) = delete;
	Map &operator=(const Map &) = delete;

	/*
		Overridden by the server's and the client's maps
	*/

	virtual MapSector *emergeSector(v2s16 p) { return nullptr; }
	// The base finds loaded blocks only, whatever create_blank says.
	virtual MapBlock *emergeBlock(v3s16 blockpos, bool create_blank = true)
	{
		return getBlockNoCreateNoEx(blockpos);
	}
	// Sets the node, keeping both light banks right, and enters every
	// block it changed into modified_blocks. Throws InvalidPositionException
	// when the block is not loaded.
	virtual void addNodeAndUpdate(v3s16 p, MapNode n,
			std::map<v3s16, MapBlock *> &modified_blocks, bool remove_metadata = true);
	virtual void beginSave() {}
	// False when the batch did not commit: what it wrote is not stored and
	// the blocks it wrote are marked modified again.
	virtual bool endSave() { return true; }
	virtual void save(ModifiedState save_level);
	// The client never saves what it unloads.
	virtual bool maySaveBlocks() { return true; }
	virtual bool saveBlock(MapBlock *block) { return false; }
	virtual bool deleteBlock(v3s16 blockpos) { return false; }
	// The prefix of the map's log lines.
	virtual void PrintInfo(std::ostream &out);
	virtual void reportMetrics(u64 save_time_us, u32 saved_blocks, u32 all_blocks) {}

	/*
		Events
	*/

	// A receiver added twice hears each event once. Receivers are not
	// owned and must outlive the map.
	void addEventReceiver(MapEventReceiver *receiver);
	// In the receivers' order; an exception from one stops the dispatch.
	void dispatchEvent(const MapEditEvent &event);

	/*
		Sectors and blocks
	*/

	MapSector *getSectorNoGenerateNoLock(v2s16 p)
	{
		if (m_last_sector && m_last_sector_pos == p)
			return m_last_sector;
		return lookUpSector(p);
	}
	MapSector *getSectorNoGenerate(v2s16 p) { return getSectorNoGenerateNoLock(p); }
	// The same block its sector holds, found without the sector.
	MapBlock *getBlockNoCreateNoEx(v3s16 blockpos) { return m_block_index.find(blockpos); }
	// Whether the block of node p is loaded.
	bool isValidPosition(v3s16 p) { return getBlockNoCreateNoEx(getNodeBlockPos(p)) != nullptr; }

	/*
		Nodes
	*/

	// CONTENT_IGNORE (param1 and param2 0) where no block is loaded, with
	// *is_valid_position false. Never throws.
	MapNode getNode(v3s16 p, bool *is_valid_position = nullptr)
	{
		MapBlock *block = getBlockNoCreateNoEx(getNodeBlockPos(p));
		if (is_valid_position)
			*is_valid_position = block != nullptr;
		if (!block)
			return MapNode(CONTENT_IGNORE);
		return block->getNodeNoCheck(getNodeRelativePos(p));
	}
	// Updates no light, metadata, rollback or event. Throws
	// InvalidPositionException when the block is not loaded.
	void setNode(v3s16 p, MapNode n);

	void removeNodeAndUpdate(v3s16 p, std::map<v3s16, MapBlock *> &modified_blocks);
	// The edit and its event: the event reaches every receiver even when
	// the block was not loaded, and the result is then false.
	bool addNodeWithEvent(v3s16 p, MapNode n, bool remove_metadata = true);
	bool removeNodeWithEvent(v3s16 p);

	// The neighbour mask of a connected node box at p (0 for any other
	// node), from the six nodes around it.
	u8 getNeighbors(v3s16 p, MapNode n);

	/*
		Occlusion (map_occlusion.cpp)
	*/

	// Whether the ray from the camera node to the target node meets
	// opaque_needed opaque nodes; with far_check, only its two ends are
	// sampled and unloaded space near the far end counts as opaque.
	bool isOccluded(v3s16 camera_pos, v3s16 target_pos, f32 end_margin, u32 opaque_needed,
			bool far_check);
	// Whether opaque nodes hide the block whose lowest node is
	// block_min_node from the camera node; which nodes are opaque, the rule
	// says.
	bool isBlockOccluded(v3s16 block_min_node, v3s16 camera_pos, bool far_check,
			OccluderRule rule = OccluderRule::LightBlocking);
	// The same through the caller's block cache.
	bool isBlockOccluded(v3s16 block_min_node, v3s16 camera_pos, bool far_check,
			WalkOcclusionBlocks &blocks);

	const NodeDefManager *getNodeDefManager() const { return m_node_defs; }
	IGameDef *getGameDef() { return m_game; }

	/*
		Node metadata and timers, by world position
	*/

	// Null when there is none or the block is not loaded (the virtual
	// emergeBlock gets one chance to load it).
	NodeMetadata *getNodeMetadata(v3s16 p);
	// Takes ownership of meta and hands what was stored at p to the
	// removed list. Storing the object that is already there changes
	// nothing. False when the block is not loaded; the caller keeps meta
	// then.
	bool setNodeMetadata(v3s16 p, NodeMetadata *meta);
	// The metadata taken out stays readable, and empty, through pointers
	// obtained before until the next timerUpdate.
	void removeNodeMetadata(v3s16 p);

	// Timeout 0 when there is none; its position is the world position.
	NodeTimer getNodeTimer(v3s16 p);
	// t.position is a world position.
	void setNodeTimer(const NodeTimer &t);
	void removeNodeTimer(v3s16 p);
	// The set is told of every block given a timer by setNodeTimer or read
	// from storage with timers, so that a timer pass can visit those blocks
	// alone instead of every block. Not owned; null for none.
	void setTimerBlockSet(std::set<v3s16> *blocks) { m_timer_blocks = blocks; }
	// The positions of the blocks stored since the last take, once
	// watched; see MapBlockIndex::takeArrivals.
	void watchBlockArrivals() { m_block_index.watchArrivals(); }
	bool takeBlockArrivals(std::vector<v3s16> &out) { return m_block_index.takeArrivals(out); }
	// The positions whose block left since the last take, once watched;
	// see MapBlockIndex::takeDepartures.
	void watchBlockDepartures() { m_block_index.watchDepartures(); }
	// How many times a block has left the map.
	u64 blockRemovals() const { return m_block_index.removals(); }
	bool takeBlockDepartures(std::vector<v3s16> &out)
	{
		return m_block_index.takeDepartures(out);
	}
	// The positions whose block may have become made since the last take,
	// once watched: every block stored, and every stored block made where
	// it was (whoever makes one so calls noteBlockMade); see
	// MapBlockIndex::takeMade.
	void watchBlocksMade() { m_block_index.watchMade(); }
	bool takeBlocksMade(std::vector<v3s16> &out) { return m_block_index.takeMade(out); }
	void noteBlockMade(v3s16 p) { m_block_index.noteMade(p); }

	// Nodes with metadata in the box between the corners, both included.
	std::vector<v3s16> findNodesWithMetadata(v3s16 p1, v3s16 p2);

	/*
		Unloading
	*/

	// Ages every block by dtime and unloads the unreferenced ones idle
	// longer than idle_timeout, saving modified ones first when the map
	// may save. With a block_limit of 0 or more, blocks beyond the limit
	// go too, the longest idle first. A block whose save fails stays, and
	// so does every block written when the batch does not commit.
	void timerUpdate(f32 dtime, f32 idle_timeout, s32 block_limit,
			std::vector<v3s16> *unloaded_blocks = nullptr);
	// Every unreferenced block, whatever its age.
	void unloadUnreferencedBlocks(std::vector<v3s16> *unloaded_blocks = nullptr);

protected:
	// A sector keeps the map's block index up to date.
	friend class MapSector;

	// Writes n at p into its loaded block. A node that treats light as the
	// old one did takes over its light and needs no relighting; any other
	// has its light cleared and the old node is appended to relight, for
	// voxalgo::update_lighting_nodes. Returns the old node.
	MapNode putNodeForRelight(MapBlock *block, v3s16 p, MapNode n,
			std::map<v3s16, MapBlock *> &modified_blocks,
			std::vector<std::pair<v3s16, MapNode>> &relight);

	struct SectorPosHash
	{
		size_t operator()(const v2s16 &p) const
		{
			return ((size_t)(u16)p.X << 16) | (u16)p.Y;
		}
	};
	typedef std::unordered_map<v2s16, std::unique_ptr<MapSector>, SectorPosHash> SectorMap;

	// The edit of addNodeWithEvent and removeNodeWithEvent.
	bool editWithEvent(MapEditEventType type, v3s16 p, MapNode n, bool remove_metadata);
	// The block of node p for reaching its metadata or timer, with one
	// chance for the virtual emergeBlock to load it when emerge is set;
	// null, with a warning naming the operation, when there is none.
	MapBlock *getBlockForAccess(v3s16 p, const char *operation, bool emerge);
	// Looks p up and remembers a sector found.
	MapSector *lookUpSector(v2s16 p);
	// Forgets the sector, clearing the lookup cache when it holds it.
	void deleteSector(v2s16 p);
	void noteTimerBlock(v3s16 blockpos)
	{
		if (m_timer_blocks)
			m_timer_blocks->insert(blockpos);
	}

	IGameDef *m_game;
	std::set<MapEventReceiver *> m_receivers;
	// Every block of every sector of m_sector_map, by position; the
	// sectors keep it, the map only reads it. Declared first so that it
	// outlives the sectors, which leave it as they go.
	MapBlockIndex m_block_index;
	SectorMap m_sector_map;
	MapSector *m_last_sector = nullptr;
	v2s16 m_last_sector_pos;
	std::vector<std::unique_ptr<NodeMetadata>> m_removed_metadata;
	const NodeDefManager *m_node_defs;
	std::set<v3s16> *m_timer_blocks = nullptr;
};

// Every bit set: a mono block of an occluder reads as a block of them.
inline constexpr std::array<u64, MapBlock::nodecount / 64> OCCLUSION_ALL_OPAQUE = [] {
	std::array<u64, MapBlock::nodecount / 64> words{};
	for (u64 &w : words)
		w = ~(u64)0;
	return words;
}();

template <size_t SLOTS>
typename OcclusionBlocks<SLOTS>::Entry OcclusionBlocks<SLOTS>::get(u64 block_key)
{
	Slot &s = m_slots[slot(block_key)];
	const u64 key = block_key | (u64)m_round << 48;
	if (s.key != key) [[unlikely]]
		fill(s, key);
	return s.entry;
}

template <size_t SLOTS>
void OcclusionBlocks<SLOTS>::fill(Slot &s, u64 key)
{
	s.key = key;
	const v3s16 block_pos((s16)(u16)key >> 4, (s16)(u16)(key >> 16) >> 4,
			(s16)(u16)(key >> 32) >> 4);
	const MapBlock *block = m_map->getBlockNoCreateNoEx(block_pos);
	if (!block) {
		s.entry = {nullptr, 0};
	} else if (const MapBlock::OpaqueBits bits = block->getOpaqueBits(m_ndef, m_rule);
			bits.words) {
		s.entry = {bits.words, bits.occupied};
	} else {
		const bool occludes = block->monoNodeOccludes(m_ndef, m_rule);
		s.entry = {OCCLUSION_ALL_OPAQUE.data(), occludes ? ~(u64)0 : 0};
	}
}
