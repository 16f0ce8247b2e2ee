#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "mapgen/mapgen_v7.h"
#include "tests/mapgen/v7_world.h"
#include "tests/support/log_capture.h"

using vxtest::V7Job;
using vxtest::V7World;

namespace
{

u64 generate(V7World &w, v3s16 bmin)
{
	auto mg = w.make();
	V7Job job(w, bmin);
	mg->makeChunk(&job.data);
	return job.hash();
}

} // namespace

TEST(MapgenV7, ChunksAreReproducibleAndPinned)
{
	struct Case
	{
		const char *name;
		v3s16 bmin;
		u32 spflags;
		u64 golden;
	};
	const Case cases[] = {
		{"surface", v3s16(-1, -1, -1), MGV7_MOUNTAINS | MGV7_RIDGES | MGV7_CAVERNS,
				0x6d490f8c27d13d55ULL},
		{"deep", v3s16(0, -20, 3), MGV7_MOUNTAINS | MGV7_RIDGES | MGV7_CAVERNS,
				0xe5c1a76071faa825ULL},
		{"floatland", v3s16(4, 80, -2), MGV7_FLOATLANDS, 0xd5b8e2a083f22325ULL},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		V7World a, b;
		a.params.spflags = b.params.spflags = tc.spflags;
		const u64 h = generate(a, tc.bmin);
		// Another thread's generator, in another world of the same seed.
		EXPECT_EQ(generate(b, tc.bmin), h);
		auto mg = a.make();
		V7Job again(a, tc.bmin);
		mg->makeChunk(&again.data);
		EXPECT_EQ(again.hash(), h);
		EXPECT_EQ(h, tc.golden);
	}
}

TEST(MapgenV7, TerrainKeepsWhatIsThereAndBandsFloatlands)
{
	V7World w;
	auto mg = w.make();
	V7Job job(w, v3s16(-1, -1, -1));
	// One node on each of the extra layers and one inside.
	const v3s16 marks[] = {v3s16(0, -17, 0), v3s16(0, 16 + 16, 0), v3s16(3, 0, 3)};
	for (v3s16 p : marks)
		job.at(p) = MapNode(w.brick);
	mg->makeChunk(&job.data);
	for (v3s16 p : marks)
		EXPECT_EQ(job.at(p).getContent(), w.brick);
	EXPECT_GT(job.count(w.stone), 0u);

	struct Band
	{
		const char *name;
		s16 block_y;
		u32 spflags;
		bool stone;
	};
	const Band bands[] = {
		{"inside the band with floatlands", 100, MGV7_FLOATLANDS, true},
		{"inside the band without", 100, 0, false},
		{"above the band", 300, MGV7_FLOATLANDS, false},
		{"below the band", 40, MGV7_FLOATLANDS, false},
	};
	for (const Band &b : bands) {
		SCOPED_TRACE(b.name);
		V7World bw;
		bw.params.spflags = b.spflags;
		bw.params.floatland_density = 0.5f; // plenty of islands where computed
		auto g = bw.make();
		V7Job j(bw, v3s16(0, b.block_y, 0));
		g->makeChunk(&j.data);
		EXPECT_EQ(j.count(bw.stone) > 0, b.stone);
	}
}

TEST(MapgenV7, SpawnLevels)
{
	V7World w;
	w.params.spflags = 0;
	// Flat ground at the water level: offsets only, no variation.
	w.params.np_terrain_base = NoiseParams(1, 0, v3f(600, 600, 600), 1, 1, 0.6f, 2.0f);
	w.params.np_terrain_alt = NoiseParams(1, 0, v3f(600, 600, 600), 2, 1, 0.6f, 2.0f);
	auto flat = w.make();
	EXPECT_EQ(flat->getSpawnLevelAtPoint(v2s16(10, 20)), 3);

	// Mountains everywhere just above it: no spawn here.
	w.params.spflags = MGV7_MOUNTAINS;
	w.params.np_mountain = NoiseParams(50, 0, v3f(250, 350, 250), 5, 1, 0.6f, 2.0f);
	auto mountains = w.make();
	EXPECT_EQ(mountains->getSpawnLevelAtPoint(v2s16(10, 20)), 31007);

	// Under water.
	w.params.spflags = 0;
	w.params.np_terrain_base = NoiseParams(-10, 0, v3f(600, 600, 600), 1, 1, 0.6f, 2.0f);
	w.params.np_terrain_alt = NoiseParams(-10, 0, v3f(600, 600, 600), 2, 1, 0.6f, 2.0f);
	EXPECT_EQ(w.make()->getSpawnLevelAtPoint(v2s16(0, 0)), 31007);
	// A river channel may run here.
	w.params.spflags = MGV7_RIDGES;
	w.params.np_ridge_uwater = NoiseParams(0.05f, 0, v3f(600, 600, 600), 2, 1, 0.6f, 2.0f);
	EXPECT_EQ(w.make()->getSpawnLevelAtPoint(v2s16(0, 0)), 31007);
}

