#include "client/mesh/node_mesh_generator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How a node takes part in the light of a corner, packed so that adding
// the words of the samples counted adds every sum at once: decoded day and
// night light, whether it is counted, whether it occludes, whether it is
// in direct sunlight and whether it shines (fields of 12, 12 and four
// 4-bit counts; eight samples never carry out of a field). Its light
// source and whether light passes it sit above, read per sample (a sum
// of them means nothing). Whether light passes is eight equal bits, one
// for each place the node can take among a corner's samples: a corner
// takes sample i's bit i straight from its word.
namespace light_word
{
constexpr int k_day = 0;
constexpr int k_night = 12;
constexpr int k_counted = 24;
constexpr int k_occluding = 28;
constexpr int k_sunlit = 32;
constexpr int k_shining = 36;
constexpr int k_source = 40;
constexpr int k_passes = 48;

// A node with light traits (0: no node known there) and param1.
inline u64 of(u8 traits, u8 param1)
{
	if (!traits)
		return 0xFFull << k_passes;
	const u8 source = traits & k_trait_source;
	u64 w = 0;
	if (source)
		w |= 1ull << k_shining | (u64)source << k_source;
	if (traits & k_trait_counted) {
		const u8 day = std::max<u8>(param1 & 0x0F, source);
		const u8 night = std::max<u8>(param1 >> 4, source);
		w |= (u64)light_LUT[day] << k_day | (u64)light_LUT[night] << k_night |
				1ull << k_counted | (u64)(day == LIGHT_SUNLIGHT) << k_sunlit;
	} else {
		w |= 1ull << k_occluding;
	}
	if (traits & k_trait_propagates)
		w |= 0xFFull << k_passes;
	return w;
}
} // namespace light_word

// A corner's sums divided by its count of samples (1..8) through the
// reciprocal the vertex colours use: exact over that range too.
constexpr bool divide_by_count_exact()
{
	for (u32 n = 1; n <= 8; n++)
		for (u32 v = 0; v <= 8 * 255; v++)
			if (light_encoding::divide(v, n) != v / n)
				return false;
	return true;
}
static_assert(divide_by_count_exact());

// Which of a corner's eight samples (0 the node itself, 1..3 one step
// along one axis, 4..6 along two, 7 diagonal) are counted, from which of
// them let light through (bit i for sample i). The node itself and the
// axis samples always are. An edge sample counts only when light reaches
// it past the axis samples beside it, else it occludes; the diagonal one
// only when light reaches some edge, else it occludes; when the diagonal
// one lets light through too, the light wraps round the corner and every
// edge sample counts.
constexpr u8 counted_samples(u8 passing)
{
	auto passes = [passing](int i) { return ((passing >> i) & 1) != 0; };
	const bool opaque1 = !passes(1), opaque2 = !passes(2), opaque3 = !passes(3);
	const bool obstructed[3] = {opaque1 && opaque2, opaque1 && opaque3, opaque2 && opaque3};
	bool reached = false;
	for (int e = 0; e < 3; e++)
		reached = reached || (!obstructed[e] && passes(4 + e));
	const bool wraps = reached && passes(7);
	u8 counted = 0x0F;
	if (reached)
		counted |= 0x80;
	for (int e = 0; e < 3; e++)
		if (wraps || !obstructed[e])
			counted |= 1 << (4 + e);
	return counted;
}

constexpr std::array<u8, 256> make_counted_samples()
{
	std::array<u8, 256> t{};
	for (int p = 0; p < 256; p++)
		t[p] = counted_samples((u8)p);
	return t;
}
constexpr std::array<u8, 256> k_counted_samples = make_counted_samples();
// corner_light sums the first four samples unmasked.
static_assert(std::all_of(k_counted_samples.begin(), k_counted_samples.end(),
		[](u8 counted) { return (counted & 0x0F) == 0x0F; }));

