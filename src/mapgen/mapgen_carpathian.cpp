#include "mapgen/mapgen_carpathian.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/noise.h"
#include "world/nodes/nodedef.h"

namespace
{

using Carpathian = MapgenCarpathianParams;

// In the order the keys are read and written.
const ParamKey<Carpathian> k_carpathian_keys[] = {
	{"mgcarpathian_base_level", &Carpathian::base_level},
	{"mgcarpathian_river_width", &Carpathian::river_width},
	{"mgcarpathian_river_depth", &Carpathian::river_depth},
	{"mgcarpathian_valley_width", &Carpathian::valley_width},
	{"mgcarpathian_cave_width", &Carpathian::cave_width},
	{"mgcarpathian_large_cave_depth", &Carpathian::large_cave_depth},
	{"mgcarpathian_small_cave_num_min", &Carpathian::small_cave_num_min},
	{"mgcarpathian_small_cave_num_max", &Carpathian::small_cave_num_max},
	{"mgcarpathian_large_cave_num_min", &Carpathian::large_cave_num_min},
	{"mgcarpathian_large_cave_num_max", &Carpathian::large_cave_num_max},
	{"mgcarpathian_large_cave_flooded", &Carpathian::large_cave_flooded},
	{"mgcarpathian_cavern_limit", &Carpathian::cavern_limit},
	{"mgcarpathian_cavern_taper", &Carpathian::cavern_taper},
	{"mgcarpathian_cavern_threshold", &Carpathian::cavern_threshold},
	{"mgcarpathian_dungeon_ymin", &Carpathian::dungeon_ymin},
	{"mgcarpathian_dungeon_ymax", &Carpathian::dungeon_ymax},
	{"mgcarpathian_np_filler_depth", &Carpathian::np_filler_depth},
	{"mgcarpathian_np_height1", &Carpathian::np_height1},
	{"mgcarpathian_np_height2", &Carpathian::np_height2},
	{"mgcarpathian_np_height3", &Carpathian::np_height3},
	{"mgcarpathian_np_height4", &Carpathian::np_height4},
	{"mgcarpathian_np_hills_terrain", &Carpathian::np_hills_terrain},
	{"mgcarpathian_np_ridge_terrain", &Carpathian::np_ridge_terrain},
	{"mgcarpathian_np_step_terrain", &Carpathian::np_step_terrain},
	{"mgcarpathian_np_hills", &Carpathian::np_hills},
	{"mgcarpathian_np_ridge_mnt", &Carpathian::np_ridge_mnt},
	{"mgcarpathian_np_step_mnt", &Carpathian::np_step_mnt},
	{"mgcarpathian_np_rivers", &Carpathian::np_rivers},
	{"mgcarpathian_np_mnt_var", &Carpathian::np_mnt_var},
	{"mgcarpathian_np_cave1", &Carpathian::np_cave1},
	{"mgcarpathian_np_cave2", &Carpathian::np_cave2},
	{"mgcarpathian_np_cavern", &Carpathian::np_cavern},
	{"mgcarpathian_np_dungeons", &Carpathian::np_dungeons},
};

float cube(float v)
{
	return v * v * v;
}

// The three mountain kinds of a column before the variation blends them.
float mountain_terms(float hills_terrain, float ridge_terrain, float step_terrain,
		float hills, float ridge_mnt, float step_mnt)
{
	const float hill = cube(std::fabs(hills_terrain)) * (hills * hills);
	const float ridge = cube(std::fabs(ridge_terrain)) * (1.0f - std::fabs(ridge_mnt));
	const float step = cube(std::fabs(step_terrain)) * carpathian_terrace(step_mnt);
	return hill + ridge + step;
}

} // namespace

float carpathian_terrace(float n)
{
	const float k = std::floor(n / 0.5f);
	const float f = (n - 0.5f * k) / 0.5f;
	return (k + std::fmin(2.0f * f, 1.0f)) * 0.5f;
}

MapgenCarpathianParams::MapgenCarpathianParams()
{
	mgtype = MAPGEN_CARPATHIAN;
	spflags = MGCARPATHIAN_CAVERNS;
}

void MapgenCarpathianParams::readParams(const Settings *settings)
{
	if (settings->exists("mgcarpathian_spflags"))
		spflags = settings->getFlagStr("mgcarpathian_spflags", flagdesc_mapgen_carpathian,
				nullptr);
	read_param_keys(*this, settings, k_carpathian_keys);
}

