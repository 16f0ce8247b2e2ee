#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mapgen/mapgen.h"
#include "tests/mapgen/mapgen_voxels.h"

using vxtest::GenVoxels;

namespace
{

std::vector<v3s16> drain(UniqueQueue<v3s16> &q)
{
	std::vector<v3s16> out;
	while (!q.empty())
		out.push_back(q.pop_front());
	return out;
}

} // namespace

TEST(MapgenUpdateLiquid, QueuesColumnTopsAndBottomsThatCanFlow)
{
	// The box's outer columns are skipped, so the column at (1, *, 1) of a
	// 3x3 box is the only one scanned.
	struct Case
	{
		const char *name;
		// Column content from y = 0 up to y = 5; '.' air, 'w' water,
		// 's' stone, 'i' ignore.
		const char *column;
		// Side neighbours of the column: air, or stone all around.
		bool open_sides;
		std::vector<v3s16> expected;
	};
	const Case cases[] = {
		// The lowest water above air falls.
		{"water over air", "..www.", false, {v3s16(1, 2, 1)}},
		// The top water spreads when a side neighbour is air.
		// and its lowest node is checked on its own.
		{"water on stone, open", "ssww..", true, {v3s16(1, 3, 1), v3s16(1, 2, 1)}},
		{"water on stone, closed", "ssww..", false, {}},
		// Its top at the box's top is no column top; the bottom still is.
		{"water up to the top", "sswwww", true, {v3s16(1, 2, 1)}},
		{"all water", "wwwwww", true, {}},
		{"open water over air", "..www.", true, {v3s16(1, 4, 1), v3s16(1, 2, 1)}},
		// One node is top and bottom: pushed once.
		{"one open water over air", "...w..", true, {v3s16(1, 3, 1)}},
		// Ignore breaks the column: no top, no bottom.
		{"water under ignore", "..wwi.", false, {v3s16(1, 2, 1)}},
		{"water over ignore", "iwww..", true, {v3s16(1, 3, 1)}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		GenVoxels g(v3s16(0, 0, 0), v3s16(2, 5, 2));
		if (!c.open_sides)
			g.fillBox(v3s16(0, 0, 0), v3s16(2, 5, 2), g.stone);
		for (s16 y = 0; y < 6; y++) {
			content_t n = CONTENT_AIR;
			switch (c.column[y]) {
			case 'w': n = g.water; break;
			case 's': n = g.stone; break;
			case 'i': n = CONTENT_IGNORE; break;
			}
			g.set(v3s16(1, y, 1), n);
		}
		UniqueQueue<v3s16> q;
		g.mg.updateLiquid(&q, v3s16(0, 0, 0), v3s16(2, 5, 2));
		EXPECT_EQ(drain(q), c.expected);
	}
}

TEST(MapgenLighting, SetLightingFillsTheBoxOnly)
{
	GenVoxels g(v3s16(0, 0, 0), v3s16(3, 3, 3));
	g.mg.setLighting(0xA5, v3s16(1, 1, 1), v3s16(2, 3, 2));
	for (s16 z = 0; z <= 3; z++)
	for (s16 y = 0; y <= 3; y++)
	for (s16 x = 0; x <= 3; x++) {
		const bool in = x >= 1 && x <= 2 && y >= 1 && z >= 1 && z <= 2;
		EXPECT_EQ(g.at(v3s16(x, y, z)).param1, in ? 0xA5 : 0) << v3s16(x, y, z);
	}
}

TEST(MapgenLighting, SunlightFromAbove)
{
	struct Case
	{
		const char *name;
		// The node above the box and its light.
		content_t top;
		u8 top_light;
		int water_level;
		bool propagate_shadow;
		u8 expected; // day light of the box's nodes
	};
	const Case cases[] = {
		{"open sky", CONTENT_IGNORE, 0, -100, true, 15},
		{"underground", CONTENT_IGNORE, 0, 3, true, 0},
		{"water level just below", CONTENT_IGNORE, 0, 2, true, 15},
		{"lit roof", CONTENT_AIR, 15, 100, true, 15},
		// The roof is outside the spread box, so nothing lights the box.
		{"dark roof, shadow kept", CONTENT_AIR, 14, -100, true, 0},
		{"dark roof, shadow ignored", CONTENT_AIR, 14, -100, false, 15},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Box 0..3 with the row y = 4 above it.
		GenVoxels g(v3s16(0, 0, 0), v3s16(3, 4, 3));
		g.fillBox(v3s16(0, 4, 0), v3s16(3, 4, 3), c.top, c.top_light);
		g.mg.water_level = c.water_level;
		g.mg.calcLighting(v3s16(0, 0, 0), v3s16(3, 3, 3), v3s16(0, 0, 0), v3s16(3, 3, 3),
				c.propagate_shadow);
		for (s16 y = 0; y <= 3; y++)
			EXPECT_EQ(g.at(v3s16(2, y, 1)).param1 & 0x0F, c.expected) << y;
	}
}

TEST(MapgenLighting, SunlightStopsAtTheFirstBlockingNode)
{
	GenVoxels g(v3s16(0, 0, 0), v3s16(0, 6, 0));
	g.mg.water_level = -100;
	g.set(v3s16(0, 6, 0), CONTENT_IGNORE);
	g.set(v3s16(0, 4, 0), g.glass);
	g.set(v3s16(0, 2, 0), g.leaves);
	g.mg.calcLighting(v3s16(0, 0, 0), v3s16(0, 5, 0), v3s16(0, 0, 0), v3s16(0, 5, 0));
	// Leaves take no sunlight but 14 spread from above, and pass it on.
	const u8 day[6] = {12, 13, 14, 15, 15, 15};
	for (s16 y = 0; y <= 5; y++)
		EXPECT_EQ(g.at(v3s16(0, y, 0)).param1 & 0x0F, day[y]) << y;
}

TEST(MapgenLighting, TorchLightFadesOneStepAtATime)
{
	// A dark cave of air inside stone, no sky.
	GenVoxels g(v3s16(0, 0, 0), v3s16(30, 2, 2), MapNode(CONTENT_AIR));
	g.mg.water_level = 100;
	g.fillBox(v3s16(0, 0, 0), v3s16(30, 0, 2), g.stone);
	g.fillBox(v3s16(0, 2, 0), v3s16(30, 2, 2), g.stone);
	g.set(v3s16(0, 1, 1), g.torch);
	g.mg.calcLighting(v3s16(0, 0, 0), v3s16(30, 1, 2), v3s16(0, 0, 0), v3s16(30, 2, 2));
	for (s16 x = 0; x <= 20; x++) {
		const u8 want = x == 0 ? 14 : std::max(14 - x, 0);
		const u8 p1 = g.at(v3s16(x, 1, 1)).param1;
		EXPECT_EQ(p1 & 0x0F, want) << x;
		EXPECT_EQ(p1 >> 4, want) << x;
	}
	// Stone keeps no light.
	EXPECT_EQ(g.at(v3s16(1, 0, 1)).param1, 0);
	EXPECT_EQ(g.at(v3s16(1, 2, 1)).param1, 0);
}

TEST(MapgenLighting, LightStaysInsideTheSpreadBox)
{
	// A row of air under unknown sky, below the water level.
	GenVoxels g(v3s16(0, 0, 0), v3s16(8, 1, 0));
	g.mg.water_level = 100;
	g.fillBox(v3s16(0, 1, 0), v3s16(8, 1, 0), CONTENT_IGNORE);
	g.set(v3s16(4, 0, 0), g.torch);
	g.mg.calcLighting(v3s16(0, 0, 0), v3s16(8, 0, 0), v3s16(3, 0, 0), v3s16(5, 0, 0));
	EXPECT_EQ(g.at(v3s16(3, 0, 0)).param1, 0xDD);
	EXPECT_EQ(g.at(v3s16(5, 0, 0)).param1, 0xDD);
	EXPECT_EQ(g.at(v3s16(2, 0, 0)).param1, 0);
	EXPECT_EQ(g.at(v3s16(6, 0, 0)).param1, 0);
}

// calcLighting against an independent oracle: sunlight columns, then for
// each bank the fixed point of "the larger of the own light and one less
// than a neighbour's", relaxed until nothing changes.
TEST(MapgenLighting, RandomVolumesMatchARelaxationOracle)
{
	std::mt19937 rng(4242);
	for (int round = 0; round < 60; round++) {
		SCOPED_TRACE(round);
		const v3s16 size(1 + rng() % 9, 1 + rng() % 9, 1 + rng() % 9);
		const v3s16 fmin(-4, -3, 2);
		const v3s16 fmax = fmin + size - v3s16(1, 1, 1);
		// The row above the box is part of the manipulator.
		GenVoxels g(fmin, fmax + v3s16(0, 1, 0));
		g.mg.water_level = (int)(rng() % 12) - 6;
		const content_t kinds[] = {CONTENT_AIR, CONTENT_AIR, CONTENT_AIR, g.stone,
				g.glass, g.leaves, g.torch, g.water};
		for (s16 z = fmin.Z; z <= fmax.Z; z++)
		for (s16 y = fmin.Y; y <= fmax.Y + 1; y++)
		for (s16 x = fmin.X; x <= fmax.X; x++) {
			if (y == fmax.Y + 1) {
				const u32 r = rng() % 3;
				g.set(v3s16(x, y, z), r == 0 ? CONTENT_IGNORE : CONTENT_AIR,
						r == 1 ? 15 : (u8)(rng() % 15));
			} else {
				g.set(v3s16(x, y, z), kinds[rng() % 8]);
			}
		}
		const bool shadow = rng() % 2;
		// Sunlight over an inner box, spreading over the whole one.
		const v3s16 nmin = fmin;
		const v3s16 nmax = fmax;

		// The oracle.
		const NodeDefManager *ndef = g.game.getNodeDefManager();
		const VoxelArea box(fmin, fmax);
		std::vector<int> day(box.getVolume(), 0), night(box.getVolume(), 0);
		std::vector<bool> prop(box.getVolume(), false);
		for (s16 z = fmin.Z; z <= fmax.Z; z++)
		for (s16 y = fmin.Y; y <= fmax.Y; y++)
		for (s16 x = fmin.X; x <= fmax.X; x++) {
			const u32 i = box.index(x, y, z);
			const ContentFeatures &f = ndef->get(g.at(v3s16(x, y, z)));
			prop[i] = f.light_propagates;
			if (f.light_propagates && f.light_source)
				day[i] = night[i] = f.light_source;
		}
		const bool underground = g.mg.water_level >= nmax.Y;
		for (s16 z = nmin.Z; z <= nmax.Z; z++)
		for (s16 x = nmin.X; x <= nmax.X; x++) {
			const MapNode top = g.at(v3s16(x, nmax.Y + 1, z));
			bool shine = top.getContent() == CONTENT_IGNORE ? !underground
					: !(shadow && (top.param1 & 0x0F) != 15);
			for (s16 y = nmax.Y; shine && y >= nmin.Y; y--) {
				if (!ndef->get(g.at(v3s16(x, y, z))).sunlight_propagates)
					break;
				// A torch in sunlight spreads sunlight or its own light
				// depending on the scan order; glass keeps the oracle exact.
				if (g.at(v3s16(x, y, z)).getContent() == g.torch) {
					g.set(v3s16(x, y, z), g.glass);
					day[box.index(x, y, z)] = night[box.index(x, y, z)] = 0;
				}
				day[box.index(x, y, z)] = 15;
			}
		}
		for (bool changed = true; changed;) {
			changed = false;
			for (s16 z = fmin.Z; z <= fmax.Z; z++)
			for (s16 y = fmin.Y; y <= fmax.Y; y++)
			for (s16 x = fmin.X; x <= fmax.X; x++) {
				const u32 i = box.index(x, y, z);
				if (!prop[i])
					continue;
				for (v3s16 d : {v3s16(1, 0, 0), v3s16(-1, 0, 0), v3s16(0, 1, 0),
						v3s16(0, -1, 0), v3s16(0, 0, 1), v3s16(0, 0, -1)}) {
					const v3s16 n = v3s16(x, y, z) + d;
					if (!box.contains(n))
						continue;
					const u32 j = box.index(n);
					if (!prop[j])
						continue;
					if (day[j] - 1 > day[i]) {
						day[i] = day[j] - 1;
						changed = true;
					}
					if (night[j] - 1 > night[i]) {
						night[i] = night[j] - 1;
						changed = true;
					}
				}
			}
		}

		g.mg.calcLighting(nmin, nmax, fmin, fmax, shadow);
		for (s16 z = fmin.Z; z <= fmax.Z; z++)
		for (s16 y = fmin.Y; y <= fmax.Y; y++)
		for (s16 x = fmin.X; x <= fmax.X; x++) {
			const v3s16 p(x, y, z);
			const u32 i = box.index(p);
			const u8 p1 = g.at(p).param1;
			ASSERT_EQ(p1 & 0x0F, day[i]) << p;
			ASSERT_EQ(p1 >> 4, night[i]) << p;
		}
	}
}
