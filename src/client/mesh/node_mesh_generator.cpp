#include "client/mesh/node_mesh_generator.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/math/constants.h"
#include "base/system/log.h"
#include "world/nodes/light.h"

const v3s16 light_dirs[8] = {
	v3s16(-1, -1, -1),
	v3s16(-1, -1, 1),
	v3s16(-1, 1, -1),
	v3s16(-1, 1, 1),
	v3s16(1, -1, -1),
	v3s16(1, -1, 1),
	v3s16(1, 1, -1),
	v3s16(1, 1, 1),
};

namespace
{

// Light traits of a definition as corner light reads them.
constexpr u8 k_trait_source = 0x0F;
constexpr u8 k_trait_counted = 0x10;
constexpr u8 k_trait_propagates = 0x20;
constexpr u8 k_trait_known = 0x40;

// 8,192 corners (64 KiB) remembered per cell: enough for the faces that
// meet near each other, which is where corners are shared.
constexpr u32 k_corner_light_bits = 13;

} // namespace

u8 light_traits_of(const ContentFeatures &f)
{
	u8 t = std::min<u8>(f.light_source, LIGHT_SUNLIGHT) | k_trait_known;
	if (f.paramtype == CPT_LIGHT && f.drawtype != NDT_NORMAL &&
			f.drawtype != NDT_PLANTLIKE_ROOTED)
		t |= k_trait_counted;
	if (f.light_propagates)
		t |= k_trait_propagates;
	return t;
}

namespace
{

// The darkening of 5, 6 and 7 or more occluding samples.
f32 occlusion_factor(s16 ambient_occlusion, f32 g)
{
	if (ambient_occlusion == 5)
		return std::pow(0.75f, g);
	if (ambient_occlusion == 6)
		return std::exp2(-g);
	return std::exp2(-2.0f * g);
}

// The light at a corner from its eight samples: sample(i) counts sample i
// (0 the node itself, 1..3 along one axis, 4..6 along two, 7 diagonal) into
// the sums and answers whether light passes through it; factor(n) is the
// darkening of n > 4 occluding samples.
struct CornerSums
{
	u16 light_count = 0;
	// Goes below zero for a moment when light wraps round the corner.
	s16 ambient_occlusion = 0;
	u16 day_sum = 0;
	u16 night_sum = 0;
	u8 light_source_max = 0;
	bool direct_sunlight = false;

	// Counts a present node with the given traits.
	bool add(MapNode n, u8 traits)
	{
		const u8 source = traits & k_trait_source;
		light_source_max = std::max(light_source_max, source);
		if (traits & k_trait_counted) {
			const u8 day = std::max<u8>(n.param1 & 0x0F, source);
			const u8 night = std::max<u8>(n.param1 >> 4, source);
			if (day == LIGHT_SUNLIGHT)
				direct_sunlight = true;
			day_sum += light_LUT[day];
			night_sum += light_LUT[night];
			light_count++;
		} else {
			ambient_occlusion++;
		}
		return traits & k_trait_propagates;
	}
};

template <typename Sample, typename Factor>
LightPair corner_light(Sample read, Factor factor)
{
	CornerSums sums;
	// Kept inline: a call per sample costs as much as the sample.
	auto sample = [&](int i, bool obstructed) __attribute__((always_inline)) -> bool {
		if (obstructed) {
			sums.ambient_occlusion++;
			return false;
		}
		return read(i, sums);
	};

	sample(0, false);
	const bool opaque1 = !sample(1, false);
	const bool opaque2 = !sample(2, false);
	const bool opaque3 = !sample(3, false);
	const bool o4 = opaque1 && opaque2;
	const bool o5 = opaque1 && opaque3;
	const bool o6 = opaque2 && opaque3;
	bool r = sample(4, o4);
	r |= sample(5, o5);
	r |= sample(6, o6);
	if (sample(7, !r)) {
		// Light wraps round the corner: the edge samples count again with
		// the opposite obstruction.
		sums.ambient_occlusion -= 3;
		sample(4, !o4);
		sample(5, !o5);
		sample(6, !o6);
	}

	u16 day = sums.light_count ? sums.day_sum / sums.light_count : 0;
	u16 night = sums.light_count ? sums.night_sum / sums.light_count : 0;
	if (sums.direct_sunlight)
		day = 255;

	const u16 source = light_LUT[sums.light_source_max];
	const u16 day_avg = day;
	const u16 night_avg = night;
	day = std::max(day, source);
	night = std::max(night, source);

	if (sums.ambient_occlusion > 4) {
		const f32 f = factor(sums.ambient_occlusion);
		auto darken = [f](u16 v) {
			return (u16)std::clamp<f32>(std::floor(v * f + 0.5f), 0.0f, 255.0f);
		};
		// Light that comes from the source itself is never darkened.
		if (day_avg > source)
			day = darken(day);
		if (night_avg > source)
			night = darken(night);
	}
	return LightPair((u8)day, (u8)night);
}

} // namespace

