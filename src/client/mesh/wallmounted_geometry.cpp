// Torches and signs: one quad standing on, hanging from or lying against
// the face the node is fixed to, seen from both sides; and all-faces nodes
// (leaves and the like), full cubes that show every face whatever is
// around them, but the faces between two of a kind nothing shows through. The turning helpers every quad-built draw type shares live
// here too.
#include <cmath>
#include <utility>

#include "client/mesh/node_mesh_generator.h"
#include "world/nodes/node_visuals.h"

namespace
{

constexpr f64 k_quad_degrees_to_radians = 0.017453292519943295;

void turn_pair(f32 &u, f32 &v, f64 degrees)
{
	const f64 r = degrees * k_quad_degrees_to_radians;
	const f64 c = std::cos(r), s = std::sin(r);
	const f64 u0 = u, v0 = v;
	u = (f32)(u0 * c - v0 * s);
	v = (f32)(u0 * s + v0 * c);
}

void clear_backface_culling(TileSpec &tile)
{
	for (TileLayer &layer : tile.layers)
		layer.material_flags &= ~MATERIAL_FLAG_BACKFACE_CULLING;
}

} // namespace

void turn_about_y(v3f &p, f64 degrees)
{
	turn_pair(p.X, p.Z, degrees);
}

void turn_about_z(v3f &p, f64 degrees)
{
	turn_pair(p.X, p.Y, degrees);
}

void turn_about_x(v3f &p, f64 degrees)
{
	turn_pair(p.Y, p.Z, degrees);
}

u8 MapblockMeshGenerator::wallSide() const
{
	switch (node_features->paramtype2) {
	case CPT2_WALLMOUNTED:
	case CPT2_COLORED_WALLMOUNTED:
		return node.param2 & 7;
	default:
		break;
	}
	switch (node_features->drawtype) {
	case NDT_TORCHLIKE:
	case NDT_SIGNLIKE:
	case NDT_PLANTLIKE:
	case NDT_PLANTLIKE_ROOTED:
		return 1;
	default:
		return 0;
	}
}

void MapblockMeshGenerator::drawTorchlikeNode()
{
	if (!visualScaleDrawable())
		return;
	const u8 side = wallSide();
	// Ceiling sides take the bottom tile, floor sides the top, walls the
	// side tile.
	static const u8 k_torch_tile_of_side[8] = {1, 0, 2, 2, 2, 2, 1, 0};
	TileSpec tile;
	getNodeTileN(node, node_pos, k_torch_tile_of_side[side], input, tile);
	clear_backface_culling(tile);

	const f32 s = 5.0f * node_features->visual_scale;
	v3f vertices[4] = {v3f(-s, s, 0), v3f(s, s, 0), v3f(s, -s, 0), v3f(-s, -s, 0)};
	struct TorchPlacement
	{
		v3f move;
		f64 turn;
	};
	const TorchPlacement k_torch_placements[8] = {
		{v3f(0, 5 - s, 0), -45},
		{v3f(0, s - 5, 0), 45},
		{v3f(5 - s, 0, 0), 0},
		{v3f(5 - s, 0, 0), 180},
		{v3f(5 - s, 0, 0), 90},
		{v3f(5 - s, 0, 0), -90},
		{v3f(0, 5 - s, 0), 45},
		{v3f(0, s - 5, 0), -45},
	};
	const TorchPlacement &place = k_torch_placements[side];
	for (v3f &v : vertices) {
		v += place.move;
		if (place.turn != 0)
			turn_about_y(v, place.turn);
	}
	drawQuad(tile, vertices, v3s16(0, 0, 0), 1.0f);
}

void MapblockMeshGenerator::drawSignlikeNode()
{
	if (!visualScaleDrawable())
		return;
	const u8 side = wallSide();
	TileSpec tile;
	getNodeTileN(node, node_pos, 0, input, tile);
	clear_backface_culling(tile);

	const f32 s = 5.0f * node_features->visual_scale;
	// Against the +x wall, a sixteenth of the node in front of it.
	const f32 wall_gap = 4.375f;
	v3f vertices[4] = {v3f(wall_gap, s, s), v3f(wall_gap, s, -s), v3f(wall_gap, -s, -s),
		v3f(wall_gap, -s, s)};
	for (v3f &v : vertices) {
		switch (side) {
		case 0: turn_about_z(v, 90); break;
		case 1: turn_about_z(v, -90); break;
		case 2: break;
		case 3: turn_about_y(v, 180); break;
		case 4: turn_about_y(v, 90); break;
		case 5: turn_about_y(v, -90); break;
		case 6:
			turn_about_z(v, 90);
			turn_about_y(v, 90);
			break;
		case 7:
			turn_about_z(v, -90);
			turn_about_y(v, -90);
			break;
		}
	}
	drawQuad(tile, vertices, v3s16(0, 0, 0), 1.0f);
}

void MapblockMeshGenerator::drawAllfacesNode()
{
	u8 hidden = 0;
	if (node_features->visuals && node_features->visuals->allfaces_hide_own_kind) {
		const v3s16 p = block_origin + node_pos;
		for (int face = 0; face < 6; face++) {
			const MapNode n2 = m_indexed ? nodeAtIndex(m_node_index + m_face_steps[face])
					: input->getNode(p + tile_dirs[face]);
			if (n2.getContent() == node.getContent())
				hidden |= 1 << face;
		}
	}
	// Leaves and the like fill their node: inside a cell they are drawn as
	// the cubes are, from the tiles and light already worked out, unless
	// cracked (tiles of their own) or scaled.
	const bool light_deferred = std::exchange(m_light_deferred, false);
	if (m_indexed && node_pos != input->m_crack_pos &&
			node.getContent() < m_cube_tile_slots.size() &&
			std::fabs(node_features->visual_scale - 1.0f) <= 0.001f) {
		drawIndexedAllfaces(hidden, light_deferred);
		return;
	}
	if (light_deferred)
		prepareLight();
	TileSpec tiles[6];
	for (int face = 0; face < 6; face++)
		getNodeTile(node, node_pos, tile_dirs[face], input, tiles[face]);
	static const aabb3f k_allfaces_box(-5, -5, -5, 5, 5, 5);
	drawAutoLightedCuboid(k_allfaces_box, tiles, 6, nullptr, hidden);
}
