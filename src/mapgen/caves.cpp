#include "mapgen/caves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/math/random.h"
#include "mapgen/mapgen.h"
#include "mapgen/noise.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace
{

bool is_ground(const NodeDefManager *ndef, content_t c)
{
	return ndef->get(c).is_ground_content;
}

// The biome of a biome map entry; an id the manager does not hold counts
// as the default biome rather than reading past the list.
Biome *biome_of(BiomeManager *bmgr, biome_t id)
{
	if (id >= bmgr->getNumObjects() || !bmgr->getRaw(id))
		id = 0;
	return static_cast<Biome *>(bmgr->getRaw(id));
}

template <typename T>
T limit(T v, T lo, T hi)
{
	return v < lo ? lo : (v > hi ? hi : v);
}

content_t resolve_source(const NodeDefManager *ndef, content_t c, const char *alias)
{
	if (c != CONTENT_IGNORE)
		return c;
	content_t found;
	return ndef->getId(alias, found) ? found : CONTENT_AIR;
}

} // namespace

/*
	CavesNoiseIntersection
*/

CavesNoiseIntersection::CavesNoiseIntersection(const NodeDefManager *ndef,
		BiomeManager *biomemgr, BiomeGen *bmgn, v3s16 chunksize,
		const NoiseParams *np_cave1, const NoiseParams *np_cave2, s32 seed,
		float cave_width) :
	m_ndef(ndef), m_bmgr(biomemgr), m_bmgn(bmgn), m_csize(chunksize),
	m_cave_width(cave_width)
{
	m_ystride = m_csize.X;
	m_zstride_1d = m_csize.X * (m_csize.Y + 1);
	// One layer taller than the chunk: the layer below it is carved too.
	m_noise_cave1 = std::make_unique<Noise>(np_cave1, seed, m_csize.X, m_csize.Y + 1,
			m_csize.Z);
	m_noise_cave2 = std::make_unique<Noise>(np_cave2, seed, m_csize.X, m_csize.Y + 1,
			m_csize.Z);
}

CavesNoiseIntersection::~CavesNoiseIntersection() = default;

void CavesNoiseIntersection::generateCaves(MMVManip *vm, v3s16 nmin, v3s16 nmax,
		const biome_t *biomemap)
{
	m_noise_cave1->noiseMap3D(nmin.X, nmin.Y - 1, nmin.Z);
	m_noise_cave2->noiseMap3D(nmin.X, nmin.Y - 1, nmin.Z);

	const VoxelArea &area = vm->m_area;
	const s32 vstride = area.getExtent().X;
	u32 index2d = 0;
	for (s32 z = nmin.Z; z <= nmax.Z; z++)
	for (s32 x = nmin.X; x <= nmax.X; x++, index2d++) {
		// Columns outside the manipulator have nothing to carve.
		if (x < area.MinEdge.X || x > area.MaxEdge.X || z < area.MinEdge.Z ||
				z > area.MaxEdge.Z)
			continue;
		Biome *biome = biome_of(m_bmgr, biomemap ? biomemap[index2d] : 0);
		s16 nexty = m_bmgn ? m_bmgn->getNextTransitionY(nmax.Y) : -32768;
		bool column_open = false;
		bool is_tunnel = false;
		bool is_under_river = false;
		u16 depth_placed = 0;
		bool stone_above = false;

		u32 index3d = (z - nmin.Z) * m_zstride_1d + m_csize.Y * m_ystride + (x - nmin.X);
		// Stepped down with y; used only where y lies in the area.
		s64 vi = (s64)(z - area.MinEdge.Z) * area.getExtent().Y * vstride +
				(s64)(nmax.Y - area.MinEdge.Y) * vstride + (x - area.MinEdge.X);
		for (s32 y = nmax.Y; y >= nmin.Y - 1; y--, index3d -= m_ystride, vi -= vstride) {
			if (y <= nexty && m_bmgn) {
				if (Biome *b = m_bmgn->getBiomeAtIndex(index2d, v3s16(x, y, z)))
					biome = b;
				nexty = m_bmgn->getNextTransitionY(y);
			}
			if (y < area.MinEdge.Y || y > area.MaxEdge.Y)
				continue;
			MapNode &node = vm->m_nodes[vi];
			const content_t c = node.getContent();

			if (c == CONTENT_AIR || c == biome->node_water_top || c == biome->node_water) {
				column_open = true;
				stone_above = false;
				continue;
			}
			if (c == biome->node_river_water) {
				column_open = true;
				is_under_river = true;
				stone_above = false;
				continue;
			}

			const float d1 = contour(m_noise_cave1->result[index3d]);
			const float d2 = contour(m_noise_cave2->result[index3d]);
			if (d1 * d2 > m_cave_width && is_ground(m_ndef, c)) {
				node = MapNode(CONTENT_AIR);
				if (stone_above && y + 1 <= area.MaxEdge.Y)
					vm->m_nodes[vi + vstride] = MapNode(biome->node_stone);
				is_tunnel = true;
				stone_above = false;
				continue;
			}

			if (column_open && is_tunnel &&
					(c == biome->node_filler || c == biome->node_stone)) {
				// The floor of a tunnel mouth gets the biome's surface.
				content_t surface = CONTENT_IGNORE;
				if (is_under_river) {
					if (depth_placed < (u16)biome->depth_riverbed)
						surface = biome->node_riverbed;
				} else if (depth_placed < (u16)biome->depth_top) {
					surface = biome->node_top;
				} else if (depth_placed < (u16)(biome->depth_top + biome->depth_filler)) {
					surface = biome->node_filler;
				}
				if (surface != CONTENT_IGNORE) {
					node = MapNode(surface);
					depth_placed++;
					stone_above = true;
				} else {
					column_open = false;
					is_tunnel = false;
					is_under_river = false;
				}
				continue;
			}

			column_open = false;
			if (c == biome->node_top || c == biome->node_filler)
				stone_above = true;
		}
	}
}

