#include "mapgen/mapgen_fractal.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/noise.h"
#include "world/nodes/nodedef.h"

namespace
{

using Fractal = MapgenFractalParams;

// In the order the keys are read and written.
const ParamKey<Fractal> k_fractal_keys[] = {
	{"mgfractal_cave_width", &Fractal::cave_width},
	{"mgfractal_large_cave_depth", &Fractal::large_cave_depth},
	{"mgfractal_small_cave_num_min", &Fractal::small_cave_num_min},
	{"mgfractal_small_cave_num_max", &Fractal::small_cave_num_max},
	{"mgfractal_large_cave_num_min", &Fractal::large_cave_num_min},
	{"mgfractal_large_cave_num_max", &Fractal::large_cave_num_max},
	{"mgfractal_large_cave_flooded", &Fractal::large_cave_flooded},
	{"mgfractal_dungeon_ymin", &Fractal::dungeon_ymin},
	{"mgfractal_dungeon_ymax", &Fractal::dungeon_ymax},
	{"mgfractal_fractal", &Fractal::fractal},
	{"mgfractal_iterations", &Fractal::iterations},
	{"mgfractal_scale", &Fractal::scale},
	{"mgfractal_offset", &Fractal::offset},
	{"mgfractal_slice_w", &Fractal::slice_w},
	{"mgfractal_julia_x", &Fractal::julia_x},
	{"mgfractal_julia_y", &Fractal::julia_y},
	{"mgfractal_julia_z", &Fractal::julia_z},
	{"mgfractal_julia_w", &Fractal::julia_w},
	{"mgfractal_np_seabed", &Fractal::np_seabed},
	{"mgfractal_np_filler_depth", &Fractal::np_filler_depth},
	{"mgfractal_np_cave1", &Fractal::np_cave1},
	{"mgfractal_np_cave2", &Fractal::np_cave2},
	{"mgfractal_np_dungeons", &Fractal::np_dungeons},
};

// Below this a coordinate counts as zero in the formulas that divide by it.
constexpr float TINY = 0.000000001f;

} // namespace

MapgenFractalParams::MapgenFractalParams()
{
	mgtype = MAPGEN_FRACTAL;
	spflags = MGFRACTAL_TERRAIN;
}

void MapgenFractalParams::readParams(const Settings *settings)
{
	if (settings->exists("mgfractal_spflags")) {
		spflags = settings->getFlagStr("mgfractal_spflags", flagdesc_mapgen_fractal,
				nullptr);
	}
	read_param_keys(*this, settings, k_fractal_keys);
	iterations = std::max<u16>(iterations, 1);
}

void MapgenFractalParams::writeParams(Settings *settings) const
{
	settings->setFlagStr("mgfractal_spflags", spflags, flagdesc_mapgen_fractal);
	write_param_keys(*this, settings, k_fractal_keys);
}

void MapgenFractalParams::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mgfractal_spflags", flagdesc_mapgen_fractal, MGFRACTAL_TERRAIN);
}

MapgenFractal::MapgenFractal(MapgenFractalParams *params, EmergeParams *emerge) :
	MapgenBasic(MAPGEN_FRACTAL, params, emerge),
	m_spflags(params->spflags),
	formula((u16)(params->fractal / 2 + params->fractal % 2)),
	julia(params->fractal % 2 == 0),
	fractal(params->fractal),
	iterations(params->iterations),
	scale(params->scale),
	offset(params->offset),
	slice_w(params->slice_w),
	julia_x(params->julia_x),
	julia_y(params->julia_y),
	julia_z(params->julia_z),
	julia_w(params->julia_w),
	m_np_seabed(params->np_seabed)
{
	MapgenBasic::spflags = m_spflags;
	// No caverns: the base keeps its own cavern parameters.
	takeCaveParams(*params, "MapgenFractal", "mgfractal_");

	if (m_spflags & MGFRACTAL_TERRAIN)
		noise_seabed = std::make_unique<Noise>(&params->np_seabed, seed, csize.X, csize.Z);
	noise_filler_depth =
			std::make_unique<Noise>(&params->np_filler_depth, seed, csize.X, csize.Z);

	np_dungeons = params->np_dungeons;
	np_cave1 = params->np_cave1;
	np_cave2 = params->np_cave2;
}

