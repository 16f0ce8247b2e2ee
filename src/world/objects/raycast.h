// Raycasts: a line segment (the shootline, in world units) walked through
// the world, yielding the nodes whose selection boxes it crosses and the
// active objects it hits, nearest first, one per call of
// Environment::continueRaycast.
//
// The walk is incremental: RaycastState remembers how far the voxel walk
// has gone and the hits found but not yet returned. Each call walks only as
// far as it must to be sure the thing it returns is the nearest one left.
#pragma once

#include <optional>
#include <queue>
#include <vector>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "engine/core/line3d.h"
#include "engine/core/quaternion.h"
#include "world/common/pointedthing.h"
#include "world/nodes/voxel_line_iterator.h"

// Orders the found queue: true when a is to be returned after b. An object
// counts as 100 squared units nearer than it is, so that a player points at
// an entity standing in front of a node face; equal distances return
// objects first, larger object ids first and larger node positions first.
struct RaycastSort
{
	bool operator()(const PointedThing &a, const PointedThing &b) const;
};

class RaycastState
{
public:
	RaycastState(const core::line3d<f32> &shootline, bool objects_pointable,
			bool liquids_pointable,
			const std::optional<Pointabilities> &pointabilities);

	core::line3d<f32> m_shootline;
	// In node units: shootline start / BS, line vector / BS.
	voxalgo::VoxelLineIterator m_iterator;
	// The iterator's node before its last step.
	v3s16 m_previous_node;
	std::priority_queue<PointedThing, std::vector<PointedThing>, RaycastSort> m_found;
	bool m_objects_pointable;
	bool m_liquids_pointable;
	std::optional<Pointabilities> m_pointabilities;
	// Offsets, in nodes, of the nodes whose selection boxes may reach the
	// node being walked.
	core::aabbox3d<s16> m_search_range{0, 0, 0, 0, 0, 0};
	bool m_initialization_needed = true;
};

// Whether the segment from start to start + dir meets the box; if so, the
// point where it enters and the outward normal of the face entered. A start
// inside the box is the point itself, with normal (0, 0, 0).
bool boxLineCollision(const core::aabbox3d<f32> &box, v3f start, v3f dir,
		v3f *collision_point, v3f *collision_normal);

// The same for a box given in the unrotated frame of an object turned by
// rotation: point and normal come back in the world's frame, raw_normal in
// the box's own.
bool boxLineCollision(const core::aabbox3d<f32> &box, const core::quaternion &rotation,
		v3f start, v3f dir, v3f *collision_point, v3f *collision_normal,
		v3f *raw_collision_normal);
