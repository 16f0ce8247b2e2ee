#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "world/map/ray_samples.h"

namespace
{

v3s16 expected(const v3f &origin, const v3f &direction, f32 offset)
{
	return voxalgo::world_to_node(origin + direction * offset);
}

// Floats next to the values where the node changes or the conversion is
// special: node borders (n * 10 +- 5), zero of both signs, the 16-bit
// limits, beyond them, infinities and NaN.
std::vector<f32> edge_values()
{
	std::vector<f32> v;
	for (s32 n : {0, 1, -1, 2, -2, 7, -7, 1937, -1937, 3100, -3100, 31000, -31000, 31007,
				 -31007, 32766, -32767, 32767, -32768, 40000, -40000}) {
		for (f32 border : {n * BS + BS / 2, n * BS - BS / 2, n * BS}) {
			f32 x = border;
			for (int i = 0; i < 3; i++)
				x = std::nextafter(x, -INFINITY);
			for (int i = 0; i < 7; i++) {
				v.push_back(x);
				x = std::nextafter(x, INFINITY);
			}
		}
	}
	for (f32 x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f,
				 std::numeric_limits<f32>::infinity(), -std::numeric_limits<f32>::infinity(),
				 std::numeric_limits<f32>::quiet_NaN()})
		v.push_back(x);
	return v;
}

} // namespace

// Every float a coordinate can take near a border, in each lane: the node
// is the one world_to_node gives.
TEST(RaySamples, EachCoordinateConvertsAsWorldToNode)
{
	const std::vector<f32> values = edge_values();
	for (f32 x : values) {
		for (int lane = 0; lane < 3; lane++) {
			v3f origin(3.0f, -3.0f, 17.0f);
			(lane == 0 ? origin.X : lane == 1 ? origin.Y : origin.Z) = x;
			const RaySamples samples(origin, v3f(0, 0, 0));
			ASSERT_EQ(samples.nodeAt(0.0f), expected(origin, v3f(0, 0, 0), 0.0f))
					<< "value " << x << " lane " << lane;
		}
	}
}

// The sample points of real rays (offsets growing by 5 % from 10), along
// axes, diagonals through node and block corners and any direction, from
// cameras across the map: the product and sum are rounded as the scalar
// code rounds them.
TEST(RaySamples, SamplesAlongRaysLandInTheSameNodes)
{
	std::mt19937 rng(5);
	std::uniform_int_distribution<s32> coord(-32768, 32767), small(-40, 40);
	const auto direction_to = [](v3s16 from, v3s16 to) {
		v3f d((f32)(to.X - from.X) * BS, (f32)(to.Y - from.Y) * BS, (f32)(to.Z - from.Z) * BS);
		const f32 len = d.getLength();
		if (len > 0)
			d /= len;
		return d;
	};
	for (int i = 0; i < 12000; i++) {
		const v3s16 cam((s16)coord(rng), (s16)coord(rng), (s16)coord(rng));
		v3s16 target;
		switch (i % 4) {
		case 0: // along one axis
			target = cam;
			(i % 3 == 0 ? target.X : i % 3 == 1 ? target.Y : target.Z) += (s16)(small(rng) * 16);
			break;
		case 1: { // a diagonal, corner to corner
			const s16 k = (s16)small(rng);
			target = cam + v3s16(k, i & 8 ? k : -k, i & 16 ? k : -k);
			break;
		}
		case 2: // near
			target = cam + v3s16((s16)small(rng), (s16)small(rng), (s16)small(rng));
			break;
		default: // anywhere
			target = v3s16((s16)coord(rng), (s16)coord(rng), (s16)coord(rng));
		}
		const v3f origin((f32)cam.X * BS, (f32)cam.Y * BS, (f32)cam.Z * BS);
		const v3f dir = direction_to(cam, target);
		const RaySamples samples(origin, dir);
		f32 offset = 10.0f, step = 12.0f;
		for (int k = 0; k < 150; k++) {
			ASSERT_EQ(samples.nodeAt(offset), expected(origin, dir, offset))
					<< "camera " << cam << " target " << target << " offset " << offset;
			step *= 1.05f;
			offset += step;
		}
	}
}

#ifdef VX_RAY_SAMPLES_SSE2
// The samples multiply by the float nearest a tenth where world_to_node
// divides by ten. The two truncate alike unless a float lands on the other
// side of an integer, which only a point within a few units in the last
// place of a node border can do (the product and the quotient differ by
// about one unit of the result): every float within 64 of each border out
// to 40,000 nodes either way, three borders at a time in the three lanes,
// against the division. (All 2^32 floats were checked once the same way.)
TEST(RaySamples, TruncatesAsDividingByTenNearEveryBorder)
{
	const auto divided = [](__m128 p) {
		const __m128 positive = _mm_cmpgt_ps(p, _mm_setzero_ps());
		const __m128 half = _mm_or_ps(_mm_and_ps(positive, _mm_set1_ps(BS / 2)),
				_mm_andnot_ps(positive, _mm_set1_ps(-BS / 2)));
		__m128 v = _mm_div_ps(_mm_add_ps(p, half), _mm_set1_ps(BS));
		v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
		v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
		return _mm_cvttps_epi32(v);
	};
	constexpr s32 NODES = 40000, BORDERS = 2 * NODES + 2, ULPS = 64;
	// Border k is the one at (k - NODES - 1) * 10 + 5.
	const auto border = [](s32 k) { return (f32)(k - NODES - 1) * BS + BS / 2; };
	int mismatches = 0;
	for (s32 k = 0; k < BORDERS && mismatches < 5; k += 3) {
		f32 x[3];
		for (int lane = 0; lane < 3; lane++) {
			x[lane] = border(std::min(k + lane, BORDERS - 1));
			for (int i = 0; i < ULPS; i++)
				x[lane] = std::nextafter(x[lane], -INFINITY);
		}
		for (int i = 0; i <= 2 * ULPS; i++) {
			const RaySamples samples(v3f(x[0], x[1], x[2]), v3f(0, 0, 0));
			const __m128i got = samples.node(0.0f);
			const __m128i want = divided(_mm_set_ps(0.0f, x[2], x[1], x[0]));
			if (_mm_movemask_epi8(_mm_cmpeq_epi32(got, want)) != 0xFFFF) {
				ADD_FAILURE() << "near " << x[0] << ", " << x[1] << " or " << x[2];
				mismatches++;
			}
			for (f32 &v : x)
				v = std::nextafter(v, INFINITY);
		}
	}
}
#endif
