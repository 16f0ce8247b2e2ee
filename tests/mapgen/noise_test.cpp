#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "base/system/exceptions.h"
#include "mapgen/noise.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

namespace
{

u32 bits(float f)
{
	u32 b;
	std::memcpy(&b, &f, sizeof(b));
	return b;
}

} // namespace

TEST(Noise, LatticeHashFixedValues)
{
	struct Case
	{
		int x, y;
		s32 seed;
		float value;
	};
	const Case cases[] = {
		{0, 0, 0, -0.28179097f},
		{1, 0, 0, 0.17173314f},
		{0, 1, 0, 0.93997735f},
		{0, 0, 1, 0.47349870f},
	};
	for (const Case &c : cases)
		EXPECT_FLOAT_EQ(noise2d(c.x, c.y, c.seed), c.value) << c.x << "," << c.y;
	// (0, 0, 0) hashes to 1376312589, whose float is 1376312576.
	EXPECT_EQ(bits(noise2d(0, 0, 0)), bits(1.0f - 1376312576.0f / 1073741824.0f));
	EXPECT_EQ(bits(noise3d(0, 0, 0, 0)), bits(noise2d(0, 0, 0)));
}

TEST(Noise, ValueAtIntegerPointsIsTheHash)
{
	for (int x = 0; x < 5; x++)
		for (int y = 0; y < 5; y++) {
			EXPECT_EQ(bits(noise2d_value((float)x, (float)y, 7, true)),
					bits(noise2d(x, y, 7)));
			EXPECT_EQ(bits(noise3d_value((float)x, (float)y, 3.0f, 7, false)),
					bits(noise3d(x, y, 3, 7)));
		}
	// -2.0 lies at the far end of cell -3 for the point function.
	EXPECT_FLOAT_EQ(noise2d_value(-2.0f, 0.0f, 0, false), noise2d(-2, 0, 0));
	const float mid = noise2d_value(-2.5f, 0.0f, 0, false);
	EXPECT_FLOAT_EQ(mid, noise2d(-3, 0, 0) + (noise2d(-2, 0, 0) - noise2d(-3, 0, 0)) * 0.5f);
}

TEST(Noise, MapStartsAtCellMinusTwoForMinusTwo)
{
	NoiseParams np(0, 1, v3f(1, 1, 1), 0, 1, 0.5f, 2.0f, 0);
	Noise n(&np, 0, 3, 1);
	const float *r = n.noiseMap2D(-2.0f, 0.0f);
	EXPECT_FLOAT_EQ(r[0], noise2d(-2, 0, 0));
	EXPECT_FLOAT_EQ(r[1], noise2d(-1, 0, 0));
	EXPECT_FLOAT_EQ(r[2], noise2d(0, 0, 0));
}

TEST(Noise, DefaultsFlagEasesOnlyIn2D)
{
	const float x = 10.3f, y = 20.7f, z = 5.2f;
	NoiseParams np(0, 1, v3f(1, 1, 1), 0, 1, 0.5f, 2.0f, NOISE_FLAG_DEFAULTS);
	EXPECT_EQ(bits(NoiseFractal2D(&np, x, y, 0)), bits(noise2d_value(x, y, 0, true)));
	EXPECT_EQ(bits(NoiseFractal3D(&np, x, y, z, 0)), bits(noise3d_value(x, y, z, 0, false)));
	np.flags = NOISE_FLAG_EASED;
	EXPECT_EQ(bits(NoiseFractal3D(&np, x, y, z, 0)), bits(noise3d_value(x, y, z, 0, true)));
	np.flags = 0;
	EXPECT_EQ(bits(NoiseFractal2D(&np, x, y, 0)), bits(noise2d_value(x, y, 0, false)));
}

