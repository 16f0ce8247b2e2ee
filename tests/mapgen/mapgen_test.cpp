#include <gtest/gtest.h>

#include <memory>

#include "base/system/exceptions.h"
#include "mapgen/mapgen.h"
#include "mapgen/mapgen_singlenode.h"
#include "tests/mapgen/mapgen_voxels.h"

using vxtest::GenVoxels;

TEST(MapgenRegistry, NamesAndTypes)
{
	const struct
	{
		const char *name;
		MapgenType type;
	} cases[] = {
		{"v7", MAPGEN_V7},
		{"valleys", MAPGEN_VALLEYS},
		{"carpathian", MAPGEN_CARPATHIAN},
		{"v5", MAPGEN_V5},
		{"flat", MAPGEN_FLAT},
		{"fractal", MAPGEN_FRACTAL},
		{"singlenode", MAPGEN_SINGLENODE},
		{"v6", MAPGEN_V6},
		{"V7", MAPGEN_INVALID},
		{"", MAPGEN_INVALID},
		{"singlenode ", MAPGEN_INVALID},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(Mapgen::getMapgenType(c.name), c.type);
		if (c.type != MAPGEN_INVALID)
			EXPECT_STREQ(Mapgen::getMapgenName(c.type), c.name);
	}
	EXPECT_STREQ(Mapgen::getMapgenName(MAPGEN_INVALID), "invalid");
	EXPECT_STREQ(Mapgen::getMapgenName((MapgenType)-1), "invalid");

	const std::vector<std::string> all = {"v7", "valleys", "carpathian", "v5", "flat",
			"fractal", "singlenode", "v6"};
	for (bool hidden : {false, true}) {
		std::vector<const char *> names;
		names.push_back("already there");
		Mapgen::getMapgenNames(&names, hidden);
		ASSERT_EQ(names.size(), all.size() + 1);
		for (size_t i = 0; i < all.size(); i++)
			EXPECT_EQ(names[i + 1], all[i]);
	}
}

TEST(MapgenRegistry, CreatesKindsFromTheirOwnParameters)
{
	vxtest::TestGameDef game;
	MapgenSinglenodeParams params;
	params.mgtype = MAPGEN_SINGLENODE;
	params.seed = 0x1234567800000042ULL;
	params.water_level = -3;
	params.flags = MG_LIGHT;
	params.chunksize = v3s16(2, 3, 4);

	auto *ep = new EmergeParams();
	ep->ndef = game.getNodeDefManager();
	std::unique_ptr<Mapgen> mg(Mapgen::createMapgen(MAPGEN_SINGLENODE, &params, ep));
	ASSERT_NE(mg, nullptr);
	EXPECT_EQ(mg->getType(), MAPGEN_SINGLENODE);
	EXPECT_EQ(mg->id, MAPGEN_SINGLENODE);
	EXPECT_EQ(mg->seed, 0x42);
	EXPECT_EQ(mg->water_level, -3);
	EXPECT_EQ(mg->flags, MG_LIGHT);
	EXPECT_EQ(mg->csize, v3s16(32, 48, 64));
	EXPECT_EQ(mg->emerge_params, ep);
	EXPECT_EQ(mg->getSpawnLevelAtPoint(v2s16(1000, -7)), 0);

	EXPECT_EQ(Mapgen::createMapgen(MAPGEN_INVALID, &params, new EmergeParams()), nullptr);
	// Parameters of another kind are refused, never misread.
	try {
		Mapgen::createMapgen(MAPGEN_VALLEYS, &params, new EmergeParams());
		FAIL() << "a valleys generator was made from single-node parameters";
	} catch (const BaseException &e) {
		EXPECT_STREQ(e.what(), "mapgen 'valleys': parameters of another generator kind");
	}
}

TEST(MapgenSeeds, BlockSeedsWrapAt32Bits)
{
	// getBlockSeed2's expected values come from an independent computation
	// of the formula in Python with 32-bit masking.
	const struct
	{
		v3s16 p;
		s32 seed;
		u32 seed1, seed2;
	} cases[] = {
		{{0, 0, 0}, 0, 0u, 1376312589u},
		{{1, 1, 1}, 0, 38176380u, 3076178233u},
		{{-32, -32, -32}, 12345, 3073335481u, 2172545345u},
		{{30927, -30912, 7}, -1, 3260512078u, 2217000865u},
		{{-1, 2, -3}, 2147483647, 2033165168u, 2028436201u},
		{{100, -200, 300}, (s32)0x80000000, 694429660u, 420825577u},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.p << " seed " << c.seed);
		EXPECT_EQ(Mapgen::getBlockSeed(c.p, c.seed), c.seed1);
		EXPECT_EQ(Mapgen::getBlockSeed2(c.p, c.seed), c.seed2);
	}
}

