#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/math/random.h"
#include "base/settings/settings.h"
#include "mapgen/biome.h"
#include "mapgen/noise.h"
#include "tests/support/test_gamedef.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

Biome *biome(BiomeManager &mgr, const char *name, float heat, float humid,
		s16 ymin = -31000, s16 ymax = 31000)
{
	Biome *b = mgr.create(BIOMETYPE_NORMAL);
	b->name = name;
	b->heat_point = heat;
	b->humidity_point = humid;
	b->min_pos.Y = ymin;
	b->max_pos.Y = ymax;
	EXPECT_NE(mgr.add(b), 0u) << name;
	return b;
}

const v3s16 CHUNK(80, 80, 80);

} // namespace

TEST(Biome, OnlyTheDefaultBiome)
{
	BiomeManager mgr(nullptr);
	BiomeParamsOriginal params;
	BiomeGenOriginal gen(&mgr, &params, CHUNK);
	EXPECT_STREQ(mgr.getObjectTitle(), "biome");
	gen.calcBiomeNoise(v3s16(-80, 0, 160));
	std::vector<s16> heights(80 * 80, 5);
	const biome_t *map = gen.getBiomes(heights.data(), v3s16(-80, 0, 160));
	for (int i = 0; i < 80 * 80; i++)
		ASSERT_EQ(map[i], 0);
	EXPECT_EQ(gen.calcBiomeAtPoint(v3s16(3, 4, 5))->name, "default");
}

TEST(Biome, ChoiceByDistanceWeightAndIndex)
{
	BiomeManager mgr(nullptr);
	BiomeParamsOriginal params;
	BiomeGenOriginal gen(&mgr, &params, CHUNK);
	Biome *a = biome(mgr, "a", 10, 10);
	Biome *b = biome(mgr, "b", 30, 10);
	// Equal distance: the lower index wins.
	EXPECT_EQ(gen.calcBiomeFromNoise(20, 10, v3s16(0, 0, 0)), a);
	EXPECT_EQ(gen.calcBiomeFromNoise(21, 10, v3s16(0, 0, 0)), b);
	// Weight 2 at twice the squared distance ties, so the earlier one stays.
	b->weight = 2.0f;
	b->heat_point = 14.0f;
	b->humidity_point = 18.0f;
	EXPECT_EQ(gen.calcBiomeFromNoise(10, 14, v3s16(0, 0, 0)), a);
	b->weight = 2.5f;
	EXPECT_EQ(gen.calcBiomeFromNoise(10, 14, v3s16(0, 0, 0)), b);
	// Outside every box: the default biome.
	EXPECT_EQ(gen.calcBiomeFromNoise(10, 10, v3s16(0, 31001, 0))->index, 0u);
}

TEST(Biome, VerticalBlendIsSeededFromClimateAndHeight)
{
	BiomeManager mgr(nullptr);
	BiomeParamsOriginal params;
	Biome *low = biome(mgr, "low", 0, 0, -100, 10);
	Biome *high = biome(mgr, "high", 90, 90, 11, 100);
	low->vertical_blend = 4;
	BiomeGenOriginal gen(&mgr, &params, CHUNK);
	int low_won = 0, high_won = 0;
	for (int h = 0; h < 40; h++) {
		const float heat = (float)h * 0.37f;
		const Biome *got = gen.calcBiomeFromNoise(heat, 1.0f, v3s16(0, 11, 0));
		// The same draw the chooser makes.
		PcgRandom rng((u64)(s64)((heat + 1.0f) * 0.9f + 11.0f));
		const Biome *expect = rng.range(0, 4) >= 1 ? low : high;
		EXPECT_EQ(got, expect) << heat;
		EXPECT_EQ(gen.calcBiomeFromNoise(heat, 1.0f, v3s16(0, 11, 0)), got);
		(got == low ? low_won : high_won)++;
	}
	EXPECT_GT(low_won, 0);
	EXPECT_GT(high_won, 0);
	// Above the band only the regular candidate remains.
	EXPECT_EQ(gen.calcBiomeFromNoise(0, 0, v3s16(0, 15, 0)), high);
}

TEST(Biome, TransitionList)
{
	BiomeManager mgr(nullptr);
	biome(mgr, "a", 0, 0, -10, 50);
	biome(mgr, "b", 0, 0, 51, 200);
	BiomeParamsOriginal params;
	BiomeGenOriginal gen(&mgr, &params, CHUNK);
	const struct
	{
		s16 y, next;
	} cases[] = {{32767, 31007}, {31007, 200}, {60, 50}, {50, -11}, {-10, -11}, {-11, -32768}};
	for (const auto &c : cases)
		EXPECT_EQ(gen.getNextTransitionY(c.y), c.next) << c.y;
}