LightPair getSmoothLightCorner(const v3s16 &p, const v3s16 &corner, const MeshMakeData *data)
{
	const v3s16 offsets[8] = {
		v3s16(0, 0, 0),
		v3s16(corner.X, 0, 0),
		v3s16(0, corner.Y, 0),
		v3s16(0, 0, corner.Z),
		v3s16(corner.X, corner.Y, 0),
		v3s16(corner.X, 0, corner.Z),
		v3s16(0, corner.Y, corner.Z),
		v3s16(corner.X, corner.Y, corner.Z),
	};
	const VoxelManipulator &vm = data->m_voxels;
	const NodeDefManager *ndef = data->m_ndef;
	return corner_light(
			[&](int i, CornerSums &sums) -> bool {
				const v3s16 q = p + offsets[i];
				if (!vm.m_area.contains(q))
					return true;
				const u32 vi = vm.m_area.index(q);
				if (vm.m_voxel_flags[vi] & VOXELFLAG_INEXISTENT)
					return true;
				const MapNode n = vm.m_nodes[vi];
				if (n.getContent() == CONTENT_IGNORE)
					return true;
				return sums.add(n, light_traits_of(ndef->get(n)));
			},
			[&](s16 ambient_occlusion) {
				return occlusion_factor(ambient_occlusion, data->m_ao_exponent);
			});
}

u8 MapblockMeshGenerator::learnLightTraits(content_t c)
{
	const u8 t = light_traits_of(node_defs->get(c));
	if (c < m_light_traits.size())
		m_light_traits[c] = t;
	return t;
}

LightPair MapblockMeshGenerator::indexedSampleCorner(u32 base_index, u8 corner)
{
	const s32 *steps = m_corner_steps[corner];
	return corner_light(
			[&](int i, CornerSums &sums) __attribute__((always_inline)) -> bool {
				const MapNode n = nodeAtIndex(base_index + steps[i]);
				if (n.getContent() == CONTENT_IGNORE)
					return true;
				return sums.add(n, lightTraits(n.getContent()));
			},
			[&](s16 ambient_occlusion) {
				return m_occlusion_factors[std::min<s16>(ambient_occlusion, 7) - 5];
			});
}

LightPair MapblockMeshGenerator::indexedCornerLight(u32 base_index, u8 corner)
{
	// Keys count from 1: 0 marks an empty entry. Scattered by a
	// multiplicative hash, as neighbours along y and z lie whole rows and
	// layers apart.
	const u32 key = base_index * 8 + corner + 1;
	CornerLightEntry &e = m_corner_light[(key * 2654435761u) >> (32 - k_corner_light_bits)];
	if (e.key != key) {
		e.key = key;
		e.light = indexedSampleCorner(base_index, corner);
	}
	return e.light;
}

LightPair transparentCornerLight(const v3s16 &p, const v3s16 &corner,
		const MeshMakeData *data)
{
	return getSmoothLightCorner(p, corner, data);
}

LightPair solidCornerLight(const v3s16 &p, const v3s16 &face_dir, const v3s16 &corner,
		const MeshMakeData *data)
{
	return getSmoothLightCorner(p + face_dir, corner - face_dir * 2, data);
}

LightPair smoothVertexLight(const BlendedLight &light, f32 boost)
{
	const f32 day = std::clamp<f32>(
			std::floor((1.0f - boost) * light.day + boost * light.boosted_day + 0.5f), 0.0f,
			255.0f);
	const f32 night = std::clamp<f32>(std::floor(light.night + 0.5f), 0.0f, 255.0f);
	return LightPair((u8)day, (u8)night);
}

video::SColor smoothVertexColor(const BlendedLight &light, f32 boost, u8 emitted)
{
	return encode_light(smoothVertexLight(light, boost), emitted);
}

