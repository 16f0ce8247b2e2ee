#include "mapgen/noise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "base/system/exceptions.h"
#include "base/system/log.h"

namespace
{

constexpr u32 HASH_X = 1619;
constexpr u32 HASH_Y = 31337;
constexpr u32 HASH_Z = 52591;
constexpr u32 HASH_SEED = 1013;
// An axis may cross at most this many lattice cells.
constexpr double MAX_LATTICE_CELLS = 1e9;

inline float hashToFloat(u32 n)
{
	n ^= n >> 13;
	n = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7fffffffu;
	return (float)n * (-1.0f / 1073741824.0f) + 1.0f;
}

inline float lerp(float a, float b, float t)
{
	return a + (b - a) * t;
}

inline float ease(float t)
{
	return ((6.0f * t - 15.0f) * t + 10.0f) * (t * t * t);
}

// Float to lattice cell without undefined behaviour for values outside the
// int range: those saturate (their bits were never meaningful anyway).
inline int saturatingInt(double v)
{
	if (!(v > (double)std::numeric_limits<int>::min()))
		return std::numeric_limits<int>::min();
	if (!(v < (double)std::numeric_limits<int>::max()))
		return std::numeric_limits<int>::max();
	return (int)v;
}

// The point functions' cell: truncated toward zero, one lower below zero,
// so -2.0 lies in cell -3 at fraction 1.0.
inline int pointCell(float c)
{
	int c0 = saturatingInt(c);
	if (c < 0.0f && c0 != std::numeric_limits<int>::min())
		c0 -= 1;
	return c0;
}

inline u32 latticeExtent(float size, float step, float frac)
{
	float span = size * step + frac;
	if (!(span < 4e9f))
		span = 4e9f;
	if (!(span >= 0.0f))
		span = 0.0f;
	return (u32)span + 2;
}

// Steps a fraction along one axis; past 1.0 the lattice cell moves on,
// never beyond the cells filled for the octave.
inline bool advance(float &t, u32 &cell, float step, u32 extent)
{
	t = t + step;
	if (t < 1.0f)
		return false;
	t = t - 1.0f;
	if (cell + 2 < extent)
		cell++;
	return true;
}

bool easedIn2D(u32 flags)
{
	return (flags & (NOISE_FLAG_DEFAULTS | NOISE_FLAG_EASED)) != 0;
}

bool easedIn3D(u32 flags)
{
	return (flags & NOISE_FLAG_EASED) != 0;
}

} // namespace

float noise2d(int x, int y, s32 seed)
{
	u32 n = (HASH_X * (u32)x + HASH_Y * (u32)y + HASH_SEED * (u32)seed) & 0x7fffffffu;
	return hashToFloat(n);
}

float noise3d(int x, int y, int z, s32 seed)
{
	u32 n = (HASH_X * (u32)x + HASH_Y * (u32)y + HASH_Z * (u32)z +
				HASH_SEED * (u32)seed) & 0x7fffffffu;
	return hashToFloat(n);
}

float noise2d_value(float x, float y, s32 seed, bool eased)
{
	const int x0 = pointCell(x);
	const int y0 = pointCell(y);
	float tx = x - (float)x0;
	float ty = y - (float)y0;
	if (eased) {
		tx = ease(tx);
		ty = ease(ty);
	}
	const int x1 = (int)((u32)x0 + 1u);
	const int y1 = (int)((u32)y0 + 1u);
	const float c00 = noise2d(x0, y0, seed);
	const float c10 = noise2d(x1, y0, seed);
	const float c01 = noise2d(x0, y1, seed);
	const float c11 = noise2d(x1, y1, seed);
	const float u = lerp(c00, c10, tx);
	const float v = lerp(c01, c11, tx);
	return lerp(u, v, ty);
}

float noise3d_value(float x, float y, float z, s32 seed, bool eased)
{
	const int x0 = pointCell(x);
	const int y0 = pointCell(y);
	const int z0 = pointCell(z);
	float tx = x - (float)x0;
	float ty = y - (float)y0;
	float tz = z - (float)z0;
	if (eased) {
		tx = ease(tx);
		ty = ease(ty);
		tz = ease(tz);
	}
	const int x1 = (int)((u32)x0 + 1u);
	const int y1 = (int)((u32)y0 + 1u);
	const int z1 = (int)((u32)z0 + 1u);
	const float w0 = lerp(
			lerp(noise3d(x0, y0, z0, seed), noise3d(x1, y0, z0, seed), tx),
			lerp(noise3d(x0, y1, z0, seed), noise3d(x1, y1, z0, seed), tx), ty);
	const float w1 = lerp(
			lerp(noise3d(x0, y0, z1, seed), noise3d(x1, y0, z1, seed), tx),
			lerp(noise3d(x0, y1, z1, seed), noise3d(x1, y1, z1, seed), tx), ty);
	return lerp(w0, w1, tz);
}