// How many of the samples k_counted_samples leaves out (and so occlude):
// a table, as the build does not assume a popcount instruction.
constexpr std::array<u8, 256> make_left_out_samples()
{
	std::array<u8, 256> t{};
	for (int p = 0; p < 256; p++)
		t[p] = (u8)(8 - std::popcount(k_counted_samples[p]));
	return t;
}
constexpr std::array<u8, 256> k_left_out_samples = make_left_out_samples();

// A light value darkened by an occlusion factor.
inline u16 darken_light(u16 v, f32 factor)
{
	return (u16)std::clamp<f32>(std::floor(v * factor + 0.5f), 0.0f, 255.0f);
}

// The light at a corner from the light words of its eight samples, given
// which of them let light through (bit i for sample i); darken(n, v) is
// light v darkened by n > 4 occluding samples. Samples not counted
// occlude.
template <typename Darken>
[[gnu::always_inline]] inline LightPair corner_light(const u64 (&w)[8], u32 passing,
		Darken darken)
{
	using namespace light_word;
	const u32 counted = k_counted_samples[passing];
	const u32 left_out = k_left_out_samples[passing];
	// The node itself and the axis samples always count.
	u64 sum = w[0] + w[1] + w[2] + w[3];
	for (int i = 4; i < 8; i++)
		sum += w[i] & (0 - (u64)((counted >> i) & 1));
	const u32 light_count = (sum >> k_counted) & 0x0F;
	const s32 ambient_occlusion = (s32)((sum >> k_occluding) & 0x0F) + (s32)left_out;
	u8 light_source_max = 0;
	if ((sum >> k_shining) & 0x0F)
		for (int i = 0; i < 8; i++)
			if ((counted >> i) & 1)
				light_source_max = std::max(light_source_max, (u8)((w[i] >> k_source) & 0x0F));

	u16 day = light_count ? (u16)light_encoding::divide((u32)(sum >> k_day) & 0xFFF, light_count) : 0;
	u16 night = light_count ? (u16)light_encoding::divide((u32)(sum >> k_night) & 0xFFF, light_count) : 0;
	if ((sum >> k_sunlit) & 0x0F)
		day = 255;

	const u16 source = light_LUT[light_source_max];
	const u16 day_avg = day;
	const u16 night_avg = night;
	day = std::max(day, source);
	night = std::max(night, source);

	if (ambient_occlusion > 4) {
		// Light that comes from the source itself is never darkened.
		if (day_avg > source)
			day = darken(ambient_occlusion, day);
		if (night_avg > source)
			night = darken(ambient_occlusion, night);
	}
	return LightPair((u8)day, (u8)night);
}

// The same, finding which samples let light through.
template <typename Darken>
LightPair corner_light(const u64 (&w)[8], Darken darken)
{
	u32 passing = 0;
	for (int i = 0; i < 8; i++)
		passing |= (u32)(w[i] >> light_word::k_passes) & (1u << i);
	return corner_light(w, passing, darken);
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
	u64 samples[8];
	for (int i = 0; i < 8; i++) {
		samples[i] = light_word::of(0, 0);
		const v3s16 q = p + offsets[i];
		if (!vm.m_area.contains(q))
			continue;
		const u32 vi = vm.m_area.index(q);
		if (vm.m_voxel_flags[vi] & VOXELFLAG_INEXISTENT)
			continue;
		const MapNode n = vm.m_nodes[vi];
		if (n.getContent() == CONTENT_IGNORE)
			continue;
		samples[i] = light_word::of(light_traits_of(ndef->get(n)), n.param1);
	}
	return corner_light(samples, [&](s32 ambient_occlusion, u16 v) {
		return darken_light(v,
				occlusion_factor((s16)std::min(ambient_occlusion, 7), data->m_ao_exponent));
	});
}

u8 MapblockMeshGenerator::learnLightTraits(content_t c)
{
	const u8 t = light_traits_of(node_defs->get(c));
	if (c < m_light_traits.size())
		m_light_traits[c] = t;
	return t;
}

