// Flowing liquids: a body whose top slopes between the levels of the liquid
// around it, whose sides show only where the neighbour is lower or not
// liquid at all, and whose surface texture runs the way the liquid flows.
#include <algorithm>
#include <cmath>

#include "client/mesh/mesh_collector.h"
#include "client/mesh/node_mesh_generator.h"
#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"

namespace
{

struct LiquidSideFace
{
	v3s16 dir;
	// The two base corners, 0 or 1 per axis.
	v3s16 p[2];
};

// The side faces in drawing order.
const LiquidSideFace k_liquid_side_faces[4] = {
	{v3s16(1, 0, 0), {v3s16(1, 0, 1), v3s16(1, 0, 0)}},
	{v3s16(-1, 0, 0), {v3s16(0, 0, 0), v3s16(0, 0, 1)}},
	{v3s16(0, 0, 1), {v3s16(0, 0, 1), v3s16(1, 0, 1)}},
	{v3s16(0, 0, -1), {v3s16(1, 0, 0), v3s16(0, 0, 0)}},
};

// Per side vertex: which base corner (u) and which edge (v: 1 lower, 0
// upper).
const u8 k_liquid_side_vertices[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// Per top vertex: the (x, z) corner whose level it takes.
const u8 k_liquid_top_corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// The liquid's reach in levels: a range of 0 would divide by zero and one
// past 8 has no levels to spread over.
f32 clamped_liquid_range(u8 range)
{
	return (f32)std::clamp<u8>(range, 1, 8);
}

v3f unit_tilt(f64 x, f64 z)
{
	const f64 len = std::sqrt(x * x + z * z + 1.0);
	return v3f((f32)(x / len), (f32)(1.0 / len), (f32)(z / len));
}

// A liquid whose other form names no registered node has the ignore id
// there; the ignore node (no data) must never pass for that liquid.
bool is_liquid_form(content_t c, const LiquidState &liquid)
{
	return c != CONTENT_IGNORE && (c == liquid.flowing_id || c == liquid.source_id);
}

bool stops_liquid_faces(const ContentFeatures &f)
{
	return f.drawtype == NDT_NORMAL || f.drawtype == NDT_PLANTLIKE_ROOTED;
}

} // namespace

TileSpec MapblockMeshGenerator::specialTile(u8 index) const
{
	TileSpec tile;
	if (!node_features->visuals || index >= 6)
		return tile;
	tile = node_features->visuals->special_tiles[index];
	const std::vector<video::SColor> *palette = node_features->visuals->palette;
	const bool has_crack = node_pos == input->m_crack_pos;
	for (TileLayer &layer : tile.layers) {
		if (layer.empty())
			continue;
		if (!layer.has_color) {
			if (palette && node.param2 < palette->size())
				layer.color = (*palette)[node.param2];
			else
				layer.color = node_features->color;
		}
		if (has_crack)
			layer.material_flags |= MATERIAL_FLAG_CRACK;
	}
	return tile;
}

void MapblockMeshGenerator::prepareLiquidNodeDrawing()
{
	liquid.top_tile = specialTile(0);
	liquid.side_tile = specialTile(1);
	liquid.flowing_id = node_features->liquid_alternative_flowing_id;
	liquid.source_id = node_features->liquid_alternative_source_id;

	const v3s16 p = block_origin + node_pos;
	const MapNode above = input->getNode(p + v3s16(0, 1, 0));
	const MapNode below = input->getNode(p + v3s16(0, -1, 0));
	const content_t c_above = above.getContent();
	const content_t c_below = below.getContent();
	liquid.top_is_same = is_liquid_form(c_above, liquid);
	liquid.draw_bottom = !is_liquid_form(c_below, liquid) &&
			!stops_liquid_faces(node_defs->get(below));

	if (!input->m_smooth_lighting) {
		const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
		u16 light = getInteriorLight(node, 0, node_defs);
		// A dark liquid under something lit (the air above a pond) shows
		// its surface in the light it is seen in.
		if (source == 0 && node_defs->get(above).paramtype == CPT_LIGHT)
			light = getInteriorLight(above, 0, node_defs);
		liquid.top_color = encode_light(light, source);
		flat_color = liquid.top_color;
	}
}

void MapblockMeshGenerator::getLiquidNeighborhood()
{
	const content_t range_from =
			liquid.flowing_id == CONTENT_IGNORE ? CONTENT_UNKNOWN : liquid.flowing_id;
	const f32 range = clamped_liquid_range(node_defs->get(range_from).liquid_range);
	const v3s16 p = block_origin + node_pos;
	for (int dz = -1; dz <= 1; dz++)
	for (int dx = -1; dx <= 1; dx++) {
		LiquidNeighbour &nb = liquid.neighbours[dz + 1][dx + 1];
		const v3s16 q = p + v3s16(dx, 0, dz);
		const MapNode n = input->getNode(q);
		nb = LiquidNeighbour();
		nb.content = n.getContent();
		if (nb.content == CONTENT_IGNORE)
			continue;
		if (nb.content == liquid.source_id) {
			nb.is_same = true;
			nb.level = 0.5f;
		} else if (nb.content == liquid.flowing_id) {
			nb.is_same = true;
			const f32 level = (f32)(n.param2 & LIQUID_LEVEL_MASK);
			const f32 lowest = 8.0f - range;
			const f32 above_lowest = level > lowest ? level - lowest : 0.0f;
			nb.level = (above_lowest + 0.5f) / range - 0.5f;
		}
		const content_t c_top = input->getNode(q + v3s16(0, 1, 0)).getContent();
		nb.top_is_same = is_liquid_form(c_top, liquid);
	}
}

f32 MapblockMeshGenerator::cornerLevel(int i, int k) const
{
	f32 sum = 0.0f;
	int count = 0;
	int air_count = 0;
	for (int dk = 0; dk < 2; dk++)
	for (int dj = 0; dj < 2; dj++) {
		const LiquidNeighbour &nb = liquid.neighbours[i + dk][k + dj];
		if (nb.content == CONTENT_IGNORE)
			continue;
		if (nb.top_is_same || nb.content == liquid.source_id)
			return 0.5f;
		if (nb.content == liquid.flowing_id) {
			sum += nb.level;
			count++;
		} else if (nb.content == CONTENT_AIR) {
			air_count++;
		}
	}
	// Open on two sides: the surface dips to the floor at the edge.
	if (air_count >= 2)
		return -0.48f;
	if (count > 0)
		return sum / count;
	return 0.0f;
}

void MapblockMeshGenerator::calculateCornerLevels()
{
	for (int i = 0; i < 2; i++)
	for (int k = 0; k < 2; k++)
		liquid.corner_levels[i][k] = cornerLevel(i, k);
}

void MapblockMeshGenerator::drawLiquidSides()
{
	const bool smooth = input->m_smooth_lighting;
	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
	for (const LiquidSideFace &face : k_liquid_side_faces) {
		const LiquidNeighbour &nb = liquid.neighbours[face.dir.Z + 1][face.dir.X + 1];
		// Beside the same liquid nothing shows, unless this column goes on
		// upward past a neighbour that does not.
		if (nb.is_same && (!liquid.top_is_same || nb.top_is_same))
			continue;
		if (stops_liquid_faces(node_defs->get(nb.content)))
			continue;

		video::S3DVertex vertices[4];
		for (int j = 0; j < 4; j++) {
			const u8 u = k_liquid_side_vertices[j][0];
			const u8 edge = k_liquid_side_vertices[j][1];
			const v3s16 &base = face.p[u];
			const f32 level = liquid.corner_levels[base.Z][base.X];
			v3f pos((base.X - 0.5f) * 10.0f, 0.0f, (base.Z - 0.5f) * 10.0f);
			f32 v;
			if (edge == 1) {
				pos.Y = nb.is_same ? level * 10.0f : -5.0f;
				v = 1.0f;
			} else if (liquid.top_is_same) {
				pos.Y = 5.0f;
				v = 0.0f;
			} else {
				pos.Y = level * 10.0f;
				// Cut at the surface, not squeezed into the lower height.
				v = 0.5f - level;
			}
			const video::SColor color =
					smooth ? smoothVertexColor(blendLight(pos), 0.0f, source) : flat_color;
			vertices[j] = video::S3DVertex(pos + node_origin,
					v3f(face.dir.X, face.dir.Y, face.dir.Z), color, v2f((f32)u, v));
		}
		appendQuadLayers(liquid.side_tile, vertices, quad_indices_02);
	}
}

void MapblockMeshGenerator::drawLiquidTop()
{
	static const v3f k_top_corners[4] = {
		v3f(-5, 0, 5), v3f(5, 0, 5), v3f(5, 0, -5), v3f(-5, 0, -5)};
	static const v2f k_top_uv[4] = {v2f(0, 1), v2f(1, 1), v2f(1, 0), v2f(0, 0)};
	const bool smooth = input->m_smooth_lighting;
	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);

