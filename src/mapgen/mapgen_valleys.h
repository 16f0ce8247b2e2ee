// The valleys generator: a height field cut by river valleys. A terrain
// height noise gives the level of the river banks, a valley depth and a
// valley profile noise shape the land rising away from each river, rivers
// lie where a river noise is near zero and get round beds of river water,
// and a 3D fill noise roughens the slopes into overhangs. While building a
// column it moves the biome heat and humidity for altitude and rivers, so
// the biome pass that follows sees biomes that fit the terrain.
#pragma once

#include <memory>

#include "mapgen/mapgen_basic.h"

constexpr u32 MGVALLEYS_ALT_CHILL = 0x01;
constexpr u32 MGVALLEYS_HUMID_RIVERS = 0x02;
constexpr u32 MGVALLEYS_VARY_RIVER_DEPTH = 0x04;
constexpr u32 MGVALLEYS_ALT_DRY = 0x08;

class BiomeGenOriginal;

struct MapgenValleysParams : public MapgenParams
{
	MapgenValleysParams();

	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;
	void setDefaultSettings(Settings *settings) override;

	u16 altitude_chill = 90;
	u16 river_depth = 4;
	u16 river_size = 5;
	float cave_width = 0.09f;
	s16 large_cave_depth = -33;
	u16 small_cave_num_min = 0;
	u16 small_cave_num_max = 0;
	u16 large_cave_num_min = 0;
	u16 large_cave_num_max = 2;
	float large_cave_flooded = 0.5f;
	s16 cavern_limit = -256;
	s16 cavern_taper = 192;
	float cavern_threshold = 0.6f;
	s16 dungeon_ymin = -31000;
	s16 dungeon_ymax = 63;

	NoiseParams np_filler_depth{0, 1.2f, v3f(256, 256, 256), 1605, 3, 0.5f, 2.0f};
	NoiseParams np_inter_valley_fill{0, 1, v3f(256, 512, 256), 1993, 6, 0.8f, 2.0f};
	NoiseParams np_inter_valley_slope{0.5f, 0.5f, v3f(128, 128, 128), 746, 1, 1, 2.0f};
	NoiseParams np_rivers{0, 1, v3f(256, 256, 256), -6050, 5, 0.6f, 2.0f};
	NoiseParams np_terrain_height{-10, 50, v3f(1024, 1024, 1024), 5202, 6, 0.4f, 2.0f};
	NoiseParams np_valley_depth{5, 4, v3f(512, 512, 512), -1914, 1, 1, 2.0f};
	NoiseParams np_valley_profile{0.6f, 0.5f, v3f(512, 512, 512), 777, 1, 1, 2.0f};
	NoiseParams np_cave1{0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f};
	NoiseParams np_cave2{0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f};
	NoiseParams np_cavern{0, 1, v3f(768, 256, 768), 59033, 6, 0.63f, 2.0f};
	NoiseParams np_dungeons{0.9f, 0.5f, v3f(500, 500, 500), 0, 2, 0.8f, 2.0f};
};

// One column's shape from its noise values.
struct ValleysColumn
{
	float base;        // the river bank level
	float surface;     // the ground before the fill noise
	float slope;       // how strongly the fill noise roughens it
	float river_water; // the level river water rises to
	bool in_river;
};

class MapgenValleys : public MapgenBasic
{
public:
	// Ends the process when the biome generator is not the original one,
	// whose heat and humidity maps the terrain changes. Throws
	// BaseException for cave counts a chunk cannot draw from, and the
	// noise's own error for unusable noise parameters.
	MapgenValleys(MapgenValleysParams *params, EmergeParams *emerge);
	~MapgenValleys() override;

	MapgenType getType() const override { return MAPGEN_VALLEYS; }
	void makeChunk(BlockMakeData *data) override;
	// Reads only the parameters and point noise: safe from another thread
	// while this generator makes a chunk.
	int getSpawnLevelAtPoint(v2s16 p) override;

	// The terrain step, which also moves the chunk's heat and humidity;
	// returns the chunk's highest stone y.
	int generateTerrain();

	// The shape of a column from its noises, before the river water level
	// is varied by heat and humidity.
	ValleysColumn shapeColumn(float inter_valley_slope, float rivers, float terrain_height,
			float valley_depth, float valley_profile) const;

private:
	BiomeGenOriginal *m_bgen;
	float altitude_chill;
	float river_depth_bed;
	float river_size_factor;

	NoiseParams m_np_inter_valley_fill, m_np_inter_valley_slope, m_np_rivers,
			m_np_terrain_height, m_np_valley_depth, m_np_valley_profile;

	std::unique_ptr<Noise> noise_inter_valley_slope;
	std::unique_ptr<Noise> noise_rivers;
	std::unique_ptr<Noise> noise_terrain_height;
	std::unique_ptr<Noise> noise_valley_depth;
	std::unique_ptr<Noise> noise_valley_profile;
	std::unique_ptr<Noise> noise_inter_valley_fill;
};
