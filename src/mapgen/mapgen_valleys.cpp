#include "mapgen/mapgen_valleys.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/noise.h"
#include "world/nodes/nodedef.h"

namespace
{

using Valleys = MapgenValleysParams;

// In the order the keys are read and written.
const ParamKey<Valleys> k_valleys_keys[] = {
	{"mgvalleys_altitude_chill", &Valleys::altitude_chill},
	{"mgvalleys_large_cave_depth", &Valleys::large_cave_depth},
	{"mgvalleys_small_cave_num_min", &Valleys::small_cave_num_min},
	{"mgvalleys_small_cave_num_max", &Valleys::small_cave_num_max},
	{"mgvalleys_large_cave_num_min", &Valleys::large_cave_num_min},
	{"mgvalleys_large_cave_num_max", &Valleys::large_cave_num_max},
	{"mgvalleys_large_cave_flooded", &Valleys::large_cave_flooded},
	{"mgvalleys_river_depth", &Valleys::river_depth},
	{"mgvalleys_river_size", &Valleys::river_size},
	{"mgvalleys_cave_width", &Valleys::cave_width},
	{"mgvalleys_cavern_limit", &Valleys::cavern_limit},
	{"mgvalleys_cavern_taper", &Valleys::cavern_taper},
	{"mgvalleys_cavern_threshold", &Valleys::cavern_threshold},
	{"mgvalleys_dungeon_ymin", &Valleys::dungeon_ymin},
	{"mgvalleys_dungeon_ymax", &Valleys::dungeon_ymax},
	{"mgvalleys_np_filler_depth", &Valleys::np_filler_depth},
	{"mgvalleys_np_inter_valley_fill", &Valleys::np_inter_valley_fill},
	{"mgvalleys_np_inter_valley_slope", &Valleys::np_inter_valley_slope},
	{"mgvalleys_np_rivers", &Valleys::np_rivers},
	{"mgvalleys_np_terrain_height", &Valleys::np_terrain_height},
	{"mgvalleys_np_valley_depth", &Valleys::np_valley_depth},
	{"mgvalleys_np_valley_profile", &Valleys::np_valley_profile},
	{"mgvalleys_np_cave1", &Valleys::np_cave1},
	{"mgvalleys_np_cave2", &Valleys::np_cave2},
	{"mgvalleys_np_cavern", &Valleys::np_cavern},
	{"mgvalleys_np_dungeons", &Valleys::np_dungeons},
};

constexpr u32 MGVALLEYS_DEFAULT_SPFLAGS = MGVALLEYS_ALT_CHILL | MGVALLEYS_HUMID_RIVERS |
		MGVALLEYS_VARY_RIVER_DEPTH | MGVALLEYS_ALT_DRY;

} // namespace

MapgenValleysParams::MapgenValleysParams()
{
	mgtype = MAPGEN_VALLEYS;
	spflags = MGVALLEYS_DEFAULT_SPFLAGS;
}

void MapgenValleysParams::readParams(const Settings *settings)
{
	if (settings->exists("mgvalleys_spflags"))
		spflags = settings->getFlagStr("mgvalleys_spflags", flagdesc_mapgen_valleys, nullptr);
	read_param_keys(*this, settings, k_valleys_keys);
}

void MapgenValleysParams::writeParams(Settings *settings) const
{
	settings->setFlagStr("mgvalleys_spflags", spflags, flagdesc_mapgen_valleys);
	write_param_keys(*this, settings, k_valleys_keys);
}

void MapgenValleysParams::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mgvalleys_spflags", flagdesc_mapgen_valleys,
			MGVALLEYS_DEFAULT_SPFLAGS);
}