void MapblockMeshGenerator::fillLightSamples(s16 side)
{
	const VoxelManipulator &vm = input->m_voxels;
	const s32 n = side + 2;
	// Every word is written below: the table keeps its size from cell to
	// cell instead of being cleared and zeroed first.
	m_light_samples.resize((size_t)n * n * n);
	m_light_filled = true;
	u64 *out = m_light_samples.data();
	// A complete cell has data everywhere: no flag to read per node.
	const u8 *flags = m_cell_complete ? nullptr : vm.m_voxel_flags.get();
	// Runs of one node (stone, air of one light) are the rule: the last
	// word is reused for as long as the node stays the same.
	// The node's content and param1 as one number, for one comparison.
	static_assert(sizeof(MapNode) == 4);
	auto key_of = [](const MapNode &node) {
		return (u32)node.getContent() | (u32)node.param1 << 16;
	};
	u32 last_key = key_of(MapNode(CONTENT_IGNORE));
	u64 last_word = light_word::of(0, 0);
	const MapNode *nodes = vm.m_nodes.get();
	auto word_of = [&](const MapNode &node) {
		const u32 key = key_of(node);
		if (key != last_key) {
			last_key = key;
			const content_t c = node.getContent();
			last_word = c == CONTENT_IGNORE ? light_word::of(0, 0)
					: light_word::of(lightTraits(c), node.param1);
		}
		return last_word;
	};
	// Rows follow each other in the copy by fixed steps.
	const VoxelArea &area = vm.m_area;
	const u32 row_step = (u32)area.getExtent().X;
	const u32 layer_step = row_step * (u32)area.getExtent().Y;
	const u32 origin = area.index(block_origin + v3s16(-1, -1, -1));
	for (s16 z = -1; z <= side; z++)
	for (s16 y = -1; y <= side; y++) {
		const u32 first = origin + (u32)(z + 1) * layer_step + (u32)(y + 1) * row_step;
		if (!flags) {
			u32 i = first;
			const u32 end = first + (u32)n;
#if defined(__SSE2__)
			// Four nodes at a time while all four are the node of the
			// last word (content and param1: the low three bytes of each,
			// as the key): the word stored four times without a look at
			// each node.
			static_assert(offsetof(MapNode, param0) == 0 && offsetof(MapNode, param1) == 2);
			const __m128i key_bytes = _mm_set1_epi32(0x00FFFFFF);
			for (; i + 4 <= end; i += 4) {
				const __m128i four = _mm_and_si128(key_bytes,
						_mm_loadu_si128(reinterpret_cast<const __m128i *>(nodes + i)));
				if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, _mm_set1_epi32((int)last_key))) ==
						0xFFFF) {
					const __m128i words = _mm_set1_epi64x((long long)last_word);
					_mm_storeu_si128(reinterpret_cast<__m128i *>(out), words);
					_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2), words);
					out += 4;
					continue;
				}
				for (u32 k = i; k < i + 4; k++)
					*out++ = word_of(nodes[k]);
			}
#endif
			for (; i < end; i++)
				*out++ = word_of(nodes[i]);
			continue;
		}
		for (u32 i = first; i < first + (u32)n; i++)
			*out++ = flags[i] & VOXELFLAG_INEXISTENT ? light_word::of(0, 0)
					: word_of(nodes[i]);
	}
}