/*
	CavernsNoise
*/

CavernsNoise::CavernsNoise(const NodeDefManager *ndef, v3s16 chunksize,
		const NoiseParams *np_cavern, s32 seed, float cavern_limit, float cavern_taper,
		float cavern_threshold) :
	m_ndef(ndef), m_csize(chunksize), m_cavern_limit(cavern_limit),
	m_cavern_taper(cavern_taper), m_cavern_threshold(cavern_threshold)
{
	m_ystride = m_csize.X;
	m_zstride_1d = m_csize.X * (m_csize.Y + 1);
	m_noise_cavern = std::make_unique<Noise>(np_cavern, seed, m_csize.X, m_csize.Y + 1,
			m_csize.Z);
}

CavernsNoise::~CavernsNoise() = default;

bool CavernsNoise::generateCaverns(MMVManip *vm, v3s16 nmin, v3s16 nmax)
{
	m_noise_cavern->noiseMap3D(nmin.X, nmin.Y - 1, nmin.Z);

	// Negative above the limit, 1 from cavern_taper below it down.
	std::vector<float> taper(m_csize.Y + 1);
	for (s32 i = 0; i <= m_csize.Y; i++) {
		const float y = (float)(nmax.Y - i);
		taper[i] = std::min((m_cavern_limit - y) / m_cavern_taper, 1.0f);
	}

	// Every node is judged on its own, so the chunk is walked in memory
	// order (x innermost) rather than column by column.
	const VoxelArea &area = vm->m_area;
	const s32 x0 = std::max<s32>(nmin.X, area.MinEdge.X);
	const s32 x1 = std::min<s32>(nmax.X, area.MaxEdge.X);
	bool near_cavern = false;
	for (s32 z = nmin.Z; z <= nmax.Z; z++) {
		const bool z_in_area = z >= area.MinEdge.Z && z <= area.MaxEdge.Z;
		s32 i = 0;
		for (s32 y = nmax.Y; y >= nmin.Y - 1; y--, i++) {
			const bool row_in_area = z_in_area && y >= area.MinEdge.Y && y <= area.MaxEdge.Y;
			const float *noise = &m_noise_cavern->result[(z - nmin.Z) * m_zstride_1d +
					(y - nmin.Y + 1) * m_ystride];
			for (s32 x = nmin.X; x <= nmax.X; x++) {
				const float a = std::fabs(noise[x - nmin.X]) * taper[i];
				if (a > m_cavern_threshold - 0.1f)
					near_cavern = true;
				if (a <= m_cavern_threshold || !row_in_area || x < x0 || x > x1)
					continue;
				MapNode &node = vm->m_nodes[area.index(x, y, z)];
				if (is_ground(m_ndef, node.getContent()))
					node = MapNode(CONTENT_AIR);
			}
		}
	}
	return near_cavern;
}