MapgenValleys::MapgenValleys(MapgenValleysParams *params, EmergeParams *emerge) :
	MapgenBasic(MAPGEN_VALLEYS, params, emerge),
	m_np_inter_valley_fill(params->np_inter_valley_fill),
	m_np_inter_valley_slope(params->np_inter_valley_slope),
	m_np_rivers(params->np_rivers),
	m_np_terrain_height(params->np_terrain_height),
	m_np_valley_depth(params->np_valley_depth),
	m_np_valley_profile(params->np_valley_profile)
{
	m_bgen = dynamic_cast<BiomeGenOriginal *>(biomegen);
	if (!m_bgen)
		FATAL_ERROR("MapgenValleys has a hard dependency on BiomeGenOriginal");

	spflags = params->spflags;
	altitude_chill = params->altitude_chill;
	river_depth_bed = params->river_depth + 1.0f;
	river_size_factor = params->river_size / 100.0f;

	takeCaveParams(*params, "MapgenValleys", "mgvalleys_");
	takeCavernParams(*params);

	const u32 sx = csize.X, sz = csize.Z;
	noise_filler_depth = std::make_unique<Noise>(&params->np_filler_depth, seed, sx, sz);
	noise_inter_valley_slope =
			std::make_unique<Noise>(&params->np_inter_valley_slope, seed, sx, sz);
	noise_rivers = std::make_unique<Noise>(&params->np_rivers, seed, sx, sz);
	noise_terrain_height = std::make_unique<Noise>(&params->np_terrain_height, seed, sx, sz);
	noise_valley_depth = std::make_unique<Noise>(&params->np_valley_depth, seed, sx, sz);
	noise_valley_profile = std::make_unique<Noise>(&params->np_valley_profile, seed, sx, sz);
	noise_inter_valley_fill = std::make_unique<Noise>(&params->np_inter_valley_fill, seed,
			sx, csize.Y + 2, sz);

	np_cave1 = params->np_cave1;
	np_cave2 = params->np_cave2;
	np_cavern = params->np_cavern;
	np_dungeons = params->np_dungeons;
}

MapgenValleys::~MapgenValleys() = default;

ValleysColumn MapgenValleys::shapeColumn(float inter_valley_slope, float rivers,
		float terrain_height, float valley_depth, float valley_profile) const
{
	const float f = river_size_factor;
	ValleysColumn c;
	const float valley_d = valley_depth * valley_depth;
	c.base = terrain_height + valley_d;
	const float river = std::fabs(rivers) - f;
	const float tv = std::fmax(river / valley_profile, 0.0f);
	const float valley = valley_d * (1.0f - std::exp(-(tv * tv)));
	c.surface = c.base + valley;
	c.slope = inter_valley_slope * valley;
	c.river_water = c.base - 1.0f;
	c.in_river = river < 0.0f;

	if (c.in_river) {
		// A round bed: full depth in the middle, none at the edges.
		const float tr = river / f + 1.0f;
		const float depth = river_depth_bed * std::sqrt(std::fmax(0.0f, 1.0f - tr * tr));
		c.surface = std::fmin(std::fmax(c.base - depth, (float)(water_level - 3)), c.surface);
		c.slope = 0.0f;
	}
	return c;
}

namespace
{

// Rivers run lower in dry places, more so where it is hot.
float varied_river_water(float river_water, float heat, float humidity, float base,
		int water_level, float altitude_chill, u32 spflags)
{
	if (spflags & MGVALLEYS_ALT_CHILL)
		heat += 5.0f - (base - (float)water_level) * 20.0f / altitude_chill;
	const float dryness = humidity - 50.0f;
	if (dryness < 0.0f)
		river_water += dryness * std::fmax((heat - 32.0f) / 300.0f, 0.08f);
	return river_water;
}

} // namespace

int MapgenValleys::getSpawnLevelAtPoint(v2s16 p)
{
	const float rivers = NoiseFractal2D(&m_np_rivers, p.X, p.Y, seed);
	if (std::fabs(rivers) <= river_size_factor)
		return MAX_MAP_GENERATION_LIMIT;

	ValleysColumn c = shapeColumn(NoiseFractal2D(&m_np_inter_valley_slope, p.X, p.Y, seed),
			rivers, NoiseFractal2D(&m_np_terrain_height, p.X, p.Y, seed),
			NoiseFractal2D(&m_np_valley_depth, p.X, p.Y, seed),
			NoiseFractal2D(&m_np_valley_profile, p.X, p.Y, seed));
	if (spflags & MGVALLEYS_VARY_RIVER_DEPTH) {
		const v3s16 pos(p.X, 0, p.Y);
		c.river_water = varied_river_water(c.river_water, m_bgen->calcHeatAtPoint(pos),
				m_bgen->calcHumidityAtPoint(pos), c.base, water_level, altitude_chill,
				spflags);
	}

	const float offset = m_np_valley_depth.offset;
	const int max_spawn_y = height_from_float(std::fmax(
			m_np_terrain_height.offset + offset * offset, (float)(water_level + 16)));
	for (int y = max_spawn_y + 128; y >= water_level; y--) {
		const float fill = NoiseFractal3D(&m_np_inter_valley_fill, p.X, y, p.Y, seed);
		if (c.slope * fill + (c.surface - (float)y) > 0.0f) {
			if (y > max_spawn_y || y < height_from_float(c.river_water))
				return MAX_MAP_GENERATION_LIMIT;
			// The surface plus room for a dust node.
			return y + 2;
		}
	}
	return MAX_MAP_GENERATION_LIMIT;
}

