#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "mapgen/mapgen_carpathian.h"
#include "tests/mapgen/degenerate_settings.h"
#include "tests/mapgen/v6_world.h"
#include "tests/mapgen/v7_world.h"

using vxtest::CarpathianWorld;
using vxtest::constant_noise;
using vxtest::GenJob;

namespace
{

// Hills, ridges and terraces all zero: only the base level and the
// gradient shape the ground.
void flatten(MapgenCarpathianParams &p)
{
	p.np_hills_terrain = constant_noise(0);
	p.np_ridge_terrain = constant_noise(0);
	p.np_step_terrain = constant_noise(0);
}

// The highest stone of a column in the job, or -32768 without any.
s16 top_stone(GenJob &job, content_t stone, s16 x, s16 z, s16 ymin, s16 ymax)
{
	for (s16 y = ymax; y >= ymin; y--)
		if (job.at(v3s16(x, y, z)).getContent() == stone)
			return y;
	return -32768;
}

} // namespace

TEST(MapgenCarpathian, TerraceSteps)
{
	const struct
	{
		float n, s;
	} cases[] = {{0.3f, 0.5f}, {0.2f, 0.4f}, {0.7f, 0.9f}, {0.0f, 0.0f}, {0.5f, 0.5f},
			{-0.3f, -0.1f}};
	for (const auto &c : cases)
		EXPECT_NEAR(carpathian_terrace(c.n), c.s, 1e-6f) << c.n;
}

// The terrain table: y from -16 to 15 in a chunk of the blocks -1 and 0,
// water level 1, base level 12.
TEST(MapgenCarpathian, Terrain)
{
	const struct
	{
		const char *name;
		bool rivers;
		float river_noise;
		v3s16 block;
		s16 top; // every column's highest stone
	} cases[] = {
		// Stone while y < 13 - y.
		{"mountains zero", false, 0, v3s16(0, -1, 0), 6},
		// In the channel of a river at its middle: below the water level
		// by sqrt(0.05) * 24.
		{"river channel", true, 0, v3s16(0, -1, 0), -5},
		// Outside any valley the river changes nothing.
		{"far from rivers", true, 0.9f, v3s16(0, -1, 0), 6},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		CarpathianWorld w;
		w.params.flags = 0;
		w.params.spflags = c.rivers ? MGCARPATHIAN_RIVERS : 0;
		w.params.water_level = 1;
		flatten(w.params);
		w.params.np_rivers = constant_noise(c.river_noise);
		auto mg = w.make();
		GenJob job(w, c.block);
		mg->makeChunk(&job.data);
		for (s16 z = 0; z < 32; z += 7)
		for (s16 x = 0; x < 32; x += 5) {
			ASSERT_EQ(top_stone(job, w.stone, x, z, -17, 16), c.top) << x << "," << z;
			// Water up to its level above the channel, air above.
			EXPECT_EQ(job.at(v3s16(x, 1, z)).getContent(), c.top >= 1 ? w.stone : w.water);
			EXPECT_EQ(job.at(v3s16(x, 2 + std::max<s16>(c.top, 1), z)).getContent(),
					CONTENT_AIR);
		}
	}
}

// Deep chunks never meet a river: rivers on or off, the same chunk.
TEST(MapgenCarpathian, DeepChunksCutNoValleys)
{
	u64 hashes[2];
	for (int rivers = 0; rivers < 2; rivers++) {
		CarpathianWorld w;
		w.params.flags = 0;
		w.params.spflags = rivers ? MGCARPATHIAN_RIVERS : 0;
		w.params.np_rivers = constant_noise(0);
		w.params.base_level = 200; // ground far above, so the chunk is not all stone
		auto mg = w.make();
		EXPECT_EQ(mg->hasRiverNoise(), rivers == 1);
		// Its top, y = -17, is below water_level - 16.
		GenJob job(w, v3s16(0, -3, 0));
		mg->makeChunk(&job.data);
		hashes[rivers] = job.hash();
	}
	EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(MapgenCarpathian, TerrainKeepsWhatIsThere)
{
	CarpathianWorld w;
	w.params.flags = 0;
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

TEST(MapgenCarpathian, SpawnLevels)
{
	const struct
	{
		const char *name;
		float base_level;
		bool rivers;
		float river_noise;
		int spawn;
	} cases[] = {
		// Solid up to y = 6; three open levels 7, 8, 9 answer 8.
		{"plain", 12, false, 0, 8},
		// Rivers off: a river noise of 0 refuses nothing.
		{"rivers off", 12, false, 0, 8},
		{"in a channel", 12, true, 0, 31007},
		{"deep water", -100, false, 0, 31007},
		{"tall mountain", 1000, false, 0, 31007},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		CarpathianWorld w;
		w.params.water_level = 1;
		w.params.base_level = c.base_level;
		w.params.spflags = c.rivers ? MGCARPATHIAN_RIVERS : 0;
		w.params.np_rivers = constant_noise(c.river_noise);
		flatten(w.params);
		EXPECT_EQ(w.make()->getSpawnLevelAtPoint(v2s16(30, -70)), c.spawn);
	}
}

TEST(MapgenCarpathian, DegenerateSettingsStillGenerate)
{
	vxtest::generate_with_each<CarpathianWorld, GenJob>({
		{"mgcarpathian_base_level", "inf"},
		{"mgcarpathian_base_level", "nan"},
		{"mgcarpathian_valley_width", "0"},
		{"mgcarpathian_river_depth", "-1e38"},
		{"mgcarpathian_spflags", "rivers"},
		{"mgcarpathian_np_hills", "1e30, 1e30, (10, 10, 10), 1, 1, 1"},
	});
}

TEST(MapgenCarpathian, ParametersRoundTrip)
{
	MapgenCarpathianParams p;
	p.spflags = MGCARPATHIAN_RIVERS;
	p.base_level = -3.5f;
	p.river_depth = 7;
	p.dungeon_ymax = 1234;
	p.np_rivers.seed = 99;
	Settings first;
	p.writeParams(&first);

	MapgenCarpathianParams back;
	back.readParams(&first);
	Settings second;
	back.writeParams(&second);
	EXPECT_EQ(vxtest::settings_text(first), vxtest::settings_text(second));
	EXPECT_EQ(back.spflags, MGCARPATHIAN_RIVERS);
	EXPECT_EQ(back.base_level, -3.5f);
	EXPECT_EQ(back.np_rivers.seed, 99);

	// Absent keys keep the defaults; bad text reads as C would, clamped.
	Settings bad;
	bad.set("mgcarpathian_large_cave_depth", "-99999");
	bad.set("mgcarpathian_small_cave_num_max", "12abc");
	bad.set("mgcarpathian_dungeon_ymin", "many");
	bad.set("mgcarpathian_np_height1", "1, 2, (3, 4");
	MapgenCarpathianParams read;
	read.readParams(&bad);
	EXPECT_EQ(read.large_cave_depth, -32768);
	EXPECT_EQ(read.small_cave_num_max, 12);
	EXPECT_EQ(read.dungeon_ymin, 0);
	EXPECT_EQ(read.np_height1.seed, 9613);
	EXPECT_EQ(read.base_level, 12.0f);
	EXPECT_EQ(read.spflags, MGCARPATHIAN_CAVERNS);
}