float NoiseFractal2D(const NoiseParams *np, float x, float y, s32 seed)
{
	const s32 s = (s32)((u32)seed + (u32)np->seed);
	const bool eased = easedIn2D(np->flags);
	const bool absvalue = (np->flags & NOISE_FLAG_ABSVALUE) != 0;
	float f = 1.0f;
	float g = 1.0f;
	float sum = 0.0f;
	for (u32 i = 0; i < np->octaves; i++) {
		float n = noise2d_value((x / np->spread.X) * f, (y / np->spread.Y) * f,
				(s32)((u32)s + i), eased);
		if (absvalue)
			n = std::fabs(n);
		sum = sum + g * n;
		f = f * np->lacunarity;
		g = g * np->persist;
	}
	return sum * np->scale + np->offset;
}

float NoiseFractal3D(const NoiseParams *np, float x, float y, float z, s32 seed)
{
	const s32 s = (s32)((u32)seed + (u32)np->seed);
	const bool eased = easedIn3D(np->flags);
	const bool absvalue = (np->flags & NOISE_FLAG_ABSVALUE) != 0;
	float f = 1.0f;
	float g = 1.0f;
	float sum = 0.0f;
	for (u32 i = 0; i < np->octaves; i++) {
		float n = noise3d_value((x / np->spread.X) * f, (y / np->spread.Y) * f,
				(z / np->spread.Z) * f, (s32)((u32)s + i), eased);
		if (absvalue)
			n = std::fabs(n);
		sum = sum + g * n;
		f = f * np->lacunarity;
		g = g * np->persist;
	}
	return sum * np->scale + np->offset;
}

float noise2d_fractal(float x, float y, s32 seed, int octaves, float persistence,
		bool eased)
{
	float sum = 0.0f;
	float f = 1.0f;
	float g = 1.0f;
	for (int i = 0; i < octaves; i++) {
		sum = sum + g * noise2d_value(x * f, y * f, (s32)((u32)seed + (u32)i), eased);
		f = f * 2.0f;
		g = g * persistence;
	}
	return sum;
}

float contour(float v)
{
	v = std::fabs(v);
	if (v >= 1.0f)
		return 0.0f;
	return 1.0f - v;
}

Noise::Noise(const NoiseParams *np_, s32 seed_, u32 sx_, u32 sy_, u32 sz_) :
	np(*np_), seed(seed_), sx(sx_), sy(sy_), sz(sz_)
{
	allocBuffers();
}