void MapgenValleys::makeChunk(BlockMakeData *data)
{
	startChunk(data);

	// The terrain reads and moves heat and humidity, so they come first.
	biomegen->calcBiomeNoise(node_min);

	const s16 stone_surface_max_y = (s16)generateTerrain();

	finishChunk(data, stone_surface_max_y, true, true, true, true);
}

int MapgenValleys::generateTerrain()
{
	const MapNode n_air(CONTENT_AIR), n_stone(c_stone), n_water(c_water_source),
			n_river_water(c_river_water_source);

	noise_inter_valley_slope->noiseMap2D(node_min.X, node_min.Z);
	noise_rivers->noiseMap2D(node_min.X, node_min.Z);
	noise_terrain_height->noiseMap2D(node_min.X, node_min.Z);
	noise_valley_depth->noiseMap2D(node_min.X, node_min.Z);
	noise_valley_profile->noiseMap2D(node_min.X, node_min.Z);
	noise_inter_valley_fill->noiseMap3D(node_min.X, node_min.Y - 1, node_min.Z);

	float *heat = m_bgen->heatmap;
	float *humidity = m_bgen->humidmap;
	const float wl = (float)water_level;
	const v3s32 &em = vm->m_area.getExtent();
	int stone_surface_max_y = -MAX_MAP_GENERATION_LIMIT;
	u32 index2d = 0;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index2d++) {
		ValleysColumn c = shapeColumn(noise_inter_valley_slope->result[index2d],
				noise_rivers->result[index2d], noise_terrain_height->result[index2d],
				noise_valley_depth->result[index2d], noise_valley_profile->result[index2d]);
		if (spflags & MGVALLEYS_VARY_RIVER_DEPTH)
			c.river_water = varied_river_water(c.river_water, heat[index2d],
					humidity[index2d], c.base, water_level, altitude_chill, spflags);
		const s16 river_water_y = height_from_float(c.river_water);

		s16 column_top = height_from_float(c.surface);
		u32 vi = vm->m_area.index(x, node_min.Y - 1, z);
		u32 index3d = (z - node_min.Z) * zstride_1u1d + (x - node_min.X);
		for (s16 y = node_min.Y - 1; y <= node_max.Y + 1;
				y++, vi += em.X, index3d += ystride) {
			if (vm->m_nodes[vi].getContent() != CONTENT_IGNORE)
				continue;
			const float fill = noise_inter_valley_fill->result[index3d];
			const float density = c.slope * fill + (c.surface - (float)y);
			if (density > 0.0f) {
				vm->m_nodes[vi] = n_stone;
				column_top = std::max(column_top, y);
				stone_surface_max_y = std::max<int>(stone_surface_max_y, y);
			} else if (y <= water_level) {
				vm->m_nodes[vi] = n_water;
			} else if (y <= river_water_y) {
				vm->m_nodes[vi] = n_river_water;
			} else {
				vm->m_nodes[vi] = n_air;
			}
		}

		// What the biome pass sees: wetter beside rivers, colder and drier
		// higher up.
		const float alt = std::fmax(c.base, (float)column_top);
		if (spflags & MGVALLEYS_HUMID_RIVERS)
			humidity[index2d] *= 0.8f *
					(1.0f + std::pow(0.5f, std::fmax((alt - c.base) / 4.0f, 1.0f)));
		if ((spflags & MGVALLEYS_ALT_DRY) && alt > wl)
			humidity[index2d] -= (alt - wl) * 10.0f / altitude_chill;
		if (spflags & MGVALLEYS_ALT_CHILL) {
			heat[index2d] += 5.0f;
			if (alt > wl)
				heat[index2d] -= (alt - wl) * 20.0f / altitude_chill;
		}
	}
	return stone_surface_max_y;
}