void MapblockMeshGenerator::setLightSteps(s16 side)
{
	const s32 n = side + 2;
	auto step = [n](v3s16 d) { return (s32)d.X + (s32)d.Y * n + (s32)d.Z * n * n; };
	for (int face = 0; face < 6; face++)
		m_light_face_steps[face] = step(tile_dirs[face]);
	// A face's axes: the one it faces along (d), then the other two.
	for (int face = 0; face < 6; face++) {
		const v3s16 dir = tile_dirs[face];
		const int axis = dir.X ? 0 : dir.Y ? 1 : 2;
		const v3s16 unit[3] = {v3s16(1, 0, 0), v3s16(0, 1, 0), v3s16(0, 0, 1)};
		const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
		const u8 axis_bit = axis == 0 ? 4 : axis == 1 ? 2 : 1;
		auto component = [](const v3s16 &p, int i) { return i == 0 ? p.X : i == 1 ? p.Y : p.Z; };
		for (int own = 0; own < 2; own++) {
			FaceLightSteps &s = m_face_light_steps[face][own];
			// A solid face is lit by the corners of the node in front of
			// it, on its near side; a liquid's by its own.
			const v3s16 self = own ? v3s16(0, 0, 0) : dir;
			s.self = step(self);
			s.u = step(unit[u]);
			s.v = step(unit[v]);
			for (int j = 0; j < 4; j++) {
				const v3s16 c = light_dirs[light_indices[face][j] ^ (own ? 0 : axis_bit)];
				s.depth = component(c, axis) * step(unit[axis]);
				s.corner_of_vertex[j] =
						(u8)((component(c, u) > 0 ? 1 : 0) | (component(c, v) > 0 ? 2 : 0));
			}
			for (int d = 0; d < 2; d++)
				for (int a = 0; a < 3; a++)
					for (int b = 0; b < 3; b++)
						s.grid[d][a][b] = s.self + d * s.depth + (a - 1) * s.u + (b - 1) * s.v;
		}
	}
	for (int k = 0; k < 8; k++) {
		const v3s16 c = light_dirs[k];
		const v3s16 offsets[8] = {
			v3s16(0, 0, 0), v3s16(c.X, 0, 0), v3s16(0, c.Y, 0), v3s16(0, 0, c.Z),
			v3s16(c.X, c.Y, 0), v3s16(c.X, 0, c.Z), v3s16(0, c.Y, c.Z), c,
		};
		for (int i = 0; i < 8; i++)
			m_corner_steps[k][i] = step(offsets[i]);
	}
}

inline LightPair MapblockMeshGenerator::tableCornerLight(const u64 *table, u8 corner) const
{
	const s32 *steps = m_corner_steps[corner];
	u64 samples[8];
	for (int i = 0; i < 8; i++)
		samples[i] = table[steps[i]];
	return corner_light(samples, [&](s32 ambient_occlusion, u16 v) {
		return (u16)m_darkened[std::min(ambient_occlusion, 7) - 5][v];
	});
}

LightPair MapblockMeshGenerator::indexedCornerLight(u32 base_index, u8 corner)
{
	if (!m_light_filled)
		fillLightSamples(m_light_side);
	return tableCornerLight(m_light_samples.data() + base_index, corner);
}