void MapgenCarpathianParams::writeParams(Settings *settings) const
{
	settings->setFlagStr("mgcarpathian_spflags", spflags, flagdesc_mapgen_carpathian);
	write_param_keys(*this, settings, k_carpathian_keys);
}

void MapgenCarpathianParams::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mgcarpathian_spflags", flagdesc_mapgen_carpathian,
			MGCARPATHIAN_CAVERNS);
}

MapgenCarpathian::MapgenCarpathian(MapgenCarpathianParams *params, EmergeParams *emerge) :
	MapgenBasic(MAPGEN_CARPATHIAN, params, emerge),
	base_level(params->base_level),
	river_width(params->river_width),
	river_depth(params->river_depth),
	valley_width(params->valley_width),
	m_np_height{params->np_height1, params->np_height2, params->np_height3,
			params->np_height4},
	m_np_hills_terrain(params->np_hills_terrain),
	m_np_ridge_terrain(params->np_ridge_terrain),
	m_np_step_terrain(params->np_step_terrain),
	m_np_hills(params->np_hills),
	m_np_ridge_mnt(params->np_ridge_mnt),
	m_np_step_mnt(params->np_step_mnt),
	m_np_rivers(params->np_rivers),
	m_np_mnt_var(params->np_mnt_var)
{
	spflags = params->spflags;
	grad_wl = 1.0f - (float)water_level;
	takeCaveParams(*params, "MapgenCarpathian", "mgcarpathian_");
	takeCavernParams(*params);

	const u32 sx = csize.X, sz = csize.Z;
	noise_filler_depth = std::make_unique<Noise>(&params->np_filler_depth, seed, sx, sz);
	for (int i = 0; i < 4; i++)
		noise_height[i] = std::make_unique<Noise>(&m_np_height[i], seed, sx, sz);
	noise_hills_terrain = std::make_unique<Noise>(&params->np_hills_terrain, seed, sx, sz);
	noise_ridge_terrain = std::make_unique<Noise>(&params->np_ridge_terrain, seed, sx, sz);
	noise_step_terrain = std::make_unique<Noise>(&params->np_step_terrain, seed, sx, sz);
	noise_hills = std::make_unique<Noise>(&params->np_hills, seed, sx, sz);
	noise_ridge_mnt = std::make_unique<Noise>(&params->np_ridge_mnt, seed, sx, sz);
	noise_step_mnt = std::make_unique<Noise>(&params->np_step_mnt, seed, sx, sz);
	if (spflags & MGCARPATHIAN_RIVERS)
		noise_rivers = std::make_unique<Noise>(&params->np_rivers, seed, sx, sz);
	noise_mnt_var = std::make_unique<Noise>(&params->np_mnt_var, seed, sx, csize.Y + 2, sz);

	np_cave1 = params->np_cave1;
	np_cave2 = params->np_cave2;
	np_cavern = params->np_cavern;
	np_dungeons = params->np_dungeons;
}

MapgenCarpathian::~MapgenCarpathian() = default;

float MapgenCarpathian::surfaceAt(float y, float v, const float h[4], float mountains,
		float valley, bool shape_river) const
{
	auto lerp = [v](float a, float b) { return a + v * (b - a); };
	const float hilliness = std::fmax(std::fmin(lerp(h[0], h[1]), lerp(h[2], h[3])),
			std::fmin(lerp(h[2], h[1]), lerp(h[0], h[3])));
	const float wl = (float)water_level;
	const float gradient = y < wl ? grad_wl + 3.0f * (wl - y) : 1.0f - y;
	float surface = base_level + mountains * hilliness + gradient;

	if (shape_river) {
		if (valley < 0.0f) {
			// In the channel: valley is how far inside, as a negative number.
			surface = std::fmin(surface, wl - std::sqrt(-valley) * river_depth);
		} else if (surface > wl) {
			surface = wl + (surface - wl) * valley;
		}
	}
	return surface;
}

namespace
{

// How far a column lies into a river's valley: negative in the channel,
// 0 to 1 across the slopes, and 1 outside any valley.
float valley_shape(float river, float valley_width)
{
	if (river > valley_width)
		return 1.0f;
	if (river < 0.0f)
		return river;
	const float r = river / valley_width;
	return r * r * (3.0f - 2.0f * r);
}

} // namespace

