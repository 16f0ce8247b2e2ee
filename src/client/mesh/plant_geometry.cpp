// Plants and fire: quads standing inside the node. A plant's param2 picks
// how its quads cross, how wide and tall they are, how far they are turned
// and whether they are nudged aside by a fixed per-position random offset;
// a rooted plant stands on a solid cube, one node up. Fire leans its quads
// against whatever burns beside it, or hangs them from what burns above.
#include <algorithm>
#include <cmath>

#include "base/math/random.h"
#include "client/mesh/node_mesh_generator.h"
#include "client/mesh/vertex_light.h"
#include "world/nodes/light.h"

namespace
{

struct PlantQuad
{
	f32 turn;
	f32 offset;
	bool top_only;
};

struct PlantStyle
{
	int count;
	PlantQuad quads[4];
};

// By the low three bits of a meshoptions param2; 5..7 draw nothing.
const PlantStyle k_plant_styles[8] = {
	{2, {{46, 0, false}, {-44, 0, false}}},
	{2, {{91, 0, false}, {1, 0, false}}},
	{3, {{121, 0, false}, {241, 0, false}, {1, 0, false}}},
	{4, {{1, 2.5f, false}, {91, 2.5f, false}, {181, 2.5f, false}, {271, 2.5f, false}}},
	{4, {{1, -5, true}, {91, -5, true}, {181, -5, true}, {271, -5, true}}},
	{0, {}},
	{0, {}},
	{0, {}},
};

constexpr u8 k_meshoptions_random_offset = 8;
constexpr u8 k_meshoptions_scale = 16;
constexpr u8 k_meshoptions_random_vertical = 32;

// A value 0..15 from the generator.
s32 plant_random_step(PseudoRandom &rng)
{
	return rng.next() & 15;
}

// The node's position inside its map block: offsets repeat every block,
// whatever size of cell the block was meshed in.
v3s16 position_in_block(v3s16 world_pos)
{
	return v3s16(world_pos.X & 15, world_pos.Y & 15, world_pos.Z & 15);
}

// Fire counts what burns beside it: anything but air, ignore and itself.
bool fire_neighbour_counts(content_t neighbour, content_t self)
{
	return neighbour != CONTENT_AIR && neighbour != CONTENT_IGNORE && neighbour != self;
}

} // namespace

void MapblockMeshGenerator::drawPlantlikeQuad(const TileSpec &tile, f32 turn,
		f32 quad_offset, bool top_only)
{
	const f32 s = plant.scale;
	if (plant.random_vertical_offset) {
		const v3s16 p = position_in_block(block_origin + node_pos);
		PseudoRandom rng((s32)(((u32)p.Y << 24) | ((u32)p.X << 16) | ((u32)p.Z << 8) |
				plant.face_counter));
		plant.face_counter++;
		plant.offset.Y = (f32)(plant_random_step(rng) * 0.0625 * 0.125 * -10.0);
	}
	const f32 top = (f32)(-5.0 + 2.0 * s * (f64)plant.height);
	v3f vertices[4] = {v3f(-s, top, 0), v3f(s, top, 0), v3f(s, -5, 0), v3f(-s, -5, 0)};
	vertices[0].Z += quad_offset;
	vertices[1].Z += quad_offset;
	if (!top_only) {
		vertices[2].Z += quad_offset;
		vertices[3].Z += quad_offset;
	}
	const u8 side = wallSide();
	for (v3f &v : vertices) {
		turn_about_y(v, (f64)turn + plant.extra_turn);
		v += plant.offset;
		switch (side) {
		case 0:
			turn_about_x(v, 180);
			turn_about_y(v, 180);
			break;
		case 2: turn_about_z(v, 90); break;
		case 3:
			turn_about_z(v, -90);
			turn_about_x(v, 180);
			break;
		case 4:
			turn_about_x(v, -90);
			turn_about_z(v, 90);
			break;
		case 5:
			turn_about_x(v, 90);
			turn_about_z(v, 90);
			break;
		default: break;
		}
	}
	drawQuad(tile, vertices, v3s16(0, 0, 0), plant.height);
}

