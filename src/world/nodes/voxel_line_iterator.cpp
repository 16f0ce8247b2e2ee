#include "world/nodes/voxel_line_iterator.h"

#include "base/math/constants.h"
#include "base/math/numeric.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace voxalgo
{

s16 round_to_node(f32 v)
{
	return trunc_to_s16(v > 0 ? v + 0.5f : v - 0.5f);
}

v3s16 round_to_node(const v3f &v)
{
	return v3s16(round_to_node(v.X), round_to_node(v.Y), round_to_node(v.Z));
}

VoxelLineIterator::VoxelLineIterator(const v3f &start, const v3f &delta) :
	m_line_start(start),
	m_line_delta(delta),
	m_next_crossing(NO_CROSSING, NO_CROSSING, NO_CROSSING),
	m_crossing_step(NO_CROSSING, NO_CROSSING, NO_CROSSING),
	m_step_signs(1, 1, 1)
{
	m_current_node_pos = round_to_node(start);
	m_first_node_pos = m_current_node_pos;
	if (!is_finite(start) || !is_finite(delta))
		return;

	const v3s16 end_node = round_to_node(start + delta);
	const s32 steps = std::abs((s32)end_node.X - m_first_node_pos.X) +
			std::abs((s32)end_node.Y - m_first_node_pos.Y) +
			std::abs((s32)end_node.Z - m_first_node_pos.Z);
	m_last_step = steps > MAX_STEPS ? MAX_STEPS : (u16)steps;

	auto init_axis = [](f32 v, s16 c, f32 p, f32 &crossing, f32 &step, s16 &sign) {
		if (v > 0) {
			crossing = (c + 0.5f - p) / v;
			step = 1 / v;
			sign = 1;
		} else if (v < 0) {
			crossing = (c - 0.5f - p) / v;
			step = -1 / v;
			sign = -1;
		}
	};
	init_axis(delta.X, m_current_node_pos.X, start.X, m_next_crossing.X,
			m_crossing_step.X, m_step_signs.X);
	init_axis(delta.Y, m_current_node_pos.Y, start.Y, m_next_crossing.Y,
			m_crossing_step.Y, m_step_signs.Y);
	init_axis(delta.Z, m_current_node_pos.Z, start.Z, m_next_crossing.Z,
			m_crossing_step.Z, m_step_signs.Z);
}

void VoxelLineIterator::next()
{
	// Past the end the walk goes on as a ray; the counter stops at its
	// largest value instead of wrapping to a negative index.
	if (m_step_count < INT16_MAX)
		m_step_count++;
	if (m_next_crossing.X < m_next_crossing.Y && m_next_crossing.X < m_next_crossing.Z) {
		m_next_crossing.X += m_crossing_step.X;
		m_current_node_pos.X += m_step_signs.X;
	} else if (m_next_crossing.Y < m_next_crossing.Z) {
		m_next_crossing.Y += m_crossing_step.Y;
		m_current_node_pos.Y += m_step_signs.Y;
	} else {
		m_next_crossing.Z += m_crossing_step.Z;
		m_current_node_pos.Z += m_step_signs.Z;
	}
}

s16 VoxelLineIterator::getIndex(v3s16 voxel) const
{
	const s32 index = std::abs((s32)voxel.X - m_first_node_pos.X) +
			std::abs((s32)voxel.Y - m_first_node_pos.Y) +
			std::abs((s32)voxel.Z - m_first_node_pos.Z);
	// Far off the line the distance no longer fits; it stays "farther
	// than any step".
	return index > INT16_MAX ? INT16_MAX : (s16)index;
}

} // namespace voxalgo