TEST(MapgenEdges, WholeChunksInsideTheLimit)
{
	const struct
	{
		s16 limit;
		v3s16 chunksize;
		v3s16 emin, emax;
	} cases[] = {
		{31007, {5, 5, 5}, {-30912, -30912, -30912}, {30927, 30927, 30927}},
		{0, {5, 5, 5}, {-32, -32, -32}, {47, 47, 47}},
		{31007, {1, 1, 1}, {-30976, -30976, -30976}, {30991, 30991, 30991}},
		{31007, {4, 4, 4}, {-30944, -30944, -30944}, {30943, 30943, 30943}},
		// Axes are independent; limits beyond the range are clamped.
		{31007, {5, 1, 4}, {-30912, -30976, -30944}, {30927, 30991, 30943}},
		{-100, {5, 5, 5}, {-32, -32, -32}, {47, 47, 47}},
		{32767, {5, 5, 5}, {-30912, -30912, -30912}, {30927, 30927, 30927}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.limit << " " << c.chunksize);
		auto [emin, emax] = get_mapgen_edges(c.limit, c.chunksize);
		EXPECT_EQ(emin, c.emin);
		EXPECT_EQ(emax, c.emax);
	}
}

TEST(MapgenColumns, GroundLiquidAndSurfaces)
{
	GenVoxels g(v3s16(0, -4, 0), v3s16(2, 6, 2));
	const v2s16 col(1, 1);

	// All air.
	EXPECT_EQ(g.mg.findGroundLevel(col, -4, 6), -31007);
	EXPECT_EQ(g.mg.findLiquidSurface(col, -4, 6), -31007);
	EXPECT_EQ(g.mg.findGroundLevel(col, 6, -4), -31007);

	// Stone at 3 and 1, air at 2 and 0, water at -1 and -2, stone below.
	g.set(v3s16(1, 3, 1), g.stone);
	g.set(v3s16(1, 1, 1), g.stone);
	g.fillBox(v3s16(1, -2, 1), v3s16(1, -1, 1), g.water);
	g.fillBox(v3s16(1, -4, 1), v3s16(1, -3, 1), g.stone);

	EXPECT_EQ(g.mg.findGroundLevel(col, -4, 6), 3);
	EXPECT_EQ(g.mg.findGroundLevel(col, -4, 2), 1);
	EXPECT_EQ(g.mg.findGroundLevel(col, -1, 0), -31007);
	// Ground above the liquid ends the search.
	EXPECT_EQ(g.mg.findLiquidSurface(col, -4, 6), -31007);
	EXPECT_EQ(g.mg.findLiquidSurface(col, -4, 0), -1);
	EXPECT_EQ(g.mg.findLiquidSurface(col, 0, 0), -31007);

	{
		std::vector<s16> floors, ceilings;
		g.mg.getSurfaces(col, 1, 3, floors, ceilings);
		EXPECT_EQ(floors, std::vector<s16>({1}));
		EXPECT_EQ(ceilings, std::vector<s16>({3}));
	}
	{
		// Nothing is cleared first; air at 0 adds the ceiling at 1.
		std::vector<s16> floors = {99}, ceilings;
		g.mg.getSurfaces(col, 0, 3, floors, ceilings);
		EXPECT_EQ(floors, std::vector<s16>({99, 1}));
		EXPECT_EQ(ceilings, std::vector<s16>({3, 1}));
	}
}

TEST(MapgenColumns, HeightmapFollowsTheColumns)
{
	GenVoxels g(v3s16(0, 0, 0), v3s16(2, 5, 1));
	s16 heights[6];
	g.mg.updateHeightmap(v3s16(0, 0, 0), v3s16(2, 5, 1)); // no map: nothing
	g.mg.heightmap = heights;
	g.set(v3s16(0, 2, 0), g.stone);
	g.set(v3s16(2, 5, 1), g.stone);
	g.set(v3s16(1, 0, 1), g.stone);
	g.mg.updateHeightmap(v3s16(0, 0, 0), v3s16(2, 5, 1));
	const s16 expected[6] = {2, -31007, -31007, -31007, 0, 5};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(heights[i], expected[i]) << i;
	g.mg.heightmap = nullptr;
}