MapgenFractal::~MapgenFractal() = default;

bool MapgenFractal::getFractalAtPoint(s16 x, s16 y, s16 z) const
{
	float cx, cy, cz, cw, ox, oy, oz, ow;
	const float sx = (float)x / scale.X - offset.X;
	const float sy = (float)y / scale.Y - offset.Y;
	const float sz = (float)z / scale.Z - offset.Z;
	if (julia) {
		cx = julia_x;
		cy = julia_y;
		cz = julia_z;
		cw = julia_w;
		ox = sx;
		oy = sy;
		oz = sz;
		ow = slice_w;
	} else {
		cx = sx;
		cy = sy;
		cz = sz;
		cw = slice_w;
		ox = 0.0f;
		oy = 0.0f;
		oz = 0.0f;
		ow = 0.0f;
	}

	float nx = 0.0f, ny = 0.0f, nz = 0.0f, nw = 0.0f;
	for (u16 iter = 0; iter < iterations; iter++) {
		switch (formula) {
		default: // 1, and every number outside 2..9
			nx = ox * ox - oy * oy - oz * oz - ow * ow + cx;
			ny = 2.0f * (ox * oy + oz * ow) + cy;
			nz = 2.0f * (ox * oz + oy * ow) + cz;
			nw = 2.0f * (ox * ow + oy * oz) + cw;
			break;
		case 2:
			nx = ox * ox - oy * oy - oz * oz - ow * ow + cx;
			ny = 2.0f * (ox * oy + oz * ow) + cy;
			nz = 2.0f * (ox * oz + oy * ow) + cz;
			nw = 2.0f * (ox * ow - oy * oz) + cw;
			break;
		case 3:
			nx = ox * ox - oy * oy - oz * oz + ow * ow + cx;
			ny = 2.0f * (ox * oy + oz * ow) + cy;
			nz = 2.0f * (ox * oz + oy * ow) + cz;
			nw = 2.0f * (ox * ow + oy * oz) + cw;
			break;
		case 4:
			nx = ox * ox - oy * oy - oz * oz - ow * ow + cx;
			ny = 2.0f * (ox * oy + oz * ow) + cy;
			nz = 2.0f * (ox * oz - oy * ow) + cz;
			nw = 2.0f * (ox * ow + oy * oz) + cw;
			break;
		case 5:
			nx = ox * ox - oy * oy - oz * oz + cx;
			ny = 2.0f * ox * oy + cy;
			nz = -2.0f * ox * oz + cz;
			break;
		case 6:
			if (std::fabs(oz) < TINY) {
				nx = ox * ox - oy * oy - oz * oz + cx;
				ny = 2.0f * oy * ox + cy;
				nz = 4.0f * oz * ox + cz;
			} else {
				const float a = (2.0f * ox) / std::sqrt(oy * oy + oz * oz);
				nx = ox * ox - oy * oy - oz * oz + cx;
				ny = a * (oy * oy - oz * oz) + cy;
				nz = a * 2.0f * oy * oz + cz;
			}
			break;
		case 7:
			if (std::fabs(oy) < TINY) {
				nx = ox * ox - oz * oz + cx;
				ny = cy;
				nz = -2.0f * oz * std::sqrt(ox * ox) + cz;
			} else {
				const float r = 1.0f - (oz * oz) / (ox * ox + oy * oy);
				nx = (ox * ox - oy * oy) * r + cx;
				ny = 2.0f * ox * oy * r + cy;
				nz = -2.0f * oz * std::sqrt(ox * ox + oy * oy) + cz;
			}
			break;
		case 8:
			if (std::fabs(oy) < TINY) {
				nx = 2.0f * ox * oz + cx;
				ny = 4.0f * oy * oz + cy;
				nz = oz * oz - ox * ox - oy * oy + cz;
			} else {
				const float r = (2.0f * oz) / std::sqrt(ox * ox + oy * oy);
				nx = (ox * ox - oy * oy) * r + cx;
				ny = 2.0f * ox * oy * r + cy;
				nz = oz * oz - ox * ox - oy * oy + cz;
			}
			break;
		case 9: {
			const float rxy = std::sqrt(ox * ox + oy * oy);
			const float rxyz = std::sqrt(ox * ox + oy * oy + oz * oz);
			if (std::fabs(ow) < TINY && std::fabs(oz) < TINY) {
				nx = ox * ox - oy * oy + cx;
				ny = 2.0f * ox * oy + cy;
				nz = -2.0f * rxy * oz + cz;
				nw = 2.0f * rxyz * ow + cw;
			} else {
				const float a = 1.0f - (ow * ow) / (rxyz * rxyz);
				const float b = a * (1.0f - (oz * oz) / (rxy * rxy));
				nx = (ox * ox - oy * oy) * b + cx;
				ny = 2.0f * ox * oy * b + cy;
				nz = -2.0f * rxy * oz * a + cz;
				nw = 2.0f * rxyz * ow + cw;
			}
			break;
		}
		}

		if (nx * nx + ny * ny + nz * nz + nw * nw > 4.0f)
			return false;
		ox = nx;
		oy = ny;
		oz = nz;
		ow = nw;
	}
	return true;
}