TEST(Biome, ChunkNoiseMatchesPointNoise)
{
	BiomeManager mgr(nullptr);
	BiomeParamsOriginal params;
	params.seed = -77;
	BiomeGenOriginal gen(&mgr, &params, CHUNK);
	const v3s16 pmin(-32, -32, 48);
	gen.calcBiomeNoise(pmin);
	for (s16 z = 0; z < 80; z += 7)
		for (s16 x = 0; x < 80; x += 3) {
			const v3s16 p(pmin.X + x, 0, pmin.Z + z);
			ASSERT_NEAR(gen.heatmap[z * 80 + x], gen.calcHeatAtPoint(p), 1e-4);
			ASSERT_NEAR(gen.humidmap[z * 80 + x], gen.calcHumidityAtPoint(p), 1e-4);
		}
}

TEST(Biome, ClearKeepsDefaultAndCloneKeepsAll)
{
	// Only resolved biomes can be cloned.
	vxtest::TestGameDef game;
	BiomeManager mgr(&game);
	Biome *x = mgr.create(BIOMETYPE_NORMAL);
	x->name = "x";
	game.ndef()->pendNodeResolve(x);
	const u32 h = mgr.add(x);
	game.ndef()->runNodeResolveCallbacks();
	std::unique_ptr<BiomeManager> copy(mgr.clone());
	EXPECT_EQ(copy->getNumObjects(), 2u);
	EXPECT_EQ(copy->get(h)->name, "x");
	mgr.clear();
	EXPECT_EQ(mgr.getNumObjects(), 1u);
	EXPECT_EQ(mgr.getRaw(0)->name, "default");
	EXPECT_EQ(mgr.get(h), nullptr);
}

TEST(Biome, NodeNamesFallBackToAliasesThenDefaults)
{
	vxtest::TestGameDef game;
	const content_t stone = game.node("test:stone");
	const content_t water = game.node("test:water");
	game.idef()->registerAlias("mapgen_stone", "test:stone");
	game.idef()->registerAlias("game:dirt", "test:water");
	game.ndef()->updateAliases(game.idef());

	BiomeManager mgr(&game);
	Biome *b = mgr.create(BIOMETYPE_NORMAL);
	b->name = "custom";
	b->m_node_names = {"game:dirt", "no:such", "no:such", "no:such", "no:such",
			"no:such", "no:such", "no:such", "no:such", "no:such", "no:such", "no:such"};
	b->m_list_sizes = {1};
	game.ndef()->pendNodeResolve(b);
	mgr.add(b);
	game.ndef()->runNodeResolveCallbacks();

	const Biome *d = static_cast<const Biome *>(mgr.getRaw(0));
	EXPECT_EQ(d->node_top, stone);
	EXPECT_EQ(d->node_water, CONTENT_AIR); // no water alias in this game
	EXPECT_EQ(d->node_dust, CONTENT_IGNORE);

	EXPECT_EQ(b->node_top, water);
	EXPECT_EQ(b->node_filler, stone); // through the alias
	EXPECT_EQ(b->node_water, CONTENT_AIR);
	EXPECT_EQ(b->node_river_water, CONTENT_AIR);
	EXPECT_EQ(b->node_riverbed, stone);
	EXPECT_EQ(b->node_dust, CONTENT_IGNORE);
	EXPECT_TRUE(b->node_cave_liquid.empty());
	EXPECT_EQ(b->node_dungeon_stair, CONTENT_IGNORE);
}

TEST(Biome, ParamsReadGroupsAndKeepDefaults)
{
	Settings s;
	s.set("mg_biome_np_heat", "10, 20, (30, 40, 50), 6, 2, 0.25, 3.0");
	BiomeParamsOriginal p;
	p.readParams(&s);
	EXPECT_FLOAT_EQ(p.np_heat.offset, 10);
	EXPECT_FLOAT_EQ(p.np_heat.spread.Z, 50);
	EXPECT_EQ(p.np_humidity.seed, 842);
	EXPECT_EQ(p.np_humidity_blend.seed, 90003);
	Settings out;
	p.writeParams(&out);
	BiomeParamsOriginal back;
	back.readParams(&out);
	EXPECT_EQ(back.np_heat.octaves, 2);
	EXPECT_FLOAT_EQ(back.np_heat_blend.scale, 1.5f);
}
