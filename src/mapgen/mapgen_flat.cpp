#include "mapgen/mapgen_flat.h"

#include <algorithm>

#include "base/settings/settings.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/noise.h"
#include "world/nodes/nodedef.h"

namespace
{

using Flat = MapgenFlatParams;

// In the order the keys are read and written.
const ParamKey<Flat> k_flat_keys[] = {
	{"mgflat_ground_level", &Flat::ground_level},
	{"mgflat_large_cave_depth", &Flat::large_cave_depth},
	{"mgflat_small_cave_num_min", &Flat::small_cave_num_min},
	{"mgflat_small_cave_num_max", &Flat::small_cave_num_max},
	{"mgflat_large_cave_num_min", &Flat::large_cave_num_min},
	{"mgflat_large_cave_num_max", &Flat::large_cave_num_max},
	{"mgflat_large_cave_flooded", &Flat::large_cave_flooded},
	{"mgflat_cave_width", &Flat::cave_width},
	{"mgflat_lake_threshold", &Flat::lake_threshold},
	{"mgflat_lake_steepness", &Flat::lake_steepness},
	{"mgflat_hill_threshold", &Flat::hill_threshold},
	{"mgflat_hill_steepness", &Flat::hill_steepness},
	{"mgflat_cavern_limit", &Flat::cavern_limit},
	{"mgflat_cavern_taper", &Flat::cavern_taper},
	{"mgflat_cavern_threshold", &Flat::cavern_threshold},
	{"mgflat_dungeon_ymin", &Flat::dungeon_ymin},
	{"mgflat_dungeon_ymax", &Flat::dungeon_ymax},
	{"mgflat_np_terrain", &Flat::np_terrain},
	{"mgflat_np_filler_depth", &Flat::np_filler_depth},
	{"mgflat_np_cavern", &Flat::np_cavern},
	{"mgflat_np_cave1", &Flat::np_cave1},
	{"mgflat_np_cave2", &Flat::np_cave2},
	{"mgflat_np_dungeons", &Flat::np_dungeons},
};

} // namespace

MapgenFlatParams::MapgenFlatParams()
{
	mgtype = MAPGEN_FLAT;
	spflags = 0;
}

void MapgenFlatParams::readParams(const Settings *settings)
{
	if (settings->exists("mgflat_spflags"))
		spflags = settings->getFlagStr("mgflat_spflags", flagdesc_mapgen_flat, nullptr);
	read_param_keys(*this, settings, k_flat_keys);
}

void MapgenFlatParams::writeParams(Settings *settings) const
{
	settings->setFlagStr("mgflat_spflags", spflags, flagdesc_mapgen_flat);
	write_param_keys(*this, settings, k_flat_keys);
}

void MapgenFlatParams::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mgflat_spflags", flagdesc_mapgen_flat, 0);
}

MapgenFlat::MapgenFlat(MapgenFlatParams *params, EmergeParams *emerge) :
	MapgenBasic(MAPGEN_FLAT, params, emerge),
	m_spflags(params->spflags),
	ground_level(params->ground_level),
	lake_threshold(params->lake_threshold),
	lake_steepness(params->lake_steepness),
	hill_threshold(params->hill_threshold),
	hill_steepness(params->hill_steepness),
	m_np_terrain(params->np_terrain)
{
	MapgenBasic::spflags = m_spflags;
	takeCaveParams(*params, "MapgenFlat", "mgflat_");
	takeCavernParams(*params);

	noise_filler_depth =
			std::make_unique<Noise>(&params->np_filler_depth, seed, csize.X, csize.Z);
	if (m_spflags & (MGFLAT_LAKES | MGFLAT_HILLS))
		noise_terrain = std::make_unique<Noise>(&params->np_terrain, seed, csize.X, csize.Z);

	np_cavern = params->np_cavern;
	np_cave1 = params->np_cave1;
	np_cave2 = params->np_cave2;
	np_dungeons = params->np_dungeons;
}

MapgenFlat::~MapgenFlat() = default;

s16 MapgenFlat::stoneLevel(float n) const
{
	if ((m_spflags & MGFLAT_LAKES) && n < lake_threshold)
		return height_from_float((float)ground_level -
				(float)height_from_float((lake_threshold - n) * lake_steepness));
	if ((m_spflags & MGFLAT_HILLS) && n > hill_threshold)
		return height_from_float((float)ground_level +
				(float)height_from_float((n - hill_threshold) * hill_steepness));
	return ground_level;
}

int MapgenFlat::getSpawnLevelAtPoint(v2s16 p)
{
	float n = 0.0f;
	if (m_spflags & (MGFLAT_LAKES | MGFLAT_HILLS))
		n = NoiseFractal2D(&m_np_terrain, p.X, p.Y, seed);
	const s16 stone_level = stoneLevel(n);

	if (ground_level < water_level)
		return std::max<int>(stone_level + 2, water_level);
	if (stone_level >= water_level)
		return stone_level + 2;
	// A lake bed under water.
	return MAX_MAP_GENERATION_LIMIT;
}

void MapgenFlat::makeChunk(BlockMakeData *data)
{
	startChunk(data);

	if (noise_terrain)
		noise_terrain->noiseMap2D(node_min.X, node_min.Z);

	const s16 stone_surface_max_y = (s16)generateTerrain();

	finishChunk(data, stone_surface_max_y, m_spflags & MGFLAT_CAVERNS, true, true);
}

int MapgenFlat::generateTerrain()
{
	const MapNode n_air(CONTENT_AIR), n_stone(c_stone), n_water(c_water_source);
	const v3s32 &em = vm->m_area.getExtent();
	int stone_surface_max_y = -MAX_MAP_GENERATION_LIMIT;
	u32 index2d = 0;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index2d++) {
		const s16 stone_level = stoneLevel(noise_terrain ? noise_terrain->result[index2d] : 0.0f);
		u32 vi = vm->m_area.index(x, node_min.Y - 1, z);
		for (s16 y = node_min.Y - 1; y <= node_max.Y + 1; y++, vi += em.X) {
			if (vm->m_nodes[vi].getContent() != CONTENT_IGNORE)
				continue;
			if (y <= stone_level) {
				vm->m_nodes[vi] = n_stone;
				stone_surface_max_y = std::max<int>(stone_surface_max_y, y);
			} else if (y <= water_level) {
				vm->m_nodes[vi] = n_water;
			} else {
				vm->m_nodes[vi] = n_air;
			}
		}
	}
	return stone_surface_max_y;
}
