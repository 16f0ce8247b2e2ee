// The default generator: terrain from a base and an alternative 2D noise
// blended by a height-select noise, with optional 3D-noise mountains, river
// channels along the zero line of a ridge noise, floatlands in a height
// band and large caverns; the biome-based passes do the rest.
#pragma once

#include <memory>

#include "mapgen/mapgen_basic.h"

constexpr u32 MGV7_MOUNTAINS = 0x01;
constexpr u32 MGV7_RIDGES = 0x02;
constexpr u32 MGV7_FLOATLANDS = 0x04;
constexpr u32 MGV7_CAVERNS = 0x08;

struct MapgenV7Params : public MapgenParams
{
	MapgenV7Params();

	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;
	void setDefaultSettings(Settings *settings) override;

	s16 mount_zero_level = 0;
	s16 floatland_ymin = 1024;
	s16 floatland_ymax = 4096;
	s16 floatland_taper = 256;
	float float_taper_exp = 2.0f;
	float floatland_density = -0.6f;
	s16 floatland_ywater = -31000;
	float cave_width = 0.09f;
	s16 large_cave_depth = -33;
	u16 small_cave_num_min = 0;
	u16 small_cave_num_max = 0;
	u16 large_cave_num_min = 0;
	u16 large_cave_num_max = 2;
	float large_cave_flooded = 0.5f;
	s16 cavern_limit = -256;
	s16 cavern_taper = 256;
	float cavern_threshold = 0.7f;
	s16 dungeon_ymin = -31000;
	s16 dungeon_ymax = 31000;

	NoiseParams np_terrain_base{4, 70, v3f(600, 600, 600), 82341, 5, 0.6f, 2.0f};
	NoiseParams np_terrain_alt{4, 25, v3f(600, 600, 600), 5934, 5, 0.6f, 2.0f};
	NoiseParams np_terrain_persist{0.6f, 0.1f, v3f(2000, 2000, 2000), 539, 3, 0.6f, 2.0f};
	NoiseParams np_height_select{-8, 16, v3f(500, 500, 500), 4213, 6, 0.7f, 2.0f};
	NoiseParams np_filler_depth{0, 1.2f, v3f(150, 150, 150), 261, 3, 0.7f, 2.0f};
	NoiseParams np_mount_height{256, 112, v3f(1000, 1000, 1000), 72449, 3, 0.6f, 2.0f};
	NoiseParams np_ridge_uwater{0, 1, v3f(1000, 1000, 1000), 85039, 5, 0.6f, 2.0f};
	NoiseParams np_mountain{-0.6f, 1, v3f(250, 350, 250), 5333, 5, 0.63f, 2.0f};
	NoiseParams np_ridge{0, 1, v3f(100, 100, 100), 6467, 4, 0.75f, 2.0f};
	NoiseParams np_floatland{0, 0.7f, v3f(384, 96, 384), 1009, 4, 0.75f, 1.618f};
	NoiseParams np_cavern{0, 1, v3f(384, 128, 384), 723, 5, 0.63f, 2.0f};
	NoiseParams np_cave1{0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f};
	NoiseParams np_cave2{0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f};
	NoiseParams np_dungeons{0.9f, 0.5f, v3f(500, 500, 500), 0, 2, 0.8f, 2.0f};
};

class MapgenV7 : public MapgenBasic
{
public:
	// Throws BaseException naming the keys for cave counts that a chunk
	// could not draw from (minimum above maximum, or a span above 6553).
	MapgenV7(MapgenV7Params *params, EmergeParams *emerge);
	~MapgenV7() override;

	MapgenType getType() const override { return MAPGEN_V7; }
	void makeChunk(BlockMakeData *data) override;
	// Reads only the parameters and point noise: safe from another thread
	// while this generator makes a chunk.
	int getSpawnLevelAtPoint(v2s16 p) override;

	// The terrain step; returns the chunk's highest stone y.
	int generateTerrain();

private:
	bool getMountainTerrainAtPoint(s16 x, s16 y, s16 z);

	u32 m_spflags;
	s16 mount_zero_level;
	s16 floatland_ymin;
	s16 floatland_ymax;
	s16 floatland_taper;
	float float_taper_exp;
	float floatland_density;
	s16 floatland_ywater;
	s16 float_taper_ymax;
	s16 float_taper_ymin;
	bool gen_floatlands = false;
	bool gen_rivers = false;

	// Point-noise copies for the spawn queries.
	NoiseParams m_np_terrain_base, m_np_terrain_alt, m_np_terrain_persist,
			m_np_height_select, m_np_mount_height, m_np_ridge_uwater, m_np_mountain;

	std::unique_ptr<Noise> noise_terrain_base;
	std::unique_ptr<Noise> noise_terrain_alt;
	std::unique_ptr<Noise> noise_terrain_persist;
	std::unique_ptr<Noise> noise_height_select;
	std::unique_ptr<Noise> noise_mount_height;
	std::unique_ptr<Noise> noise_ridge_uwater;
	std::unique_ptr<Noise> noise_mountain;
	std::unique_ptr<Noise> noise_ridge;
	std::unique_ptr<Noise> noise_floatland;
	std::unique_ptr<float[]> float_offset_cache;
};
