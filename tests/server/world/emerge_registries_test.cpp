#include <gtest/gtest.h>

#include "base/system/log.h"
#include "mapgen/decoration.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "server/world/emerge.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"

namespace
{

constexpr const char *k_after_init = "Writable managers can only be returned before mapgen init";

// A manager whose node registration has ended, with generators made on
// demand.
struct Registries
{
	Registries()
	{
		g_settings->set("num_emerge_threads", "2");
		stone = game.node("test:stone");
		coal = game.node("test:coal");
		emerge = std::make_unique<EmergeManager>(game.getNodeDefManager());
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
	}
	void init()
	{
		params.mgtype = MAPGEN_SINGLENODE;
		emerge->initMapgens(&params);
	}
	OreScatter *coalOre()
	{
		auto *ore = new OreScatter;
		ore->name = "coal";
		ore->ore_content = coal;
		ore->wherein_content = {stone};
		ore->clust_scarcity = 27;
		ore->clust_num_ores = 3;
		ore->clust_size = 2;
		ore->y_min = -100;
		ore->y_max = 100;
		ore->reset(true);
		return ore;
	}
	DecoSchematic *schematicDeco(Schematic *s)
	{
		auto *d = new DecoSchematic;
		d->name = "hut";
		d->schematic = s;
		d->biomes = {0};
		d->reset(true);
		return d;
	}
	static Schematic *schematic()
	{
		auto *s = new Schematic;
		s->name = "hut";
		s->size = v3s16(1, 1, 1);
		s->data = std::make_unique<MapNode[]>(1);
		s->yslice_prob = std::make_unique<u8[]>(1);
		s->reset(true);
		return s;
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	content_t stone, coal;
	MapgenSinglenodeParams params;
	std::unique_ptr<EmergeManager> emerge;
};

} // namespace

TEST(EmergeRegistries, EveryThreadGetsItsOwnCloneOfWhatWasRegistered)
{
	Registries r;
	ASSERT_NE(r.emerge->getWritableOreManager()->add(r.coalOre()), OBJDEF_INVALID_HANDLE);
	Schematic *s = Registries::schematic();
	r.emerge->getWritableSchematicManager()->add(s);
	r.emerge->getWritableDecorationManager()->add(r.schematicDeco(s));
	r.init();
	ASSERT_EQ(r.emerge->getThreadCount(), 2u);
	ASSERT_NE(r.emerge->getBiomeGen(), nullptr);

	EmergeParams *ep[2];
	for (size_t i = 0; i < 2; i++) {
		ep[i] = r.emerge->getMapgen(i)->emerge_params;
		ASSERT_NE(ep[i]->oremgr, nullptr);
		const auto *ore = static_cast<const OreScatter *>(ep[i]->oremgr->getByName("coal"));
		ASSERT_NE(ore, nullptr);
		EXPECT_EQ(ore->ore_content, r.coal);
		EXPECT_EQ(ep[i]->biomemgr->getNumObjects(), 1u); // the default biome
		ASSERT_EQ(ep[i]->decomgr->getNumObjects(), 1u);
		const auto *deco = static_cast<const DecoSchematic *>(ep[i]->decomgr->getRaw(0));
		// Each thread's decoration carries a schematic of its own.
		ASSERT_NE(deco->schematic, nullptr);
		EXPECT_NE(deco->schematic, s);
		EXPECT_TRUE(deco->owns_schematic);
		EXPECT_NE(ep[i]->biomegen, nullptr);
	}
	// Distinct objects with equal content.
	EXPECT_NE(ep[0]->oremgr.get(), ep[1]->oremgr.get());
	EXPECT_NE(ep[0]->oremgr->getRaw(0), ep[1]->oremgr->getRaw(0));
	EXPECT_NE(ep[0]->oremgr->getRaw(0), r.emerge->getOreManager()->getRaw(0));
	EXPECT_EQ(ep[0]->oremgr->getRaw(0)->handle, ep[1]->oremgr->getRaw(0)->handle);
	EXPECT_NE(static_cast<const DecoSchematic *>(ep[0]->decomgr->getRaw(0))->schematic,
			static_cast<const DecoSchematic *>(ep[1]->decomgr->getRaw(0))->schematic);
	EXPECT_NE(ep[0]->biomegen.get(), ep[1]->biomegen.get());
}

TEST(EmergeRegistries, ClearingUnlinksTheDecorationsThatReferToIt)
{
	Registries r;
	Schematic *s = Registries::schematic();
	r.emerge->getWritableSchematicManager()->add(s);
	DecoSchematic *deco = r.schematicDeco(s);
	r.emerge->getWritableDecorationManager()->add(deco);
	// An owned copy belongs to the decoration and survives the clear.
	DecoSchematic *owner = r.schematicDeco(Registries::schematic());
	owner->name = "own";
	owner->owns_schematic = true;
	r.emerge->getWritableDecorationManager()->add(owner);

	r.emerge->getWritableBiomeManager()->clear();
	EXPECT_TRUE(deco->biomes.empty());
	EXPECT_EQ(deco->schematic, s);

	r.emerge->getWritableSchematicManager()->clear();
	EXPECT_EQ(deco->schematic, nullptr);
	EXPECT_NE(owner->schematic, nullptr);
	EXPECT_EQ(r.emerge->getSchematicManager()->getNumObjects(), 0u);
}

TEST(EmergeRegistriesDeathTest, WritableAccessAfterInitEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct Case
	{
		const char *name;
		void (*call)(EmergeManager &);
	};
	const Case cases[] = {
		{"ores", [](EmergeManager &em) { em.getWritableOreManager(); }},
		{"decorations", [](EmergeManager &em) { em.getWritableDecorationManager(); }},
		{"biomes", [](EmergeManager &em) { em.getWritableBiomeManager(); }},
		{"schematics", [](EmergeManager &em) { em.getWritableSchematicManager(); }},
		{"clearing biomes",
				[](EmergeManager &em) {
					const_cast<BiomeManager *>(em.getBiomeManager())->clear();
				}},
		{"clearing schematics",
				[](EmergeManager &em) {
					const_cast<SchematicManager *>(em.getSchematicManager())->clear();
				}},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		Registries r;
		r.init();
		EXPECT_DEATH(
				{
					g_logger.addOutput(&stderr_output, LL_ERROR);
					tc.call(*r.emerge);
				},
				k_after_init);
		// Reading stays allowed.
		EXPECT_NE(r.emerge->getOreManager(), nullptr);
	}
}
