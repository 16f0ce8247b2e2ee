// Where the samples of an occlusion ray fall, as nodes.
#pragma once

#include "base/math/constants.h"
#include "world/map/map.h"
#include "world/nodes/voxel_line_iterator.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VX_RAY_SAMPLES_SSE2 1
#endif

// The node a sample at offset falls in, exactly as
// voxalgo::world_to_node(origin + direction * offset) gives it: the same
// float sums in the same order, the division by BS a product that
// truncates alike, the three axes at once, no branch and no clamp per
// coordinate. node() gives it in vector lanes (lane 3
// unused), nodeAt() as a plain position and key() packed as
// OcclusionBlocks::nodeKey packs it, the form the rays look up.
#ifdef VX_RAY_SAMPLES_SSE2
class RaySamples
{
public:
	RaySamples(const v3f &origin, const v3f &direction) :
		m_origin(_mm_set_ps(0.0f, origin.Z, origin.Y, origin.X)),
		m_direction(_mm_set_ps(0.0f, direction.Z, direction.Y, direction.X))
	{
	}

	// Node coordinates in lanes 0 to 2.
	__m128i node(f32 offset) const
	{
		const __m128 p = _mm_add_ps(m_origin, _mm_mul_ps(m_direction, _mm_set1_ps(offset)));
		// Halves away from zero: +half where p > 0, else -half. Taking
		// the half's sign from p instead gives +0 a +half, and (+0 + half)
		// and (+0 - half) divided by BS both truncate to 0.
		const __m128 half = _mm_or_ps(_mm_and_ps(p, _mm_set1_ps(-0.0f)), _mm_set1_ps(BS / 2));
		// The division's result and the product with the float nearest a
		// tenth truncate alike for every float (all 2^32 were checked;
		// TruncatesAsDividingByTenNearEveryBorder checks those where they
		// could differ), and a product takes a fraction of a division's
		// time.
		static_assert(BS == 10.0f);
		__m128 v = _mm_mul_ps(_mm_add_ps(p, half), _mm_set1_ps(0.1f));
		// As voxalgo::trunc_to_s16: NaN gives 0, the rest clamps to the
		// 16-bit range before truncating.
		v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
		v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
		return _mm_cvttps_epi32(v);
	}
	v3s16 nodeAt(f32 offset) const { return unpack(node(offset)); }
	// The lanes are in the 16-bit range already, so packing keeps them;
	// lane 3 (zero) leaves the top field empty.
	u64 key(f32 offset) const
	{
		const __m128i n = node(offset);
		u64 packed;
		_mm_storel_epi64(reinterpret_cast<__m128i *>(&packed), _mm_packs_epi32(n, n));
		return packed;
	}
	static v3s16 unpack(__m128i n)
	{
		alignas(16) s32 lanes[4];
		_mm_store_si128(reinterpret_cast<__m128i *>(lanes), n);
		return v3s16((s16)lanes[0], (s16)lanes[1], (s16)lanes[2]);
	}

private:
	__m128 m_origin, m_direction;
};
#else
class RaySamples
{
public:
	RaySamples(const v3f &origin, const v3f &direction) :
		m_origin(origin), m_direction(direction)
	{
	}
	v3s16 node(f32 offset) const
	{
		return voxalgo::world_to_node(m_origin + m_direction * offset);
	}
	v3s16 nodeAt(f32 offset) const { return node(offset); }
	u64 key(f32 offset) const
	{
		const v3s16 n = node(offset);
		return (u64)(u16)n.X | (u64)(u16)n.Y << 16 | (u64)(u16)n.Z << 32;
	}
	static v3s16 unpack(v3s16 n) { return n; }

private:
	v3f m_origin, m_direction;
};
#endif