int MapgenFractal::getSpawnLevelAtPoint(v2s16 p)
{
	s32 search_start = 0;
	if (noise_seabed) {
		const s16 seabed_level =
				height_from_float(NoiseFractal2D(&m_np_seabed, p.X, p.Y, seed));
		search_start = std::max<s32>({0, seabed_level, water_level});
	}

	bool solid_below = false;
	u8 air_count = 0;
	for (s32 y = search_start; y <= search_start + 4096; y++) {
		// Above the s16 range nothing is generated to stand on.
		if (y > 32767)
			break;
		if (getFractalAtPoint(p.X, (s16)y, p.Y)) {
			solid_below = true;
			air_count = 0;
		} else if (solid_below) {
			air_count++;
			if (air_count == 3)
				return y - 2;
		}
	}
	return MAX_MAP_GENERATION_LIMIT;
}

void MapgenFractal::makeChunk(BlockMakeData *data)
{
	startChunk(data);

	if (noise_seabed)
		noise_seabed->noiseMap2D(node_min.X, node_min.Z);

	const s16 stone_surface_max_y = (s16)generateTerrain();

	// No caverns here; without the sea there is no liquid to queue.
	finishChunk(data, stone_surface_max_y, false, m_spflags & MGFRACTAL_TERRAIN, true);
}

int MapgenFractal::generateTerrain()
{
	const MapNode n_air(CONTENT_AIR), n_stone(c_stone), n_water(c_water_source);
	const bool terrain = m_spflags & MGFRACTAL_TERRAIN;
	int stone_surface_max_y = -MAX_MAP_GENERATION_LIMIT;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 y = node_min.Y - 1; y <= node_max.Y + 1; y++) {
		u32 vi = vm->m_area.index(node_min.X, y, z);
		u32 index2d = (z - node_min.Z) * csize.X;
		for (s16 x = node_min.X; x <= node_max.X; x++, vi++, index2d++) {
			if (vm->m_nodes[vi].getContent() != CONTENT_IGNORE)
				continue;
			const s16 seabed_height = noise_seabed
					? height_from_float(noise_seabed->result[index2d])
					: -MAX_MAP_GENERATION_LIMIT;
			if ((terrain && y <= seabed_height) || getFractalAtPoint(x, y, z)) {
				vm->m_nodes[vi] = n_stone;
				stone_surface_max_y = std::max<int>(stone_surface_max_y, y);
			} else if (terrain && y <= water_level) {
				vm->m_nodes[vi] = n_water;
			} else {
				vm->m_nodes[vi] = n_air;
			}
		}
	}
	return stone_surface_max_y;
}