	video::S3DVertex vertices[4];
	for (int j = 0; j < 4; j++) {
		v3f pos = k_top_corners[j];
		pos.Y = liquid.corner_levels[k_liquid_top_corners[j][1]][k_liquid_top_corners[j][0]] * 10.0f;
		vertices[j] = video::S3DVertex(pos, v3f(0, 0, 0), liquid.top_color, k_top_uv[j]);
	}
	if (input->m_water_reflections) {
		// Each corner leans by the levels of the four nodes around it, so
		// reflections bend smoothly across node borders.
		for (video::S3DVertex &vx : vertices) {
			const int xr = vx.Pos.X > 0 ? 1 : 0;
			const int zr = vx.Pos.Z > 0 ? 1 : 0;
			const f32 a = liquid.neighbours[zr][xr].level;
			const f32 b = liquid.neighbours[zr][xr + 1].level;
			const f32 c = liquid.neighbours[zr + 1][xr].level;
			const f32 d = liquid.neighbours[zr + 1][xr + 1].level;
			vx.Normal = unit_tilt((a + c - b - d) / 2.0f, (a + b - c - d) / 2.0f);
		}
	}
	if (smooth)
		for (video::S3DVertex &vx : vertices)
			vx.Color = smoothVertexColor(blendLight(vx.Pos), 0.0f, source);
	for (video::S3DVertex &vx : vertices)
		vx.Pos += node_origin;

