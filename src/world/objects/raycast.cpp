#include "world/objects/raycast.h"

#include <cmath>
#include <cstdint>

#include "base/math/constants.h"
#include "base/math/numeric.h"
#include "world/common/gamedef.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/objects/environment.h"

bool RaycastSort::operator()(const PointedThing &a, const PointedThing &b) const
{
	// The bonus an object gets over a node, in squared world units.
	constexpr f32 OBJECT_BONUS = 100.0f;

	const bool a_object = a.type == POINTEDTHING_OBJECT;
	const bool b_object = b.type == POINTEDTHING_OBJECT;
	f32 da = a.distanceSq;
	const f32 db = b.distanceSq;
	if (a_object && !b_object)
		da -= OBJECT_BONUS;
	else if (b_object && !a_object)
		da += OBJECT_BONUS;

	if (db > da)
		return false;
	if (da != db)
		return true;

	if (a_object)
		return b_object && a.object_id < b.object_id;
	if (b_object)
		return true;
	return a.node_undersurface < b.node_undersurface;
}

RaycastState::RaycastState(const core::line3d<f32> &shootline, bool objects_pointable,
		bool liquids_pointable, const std::optional<Pointabilities> &pointabilities) :
	m_shootline(shootline),
	m_iterator(shootline.start / BS, shootline.getVector() / BS),
	m_previous_node(m_iterator.m_current_node_pos),
	m_objects_pointable(objects_pointable),
	m_liquids_pointable(liquids_pointable),
	m_pointabilities(pointabilities)
{}

bool boxLineCollision(const core::aabbox3d<f32> &box, v3f start, v3f dir,
		v3f *collision_point, v3f *collision_normal)
{
	if (box.isPointInside(start)) {
		*collision_point = start;
		*collision_normal = v3f(0, 0, 0);
		return true;
	}

	// Enter through the face that looks toward the start; the hit counts
	// when the other two coordinates of the point lie on that face.
	auto try_face = [&](f32 s, f32 d, f32 box_min, f32 box_max, int axis) -> bool {
		if (d == 0)
			return false;
		const f32 face = d > 0 ? box_min : box_max;
		const f32 t = (face - s) / d;
		if (!(t >= 0 && t <= 1))
			return false;
		*collision_point = start + dir * t;
		const v3f &p = *collision_point;
		bool inside;
		switch (axis) {
		case 0:
			inside = p.Y >= box.MinEdge.Y && p.Y <= box.MaxEdge.Y &&
					p.Z >= box.MinEdge.Z && p.Z <= box.MaxEdge.Z;
			break;
		case 1:
			inside = p.X >= box.MinEdge.X && p.X <= box.MaxEdge.X &&
					p.Z >= box.MinEdge.Z && p.Z <= box.MaxEdge.Z;
			break;
		default:
			inside = p.X >= box.MinEdge.X && p.X <= box.MaxEdge.X &&
					p.Y >= box.MinEdge.Y && p.Y <= box.MaxEdge.Y;
			break;
		}
		if (!inside)
			return false;
		const f32 n = d > 0 ? -1.0f : 1.0f;
		*collision_normal = v3f(axis == 0 ? n : 0, axis == 1 ? n : 0, axis == 2 ? n : 0);
		return true;
	};

	return try_face(start.X, dir.X, box.MinEdge.X, box.MaxEdge.X, 0) ||
			try_face(start.Y, dir.Y, box.MinEdge.Y, box.MaxEdge.Y, 1) ||
			try_face(start.Z, dir.Z, box.MinEdge.Z, box.MaxEdge.Z, 2);
}

bool boxLineCollision(const core::aabbox3d<f32> &box, const core::quaternion &rotation,
		v3f start, v3f dir, v3f *collision_point, v3f *collision_normal,
		v3f *raw_collision_normal)
{
	// Turn the line into the box's frame instead of turning the box.
	core::quaternion inverse = rotation;
	inverse.makeInverse();
	if (!boxLineCollision(box, inverse * start, inverse * dir, collision_point,
				collision_normal))
		return false;

	*raw_collision_normal = *collision_normal;
	*collision_point = rotation * *collision_point;
	*collision_normal = rotation * *collision_normal;
	return true;
}

