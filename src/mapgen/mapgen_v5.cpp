#include "mapgen/mapgen_v5.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/noise.h"
#include "world/nodes/nodedef.h"

namespace
{

using V5 = MapgenV5Params;

// In the order the keys are read and written.
const ParamKey<V5> k_v5_keys[] = {
	{"mgv5_cave_width", &V5::cave_width},
	{"mgv5_large_cave_depth", &V5::large_cave_depth},
	{"mgv5_small_cave_num_min", &V5::small_cave_num_min},
	{"mgv5_small_cave_num_max", &V5::small_cave_num_max},
	{"mgv5_large_cave_num_min", &V5::large_cave_num_min},
	{"mgv5_large_cave_num_max", &V5::large_cave_num_max},
	{"mgv5_large_cave_flooded", &V5::large_cave_flooded},
	{"mgv5_cavern_limit", &V5::cavern_limit},
	{"mgv5_cavern_taper", &V5::cavern_taper},
	{"mgv5_cavern_threshold", &V5::cavern_threshold},
	{"mgv5_dungeon_ymin", &V5::dungeon_ymin},
	{"mgv5_dungeon_ymax", &V5::dungeon_ymax},
	{"mgv5_np_filler_depth", &V5::np_filler_depth},
	{"mgv5_np_factor", &V5::np_factor},
	{"mgv5_np_height", &V5::np_height},
	{"mgv5_np_ground", &V5::np_ground},
	{"mgv5_np_cave1", &V5::np_cave1},
	{"mgv5_np_cave2", &V5::np_cave2},
	{"mgv5_np_cavern", &V5::np_cavern},
	{"mgv5_np_dungeons", &V5::np_dungeons},
};

// The column's ground factor: small values flatten the ground noise, large
// ones roughen it.
float ground_factor(float factor_noise)
{
	float f = (float)(0.55 + (double)factor_noise);
	if (f < 0.01f)
		f = 0.01f;
	else if (f >= 1.0f)
		f = (float)((double)f * 1.6);
	return f;
}

} // namespace

MapgenV5Params::MapgenV5Params()
{
	mgtype = MAPGEN_V5;
	spflags = MGV5_CAVERNS;
}

void MapgenV5Params::readParams(const Settings *settings)
{
	if (settings->exists("mgv5_spflags"))
		spflags = settings->getFlagStr("mgv5_spflags", flagdesc_mapgen_v5, nullptr);
	read_param_keys(*this, settings, k_v5_keys);
}

void MapgenV5Params::writeParams(Settings *settings) const
{
	settings->setFlagStr("mgv5_spflags", spflags, flagdesc_mapgen_v5);
	write_param_keys(*this, settings, k_v5_keys);
}

void MapgenV5Params::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mgv5_spflags", flagdesc_mapgen_v5, MGV5_CAVERNS);
}

MapgenV5::MapgenV5(MapgenV5Params *params, EmergeParams *emerge) :
	MapgenBasic(MAPGEN_V5, params, emerge),
	m_np_factor(params->np_factor),
	m_np_height(params->np_height),
	m_np_ground(params->np_ground)
{
	spflags = params->spflags;
	takeCaveParams(*params, "MapgenV5", "mgv5_");
	takeCavernParams(*params);

	const u32 sx = csize.X, sz = csize.Z;
	noise_filler_depth = std::make_unique<Noise>(&params->np_filler_depth, seed, sx, sz);
	noise_factor = std::make_unique<Noise>(&params->np_factor, seed, sx, sz);
	noise_height = std::make_unique<Noise>(&params->np_height, seed, sx, sz);
	noise_ground = std::make_unique<Noise>(&params->np_ground, seed, sx, csize.Y + 2, sz);

	np_cave1 = params->np_cave1;
	np_cave2 = params->np_cave2;
	np_cavern = params->np_cavern;
	np_dungeons = params->np_dungeons;
}

MapgenV5::~MapgenV5() = default;

int MapgenV5::getSpawnLevelAtPoint(v2s16 p)
{
	const float f = ground_factor(NoiseFractal2D(&m_np_factor, p.X, p.Y, seed));
	const float h = NoiseFractal2D(&m_np_height, p.X, p.Y, seed);

	const int max_spawn_y =
			height_from_float(std::fmax(m_np_height.offset, (float)(water_level + 16)));
	for (s16 y = (s16)(max_spawn_y + 128); y >= water_level; y--) {
		const float n_ground = NoiseFractal3D(&m_np_ground, p.X, y, p.Y, seed);
		if (n_ground * f > (float)y - h) {
			if (y > max_spawn_y)
				return MAX_MAP_GENERATION_LIMIT;
			// The surface plus room for a dust node.
			return y + 2;
		}
	}
	return MAX_MAP_GENERATION_LIMIT;
}

void MapgenV5::makeChunk(BlockMakeData *data)
{
	startChunk(data);

	noise_factor->noiseMap2D(node_min.X, node_min.Z);
	noise_height->noiseMap2D(node_min.X, node_min.Z);
	noise_ground->noiseMap3D(node_min.X, node_min.Y - 1, node_min.Z);

	const s16 stone_surface_max_y = (s16)generateBaseTerrain();

	finishChunk(data, stone_surface_max_y, spflags & MGV5_CAVERNS, true, true);
}

int MapgenV5::generateBaseTerrain()
{
	const MapNode n_air(CONTENT_AIR), n_stone(c_stone), n_water(c_water_source);
	int stone_surface_max_y = -MAX_MAP_GENERATION_LIMIT;
	u32 index3d = 0;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 y = node_min.Y - 1; y <= node_max.Y + 1; y++) {
		u32 vi = vm->m_area.index(node_min.X, y, z);
		u32 index2d = (z - node_min.Z) * csize.X;
		for (s16 x = node_min.X; x <= node_max.X; x++, vi++, index3d++, index2d++) {
			if (vm->m_nodes[vi].getContent() != CONTENT_IGNORE)
				continue;
			const float f = ground_factor(noise_factor->result[index2d]);
			const float h = noise_height->result[index2d];
			if ((float)y - h > f * noise_ground->result[index3d]) {
				vm->m_nodes[vi] = y <= water_level ? n_water : n_air;
			} else {
				vm->m_nodes[vi] = n_stone;
				stone_surface_max_y = std::max<int>(stone_surface_max_y, y);
			}
		}
	}
	return stone_surface_max_y;
}
