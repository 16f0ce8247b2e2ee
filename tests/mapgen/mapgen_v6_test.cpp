#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "mapgen/mapgen_basic.h"
#include "mapgen/mapgen_v6.h"
#include "mapgen/noise.h"
#include "tests/mapgen/degenerate_settings.h"
#include "tests/mapgen/v6_world.h"
#include "tests/support/log_capture.h"

using vxtest::constant_noise;
using vxtest::V6Job;
using vxtest::V6World;

namespace
{

// Biome and humidity noise values that pick one kind under the
// "snowbiomes" rule without blending.
struct KindNoise
{
	float biome, humidity;
};
KindNoise kind_noise(V6BiomeKind kind)
{
	switch (kind) {
	case BT_DESERT:
		return {1, 0};
	case BT_JUNGLE:
		return {1, 1};
	case BT_TUNDRA:
		return {-1, 0};
	case BT_TAIGA:
		return {-1, 1};
	default:
		return {0, 0};
	}
}

// A world whose whole map is of one biome kind.
void one_kind(V6World &w, V6BiomeKind kind)
{
	w.params.spflags = MGV6_SNOWBIOMES;
	w.params.np_biome = constant_noise(kind_noise(kind).biome);
	w.params.np_humidity = constant_noise(kind_noise(kind).humidity);
}

// Terrain whose surface is exactly `level` everywhere: steep enough that
// the higher terrain alone counts, and that at the same level.
void level_terrain(V6World &w, float level)
{
	w.params.np_terrain_base = constant_noise(level - 1);
	w.params.np_terrain_higher = constant_noise(level - 1);
	w.params.np_steepness = constant_noise(1);
	w.params.np_height_select = constant_noise(1);
}

// The job all air with stone up to `floor` over the whole area.
void stone_floor(V6Job &job, const V6World &w, s16 floor)
{
	job.fill(MapNode(CONTENT_AIR));
	const VoxelArea &a = job.data.vmanip->m_area;
	for (s16 z = a.MinEdge.Z; z <= a.MaxEdge.Z; z++)
	for (s16 y = a.MinEdge.Y; y <= floor; y++)
	for (s16 x = a.MinEdge.X; x <= a.MaxEdge.X; x++)
		job.at(v3s16(x, y, z)) = MapNode(w.stone);
}

std::vector<content_t> column(V6Job &job, s16 x, s16 z, s16 y0, s16 y1)
{
	std::vector<content_t> out;
	for (s16 y = y0; y <= y1; y++)
		out.push_back(job.c(x, y, z));
	return out;
}

} // namespace

TEST(MapgenV6, ChunkSizeMustBeCubic)
{
	const struct
	{
		v3s16 chunk;
		const char *error;
		bool warning;
	} cases[] = {
		{v3s16(1, 2, 1), "MapgenV6: chunk size must be cubic", false},
		{v3s16(3, 3, 2), "MapgenV6: chunk size must be cubic", false},
		{v3s16(2, 2, 2), nullptr, true},
		{v3s16(3, 3, 3), nullptr, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.chunk.Z);
		V6World w;
		w.params.chunksize = c.chunk;
		vxtest::LogCapture warnings(LL_WARNING);
		if (c.error) {
			try {
				w.make();
				FAIL() << "made";
			} catch (const BaseException &e) {
				EXPECT_STREQ(e.what(), c.error);
			}
			continue;
		}
		auto mg = w.make();
		EXPECT_EQ(mg->getType(), MAPGEN_V6);
		const std::vector<std::string> want = c.warning
				? std::vector<std::string>{"MapgenV6: chunk heights divisible by two are "
										   "known to be buggy."}
				: std::vector<std::string>{};
		EXPECT_EQ(warnings.lines(), want);
	}
}

