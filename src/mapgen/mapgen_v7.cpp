#include "mapgen/mapgen_v7.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"
#include "mapgen/biome.h"
#include "mapgen/decoration.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/noise.h"
#include "mapgen/ore.h"
#include "world/nodes/nodedef.h"

namespace
{

struct S16Key
{
	const char *key;
	s16 MapgenV7Params::*field;
};
struct U16Key
{
	const char *key;
	u16 MapgenV7Params::*field;
};
struct FloatKey
{
	const char *key;
	float MapgenV7Params::*field;
};
struct NoiseKey
{
	const char *key;
	NoiseParams MapgenV7Params::*field;
};

// In the order the keys are read and written.
const S16Key k_s16_keys[] = {
	{"mgv7_mount_zero_level", &MapgenV7Params::mount_zero_level},
	{"mgv7_floatland_ymin", &MapgenV7Params::floatland_ymin},
	{"mgv7_floatland_ymax", &MapgenV7Params::floatland_ymax},
	{"mgv7_floatland_taper", &MapgenV7Params::floatland_taper},
	{"mgv7_floatland_ywater", &MapgenV7Params::floatland_ywater},
	{"mgv7_large_cave_depth", &MapgenV7Params::large_cave_depth},
	{"mgv7_cavern_limit", &MapgenV7Params::cavern_limit},
	{"mgv7_cavern_taper", &MapgenV7Params::cavern_taper},
	{"mgv7_dungeon_ymin", &MapgenV7Params::dungeon_ymin},
	{"mgv7_dungeon_ymax", &MapgenV7Params::dungeon_ymax},
};
const U16Key k_u16_keys[] = {
	{"mgv7_small_cave_num_min", &MapgenV7Params::small_cave_num_min},
	{"mgv7_small_cave_num_max", &MapgenV7Params::small_cave_num_max},
	{"mgv7_large_cave_num_min", &MapgenV7Params::large_cave_num_min},
	{"mgv7_large_cave_num_max", &MapgenV7Params::large_cave_num_max},
};
const FloatKey k_float_keys[] = {
	{"mgv7_float_taper_exp", &MapgenV7Params::float_taper_exp},
	{"mgv7_floatland_density", &MapgenV7Params::floatland_density},
	{"mgv7_cave_width", &MapgenV7Params::cave_width},
	{"mgv7_large_cave_flooded", &MapgenV7Params::large_cave_flooded},
	{"mgv7_cavern_threshold", &MapgenV7Params::cavern_threshold},
};
const NoiseKey k_noise_keys[] = {
	{"mgv7_np_terrain_base", &MapgenV7Params::np_terrain_base},
	{"mgv7_np_terrain_alt", &MapgenV7Params::np_terrain_alt},
	{"mgv7_np_terrain_persist", &MapgenV7Params::np_terrain_persist},
	{"mgv7_np_height_select", &MapgenV7Params::np_height_select},
	{"mgv7_np_filler_depth", &MapgenV7Params::np_filler_depth},
	{"mgv7_np_mount_height", &MapgenV7Params::np_mount_height},
	{"mgv7_np_ridge_uwater", &MapgenV7Params::np_ridge_uwater},
	{"mgv7_np_mountain", &MapgenV7Params::np_mountain},
	{"mgv7_np_ridge", &MapgenV7Params::np_ridge},
	{"mgv7_np_floatland", &MapgenV7Params::np_floatland},
	{"mgv7_np_cavern", &MapgenV7Params::np_cavern},
	{"mgv7_np_cave1", &MapgenV7Params::np_cave1},
	{"mgv7_np_cave2", &MapgenV7Params::np_cave2},
	{"mgv7_np_dungeons", &MapgenV7Params::np_dungeons},
};

constexpr u32 MGV7_DEFAULT_SPFLAGS = MGV7_MOUNTAINS | MGV7_RIDGES | MGV7_CAVERNS;

} // namespace

MapgenV7Params::MapgenV7Params()
{
	mgtype = MAPGEN_V7;
}