TEST(MapgenV7, BadParameters)
{
	V7World w;
	w.params.small_cave_num_min = 5;
	w.params.small_cave_num_max = 4;
	try {
		w.make();
		FAIL() << "made";
	} catch (const BaseException &e) {
		EXPECT_NE(std::string(e.what()).find("mgv7_small_cave_num_min"), std::string::npos);
	}
	w.params.small_cave_num_min = 0;
	w.params.large_cave_num_max = 7000;
	EXPECT_THROW(w.make(), BaseException);

	Settings s;
	s.set("mgv7_cavern_limit", "12abc");
	s.set("mgv7_floatland_ymax", "99999");
	s.set("mgv7_large_cave_num_max", "-3");
	s.set("mgv7_cave_width", "junk");
	s.set("mgv7_np_ridge", "not a noise");
	s.set("mgv7_np_cave1", "1, 2, (3, 4, 5), 6, 2, 0.5");
	s.set("mgv7_spflags", "floatlands, nomountains");
	MapgenV7Params p;
	p.readParams(&s);
	EXPECT_EQ(p.cavern_limit, 12);
	EXPECT_EQ(p.floatland_ymax, 32767);
	EXPECT_EQ(p.large_cave_num_max, 0);
	EXPECT_EQ(p.cave_width, 0.0f);
	EXPECT_EQ(p.np_ridge.seed, 6467);
	EXPECT_EQ(p.np_cave1.spread, v3f(3, 4, 5));
	EXPECT_EQ(p.np_cave1.seed, 6);
	EXPECT_EQ(p.spflags & (MGV7_FLOATLANDS | MGV7_MOUNTAINS), MGV7_FLOATLANDS);

	// Written and read back the same.
	p.np_terrain_base.seed = 999;
	Settings out;
	p.writeParams(&out);
	MapgenV7Params back;
	back.readParams(&out);
	EXPECT_EQ(back.cavern_limit, 12);
	EXPECT_EQ(back.floatland_ymax, 32767);
	EXPECT_EQ(back.spflags, p.spflags);
	EXPECT_EQ(back.np_terrain_base.seed, p.np_terrain_base.seed);
}

TEST(MapgenBasic, BiomeColumns)
{
	// Columns of stone and water under air, laid by hand, then the biome
	// pass over them.
	V7World w;
	Biome *b = static_cast<Biome *>(w.biomemgr->create(BIOMETYPE_NORMAL));
	b->name = "meadow";
	b->node_top = w.grass;
	b->node_filler = w.dirt;
	b->node_stone = w.brick;
	b->node_water_top = w.river;
	b->node_water = w.water;
	b->node_river_water = w.river;
	b->node_riverbed = w.sand;
	b->depth_top = 1;
	b->depth_filler = 3;
	b->depth_water_top = 1;
	b->depth_riverbed = 2;
	b->reset(true);
	w.biomemgr->add(b);
	// A flat filler noise of 0.
	w.params.np_filler_depth = NoiseParams(0, 0, v3f(150, 150, 150), 261, 1, 0.7f, 2.0f);
	w.params.water_level = 1;
	auto mg = w.make();
	V7Job job(w, v3s16(0, 0, 0));
	mg->vm = job.data.vmanip.get();
	mg->node_min = v3s16(0, 0, 0);
	mg->node_max = v3s16(31, 31, 31);
	VoxelArea &a = mg->vm->m_area;
	for (s32 i = 0; i < a.getVolume(); i++)
		mg->vm->m_nodes[i] = MapNode(CONTENT_AIR);
	auto column = [&](s16 x, s16 top, content_t c, s16 from = 0) {
		for (s16 y = from; y <= top; y++)
			job.at(v3s16(x, y, 0)) = MapNode(c);
	};
	column(0, 10, w.stone); // plain ground
	column(1, 10, w.stone); // an overhang: stone 6..10 over air
	job.at(v3s16(1, 5, 0)) = MapNode(CONTENT_AIR);
	column(2, 4, w.stone); // a riverbed
	column(2, 6, w.river, 5);
	column(3, 3, w.water); // a lake down to the floor of the chunk
	mg->biomegen->calcBiomeNoise(mg->node_min);
	mg->generateBiomes();

	struct Expect
	{
		v3s16 p;
		content_t c;
	};
	const Expect expect[] = {
		{v3s16(0, 10, 0), w.grass}, {v3s16(0, 9, 0), w.dirt}, {v3s16(0, 7, 0), w.dirt},
		{v3s16(0, 6, 0), w.brick}, {v3s16(0, 0, 0), w.brick},
		// The overhang's top is a surface; its bottom node over air is not.
		{v3s16(1, 10, 0), w.grass}, {v3s16(1, 6, 0), w.brick},
		{v3s16(2, 4, 0), w.sand}, {v3s16(2, 3, 0), w.sand}, {v3s16(2, 2, 0), w.stone},
		{v3s16(2, 1, 0), w.brick},
		// Water above water_level - depth_water_top is the top water.
		{v3s16(3, 3, 0), w.river}, {v3s16(3, 0, 0), w.water},
	};
	for (const Expect &e : expect)
		EXPECT_EQ(job.at(e.p).getContent(), e.c) << e.p.X << "," << e.p.Y;
	// The lake column has no stone surface: its biome is the water's.
	EXPECT_EQ(mg->biomemap[3], b->index);
	EXPECT_EQ(mg->biomemap[0], b->index);
}

