// Which map blocks the server simulates: the blocks around every connected
// player, the blocks a player looks at a little farther out (for objects
// only), and the blocks mods force to stay loaded.
//
// With many players the sets hold hundreds of thousands of blocks while a
// few hundred change between two updates, so an update works on what each
// viewer changed: every viewer's blocks from the last update are kept, and
// a count per block says how many viewers (or the forceload list) name it.
// A block joins when its count leaves zero and leaves when it comes back.
#pragma once

#include <algorithm>
#include <set>
#include <vector>

#include "base/system/types.h"
#include "engine/core/vector3d.h"

// What the active area needs to know of one player.
struct ActiveBlockViewer
{
	// The block the player stands in.
	v3s16 block;
	// The camera in node units, and the unit vector it looks along (already
	// turned round when the camera looks back at the player).
	v3f eye;
	v3f look_dir;
	// Radians; 0 when the client never told.
	f32 fov = 0.0f;

	bool operator==(const ActiveBlockViewer &o) const = default;
};

// Block positions ascending by (x, y, z), each once, in one flat array:
// walked often, looked up by binary search.
class SortedBlockSet
{
public:
	using value_type = v3s16;
	using const_iterator = std::vector<v3s16>::const_iterator;
	using iterator = const_iterator;

	SortedBlockSet() = default;
	// The positions must be ascending and unique.
	explicit SortedBlockSet(std::vector<v3s16> sorted) : m_blocks(std::move(sorted)) {}

	const_iterator begin() const { return m_blocks.begin(); }
	const_iterator end() const { return m_blocks.end(); }
	size_t size() const { return m_blocks.size(); }
	bool empty() const { return m_blocks.empty(); }
	bool contains(v3s16 p) const { return std::binary_search(m_blocks.begin(), m_blocks.end(), p); }
	size_t count(v3s16 p) const { return contains(p) ? 1 : 0; }
	const std::vector<v3s16> &positions() const { return m_blocks; }

	bool operator==(const SortedBlockSet &o) const = default;
	friend bool operator==(const SortedBlockSet &a, const std::set<v3s16> &b)
	{
		return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
	}

private:
	std::vector<v3s16> m_blocks;
};

class ActiveBlockList
{
public:
	// Brings the set up to date with the viewers and the forceloaded
	// blocks. near_radius is the Chebyshev radius in blocks of full
	// simulation; up to object_radius the blocks inside a viewer's view
	// cone join for objects only. Radii are clamped to [0, MAX_RADIUS] and
	// blocks beyond the map edge never join. Fills the blocks that left and
	// joined. Viewers are matched to those of the last update by their
	// place in the list: any order gives the same set, keeping the order
	// only saves work.
	void update(const std::vector<ActiveBlockViewer> &viewers, s16 near_radius,
			s16 object_radius, std::set<v3s16> &blocks_removed,
			std::set<v3s16> &blocks_added);

	bool contains(v3s16 p) const { return m_list.contains(p) || m_inserted.count(p) != 0; }
	// Whether the block's nodes are simulated (modifiers and node timers).
	bool isSimulated(v3s16 p) const
	{
		return m_abm_list.contains(p) || m_inserted_abm.count(p) != 0;
	}
	// A block made active outside an update, with its nodes simulated,
	// until the next update decides.
	void insert(v3s16 p)
	{
		const bool joins = !m_list.contains(p) && m_inserted.insert(p).second;
		const bool simulates = !m_abm_list.contains(p) && m_inserted_abm.insert(p).second;
		if (joins || simulates)
			m_inserted_since_update.push_back(p);
	}
	// Forgets every active block; the next update starts afresh.
	void clear();

	// Every active block, ascending by (x, y, z).
	const SortedBlockSet &getList() const
	{
		foldInserted();
		return m_list;
	}
	// The blocks whose nodes are simulated: the near blocks and the
	// forceloaded ones.
	const SortedBlockSet &getABMList() const
	{
		foldInserted();
		return m_abm_list;
	}

	std::set<v3s16> &getForceloadedList() { return m_forceloaded_list; }
	const std::set<v3s16> &getForceloadedList() const { return m_forceloaded_list; }

	// Larger radii would make one update walk millions of blocks.
	static constexpr s16 MAX_RADIUS = 32;

private:
	// How many of the last update's contributions name a block: all of
	// them, and those that simulate its nodes (near cubes, forceloading).
	struct Counted
	{
		v3s16 pos;
		u32 all = 0;
		u32 near = 0;
	};
	// A change of one contribution's blocks; a change of 0 only asks the
	// update to decide on the block.
	struct CountChange
	{
		v3s16 pos;
		s32 all = 0;
		s32 near = 0;
		bool operator<(const CountChange &o) const { return pos < o.pos; }
	};
	// A viewer as last seen, with its blocks, each list ascending.
	struct Contribution
	{
		ActiveBlockViewer viewer;
		std::vector<v3s16> near;
		std::vector<v3s16> cone;
	};

	// Notes the blocks of old_blocks not in new_blocks as leaving the counts
	// and those of new_blocks not in old_blocks as joining; near says which
	// counts.
	void applyChange(const std::vector<v3s16> &old_blocks, const std::vector<v3s16> &new_blocks,
			bool near);
	// Sorts the changes, which are ascending runs starting at the run
	// starts.
	void sortChanges();
	// The blocks inserted between updates join the sorted sets, which
	// readers walk.
	void foldInserted() const;

	mutable SortedBlockSet m_list;
	mutable SortedBlockSet m_abm_list;
	// Inserted since the last fold, outside an update.
	mutable std::set<v3s16> m_inserted;
	mutable std::set<v3s16> m_inserted_abm;
	// Inserted since the last update: the next update decides on them.
	std::vector<v3s16> m_inserted_since_update;
	std::set<v3s16> m_forceloaded_list;

	// Ascending by position, every block with a count above zero: a flat
	// array merged with the sorted changes once per update rather than a
	// hash table looked up for every change.
	std::vector<Counted> m_counts;
	std::vector<Contribution> m_viewers;
	std::vector<v3s16> m_forceloaded_blocks;
	s16 m_near_radius = -1;
	s16 m_object_radius = -1;
	std::vector<CountChange> m_changes;
	// Where each ascending run of m_changes begins, and room to merge them.
	std::vector<size_t> m_run_starts;
	std::vector<CountChange> m_merge_buffer;
};