// Lives here rather than in environment.cpp: it is the raycast.
void Environment::continueRaycast(RaycastState *state, PointedThing *result)
{
	const NodeDefManager *nodedef = getMap().getNodeDefManager();
	voxalgo::VoxelLineIterator &iterator = state->m_iterator;

	// A shootline with a coordinate that is not a number meets nothing.
	if (!is_finite(state->m_shootline.start) || !is_finite(state->m_shootline.end)) {
		state->m_initialization_needed = false;
		*result = PointedThing();
		return;
	}

	if (state->m_initialization_needed) {
		if (state->m_objects_pointable) {
			std::vector<PointedThing> objects;
			getSelectedActiveObjects(state->m_shootline, objects,
					state->m_pointabilities);
			for (const PointedThing &object : objects)
				state->m_found.push(object);
		}
		// A node p reaches the walked node n with its selection box when
		// p - n lies in the mirror image of the selection box union.
		const core::aabbox3d<s16> &u = nodedef->getSelectionBoxNodeUnion();
		state->m_search_range.MinEdge = -u.MaxEdge;
		state->m_search_range.MaxEdge = -u.MinEdge;
		state->m_initialization_needed = false;
	}

	// Walk no further than the nearest hit known: nothing beyond it can be
	// returned before it.
	s16 last_index = (s16)iterator.m_last_step;
	if (!state->m_found.empty())
		last_index = iterator.getIndex(
				voxalgo::world_to_node(state->m_found.top().intersection_point));
	// The step counter must be able to pass the last index for the walk
	// to end.
	if (last_index > (s16)voxalgo::VoxelLineIterator::MAX_STEPS)
		last_index = voxalgo::VoxelLineIterator::MAX_STEPS;

	const v3s16 range_min = state->m_search_range.MinEdge;
	const v3s16 range_max = state->m_search_range.MaxEdge;
	const v3f line_vector = state->m_shootline.getVector();
	Map &map = getMap();
	std::vector<aabb3f> boxes;

	while (iterator.m_step_count <= last_index) {
		const v3s16 n = iterator.m_current_node_pos;
		const v3s16 prev = state->m_previous_node;
		// In 32 bits: the box may reach past the 16-bit coordinates.
		v3s32 lo(n.X + range_min.X, n.Y + range_min.Y, n.Z + range_min.Z);
		v3s32 hi(n.X + range_max.X, n.Y + range_max.Y, n.Z + range_max.Z);
		// The iterator moves along one axis per step, so only the layer
		// of the box that the step brought into reach is new.
		if (n.X > prev.X)
			lo.X = hi.X;
		else if (n.X < prev.X)
			hi.X = lo.X;
		else if (n.Y > prev.Y)
			lo.Y = hi.Y;
		else if (n.Y < prev.Y)
			hi.Y = lo.Y;
		else if (n.Z > prev.Z)
			lo.Z = hi.Z;
		else if (n.Z < prev.Z)
			hi.Z = lo.Z;

		// Stop before a coordinate runs past the 16-bit range.
		if (hi.X >= INT16_MAX || hi.Y >= INT16_MAX || hi.Z >= INT16_MAX ||
				lo.X <= INT16_MIN || lo.Y <= INT16_MIN || lo.Z <= INT16_MIN)
			break;

		for (s32 z = lo.Z; z <= hi.Z; z++)
		for (s32 y = lo.Y; y <= hi.Y; y++)
		for (s32 x = lo.X; x <= hi.X; x++) {
			const v3s16 p(x, y, z);
			bool is_valid;
			const MapNode node = map.getNode(p, &is_valid);
			if (!is_valid)
				continue;

			const ContentFeatures &f = nodedef->get(node);
			std::optional<PointabilityType> pointable;
			if (state->m_pointabilities)
				pointable = state->m_pointabilities->matchNode(f.name, f.groups);
			if (!pointable) {
				if (state->m_liquids_pointable && f.liquidtype != LIQUID_NONE)
					pointable = POINTABLE;
				else
					pointable = f.pointable;
			}
			if (*pointable == POINTABLE_NOT)
				continue;

			boxes.clear();
			node.getSelectionBoxes(nodedef, &boxes, map.getNeighbors(p, node));

			const v3f node_origin = v3f(p.X, p.Y, p.Z) * BS;
			const v3f start = state->m_shootline.start - node_origin;
			// Farther than any hit on a line shorter than a few thousand
			// nodes: only a real hit replaces it.
			f32 min_distance_sq = 10000000;
			u16 result_index = 0;
			v3f best_point, best_normal, best_box_center;
			bool found = false;
			for (u16 i = 0; i < boxes.size(); i++) {
				v3f point, normal;
				if (!boxLineCollision(boxes[i], start, line_vector, &point, &normal))
					continue;
				point += node_origin;
				const f32 distance_sq = point.getDistanceFromSQ(state->m_shootline.start);
				if (distance_sq < min_distance_sq) {
					min_distance_sq = distance_sq;
					result_index = i;
					best_point = point;
					best_normal = normal;
					best_box_center = boxes[i].getCenter() + node_origin;
					found = true;
				}
			}
			if (!found)
				continue;

			PointedThing hit;
			hit.type = POINTEDTHING_NODE;
			hit.pointability = *pointable;
			hit.node_undersurface = p;
			hit.intersection_point = best_point;
			hit.intersection_normal = best_normal;
			hit.raw_intersection_normal = v3f(0, 0, 0);
			hit.object_id = 0;
			hit.box_id = result_index;
			hit.distanceSq = min_distance_sq;
			// Step a little into the box that was hit: a point on a face
			// shared by two nodes belongs to the one that owns the box.
			constexpr f32 NUDGE = 0.02f;
			v3f inside = best_point;
			inside.X += best_point.X < best_box_center.X ? NUDGE : -NUDGE;
			inside.Y += best_point.Y < best_box_center.Y ? NUDGE : -NUDGE;
			inside.Z += best_point.Z < best_box_center.Z ? NUDGE : -NUDGE;
			hit.node_real_undersurface = voxalgo::world_to_node(inside);
			hit.node_abovesurface = hit.node_real_undersurface +
					voxalgo::round_to_node(best_normal);
			state->m_found.push(hit);

			const s16 index = iterator.getIndex(hit.node_real_undersurface);
			if (index < last_index)
				last_index = index;
		}

		state->m_previous_node = n;
		iterator.next();
	}

	if (state->m_found.empty()) {
		*result = PointedThing();
		return;
	}
	*result = state->m_found.top();
	state->m_found.pop();
	// A blocking thing ends the walk without being pointed at.
	if (result->pointability == POINTABLE_BLOCKING)
		result->type = POINTEDTHING_NOTHING;
}