int MapgenCarpathian::getSpawnLevelAtPoint(v2s16 p)
{
	const bool rivers = spflags & MGCARPATHIAN_RIVERS;
	float river = 0.0f, valley = 1.0f;
	if (rivers) {
		const float n = std::fabs(NoiseFractal2D(&m_np_rivers, p.X, p.Y, seed));
		if (n < river_width)
			return MAX_MAP_GENERATION_LIMIT;
		river = n - river_width;
		valley = valley_shape(river, valley_width);
	}
	const bool shape_river = rivers && river <= valley_width;

	float h[4];
	for (int i = 0; i < 4; i++)
		h[i] = NoiseFractal2D(&m_np_height[i], p.X, p.Y, seed);
	const float mountains = mountain_terms(
			NoiseFractal2D(&m_np_hills_terrain, p.X, p.Y, seed),
			NoiseFractal2D(&m_np_ridge_terrain, p.X, p.Y, seed),
			NoiseFractal2D(&m_np_step_terrain, p.X, p.Y, seed),
			NoiseFractal2D(&m_np_hills, p.X, p.Y, seed),
			NoiseFractal2D(&m_np_ridge_mnt, p.X, p.Y, seed),
			NoiseFractal2D(&m_np_step_mnt, p.X, p.Y, seed));

	bool solid_below = false;
	int air_count = 0;
	for (int y = water_level; y <= water_level + 32; y++) {
		const float v = NoiseFractal3D(&m_np_mnt_var, p.X, y, p.Y, seed);
		// The levels searched are never below water, so the gradient is
		// always the one above it.
		const float surface = surfaceAt((float)y, v, h, mountains, valley, shape_river);
		if ((float)y < surface) {
			solid_below = true;
			air_count = 0;
		} else if (++air_count == 3 && solid_below) {
			return y - 1;
		}
	}
	return MAX_MAP_GENERATION_LIMIT;
}

void MapgenCarpathian::makeChunk(BlockMakeData *data)
{
	startChunk(data);

	const s16 stone_surface_max_y = (s16)generateTerrain();

	finishChunk(data, stone_surface_max_y, spflags & MGCARPATHIAN_CAVERNS, true, true);
}

int MapgenCarpathian::generateTerrain()
{
	const MapNode n_air(CONTENT_AIR), n_stone(c_stone), n_water(c_water_source);

	for (auto &n : noise_height)
		n->noiseMap2D(node_min.X, node_min.Z);
	noise_hills_terrain->noiseMap2D(node_min.X, node_min.Z);
	noise_ridge_terrain->noiseMap2D(node_min.X, node_min.Z);
	noise_step_terrain->noiseMap2D(node_min.X, node_min.Z);
	noise_hills->noiseMap2D(node_min.X, node_min.Z);
	noise_ridge_mnt->noiseMap2D(node_min.X, node_min.Z);
	noise_step_mnt->noiseMap2D(node_min.X, node_min.Z);
	noise_mnt_var->noiseMap3D(node_min.X, node_min.Y - 1, node_min.Z);
	if (noise_rivers)
		noise_rivers->noiseMap2D(node_min.X, node_min.Z);

	// Chunks far below the water never meet a river.
	const bool cut_rivers = noise_rivers && node_max.Y >= water_level - 16;
	const v3s32 &em = vm->m_area.getExtent();
	int stone_surface_max_y = -MAX_MAP_GENERATION_LIMIT;
	u32 index2d = 0;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index2d++) {
		const float h[4] = {noise_height[0]->result[index2d],
				noise_height[1]->result[index2d], noise_height[2]->result[index2d],
				noise_height[3]->result[index2d]};
		const float mountains = mountain_terms(noise_hills_terrain->result[index2d],
				noise_ridge_terrain->result[index2d], noise_step_terrain->result[index2d],
				noise_hills->result[index2d], noise_ridge_mnt->result[index2d],
				noise_step_mnt->result[index2d]);

		float river = 0.0f, valley = 1.0f;
		if (cut_rivers) {
			river = std::fabs(noise_rivers->result[index2d]) - river_width;
			valley = valley_shape(river, valley_width);
		}
		const bool shape_river = cut_rivers && river <= valley_width;

		u32 vi = vm->m_area.index(x, node_min.Y - 1, z);
		u32 index3d = (z - node_min.Z) * zstride_1u1d + (x - node_min.X);
		for (s16 y = node_min.Y - 1; y <= node_max.Y + 1;
				y++, vi += em.X, index3d += ystride) {
			if (vm->m_nodes[vi].getContent() != CONTENT_IGNORE)
				continue;
			const float surface = surfaceAt((float)y, noise_mnt_var->result[index3d], h,
					mountains, valley, shape_river);
			if ((float)y < surface) {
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