void MapgenV7Params::readParams(const Settings *settings)
{
	std::string text;
	if (settings->exists("mgv7_spflags"))
		spflags = settings->getFlagStr("mgv7_spflags", flagdesc_mapgen_v7, nullptr);
	for (const S16Key &k : k_s16_keys)
		if (settings->getNoEx(k.key, text))
			this->*k.field = read_param_s16(text);
	for (const U16Key &k : k_u16_keys)
		if (settings->getNoEx(k.key, text))
			this->*k.field = read_param_u16(text);
	for (const FloatKey &k : k_float_keys)
		if (settings->getNoEx(k.key, text))
			this->*k.field = (float)std::atof(text.c_str());
	for (const NoiseKey &k : k_noise_keys)
		read_noise_param(settings, k.key, this->*k.field);
}

void MapgenV7Params::writeParams(Settings *settings) const
{
	settings->setFlagStr("mgv7_spflags", spflags, flagdesc_mapgen_v7);
	for (const S16Key &k : k_s16_keys)
		settings->setS16(k.key, this->*k.field);
	for (const U16Key &k : k_u16_keys)
		settings->setU16(k.key, this->*k.field);
	for (const FloatKey &k : k_float_keys)
		settings->setFloat(k.key, this->*k.field);
	for (const NoiseKey &k : k_noise_keys)
		settings->setNoiseParams(k.key, this->*k.field);
}

void MapgenV7Params::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mgv7_spflags", flagdesc_mapgen_v7, MGV7_DEFAULT_SPFLAGS);
}

MapgenV7::MapgenV7(MapgenV7Params *params, EmergeParams *emerge) :
	MapgenBasic(MAPGEN_V7, params, emerge),
	m_spflags(params->spflags),
	mount_zero_level(params->mount_zero_level),
	floatland_ymin(params->floatland_ymin),
	floatland_ymax(params->floatland_ymax),
	floatland_taper(params->floatland_taper),
	float_taper_exp(params->float_taper_exp),
	floatland_density(params->floatland_density),
	floatland_ywater(params->floatland_ywater),
	m_np_terrain_base(params->np_terrain_base),
	m_np_terrain_alt(params->np_terrain_alt),
	m_np_terrain_persist(params->np_terrain_persist),
	m_np_height_select(params->np_height_select),
	m_np_mount_height(params->np_mount_height),
	m_np_ridge_uwater(params->np_ridge_uwater),
	m_np_mountain(params->np_mountain)
{
	MapgenBasic::spflags = m_spflags;
	takeCaveParams(*params, "MapgenV7", "mgv7_");
	takeCavernParams(*params);

	float_offset_cache = std::make_unique<float[]>(csize.Y + 2);

	const u32 sx = csize.X, sy2 = csize.Y + 2, sz = csize.Z;
	noise_terrain_base = std::make_unique<Noise>(&params->np_terrain_base, seed, sx, sz);
	noise_terrain_alt = std::make_unique<Noise>(&params->np_terrain_alt, seed, sx, sz);
	noise_terrain_persist =
			std::make_unique<Noise>(&params->np_terrain_persist, seed, sx, sz);
	noise_height_select = std::make_unique<Noise>(&params->np_height_select, seed, sx, sz);
	noise_filler_depth = std::make_unique<Noise>(&params->np_filler_depth, seed, sx, sz);
	if (m_spflags & MGV7_MOUNTAINS) {
		noise_mount_height =
				std::make_unique<Noise>(&params->np_mount_height, seed, sx, sz);
		noise_mountain = std::make_unique<Noise>(&params->np_mountain, seed, sx, sy2, sz);
	}
	if (m_spflags & MGV7_RIDGES) {
		noise_ridge_uwater =
				std::make_unique<Noise>(&params->np_ridge_uwater, seed, sx, sz);
		noise_ridge = std::make_unique<Noise>(&params->np_ridge, seed, sx, sy2, sz);
	}
	if (m_spflags & MGV7_FLOATLANDS)
		noise_floatland = std::make_unique<Noise>(&params->np_floatland, seed, sx, sy2, sz);

	np_cave1 = params->np_cave1;
	np_cave2 = params->np_cave2;
	np_cavern = params->np_cavern;
	np_dungeons = params->np_dungeons;
}