// The aliases without a fallback are logged and stay ignore; the others
// fall back on their own.
TEST(MapgenV6, MissingAliases)
{
	vxtest::TestGameDef game;
	const content_t stone = game.node("mapgen_stone");
	const content_t water = game.node("mapgen_water_source");
	const content_t sand = game.node("mapgen_sand");
	game.ndef()->setNodeRegistrationComplete(true);
	MapgenV6Params params;
	params.chunksize = v3s16(1, 1, 1);
	auto *ep = new EmergeParams();
	ep->ndef = game.getNodeDefManager();
	vxtest::LogCapture errors(LL_ERROR);
	MapgenV6 mg(&params, ep);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"Mapgen v6: Mapgen alias 'mapgen_dirt' is invalid!",
			"Mapgen v6: Mapgen alias 'mapgen_dirt_with_grass' is invalid!",
			"Mapgen v6: Mapgen alias 'mapgen_lava_source' is invalid!",
			"Mapgen v6: Mapgen alias 'mapgen_cobble' is invalid!"}));
	EXPECT_EQ(mg.c_gravel, stone);
	EXPECT_EQ(mg.c_desert_stone, stone);
	EXPECT_EQ(mg.c_stair_desert_stone, stone);
	EXPECT_EQ(mg.c_desert_sand, sand);
	EXPECT_EQ(mg.c_ice, water);
	EXPECT_EQ(mg.c_snow, CONTENT_AIR);
	EXPECT_EQ(mg.c_snowblock, CONTENT_IGNORE);
	EXPECT_EQ(mg.c_dirt_with_snow, CONTENT_IGNORE);
	EXPECT_EQ(mg.c_mossycobble, CONTENT_IGNORE);
}

// The ground pass over a chunk from y = -48 to 31 whose surface is at -20
// under water up to 10.
TEST(MapgenV6, GroundFill)
{
	V6World w(5);
	const struct
	{
		const char *name;
		V6BiomeKind kind;
		bool flat;
		// The node expected at y, from -48 up.
		content_t (*expect)(const V6World &, s16 y);
	} cases[] = {
		{"desert stone from -32", BT_DESERT, false,
				[](const V6World &w, s16 y) {
					return y < -32 ? w.stone : y <= -20 ? w.desert_stone
							: y <= 10 ? w.water : CONTENT_AIR;
				}},
		{"ice from 0", BT_TUNDRA, false,
				[](const V6World &w, s16 y) {
					return y <= -20 ? w.stone : y < 0 ? w.water : y <= 10 ? w.ice
							: CONTENT_AIR;
				}},
		{"normal", BT_NORMAL, false,
				[](const V6World &w, s16 y) {
					return y <= -20 ? w.stone : y <= 10 ? w.water : CONTENT_AIR;
				}},
		// Flat ground lies at the water level: stone up to it, no water.
		{"flat", BT_NORMAL, true,
				[](const V6World &w, s16 y) { return y <= 10 ? w.stone : CONTENT_AIR; }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		one_kind(w, c.kind);
		if (c.flat)
			w.params.spflags |= MGV6_FLAT;
		level_terrain(w, -20);
		w.params.water_level = 10;
		auto mg = w.make();
		V6Job job(w, v3s16(0, -3, 0));
		const v3s16 kept(33, -40, 44);
		job.at(kept) = MapNode(w.brick);
		mg->startChunk(&job.data);
		mg->calculateNoise();
		s16 max_y = -31007;
		mg->generateGround(max_y);
		EXPECT_EQ(max_y, c.flat ? 10 : -20);
		for (s16 z : {0, 41, 79})
		for (s16 x : {0, 17, 79})
		for (s16 y = -48; y <= 31; y++) {
			if (v3s16(x, y, z) == kept)
				continue;
			ASSERT_EQ(job.c(x, y, z), c.expect(w, y)) << x << "," << y << "," << z;
		}
		EXPECT_EQ(job.at(kept).getContent(), w.brick);
		// Nothing outside the chunk is touched.
		EXPECT_EQ(job.c(-1, 0, 0), CONTENT_IGNORE);
		EXPECT_EQ(job.c(0, 32, 0), CONTENT_IGNORE);
	}
}

TEST(MapgenV6, SpawnLevels)
{
	const struct
	{
		float level; // the terrain level; spawn is 4 above, truncated
		int spawn;
	} cases[] = {
		{-3, 31007}, // spawn level 1: at the water level
		{-2, 2},
		{12, 16},
		{13, 17},    // the highest: water level + 16
		{14, 31007},
		{-2.5f, 31007}, // 1.5 truncates to 1
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.level);
		V6World w;
		w.params.water_level = 1;
		level_terrain(w, c.level);
		auto mg = w.make();
		EXPECT_EQ(mg->getSpawnLevelAtPoint(v2s16(100, -300)), c.spawn);
		EXPECT_EQ(mg->getGroundLevelAtPoint(v2s16(100, -300)), (int)(c.level + 4));
	}
}

