// Which map blocks the server simulates: the blocks around every connected
// player, the blocks a player looks at a little farther out (for objects
// only), and the blocks mods force to stay loaded.
#pragma once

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
};

class ActiveBlockList
{
public:
	// Recomputes the set from the viewers and the forceloaded blocks.
	// near_radius is the Chebyshev radius in blocks of full simulation; up
	// to object_radius the blocks inside a viewer's view cone join for
	// objects only. Radii are clamped to [0, MAX_RADIUS] and blocks beyond
	// the map edge never join. Fills the blocks that left and joined.
	void update(const std::vector<ActiveBlockViewer> &viewers, s16 near_radius,
			s16 object_radius, std::set<v3s16> &blocks_removed,
			std::set<v3s16> &blocks_added);

	bool contains(v3s16 p) const { return m_list.count(p) != 0; }
	// A block made active outside an update, until the next update decides.
	void insert(v3s16 p)
	{
		m_list.insert(p);
		m_abm_list.insert(p);
	}
	void clear()
	{
		m_list.clear();
		m_abm_list.clear();
	}

	// Every active block, ascending by (x, y, z).
	const std::set<v3s16> &getList() const { return m_list; }
	// The blocks whose nodes are simulated (modifiers and node timers): the
	// near blocks and the forceloaded ones.
	const std::set<v3s16> &getABMList() const { return m_abm_list; }

	std::set<v3s16> &getForceloadedList() { return m_forceloaded_list; }
	const std::set<v3s16> &getForceloadedList() const { return m_forceloaded_list; }

	// Larger radii would make one update walk millions of blocks.
	static constexpr s16 MAX_RADIUS = 32;

private:
	std::set<v3s16> m_list;
	std::set<v3s16> m_abm_list;
	std::set<v3s16> m_forceloaded_list;
};