void MapblockMeshGenerator::drawPlantlike(const TileSpec &tile, bool rooted)
{
	plant = PlantState();
	plant.scale = 5.0f * node_features->visual_scale;
	const u8 param2 = node.param2;
	switch (node_features->paramtype2) {
	case CPT2_MESHOPTIONS:
		plant.draw_style = param2 & 7;
		if (param2 & k_meshoptions_scale)
			plant.scale = (f32)(plant.scale * 1.41421);
		if (param2 & k_meshoptions_random_offset) {
			const v3s16 p = position_in_block(block_origin + node_pos);
			PseudoRandom rng((s32)(((u32)p.Y << 16) | ((u32)p.X << 8) | (u32)p.Z));
			plant.offset.X = (f32)((plant_random_step(rng) * 0.0625 * 0.29 - 0.145) * 10.0);
			plant.offset.Z = (f32)((plant_random_step(rng) * 0.0625 * 0.29 - 0.145) * 10.0);
		}
		if (param2 & k_meshoptions_random_vertical)
			plant.random_vertical_offset = true;
		break;
	case CPT2_DEGROTATE:
		plant.extra_turn = 1.5f * (param2 >= 240 ? param2 - 240 : param2);
		break;
	case CPT2_COLORED_DEGROTATE: {
		const u8 steps = param2 & 31;
		plant.extra_turn = 1.5f * 10 * (steps >= 24 ? steps - 24 : steps);
		break;
	}
	case CPT2_LEVELED:
		plant.height = (f32)(param2 * 0.0625);
		break;
	default:
		break;
	}

	if (rooted) {
		const u8 side = wallSide();
		if (side >= 2 && side <= 5) {
			plant.offset.X -= 10.0f;
			plant.offset.Y = 10.0f;
		} else if (side == 0) {
			plant.offset.Y = 20.0f;
		}
	}

	const PlantStyle &style = k_plant_styles[plant.draw_style & 7];
	for (int i = 0; i < style.count; i++)
		drawPlantlikeQuad(tile, style.quads[i].turn, style.quads[i].offset,
				style.quads[i].top_only);
}

void MapblockMeshGenerator::drawPlantlikeNode()
{
	if (!visualScaleDrawable())
		return;
	TileSpec tile;
	getNodeTileN(node, node_pos, 0, input, tile);
	drawPlantlike(tile, false);
}

void MapblockMeshGenerator::drawPlantlikeRootedNode()
{
	drawSolidNode(CubeForm::Solid);
	if (!visualScaleDrawable())
		return;
	TileSpec tile = specialTile(0);
	// The crack goes on the top layer only, and only where there is one.
	const bool cracked = node_pos == input->m_crack_pos;
	for (TileLayer &layer : tile.layers)
		layer.material_flags &= ~MATERIAL_FLAG_CRACK;
	if (cracked) {
		for (int i = MAX_TILE_LAYERS - 1; i >= 0; i--) {
			if (!tile.layers[i].empty()) {
				tile.layers[i].material_flags |= MATERIAL_FLAG_CRACK;
				break;
			}
		}
	}

	node_origin.Y += 10.0f;
	node_pos.Y += 1;
	if (input->m_smooth_lighting) {
		getSmoothLightFrame();
	} else {
		const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
		flat_color = encode_light(
				getInteriorLight(input->getNode(block_origin + node_pos), 0, node_defs),
				source);
	}
	drawPlantlike(tile, true);
	node_pos.Y -= 1;
}

void MapblockMeshGenerator::drawFirelikeQuad(const TileSpec &tile, f32 s, f32 turn,
		f32 opening, f32 offset_h, f32 offset_v)
{
	v3f vertices[4] = {v3f(-s, -5 + 2 * s, 0), v3f(s, -5 + 2 * s, 0), v3f(s, -5, 0),
		v3f(-s, -5, 0)};
	for (v3f &v : vertices) {
		turn_about_x(v, opening);
		v.Z += offset_h;
		turn_about_y(v, turn);
		v.Y += offset_v;
	}
	drawQuad(tile, vertices, v3s16(0, 0, 0), 1.0f);
}

void MapblockMeshGenerator::drawFirelikeNode()
{
	if (!visualScaleDrawable())
		return;
	TileSpec tile;
	getNodeTileN(node, node_pos, 0, input, tile);
	const f32 s = 5.0f * node_features->visual_scale;
	const v3s16 p = block_origin + node_pos;
	const content_t self = node.getContent();
	auto counts = [&](v3s16 dir) {
		return fire_neighbour_counts(input->getNode(p + dir).getContent(), self);
	};
	const bool below = counts(v3s16(0, -1, 0));
	const bool above = counts(v3s16(0, 1, 0));
	const bool side_counts[4] = {counts(v3s16(0, 0, 1)), counts(v3s16(-1, 0, 0)),
		counts(v3s16(0, 0, -1)), counts(v3s16(1, 0, 0))};
	const bool any = below || above || side_counts[0] || side_counts[1] || side_counts[2] ||
			side_counts[3];
	// On the ground or burning alone: the fire stands up. Only something
	// above: it hangs from the ceiling.
	const bool basic = below || !any;
	const bool bottom = above;
	for (int i = 0; i < 4; i++) {
		const f32 turn = 90.0f * i;
		if (basic || side_counts[i])
			drawFirelikeQuad(tile, s, turn, -10, 4, 0);
		else if (bottom)
			drawFirelikeQuad(tile, s, turn, 70, 4.7f, 4.84f);
	}
	if (basic) {
		drawFirelikeQuad(tile, s, 45, 0, 0, 0);
		drawFirelikeQuad(tile, s, -45, 0, 0, 0);
	}
}