MapblockMeshGenerator::MapblockMeshGenerator(MeshMakeData *input_, MeshCollector *output_) :
	input(input_), output(output_), node_defs(input_->m_ndef),
	block_origin(input_->m_block_pos * MAP_BLOCKSIZE)
{
	const VoxelArea &area = input->m_voxels.m_area;
	auto step = [&](v3s16 d) {
		return (s32)d.X + (s32)d.Y * area.getExtent().X +
				(s32)d.Z * area.getExtent().X * area.getExtent().Y;
	};
	for (int face = 0; face < 6; face++)
		m_face_steps[face] = step(tile_dirs[face]);
	for (int k = 0; k < 8; k++) {
		const v3s16 c = light_dirs[k];
		const v3s16 offsets[8] = {
			v3s16(0, 0, 0), v3s16(c.X, 0, 0), v3s16(0, c.Y, 0), v3s16(0, 0, c.Z),
			v3s16(c.X, c.Y, 0), v3s16(c.X, 0, c.Z), v3s16(0, c.Y, c.Z), c,
		};
		for (int i = 0; i < 8; i++)
			m_corner_steps[k][i] = step(offsets[i]);
	}
	for (s16 n = 5; n <= 7; n++)
		m_occlusion_factors[n - 5] = occlusion_factor(n, input->m_ao_exponent);
	for (int face = 0; face < 6; face++)
		m_face_shading[face] = face_shading_factor(
				v3f(tile_dirs[face].X, tile_dirs[face].Y, tile_dirs[face].Z));
	m_cube_tile_slots.assign(node_defs->featureCount(), 0);
	if (input->m_smooth_lighting) {
		m_light_traits.assign(node_defs->featureCount(), 0);
		m_corner_light.resize(1u << k_corner_light_bits);
	}

	m_draw_routines[NDT_NORMAL] = [](MapblockMeshGenerator &g) {
		g.drawSolidNode(CubeForm::Solid);
	};
	m_draw_routines[NDT_LIQUID] = [](MapblockMeshGenerator &g) {
		g.drawSolidNode(CubeForm::LiquidSource);
	};
	m_draw_routines[NDT_FLOWINGLIQUID] = [](MapblockMeshGenerator &g) {
		g.drawFlowingLiquidNode();
	};
	m_draw_routines[NDT_NODEBOX] = [](MapblockMeshGenerator &g) {
		g.drawNodeboxNode();
	};
	m_draw_routines[NDT_MESH] = [](MapblockMeshGenerator &g) {
		g.drawMeshNode();
	};
	m_draw_routines[NDT_GLASSLIKE] = [](MapblockMeshGenerator &g) {
		g.drawGlasslikeNode();
	};
	m_draw_routines[NDT_GLASSLIKE_FRAMED] = [](MapblockMeshGenerator &g) {
		g.drawGlasslikeFramedNode();
	};
	m_draw_routines[NDT_ALLFACES] = [](MapblockMeshGenerator &g) {
		g.drawAllfacesNode();
	};
	m_draw_routines[NDT_TORCHLIKE] = [](MapblockMeshGenerator &g) {
		g.drawTorchlikeNode();
	};
	m_draw_routines[NDT_SIGNLIKE] = [](MapblockMeshGenerator &g) {
		g.drawSignlikeNode();
	};
	m_draw_routines[NDT_PLANTLIKE] = [](MapblockMeshGenerator &g) {
		g.drawPlantlikeNode();
	};
	m_draw_routines[NDT_PLANTLIKE_ROOTED] = [](MapblockMeshGenerator &g) {
		g.drawPlantlikeRootedNode();
	};
	m_draw_routines[NDT_FIRELIKE] = [](MapblockMeshGenerator &g) {
		g.drawFirelikeNode();
	};
	m_draw_routines[NDT_FENCELIKE] = [](MapblockMeshGenerator &g) {
		g.drawFencelikeNode();
	};
	m_draw_routines[NDT_RAILLIKE] = [](MapblockMeshGenerator &g) {
		g.drawRaillikeNode();
	};
}

void MapblockMeshGenerator::setDrawRoutine(NodeDrawType drawtype, DrawRoutine routine)
{
	if (drawtype < NodeDrawType_END)
		m_draw_routines[drawtype] = std::move(routine);
	if (drawtype == NDT_NORMAL || drawtype == NDT_LIQUID)
		m_own_cube_routines = false;
}

bool MapblockMeshGenerator::buriedCube(u32 i, content_t c) const
{
	// A cube draws no face toward a node of its own kind or toward ignore.
	for (s32 step : m_face_steps) {
		const content_t c2 = nodeAtIndex(i + step).getContent();
		if (c2 != c && c2 != CONTENT_IGNORE)
			return false;
	}
	return true;
}

void MapblockMeshGenerator::getSmoothLightFrame()
{
	for (bool &s : light_frame.sunlight)
		s = false;
	const v3s16 p = block_origin + node_pos;
	for (int k = 0; k < 8; k++) {
		const LightPair light = m_indexed ? indexedCornerLight(m_node_index, (u8)k)
				: transparentCornerLight(p, light_dirs[k], input);
		light_frame.day[k] = light.lightDay;
		light_frame.night[k] = light.lightNight;
		if (light.lightDay == 255) {
			light_frame.sunlight[k] = true;
			light_frame.sunlight[k ^ 2] = true;
		}
	}
}

