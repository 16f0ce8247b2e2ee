#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/settings/settings.h"
#include "mapgen/mapgen_fractal.h"
#include "tests/mapgen/v7_world.h"

using vxtest::FractalWorld;
using vxtest::GenJob;

TEST(MapgenFractal, MembershipAndEscape)
{
	FractalWorld w;
	auto mg = w.make();
	// k = (-1.52, 0, 0, 0) lies in the Mandelbrot set of formula 1.
	EXPECT_TRUE(mg->getFractalAtPoint(0, 0, 0));
	// Scaled coordinates already outside radius 2: never stone.
	const v3s16 outside[] = {v3s16(16384, 0, 0), v3s16(0, 3 * 1024, 0),
			v3s16(0, 0, -9000), v3s16(-16384, 0, 0)};
	for (v3s16 p : outside)
		EXPECT_FALSE(mg->getFractalAtPoint(p.X, p.Y, p.Z)) << p;
}

// Fractal numbers outside 1..18 compute formula 1, as Julia when even.
TEST(MapgenFractal, NumbersOutsideTheRangeUseFormulaOne)
{
	const struct
	{
		u16 number, same_as;
	} cases[] = {{0, 2}, {19, 1}, {20, 2}, {1000, 2}, {1001, 1}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.number);
		FractalWorld a, b, other;
		a.params.fractal = c.number;
		b.params.fractal = c.same_as;
		other.params.fractal = c.same_as == 1 ? 2 : 1;
		auto ga = a.make(), gb = b.make(), go = other.make();
		u32 differ = 0, differ_other = 0;
		for (s16 x = -3000; x <= 3000; x += 300)
		for (s16 y = -600; y <= 600; y += 100)
		for (s16 z = -3000; z <= 3000; z += 600) {
			differ += ga->getFractalAtPoint(x, y, z) != gb->getFractalAtPoint(x, y, z);
			differ_other += ga->getFractalAtPoint(x, y, z) != go->getFractalAtPoint(x, y, z);
		}
		EXPECT_EQ(differ, 0u);
		EXPECT_GT(differ_other, 0u);
	}
}

TEST(MapgenFractal, EveryFormulaRuns)
{
	for (u16 n = 1; n <= 18; n++) {
		SCOPED_TRACE(n);
		FractalWorld w;
		w.params.fractal = n;
		w.params.scale = v3f(64, 64, 64);
		w.params.offset = v3f(0, 0, 0);
		auto mg = w.make();
		u32 in = 0, out = 0;
		for (s16 x = -160; x <= 160; x += 8)
		for (s16 y = -160; y <= 160; y += 8)
		for (s16 z = -160; z <= 160; z += 16)
			(mg->getFractalAtPoint(x, y, z) ? in : out)++;
		// A shape, not all or nothing.
		EXPECT_GT(in, 0u);
		EXPECT_GT(out, 0u);
	}
}

TEST(MapgenFractal, TerrainSwitchesSeaAndSeabed)
{
	struct Case
	{
		const char *name;
		u32 spflags;
		bool sea;
	};
	const Case cases[] = {{"terrain", MGFRACTAL_TERRAIN, true}, {"no terrain", 0, false}};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		FractalWorld w;
		w.params.flags = 0;
		w.params.spflags = tc.spflags;
		w.params.water_level = 10;
		w.params.np_seabed = NoiseParams(5, 0, v3f(600, 600, 600), 1, 1, 0.5f, 2.0f);
		auto mg = w.make();
		// Far from the fractal: x / 4096 - 1.52 is above 2.
		GenJob job(w, v3s16(1000, 0, 1000));
		// A spring in the air that could flow.
		const v3s16 spring(16010, 20, 16010);
		job.at(spring) = MapNode(w.water);
		mg->makeChunk(&job.data);
		u32 seabed = 0, sea = 0;
		for (s16 z = 16000; z < 16032; z++)
		for (s16 x = 16000; x < 16032; x++) {
			seabed += job.at(v3s16(x, 5, z)).getContent() == w.stone;
			sea += job.at(v3s16(x, 6, z)).getContent() == w.water &&
					job.at(v3s16(x, 10, z)).getContent() == w.water &&
					job.at(v3s16(x, 11, z)).getContent() == CONTENT_AIR;
		}
		EXPECT_EQ(seabed, tc.sea ? 32u * 32u : 0u);
		EXPECT_EQ(sea, tc.sea ? 32u * 32u : 0u);
		EXPECT_EQ(job.count(w.water), tc.sea ? 32u * 32u * 5 + 1 : 1u);
		// Liquids are queued only with the terrain.
		bool queued = false;
		while (!job.data.transforming_liquid.empty()) {
			queued |= job.data.transforming_liquid.front() == spring;
			job.data.transforming_liquid.pop_front();
		}
		EXPECT_EQ(queued, tc.sea);
	}
}

// The spawn level is the first of three free nodes above a fractal node.
TEST(MapgenFractal, SpawnNeedsThreeFreeNodes)
{
	for (u32 spflags : {0u, MGFRACTAL_TERRAIN}) {
		SCOPED_TRACE(spflags);
		FractalWorld w;
		w.params.spflags = spflags;
		auto mg = w.make();
		int found = 0;
		for (s16 x = -400; x <= 400; x += 100) {
			const int y = mg->getSpawnLevelAtPoint(v2s16(x, 0));
			if (y == 31007)
				continue;
			found++;
			EXPECT_TRUE(mg->getFractalAtPoint(x, y - 1, 0)) << x;
			for (int i = 0; i < 3; i++)
				EXPECT_FALSE(mg->getFractalAtPoint(x, y + i, 0)) << x;
			if (spflags != 0)
				continue;
			// No earlier stretch of three above fractal ground.
			int free = -1;
			for (int yy = 0; yy < y; yy++) {
				if (mg->getFractalAtPoint(x, yy, 0))
					free = 0;
				else if (free >= 0 && ++free == 3)
					ADD_FAILURE() << "earlier spawn at " << yy - 2 << " in column " << x;
			}
		}
		EXPECT_GT(found, 0);
	}
	// Nothing of the fractal in the column: no spawn.
	FractalWorld w;
	w.params.spflags = 0;
	EXPECT_EQ(w.make()->getSpawnLevelAtPoint(v2s16(20000, 20000)), 31007);
}

TEST(MapgenFractal, DegenerateParameters)
{
	Settings s;
	s.set("mgfractal_iterations", "0");
	s.set("mgfractal_scale", "(0, 0, 0)");
	s.set("mgfractal_offset", "not a vector");
	s.set("mgfractal_slice_w", "nan");
	MapgenFractalParams p;
	p.readParams(&s);
	EXPECT_EQ(p.iterations, 1);
	EXPECT_EQ(p.scale, v3f(0, 0, 0));
	EXPECT_EQ(p.offset, v3f(1.52f, 0, 0));

	// Scales of 0 and a NaN slice: answers, no undefined conversions.
	FractalWorld w;
	w.params.scale = v3f(0, 0, 0);
	w.params.slice_w = std::numeric_limits<float>::quiet_NaN();
	w.params.np_seabed.offset = 1e30f;
	auto mg = w.make();
	GenJob job(w, v3s16(0, 0, 0));
	mg->makeChunk(&job.data);
	(void)mg->getSpawnLevelAtPoint(v2s16(0, 0));
	EXPECT_GT(job.count(w.stone), 0u);
}