/*
	What both random-walk carvers share
*/

RandomWalkCave::RandomWalkCave(const NodeDefManager *ndef, GenerateNotifier *gennotify,
		int water_level, content_t water_source, content_t lava_source) :
	m_ndef(ndef), m_gennotify(gennotify), m_water_level(water_level)
{
	m_c_water_source = resolve_source(ndef, water_source, "mapgen_water_source");
	m_c_lava_source = resolve_source(ndef, lava_source, "mapgen_lava_source");
}

void RandomWalkCave::begin(MMVManip *vm, v3s16 nmin, v3s16 nmax, PseudoRandom *ps,
		bool is_large_cave, s16 *heightmap)
{
	m_vm = vm;
	m_nmin = nmin;
	m_nmax = nmax;
	m_ps = ps;
	m_large_cave = is_large_cave;
	m_heightmap = heightmap;
	m_ystride = nmax.X - nmin.X + 1;
	m_main_direction = v3f(0, 0, 0);
}

void RandomWalkCave::drawTunnelSizes(s16 small_max_diameter)
{
	PseudoRandom &ps = *m_ps;
	m_dswitchint = ps.range(1, 14);
	if (m_large_cave) {
		m_part_max_length_rs = ps.range(2, 4);
		m_tunnel_routepoints = ps.range(5, ps.range(15, 30));
		m_min_tunnel_diameter = 5;
		m_max_tunnel_diameter = ps.range(7, ps.range(8, 24));
	} else {
		m_part_max_length_rs = ps.range(2, 9);
		m_tunnel_routepoints = ps.range(10, ps.range(15, 30));
		m_min_tunnel_diameter = 2;
		m_max_tunnel_diameter =
				small_max_diameter >= 0 ? small_max_diameter : ps.range(2, 6);
	}
	m_large_cave_is_flat = ps.range(0, 1) == 0;
}

void RandomWalkCave::startRoute(s16 margin, bool margin_y, int max_stone_height)
{
	PseudoRandom &ps = *m_ps;
	const s16 d = m_max_tunnel_diameter;
	const v3s16 m(margin, margin_y ? margin : 0, margin);
	m_ar = m_nmax - m_nmin + v3s16(1, 1, 1) + m * 2;
	m_of = m_nmin - m;

	m_route_y_min = 0;
	m_route_y_max = limit<s32>(max_stone_height + d / 2 + 7 - m_of.Y, 0, m_ar.Y - 1);

	if (m_large_cave) {
		s32 start = 0;
		if (m_nmin.Y < m_water_level && m_water_level < m_nmax.Y) {
			start = m_water_level - d / 3 - m_of.Y;
			m_route_y_max = m_water_level + d / 3 - m_of.Y;
		}
		m_route_y_min = ps.range(start, start + d);
		m_route_y_min = limit<s32>(m_route_y_min, 0, m_route_y_max);
	}

	const s16 start_y_min = limit<s32>(m_route_y_min, 0, m_ar.Y - 1);
	const s16 start_y_max = limit<s32>(m_route_y_max, start_y_min, m_ar.Y - 1);

	m_orp.Z = (float)(ps.next() % m_ar.Z) + 0.5f;
	m_orp.Y = (float)ps.range(start_y_min, start_y_max) + 0.5f;
	m_orp.X = (float)(ps.next() % m_ar.X) + 0.5f;

	if (m_gennotify) {
		m_gennotify->addEvent(m_large_cave ? GENNOTIFY_LARGECAVE_BEGIN : GENNOTIFY_CAVE_BEGIN,
				m_of + v3s16((s16)m_orp.X, (s16)m_orp.Y, (s16)m_orp.Z));
	}
}

void RandomWalkCave::endRoute()
{
	if (m_gennotify) {
		m_gennotify->addEvent(m_large_cave ? GENNOTIFY_LARGECAVE_END : GENNOTIFY_CAVE_END,
				m_of + v3s16((s16)m_orp.X, (s16)m_orp.Y, (s16)m_orp.Z));
	}
}

