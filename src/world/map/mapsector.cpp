#include "world/map/mapsector.h"

#include "base/math/constants.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"

static_assert(MAX_MAP_GENERATION_LIMIT_BLOCKS == MAX_MAP_GENERATION_LIMIT / MAP_BLOCKSIZE);

MapSector::MapSector(Map *parent, v2s16 pos, IGameDef *gamedef) :
	m_owner_map(parent), m_map_index(parent ? &parent->m_block_index : nullptr), m_pos(pos),
	m_game(gamedef)
{}

MapSector::~MapSector()
{
	deleteBlocks(nullptr);
}

MapBlock *MapSector::lookUpBlock(s16 y)
{
	auto it = m_blocks.find(y);
	m_last_block = it == m_blocks.end() ? nullptr : it->second.get();
	m_last_block_y = y;
	return m_last_block;
}

std::unique_ptr<MapBlock> MapSector::createBlankBlockNoInsert(s16 y)
{
	if (y < -MAX_MAP_GENERATION_LIMIT_BLOCKS || y > MAX_MAP_GENERATION_LIMIT_BLOCKS)
		throw InvalidPositionException("createBlankBlockNoInsert(): pos over max mapgen limit");
	return std::make_unique<MapBlock>(v3s16(m_pos.X, y, m_pos.Y), m_game);
}

MapBlock *MapSector::createBlankBlock(s16 y)
{
	std::unique_ptr<MapBlock> block = createBlankBlockNoInsert(y);
	MapBlock *raw = block.get();
	// A block made over one at this height frees the old one, which the
	// lookup cache may still name.
	store(y, std::move(block));
	m_last_block = raw;
	m_last_block_y = y;
	return raw;
}

void MapSector::store(s16 y, std::unique_ptr<MapBlock> block)
{
	if (m_map_index)
		m_map_index->put(v3s16(m_pos.X, y, m_pos.Y), block.get());
	m_blocks[y] = std::move(block);
}

void MapSector::insertBlock(std::unique_ptr<MapBlock> block)
{
	const s16 y = block->getBlockPos().Y;
	if (getBlockBuffered(y))
		throw AlreadyExistsException("Block already exists");
	store(y, std::move(block));
}

std::unique_ptr<MapBlock> MapSector::detachBlock(MapBlock *block)
{
	m_last_block = nullptr;
	auto it = m_blocks.find(block->getBlockPos().Y);
	sanity_check(it != m_blocks.end());
	if (m_map_index)
		m_map_index->remove(v3s16(m_pos.X, it->first, m_pos.Y));
	std::unique_ptr<MapBlock> owned = std::move(it->second);
	m_blocks.erase(it);
	owned->setOrphan();
	return owned;
}

void MapSector::deleteBlock(MapBlock *block)
{
	detachBlock(block);
}

void MapSector::deleteBlocks(u64 *referenced_count)
{
	m_last_block = nullptr;
	u64 referenced = 0;
	for (auto &entry : m_blocks) {
		if (entry.second->refCount() > 0)
			referenced++;
		if (m_map_index)
			m_map_index->remove(v3s16(m_pos.X, entry.first, m_pos.Y));
	}
	m_blocks.clear();
	if (referenced_count)
		*referenced_count += referenced;
}

void MapSector::getBlocks(std::vector<MapBlock *> &dest)
{
	dest.reserve(dest.size() + m_blocks.size());
	for (auto &entry : m_blocks)
		dest.push_back(entry.second.get());
}
