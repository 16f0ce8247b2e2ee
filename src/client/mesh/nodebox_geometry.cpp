// Node boxes: a node drawn as the boxes of its definition, turned by its
// param2, with the faces its solid and same-type neighbours hide left out,
// and cut at every face of every other box when a tile lets light through
// so alpha sorting sees no box reaching through another.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "base/system/log.h"
#include "client/mesh/node_mesh_generator.h"

namespace
{

// Neighbour directions in the bit order of a connected node box's mask.
const v3s16 k_nodebox_connection_dirs[6] = {
	v3s16(0, 1, 0),
	v3s16(0, -1, 0),
	v3s16(0, 0, -1),
	v3s16(-1, 0, 0),
	v3s16(0, 0, 1),
	v3s16(1, 0, 0),
};

// Far beyond any sensible box (boxes reach three nodes out at most); a
// coordinate past it comes from a damaged definition.
constexpr f32 k_max_nodebox_extent = 1000.0f;

// The most boxes examined per axis when splitting: a definition with
// thousands of boxes must not take a worker's time with it.
constexpr size_t k_max_split_boxes = 100;

bool is_rotation_param2(ContentParamType2 t)
{
	switch (t) {
	case CPT2_FACEDIR:
	case CPT2_COLORED_FACEDIR:
	case CPT2_WALLMOUNTED:
	case CPT2_COLORED_WALLMOUNTED:
	case CPT2_4DIR:
	case CPT2_COLORED_4DIR:
		return true;
	default:
		return false;
	}
}

bool is_transparent_material(u8 material_type)
{
	return material_type == TILE_MATERIAL_ALPHA ||
			material_type == TILE_MATERIAL_LIQUID_TRANSPARENT ||
			material_type == TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT ||
			material_type == TILE_MATERIAL_PLAIN_ALPHA;
}

bool is_drawable_box(const aabb3f &box)
{
	for (f32 c : {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X, box.MaxEdge.Y,
			     box.MaxEdge.Z})
		if (!std::isfinite(c) || std::fabs(c) > k_max_nodebox_extent)
			return false;
	return true;
}

void warn_bad_nodebox_once(const ContentFeatures &f)
{
	static std::atomic<bool> k_bad_nodebox_warned{false};
	if (k_bad_nodebox_warned.exchange(true))
		return;
	warningstream << "Node " << f.name
			<< " has a node box with coordinates that are not finite or lie far outside "
			   "the node; such boxes are left out"
			<< std::endl;
}

f32 box_min(const aabb3f &b, int axis)
{
	return axis == 0 ? b.MinEdge.X : axis == 1 ? b.MinEdge.Y : b.MinEdge.Z;
}

f32 box_max(const aabb3f &b, int axis)
{
	return axis == 0 ? b.MaxEdge.X : axis == 1 ? b.MaxEdge.Y : b.MaxEdge.Z;
}

void set_box_min(aabb3f &b, int axis, f32 v)
{
	(axis == 0 ? b.MinEdge.X : axis == 1 ? b.MinEdge.Y : b.MinEdge.Z) = v;
}

void set_box_max(aabb3f &b, int axis, f32 v)
{
	(axis == 0 ? b.MaxEdge.X : axis == 1 ? b.MaxEdge.Y : b.MaxEdge.Z) = v;
}

// Cuts the boxes at every node border near the node and at every face of
// every box, so no box straddles another's face. Pieces get the cut faces
// masked: they touch and nothing between them can be seen.
void split_boxes_at_faces(std::vector<aabb3f> &boxes, std::vector<u8> &masks)
{
	// Per axis x, y, z: the face bits of its plus and minus sides.
	static const u8 k_axis_face_bits[3][2] = {{1 << 2, 1 << 3}, {1 << 0, 1 << 1},
		{1 << 4, 1 << 5}};
	static const f32 k_node_borders[8] = {-35, -25, -15, -5, 5, 15, 25, 35};
	std::vector<f32> sections;
	sections.reserve(8 + 2 * boxes.size());
	for (int axis = 0; axis < 3; axis++) {
		sections.assign(std::begin(k_node_borders), std::end(k_node_borders));
		for (const aabb3f &b : boxes) {
			sections.push_back(box_min(b, axis));
			sections.push_back(box_max(b, axis));
		}
		for (size_t i = 0; i < boxes.size() && i < k_max_split_boxes; i++) {
			for (f32 s : sections) {
				if (!(box_min(boxes[i], axis) < s - 0.001f && box_max(boxes[i], axis) > s + 0.001f))
					continue;
				aabb3f copy = boxes[i];
				set_box_min(copy, axis, s);
				set_box_max(boxes[i], axis, s);
				const u8 copy_mask = masks[i] | k_axis_face_bits[axis][1];
				masks[i] |= k_axis_face_bits[axis][0];
				// Both vectors may move here: index, never hold references.
				boxes.push_back(copy);
				masks.push_back(copy_mask);
			}
		}
	}
}

} // namespace

