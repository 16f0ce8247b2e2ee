// Walks the nodes a line segment passes through, in the order the line
// enters them, one face neighbour per step. Raycasts and the line-of-sight
// test build one per query on the stack.
//
// Coordinates are in node units: the node at integer c spans c - 0.5 to
// c + 0.5 on each axis (callers divide world positions by BS first). Where
// the line crosses an edge or a corner exactly, z is stepped before y and y
// before x, so no step is ever diagonal.
//
// The fields are open: the raycast compares m_step_count with m_last_step
// itself and shortens the walk by lowering m_last_step once it knows of a
// hit nearer than the end of the line.
#pragma once

#include <cmath>

#include "base/math/constants.h"
#include "base/system/types.h"

namespace voxalgo
{

class VoxelLineIterator
{
public:
	// The longest walk. The step counter is 16 bits wide and a raycast
	// advances once past its last index, so one step stays in reserve. A
	// longer line is walked this far; coordinates that are not finite give
	// a walk of the start node alone.
	static constexpr u16 MAX_STEPS = 32766;

	VoxelLineIterator(const v3f &start, const v3f &delta);

	// To the next node along the line; past the end the line goes on as a
	// ray.
	void next();

	bool hasNextVoxel() const { return m_step_count < m_last_step; }

	// Steps from the first node to a node on the line.
	s16 getIndex(v3s16 voxel) const;

	v3f m_line_start;
	// The segment ends at m_line_start + m_line_delta.
	v3f m_line_delta;
	// Per axis, the line parameter (0 at the start, 1 at the end) of the
	// next face crossing, and its increase from one crossing to the next;
	// both stay at NO_CROSSING on an axis the line does not move along.
	v3f m_next_crossing;
	v3f m_crossing_step;
	// +1 or -1 per axis; +1 where the line does not move.
	v3s16 m_step_signs;
	v3s16 m_current_node_pos;
	// Steps taken so far.
	s16 m_step_count = 0;
	v3s16 m_first_node_pos;
	// Steps from the first node to the node holding the end point.
	u16 m_last_step = 0;

	static constexpr f32 NO_CROSSING = 10000.0f;
};

// Truncates toward zero into the 16-bit range: values beyond it clamp to
// it and NaN gives 0, so the conversion is always defined. Inline, with
// world_to_node: occlusion rays call them for every sample.
inline s16 trunc_to_s16(f32 v)
{
	if (std::isnan(v))
		return 0;
	// Clamp before converting: a float beyond the range of the integer
	// type has no defined conversion.
	if (v >= 32767.0f)
		return 32767;
	if (v <= -32768.0f)
		return -32768;
	return (s16)v;
}
// The node holding a coordinate in node units: halves round away from zero.
s16 round_to_node(f32 v);
v3s16 round_to_node(const v3f &v);
// The node holding a position in world units (BS to a node): halves go
// away from zero.
inline v3s16 world_to_node(const v3f &p)
{
	constexpr f32 half = BS / 2;
	auto axis = [](f32 v) { return trunc_to_s16((v + (v > 0 ? half : -half)) / BS); };
	return v3s16(axis(p.X), axis(p.Y), axis(p.Z));
}

} // namespace voxalgo
