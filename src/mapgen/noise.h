// Value noise for world generation: an integer lattice hash, value noise at
// one point, fractal sums of octaves and Noise maps that fill a whole chunk.
// Every operation is single precision with no fused multiply-add (the folder
// builds with -ffp-contract=off), so a seed gives the same terrain bits on
// every machine and in every later run.
#pragma once

#include <vector>

#include "base/settings/noise_params.h"
#include "base/system/types.h"

float noise2d(int x, int y, s32 seed);
float noise3d(int x, int y, int z, s32 seed);

float noise2d_value(float x, float y, s32 seed, bool eased);
float noise3d_value(float x, float y, float z, s32 seed, bool eased);

float NoiseFractal2D(const NoiseParams *np, float x, float y, s32 seed);
float NoiseFractal3D(const NoiseParams *np, float x, float y, float z, s32 seed);

// A bare octave sum: no spread, offset or scale.
float noise2d_fractal(float x, float y, s32 seed, int octaves, float persistence,
		bool eased);
// 1 - |v| inside (-1, 1), else 0.
float contour(float v);

class Noise
{
public:
	NoiseParams np;
	s32 seed;
	u32 sx;
	u32 sy;
	u32 sz;
	// Read directly by callers after a map call: x fastest, then y, then z.
	float *result = nullptr;

	// Throws InvalidNoiseParamsException for unusable parameters or sizes.
	Noise(const NoiseParams *np, s32 seed, u32 sx, u32 sy, u32 sz = 1);
	~Noise() = default;
	Noise(const Noise &) = delete;
	Noise &operator=(const Noise &) = delete;

	void allocBuffers();

	float *noiseMap2D(float x, float y, const float *persistence_map = nullptr);
	float *noiseMap3D(float x, float y, float z,
			const float *persistence_map = nullptr);

private:
	std::vector<float> m_noise_buf;
	std::vector<float> m_gradient_buf;
	std::vector<float> m_persist_buf;
	std::vector<float> m_result;

	float *latticeBuffer(u64 count);
	void beginMap(u32 count, const float *persistence_map);
	void accumulate(u32 count, float amplitude, const float *persistence_map);
	void finish(u32 count);
};