void Noise::allocBuffers()
{
	if (sx < 1)
		sx = 1;
	if (sy < 1)
		sy = 1;
	if (sz < 1)
		sz = 1;

	float ofactor = (np.lacunarity > 1.0f)
			? (float)std::pow((double)np.lacunarity, (double)np.octaves - 1.0)
			: np.lacunarity;
	// With a lacunarity below 1 the first octave, at frequency 1, crosses
	// the most cells; the buffer is sized for whichever octave needs most.
	const float widest = ofactor > 1.0f ? ofactor : 1.0f;

	const float nx = (float)sx * ofactor / np.spread.X;
	const float ny = (float)sy * ofactor / np.spread.Y;
	const float nz = (float)sz * ofactor / np.spread.Z;
	// NaN fails here too: it would otherwise reach the size conversions.
	if (!(nx <= MAX_LATTICE_CELLS) || !(ny <= MAX_LATTICE_CELLS) ||
			!(nz <= MAX_LATTICE_CELLS))
		throw InvalidNoiseParamsException();

	if (np.spread.X / ofactor < 1.0f || np.spread.Y / ofactor < 1.0f ||
			np.spread.Z / ofactor < 1.0f) {
		errorstream << "A noise parameter has too many octaves: " << np.octaves
				<< " octaves" << std::endl;
		throw InvalidNoiseParamsException("A noise parameter has too many octaves");
	}

	const float wx = (float)sx * widest / np.spread.X;
	const float wy = (float)sy * widest / np.spread.Y;
	const float wz = (float)sz * widest / np.spread.Z;
	if (!(wx >= 0.0f && wx <= MAX_LATTICE_CELLS) ||
			!(wy >= 0.0f && wy <= MAX_LATTICE_CELLS) ||
			!(wz >= 0.0f && wz <= MAX_LATTICE_CELLS))
		throw InvalidNoiseParamsException();
	const u64 nlx = (u64)std::ceil(wx) + 3;
	const u64 nly = (u64)std::ceil(wy) + 3;
	const u64 nlz = sz < 2 ? 1 : (u64)std::ceil(wz) + 3;

	const u64 points = (u64)sx * sy * sz;
	if (points > std::numeric_limits<u32>::max())
		throw InvalidNoiseParamsException();

	try {
		m_persist_buf.clear();
		m_persist_buf.shrink_to_fit();
		m_gradient_buf.assign(points, 0.0f);
		m_result.assign(points, 0.0f);
		result = m_result.data();
		latticeBuffer(nlx * nly * nlz);
	} catch (const std::bad_alloc &) {
		throw InvalidNoiseParamsException();
	} catch (const std::length_error &) {
		throw InvalidNoiseParamsException();
	}
}

float *Noise::latticeBuffer(u64 count)
{
	// Grown when an octave needs more than construction foresaw (a noise of
	// one layer asked for a 3D map), never shrunk.
	if (count > m_noise_buf.size()) {
		if (count > (u64)std::numeric_limits<u32>::max() * 4)
			throw InvalidNoiseParamsException();
		m_noise_buf.resize(count);
	}
	return m_noise_buf.data();
}

void Noise::beginMap(u32 count, const float *persistence_map)
{
	std::fill(m_result.begin(), m_result.begin() + count, 0.0f);
	if (persistence_map) {
		if (m_persist_buf.size() < count)
			m_persist_buf.resize(count);
		std::fill(m_persist_buf.begin(), m_persist_buf.begin() + count, 1.0f);
	}
}

void Noise::accumulate(u32 count, float amplitude, const float *persistence_map)
{
	const bool absvalue = (np.flags & NOISE_FLAG_ABSVALUE) != 0;
	const float *grad = m_gradient_buf.data();
	if (persistence_map) {
		float *pers = m_persist_buf.data();
		for (u32 k = 0; k < count; k++) {
			const float a = absvalue ? std::fabs(grad[k]) : grad[k];
			result[k] = result[k] + a * pers[k];
			pers[k] = pers[k] * persistence_map[k];
		}
	} else if (absvalue) {
		for (u32 k = 0; k < count; k++)
			result[k] = result[k] + std::fabs(grad[k]) * amplitude;
	} else {
		for (u32 k = 0; k < count; k++)
			result[k] = result[k] + grad[k] * amplitude;
	}
}

void Noise::finish(u32 count)
{
	if (std::fabs((double)np.offset) > 0.00001 ||
			std::fabs((double)np.scale - 1.0) > 0.00001) {
		for (u32 k = 0; k < count; k++)
			result[k] = result[k] * np.scale + np.offset;
	}
}