TEST(Noise, BadParametersThrowBeforeAllocating)
{
	struct Case
	{
		const char *name;
		NoiseParams np;
		u32 sx, sy, sz;
		const char *message;
	};
	const char *deflt = "One or more noise parameters were invalid or require too much memory";
	const char *octaves = "A noise parameter has too many octaves";
	const Case cases[] = {
		{"ten octaves", NoiseParams(0, 1, v3f(250, 250, 250), 0, 10, 0.5f, 2.0f), 80, 80, 1, octaves},
		{"spread x 0", NoiseParams(0, 1, v3f(0, 250, 250), 0, 3, 0.5f, 2.0f), 80, 80, 1, deflt},
		{"spread y 0", NoiseParams(0, 1, v3f(250, 0, 250), 0, 3, 0.5f, 2.0f), 80, 80, 80, deflt},
		{"2d spread z 0", NoiseParams(0, 1, v3f(250, 250, 0), 0, 3, 0.5f, 2.0f), 80, 80, 1, deflt},
		{"65535 octaves", NoiseParams(0, 1, v3f(250, 250, 250), 0, 65535, 0.5f, 2.0f), 80, 80, 1, deflt},
		{"nan spread", NoiseParams(0, 1, v3f(NAN, 250, 250), 0, 3, 0.5f, 2.0f), 80, 80, 1, deflt},
		{"negative spread", NoiseParams(0, 1, v3f(-5, 250, 250), 0, 3, 0.5f, 2.0f), 80, 80, 1, octaves},
		{"point count past 32 bits", NoiseParams(0, 1, v3f(1e9f, 1e9f, 1e9f), 0, 1, 0.5f, 2.0f),
				65536, 65536, 2, deflt},
	};
	for (const Case &c : cases) {
		vxtest::LogCapture log(LL_ERROR);
		try {
			Noise n(&c.np, 0, c.sx, c.sy, c.sz);
			ADD_FAILURE() << c.name << " did not throw";
		} catch (const InvalidNoiseParamsException &e) {
			EXPECT_STREQ(e.what(), c.message) << c.name;
			if (c.message == octaves) {
				EXPECT_EQ(log.lines(), (std::vector<std::string>{
						"A noise parameter has too many octaves: " +
						std::to_string(c.np.octaves) + " octaves"})) << c.name;
			}
		}
	}
	// Lacunarity 1 never narrows the spread, whatever the octave count.
	NoiseParams flat(0, 1, v3f(2, 2, 2), 0, 60, 0.5f, 1.0f);
	EXPECT_NO_THROW(Noise(&flat, 0, 8, 8));
}

TEST(Noise, ZeroSizeBecomesOne)
{
	NoiseParams np;
	Noise n(&np, 0, 80, 80, 0);
	EXPECT_EQ(n.sz, 1u);
	const float *r = n.noiseMap2D(0, 0);
	EXPECT_FLOAT_EQ(r[80 * 80 - 1], NoiseFractal2D(&np, 79, 79, 0));
}

TEST(Noise, OffsetAndScaleThreshold)
{
	NoiseParams plain(0, 1, v3f(50, 50, 50), 3, 2, 0.5f, 2.0f);
	Noise base(&plain, 0, 4, 4);
	std::vector<float> ref(base.noiseMap2D(10, 10), base.result + 16);

	NoiseParams tiny = plain;
	tiny.offset = 0.000005f;
	Noise n1(&tiny, 0, 4, 4);
	const float *r1 = n1.noiseMap2D(10, 10);
	for (int k = 0; k < 16; k++)
		EXPECT_EQ(bits(r1[k]), bits(ref[k]));

	NoiseParams scaled = plain;
	scaled.scale = 1.00002f;
	Noise n2(&scaled, 0, 4, 4);
	const float *r2 = n2.noiseMap2D(10, 10);
	for (int k = 0; k < 16; k++)
		EXPECT_EQ(bits(r2[k]), bits(ref[k] * 1.00002f + 0.0f));
}

TEST(Noise, PersistenceMapReplacesPersist)
{
	const u32 sx = 6, sy = 5;
	NoiseParams np(0, 1, v3f(20, 20, 20), 11, 3, 0.9f, 2.0f);
	std::vector<float> pmap(sx * sy);
	for (u32 k = 0; k < pmap.size(); k++)
		pmap[k] = 0.1f * (float)(k % 7);
	Noise n(&np, 5, sx, sy);
	const float *r = n.noiseMap2D(-13, 40, pmap.data());
	for (u32 j = 0; j < sy; j++)
		for (u32 i = 0; i < sx; i++) {
			const float p = pmap[j * sx + i];
			float expect = 0, f = 1;
			float amp = 1;
			for (int o = 0; o < 3; o++) {
				expect += amp * noise2d_value((-13.0f + i) / 20 * f, (40.0f + j) / 20 * f,
						5 + 11 + o, true);
				amp *= p;
				f *= 2;
			}
			EXPECT_NEAR(r[j * sx + i], expect, 1e-4) << i << "," << j;
		}
}