// The biome rule on crafted noise values at one column.
TEST(MapgenV6, BiomeRule)
{
	V6World w;
	const v2s16 p(37, -12);
	const float blend = noise2d(p.X, p.Y, (s32)w.params.seed) / 40;
	const double hash = noise2d(p.X, p.Y, (s32)w.params.seed);
	// Without snow biomes and with blending, a value between freq_desert
	// - 0.1 and freq_desert is desert when the hash says so.
	const bool blended_desert = hash + 1.0 > (double)(0.45f - 0.4f) * 20.0;
	const struct
	{
		const char *name;
		u32 spflags;
		float d, h;
		V6BiomeKind kind;
	} cases[] = {
		{"snow, blend: jungle", MGV6_SNOWBIOMES | MGV6_BIOMEBLEND, 0.41f + blend,
				0.51f + blend, BT_JUNGLE},
		{"snow, blend: desert", MGV6_SNOWBIOMES | MGV6_BIOMEBLEND, 0.41f + blend,
				0.49f + blend, BT_DESERT},
		{"snow, blend: taiga", MGV6_SNOWBIOMES | MGV6_BIOMEBLEND, -0.41f + blend,
				0.51f + blend, BT_TAIGA},
		{"snow, blend: tundra", MGV6_SNOWBIOMES | MGV6_BIOMEBLEND, -0.41f + blend,
				0.49f + blend, BT_TUNDRA},
		{"snow, blend: normal", MGV6_SNOWBIOMES | MGV6_BIOMEBLEND, blend, 1, BT_NORMAL},
		{"snow: desert", MGV6_SNOWBIOMES, 0.41f, 0.49f, BT_DESERT},
		{"snow: normal below 0.4", MGV6_SNOWBIOMES, 0.39f, 0.49f, BT_NORMAL},
		{"snow: tundra", MGV6_SNOWBIOMES, -0.41f, 0.5f, BT_TUNDRA},
		{"desert", 0, 0.46f, 0, BT_DESERT},
		{"no jungles", 0, 0, 0.9f, BT_NORMAL},
		{"jungle", MGV6_JUNGLES, 0, 0.76f, BT_JUNGLE},
		{"not humid enough", MGV6_JUNGLES, 0, 0.75f, BT_NORMAL},
		{"blended border", MGV6_BIOMEBLEND, 0.4f, 0,
				blended_desert ? BT_DESERT : BT_NORMAL},
		{"below the border", MGV6_BIOMEBLEND, 0.34f, 0, BT_NORMAL},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		w.params.spflags = c.spflags;
		auto mg = w.make();
		V6Job job(w, v3s16(0, 0, 0));
		mg->startChunk(&job.data);
		mg->calculateNoise();
		mg->noise_biome->result[5] = c.d;
		mg->noise_humidity->result[5] = c.h;
		EXPECT_EQ(mg->getBiome(5, p), c.kind);
	}
}

