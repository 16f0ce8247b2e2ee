// Cubes, boxes and quads: the faces of normal and liquid-source nodes
// culled against their neighbours, and the box and quad primitives every
// other draw type builds its geometry from.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>

#include "base/system/log.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/node_mesh_generator.h"
#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"

const v3s16 tile_dirs[6] = {
	v3s16(0, 1, 0),
	v3s16(0, -1, 0),
	v3s16(1, 0, 0),
	v3s16(-1, 0, 0),
	v3s16(0, 0, 1),
	v3s16(0, 0, -1),
};

const u8 light_indices[6][4] = {
	{3, 7, 6, 2},
	{0, 4, 5, 1},
	{6, 7, 5, 4},
	{3, 2, 0, 1},
	{7, 3, 1, 5},
	{2, 6, 4, 0},
};

const u16 quad_indices_02[6] = {0, 1, 2, 2, 3, 0};
const u16 quad_indices_13[6] = {0, 1, 3, 3, 1, 2};

// The two world axes (0 x, 1 y, 2 z) a face's texture u and v run along.
static const u8 k_face_texture_axes[6][2] = {
	{0, 2},
	{0, 2},
	{2, 1},
	{2, 1},
	{0, 1},
	{0, 1},
};

// apply_face_shading_factor for a colour of three equal channels, as
// encode_light makes them: one channel shaded, the same value set to all.
static inline void shade_grey(video::SColor &color, f32 factor)
{
	if (factor < 0.0f)
		return;
	const u32 v = (u32)std::clamp<f32>(std::floor(color.getRed() * factor + 0.5f), 0.0f, 255.0f);
	color.setRed(v);
	color.setGreen(v);
	color.setBlue(v);
}

// The same from a table of the shaded value of every channel value.
static inline void shade_grey(video::SColor &color, const u8 *shade)
{
	const u32 v = shade[color.getRed()];
	color.color = (color.color & 0xFF000000u) | v << 16 | v << 8 | v;
}

static s16 axis_of(const v3s16 &p, u8 axis)
{
	return axis == 0 ? p.X : axis == 1 ? p.Y : p.Z;
}

// The corner bit (light_dirs) of each face's axis: seen from the
// neighbour in front, a solid face's corners lie on the near side.
static const u8 k_face_axis_bit[6] = {2, 2, 4, 4, 1, 1};

// The facing group (FACING_UNKNOWN's order) of each face direction: a cube
// face is drawn winding outward along its normal.
static const u8 k_face_facing[6] = {2, 3, 0, 1, 4, 5};

static const f32 k_whole_texture[24] = {
	0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};

