// One vertical column of the map: the loaded map blocks that share a block
// X and Z, keyed by block Y. The map finds every block through its sector;
// the sector owns its blocks.
//
// A one-entry cache remembers the last block asked for, because callers
// walk columns (neighbouring nodes, light, liquids) and ask for the same Y
// many times in a row. Even lookups write it: a sector is used by one
// thread at a time, under the rule of its map.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"

class IGameDef;
class Map;
class MapBlock;
class MapBlockIndex;

class MapSector
{
public:
	MapSector(Map *parent, v2s16 pos, IGameDef *gamedef);
	virtual ~MapSector();
	MapSector(const MapSector &) = delete;
	MapSector &operator=(const MapSector &) = delete;

	v2s16 getPos() const { return m_pos; }

	// The block at y, or null.
	MapBlock *getBlockBuffered(s16 y)
	{
		if (m_last_block && m_last_block_y == y)
			return m_last_block;
		return lookUpBlock(y);
	}
	MapBlock *getBlockNoCreateNoEx(s16 y) { return getBlockBuffered(y); }

	// A new block of "ignore" at y, not stored here. Throws
	// InvalidPositionException beyond the map generation limit.
	std::unique_ptr<MapBlock> createBlankBlockNoInsert(s16 y);
	// The same, stored; no block may exist at y yet.
	MapBlock *createBlankBlock(s16 y);

	// Stores a block made elsewhere under its own Y. Throws
	// AlreadyExistsException when that Y is taken, destroying the offered
	// block and keeping the stored one.
	void insertBlock(std::unique_ptr<MapBlock> block);

	// Takes a block of this sector out, marked orphan; the caller owns it.
	std::unique_ptr<MapBlock> detachBlock(MapBlock *block);
	void deleteBlock(MapBlock *block);
	// Destroys every block; adds the number that were still referenced to
	// *referenced_count when given.
	void deleteBlocks(u64 *referenced_count);

	// Appends every block, in no particular order.
	void getBlocks(std::vector<MapBlock *> &dest);
	bool empty() const { return m_blocks.empty(); }
	size_t size() const { return m_blocks.size(); }

private:
	// Looks y up and remembers the answer, a miss included.
	MapBlock *lookUpBlock(s16 y);

	// Stores block at y, replacing (and destroying) one already there.
	void store(s16 y, std::unique_ptr<MapBlock> block);

	std::unordered_map<s16, std::unique_ptr<MapBlock>> m_blocks;
	Map *m_owner_map;
	// The owner map's index of all its blocks, told of every change here;
	// null for a sector without a map.
	MapBlockIndex *m_map_index;
	v2s16 m_pos;
	IGameDef *m_game;
	MapBlock *m_last_block = nullptr;
	s16 m_last_block_y = 0;
};

// The largest block coordinate on any axis: the map generation limit in
// whole blocks.
constexpr s16 MAX_MAP_GENERATION_LIMIT_BLOCKS = 1937;

// Whether a block position lies beyond the block limit on any axis: no
// such block is ever loaded or made.
inline bool blockpos_over_max_limit(v3s16 p)
{
	return p.X < -MAX_MAP_GENERATION_LIMIT_BLOCKS || p.X > MAX_MAP_GENERATION_LIMIT_BLOCKS ||
			p.Y < -MAX_MAP_GENERATION_LIMIT_BLOCKS || p.Y > MAX_MAP_GENERATION_LIMIT_BLOCKS ||
			p.Z < -MAX_MAP_GENERATION_LIMIT_BLOCKS || p.Z > MAX_MAP_GENERATION_LIMIT_BLOCKS;
}