void RandomWalkCave::drawMainDirection()
{
	PseudoRandom &ps = *m_ps;
	const s32 r1 = ps.next(), r2 = ps.next(), r3 = ps.next(), r4 = ps.next();
	m_main_direction = v3f((float)(r3 % 20 - 10) / 10.0f, (float)(r2 % 20 - 10) / 30.0f,
			(float)(r1 % 20 - 10) / 10.0f);
	m_main_direction *= (float)(r4 % 11) / 10.0f;
}

v3s16 RandomWalkCave::drawPieceSize()
{
	PseudoRandom &ps = *m_ps;
	m_rs = ps.range(m_min_tunnel_diameter, m_max_tunnel_diameter);
	const s16 rs_part = (s16)(m_rs * m_part_max_length_rs);
	v3s16 maxlen;
	maxlen.X = maxlen.Z = rs_part;
	maxlen.Y = m_large_cave ? rs_part / 2 : ps.range(1, rs_part);
	return maxlen;
}

v3f RandomWalkCave::drawPieceVector(v3s16 maxlen, bool downward)
{
	PseudoRandom &ps = *m_ps;
	v3f vec;
	vec.Z = (float)(ps.next() % maxlen.Z) - (float)maxlen.Z * 0.5f;
	if (downward)
		vec.Y = (float)(ps.next() % (maxlen.Y * 2) - maxlen.Y);
	else
		vec.Y = (float)(ps.next() % maxlen.Y) - (float)maxlen.Y * 0.5f;
	vec.X = (float)(ps.next() % maxlen.X) - (float)maxlen.X * 0.5f;
	return vec;
}

v3f RandomWalkCave::clampPiece(v3f &vec) const
{
	vec += m_main_direction;
	v3f rp = m_orp + vec;
	if (rp.X < 0)
		rp.X = 0;
	else if (rp.X >= m_ar.X)
		rp.X = m_ar.X - 1;
	if (rp.Y < m_route_y_min)
		rp.Y = m_route_y_min;
	else if (rp.Y >= m_route_y_max)
		rp.Y = m_route_y_max - 1;
	if (rp.Z < 0)
		rp.Z = 0;
	else if (rp.Z >= m_ar.Z)
		rp.Z = m_ar.Z - 1;
	vec = rp - m_orp;
	return rp;
}

bool RandomWalkCave::isPosAboveSurface(v3s16 p) const
{
	if (m_heightmap && p.Z >= m_nmin.Z && p.Z <= m_nmax.Z && p.X >= m_nmin.X &&
			p.X <= m_nmax.X) {
		const u32 index = (p.Z - m_nmin.Z) * m_ystride + (p.X - m_nmin.X);
		return m_heightmap[index] < p.Y;
	}
	return p.Y > m_water_level;
}

v3s16 RandomWalkCave::sphereCentre(v3f vec, float f, v3s16 &startp)
{
	PseudoRandom &ps = *m_ps;
	startp = v3s16((s16)m_orp.X, (s16)m_orp.Y, (s16)m_orp.Z) + m_of;
	v3f fp = m_orp + vec * f;
	fp.X += 0.1f * (float)ps.range(-10, 10);
	fp.Z += 0.1f * (float)ps.range(-10, 10);
	return v3s16((s16)fp.X, (s16)fp.Y, (s16)fp.Z);
}

template <typename Begin, typename Write>
void RandomWalkCave::walkSphere(v3f vec, float f, bool randomize_xz, bool above_ground,
		bool draw_flat_floor, Begin &&begin_sphere, Write &&write)
{
	v3s16 startp;
	const v3s16 cp = sphereCentre(vec, f, startp);
	begin_sphere(startp);

	s16 d0 = -m_rs / 2;
	s16 d1 = d0 + m_rs;
	if (randomize_xz) {
		d0 += m_ps->range(-1, 1);
		d1 += m_ps->range(-1, 1);
	}
	const bool flat_cave_floor = draw_flat_floor && m_ps->range(0, 2) == 2;

	for (s16 z0 = d0; z0 <= d1; z0++) {
		const s16 si = m_rs / 2 - std::max(0, std::abs(z0) - m_rs / 7 - 1);
		// The bound is drawn afresh before every step, the first included.
		for (s16 x0 = -si - m_ps->range(0, 1); x0 <= si - 1 + m_ps->range(0, 1); x0++) {
			if (above_ground)
				continue;
			const s16 maxabsxz = std::max(std::abs(x0), std::abs(z0));
			const s16 si2 = m_rs / 2 - std::max(0, maxabsxz - m_rs / 7 - 1);
			for (s16 y0 = -si2; y0 <= si2; y0++) {
				if (flat_cave_floor && y0 <= -m_rs / 2 && m_rs <= 7)
					continue;
				if (m_large_cave_is_flat && m_rs > 7 && std::abs(y0) >= m_rs / 3)
					continue;
				const v3s16 p = cp + v3s16(x0, y0, z0) + m_of;
				u32 vi;
				if (carvable(p, vi))
					write(p, vi, startp);
			}
		}
	}
}

