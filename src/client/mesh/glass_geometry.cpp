// Glass: plain glass cubes that leave out the faces between two nodes of
// one type, and framed glass whose panes and frame edges between connected
// nodes disappear, so a wall of it reads as one pane with one frame, with
// an optional liquid inside whose height param2 gives.
#include <cmath>

#include "client/mesh/node_mesh_generator.h"
#include "world/nodes/node_visuals.h"

namespace
{

// The six face directions in the order glass walks them.
const v3s16 k_glass_face_dirs[6] = {
	v3s16(0, 0, 1),
	v3s16(0, 1, 0),
	v3s16(1, 0, 0),
	v3s16(0, 0, -1),
	v3s16(0, -1, 0),
	v3s16(-1, 0, 0),
};

// The face directions, then the twelve edge neighbours.
const v3s16 k_glass_neighbour_dirs[18] = {
	v3s16(0, 0, 1), v3s16(0, 1, 0), v3s16(1, 0, 0),
	v3s16(0, 0, -1), v3s16(0, -1, 0), v3s16(-1, 0, 0),
	v3s16(-1, 1, 0), v3s16(1, 1, 0), v3s16(0, 1, 1),
	v3s16(0, 1, -1), v3s16(-1, 0, 1), v3s16(1, 0, 1),
	v3s16(-1, 0, -1), v3s16(1, 0, -1), v3s16(-1, -1, 0),
	v3s16(1, -1, 0), v3s16(0, -1, 1), v3s16(0, -1, -1),
};

// The four corners of a cube face per direction of k_glass_face_dirs, as
// signs of the half size on each axis.
const v3s16 k_glass_face_corners[6][4] = {
	{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
	{{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
	{{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},
	{{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
	{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
	{{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}},
};

// Panes sit this far in along their own axis, just inside the frame.
constexpr f32 k_pane_depth = 4.97f;
// The inner side of the frame edges.
constexpr f32 k_frame_inner = 4.38f;

const aabb3f k_frame_edges[12] = {
	aabb3f(k_frame_inner, k_frame_inner, -5, 5, 5, 5),
	aabb3f(-5, k_frame_inner, -5, -k_frame_inner, 5, 5),
	aabb3f(k_frame_inner, -5, -5, 5, -k_frame_inner, 5),
	aabb3f(-5, -5, -5, -k_frame_inner, -k_frame_inner, 5),
	aabb3f(k_frame_inner, -5, k_frame_inner, 5, 5, 5),
	aabb3f(k_frame_inner, -5, -5, 5, 5, -k_frame_inner),
	aabb3f(-5, -5, k_frame_inner, -k_frame_inner, 5, 5),
	aabb3f(-5, -5, -5, -k_frame_inner, 5, -k_frame_inner),
	aabb3f(-5, k_frame_inner, k_frame_inner, 5, 5, 5),
	aabb3f(-5, -5, k_frame_inner, 5, -k_frame_inner, 5),
	aabb3f(-5, -5, -5, 5, -k_frame_inner, -k_frame_inner),
	aabb3f(-5, k_frame_inner, -5, 5, 5, -k_frame_inner),
};

// Per frame edge: the two face neighbours either side of it and the edge
// neighbour diagonally beyond it (indices into k_glass_neighbour_dirs).
const u8 k_frame_edge_neighbours[12][3] = {
	{1, 2, 7}, {1, 5, 6}, {4, 2, 15}, {4, 5, 14},
	{2, 0, 11}, {2, 3, 13}, {5, 0, 10}, {5, 3, 12},
	{0, 1, 8}, {0, 4, 16}, {3, 4, 17}, {3, 1, 9},
};

constexpr u8 k_glass_no_vertical_merge = 64;
constexpr u8 k_glass_no_horizontal_merge = 128;
constexpr u8 k_glass_level_mask = 63;

bool is_vertical_glass_neighbour(int i)
{
	return i == 1 || i == 4;
}

bool is_horizontal_glass_neighbour(int i)
{
	return i == 0 || i == 2 || i == 3 || i == 5 || (i >= 10 && i <= 13);
}

} // namespace

void MapblockMeshGenerator::drawGlasslikeNode()
{
	TileSpec tile;
	getNodeTileN(node, node_pos, 0, input, tile);
	const v3s16 p = block_origin + node_pos;
	for (int face = 0; face < 6; face++) {
		const v3s16 &dir = k_glass_face_dirs[face];
		if (input->getNode(p + dir).getContent() == node.getContent())
			continue;
		v3f vertices[4];
		for (int j = 0; j < 4; j++) {
			const v3s16 &c = k_glass_face_corners[face][j];
			vertices[j] = v3f(c.X * 5.0f, c.Y * 5.0f, c.Z * 5.0f);
		}
		drawQuad(tile, vertices, dir, 1.0f);
	}
}

void MapblockMeshGenerator::drawGlasslikeFramedNode()
{
	// The frame is scaled, the panes are not: with a scale that cannot be
	// drawn, leave the whole node out rather than panes without a frame.
	if (!visualScaleDrawable())
		return;
	TileSpec frame_tile, pane_tile;
	getNodeTile(node, node_pos, v3s16(0, 1, 0), input, frame_tile);
	getNodeTile(node, node_pos, v3s16(0, -1, 0), input, pane_tile);

	const bool has_level = node_features->paramtype2 == CPT2_GLASSLIKE_LIQUID_LEVEL;
	const u8 param2 = has_level ? node.param2 : 0;
	const bool merge_horizontally = !(param2 & k_glass_no_horizontal_merge);
	const bool merge_vertically = !(param2 & k_glass_no_vertical_merge);
	const u8 level = param2 & k_glass_level_mask;

	bool nb[18] = {};
	if (merge_horizontally || merge_vertically) {
		const v3s16 p = block_origin + node_pos;
		for (int i = 0; i < 18; i++) {
			if (!merge_horizontally && !is_vertical_glass_neighbour(i))
				continue;
			if (!merge_vertically && !is_horizontal_glass_neighbour(i))
				continue;
			nb[i] = input->getNode(p + k_glass_neighbour_dirs[i]).getContent() ==
					node.getContent();
		}
	}

	for (int edge = 0; edge < 12; edge++) {
		const bool f1 = nb[k_frame_edge_neighbours[edge][0]];
		const bool f2 = nb[k_frame_edge_neighbours[edge][1]];
		const bool e = nb[k_frame_edge_neighbours[edge][2]];
		// Inside a filled corner the edge is buried; beside exactly one
		// neighbour it continues that neighbour's flat side.
		if (e ? (f1 && f2) : (f1 != f2))
			continue;
		f32 txc[24];
		nodebox_texture_rects(k_frame_edges[edge], txc);
		drawAutoLightedCuboid(k_frame_edges[edge], &frame_tile, 1, txc, 0);
	}

	for (int face = 0; face < 6; face++) {
		if (nb[face])
			continue;
		const v3s16 &dir = k_glass_face_dirs[face];
		v3f vertices[4];
		for (int j = 0; j < 4; j++) {
			const v3s16 &c = k_glass_face_corners[face][j];
			vertices[j] = v3f(c.X * (dir.X ? k_pane_depth : 5.0f),
					c.Y * (dir.Y ? k_pane_depth : 5.0f), c.Z * (dir.Z ? k_pane_depth : 5.0f));
		}
		drawQuad(pane_tile, vertices, dir, 1.0f);
	}

	if (level == 0 || !has_level || !node_features->visuals ||
			node_features->visuals->special_tiles[0].layers[0].empty())
		return;
	TileSpec liquid_tile = specialTile(0);
	// The liquid is not what is being dug: the crack shows on the glass.
	for (TileLayer &layer : liquid_tile.layers)
		layer.material_flags &= ~MATERIAL_FLAG_CRACK;
	const f32 top = level / 63.0f * 2.0f - 1.0f;
	auto reach = [&nb](int i) { return nb[i] ? k_pane_depth : k_frame_inner; };
	const aabb3f box(-reach(5), -reach(4), -reach(3), reach(2), top * reach(1), reach(0));
	f32 txc[24];
	nodebox_texture_rects(box, txc);
	drawAutoLightedCuboid(box, &liquid_tile, 1, txc, 0);
}