void setupCuboidFace(const core::aabbox3d<f32> &box, const f32 *r, const TileSpec &tile,
		v3s16 pos, int face, video::S3DVertex *out)
{
	const v2f uv[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
	// A world-aligned tile spans scale nodes; scale 0 from a damaged
	// definition would divide by zero and is read as 1.
	const s32 scale = std::max<s32>(1, tile.layers[0].scale);
	f32 du = 0.0f, dv = 0.0f;
	if (tile.world_aligned) {
		auto wrapped = [scale](s16 c) { return (f32)(((c % scale) + scale) % scale); };
		du = wrapped(axis_of(pos, k_face_texture_axes[face][0]));
		dv = wrapped(axis_of(pos, k_face_texture_axes[face][1]));
	}
	const v3f normal(tile_dirs[face].X, tile_dirs[face].Y, tile_dirs[face].Z);
	for (int j = 0; j < 4; j++) {
		f32 u = uv[j].X, t = uv[j].Y;
		switch (tile.rotation) {
		case 1: std::tie(u, t) = std::make_pair(1.0f - t, u); break;
		case 2: std::tie(u, t) = std::make_pair(1.0f - u, 1.0f - t); break;
		case 3: std::tie(u, t) = std::make_pair(t, 1.0f - u); break;
		default: break;
		}
		if (tile.world_aligned) {
			if (face == 1) {
				u += du;
				t += dv;
			} else {
				t += scale - 1 - dv;
				u += (face == 3 || face == 4) ? scale - 1 - du : du;
			}
			u *= 1.0f / scale;
			t *= 1.0f / scale;
		}
		// The vertex sits on the box corner whose light it takes.
		const u8 k = light_indices[face][j];
		const v3f corner(k & 4 ? box.MaxEdge.X : box.MinEdge.X,
				k & 2 ? box.MaxEdge.Y : box.MinEdge.Y, k & 1 ? box.MaxEdge.Z : box.MinEdge.Z);
		out[j] = video::S3DVertex(corner, normal, video::SColor(0), v2f(u, t));
	}
}

std::array<video::S3DVertex, 24> setupCuboidVertices(const core::aabbox3d<f32> &box,
		const f32 *txc, const TileSpec *tiles, int tile_count, v3s16 pos, u8 skip)
{
	if (!txc)
		txc = k_whole_texture;
	std::array<video::S3DVertex, 24> v;
	for (int face = 0; face < 6; face++)
		if (!(skip & (1 << face)))
			setupCuboidFace(box, txc + face * 4, tiles[std::min(face, tile_count - 1)], pos,
					face, &v[face * 4]);
	return v;
}

video::SColor MapblockMeshGenerator::faceColor(video::SColor light_color,
		const v3f &normal) const
{
	if (node_features->light_source == 0)
		applyFacesShading(light_color, normal);
	return light_color;
}

void MapblockMeshGenerator::appendQuadLayers(const TileSpec &tile,
		const video::S3DVertex *vertices, const u16 *indices)
{
	for (u8 layernum = 0; layernum < MAX_TILE_LAYERS; layernum++) {
		const TileLayer &layer = tile.layers[layernum];
		if (!layer.empty())
			output->append(layer, vertices, 4, indices, 6, layernum);
	}
}

bool MapblockMeshGenerator::isSameLiquid(const ContentFeatures &f) const
{
	const ContentFeatures &self = *node_features;
	return (f.drawtype == NDT_LIQUID || f.drawtype == NDT_FLOWINGLIQUID) &&
			(self.drawtype == NDT_LIQUID || self.drawtype == NDT_FLOWINGLIQUID) &&
			f.liquid_alternative_flowing_id == self.liquid_alternative_flowing_id &&
			f.liquid_alternative_source_id == self.liquid_alternative_source_id;
}

// A waving liquid surface shows its top wherever the water could be seen
// moving: beside the node above, one side open to something not solid.
bool MapblockMeshGenerator::wavingLiquidTopOpen() const
{
	const v3s16 above = block_origin + node_pos + v3s16(0, 1, 0);
	if (isSameLiquid(node_defs->get(input->getNode(above))))
		return false;
	static const v3s16 k_sides[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
	for (const v3s16 &side : k_sides) {
		const ContentFeatures &f = node_defs->get(input->getNode(above + side));
		bool closed;
		switch (f.drawtype) {
		case NDT_NORMAL:
		case NDT_LIQUID:
		case NDT_PLANTLIKE_ROOTED:
		case NDT_GLASSLIKE:
		case NDT_ALLFACES:
		case NDT_ALLFACES_OPTIONAL:
		case NDT_GLASSLIKE_FRAMED:
		case NDT_GLASSLIKE_FRAMED_OPTIONAL:
			closed = true;
			break;
		case NDT_FLOWINGLIQUID:
			closed = isSameLiquid(f);
			break;
		default:
			closed = false;
		}
		if (!closed)
			return true;
	}
	return false;
}

void MapblockMeshGenerator::drawSolidNode(CubeForm form)
{
	const content_t self = node.getContent();
	const v3s16 p = block_origin + node_pos;
	const bool smooth = input->m_smooth_lighting;
	MapNode neighbours[6];
	u8 drawn = 0;
	u8 culled_backfaces = 0;
	for (int face = 0; face < 6; face++) {
		const MapNode n2 = m_indexed ? nodeAtIndex(m_node_index + m_face_steps[face])
				: input->getNode(p + tile_dirs[face]);
		const content_t c2 = n2.getContent();
		if (c2 == self || c2 == CONTENT_IGNORE)
			continue;
		const ContentFeatures &f2 = node_defs->get(n2);
		bool backface_culling = false;
		if (form == CubeForm::Solid) {
			if (hidesSolidCubeFace(c2, f2))
				continue;
			backface_culling = true;
		} else if (face == 0 && node_features->waving == 3 && input->m_waving_water &&
				wavingLiquidTopOpen()) {
			// Drawn as it is: the surface waves above its neighbours.
		} else if (c2 == CONTENT_AIR) {
			// Open to the air: seen from both sides.
		} else if (f2.drawtype == NDT_NORMAL || f2.drawtype == NDT_PLANTLIKE_ROOTED ||
				isSameLiquid(f2)) {
			continue;
		} else {
			switch (f2.drawtype) {
			case NDT_LIQUID:
			case NDT_GLASSLIKE:
			case NDT_ALLFACES:
			case NDT_ALLFACES_OPTIONAL:
			case NDT_GLASSLIKE_FRAMED:
			case NDT_GLASSLIKE_FRAMED_OPTIONAL:
				backface_culling = true;
				break;
			default:
				break;
			}
		}
		neighbours[face] = n2;
		drawn |= 1 << face;
		if (backface_culling)
			culled_backfaces |= 1 << face;
	}
	// Most nodes of a cell are buried: nothing past this point for them.
	if (!drawn)
		return;
	// The one cracked node takes the general path: its tiles are its own;
	// so does an id past the definitions, which has no table entry.
	if (m_indexed && node_pos != input->m_crack_pos &&
			self < m_cube_tile_slots.size()) {
		drawIndexedCube(form, drawn, culled_backfaces);
		return;
	}

	TileSpec tiles[6];
	for (int face = 0; face < 6; face++) {
		if (!(drawn & (1 << face)))
			continue;
		getNodeTile(node, node_pos, tile_dirs[face], input, tiles[face]);
		if (culled_backfaces & (1 << face))
			for (TileLayer &layer : tiles[face].layers)
				layer.material_flags |= MATERIAL_FLAG_BACKFACE_CULLING;
	}

	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
	const core::aabbox3d<f32> box(node_origin - v3f(5, 5, 5), node_origin + v3f(5, 5, 5));
	std::array<video::S3DVertex, 24> vertices =
			setupCuboidVertices(box, nullptr, tiles, 6, node_pos, (u8)~drawn);
	for (int face = 0; face < 6; face++) {
		if (!(drawn & (1 << face)))
			continue;
		video::S3DVertex *quad = &vertices[face * 4];
		const u16 *indices = quad_indices_02;
		// A cube face's vertices share its normal: one shading factor.
		const f32 shading = node_features->light_source == 0
				? face_shading_factor(quad[0].Normal) : -1.0f;
		if (smooth) {
			LightPair corners[4];
			for (int j = 0; j < 4; j++) {
				const u8 k = light_indices[face][j];
				const v3s16 &corner = light_dirs[k];
				if (!m_indexed)
					corners[j] = form == CubeForm::Solid
							? solidCornerLight(p, tile_dirs[face], corner, input)
							: transparentCornerLight(p, corner, input);
				else if (form == CubeForm::Solid)
					corners[j] = indexedCornerLight(m_light_index + m_light_face_steps[face],
							k ^ k_face_axis_bit[face]);
				else
					corners[j] = indexedCornerLight(m_light_index, k);
				quad[j].Color = encode_light(corners[j], source);
				apply_face_shading_factor(quad[j].Color, shading);
			}
			indices = choose_quad_diagonal(corners);
		} else {
			const LightPair light(faceLight(node, neighbours[face], node_defs));
			const video::SColor c = faceColor(encode_light(light, source), quad[0].Normal);
			for (int j = 0; j < 4; j++)
				quad[j].Color = c;
		}
		appendQuadLayers(tiles[face], quad, indices);
	}
}

MapblockMeshGenerator::CubeTiles &MapblockMeshGenerator::findCubeTiles()
{
	const content_t c = node.getContent();
	const ContentFeatures &f = *node_features;
	// Tiles depend on param2 through the palette or the facedir alone.
	const bool by_palette = f.visuals && f.visuals->palette;
	const u16 key = by_palette ? node.param2 : tile_facedir(node, f.paramtype2);
	u32 &slot = m_cube_tile_slots[c];
	if (slot) {
		CubeTiles &entry = m_cube_tiles[slot - 1];
		if (entry.key == key)
			return entry;
		entry = CubeTiles();
	} else {
		m_cube_tiles.emplace_back();
		slot = (u32)m_cube_tiles.size();
	}
	CubeTiles &entry = m_cube_tiles[slot - 1];
	entry.key = key;
	entry.same_for_every_param2 = !by_palette;
	for (u32 param2 = 0; param2 < 256 && entry.same_for_every_param2; param2++)
		entry.same_for_every_param2 = tile_facedir(MapNode(c, 0, (u8)param2), f.paramtype2) == key;
	for (int face = 0; face < 6; face++) {
		getNodeTile(node, node_pos, tile_dirs[face], input, entry.tiles[face][0]);
		entry.tiles[face][1] = entry.tiles[face][0];
		for (TileLayer &layer : entry.tiles[face][1].layers)
			layer.material_flags |= MATERIAL_FLAG_BACKFACE_CULLING;
		entry.world_aligned[face] = entry.tiles[face][0].world_aligned;
		video::S3DVertex quad[4];
		setupCuboidFace(core::aabbox3d<f32>(-5, -5, -5, 5, 5, 5), k_whole_texture + face * 4,
				entry.tiles[face][0], v3s16(0, 0, 0), face, quad);
		for (int j = 0; j < 4; j++)
			entry.uv[face][j] = quad[j].TCoords;
	}
	return entry;
}

void MapblockMeshGenerator::setupCubeFace(const CubeTiles &cube, int face, int culled,
		video::S3DVertex *quad) const
{
	const core::aabbox3d<f32> box(node_origin - v3f(5, 5, 5), node_origin + v3f(5, 5, 5));
	if (cube.world_aligned[face]) {
		setupCuboidFace(box, k_whole_texture + face * 4, cube.tiles[face][culled], node_pos,
				face, quad);
		return;
	}
	const v3f normal(tile_dirs[face].X, tile_dirs[face].Y, tile_dirs[face].Z);
	for (int j = 0; j < 4; j++) {
		const u8 k = light_indices[face][j];
		const v3f corner(k & 4 ? box.MaxEdge.X : box.MinEdge.X,
				k & 2 ? box.MaxEdge.Y : box.MinEdge.Y, k & 1 ? box.MaxEdge.Z : box.MinEdge.Z);
		quad[j] = video::S3DVertex(corner, normal, video::SColor(0), cube.uv[face][j]);
	}
}

// The corners of a whole node about its centre, in light_dirs order.
static const v3f k_node_corners[8] = {
	v3f(-5, -5, -5), v3f(-5, -5, 5), v3f(-5, 5, -5), v3f(-5, 5, 5),
	v3f(5, -5, -5), v3f(5, -5, 5), v3f(5, 5, -5), v3f(5, 5, 5),
};

// A face's farthest corner from the centre, from its coordinates per
// axis: the four corners take every pair of the two axes along the face,
// and a rounded sum never falls as a term grows, so the sum of each axis's
// greatest square is the greatest of the four sums, to the bit.
inline f32 MapblockMeshGenerator::cubeFaceRadiusSq(int face) const
{
	const v3f near_side = node_origin + k_node_corners[0] - output->m_center;
	const v3f far_side = node_origin + k_node_corners[7] - output->m_center;
	auto axis_sq = [](s16 dir, f32 lo, f32 hi) {
		return dir ? (dir > 0 ? hi * hi : lo * lo) : std::max(lo * lo, hi * hi);
	};
	return axis_sq(tile_dirs[face].X, near_side.X, far_side.X) +
			axis_sq(tile_dirs[face].Y, near_side.Y, far_side.Y) +
			axis_sq(tile_dirs[face].Z, near_side.Z, far_side.Z);
}

// The face toward the farther side of each axis sums the same terms in
// the same order: the greatest of the six faces' values, to the bit.
inline f32 MapblockMeshGenerator::wholeNodeRadiusSq() const
{
	const v3f near_side = node_origin + k_node_corners[0] - output->m_center;
	const v3f far_side = node_origin + k_node_corners[7] - output->m_center;
	auto axis_sq = [](f32 lo, f32 hi) { return std::max(lo * lo, hi * hi); };
	return axis_sq(near_side.X, far_side.X) + axis_sq(near_side.Y, far_side.Y) +
			axis_sq(near_side.Z, far_side.Z);
}

void MapblockMeshGenerator::drawIndexedCube(CubeForm form, u8 drawn, u8 culled_backfaces)
{
	CubeTiles &cube = cubeTiles();
	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
	const bool shaded = node_features->light_source == 0;
	const bool smooth = input->m_smooth_lighting;
	// Each face with its direction as a constant: its corners, normal and
	// facing are then folded into the code instead of looked up.
	auto draw_face = [&]<int face>() {
		if (!(drawn & (1 << face)))
			return;
		const int culled = (culled_backfaces >> face) & 1;
		const u16 *indices = quad_indices_02;
		const u8 *shade = m_face_shade[shaded ? face : 6].data();
		video::SColor colors[4];
		if (smooth) {
			LightPair corners[4];
			faceCornerLight(m_light_index,
					m_face_light_steps[face][form == CubeForm::Solid ? 0 : 1], corners);
			for (int j = 0; j < 4; j++) {
				colors[j] = encode_light(corners[j], source);
				shade_grey(colors[j], shade);
			}
			indices = choose_quad_diagonal(corners);
		} else {
			const MapNode n2 = nodeAtIndex(m_node_index + m_face_steps[face]);
			const LightPair light(faceLight(node, n2, node_defs));
			video::SColor c = encode_light(light, source);
			shade_grey(c, shade);
			for (int j = 0; j < 4; j++)
				colors[j] = c;
		}
		appendCubeFace(cube, face, culled, colors, indices, cubeFaceRadiusSq(face));
	};
	draw_face.template operator()<0>();
	draw_face.template operator()<1>();
	draw_face.template operator()<2>();
	draw_face.template operator()<3>();
	draw_face.template operator()<4>();
	draw_face.template operator()<5>();
}

void MapblockMeshGenerator::appendCubeFace(CubeTiles &cube, int face, int culled,
		const video::SColor *colors, const u16 *indices, f32 radius_sq)
{
	const TileSpec &tile = cube.tiles[face][culled];
	u32 (&buffer_hints)[MAX_TILE_LAYERS] = cube.buffer_hints[face][culled];
	if (cube.world_aligned[face]) {
		// Texture coordinates that follow the node's place: the general
		// face set-up.
		video::S3DVertex quad[4];
		setupCubeFace(cube, face, culled, quad);
		for (int j = 0; j < 4; j++)
			quad[j].Color = colors[j];
		for (u8 layernum = 0; layernum < MAX_TILE_LAYERS; layernum++) {
			const TileLayer &layer = tile.layers[layernum];
			if (layer.empty())
				continue;
			PreMeshBuffer &b = output->bufferFor(layer, layernum, 4, buffer_hints[layernum]);
			output->appendQuad(b, quad, indices, layer.texture_layer_idx, k_face_facing[face]);
		}
		return;
	}
	// The vertex sits on the node corner whose light it takes.
	v3f positions[4];
	for (int j = 0; j < 4; j++)
		positions[j] = node_origin + k_node_corners[light_indices[face][j]];
	const v3f normal(tile_dirs[face].X, tile_dirs[face].Y, tile_dirs[face].Z);
	for (u8 layernum = 0; layernum < MAX_TILE_LAYERS; layernum++) {
		const TileLayer &layer = tile.layers[layernum];
		if (layer.empty())
			continue;
		PreMeshBuffer &b = output->bufferFor(layer, layernum, 4, buffer_hints[layernum]);
		output->appendQuad(b, positions, normal, cube.uv[face], colors, indices,
				layer.texture_layer_idx, k_face_facing[face], radius_sq);
	}
}

void MapblockMeshGenerator::drawIndexedAllfaces(u8 hidden, bool corners_from_table)
{
	CubeTiles &cube = cubeTiles();
	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
	const bool shaded = node_features->light_source == 0;
	// Every face drawn: the node's farthest corner is on one of them.
	const f32 node_radius_sq = hidden ? 0.0f : wholeNodeRadiusSq();
	auto radius_sq = [&](int face) { return hidden ? cubeFaceRadiusSq(face) : node_radius_sq; };
	if (!input->m_smooth_lighting) {
		for (int face = 0; face < 6; face++) {
			if (hidden & (1 << face))
				continue;
			video::SColor c = flat_color;
			shade_grey(c, m_face_shade[shaded ? face : 6].data());
			const video::SColor colors[4] = {c, c, c, c};
			appendCubeFace(cube, face, 0, colors, quad_indices_02, radius_sq(face));
		}
		return;
	}
	// The box is the whole node: its vertices sit on the corners and take
	// them as they are; the top face takes the sunlight boost. A corner
	// is sunlit when it or the corner straight above or below it has
	// full daylight.
	LightPair corner_light[8];
	if (corners_from_table) {
		// The node's top and bottom faces hold its eight corners.
		for (int face = 0; face < 2; face++) {
			LightPair four[4];
			faceCornerLight(m_light_index, m_face_light_steps[face][1], four);
			for (int j = 0; j < 4; j++)
				corner_light[light_indices[face][j]] = four[j];
		}
	} else {
		for (int k = 0; k < 8; k++)
			corner_light[k] = LightPair((u8)light_frame.day[k], (u8)light_frame.night[k]);
	}
	AllfacesColors &made = m_allfaces_colors;
	if (!made.valid || made.source != source || made.shaded != shaded ||
			std::memcmp(made.corners, corner_light, sizeof(corner_light)) != 0) {
		// Each corner's light encoded once for the three faces that meet
		// there.
		video::SColor corner_color[8];
		bool sunlit[8];
		for (int k = 0; k < 8; k++) {
			corner_color[k] = encode_light(corner_light[k], source);
			sunlit[k] = corners_from_table ? corner_light[k].lightDay == 255 ||
							corner_light[k ^ 2].lightDay == 255
					: light_frame.sunlight[k];
		}
		for (int face = 0; face < 6; face++) {
			const u8 *shade = m_face_shade[shaded ? face : 6].data();
			LightPair corners[4];
			for (int j = 0; j < 4; j++) {
				const u8 k = light_indices[face][j];
				video::SColor &color = made.colors[face][j];
				if (face == 0 && sunlit[k]) {
					corners[j] = LightPair((u8)255, corner_light[k].lightNight);
					color = encode_light(corners[j], source);
				} else {
					corners[j] = corner_light[k];
					color = corner_color[k];
				}
				shade_grey(color, shade);
			}
			made.indices[face] = choose_quad_diagonal(corners);
		}
		std::memcpy(made.corners, corner_light, sizeof(corner_light));
		made.source = source;
		made.shaded = shaded;
		made.valid = true;
	}
	// Each face with its direction as a constant: its corners, normal and
	// facing are then folded into the code instead of looked up.
	auto append = [&]<int face>() {
		if (!(hidden & (1 << face)))
			appendCubeFace(cube, face, 0, made.colors[face], made.indices[face],
					radius_sq(face));
	};
	append.template operator()<0>();
	append.template operator()<1>();
	append.template operator()<2>();
	append.template operator()<3>();
	append.template operator()<4>();
	append.template operator()<5>();
}

const u16 *choose_quad_diagonal(const LightPair corners[4])
{
	auto diff = [&](int a, int b) {
		return std::abs((int)corners[a].lightDay - corners[b].lightDay) +
				std::abs((int)corners[a].lightNight - corners[b].lightNight);
	};
	// Split along the diagonal whose ends differ less, so the light does
	// not fold along the brighter or darker corner.
	return diff(1, 3) < diff(0, 2) ? quad_indices_13 : quad_indices_02;
}

// A scale this far from 1 cannot be meant; scaled boxes stay well inside
// the float range the renderer works in.
static constexpr f32 k_max_visual_scale = 1000.0f;

static void warn_bad_visual_scale_once(const ContentFeatures &f)
{
	static std::atomic<bool> k_bad_visual_scale_warned{false};
	if (k_bad_visual_scale_warned.exchange(true))
		return;
	warningstream << "Node " << f.name << " has visual_scale " << f.visual_scale
			<< ", which cannot be drawn; such nodes are left out" << std::endl;
}

bool MapblockMeshGenerator::visualScaleDrawable() const
{
	const f32 scale = node_features->visual_scale;
	if (scale > 0.0f && scale <= k_max_visual_scale)
		return true;
	warn_bad_visual_scale_once(*node_features);
	return false;
}

void MapblockMeshGenerator::drawAutoLightedCuboid(core::aabbox3d<f32> box,
		const TileSpec *tiles, int tile_count, const f32 *txc, u8 mask)
{
	if (tile_count < 1)
		return;
	if (!visualScaleDrawable())
		return;
	const f32 scale = node_features->visual_scale;
	const core::aabbox3d<f32> light_box = box;
	if (std::fabs(scale - 1.0f) > 0.001f) {
		box.MinEdge *= scale;
		box.MaxEdge *= scale;
	}
	box.MinEdge += node_origin;
	box.MaxEdge += node_origin;

	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
	const bool smooth = input->m_smooth_lighting;
	BlendedLight corner_light[8];
	if (smooth) {
		const v3f &a = light_box.MinEdge, &b = light_box.MaxEdge;
		for (int k = 0; k < 8; k++)
			corner_light[k] = blendLight(v3f(light_dirs[k].X < 0 ? a.X : b.X,
					light_dirs[k].Y < 0 ? a.Y : b.Y, light_dirs[k].Z < 0 ? a.Z : b.Z));
	}
	std::array<video::S3DVertex, 24> vertices =
			setupCuboidVertices(box, txc, tiles, tile_count, node_pos);
	for (int face = 0; face < 6; face++) {
		if (mask & (1 << face))
			continue;
		video::S3DVertex *quad = &vertices[face * 4];
		const u16 *indices = quad_indices_02;
		if (smooth) {
			// A box face's vertices share its normal: one boost, one
			// shading factor.
			const f32 boost = std::max(0.0f, quad[0].Normal.Y);
			const f32 shading = node_features->light_source == 0
					? face_shading_factor(quad[0].Normal) : -1.0f;
			LightPair lights[4];
			for (int j = 0; j < 4; j++) {
				lights[j] = smoothVertexLight(corner_light[light_indices[face][j]], boost);
				quad[j].Color = encode_light(lights[j], source);
				shade_grey(quad[j].Color, shading);
			}
			indices = choose_quad_diagonal(lights);
		} else {
			const video::SColor c = faceColor(flat_color, quad[0].Normal);
			for (int j = 0; j < 4; j++)
				quad[j].Color = c;
		}
		appendQuadLayers(tiles[std::min(face, tile_count - 1)], quad, indices);
	}
}

void MapblockMeshGenerator::drawQuad(const TileSpec &tile, const v3f *coords,
		const v3s16 &normal, f32 vertical_tiling)
{
	const bool shade = node_features->light_source == 0 && normal != v3s16(0, 0, 0);
	const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
	const v3f n(normal.X, normal.Y, normal.Z);
	const v2f uv[4] = {{0, 0}, {1, 0}, {1, vertical_tiling}, {0, vertical_tiling}};
	video::S3DVertex quad[4];
	for (int j = 0; j < 4; j++) {
		video::SColor c = input->m_smooth_lighting
				? smoothVertexColor(blendLight(coords[j]), 0.0f, source)
				: flat_color;
		if (shade)
			applyFacesShading(c, n);
		quad[j] = video::S3DVertex(coords[j] + node_origin, n, c, uv[j]);
	}
	appendQuadLayers(tile, quad, quad_indices_02);
}