void RandomWalkCave::walkRoute(s16 margin, bool margin_y, int max_stone_height)
{
	startRoute(margin, margin_y, max_stone_height);
	for (u16 i = 0; i < m_tunnel_routepoints; i++)
		makeTunnel(i % m_dswitchint == 0);
	endRoute();
}

v3s16 RandomWalkCave::pieceStart() const
{
	return v3s16((s16)m_orp.X, (s16)m_orp.Y, (s16)m_orp.Z) + m_of +
			v3s16(m_rs / 2, m_rs / 2, m_rs / 2);
}

void RandomWalkCave::walkPiece(v3f vec, bool randomize_xz, bool above_ground)
{
	const v3f rp = clampPiece(vec);
	const float veclen = vec.getLength();
	const float step = veclen < 0.05f ? 1.0f : 1.0f / veclen;
	for (float f = 0.0f; f < 1.0f; f += step)
		carveSphere(vec, f, randomize_xz, above_ground);
	m_orp = rp;
}

bool RandomWalkCave::carvable(v3s16 p, u32 &vi) const
{
	if (!m_vm->m_area.contains(p))
		return false;
	vi = m_vm->m_area.index(p);
	return is_ground(m_ndef, m_vm->m_nodes[vi].getContent());
}

/*
	CavesRandomWalk
*/

CavesRandomWalk::CavesRandomWalk(const NodeDefManager *ndef, GenerateNotifier *gennotify,
		s32 seed, int water_level, content_t water_source, content_t lava_source,
		float large_cave_flooded, BiomeGen *biomegen) :
	RandomWalkCave(ndef, gennotify, water_level, water_source, lava_source),
	m_bmgn(biomegen), m_seed(seed), m_large_cave_flooded(large_cave_flooded)
{
}

void CavesRandomWalk::makeCave(MMVManip *vm, v3s16 nmin, v3s16 nmax, PseudoRandom *ps,
		bool is_large_cave, int max_stone_height, s16 *heightmap)
{
	begin(vm, nmin, nmax, ps, is_large_cave, heightmap);

	// Small caves draw this too, though they never hold liquid.
	m_flooded = (float)ps->range(1, 1000) <= m_large_cave_flooded * 1000.0f;
	m_use_biome_liquid = false;
	if (m_flooded && m_bmgn) {
		const v3s16 midp = nmin + (nmax - nmin) / 2;
		Biome *biome = m_bmgn->getBiomeAtPoint(midp);
		if (biome && !biome->node_cave_liquid.empty() &&
				biome->node_cave_liquid[0] != CONTENT_IGNORE) {
			m_use_biome_liquid = true;
			m_c_biome_liquid = biome->node_cave_liquid[ps->range(0,
					(s32)biome->node_cave_liquid.size() - 1)];
			if (m_c_biome_liquid == CONTENT_AIR)
				m_flooded = false;
		}
	}

	drawTunnelSizes(-1);
	walkRoute(std::max(14 - m_max_tunnel_diameter / 2, 1), true, max_stone_height);
}

void CavesRandomWalk::makeTunnel(bool dirswitch)
{
	if (dirswitch && !m_large_cave)
		drawMainDirection();

	const v3s16 maxlen = drawPieceSize();
	const bool downward = !m_large_cave && m_ps->range(0, 12) == 0;
	const v3f vec = drawPieceVector(maxlen, downward);

	// A piece that would break through the surface is dropped whole.
	const v3s16 p1 = pieceStart();
	const v3s16 p2 = p1 + v3s16((s16)vec.X, (s16)vec.Y, (s16)vec.Z);
	if (isPosAboveSurface(p1) || isPosAboveSurface(p2))
		return;
	walkPiece(vec, m_ps->range(1, 2) == 1, false);
}