TEST(GenerateNotifier, RecordsOnlyWhatWasAskedFor)
{
	const std::set<u32> deco_ids = {3, 7};
	const std::set<std::string> keys = {"mymod:x"};

	{
		// Nothing wanted.
		GenerateNotifier gn(0, &deco_ids, &keys);
		for (int t = GENNOTIFY_DUNGEON; t <= GENNOTIFY_LARGECAVE_END; t++)
			EXPECT_FALSE(gn.addEvent((GenNotifyType)t, v3s16(1, 2, 3)));
		EXPECT_FALSE(gn.addDecorationEvent(v3s16(1, 2, 3), 3));
		EXPECT_FALSE(gn.setCustom("mymod:x", "1"));
		std::map<std::string, std::vector<v3s16>> events;
		gn.getEvents(events);
		EXPECT_TRUE(events.empty());
		EXPECT_TRUE(gn.getCustomData().empty());
	}
	{
		// A bare notifier wants nothing either.
		GenerateNotifier gn;
		EXPECT_FALSE(gn.addEvent(GENNOTIFY_DUNGEON, v3s16(0, 0, 0)));
		EXPECT_FALSE(gn.addDecorationEvent(v3s16(0, 0, 0), 3));
	}

	GenerateNotifier gn(0xFF, &deco_ids, &keys);
	const char *names[] = {"dungeon", "temple", "cave_begin", "cave_end",
			"large_cave_begin", "large_cave_end"};
	for (int t = GENNOTIFY_DUNGEON; t <= GENNOTIFY_LARGECAVE_END; t++)
		EXPECT_TRUE(gn.addEvent((GenNotifyType)t, v3s16(t, 0, 0)));
	// Kinds with their own adders are no plain events.
	EXPECT_FALSE(gn.addEvent(GENNOTIFY_DECORATION, v3s16(0, 0, 0)));
	EXPECT_FALSE(gn.addEvent(GENNOTIFY_CUSTOM, v3s16(0, 0, 0)));
	EXPECT_TRUE(gn.addEvent(GENNOTIFY_DUNGEON, v3s16(9, 9, 9)));

	EXPECT_TRUE(gn.addDecorationEvent(v3s16(1, 0, 0), 3));
	EXPECT_FALSE(gn.addDecorationEvent(v3s16(2, 0, 0), 4)); // not asked for
	EXPECT_TRUE(gn.addDecorationEvent(v3s16(3, 0, 0), 3));

	EXPECT_TRUE(gn.setCustom("mymod:x", "first"));
	EXPECT_TRUE(gn.setCustom("mymod:x", "second"));
	EXPECT_FALSE(gn.setCustom("mymod:y", "other"));

	std::map<std::string, std::vector<v3s16>> events;
	events["dungeon"] = {v3s16(-1, -1, -1)};
	gn.getEvents(events);
	EXPECT_EQ(events["dungeon"],
			std::vector<v3s16>({v3s16(-1, -1, -1), v3s16(0, 0, 0), v3s16(9, 9, 9)}));
	for (int t = GENNOTIFY_TEMPLE; t <= GENNOTIFY_LARGECAVE_END; t++)
		EXPECT_EQ(events[names[t]], std::vector<v3s16>({v3s16(t, 0, 0)})) << names[t];
	EXPECT_EQ(events["decoration#3"], std::vector<v3s16>({v3s16(1, 0, 0), v3s16(3, 0, 0)}));
	EXPECT_EQ(events.count("decoration#4"), 0u);
	EXPECT_EQ(events.size(), 7u);
	ASSERT_EQ(gn.getCustomData().size(), 1u);
	EXPECT_EQ(gn.getCustomData().at("mymod:x"), "second");

	gn.clearEvents();
	events.clear();
	gn.getEvents(events);
	EXPECT_TRUE(events.empty());
	EXPECT_TRUE(gn.getCustomData().empty());

	{
		// The decoration bit without the id; the custom bit alone.
		GenerateNotifier only_deco(1 << GENNOTIFY_DECORATION, &deco_ids, &keys);
		EXPECT_FALSE(only_deco.addDecorationEvent(v3s16(0, 0, 0), 5));
		EXPECT_FALSE(only_deco.setCustom("mymod:x", "v"));
		EXPECT_FALSE(only_deco.addEvent(GENNOTIFY_DUNGEON, v3s16(0, 0, 0)));
	}
}

TEST(GenerateNotifier, GeneratorsKeepTheKindsTheyWereMadeWith)
{
	// The kinds word is copied when a generator is made; the id and key
	// sets are read where they live.
	vxtest::TestGameDef game;
	std::set<u32> deco_ids;
	std::set<std::string> keys;
	MapgenSinglenodeParams params;
	auto *ep = new EmergeParams();
	ep->ndef = game.getNodeDefManager();
	ep->gen_notify_on = 1 << GENNOTIFY_DECORATION;
	ep->gen_notify_on_deco_ids = &deco_ids;
	ep->gen_notify_on_custom = &keys;
	std::unique_ptr<Mapgen> mg(Mapgen::createMapgen(MAPGEN_SINGLENODE, &params, ep));

	ep->gen_notify_on = 0xFF;
	EXPECT_FALSE(mg->gennotify.addEvent(GENNOTIFY_DUNGEON, v3s16(0, 0, 0)));
	EXPECT_FALSE(mg->gennotify.addDecorationEvent(v3s16(0, 0, 0), 8));
	deco_ids.insert(8);
	EXPECT_TRUE(mg->gennotify.addDecorationEvent(v3s16(0, 0, 0), 8));
}