	const f32(&cl)[2][2] = liquid.corner_levels;
	const f32 dx = (cl[0][0] + cl[1][0]) - (cl[0][1] + cl[1][1]);
	const f32 dz = (cl[0][0] + cl[0][1]) - (cl[1][0] + cl[1][1]);
	f32 c = 1.0f, s = 0.0f;
	if (dx * dx + dz * dz != 0.0f) {
		const f32 len = std::sqrt(dx * dx + dz * dz);
		c = dx / len;
		s = dz / len;
	}
	if (!input->m_water_reflections) {
		const v3f normal = unit_tilt(dx, dz);
		for (video::S3DVertex &vx : vertices)
			vx.Normal = normal;
	}

	// The texture continues across nodes flowing the same way.
	const f32 wx = (f32)(block_origin.X + node_pos.X);
	const f32 wz = (f32)(block_origin.Z + node_pos.Z);
	f32 tx = wz * c - wx * s;
	f32 ty = wz * s + wx * c;
	tx -= std::floor(tx);
	ty -= std::floor(ty);
	for (video::S3DVertex &vx : vertices) {
		const f32 u = vx.TCoords.X - 0.5f, v = vx.TCoords.Y - 0.5f;
		vx.TCoords = v2f(0.5f + u * c - v * s + tx, 0.5f + u * s + v * c + ty);
	}
	std::swap(vertices[0].TCoords, vertices[2].TCoords);

	appendQuadLayers(liquid.top_tile, vertices, quad_indices_02);
}

void MapblockMeshGenerator::drawLiquidBottom()
{
	static const v3f k_bottom_corners[4] = {
		v3f(-5, -5, -5), v3f(5, -5, -5), v3f(5, -5, 5), v3f(-5, -5, 5)};
	static const v2f k_bottom_uv[4] = {v2f(0, 0), v2f(1, 0), v2f(1, 1), v2f(0, 1)};
	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
	video::S3DVertex vertices[4];
	for (int j = 0; j < 4; j++) {
		const video::SColor color = input->m_smooth_lighting
				? smoothVertexColor(blendLight(k_bottom_corners[j]), 0.0f, source)
				: liquid.top_color;
		vertices[j] = video::S3DVertex(k_bottom_corners[j] + node_origin, v3f(0, 0, 0),
				color, k_bottom_uv[j]);
	}
	appendQuadLayers(liquid.top_tile, vertices, quad_indices_02);
}

void MapblockMeshGenerator::drawFlowingLiquidNode()
{
	prepareLiquidNodeDrawing();
	getLiquidNeighborhood();
	calculateCornerLevels();
	drawLiquidSides();
	if (!liquid.top_is_same)
		drawLiquidTop();
	if (liquid.draw_bottom)
		drawLiquidBottom();
}
