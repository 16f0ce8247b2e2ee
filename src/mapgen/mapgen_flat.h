// The flat generator: stone up to a fixed ground level, water up to the
// water level, air above. Optional lakes sink the ground where one 2D noise
// is low, hills raise it where it is high; caverns are a third option. The
// biome-based passes do the rest.
#pragma once

#include <memory>

#include "mapgen/mapgen_basic.h"

constexpr u32 MGFLAT_LAKES = 0x01;
constexpr u32 MGFLAT_HILLS = 0x02;
constexpr u32 MGFLAT_CAVERNS = 0x04;

struct MapgenFlatParams : public MapgenParams
{
	MapgenFlatParams();

	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;
	void setDefaultSettings(Settings *settings) override;

	s16 ground_level = 8;
	float lake_threshold = -0.45f;
	float lake_steepness = 48.0f;
	float hill_threshold = 0.45f;
	float hill_steepness = 64.0f;
	float cave_width = 0.09f;
	u16 small_cave_num_min = 0;
	u16 small_cave_num_max = 0;
	u16 large_cave_num_min = 0;
	u16 large_cave_num_max = 2;
	s16 large_cave_depth = -33;
	float large_cave_flooded = 0.5f;
	s16 cavern_limit = -256;
	s16 cavern_taper = 256;
	float cavern_threshold = 0.7f;
	s16 dungeon_ymin = -31000;
	s16 dungeon_ymax = 31000;

	NoiseParams np_terrain{0, 1, v3f(600, 600, 600), 7244, 5, 0.6f, 2.0f};
	NoiseParams np_filler_depth{0, 1.2f, v3f(150, 150, 150), 261, 3, 0.7f, 2.0f};
	NoiseParams np_cavern{0, 1, v3f(384, 128, 384), 723, 5, 0.63f, 2.0f};
	NoiseParams np_cave1{0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f};
	NoiseParams np_cave2{0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f};
	NoiseParams np_dungeons{0.9f, 0.5f, v3f(500, 500, 500), 0, 2, 0.8f, 2.0f};
};

class MapgenFlat : public MapgenBasic
{
public:
	// Throws BaseException for cave counts a chunk cannot draw from, and
	// the noise's own error for unusable noise parameters.
	MapgenFlat(MapgenFlatParams *params, EmergeParams *emerge);
	~MapgenFlat() override;

	MapgenType getType() const override { return MAPGEN_FLAT; }
	void makeChunk(BlockMakeData *data) override;
	// Reads only the parameters and point noise: safe from another thread
	// while this generator makes a chunk.
	int getSpawnLevelAtPoint(v2s16 p) override;

	// The terrain step; returns the chunk's highest stone y.
	int generateTerrain();
	// The top stone of a column whose terrain noise is n.
	s16 stoneLevel(float n) const;

private:
	u32 m_spflags;
	s16 ground_level;
	float lake_threshold;
	float lake_steepness;
	float hill_threshold;
	float hill_steepness;
	NoiseParams m_np_terrain;

	// Only with lakes or hills.
	std::unique_ptr<Noise> noise_terrain;
};
