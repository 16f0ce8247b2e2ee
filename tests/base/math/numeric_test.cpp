#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/math/numeric.h"
#include "base/math/random.h"
#include "base/system/exceptions.h"
#include "engine/core/matrix4.h"

TEST(PcgRandom, MatchesPcg32ReferenceDemo)
{
	PcgRandom r(42, 54);
	EXPECT_EQ(r.next(), 0xa15c02b7u);
	EXPECT_EQ(r.next(), 0x7b47f409u);
	EXPECT_EQ(r.next(), 0xba1d3330u);
}

TEST(PcgRandom, SeedWithoutSequenceUsesDefaultStream)
{
	PcgRandom r(0);
	u64 state[2];
	r.getState(state);
	EXPECT_EQ(state[0], 0xfc29a8339d43cbe2ULL);
	EXPECT_EQ(state[1], 0xb47c73972972b7b7ULL);
}

static u64 state_of(const PcgRandom &r)
{
	u64 s[2];
	r.getState(s);
	return s[0];
}

TEST(PcgRandom, RangeTable)
{
	PcgRandom r(7);
	const u64 before = state_of(r);
	EXPECT_EQ(r.range(5, 5), 5);
	EXPECT_EQ(state_of(r), before);

	try {
		r.range(5, 4);
		FAIL() << "no exception";
	} catch (const PrngException &e) {
		EXPECT_STREQ(e.what(), "Invalid range (max < min)");
	}
	EXPECT_EQ(state_of(r), before);

	// The whole s32 range: min plus exactly one draw.
	PcgRandom twin = r;
	const u32 raw = twin.next();
	EXPECT_EQ(r.range(INT32_MIN, INT32_MAX), (s32)((u32)INT32_MIN + raw));
	EXPECT_EQ(state_of(r), state_of(twin));

	// Every value of a small range turns up, and nothing outside it.
	int counts[7] = {};
	for (int i = 0; i < 7000; i++) {
		const s32 v = r.range(-3, 3);
		ASSERT_GE(v, -3);
		ASSERT_LE(v, 3);
		counts[v + 3]++;
	}
	for (int c : counts)
		EXPECT_GT(c, 800);
}

TEST(PcgRandom, BytesUseFourPerDrawLowestFirst)
{
	PcgRandom a(99), b(99);
	u8 out[6];
	a.bytes(out, sizeof(out));
	const u32 first = b.next(), second = b.next();
	const u8 expected[6] = {(u8)first, (u8)(first >> 8), (u8)(first >> 16),
			(u8)(first >> 24), (u8)second, (u8)(second >> 8)};
	EXPECT_EQ(memcmp(out, expected, 6), 0);
	EXPECT_EQ(a.next(), b.next());
}

TEST(PcgRandom, NormalDistRoundsHalfAwayFromZero)
{
	// Find seeds whose two draws average exactly -2.5 and 2.5.
	bool seen_neg = false, seen_pos = false;
	for (u64 seed = 0; seed < 200 && !(seen_neg && seen_pos); seed++) {
		PcgRandom probe(seed);
		const s32 a = probe.range(-3, -2), b = probe.range(-3, -2);
		if (a + b == -5) {
			PcgRandom r(seed);
			EXPECT_EQ(r.randNormalDist(-3, -2, 2), -3);
			seen_neg = true;
		}
		PcgRandom probe2(seed);
		const s32 c = probe2.range(2, 3), d = probe2.range(2, 3);
		if (c + d == 5) {
			PcgRandom r(seed);
			EXPECT_EQ(r.randNormalDist(2, 3, 2), 3);
			seen_pos = true;
		}
	}
	EXPECT_TRUE(seen_neg && seen_pos);
	PcgRandom r(1);
	EXPECT_THROW(r.randNormalDist(0, 10, 0), PrngException);
}

TEST(PseudoRandom, SequenceAndRangeLimits)
{
	PseudoRandom r(0);
	EXPECT_EQ(r.next(), 0);
	EXPECT_EQ(r.getState(), 12345);
	// A negative state divides toward zero before the mask.
	EXPECT_EQ(r.next(), 21469);
	EXPECT_EQ(r.getState(), -740551042);
	EXPECT_NO_THROW(r.range(0, 6553));
	try {
		r.range(0, 6554);
		FAIL() << "no exception";
	} catch (const PrngException &e) {
		EXPECT_STREQ(e.what(), "Range too large");
	}
	EXPECT_THROW(r.range(1, 0), PrngException);
}