// Mud on a column whose stone ends at `top`, water level 1.
TEST(MapgenV6, Mud)
{
	const struct
	{
		const char *name;
		V6BiomeKind kind;
		s16 block_y, top;
		float mud, beach;
		bool stone; // a column without stone gets nothing
		const char *node;
		int count;
	} cases[] = {
		{"dirt", BT_NORMAL, 0, 5, 6, 0, true, "mapgen_dirt", 3},
		{"gravel from negative mud", BT_NORMAL, 0, 5, -5, 0, true, "mapgen_gravel", 3},
		{"one gravel from mud 0", BT_NORMAL, 0, 5, -1, 0, true, "mapgen_gravel", 1},
		{"beach", BT_NORMAL, 0, -1, 6, 0.5f, true, "mapgen_sand", 3},
		{"beach too high", BT_NORMAL, 0, 1, 6, 0.5f, true, "mapgen_dirt", 3},
		{"beach noise low", BT_NORMAL, 0, -1, 6, 0.15f, true, "mapgen_dirt", 3},
		{"desert at the water", BT_DESERT, 0, -2, 6, 0, true, "mapgen_sand", 3},
		{"desert", BT_DESERT, 0, 5, 6, 0, true, "mapgen_desert_sand", 3},
		{"desert gravel", BT_DESERT, 0, 5, -5, 0, true, "mapgen_gravel", 3},
		// (36 - 20) / 5 = 3 fewer of 10.
		{"high desert", BT_DESERT, 2, 36, 20, 0, true, "mapgen_desert_sand", 7},
		{"high tundra", BT_TUNDRA, 2, 36, 20, 0, true, "mapgen_dirt", 7},
		{"high meadow", BT_NORMAL, 2, 36, 20, 0, true, "mapgen_dirt", 10},
		{"desert at 24", BT_DESERT, 1, 24, 6, 0, true, "mapgen_desert_sand", 3},
		{"no stone", BT_NORMAL, 0, 5, 6, 0, false, "air", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		V6World w;
		one_kind(w, c.kind);
		w.params.water_level = 1;
		auto mg = w.make();
		V6Job job(w, v3s16(0, c.block_y, 0));
		job.fill(MapNode(CONTENT_AIR));
		const s16 x = 5, z = 7;
		if (c.stone)
			for (s16 y = job.data.vmanip->m_area.MinEdge.Y; y <= c.top; y++)
				job.at(v3s16(x, y, z)) = MapNode(w.stone);
		mg->startChunk(&job.data);
		mg->calculateNoise();
		const int index = z * 16 + x;
		mg->noise_mud->result[index] = c.mud;
		mg->noise_beach->result[index] = c.beach;
		mg->addMud();

		const content_t want = w.ndef->getId(c.node);
		for (int i = 1; i <= c.count; i++)
			ASSERT_EQ(job.c(x, c.top + i, z), want) << i;
		EXPECT_EQ(job.c(x, c.top + c.count + 1, z), CONTENT_AIR);
		// The neighbours had no stone.
		EXPECT_EQ(job.c(x + 1, c.top + 1, z), CONTENT_AIR);
	}
}

// Mud sliding in a chunk of one block over stone up to y = 4; the column
// at (x, 7) is set up as the case says.
TEST(MapgenV6, MudFlow)
{
	V6World w;
	const content_t D = w.dirt, G = w.grass, S = w.stone, R = w.gravel, P = w.plant,
			A = CONTENT_AIR;
	const struct
	{
		const char *name;
		s16 x;
		std::vector<content_t> column; // from y = 5
		bool ignore_beside;           // the column at z = 8 is ignore from y = 4 down
		std::vector<content_t> after;  // the column from y = 5
		content_t landed;              // at (x, 5, 8)
	} cases[] = {
		{"top dirt slides", 5, {D, D}, false, {D, A}, D},
		{"grass slides as dirt", 5, {D, G}, false, {D, A}, D},
		{"held by what stands on it", 5, {D, D, S}, false, {D, D, S}, A},
		{"dirt on stone stays", 5, {S, D}, false, {S, D}, A},
		{"gravel slides off stone", 5, {S, R}, false, {S, A}, R},
		{"never into ignore", 5, {D, D}, true, {D, D}, A},
		// Inside the chunk what stood on the mud is kept; on its border it
		// is cleared.
		{"inside keeps", 5, {D, D, P}, false, {D, A, P}, D},
		{"border clears", 0, {D, D, P}, false, {D, A, A}, D},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		auto mg = w.make();
		V6Job job(w, v3s16(0, 0, 0));
		stone_floor(job, w, 4);
		s16 y = 5;
		for (content_t n : c.column)
			job.at(v3s16(c.x, y++, 7)) = MapNode(n);
		if (c.ignore_beside)
			for (s16 yy = -16; yy <= 4; yy++)
				job.at(v3s16(c.x, yy, 8)) = MapNode(CONTENT_IGNORE);
		mg->startChunk(&job.data);
		s16 minpos = -15, maxpos = 16 + 14;
		mg->flowMud(minpos, maxpos);

		EXPECT_EQ(column(job, c.x, 7, 5, 4 + (s16)c.after.size()), c.after);
		EXPECT_EQ(job.c(c.x, 5, 8), c.landed);
		// Everything else stayed as it was.
		EXPECT_EQ(job.c(c.x, 5, 6), A);
		EXPECT_EQ(job.c(c.x + 1, 5, 7), A);
	}
}

// Grass and snow on dirt at y = 5 over stone, water level 1.
TEST(MapgenV6, SurfaceNodes)
{
	V6World w;
	const struct
	{
		const char *name;
		V6BiomeKind kind;
		bool dirt;
		int water_level;
		content_t at4, at5, at6;
	} cases[] = {
		{"meadow", BT_NORMAL, true, 1, w.stone, w.grass, CONTENT_AIR},
		{"jungle", BT_JUNGLE, true, 1, w.stone, w.grass, CONTENT_AIR},
		{"taiga", BT_TAIGA, true, 1, w.stone, w.dirt_with_snow, CONTENT_AIR},
		{"tundra", BT_TUNDRA, true, 1, w.dirt_with_snow, w.snowblock, CONTENT_AIR},
		{"bare tundra", BT_TUNDRA, false, 1, w.stone, w.snowblock, CONTENT_AIR},
		{"taiga stone", BT_TAIGA, false, 1, w.stone, CONTENT_AIR, CONTENT_AIR},
		// More than 20 below the water level nothing grows.
		{"deep", BT_NORMAL, true, 26, w.stone, w.dirt, CONTENT_AIR},
		{"at the limit", BT_NORMAL, true, 25, w.stone, w.grass, CONTENT_AIR},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		one_kind(w, c.kind);
		w.params.water_level = c.water_level;
		auto mg = w.make();
		V6Job job(w, v3s16(0, 0, 0));
		stone_floor(job, w, 4);
		if (c.dirt)
			for (s16 z = -16; z < 32; z++)
			for (s16 x = -16; x < 32; x++)
				job.at(v3s16(x, 5, z)) = MapNode(w.dirt);
		mg->startChunk(&job.data);
		mg->calculateNoise();
		mg->growSurface();
		for (v3s16 p : {v3s16(5, 0, 7), v3s16(-16, 0, -16), v3s16(31, 0, 31)}) {
			EXPECT_EQ(job.c(p.X, 4, p.Z), c.at4);
			EXPECT_EQ(job.c(p.X, 5, p.Z), c.at5);
			EXPECT_EQ(job.c(p.X, 6, p.Z), c.at6);
		}
	}
}

// Trees on grass at `ground` over stone, in a chunk from y = 0 to 15.
TEST(MapgenV6, Trees)
{
	V6World w;
	const struct
	{
		const char *name;
		V6BiomeKind kind;
		s16 ground;
		int water_level;
		content_t trunk;
		s16 bottom; // where every trunk begins; -1 for no trees
		bool jungle_grass;
	} cases[] = {
		{"apple trees above the ground", BT_NORMAL, 5, 1, w.tree, 6, false},
		{"jungle trees and grass", BT_JUNGLE, 5, 1, w.jungletree, 6, true},
		// The pine is given the surface node itself.
		{"pines in the ground", BT_TAIGA, 5, 1, w.pine_tree, 5, false},
		{"highest ground", BT_NORMAL, 9, 1, w.tree, 10, false},
		// Above node_max.Y - 6.
		{"too high", BT_NORMAL, 10, 1, w.tree, -1, false},
		{"under the water level", BT_NORMAL, 5, 6, w.tree, -1, false},
		{"desert", BT_DESERT, 5, 1, w.tree, -1, false},
		{"tundra", BT_TUNDRA, 5, 1, w.tree, -1, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		one_kind(w, c.kind);
		w.params.spflags |= MGV6_TREES;
		w.params.water_level = c.water_level;
		w.params.np_trees = constant_noise(10);
		auto mg = w.make();
		V6Job job(w, v3s16(0, 0, 0));
		stone_floor(job, w, c.ground - 1);
		for (s16 z = -16; z < 32; z++)
		for (s16 x = -16; x < 32; x++)
			job.at(v3s16(x, c.ground, z)) = MapNode(w.grass);
		mg->startChunk(&job.data);
		mg->calculateNoise();
		mg->updateHeightmap(mg->node_min, mg->node_max);
		mg->placeTreesAndJungleGrass();

		u32 trunks = 0, misplaced = 0;
		for (s16 z = -16; z < 32; z++)
		for (s16 y = -15; y < 48; y++)
		for (s16 x = -16; x < 32; x++) {
			const content_t here = job.c(x, y, z);
			if (here == w.tree || here == w.jungletree || here == w.pine_tree) {
				if (job.c(x, y - 1, z) == here)
					continue;
				trunks++;
				misplaced += here != c.trunk || y != c.bottom;
			}
		}
		if (c.bottom < 0) {
			EXPECT_EQ(trunks, 0u);
		} else {
			EXPECT_GT(trunks, 0u);
			EXPECT_EQ(misplaced, 0u);
		}
		EXPECT_EQ(job.count(w.junglegrass) > 0, c.jungle_grass);
	}
}

// Dungeons only where the chunk with its one-block margin lies within the
// y limits; desert chunks get temples.
TEST(MapgenV6, DungeonLimits)
{
	const struct
	{
		const char *name;
		s16 ymin, ymax;
		V6BiomeKind kind;
		bool temples;
		const char *events; // the kind of events made, or none
	} cases[] = {
		{"margin inside", -64, -17, BT_NORMAL, true, "dungeon"},
		{"chunk's own bottom", -48, 31000, BT_NORMAL, true, nullptr},
		{"chunk's own top", -31000, -33, BT_NORMAL, true, nullptr},
		{"temple", -31000, 31000, BT_DESERT, true, "temple"},
		{"no temples", -31000, 31000, BT_DESERT, false, "dungeon"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		V6World w;
		one_kind(w, c.kind);
		if (c.temples)
			w.params.spflags |= MGV6_TEMPLES;
		w.params.flags = MG_DUNGEONS;
		w.params.dungeon_ymin = c.ymin;
		w.params.dungeon_ymax = c.ymax;
		level_terrain(w, 20);
		auto mg = w.make();
		mg->np_dungeons = constant_noise(3);
		mg->gennotify = GenerateNotifier((1 << GENNOTIFY_DUNGEON) | (1 << GENNOTIFY_TEMPLE),
				nullptr, nullptr);
		// y from -48 to -33, the margin from -64 to -17.
		V6Job job(w, v3s16(0, -3, 0));
		mg->makeChunk(&job.data);
		std::map<std::string, std::vector<v3s16>> events;
		mg->gennotify.getEvents(events);
		EXPECT_EQ(events["dungeon"].empty(), !c.events || std::string(c.events) != "dungeon");
		EXPECT_EQ(events["temple"].empty(), !c.events || std::string(c.events) != "temple");
	}
}

// A desert chunk divides both cave counts by 3.
TEST(MapgenV6, DesertCaves)
{
	std::map<V6BiomeKind, std::pair<size_t, size_t>> counts;
	for (V6BiomeKind kind : {BT_NORMAL, BT_DESERT}) {
		V6World w;
		one_kind(w, kind);
		w.params.flags = MG_CAVES;
		// 16 * 16 * 16 * 100 / 50000 = 8.19 small caves.
		w.params.np_cave = constant_noise(100);
		level_terrain(w, 20);
		auto mg = w.make();
		mg->gennotify = GenerateNotifier(
				(1 << GENNOTIFY_CAVE_BEGIN) | (1 << GENNOTIFY_LARGECAVE_BEGIN), nullptr,
				nullptr);
		V6Job job(w, v3s16(0, -3, 0));
		mg->startChunk(&job.data);
		mg->calculateNoise();
		s16 max_y = -31007;
		mg->generateGround(max_y);
		mg->updateHeightmap(mg->node_min, mg->node_max);
		mg->generateCaves(max_y);
		std::map<std::string, std::vector<v3s16>> events;
		mg->gennotify.getEvents(events);
		counts[kind] = {events["cave_begin"].size(), events["large_cave_begin"].size()};
	}
	EXPECT_EQ(counts[BT_NORMAL].first, 8u);
	EXPECT_EQ(counts[BT_DESERT].first, 8u / 3);
	EXPECT_EQ(counts[BT_DESERT].second, counts[BT_NORMAL].second / 3);
}

TEST(MapgenV6, DegenerateSettingsStillGenerate)
{
	vxtest::generate_with_each<V6World, V6Job>({
		{"mgv6_freq_desert", "nan"},
		{"mgv6_freq_beach", "-inf"},
		{"mgv6_np_terrain_base", "1e30, 1e30, (10, 10, 10), 1, 1, 1"},
		{"mgv6_np_steepness", "1e30, 0, (10, 10, 10), 1, 1, 1"},
		{"mgv6_np_mud", "-1e30, 0, (10, 10, 10), 1, 1, 1"},
		{"mgv6_np_trees", "1e30, 0, (10, 10, 10), 1, 1, 1"},
		{"mgv6_np_humidity", "1e30, 0, (10, 10, 10), 1, 1, 1"},
	});
}

TEST(MapgenV6, ParametersRoundTrip)
{
	MapgenV6Params p;
	p.spflags = MGV6_FLAT | MGV6_TREES;
	p.freq_desert = 0.3f;
	p.dungeon_ymin = -77;
	p.np_trees.octaves = 2;
	Settings first;
	p.writeParams(&first);

	MapgenV6Params back;
	back.readParams(&first);
	Settings second;
	back.writeParams(&second);
	EXPECT_EQ(vxtest::settings_text(first), vxtest::settings_text(second));
	EXPECT_EQ(back.spflags, MGV6_FLAT | MGV6_TREES);
	EXPECT_EQ(back.freq_desert, 0.3f);
	EXPECT_EQ(back.np_trees.octaves, 2);

	Settings bad;
	bad.set("mgv6_dungeon_ymax", "70000");
	bad.set("mgv6_dungeon_ymin", "-5x");
	bad.set("mgv6_freq_beach", "wet");
	bad.set("mgv6_np_mud", "1, 2");
	MapgenV6Params read;
	read.readParams(&bad);
	EXPECT_EQ(read.dungeon_ymax, 32767);
	EXPECT_EQ(read.dungeon_ymin, -5);
	EXPECT_EQ(read.freq_beach, 0.0f);
	EXPECT_EQ(read.np_mud.seed, 91013);
	EXPECT_EQ(read.freq_desert, 0.45f);
	// The constructor leaves the flags to the settings default.
	EXPECT_EQ(read.spflags, 0u);
}