TEST(MapgenBasic, PassSwitchesOnADeepChunk)
{
	// A chunk of solid stone far below the surface; each case changes one
	// parameter and says whether its pass changes the chunk.
	struct Case
	{
		const char *name;
		u32 flags;
		std::function<void(MapgenV7Params &)> setup;
		bool changes;
	};
	const u32 base = MG_LIGHT;
	const Case cases[] = {
		{"noise caves", MG_CAVES, [](auto &p) {}, true},
		{"cave width 10 switches them off", MG_CAVES,
				[](auto &p) {
					p.cave_width = 10.0f;
					p.spflags = 0;
					p.large_cave_num_max = 0;
				},
				false},
		{"dungeon noise below 1", MG_DUNGEONS,
				[](auto &p) { p.np_dungeons = NoiseParams(0.9f, 0, v3f(500, 500, 500), 0, 1, 0.8f, 2.0f); },
				false},
		{"dungeon noise 2.7", MG_DUNGEONS,
				[](auto &p) { p.np_dungeons = NoiseParams(2.7f, 0, v3f(500, 500, 500), 0, 1, 0.8f, 2.0f); },
				true},
		{"dungeons above their range", MG_DUNGEONS,
				[](auto &p) {
					p.np_dungeons = NoiseParams(2.7f, 0, v3f(500, 500, 500), 0, 1, 0.8f, 2.0f);
					p.dungeon_ymax = -1000;
				},
				false},
	};
	const v3s16 deep(0, -20, 0);
	V7World plain;
	plain.params.flags = base;
	plain.params.spflags = 0;
	const u64 untouched = [&] {
		auto mg = plain.make();
		V7Job job(plain, deep);
		mg->makeChunk(&job.data);
		return job.hash();
	}();
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		V7World w;
		w.params.flags = base | tc.flags;
		w.params.spflags = 0;
		tc.setup(w.params);
		auto mg = w.make();
		V7Job job(w, deep);
		mg->makeChunk(&job.data);
		EXPECT_EQ(job.hash() != untouched, tc.changes);
	}
}

TEST(MapgenBasic, MissingAliasesAreLoggedAndGenerationGoesOn)
{
	vxtest::TestGameDef game;
	game.node("test:stone");
	game.ndef()->setNodeRegistrationComplete(true);
	BiomeManager biomes(&game);
	game.ndef()->runNodeResolveCallbacks();
	MapgenV7Params params;
	params.chunksize = v3s16(2, 2, 2);
	params.flags = MG_BIOMES | MG_CAVES | MG_LIGHT;
	auto *ep = new EmergeParams();
	ep->ndef = game.getNodeDefManager();
	ep->biomemgr.reset(biomes.clone());
	BiomeParamsOriginal bparams;
	BiomeGenOriginal master(&biomes, &bparams, params.chunksize * MAP_BLOCKSIZE);
	ep->biomegen.reset(master.clone(ep->biomemgr.get()));

	vxtest::LogCapture errors(LL_ERROR), warnings(LL_WARNING);
	MapgenV7 mg(&params, ep);
	std::vector<std::string> lines = errors.lines();
	for (const std::string &l : warnings.lines())
		lines.push_back(l);
	for (const char *want : {"Mapgen: Mapgen alias 'mapgen_stone' is invalid!",
				 "Mapgen: Mapgen alias 'mapgen_water_source' is invalid!",
				 "Mapgen: Mapgen alias 'mapgen_river_water_source' is invalid!"})
		EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
	EXPECT_EQ(mg.c_stone, CONTENT_IGNORE);
	EXPECT_EQ(mg.c_lava_source, mg.c_water_source);

	BlockMakeData data;
	data.blockpos_min = v3s16(-1, -1, -1);
	data.blockpos_max = v3s16(0, 0, 0);
	data.nodedef = game.getNodeDefManager();
	data.vmanip = std::make_unique<MMVManip>(nullptr);
	data.vmanip->addArea(VoxelArea(v3s16(-32, -32, -32), v3s16(31, 31, 31)));
	for (s32 i = 0; i < data.vmanip->m_area.getVolume(); i++) {
		data.vmanip->m_nodes[i] = MapNode(CONTENT_IGNORE);
		data.vmanip->m_voxel_flags[i] = 0;
	}
	mg.makeChunk(&data);
	EXPECT_FALSE(mg.generating);
}
