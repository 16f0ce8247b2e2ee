#include <gtest/gtest.h>

#include <limits>

#include "mapgen/mapgen_flat.h"
#include "tests/mapgen/generator_checks.h"
#include "tests/mapgen/v7_world.h"

using vxtest::FlatWorld;
using vxtest::GenJob;

namespace
{

NoiseParams constant(float value)
{
	return NoiseParams(value, 0, v3f(100, 100, 100), 1, 1, 0.5f, 2.0f);
}

// The contents of one column of the chunk (and the layers around it) as
// text, bottom up: s stone, w water, . air, ? anything else.
std::string column(vxtest::GenJob &job, const vxtest::FlatWorld &w, s16 x, s16 z, s16 y0,
		s16 y1)
{
	std::string s;
	for (s16 y = y0; y <= y1; y++) {
		const content_t c = job.at(v3s16(x, y, z)).getContent();
		s += c == w.stone ? 's' : c == w.water ? 'w' : c == CONTENT_AIR ? '.' : '?';
	}
	return s;
}

} // namespace

TEST(MapgenFlat, ColumnsAndSpawnLevels)
{
	struct Case
	{
		const char *name;
		u32 spflags;
		s16 ground_level;
		float terrain; // the terrain noise everywhere
		s16 stone_top;
		int spawn;
	};
	const Case cases[] = {
		{"plain", 0, 8, 0, 8, 10},
		// 8 - trunc(0.55 * 48 = 26.4)
		{"lake below the water level", MGFLAT_LAKES, 8, -1, -18, 31007},
		{"shallow lake above it", MGFLAT_LAKES, 8, -0.5f, 6, 8},
		// 8 + trunc(0.55 * 64 = 35.2)
		{"hill", MGFLAT_HILLS, 8, 1, 43, 45},
		{"lakes flag only: no hill", MGFLAT_LAKES, 8, 1, 8, 10},
		{"sea world", 0, -5, 0, -5, 1},
		{"sea world with a hill", MGFLAT_HILLS, -5, 1, 30, 32},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		FlatWorld w;
		w.params.flags = 0;
		w.params.spflags = tc.spflags;
		w.params.ground_level = tc.ground_level;
		w.params.np_terrain = constant(tc.terrain);
		auto mg = w.make();
		EXPECT_EQ(mg->getSpawnLevelAtPoint(v2s16(7, -300)), tc.spawn);

		GenJob job(w, v3s16(0, -2, 0));
		mg->makeChunk(&job.data);
		// Chunk y -32 .. -1, layers -33 and 0; and the chunk above.
		GenJob above(w, v3s16(0, 0, 0));
		mg->makeChunk(&above.data);
		for (s16 x : {0, 13, 31}) {
			std::string want;
			for (s16 y = -33; y <= 32; y++)
				want += y <= tc.stone_top ? 's' : y <= 1 ? 'w' : '.';
			EXPECT_EQ(column(job, w, x, x, -33, 0) + column(above, w, x, x, 1, 32), want);
		}
	}
}

TEST(MapgenFlat, ThresholdsAreExclusive)
{
	FlatWorld w;
	w.params.spflags = MGFLAT_LAKES | MGFLAT_HILLS;
	auto mg = w.make();
	const struct
	{
		float n;
		s16 level;
	} cases[] = {{-0.45f, 8}, {0.45f, 8}, {0, 8}, {-0.55f, 4}, {0.55f, 14}};
	for (const auto &c : cases)
		EXPECT_EQ(mg->stoneLevel(c.n), c.level) << c.n;
	// Degenerate steepness saturates instead of overflowing.
	w.params.hill_steepness = 1e30f;
	EXPECT_EQ(w.make()->stoneLevel(1.0f), 32767);
	w.params.lake_steepness = 1e30f;
	EXPECT_EQ(w.make()->stoneLevel(-1.0f), 8 - 32767);
	w.params.lake_steepness = std::numeric_limits<float>::quiet_NaN();
	EXPECT_EQ(w.make()->stoneLevel(-1.0f), 8);
}

TEST(MapgenFlat, TerrainKeepsWhatIsThere)
{
	FlatWorld w;
	w.params.spflags = MGFLAT_LAKES | MGFLAT_HILLS | MGFLAT_CAVERNS;
	vxtest::expect_terrain_keeps_nodes(w);
}