MapgenV7::~MapgenV7() = default;

bool MapgenV7::getMountainTerrainAtPoint(s16 x, s16 y, s16 z)
{
	const float mnt_h_n =
			std::fmax(NoiseFractal2D(&m_np_mount_height, x, z, seed), 1.0f);
	const float density_gradient = -((float)(y - mount_zero_level) / mnt_h_n);
	const float mnt_n = NoiseFractal3D(&m_np_mountain, x, y, z, seed);
	return mnt_n + density_gradient >= 0.0f;
}

int MapgenV7::getSpawnLevelAtPoint(v2s16 p)
{
	if (m_spflags & MGV7_RIDGES) {
		const float width = 2.0f * std::fabs(NoiseFractal2D(&m_np_ridge_uwater, p.X, p.Y, seed));
		if (width <= 0.2f)
			return MAX_MAP_GENERATION_LIMIT;
	}

	const int max_spawn_y = (int)std::fmax(
			std::fmax(m_np_terrain_alt.offset, m_np_terrain_base.offset),
			(float)(water_level + 16));

	// A private copy: the generator's own parameters stay as they are for
	// the chunk being made meanwhile.
	const float persist = NoiseFractal2D(&m_np_terrain_persist, p.X, p.Y, seed);
	NoiseParams np_base = m_np_terrain_base;
	NoiseParams np_alt = m_np_terrain_alt;
	np_base.persist = persist;
	np_alt.persist = persist;
	const float base = NoiseFractal2D(&np_base, p.X, p.Y, seed);
	const float alt = NoiseFractal2D(&np_alt, p.X, p.Y, seed);
	const float hselect =
			std::clamp(NoiseFractal2D(&m_np_height_select, p.X, p.Y, seed), 0.0f, 1.0f);
	const float level = base < alt ? alt : base * hselect + alt * (1.0f - hselect);
	s16 y = (s16)level;

	if (!(m_spflags & MGV7_MOUNTAINS)) {
		if (y > max_spawn_y || y < water_level)
			return MAX_MAP_GENERATION_LIMIT;
		return y + 2;
	}
	if (y > max_spawn_y)
		return MAX_MAP_GENERATION_LIMIT;
	for (int iter = 0; iter < 256 && y <= max_spawn_y; iter++) {
		if (!getMountainTerrainAtPoint(p.X, y + 1, p.Y))
			return y > water_level ? y + 1 : MAX_MAP_GENERATION_LIMIT;
		y++;
	}
	return MAX_MAP_GENERATION_LIMIT;
}

void MapgenV7::makeChunk(BlockMakeData *data)
{
	startChunk(data);

	noise_terrain_persist->noiseMap2D(node_min.X, node_min.Z);
	const float *persist = noise_terrain_persist->result;
	noise_terrain_base->noiseMap2D(node_min.X, node_min.Z, persist);
	noise_terrain_alt->noiseMap2D(node_min.X, node_min.Z, persist);
	noise_height_select->noiseMap2D(node_min.X, node_min.Z);
	if (m_spflags & MGV7_MOUNTAINS) {
		noise_mount_height->noiseMap2D(node_min.X, node_min.Z);
		noise_mountain->noiseMap3D(node_min.X, node_min.Y - 1, node_min.Z);
	}

	float_taper_ymax = (s16)(floatland_ymax - floatland_taper);
	float_taper_ymin = (s16)(floatland_ymin + floatland_taper);
	gen_floatlands = (m_spflags & MGV7_FLOATLANDS) && node_max.Y >= floatland_ymin &&
			node_min.Y <= floatland_ymax;
	if (gen_floatlands) {
		noise_floatland->noiseMap3D(node_min.X, node_min.Y - 1, node_min.Z);
		for (s32 y = node_min.Y - 1; y <= node_max.Y + 1; y++) {
			float offset = 0.0f;
			if (y > float_taper_ymax) {
				offset = std::pow((float)(y - float_taper_ymax) / (float)floatland_taper,
								 float_taper_exp) * 4.0f;
			} else if (y < float_taper_ymin) {
				offset = std::pow((float)(float_taper_ymin - y) / (float)floatland_taper,
								 float_taper_exp) * 4.0f;
			}
			float_offset_cache[y - (node_min.Y - 1)] = offset;
		}
	}

	gen_rivers = (m_spflags & MGV7_RIDGES) && node_max.Y >= water_level - 16 &&
			!gen_floatlands;
	if (gen_rivers) {
		noise_ridge->noiseMap3D(node_min.X, node_min.Y - 1, node_min.Z);
		noise_ridge_uwater->noiseMap2D(node_min.X, node_min.Z);
	}

	const s16 stone_surface_max_y = (s16)generateTerrain();

	const bool near_floatlands = (m_spflags & MGV7_FLOATLANDS) &&
			node_max.Y >= floatland_ymin - csize.Y * 2 && node_min.Y <= floatland_ymax;
	finishChunk(data, stone_surface_max_y, m_spflags & MGV7_CAVERNS, true, !near_floatlands);
}

