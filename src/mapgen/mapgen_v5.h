// The v5 generator: one 3D ground noise, its strength scaled per column by
// a factor noise and compared with the height above a column height noise,
// gives rolling hills with overhangs and floating pieces; the biome-based
// passes do the rest.
#pragma once

#include <memory>

#include "mapgen/mapgen_basic.h"

constexpr u32 MGV5_CAVERNS = 0x01;

struct MapgenV5Params : public MapgenParams
{
	MapgenV5Params();

	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;
	void setDefaultSettings(Settings *settings) override;

	float cave_width = 0.09f;
	s16 large_cave_depth = -256;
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

	NoiseParams np_filler_depth{0, 1, v3f(150, 150, 150), 261, 4, 0.7f, 2.0f};
	NoiseParams np_factor{0, 1, v3f(250, 250, 250), 920381, 3, 0.45f, 2.0f};
	NoiseParams np_height{0, 10, v3f(250, 250, 250), 84174, 4, 0.5f, 2.0f};
	NoiseParams np_ground{0, 40, v3f(80, 80, 80), 983240, 4, 0.55f, 2.0f, NOISE_FLAG_EASED};
	NoiseParams np_cave1{0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f};
	NoiseParams np_cave2{0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f};
	NoiseParams np_cavern{0, 1, v3f(384, 128, 384), 723, 5, 0.63f, 2.0f};
	NoiseParams np_dungeons{0.9f, 0.5f, v3f(500, 500, 500), 0, 2, 0.8f, 2.0f};
};

class MapgenV5 : public MapgenBasic
{
public:
	// Throws BaseException for cave counts a chunk cannot draw from, and
	// the noise's own error for unusable noise parameters.
	MapgenV5(MapgenV5Params *params, EmergeParams *emerge);
	~MapgenV5() override;

	MapgenType getType() const override { return MAPGEN_V5; }
	void makeChunk(BlockMakeData *data) override;
	// Reads only the parameters and point noise: safe from another thread
	// while this generator makes a chunk.
	int getSpawnLevelAtPoint(v2s16 p) override;

	// The terrain step; returns the chunk's highest stone y.
	int generateBaseTerrain();

private:
	NoiseParams m_np_factor, m_np_height, m_np_ground;

	std::unique_ptr<Noise> noise_factor;
	std::unique_ptr<Noise> noise_height;
	std::unique_ptr<Noise> noise_ground;
};