float *Noise::noiseMap2D(float x, float y, const float *persistence_map)
{
	const u32 count = sx * sy;
	beginMap(count, persistence_map);
	x = x / np.spread.X;
	y = y / np.spread.Y;
	const bool eased = easedIn2D(np.flags);
	float *grad = m_gradient_buf.data();

	float f = 1.0f;
	float g = 1.0f;
	for (u32 oct = 0; oct < np.octaves; oct++) {
		const s32 s = (s32)((u32)seed + (u32)np.seed + oct);
		const float X = x * f;
		const float Y = y * f;
		const float step_x = f / np.spread.X;
		const float step_y = f / np.spread.Y;
		const int x0 = saturatingInt(std::floor(X));
		const int y0 = saturatingInt(std::floor(Y));
		const float fx = X - (float)x0;
		const float fy = Y - (float)y0;

		// One spare column and row: stepped fractions accumulate rounding,
		// and may cross one cell more than the product predicts.
		const u32 lx = latticeExtent((float)sx, step_x, fx) + 1;
		const u32 ly = latticeExtent((float)sy, step_y, fy) + 1;
		float *lat = latticeBuffer((u64)lx * ly);
		for (u32 j = 0; j < ly; j++)
			for (u32 i = 0; i < lx; i++)
				lat[j * lx + i] = noise2d((int)((u32)x0 + i), (int)((u32)y0 + j), s);

		float v = fy;
		u32 row = 0;
		u32 idx = 0;
		for (u32 j = 0; j < sy; j++) {
			const float *r0 = lat + (u64)row * lx;
			const float *r1 = r0 + lx;
			u32 col = 0;
			float c00 = r0[0], c10 = r0[1], c01 = r1[0], c11 = r1[1];
			float u = fx;
			const float V = eased ? ease(v) : v;
			for (u32 i = 0; i < sx; i++) {
				const float U = eased ? ease(u) : u;
				grad[idx++] = lerp(lerp(c00, c10, U), lerp(c01, c11, U), V);
				if (advance(u, col, step_x, lx)) {
					c00 = c10;
					c01 = c11;
					c10 = r0[col + 1];
					c11 = r1[col + 1];
				}
			}
			advance(v, row, step_y, ly);
		}

		accumulate(count, g, persistence_map);
		f = f * np.lacunarity;
		g = g * np.persist;
	}
	finish(count);
	return result;
}

float *Noise::noiseMap3D(float x, float y, float z, const float *persistence_map)
{
	const u32 count = sx * sy * sz;
	beginMap(count, persistence_map);
	const bool eased = easedIn3D(np.flags);
	float *grad = m_gradient_buf.data();
	const float bx = x / np.spread.X;
	const float by = y / np.spread.Y;
	const float bz = z / np.spread.Z;

	float f = 1.0f;
	float g = 1.0f;
	for (u32 oct = 0; oct < np.octaves; oct++) {
		const s32 s = (s32)((u32)seed + (u32)np.seed + oct);
		const float X = bx * f;
		const float Y = by * f;
		const float Z = bz * f;
		const float step_x = f / np.spread.X;
		const float step_y = f / np.spread.Y;
		const float step_z = f / np.spread.Z;
		const int x0 = saturatingInt(std::floor(X));
		const int y0 = saturatingInt(std::floor(Y));
		const int z0 = saturatingInt(std::floor(Z));
		const float fx = X - (float)x0;
		const float fy = Y - (float)y0;
		const float fz = Z - (float)z0;

		const u32 lx = latticeExtent((float)sx, step_x, fx) + 1;
		const u32 ly = latticeExtent((float)sy, step_y, fy) + 1;
		const u32 lz = latticeExtent((float)sz, step_z, fz) + 1;
		const u64 plane = (u64)lx * ly;
		float *lat = latticeBuffer(plane * lz);
		for (u32 c = 0; c < lz; c++)
			for (u32 b = 0; b < ly; b++)
				for (u32 a = 0; a < lx; a++)
					lat[((u64)c * ly + b) * lx + a] = noise3d((int)((u32)x0 + a),
							(int)((u32)y0 + b), (int)((u32)z0 + c), s);

		float w = fz;
		u32 layer = 0;
		u32 idx = 0;
		for (u32 k = 0; k < sz; k++) {
			const float W = eased ? ease(w) : w;
			float v = fy;
			u32 row = 0;
			for (u32 j = 0; j < sy; j++) {
				const float *p00 = lat + layer * plane + (u64)row * lx;
				const float *p10 = p00 + lx;
				const float *p01 = p00 + plane;
				const float *p11 = p01 + lx;
				const float V = eased ? ease(v) : v;
				float u = fx;
				u32 col = 0;
				for (u32 i = 0; i < sx; i++) {
					const float U = eased ? ease(u) : u;
					const float w0 = lerp(lerp(p00[col], p00[col + 1], U),
							lerp(p10[col], p10[col + 1], U), V);
					const float w1 = lerp(lerp(p01[col], p01[col + 1], U),
							lerp(p11[col], p11[col + 1], U), V);
					grad[idx++] = lerp(w0, w1, W);
					advance(u, col, step_x, lx);
				}
				advance(v, row, step_y, ly);
			}
			advance(w, layer, step_z, lz);
		}

		accumulate(count, g, persistence_map);
		f = f * np.lacunarity;
		g = g * np.persist;
	}
	finish(count);
	return result;
}
