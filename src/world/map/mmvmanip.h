// A voxel manipulator bound to a map: it copies a box of whole map blocks
// into one flat voxel array, lets map generators, schematics, trees and the
// Lua voxel manipulator work on the copy, and writes the blocks back.
//
// Its area always covers whole blocks. Growing it again loads only the
// blocks it does not hold yet. Writing back neither updates light nor
// raises map edit events: the callers do both (block_lighting.h).
//
// Like the map, a manipulator has no lock: one thread at a time, and on
// the server only the holder of the environment lock touches the map
// through it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "world/nodes/voxel.h"

class Map;
class MapBlock;

class MMVManip : public VoxelManipulator
{
public:
	explicit MMVManip(Map *map);
	// Clears every tracked slot.
	~MMVManip() override;

	// Grows the area to the blocks block_min to block_max and copies in
	// those it does not hold with data yet. Missing blocks are loaded (on
	// the server from the database, else made blank) when load_missing is
	// set and they lie within the block limit; the others read as
	// CONTENT_IGNORE without data.
	void initialEmerge(v3s16 block_min, v3s16 block_max, bool load_missing = true);

	// For every block of the area, whether it holds data here. Throws
	// BaseException "MMVManip not block-aligned" for an area that does not
	// cover whole blocks.
	std::map<v3s16, bool> getCoveredBlocks() const;

	// Writes every block holding data back into the map, marking it
	// WRITE_NEEDED, and enters it into touched_blocks when given. With
	// write_generated false, blocks already generated stay as they are.
	void blitBackAll(std::map<v3s16, MapBlock *> *touched_blocks,
			bool write_generated = true) const;

	// A copy of the voxels without a map (an orphan) and without tracked
	// slots.
	std::unique_ptr<MMVManip> clone() const;
	void reparent(Map *map) { m_map = map; }
	bool isOrphan() const { return m_map == nullptr; }

	// An outside holder of a pointer to this manipulator registers the
	// pointer so that it is cleared if the manipulator goes first. Returns
	// the position to hand back to removeTrackedRef; positions stay valid.
	size_t addTrackedRef(MMVManip **ref);
	void removeTrackedRef(size_t position);

	// Set by writers of the voxels; cleared by the first initialEmerge.
	bool m_dirty = false;

protected:
	// Throws BaseException for an orphan.
	void requireMap(const char *what) const;

	Map *m_map;
	// Null where a slot was removed, so positions stay stable.
	std::vector<MMVManip **> m_tracked_slots;
};
