#include "world/map/mmvmanip.h"

#include <cstring>
#include <string>

#include "base/math/constants.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/map/mapsector.h"

namespace
{

// A request this big is logged: 4 MB of nodes.
constexpr s32 LARGE_EMERGE_NODES = 1000000;

VoxelArea block_box(v3s16 blockpos)
{
	const v3s16 origin = blockpos * MAP_BLOCKSIZE;
	return VoxelArea(origin, origin + v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1,
			MAP_BLOCKSIZE - 1));
}

bool is_block_aligned(const VoxelArea &area)
{
	auto low = [](s16 c) { return (c & (MAP_BLOCKSIZE - 1)) == 0; };
	auto high = [](s16 c) { return (c & (MAP_BLOCKSIZE - 1)) == MAP_BLOCKSIZE - 1; };
	return low(area.MinEdge.X) && low(area.MinEdge.Y) && low(area.MinEdge.Z) &&
			high(area.MaxEdge.X) && high(area.MaxEdge.Y) && high(area.MaxEdge.Z);
}

bool overlaps(const VoxelArea &a, const VoxelArea &b)
{
	if (a.hasEmptyExtent() || b.hasEmptyExtent())
		return false;
	return a.MinEdge.X <= b.MaxEdge.X && b.MinEdge.X <= a.MaxEdge.X &&
			a.MinEdge.Y <= b.MaxEdge.Y && b.MinEdge.Y <= a.MaxEdge.Y &&
			a.MinEdge.Z <= b.MaxEdge.Z && b.MinEdge.Z <= a.MaxEdge.Z;
}

} // namespace

MMVManip::MMVManip(Map *map) : m_map(map) {}

MMVManip::~MMVManip()
{
	for (MMVManip **slot : m_tracked_slots) {
		if (slot)
			*slot = nullptr;
	}
	m_tracked_slots.clear();
}

void MMVManip::initialEmerge(v3s16 block_min, v3s16 block_max, bool load_missing)
{
	requireMap("initialEmerge");
	const VoxelArea new_area(block_min * MAP_BLOCKSIZE,
			block_max * MAP_BLOCKSIZE + v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1,
					MAP_BLOCKSIZE - 1));

	const s64 volume = (s64)new_area.getExtent().X * new_area.getExtent().Y *
			new_area.getExtent().Z;
	if (volume >= LARGE_EMERGE_NODES) {
		const v3s32 &e = new_area.getExtent();
		infostream << "initialEmerge: area: " << new_area.MinEdge << new_area.MaxEdge
				<< "=" << e.X << "x" << e.Y << "x" << e.Z << "=" << volume << " ("
				<< volume * (s64)sizeof(MapNode) / 1000000 << "MB)" << std::endl;
	}

	// Blocks held with data already are not copied again.
	std::map<v3s16, bool> had_blocks;
	if (overlaps(m_area, new_area))
		had_blocks = getCoveredBlocks();

	const bool was_empty = m_area.hasEmptyExtent();
	addArea(new_area);

	for (s16 z = block_min.Z; z <= block_max.Z; z++)
	for (s16 y = block_min.Y; y <= block_max.Y; y++)
	for (s16 x = block_min.X; x <= block_max.X; x++) {
		const v3s16 p(x, y, z);
		auto had = had_blocks.find(p);
		if (had != had_blocks.end() && had->second)
			continue;

		MapBlock *block = m_map->getBlockNoCreateNoEx(p);
		if (!block && load_missing && !blockpos_over_max_limit(p))
			block = m_map->emergeBlock(p, true);
		if (block)
			block->copyTo(*this);
		else
			setFlags(block_box(p), VOXELFLAG_INEXISTENT);
	}

	if (was_empty)
		m_dirty = false;
}

std::map<v3s16, bool> MMVManip::getCoveredBlocks() const
{
	std::map<v3s16, bool> covered;
	if (m_area.hasEmptyExtent())
		return covered;
	if (!is_block_aligned(m_area))
		throw BaseException("MMVManip not block-aligned");

	const v3s16 bmin = getNodeBlockPos(m_area.MinEdge);
	const v3s16 bmax = getNodeBlockPos(m_area.MaxEdge);
	for (s16 bz = bmin.Z; bz <= bmax.Z; bz++)
	for (s16 by = bmin.Y; by <= bmax.Y; by++)
	for (s16 bx = bmin.X; bx <= bmax.X; bx++) {
		const v3s16 p(bx, by, bz);
		const v3s16 origin = p * MAP_BLOCKSIZE;
		bool has_data = false;
		for (s16 z = 0; z < MAP_BLOCKSIZE && !has_data; z++)
		for (s16 y = 0; y < MAP_BLOCKSIZE && !has_data; y++) {
			// One row of flags is contiguous.
			const u8 *row = &m_voxel_flags[m_area.index(origin + v3s16(0, y, z))];
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
				if (!(row[x] & VOXELFLAG_INEXISTENT)) {
					has_data = true;
					break;
				}
			}
		}
		covered[p] = has_data;
	}
	return covered;
}

void MMVManip::blitBackAll(std::map<v3s16, MapBlock *> *touched_blocks,
		bool write_generated) const
{
	requireMap("blitBackAll");
	if (m_area.hasEmptyExtent())
		return;

	u32 loaded = 0;
	for (const auto &[p, has_data] : getCoveredBlocks()) {
		if (!has_data)
			continue;

		MapBlock *block = m_map->getBlockNoCreateNoEx(p);
		if (!block && !blockpos_over_max_limit(p)) {
			block = m_map->emergeBlock(p, true);
			loaded++;
		}
		if (!block) {
			warningstream << "blitBackAll: Couldn't load block " << p
					<< " to write data to map" << std::endl;
			continue;
		}
		if (!write_generated && block->isGenerated())
			continue;

		block->copyFrom(*this);
		block->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_VMANIP);
		block->expireIsAirCache();
		if (touched_blocks)
			(*touched_blocks)[p] = block;
	}

	if (loaded != 0) {
		verbosestream << "blitBackAll: " << loaded << " blocks had to be loaded for writing"
				<< std::endl;
	}
}

void MMVManip::requireMap(const char *what) const
{
	// A clone travelling between scripting environments has no map until
	// it is re-parented; a script that uses it too early gets an error, not
	// a null dereference.
	if (!m_map)
		throw BaseException(std::string("MMVManip::") + what + ": manipulator has no map");
}

std::unique_ptr<MMVManip> MMVManip::clone() const
{
	auto copy = std::make_unique<MMVManip>(nullptr);
	const s32 volume = m_area.getVolume();
	copy->m_area = m_area;
	copy->m_dirty = m_dirty;
	if (m_nodes) {
		copy->m_nodes = std::make_unique<MapNode[]>(volume);
		std::memcpy(copy->m_nodes.get(), m_nodes.get(), volume * sizeof(MapNode));
	}
	if (m_voxel_flags) {
		copy->m_voxel_flags = std::make_unique<u8[]>(volume);
		std::memcpy(copy->m_voxel_flags.get(), m_voxel_flags.get(), volume);
	}
	return copy;
}

size_t MMVManip::addTrackedRef(MMVManip **ref)
{
	m_tracked_slots.push_back(ref);
	return m_tracked_slots.size() - 1;
}

void MMVManip::removeTrackedRef(size_t position)
{
	if (position < m_tracked_slots.size())
		m_tracked_slots[position] = nullptr;
}