TEST(Noise, MapsEqualThePointFunctions)
{
	struct Case
	{
		NoiseParams np;
		float x, y, z;
		u32 sx, sy, sz;
	};
	const Case cases[] = {
		{NoiseParams(0, 1, v3f(250, 250, 250), 42, 5, 0.6f, 2.0f), -160, 48, -32, 80, 80, 1},
		{NoiseParams(0, 1, v3f(100, 50, 100), 7, 3, 0.5f, 2.0f, NOISE_FLAG_EASED), 32, -112, 400, 80, 82, 80},
		{NoiseParams(0, 1, v3f(30, 30, 30), -9, 3, 0.5f, 2.0f, NOISE_FLAG_ABSVALUE), -7, -7, -7, 40, 40, 40},
		// Lacunarity below 1: the first octave crosses the most cells.
		{NoiseParams(0, 1, v3f(3, 3, 3), 1, 4, 0.5f, 0.5f), 5, -3, 2, 40, 40, 40},
	};
	for (const Case &c : cases) {
		Noise n2(&c.np, 99, c.sx, c.sz);
		const float *r2 = n2.noiseMap2D(c.x, c.z);
		for (u32 j = 0; j < c.sz; j++)
			for (u32 i = 0; i < c.sx; i++)
				ASSERT_NEAR(r2[j * c.sx + i],
						NoiseFractal2D(&c.np, c.x + i, c.z + j, 99), 1e-4);
		Noise n3(&c.np, 99, c.sx, c.sy, c.sz);
		const float *r3 = n3.noiseMap3D(c.x, c.y, c.z);
		for (u32 k = 0; k < c.sz; k++)
			for (u32 j = 0; j < c.sy; j++)
				for (u32 i = 0; i < c.sx; i++)
					ASSERT_NEAR(r3[(k * c.sy + j) * c.sx + i],
							NoiseFractal3D(&c.np, c.x + i, c.y + j, c.z + k, 99), 1e-4);
	}
}

TEST(Noise, ThreeDimensionalMapOnAFlatNoiseGrowsItsLattice)
{
	NoiseParams np(0, 1, v3f(4, 4, 4), 0, 3, 0.5f, 2.0f, NOISE_FLAG_EASED);
	Noise n(&np, 0, 16, 16, 1);
	const float *r = n.noiseMap3D(0.0f, 0.0f, 2.0f);
	for (u32 i = 0; i < 16 * 16; i++)
		ASSERT_NEAR(r[i], NoiseFractal3D(&np, (float)(i % 16), (float)(i / 16), 2.0f, 0), 1e-4);
}

TEST(Noise, ContourAndBareFractal)
{
	EXPECT_FLOAT_EQ(contour(0.25f), 0.75f);
	EXPECT_FLOAT_EQ(contour(-0.25f), 0.75f);
	EXPECT_FLOAT_EQ(contour(1.0f), 0.0f);
	EXPECT_FLOAT_EQ(contour(-3.0f), 0.0f);
	const float expect = noise2d_value(0.3f, 0.6f, 4, false) +
			0.5f * noise2d_value(0.6f, 1.2f, 5, false);
	EXPECT_EQ(bits(noise2d_fractal(0.3f, 0.6f, 4, 2, 0.5f, false)), bits(expect));
}

TEST(Noise, MatchesTheIndependentModelBitForBit)
{
	const vxtest::ProcessResult run = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/noise_model.py", "10000"});
	ASSERT_EQ(run.exit_status, 0) << run.err;
	const NoiseParams np(0.5f, 2.0f, v3f(40, 25, 60), 77, 4, 0.55f, 2.1f);
	std::istringstream in(run.out);
	auto fromBits = [](u32 b) {
		float v;
		std::memcpy(&v, &b, sizeof(v));
		return v;
	};
	int lines = 0;
	std::string line;
	while (std::getline(in, line)) {
		u32 xb, yb, zb, v2, v3, f2, f3;
		s32 seed;
		ASSERT_EQ(std::sscanf(line.c_str(), "%x %x %x %d %x %x %x %x", &xb, &yb, &zb,
				&seed, &v2, &v3, &f2, &f3), 8) << line;
		const float x = fromBits(xb), y = fromBits(yb), z = fromBits(zb);
		ASSERT_EQ(bits(noise2d_value(x, y, seed, true)), v2) << line;
		ASSERT_EQ(bits(noise3d_value(x, y, z, seed, false)), v3) << line;
		ASSERT_EQ(bits(NoiseFractal2D(&np, x, z, seed)), f2) << line;
		ASSERT_EQ(bits(NoiseFractal3D(&np, x, y, z, seed)), f3) << line;
		lines++;
	}
	EXPECT_EQ(lines, 10000);
}