void nodebox_texture_rects(const aabb3f &b, f32 txc[24])
{
	const f32 tx1 = b.MinEdge.X / 10.0f + 0.5f;
	const f32 ty1 = b.MinEdge.Y / 10.0f + 0.5f;
	const f32 tz1 = b.MinEdge.Z / 10.0f + 0.5f;
	const f32 tx2 = b.MaxEdge.X / 10.0f + 0.5f;
	const f32 ty2 = b.MaxEdge.Y / 10.0f + 0.5f;
	const f32 tz2 = b.MaxEdge.Z / 10.0f + 0.5f;
	const f32 rects[24] = {
		tx1, 1 - tz2, tx2, 1 - tz1,
		tx1, tz1, tx2, tz2,
		tz1, 1 - ty2, tz2, 1 - ty1,
		1 - tz2, 1 - ty2, 1 - tz1, 1 - ty1,
		1 - tx2, 1 - ty2, 1 - tx1, 1 - ty1,
		tx1, 1 - ty2, tx2, 1 - ty1,
	};
	std::copy(std::begin(rects), std::end(rects), txc);
}

void MapblockMeshGenerator::drawNodeboxNode()
{
	TileSpec tiles[6];
	for (int face = 0; face < 6; face++)
		getNodeTile(node, node_pos, tile_dirs[face], input, tiles[face]);

	const ContentFeatures &f = *node_features;
	const bool param2_is_rotation = is_rotation_param2(f.paramtype2);
	const bool param2_is_level = f.paramtype2 == CPT2_LEVELED;
	const v3s16 p = block_origin + node_pos;

	u8 solid_neighbours = 0;
	u8 same_type_neighbours = 0;
	u8 connections = 0;
	for (int i = 0; i < 6; i++) {
		const u8 bit = 1 << i;
		const MapNode n2 = input->getNode(p + tile_dirs[i]);
		const bool same_type = n2.getContent() == node.getContent() &&
				(!param2_is_rotation || n2.param2 == node.param2) &&
				(!param2_is_level || n2.param2 >= node.param2);
		if (same_type)
			same_type_neighbours |= bit;
		if (node_defs->get(n2).drawtype == NDT_NORMAL)
			solid_neighbours |= bit;
		if (f.node_box.type == NODEBOX_CONNECTED) {
			const MapNode c = input->getNode(p + k_nodebox_connection_dirs[i]);
			if (node_defs->nodeboxConnects(node, c, bit))
				connections |= bit;
		}
	}

	std::vector<aabb3f> boxes;
	transformNodeBox(node, f.node_box, node_defs, &boxes, connections);
	// Damaged definitions: corners the wrong way round are put right;
	// boxes that cannot be drawn sensibly are dropped, once said.
	bool dropped = false;
	std::erase_if(boxes, [&](aabb3f &b) {
		if (!is_drawable_box(b)) {
			dropped = true;
			return true;
		}
		b.repair();
		return false;
	});
	if (dropped)
		warn_bad_nodebox_once(f);
	if (boxes.empty())
		return;

	std::vector<u8> masks;
	masks.reserve(boxes.size());
	for (const aabb3f &b : boxes) {
		const v3f &a = b.MinEdge, &z = b.MaxEdge;
		// A box reaching into a neighbour is seen beside it.
		if (z.X > 5 || a.X < -5 || z.Y > 5 || a.Y < -5 || z.Z > 5 || a.Z < -5) {
			masks.push_back(0);
			continue;
		}
		u8 boundary = 0;
		if (z.Y == 5)
			boundary |= 1 << 0;
		if (a.Y == -5)
			boundary |= 1 << 1;
		if (z.X == 5)
			boundary |= 1 << 2;
		if (a.X == -5)
			boundary |= 1 << 3;
		if (z.Z == 5)
			boundary |= 1 << 4;
		if (a.Z == -5)
			boundary |= 1 << 5;
		u8 same_type_part = 0;
		// Only an opaque twin hides a face: through a transparent one the
		// face would be missed.
		if (f.alpha == ALPHAMODE_OPAQUE) {
			if ((boundary & 0x03) == 0x03)
				same_type_part |= 0x03;
			if ((boundary & 0x0C) == 0x0C)
				same_type_part |= 0x0C;
			if ((boundary & 0x30) == 0x30)
				same_type_part |= 0x30;
			same_type_part &= same_type_neighbours;
		}
		masks.push_back((boundary & solid_neighbours) | same_type_part);
	}

	bool transparent = false;
	for (const TileSpec &t : tiles)
		transparent |= is_transparent_material(t.layers[0].material_type);
	if (transparent)
		split_boxes_at_faces(boxes, masks);

	for (size_t i = 0; i < boxes.size(); i++) {
		f32 txc[24];
		nodebox_texture_rects(boxes[i], txc);
		drawAutoLightedCuboid(boxes[i], tiles, 6, txc, masks[i]);
	}
}