void MapblockMeshGenerator::faceCornerLight(u32 base_index, FaceLightSteps &steps,
		LightPair (&out)[4])
{
	if (!m_light_filled)
		fillLightSamples(m_light_side);
	using light_word::k_passes;
	// g[d][a][b]: a, b the steps along the face's two axes (0 minus, 1
	// none, 2 plus), d = 0 the corners' own node's layer, 1 the layer
	// beside it; each corner's eight samples are a 2x2x2 block of it.
	const u64 *at = m_light_samples.data() + base_index;
	u64 g[2][3][3];
	for (int d = 0; d < 2; d++)
		for (int a = 0; a < 3; a++)
			for (int b = 0; b < 3; b++)
				g[d][a][b] = at[steps.grid[d][a][b]];
	// Along a flat floor, wall or ceiling of even light the next face of
	// a direction mostly sees what the last one did: the same 18 words
	// give the same four corners.
	u64 differs = 0;
	for (int d = 0; d < 2; d++)
		for (int a = 0; a < 3; a++)
			for (int b = 0; b < 3; b++)
				differs |= g[d][a][b] ^ steps.last_grid[d][a][b];
	if (!differs) {
		for (int j = 0; j < 4; j++)
			out[j] = steps.last_light[steps.corner_of_vertex[j]];
		return;
	}
	auto darken = [this](s32 ambient_occlusion, u16 v) {
		return (u16)m_darkened[std::min(ambient_occlusion, 7) - 5][v];
	};
	// Each corner with its grid places as constants, so that the grid
	// stays in registers rather than being indexed in memory.
	auto corner = [&]<int a, int b>() {
		const u64 w[8] = {g[0][1][1], g[0][a][1], g[0][1][b], g[1][1][1], g[0][a][b],
			g[1][a][1], g[1][1][b], g[1][a][b]};
		u32 passing = 0;
		for (int i = 0; i < 8; i++)
			passing |= (u32)(w[i] >> k_passes) & (1u << i);
		return corner_light(w, passing, darken);
	};
	LightPair (&light)[4] = steps.last_light;
	light[0] = corner.template operator()<0, 0>();
	light[1] = corner.template operator()<2, 0>();
	light[2] = corner.template operator()<0, 2>();
	light[3] = corner.template operator()<2, 2>();
	std::memcpy(steps.last_grid, g, sizeof(g));
	for (int j = 0; j < 4; j++)
		out[j] = light[steps.corner_of_vertex[j]];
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

video::SColor smoothVertexColor(const BlendedLight &light, f32 boost, u8 emitted)
{
	return encode_light(smoothVertexLight(light, boost), emitted);
}

namespace
{
// The light table of this thread's last generator, for its next one: a
// cell's table is some 300 KiB, whose pages would otherwise be mapped and
// faulted in again for every cell.
thread_local std::vector<u64> t_spare_light_samples;
} // namespace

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
	if (input->m_smooth_lighting)
		for (s16 n = 5; n <= 7; n++) {
			const f32 factor = occlusion_factor(n, input->m_ao_exponent);
			for (u32 v = 0; v < 256; v++)
				m_darkened[n - 5][v] = (u8)darken_light((u16)v, factor);
		}
	for (int face = 0; face < 6; face++)
		m_face_shading[face] = face_shading_factor(
				v3f(tile_dirs[face].X, tile_dirs[face].Y, tile_dirs[face].Z));
	// The same for every cell: made once, on the first generator.
	static const FaceShadeTable face_shade = [this] {
		FaceShadeTable t{};
		for (int row = 0; row < 7; row++)
			for (u32 v = 0; v < 256; v++) {
				video::SColor c(0, v, v, v);
				if (row < 6)
					apply_face_shading_factor(c, m_face_shading[row]);
				t[row][v] = (u8)c.getRed();
			}
		return t;
	}();
	m_face_shade = face_shade.data();
	m_cube_tile_slots.assign(node_defs->featureCount(), 0);
	m_covers_cube.assign(node_defs->featureCount(), 0);
	m_cube_contents.assign(node_defs->featureCount(), 0);
	if (input->m_smooth_lighting) {
		m_light_samples = std::move(t_spare_light_samples);
		m_light_traits.assign(node_defs->featureCount(), 0);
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

MapblockMeshGenerator::~MapblockMeshGenerator()
{
	if (m_light_samples.capacity() > t_spare_light_samples.capacity())
		t_spare_light_samples = std::move(m_light_samples);
}

void MapblockMeshGenerator::setDrawRoutine(NodeDrawType drawtype, DrawRoutine routine)
{
	if (drawtype < NodeDrawType_END)
		m_draw_routines[drawtype] = std::move(routine);
	if (drawtype == NDT_NORMAL || drawtype == NDT_LIQUID)
		m_own_cube_routines = false;
	if (drawtype == NDT_ALLFACES)
		m_own_allfaces_routine = false;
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

bool MapblockMeshGenerator::learnCubeContent(content_t c)
{
	const NodeDrawType dt = node_defs->get(c).drawtype;
	const bool cube = dt == NDT_NORMAL || dt == NDT_LIQUID;
	if (c < m_cube_contents.size())
		m_cube_contents[c] = cube ? k_cube : k_not_cube;
	return cube;
}

u8 MapblockMeshGenerator::learnCoversCube(content_t c)
{
	const u8 covers = hidesSolidCubeFace(c, node_defs->get(c)) ? k_covers : k_leaves_open;
	if (c < m_covers_cube.size())
		m_covers_cube[c] = covers;
	return covers;
}

u8 MapblockMeshGenerator::solidCubeFaces(u32 i, content_t c)
{
	// drawSolidNode's test of a solid cube's faces: none is drawn toward
	// its own kind, ignore, or a cube that fills its node.
	// In locals: learning a content's kind may change members, which the
	// loop would otherwise read again for every face.
	const MapNode *nodes = input->m_voxels.m_nodes.get();
	const u8 *flags = m_cell_complete ? nullptr : input->m_voxels.m_voxel_flags.get();
	s32 steps[6];
	std::copy(std::begin(m_face_steps), std::end(m_face_steps), steps);
	u8 drawn = 0;
	for (int face = 0; face < 6; face++) {
		const u32 j = i + steps[face];
		if (flags && (flags[j] & VOXELFLAG_INEXISTENT))
			continue;
		const content_t c2 = nodes[j].getContent();
		if (c2 == c || c2 == CONTENT_IGNORE)
			continue;
		const u8 known = c2 < m_covers_cube.size() ? m_covers_cube[c2] : 0;
		if ((known ? known : learnCoversCube(c2)) != k_covers)
			drawn |= 1 << face;
	}
	return drawn;
}

void MapblockMeshGenerator::getSmoothLightFrame()
{
	for (bool &s : light_frame.sunlight)
		s = false;
	const v3s16 p = block_origin + node_pos;
	// The table serves smooth-lit cells only.
	const bool by_index = m_indexed && m_light_side > 0;
	LightPair corners[8];
	if (by_index) {
		// The node's top and bottom faces hold its eight corners.
		for (int face = 0; face < 2; face++) {
			LightPair four[4];
			faceCornerLight(m_light_index, m_face_light_steps[face][1], four);
			for (int j = 0; j < 4; j++)
				corners[light_indices[face][j]] = four[j];
		}
	}
	for (int k = 0; k < 8; k++) {
		const LightPair light = by_index ? corners[k]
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
	// On a corner of the node every weight is 0 but that corner's 1: the
	// sums below would give its values exactly.
	auto on_edge = [](f32 v) { return v == 0.0f || v == 1.0f; };
	if (on_edge(x) && on_edge(y) && on_edge(z)) {
		const int k = (x == 1.0f ? 4 : 0) | (y == 1.0f ? 2 : 0) | (z == 1.0f ? 1 : 0);
		return BlendedLight{light_frame.day[k], light_frame.night[k],
			light_frame.sunlight[k] ? 255.0f : light_frame.day[k]};
	}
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
	m_cell_complete = indexed && cellComplete(side);
	// Filled at the first corner asked for: a buried cell asks none.
	m_light_side = indexed && input->m_smooth_lighting ? side : 0;
	m_light_filled = false;
	setLightSteps(side);
	const u32 light_row = side + 2;
	// In locals: the draw routines write members, which the compiler would
	// otherwise read again for every node of open air.
	const bool complete = m_cell_complete;
	const bool own_cubes = m_own_cube_routines;
	const MapNode *const nodes = vm.m_nodes.get();
	s32 steps[6];
	std::copy(std::begin(m_face_steps), std::end(m_face_steps), steps);
	for (s16 z = 0; z < side; z++)
	for (s16 y = 0; y < side; y++) {
		u32 i = cell_in_copy ? vm.m_area.index(block_origin + v3s16(0, y, z)) : 0;
		u32 light_i = 1 + (y + 1) * light_row + (z + 1) * light_row * light_row;
		if (m_cell_complete && m_own_cube_routines && rowHidden(i, side))
			continue;
		for (s16 x = 0; x < side; x++, i++, light_i++) {
			MapNode n;
			if (complete) {
				// Open air, much of a cell above ground, passed over in
				// a loop of its own.
				while (nodes[i].getContent() == CONTENT_AIR) {
					if (++x == side)
						break;
					i++;
					light_i++;
				}
				if (x == side)
					break;
				n = nodes[i];
				// A cube with its own kind on every side draws nothing
				// (ground under the hills, which the row test misses):
				// six comparisons before its definition is looked at.
				const content_t c = n.getContent();
				if (own_cubes && nodes[i + steps[0]].getContent() == c &&
						nodes[i + steps[1]].getContent() == c &&
						nodes[i + steps[2]].getContent() == c &&
						nodes[i + steps[3]].getContent() == c &&
						nodes[i + steps[4]].getContent() == c &&
						nodes[i + steps[5]].getContent() == c && isCubeContent(c))
					continue;
			} else if (!cell_in_copy)
				n = input->getNode(block_origin + v3s16(x, y, z));
			else if (!m_cell_complete && (vm.m_voxel_flags[i] & VOXELFLAG_INEXISTENT))
				n = MapNode(CONTENT_IGNORE);
			else
				n = vm.m_nodes[i];
			if (n.getContent() == CONTENT_AIR)
				continue;
			const v3s16 p(x, y, z);
			const ContentFeatures &f = node_defs->get(n);
			if (f.drawtype == NDT_AIRLIKE)
				continue;
			// Most nodes of a cell are cubes among their own kind, or
			// solid cubes among others.
			const bool own_solid_cube =
					indexed && m_own_cube_routines && f.drawtype == NDT_NORMAL;
			const u8 solid_drawn = own_solid_cube ? solidCubeFaces(i, n.getContent()) : 0;
			if (own_solid_cube ? !solid_drawn
					: indexed && m_own_cube_routines && f.drawtype == NDT_LIQUID &&
							buriedCube(i, n.getContent()))
				continue;
			node_pos = p;
			m_indexed = indexed;
			m_node_index = i;
			m_light_index = light_i;
			node = n;
			node_features = &f;
			node_origin = v3f(x * 10.0f, y * 10.0f, z * 10.0f);
			// A solid cube's faces are known already: what drawSolidNode
			// would find again before drawing them (but for the cracked
			// node and ids past the definitions, which take its general
			// path).
			if (own_solid_cube && p != input->m_crack_pos &&
					n.getContent() < m_cube_tile_slots.size()) {
				drawIndexedCube(CubeForm::Solid, solid_drawn, solid_drawn);
				continue;
			}
			// Cubes light each face from its neighbour themselves; an
			// all-faces node in a smooth-lit cell reads its corners
			// itself, or asks for the frame where it needs it.
			m_light_deferred = f.drawtype == NDT_ALLFACES && m_own_allfaces_routine &&
					m_light_side > 0;
			if (f.drawtype != NDT_NORMAL && f.drawtype != NDT_LIQUID && !m_light_deferred)
				prepareLight();
			drawNode(f.drawtype);
		}
	}
	m_indexed = false;
	m_cell_complete = false;
	m_light_deferred = false;
}

bool MapblockMeshGenerator::rowHidden(u32 first, s16 side)
{
	// Deep ground is rows of one cube content with the same all round:
	// whole rows compared instead of six neighbour reads per node.
	// (Air is passed over node by node as cheaply.)
	const MapNode *nodes = input->m_voxels.m_nodes.get();
	const content_t c = nodes[first].getContent();
	if (c == CONTENT_AIR)
		return false;
	const NodeDrawType dt = node_defs->get(c).drawtype;
	if (dt != NDT_NORMAL && dt != NDT_LIQUID)
		return false;
	// Whole nodes compared as bytes, which the library does many at a
	// time: the row and its two ends the same (each node equal to the one
	// before it), then each row beside it equal to the row. A difference
	// of light or param2 alone sends the row to the per-node test.
	const size_t row_bytes = (size_t)side * sizeof(MapNode);
	if (std::memcmp(nodes + first - 1, nodes + first, row_bytes + sizeof(MapNode)) != 0)
		return false;
	for (int face : {0, 1, 4, 5})
		if (std::memcmp(nodes + first + m_face_steps[face], nodes + first, row_bytes) != 0)
			return false;
	return true;
}

bool MapblockMeshGenerator::cellComplete(s16 side) const
{
	const VoxelManipulator &vm = input->m_voxels;
	u8 missing = 0;
	for (s16 z = -1; z <= side; z++)
	for (s16 y = -1; y <= side; y++) {
		const u8 *flags = &vm.m_voxel_flags[vm.m_area.index(block_origin + v3s16(-1, y, z))];
		for (s32 x = 0; x < side + 2; x++)
			missing |= flags[x];
	}
	return !(missing & VOXELFLAG_INEXISTENT);
}