int MapgenV7::generateTerrain()
{
	const MapNode n_air(CONTENT_AIR), n_stone(c_stone), n_water(c_water_source);
	const v3s32 &em = vm->m_area.getExtent();
	int stone_surface_max_y = -MAX_MAP_GENERATION_LIMIT;
	u32 index2d = 0;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index2d++) {
		const float hselect = std::clamp(noise_height_select->result[index2d], 0.0f, 1.0f);
		const float base = noise_terrain_base->result[index2d];
		const float alt = noise_terrain_alt->result[index2d];
		const float height = base < alt ? alt : base * hselect + alt * (1.0f - hselect);
		const s16 surface_y = (s16)height;
		stone_surface_max_y = std::max<int>(stone_surface_max_y, surface_y);

		float river_width = 1.0f;
		if (gen_rivers)
			river_width = 2.0f * std::fabs(noise_ridge_uwater->result[index2d]);
		float mount_height = 1.0f;
		if (m_spflags & MGV7_MOUNTAINS)
			mount_height = std::fmax(noise_mount_height->result[index2d], 1.0f);

		u32 vi = vm->m_area.index(x, node_min.Y - 1, z);
		u32 index3d = (z - node_min.Z) * zstride_1u1d + (x - node_min.X);
		for (s16 y = node_min.Y - 1; y <= node_max.Y + 1;
				y++, vi += em.X, index3d += ystride) {
			if (vm->m_nodes[vi].getContent() != CONTENT_IGNORE)
				continue;

			bool in_channel = false;
			if (gen_rivers && river_width <= 0.2f) {
				const float altitude = (float)(y - water_level);
				const float depth = noise_ridge->result[index3d] *
								std::fmax(altitude, 0.0f) / 7.0f +
						(0.2f - river_width) * ((altitude + 17.0f) / 2.5f);
				in_channel = depth >= 0.6f;
			}

			if (y <= surface_y && !in_channel) {
				vm->m_nodes[vi] = n_stone;
			} else if ((m_spflags & MGV7_MOUNTAINS) && !in_channel &&
					noise_mountain->result[index3d] -
									(float)(y - mount_zero_level) / mount_height >=
							0.0f) {
				vm->m_nodes[vi] = n_stone;
				stone_surface_max_y = std::max<int>(stone_surface_max_y, y);
			} else if (gen_floatlands &&
					noise_floatland->result[index3d] + floatland_density -
									float_offset_cache[y - (node_min.Y - 1)] >=
							0.0f) {
				vm->m_nodes[vi] = n_stone;
				stone_surface_max_y = std::max<int>(stone_surface_max_y, y);
			} else if (y <= water_level) {
				vm->m_nodes[vi] = n_water;
			} else if (gen_floatlands && y >= float_taper_ymax && y <= floatland_ywater) {
				vm->m_nodes[vi] = n_water;
			} else {
				vm->m_nodes[vi] = n_air;
			}
		}
	}
	return stone_surface_max_y;
}
