#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "mapgen/mapgen_valleys.h"
#include "tests/mapgen/degenerate_settings.h"
#include "tests/mapgen/v6_world.h"
#include "tests/mapgen/v7_world.h"

using vxtest::constant_noise;
using vxtest::GenJob;
using vxtest::ValleysWorld;

namespace
{

// Level ground: banks at `height`, no valley rising beside rivers, no
// fill noise.
void level_ground(MapgenValleysParams &p, float height, float rivers)
{
	p.np_terrain_height = constant_noise(height);
	p.np_valley_depth = constant_noise(0);
	p.np_rivers = constant_noise(rivers);
	p.np_inter_valley_slope = constant_noise(0);
}

} // namespace

// One column from its noise values, with the default river size and depth
// (factor 0.05, bed 5 nodes) and water level 1.
TEST(MapgenValleys, ColumnShapes)
{
	const struct
	{
		const char *name;
		float slope, rivers, height, depth, profile;
		float base, surface, slope_out, river_water;
		bool in_river;
	} cases[] = {
		// The middle of a river gets the full bed.
		{"river middle", 0.5f, 0.0f, 10, 0, 0.6f, 10, 5, 0, 9, true},
		// Half way to the edge: 5 * sqrt(0.75).
		{"half way", 0.5f, 0.025f, 10, 0, 0.6f, 10, 10 - 5 * std::sqrt(0.75f), 0, 9, true},
		// At the edge no bed at all, and not in the river.
		{"river edge", 0.5f, 0.05f, 10, 0, 0.6f, 10, 10, 0, 9, false},
		// Never below water_level - 3 for the river's sake.
		{"low banks", 0.5f, 0.0f, 0, 0, 0.6f, 0, -2, 0, -1, true},
		// Away from rivers the valley rises: depth 2 gives 4 nodes of
		// valley over tv = (1 - 0.05) / 1.
		{"valley side", 0.5f, 1.0f, 10, 2, 1.0f, 14,
				14 + 4 * (1 - std::exp(-(0.95f * 0.95f))),
				0.5f * 4 * (1 - std::exp(-(0.95f * 0.95f))), 13, false},
	};
	ValleysWorld w;
	w.params.water_level = 1;
	auto mg = w.make();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const ValleysColumn col =
				mg->shapeColumn(c.slope, c.rivers, c.height, c.depth, c.profile);
		EXPECT_NEAR(col.base, c.base, 1e-4f);
		EXPECT_NEAR(col.surface, c.surface, 1e-4f);
		EXPECT_NEAR(col.slope, c.slope_out, 1e-4f);
		EXPECT_NEAR(col.river_water, c.river_water, 1e-4f);
		EXPECT_EQ(col.in_river, c.in_river);
	}
}

// With all flags off the terrain leaves heat and humidity as the biome
// noise made them and river water stands one node below the banks; with
// them on, the biome pass sees changed values.
TEST(MapgenValleys, FlagsMoveHeatAndHumidity)
{
	for (u32 spflags : {0u, (u32)(MGVALLEYS_ALT_CHILL | MGVALLEYS_HUMID_RIVERS |
			MGVALLEYS_VARY_RIVER_DEPTH | MGVALLEYS_ALT_DRY)}) {
		SCOPED_TRACE(spflags);
		ValleysWorld w;
		w.params.flags = 0;
		w.params.spflags = spflags;
		w.params.water_level = 1;
		level_ground(w.params, 10, 0);
		auto mg = w.make();
		GenJob job(w, v3s16(0, -1, 0));
		mg->makeChunk(&job.data);

		BiomeGenOriginal fresh(w.biomemgr.get(), &w.bparams, v3s16(32, 32, 32));
		fresh.calcBiomeNoise(v3s16(0, -16, 0));
		auto *bgen = dynamic_cast<BiomeGenOriginal *>(mg->biomegen);
		ASSERT_NE(bgen, nullptr);
		u32 changed = 0;
		for (u32 i = 0; i < 32 * 32; i++)
			changed += bgen->heatmap[i] != fresh.heatmap[i] ||
					bgen->humidmap[i] != fresh.humidmap[i];
		EXPECT_EQ(changed, spflags ? 32u * 32u : 0u);

		if (spflags == 0) {
			// The bed at 5: stone to 4, river water 5 to 9, air from 10.
			for (s16 y = -16; y <= 15; y++) {
				const content_t want = y <= 4 ? w.stone : y <= 9 ? w.river : CONTENT_AIR;
				ASSERT_EQ(job.at(v3s16(7, y, 9)).getContent(), want) << y;
			}
		}
	}
}