BlendedLight MapblockMeshGenerator::blendLight(const v3f &pos) const
{
	auto axis = [](f32 v) {
		return (f32)std::clamp<f64>((f64)(v / 10.0f) + 0.5, -1.0, 2.0);
	};
	const f32 x = axis(pos.X), y = axis(pos.Y), z = axis(pos.Z);
	BlendedLight result{0.0f, 0.0f, 0.0f};
	for (int k = 0; k < 8; k++) {
		const f32 w = (light_dirs[k].X == 1 ? x : 1.0f - x) *
				(light_dirs[k].Y == 1 ? y : 1.0f - y) *
				(light_dirs[k].Z == 1 ? z : 1.0f - z);
		result.day += w * light_frame.day[k];
		result.night += w * light_frame.night[k];
		result.boosted_day += w * (light_frame.sunlight[k] ? 255.0f : light_frame.day[k]);
	}
	return result;
}

void MapblockMeshGenerator::prepareLight()
{
	if (input->m_smooth_lighting) {
		getSmoothLightFrame();
	} else {
		const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
		flat_color = encode_light(getInteriorLight(node, 0, node_defs), source);
	}
}

// One line per draw type and process: a cell full of such nodes must not
// flood the log from every worker.
static void log_unknown_drawtype_once(u8 drawtype)
{
	static std::array<std::atomic<bool>, 256> k_unknown_drawtype_logged{};
	std::atomic<bool> &logged = k_unknown_drawtype_logged[drawtype];
	// A plain read first: every node of such a type passes here.
	if (logged.load(std::memory_order_relaxed) || logged.exchange(true))
		return;
	warningstream << "Got drawtype " << (int)drawtype
			<< ", which this client does not know; such nodes are not drawn" << std::endl;
}

void MapblockMeshGenerator::drawNode(NodeDrawType drawtype)
{
	// The two optional draw types are replaced before meshing; seeing one
	// here, or a number past the last one, means definitions this client
	// does not understand: skip the node instead of ending the client.
	if (drawtype < NodeDrawType_END && m_draw_routines[drawtype]) {
		m_draw_routines[drawtype](*this);
		return;
	}
	log_unknown_drawtype_once(drawtype);
}

void MapblockMeshGenerator::generate()
{
	// Positions are 16-bit; no real cell comes near that side.
	const s16 side = (s16)std::min<u32>(input->m_side_length, 0x7FFF);
	if (side <= 0)
		return;
	const VoxelManipulator &vm = input->m_voxels;
	// A filled cell lies inside the copy: read its arrays straight by
	// index. Anything else (a record never filled) goes through the
	// checked read.
	const bool cell_in_copy = vm.m_area.contains(VoxelArea(block_origin,
			block_origin + v3s16(side - 1, side - 1, side - 1)));
	// With every neighbour one step away inside the copy too (the usual
	// cell, with a block around it), the routines read neighbours by
	// index.
	auto grown_in_copy = [&](s16 lo, s16 hi, s16 origin) {
		return (s32)origin - 1 >= lo && (s32)origin + side <= hi;
	};
	const VoxelArea &a = vm.m_area;
	const bool indexed = cell_in_copy &&
			grown_in_copy(a.MinEdge.X, a.MaxEdge.X, block_origin.X) &&
			grown_in_copy(a.MinEdge.Y, a.MaxEdge.Y, block_origin.Y) &&
			grown_in_copy(a.MinEdge.Z, a.MaxEdge.Z, block_origin.Z);
	for (s16 z = 0; z < side; z++)
	for (s16 y = 0; y < side; y++) {
		u32 i = cell_in_copy ? vm.m_area.index(block_origin + v3s16(0, y, z)) : 0;
		for (s16 x = 0; x < side; x++, i++) {
			const v3s16 p(x, y, z);
			MapNode n;
			if (!cell_in_copy)
				n = input->getNode(block_origin + p);
			else if (vm.m_voxel_flags[i] & VOXELFLAG_INEXISTENT)
				n = MapNode(CONTENT_IGNORE);
			else
				n = vm.m_nodes[i];
			if (n.getContent() == CONTENT_AIR)
				continue;
			const ContentFeatures &f = node_defs->get(n);
			if (f.drawtype == NDT_AIRLIKE)
				continue;
			// Most nodes of a cell are cubes among their own kind.
			if (indexed && m_own_cube_routines &&
					(f.drawtype == NDT_NORMAL || f.drawtype == NDT_LIQUID) &&
					buriedCube(i, n.getContent()))
				continue;
			node_pos = p;
			m_indexed = indexed;
			m_node_index = i;
			node = n;
			node_features = &f;
			node_origin = v3f(x * 10.0f, y * 10.0f, z * 10.0f);
			// Cubes light each face from its neighbour themselves.
			if (f.drawtype != NDT_NORMAL && f.drawtype != NDT_LIQUID)
				prepareLight();
			drawNode(f.drawtype);
		}
	}
	m_indexed = false;
}
