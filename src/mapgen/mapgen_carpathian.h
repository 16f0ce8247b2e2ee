// The carpathian generator: rolling hills, ridged mountains and terraced
// mountains over a base level, their size steered by four height noises
// blended through a 3D variation noise, with an optional network of rivers
// cut into valleys. The biome-based passes do the rest.
#pragma once

#include <memory>

#include "mapgen/mapgen_basic.h"

constexpr u32 MGCARPATHIAN_CAVERNS = 0x01;
constexpr u32 MGCARPATHIAN_RIVERS = 0x02;

struct MapgenCarpathianParams : public MapgenParams
{
	MapgenCarpathianParams();

	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;
	void setDefaultSettings(Settings *settings) override;

	float base_level = 12.0f;
	float river_width = 0.05f;
	float river_depth = 24.0f;
	float valley_width = 0.25f;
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

	NoiseParams np_filler_depth{0, 1, v3f(128, 128, 128), 261, 3, 0.7f, 2.0f};
	NoiseParams np_height1{0, 5, v3f(251, 251, 251), 9613, 5, 0.5f, 2.0f};
	NoiseParams np_height2{0, 5, v3f(383, 383, 383), 1949, 5, 0.5f, 2.0f};
	NoiseParams np_height3{0, 5, v3f(509, 509, 509), 3211, 5, 0.5f, 2.0f};
	NoiseParams np_height4{0, 5, v3f(631, 631, 631), 1583, 5, 0.5f, 2.0f};
	NoiseParams np_hills_terrain{1, 1, v3f(1301, 1301, 1301), 1692, 5, 0.5f, 2.0f};
	NoiseParams np_ridge_terrain{1, 1, v3f(1889, 1889, 1889), 3568, 5, 0.5f, 2.0f};
	NoiseParams np_step_terrain{1, 1, v3f(1889, 1889, 1889), 4157, 5, 0.5f, 2.0f};
	NoiseParams np_hills{0, 3, v3f(257, 257, 257), 6604, 6, 0.5f, 2.0f};
	NoiseParams np_ridge_mnt{0, 12, v3f(743, 743, 743), 5520, 6, 0.7f, 2.0f};
	NoiseParams np_step_mnt{0, 8, v3f(509, 509, 509), 2590, 6, 0.6f, 2.0f};
	NoiseParams np_rivers{0, 1, v3f(1000, 1000, 1000), 85039, 5, 0.6f, 2.0f};
	NoiseParams np_mnt_var{0, 1, v3f(499, 499, 499), 2490, 5, 0.55f, 2.0f};
	NoiseParams np_cave1{0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f};
	NoiseParams np_cave2{0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f};
	NoiseParams np_cavern{0, 1, v3f(384, 128, 384), 723, 5, 0.63f, 2.0f};
	NoiseParams np_dungeons{0.9f, 0.5f, v3f(500, 500, 500), 0, 2, 0.8f, 2.0f};
};

// The height of a terrace function: steps of 0.5 noise units, each rising
// over its lower half and flat over its upper half.
float carpathian_terrace(float n);

class MapgenCarpathian : public MapgenBasic
{
public:
	// Throws BaseException for cave counts a chunk cannot draw from, and
	// the noise's own error for unusable noise parameters.
	MapgenCarpathian(MapgenCarpathianParams *params, EmergeParams *emerge);
	~MapgenCarpathian() override;

	MapgenType getType() const override { return MAPGEN_CARPATHIAN; }
	void makeChunk(BlockMakeData *data) override;
	// Reads only the parameters and point noise: safe from another thread
	// while this generator makes a chunk.
	int getSpawnLevelAtPoint(v2s16 p) override;

	// The terrain step; returns the chunk's highest stone y.
	int generateTerrain();

	bool hasRiverNoise() const { return noise_rivers != nullptr; }

private:
	// The surface of a column at level y: the mountain terms blended by the
	// variation v, over the base level and gradient, then shaped by a river
	// valley (valley = 1 outside any).
	float surfaceAt(float y, float v, const float h[4], float mountains, float valley,
			bool shape_river) const;

	float base_level;
	float river_width;
	float river_depth;
	float valley_width;
	float grad_wl;

	NoiseParams m_np_height[4];
	NoiseParams m_np_hills_terrain, m_np_ridge_terrain, m_np_step_terrain;
	NoiseParams m_np_hills, m_np_ridge_mnt, m_np_step_mnt, m_np_rivers, m_np_mnt_var;

	std::unique_ptr<Noise> noise_height[4];
	std::unique_ptr<Noise> noise_hills_terrain;
	std::unique_ptr<Noise> noise_ridge_terrain;
	std::unique_ptr<Noise> noise_step_terrain;
	std::unique_ptr<Noise> noise_hills;
	std::unique_ptr<Noise> noise_ridge_mnt;
	std::unique_ptr<Noise> noise_step_mnt;
	// Only with the rivers flag.
	std::unique_ptr<Noise> noise_rivers;
	std::unique_ptr<Noise> noise_mnt_var;
};