TEST(MapgenValleys, TerrainKeepsWhatIsThere)
{
	ValleysWorld w;
	w.params.flags = 0;
	// Ground about the water level here, so the chunk holds stone.
	w.params.np_terrain_height.offset = 30;
	auto mg = w.make();
	GenJob job(w, v3s16(-1, -1, -1));
	const v3s16 marks[] = {v3s16(0, -17, 0), v3s16(0, 32, 0), v3s16(3, 0, 3)};
	for (v3s16 p : marks)
		job.at(p) = MapNode(w.brick);
	mg->makeChunk(&job.data);
	for (v3s16 p : marks)
		EXPECT_EQ(job.at(p).getContent(), w.brick);
	EXPECT_GT(job.count(w.stone), 0u);
}

TEST(MapgenValleys, SpawnLevels)
{
	const struct
	{
		const char *name;
		float height, depth, profile, rivers;
		int spawn;
	} cases[] = {
		// The default offsets put the highest spawn level at
		// max(-10 + 5 * 5, 1 + 16) = 17. A wide profile keeps the valley
		// flat: ground to 15, spawn two above.
		{"flat valley", -10, 5, 1000, 1, 17},
		// A narrow one raises the ground beside the river to 37.
		{"steep valley side", -10, 5, 0.6f, 1, 31007},
		// Banks at 10 and no valley: ground to 9.
		{"banks at 10", 10, 0, 0.6f, 1, 11},
		{"in a river", 10, 0, 0.6f, 0, 31007},
		{"under water", -100, 0, 0.6f, 1, 31007},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ValleysWorld w;
		w.params.water_level = 1;
		w.params.spflags = 0;
		level_ground(w.params, c.height, c.rivers);
		w.params.np_valley_depth = constant_noise(c.depth);
		w.params.np_valley_profile = constant_noise(c.profile);
		EXPECT_EQ(w.make()->getSpawnLevelAtPoint(v2s16(30, -70)), c.spawn);
	}
}

TEST(MapgenValleysDeathTest, NeedsTheOriginalBiomeGenerator)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// A biome generator of another kind.
	struct OtherBiomeGen : BiomeGen
	{
		explicit OtherBiomeGen(v3s16 csize) { m_csize = csize; }
		int getType() const override { return 7; }
		BiomeGen *clone(BiomeManager *) const override { return nullptr; }
		Biome *calcBiomeAtPoint(v3s16) const override { return nullptr; }
		void calcBiomeNoise(v3s16) override {}
		biome_t *getBiomes(s16 *, v3s16) override { return nullptr; }
		Biome *getBiomeAtPoint(v3s16) const override { return nullptr; }
		Biome *getBiomeAtIndex(size_t, v3s16) const override { return nullptr; }
		s16 getNextTransitionY(s16) const override { return -32768; }
	};
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				ValleysWorld w;
				auto *ep = new EmergeParams();
				ep->ndef = w.ndef;
				ep->biomemgr.reset(w.biomemgr->clone());
				ep->biomegen = std::make_unique<OtherBiomeGen>(v3s16(32, 32, 32));
				MapgenValleys mg(&w.params, ep);
			},
			"MapgenValleys has a hard dependency on BiomeGenOriginal");
}

TEST(MapgenValleys, DegenerateSettingsStillGenerate)
{
	vxtest::generate_with_each<ValleysWorld, GenJob>({
		{"mgvalleys_altitude_chill", "0"},
		{"mgvalleys_river_size", "0"},
		{"mgvalleys_river_depth", "65535"},
		{"mgvalleys_np_valley_profile", "0, 0, (10, 10, 10), 1, 1, 1"},
		{"mgvalleys_np_terrain_height", "1e30, 1e30, (10, 10, 10), 1, 1, 1"},
	});
}

TEST(MapgenValleys, ParametersRoundTrip)
{
	MapgenValleysParams p;
	p.spflags = MGVALLEYS_HUMID_RIVERS;
	p.altitude_chill = 45;
	p.river_size = 9;
	p.np_terrain_height.offset = 3;
	Settings first;
	p.writeParams(&first);

	MapgenValleysParams back;
	back.readParams(&first);
	Settings second;
	back.writeParams(&second);
	EXPECT_EQ(vxtest::settings_text(first), vxtest::settings_text(second));
	EXPECT_EQ(back.spflags, MGVALLEYS_HUMID_RIVERS);
	EXPECT_EQ(back.altitude_chill, 45);
	EXPECT_EQ(back.np_terrain_height.offset, 3.0f);

	Settings bad;
	bad.set("mgvalleys_altitude_chill", "-5");
	bad.set("mgvalleys_river_depth", "99999");
	bad.set("mgvalleys_river_size", "7 nodes");
	bad.set("mgvalleys_np_rivers", "garbage");
	MapgenValleysParams read;
	read.readParams(&bad);
	EXPECT_EQ(read.altitude_chill, 0);
	EXPECT_EQ(read.river_depth, 65535);
	EXPECT_EQ(read.river_size, 7);
	EXPECT_EQ(read.np_rivers.seed, -6050);
	EXPECT_EQ(read.dungeon_ymax, 63);
	EXPECT_EQ(read.spflags, 15u);
}