void CavesRandomWalk::carveSphere(v3f vec, float f, bool randomize_xz, bool above_ground)
{
	content_t liquid = CONTENT_AIR;
	const s32 full_ymin = m_nmin.Y - 16;
	const s32 full_ymax = m_nmax.Y + 16;
	walkSphere(vec, f, randomize_xz, above_ground, !m_large_cave,
			[&](v3s16 startp) {
				if (!m_flooded || !m_large_cave)
					return;
				if (m_use_biome_liquid) {
					liquid = m_c_biome_liquid;
					return;
				}
				const float nval = NoiseFractal3D(&m_np_caveliquids, startp.X, startp.Y,
						startp.Z, m_seed);
				liquid = (nval < 0.4f && m_nmax.Y < m_water_level - 256) ? m_c_lava_source
						: m_c_water_source;
			},
			[&](v3s16 p, u32 vi, v3s16 startp) {
				if (!m_large_cave) {
					m_vm->m_nodes[vi] = MapNode(CONTENT_AIR);
					m_vm->m_voxel_flags[vi] |= VOXELMARK_CAVE;
					return;
				}
				content_t c = CONTENT_AIR;
				if (m_flooded && full_ymin < m_water_level && full_ymax > m_water_level)
					c = p.Y <= m_water_level ? m_c_water_source : CONTENT_AIR;
				else if (m_flooded && full_ymax < m_water_level)
					c = p.Y < startp.Y - 4 ? liquid : CONTENT_AIR;
				m_vm->m_nodes[vi] = MapNode(c);
			});
}

/*
	CavesV6
*/

CavesV6::CavesV6(const NodeDefManager *ndef, GenerateNotifier *gennotify, int water_level,
		content_t water_source, content_t lava_source) :
	RandomWalkCave(ndef, gennotify, water_level, water_source, lava_source)
{
}

void CavesV6::makeCave(MMVManip *vm, v3s16 nmin, v3s16 nmax, PseudoRandom *ps,
		PseudoRandom *ps2, bool is_large_cave, int max_stone_height, s16 *heightmap)
{
	begin(vm, nmin, nmax, ps, is_large_cave, heightmap);
	m_ps2 = ps2;

	const s16 first_diameter = ps->range(2, 6);
	drawTunnelSizes(first_diameter);
	// No vertical margin: v6 caves stay within the chunk's height.
	walkRoute(std::max(6 - m_max_tunnel_diameter / 2, 1), false, max_stone_height);
}

void CavesV6::makeTunnel(bool dirswitch)
{
	if (dirswitch && !m_large_cave)
		drawMainDirection();

	const v3s16 maxlen = drawPieceSize();
	v3f vec = drawPieceVector(maxlen, false);
	if (!m_large_cave && m_ps->range(0, 12) == 0)
		vec = drawPieceVector(maxlen, true);

	// Above ground only when both ends are; the piece is still walked so
	// the draws stay the same.
	const v3s16 p1 = pieceStart();
	bool above_ground = false;
	if (isPosAboveSurface(p1)) {
		const v3s16 p2 = p1 + v3s16((s16)vec.X, (s16)vec.Y, (s16)vec.Z);
		above_ground = isPosAboveSurface(p2);
	}
	walkPiece(vec, m_ps2->range(1, 2) == 1, above_ground);
}

void CavesV6::carveSphere(v3f vec, float f, bool randomize_xz, bool above_ground)
{
	const s32 full_ymin = m_nmin.Y - 16;
	const s32 full_ymax = m_nmax.Y + 16;
	walkSphere(vec, f, randomize_xz, above_ground, false, [](v3s16) {},
			[&](v3s16 p, u32 vi, v3s16 startp) {
				if (!m_large_cave) {
					if (m_vm->m_nodes[vi].getContent() == CONTENT_AIR)
						return;
					m_vm->m_nodes[vi] = MapNode(CONTENT_AIR);
					m_vm->m_voxel_flags[vi] |= VOXELMARK_CAVE;
					return;
				}
				content_t c = CONTENT_AIR;
				if (full_ymin < m_water_level && full_ymax > m_water_level)
					c = p.Y <= m_water_level ? m_c_water_source : CONTENT_AIR;
				else if (full_ymax < m_water_level)
					c = p.Y < startp.Y - 2 ? m_c_lava_source : CONTENT_AIR;
				m_vm->m_nodes[vi] = MapNode(c);
			});
}
