#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "mapgen/mapgen_v5.h"
#include "mapgen/noise.h"
#include "tests/mapgen/generator_checks.h"
#include "tests/mapgen/v7_world.h"

using vxtest::GenJob;
using vxtest::V5World;

namespace
{

// A noise that is the same everywhere.
NoiseParams v5_constant(float value)
{
	return NoiseParams(value, 0, v3f(100, 100, 100), 1, 1, 0.5f, 2.0f);
}

} // namespace

// The factor noise scales the ground noise: 0.5 gives 1.05, made rougher
// as 1.68; -0.6 is held at 0.01, leaving the height noise alone.
TEST(MapgenV5, GroundFactorShapesTheTerrain)
{
	struct Case
	{
		const char *name;
		float factor;
		float f;
	};
	const Case cases[] = {{"rough", 0.5f, 1.68f}, {"flat", -0.6f, 0.01f}};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		V5World w;
		w.params.flags = 0;
		w.params.np_factor = v5_constant(tc.factor);
		w.params.np_height = v5_constant(10);
		auto mg = w.make();
		GenJob job(w, v3s16(0, -1, 0));
		mg->makeChunk(&job.data);

		// The same ground noise over the chunk and the layers around it.
		const v3s16 nmin(0, -16, 0), nmax(31, 15, 31);
		Noise ground(&w.params.np_ground, (s32)w.params.seed, 32, 34, 32);
		ground.noiseMap3D(nmin.X, nmin.Y - 1, nmin.Z);
		u32 wrong = 0, i = 0, stone = 0;
		for (s16 z = nmin.Z; z <= nmax.Z; z++)
		for (s16 y = nmin.Y - 1; y <= nmax.Y + 1; y++)
		for (s16 x = nmin.X; x <= nmax.X; x++, i++) {
			const bool solid = !((float)y - 10.0f > tc.f * ground.result[i]);
			const content_t c = job.at(v3s16(x, y, z)).getContent();
			const content_t want = solid ? w.stone : y <= 1 ? w.water : CONTENT_AIR;
			wrong += c != want;
			stone += solid;
			if (tc.f == 0.01f && (y <= 9 || y >= 11))
				wrong += solid != (y <= 9);
		}
		EXPECT_EQ(wrong, 0u);
		EXPECT_GT(stone, 0u);
	}
}

TEST(MapgenV5, TerrainKeepsWhatIsThere)
{
	V5World w;
	vxtest::expect_terrain_keeps_nodes(w);
}

// Near a cavern no large random-walk caves are made; without the caverns
// flag they are.
TEST(MapgenV5, CavernsKeepLargeCavesAway)
{
	struct Case
	{
		const char *name;
		u32 spflags;
		bool large_caves;
	};
	const Case cases[] = {
		{"caverns", MGV5_CAVERNS, false},
		{"no caverns", 0, true},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		V5World w;
		w.params.flags = MG_CAVES;
		w.params.spflags = tc.spflags;
		w.params.cavern_threshold = -1.0f; // caverns everywhere below the limit
		w.params.large_cave_num_min = 3;
		w.params.large_cave_num_max = 3;
		auto mg = w.make();
		mg->gennotify = GenerateNotifier(1 << GENNOTIFY_LARGECAVE_BEGIN, nullptr, nullptr);
		GenJob job(w, v3s16(0, -40, 0));
		mg->makeChunk(&job.data);
		std::map<std::string, std::vector<v3s16>> events;
		mg->gennotify.getEvents(events);
		EXPECT_EQ(!events["large_cave_begin"].empty(), tc.large_caves);
	}
}

TEST(MapgenV5, SpawnLevels)
{
	struct Case
	{
		const char *name;
		float height, ground;
		int spawn;
	};
	const Case cases[] = {
		// Solid below y = 10: the surface is 9, spawn two above.
		{"surface", 10, 0, 11},
		// Solid far above max_spawn_y (17).
		{"too high", 0, 1000, 31007},
		// Air down to the water level.
		{"under water", -50, 0, 31007},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		V5World w;
		w.params.np_factor = v5_constant(0);
		w.params.np_height = v5_constant(tc.height);
		w.params.np_ground = v5_constant(tc.ground);
		EXPECT_EQ(w.make()->getSpawnLevelAtPoint(v2s16(30, -70)), tc.spawn);
	}
}