TEST(GlobalRandom, SameSeedSameSequenceAndBytesDrawPerFourBytes)
{
	mysrand(1234);
	const u32 a = myrand(), b = myrand(), c = myrand();
	mysrand(1234);
	EXPECT_EQ(myrand(), a);
	EXPECT_EQ(myrand(), b);

	mysrand(1234);
	u8 buf[5];
	myrand_bytes(buf, sizeof(buf)); // two draws
	EXPECT_EQ(myrand(), c);
	EXPECT_EQ(buf[0], (u8)a);
	EXPECT_EQ(buf[4], (u8)b);

	for (int i = 0; i < 1000; i++) {
		const float f = myrand_float();
		ASSERT_GE(f, 0.0f);
		ASSERT_LE(f, 1.0f);
		const int v = myrand_range(-2, 2);
		ASSERT_GE(v, -2);
		ASSERT_LE(v, 2);
		const float g = myrand_range(1.0f, 3.0f);
		ASSERT_GE(g, 1.0f);
		ASSERT_LE(g, 3.0f);
	}
	EXPECT_THROW(myrand_range(3, 2), PrngException);
}

TEST(MurmurHash, PassesSmhasherVerification)
{
	u8 key[256];
	u8 hashes[256 * 8];
	for (int i = 0; i < 256; i++) {
		key[i] = (u8)i;
		const u64 h = murmur_hash_64_ua(key, i, 256 - i);
		for (int b = 0; b < 8; b++)
			hashes[i * 8 + b] = (u8)(h >> (8 * b));
	}
	const u64 final_hash = murmur_hash_64_ua(hashes, sizeof(hashes), 0);
	EXPECT_EQ((u32)final_hash, 0x1F0D3804u);
	EXPECT_EQ(murmur_hash_64_ua("", 0, 0), 0u);
}

TEST(MurmurHash, ReadsUnalignedKeys)
{
	alignas(8) u8 buf[40];
	for (int i = 0; i < 40; i++)
		buf[i] = (u8)(i * 7 + 1);
	u8 shifted[41];
	memcpy(shifted + 1, buf, 40);
	for (u64 len : {7, 8, 9, 16, 39})
		EXPECT_EQ(murmur_hash_64_ua(buf, len, 5), murmur_hash_64_ua(shifted + 1, len, 5));
}

TEST(BlockInSight, EdgeCases)
{
	const float fov = 1.2f;
	const v3f dir(0, 0, 1);
	// Block (0,0,0) has its centre at (80, 80, 80).
	const v3f centre(80, 80, 80);
	float dist = -1;

	// 100 units behind the camera: inside the bounding sphere.
	EXPECT_TRUE(isBlockInSight(v3s16(0, 0, 0), centre + v3f(0, 0, 100), dir, fov, 2000, &dist));
	EXPECT_EQ(dist, 0.0f);

	dist = -1;
	EXPECT_TRUE(isBlockInSight(v3s16(0, 0, 0), centre - v3f(0, 0, 1000), dir, fov, 2000, &dist));
	EXPECT_NEAR(dist, 1000 - BLOCK_BOUNDING_RADIUS, 0.01);

	dist = -1;
	EXPECT_FALSE(isBlockInSight(v3s16(0, 0, 0), centre + v3f(0, 0, 1000), dir, fov, 2000, &dist));
	EXPECT_EQ(dist, 0.0f);

	// Out of range, and far off to the side.
	EXPECT_FALSE(isBlockInSight(v3s16(0, 0, 0), centre - v3f(0, 0, 1000), dir, fov, 500, nullptr));
	EXPECT_FALSE(isBlockInSight(v3s16(0, 0, 0), centre - v3f(1000, 0, 100), dir, fov, 2000, nullptr));
}

TEST(AdjustDist, ZoomWidensViewDistance)
{
	EXPECT_EQ(adjustDist(100, 0.0f), 100);
	EXPECT_EQ(adjustDist(100, 0.5f), 228);
	EXPECT_EQ(adjustDist(100, 0.8875f), 156);
	EXPECT_EQ(adjustDist(100, 0.9f), 100);
	// Beyond 16 bits: the farthest distance, not the low bits.
	EXPECT_EQ(adjustDist(30000, 0.01f), 32767);
}

TEST(PitchYawRoll, RoundTrip)
{
	const v3f cases[] = {
		v3f(0, 0, 0), v3f(0.3f, -1.2f, 2.9f), v3f(-1.5f, 3.1f, -3.1f), v3f(1.0f, 0.5f, 0.25f),
	};
	for (const v3f &rot : cases) {
		core::CMatrix4<float> m;
		setPitchYawRollRad(m, rot);
		const v3f back = getPitchYawRollRad(m);
		EXPECT_NEAR(back.X, rot.X, 1e-4);
		EXPECT_NEAR(back.Y, rot.Y, 1e-4);
		EXPECT_NEAR(back.Z, rot.Z, 1e-4);
	}
}
