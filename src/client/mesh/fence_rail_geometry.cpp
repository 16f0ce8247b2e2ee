// Fences and rails, shaped by their horizontal neighbours: a fence post
// with bars towards the fences at +x and +z (the fences at -x and -z draw
// the bars on that side); a rail as one flat or sloped quad whose texture
// (straight, curved, junction, cross) and turn follow the rails around it.
#include <cmath>
#include <string>

#include "client/mesh/node_mesh_generator.h"
#include "world/common/itemgroup.h"

namespace
{

const aabb3f k_fence_post(-1.25f, -5, -1.25f, 1.25f, 5, 1.25f);
const f32 k_fence_post_uv[24] = {
	0.375f, 0.375f, 0.625f, 0.625f,
	0.375f, 0.375f, 0.625f, 0.625f,
	0, 0, 0.25f, 1,
	0.25f, 0, 0.5f, 1,
	0.5f, 0, 0.75f, 1,
	0.75f, 0, 1, 1,
};

// The bars reach from the post into the neighbour, up to its post.
const aabb3f k_fence_bars_x[2] = {
	aabb3f(1.25f, 1.875f, -0.625f, 8.75f, 3.125f, 0.625f),
	aabb3f(1.25f, -3.125f, -0.625f, 8.75f, -1.875f, 0.625f),
};
const f32 k_fence_bar_x_uv[24] = {
	0, 0.125f, 1, 0.25f,
	0, 0.25f, 1, 0.375f,
	0.375f, 0.375f, 0.5f, 0.5f,
	0.625f, 0.625f, 0.75f, 0.75f,
	0, 0.5f, 1, 0.625f,
	0, 0.875f, 1, 1,
};
const aabb3f k_fence_bars_z[2] = {
	aabb3f(-0.625f, 1.875f, 1.25f, 0.625f, 3.125f, 8.75f),
	aabb3f(-0.625f, -3.125f, 1.25f, 0.625f, -1.875f, 8.75f),
};
const f32 k_fence_bar_z_uv[24] = {
	0.1875f, 0.0625f, 0.3125f, 0.3125f,
	0.25f, 0.0625f, 0.375f, 0.3125f,
	0, 0.5625f, 1, 0.6875f,
	0, 0.375f, 1, 0.5f,
	0.375f, 0.375f, 0.5f, 0.5f,
	0.625f, 0.625f, 0.75f, 0.75f,
};

// The group whose equal ratings let rails of different types connect.
const std::string k_raillike_group = "connect_to_raillike";

// The horizontal directions in the bit order of a rail's connection code,
// with the turn a rail sloping up that way gets.
struct RailDirection
{
	v3s16 dir;
	f32 slope_turn;
};
const RailDirection k_rail_directions[4] = {
	{v3s16(0, 0, 1), 0},
	{v3s16(0, 0, -1), 180},
	{v3s16(-1, 0, 0), 90},
	{v3s16(1, 0, 0), -90},
};

enum RailTile : u8
{
	RAIL_STRAIGHT = 0,
	RAIL_CURVED = 1,
	RAIL_JUNCTION = 2,
	RAIL_CROSS = 3,
};

struct RailKind
{
	RailTile tile;
	f32 turn;
};
// By connection code: bit 0 z+, bit 1 z-, bit 2 x-, bit 3 x+.
const RailKind k_rail_kinds[16] = {
	{RAIL_STRAIGHT, 0},
	{RAIL_STRAIGHT, 0},
	{RAIL_STRAIGHT, 0},
	{RAIL_STRAIGHT, 0},
	{RAIL_STRAIGHT, 90},
	{RAIL_CURVED, 180},
	{RAIL_CURVED, 270},
	{RAIL_JUNCTION, 180},
	{RAIL_STRAIGHT, 90},
	{RAIL_CURVED, 90},
	{RAIL_CURVED, 0},
	{RAIL_JUNCTION, 0},
	{RAIL_STRAIGHT, 90},
	{RAIL_JUNCTION, 90},
	{RAIL_JUNCTION, 270},
	{RAIL_CROSS, 0},
};

// A sixty-fourth of the node above the face the rail lies on.
constexpr f32 k_rail_low = -4.84375f;
constexpr f32 k_rail_high = 5.15625f;

} // namespace

void MapblockMeshGenerator::drawFencelikeNode()
{
	TileSpec tile;
	getNodeTileN(node, node_pos, 0, input, tile);
	// No part of a fence shows the crack.
	for (TileLayer &layer : tile.layers)
		layer.material_flags &= ~MATERIAL_FLAG_CRACK;

	TileSpec post_tile = tile;
	post_tile.rotation = 1;
	drawAutoLightedCuboid(k_fence_post, &post_tile, 1, k_fence_post_uv, 0);

	const v3s16 p = block_origin + node_pos;
	// Any fence connects, whatever its node type.
	auto is_fence = [&](v3s16 dir) {
		return node_defs->get(input->getNode(p + dir)).drawtype == NDT_FENCELIKE;
	};
	if (is_fence(v3s16(1, 0, 0)))
		for (const aabb3f &bar : k_fence_bars_x)
			drawAutoLightedCuboid(bar, &tile, 1, k_fence_bar_x_uv, 0);
	if (is_fence(v3s16(0, 0, 1)))
		for (const aabb3f &bar : k_fence_bars_z)
			drawAutoLightedCuboid(bar, &tile, 1, k_fence_bar_z_uv, 0);
}

bool MapblockMeshGenerator::isSameRail(v3s16 offset) const
{
	const MapNode n2 = input->getNode(block_origin + node_pos + offset);
	if (n2.getContent() == node.getContent())
		return true;
	const ContentFeatures &f2 = node_defs->get(n2);
	return f2.drawtype == NDT_RAILLIKE && itemgroup_get(f2.groups, k_raillike_group) == rail_group;
}

void MapblockMeshGenerator::drawRaillikeNode()
{
	rail_group = itemgroup_get(node_features->groups, k_raillike_group);
	const v3s16 up(0, 1, 0);
	bool sloped = false;
	f32 turn = 0;
	u8 code = 0;
	for (int i = 0; i < 4; i++) {
		const v3s16 &dir = k_rail_directions[i].dir;
		const bool above = isSameRail(dir + up);
		if (above) {
			// A later direction overrides an earlier one.
			sloped = true;
			turn = k_rail_directions[i].slope_turn;
		}
		if (above || isSameRail(dir) || isSameRail(dir - up))
			code |= 1 << i;
	}
	u8 tile_index = RAIL_STRAIGHT;
	if (!sloped) {
		tile_index = k_rail_kinds[code].tile;
		turn = k_rail_kinds[code].turn;
	}

	TileSpec tile;
	getNodeTileN(node, node_pos, tile_index, input, tile);
	for (TileLayer &layer : tile.layers)
		layer.material_flags &= ~MATERIAL_FLAG_BACKFACE_CULLING;

	const f32 h = sloped ? k_rail_high : k_rail_low;
	v3f vertices[4] = {v3f(-5, h, 5), v3f(5, h, 5), v3f(5, k_rail_low, -5),
		v3f(-5, k_rail_low, -5)};
	if (turn != 0)
		for (v3f &v : vertices)
			turn_about_y(v, turn);
	drawQuad(tile, vertices, v3s16(0, 0, 0), 1.0f);
}
