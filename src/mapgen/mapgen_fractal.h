// The fractal generator: the world is a 3D slice of a 4D (or a 3D)
// escape-time fractal. A node is stone when one of nine formulas, iterated
// from the node's scaled coordinates, stays bounded; each formula comes in
// a Mandelbrot and a Julia form. An optional terrain adds a noise seabed
// under a sea at the water level.
#pragma once

#include <memory>

#include "mapgen/mapgen_basic.h"

constexpr u32 MGFRACTAL_TERRAIN = 0x01;

struct MapgenFractalParams : public MapgenParams
{
	MapgenFractalParams();

	// An iteration count of 0 is read as 1.
	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;
	void setDefaultSettings(Settings *settings) override;

	float cave_width = 0.09f;
	s16 large_cave_depth = -33;
	u16 small_cave_num_min = 0;
	u16 small_cave_num_max = 0;
	u16 large_cave_num_min = 0;
	u16 large_cave_num_max = 2;
	float large_cave_flooded = 0.5f;
	s16 dungeon_ymin = -31000;
	s16 dungeon_ymax = 31000;
	// 1 to 18 choose formula (number + 1) / 2, the Julia form when even.
	u16 fractal = 1;
	u16 iterations = 11;
	v3f scale = v3f(4096.0f, 1024.0f, 4096.0f);
	v3f offset = v3f(1.52f, 0.0f, 0.0f);
	float slice_w = 0.0f;
	float julia_x = 0.267f;
	float julia_y = 0.2f;
	float julia_z = 0.133f;
	float julia_w = 0.067f;

	NoiseParams np_seabed{-14, 9, v3f(600, 600, 600), 41900, 5, 0.6f, 2.0f};
	NoiseParams np_filler_depth{0, 1.2f, v3f(150, 150, 150), 261, 3, 0.7f, 2.0f};
	NoiseParams np_cave1{0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f};
	NoiseParams np_cave2{0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f};
	NoiseParams np_dungeons{0.9f, 0.5f, v3f(500, 500, 500), 0, 2, 0.8f, 2.0f};
};

class MapgenFractal : public MapgenBasic
{
public:
	// Throws BaseException for cave counts a chunk cannot draw from, and
	// the noise's own error for unusable noise parameters.
	MapgenFractal(MapgenFractalParams *params, EmergeParams *emerge);
	~MapgenFractal() override;

	MapgenType getType() const override { return MAPGEN_FRACTAL; }
	void makeChunk(BlockMakeData *data) override;
	// Reads only the parameters and point noise: safe from another thread
	// while this generator makes a chunk.
	int getSpawnLevelAtPoint(v2s16 p) override;

	// Whether the node belongs to the fractal; writes nothing.
	bool getFractalAtPoint(s16 x, s16 y, s16 z) const;
	// The terrain step; returns the chunk's highest stone y.
	int generateTerrain();

private:
	u32 m_spflags;
	u16 formula;
	bool julia;
	u16 fractal;
	u16 iterations;
	v3f scale;
	v3f offset;
	float slice_w;
	float julia_x;
	float julia_y;
	float julia_z;
	float julia_w;
	NoiseParams m_np_seabed;

	// Only with terrain.
	std::unique_ptr<Noise> noise_seabed;
};
