// Liquid flow over a small set of test nodes: ranges, renewal, viscosity,
// unloaded neighbours, flooding vetoed by the game, the callbacks, the
// step bound, the purge rule and rollback records.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "storage/rollback.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_map_fixture.h"
#include "tests/support/temp_dir.h"
#include "world/block/mapblock.h"
#include "world/map/rollback_interface.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr u8 FLOW_DOWN = 0x08;

struct LiquidParams
{
	u8 range = 8;
	u8 viscosity = 0;
	bool renewable = true;
};

// One block of air over a stone floor (y 0), with a liquid, a plant that
// liquid floods and a node that floats.
class LiquidWorld
{
public:
	explicit LiquidWorld(LiquidParams lp = {}) : world("dummy"), env(&script)
	{
		stone = world.game.node("test:stone");
		source = world.game.node(liquid("test:water_source", LIQUID_SOURCE, lp));
		flowing = world.game.node(liquid("test:water_flowing", LIQUID_FLOWING, lp));

		ContentFeatures plant_def;
		plant_def.name = "test:plant";
		plant_def.floodable = true;
		plant_def.walkable = false;
		plant = world.game.node(std::move(plant_def));

		ContentFeatures lily_def;
		lily_def.name = "test:lily";
		lily_def.groups = {{"float", 1}};
		lily = world.game.node(std::move(lily_def));

		world.game.ndef()->resolveCrossrefs();
		map = &world.open();
		MapBlock *block = map->emergeBlock(v3s16(0, 0, 0), true);
		vxtest::fill(*block, MapNode(CONTENT_AIR));
		for (s16 z = 0; z < 16; z++)
		for (s16 x = 0; x < 16; x++)
			block->setNode(v3s16(x, 0, z), MapNode(stone));
	}

	static ContentFeatures liquid(const char *name, LiquidType type, const LiquidParams &lp)
	{
		ContentFeatures f;
		f.name = name;
		f.liquidtype = type;
		f.liquid_alternative_source = "test:water_source";
		f.liquid_alternative_flowing = "test:water_flowing";
		f.liquid_range = lp.range;
		f.liquid_viscosity = lp.viscosity;
		f.liquid_renewable = lp.renewable;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.walkable = false;
		return f;
	}

	MapNode get(v3s16 p) { return map->getNode(p); }
	// Content and param2: light is not what these tests are about.
	std::pair<content_t, u8> at(v3s16 p)
	{
		const MapNode n = map->getNode(p);
		return {n.getContent(), n.param2};
	}
	std::pair<content_t, u8> flowing_at(u8 level, bool down = false)
	{
		return {flowing, (u8)(level | (down ? FLOW_DOWN : 0))};
	}
	void set(v3s16 p, MapNode n) { map->setNode(p, n); }
	MapNode flow(u8 level, bool down = false)
	{
		return MapNode(flowing, 0, (u8)(level | (down ? FLOW_DOWN : 0)));
	}

	void step(u32 max)
	{
		map->transformLiquidsLocal(modified, queue, &env, max);
	}
	// Until nothing is left to evaluate.
	void settle()
	{
		for (int i = 0; i < 1000 && !queue.empty(); i++)
			step(1000);
		ASSERT_TRUE(queue.empty());
	}
	std::vector<v3s16> queued()
	{
		std::vector<v3s16> out;
		UniqueQueue<v3s16> copy = queue;
		while (!copy.empty())
			out.push_back(copy.pop_front());
		return out;
	}

	vxtest::ServerMapWorld world;
	vxtest::RecordingScripting script;
	vxtest::TestServerEnvironment env;
	ServerMap *map = nullptr;
	UniqueQueue<v3s16> queue;
	std::map<v3s16, MapBlock *> modified;
	content_t stone, source, flowing, plant, lily;
};

} // namespace

TEST(LiquidFlow, SourceKeepsItselfAndQueuesItsSidesNotAbove)
{
	LiquidWorld w;
	const v3s16 p(8, 1, 8);
	w.set(p, MapNode(w.source));
	w.queue.push_back(p);
	w.step(1);
	EXPECT_EQ(w.get(p).getContent(), w.source);
	EXPECT_EQ(w.queued(), (std::vector<v3s16>{v3s16(8, 1, 9), v3s16(9, 1, 8),
			v3s16(8, 1, 7), v3s16(7, 1, 8)}));
	w.step(4);
	for (const v3s16 &side : {v3s16(8, 1, 9), v3s16(9, 1, 8), v3s16(8, 1, 7), v3s16(7, 1, 8)})
		EXPECT_EQ(w.at(side), w.flowing_at(7)) << side.X << "," << side.Z;
	EXPECT_EQ(w.get(v3s16(8, 2, 8)).getContent(), CONTENT_AIR);
}

TEST(LiquidFlow, RangeBoundsHowFarAFlowReaches)
{
	for (u8 range : {0, 1, 3, 8}) {
		SCOPED_TRACE((int)range);
		LiquidWorld w({range});
		w.set(v3s16(8, 1, 8), MapNode(w.source));
		w.queue.push_back(v3s16(8, 1, 8));
		w.settle();
		for (s16 d = 1; d <= 8; d++) {
			const auto n = w.at(v3s16(8 - d, 1, 8));
			if (d <= range)
				EXPECT_EQ(n, w.flowing_at(8 - d)) << "distance " << d;
			else
				EXPECT_EQ(n.first, CONTENT_AIR) << "distance " << d;
		}
		EXPECT_EQ(w.script.transformed.empty(), false);
	}
}

TEST(LiquidFlow, TwoSourcesRenewARenewableFlowBetweenThem)
{
	struct Case
	{
		bool renewable;
		bool second_source_below;
		bool becomes_source;
	};
	const Case cases[] = {
		{true, false, true},
		{false, false, false},
		{true, true, false}, // a source below does not count
	};
	for (const Case &c : cases) {
		LiquidWorld w({8, 0, c.renewable});
		const v3s16 p(8, 2, 8);
		w.set(v3s16(8, 1, 8), MapNode(w.stone));
		w.set(v3s16(7, 2, 8), MapNode(w.source));
		w.set(c.second_source_below ? v3s16(8, 1, 8) : v3s16(9, 2, 8), MapNode(w.source));
		w.set(p, w.flow(7));
		w.queue.push_back(p);
		w.step(1);
		EXPECT_EQ(w.get(p).getContent(), c.becomes_source ? w.source : w.flowing)
				<< c.renewable << c.second_source_below;
	}
}

TEST(LiquidFlow, FlowWithoutSourceDriesAndQueuesEveryFlowAround)
{
	LiquidWorld w({3});
	const v3s16 p(8, 1, 8);
	w.set(p, w.flow(6));
	w.set(v3s16(9, 1, 8), w.flow(2));
	w.set(v3s16(8, 2, 8), MapNode(w.lily));
	w.set(v3s16(8, 2, 9), MapNode(w.stone));
	w.queue.push_back(p);
	w.step(1);
	EXPECT_EQ(w.get(p).getContent(), CONTENT_AIR);
	// The flow beside; the air around was queued by the liquid itself.
	const auto q = w.queued();
	EXPECT_NE(std::find(q.begin(), q.end(), v3s16(9, 1, 8)), q.end());
	EXPECT_EQ(w.script.falling_checks, std::vector<v3s16>{p}) << "the lily above";
	ASSERT_EQ(w.script.transformed.size(), 1u);
	ASSERT_EQ(w.script.transformed[0].size(), 1u);
	EXPECT_EQ(w.script.transformed[0][0].first, p);
	EXPECT_EQ(w.script.transformed[0][0].second, w.flow(6));
	EXPECT_EQ(w.modified.count(v3s16(0, 0, 0)), 1u);
}

TEST(LiquidFlow, ViscousLiquidMovesAFewLevelsAtATime)
{
	struct Case
	{
		u8 level;
		u8 expected;
		bool reflows;
	};
	const Case cases[] = {
		{2, 3, true},  // 2 + (7 - 2) / 3
		{6, 7, false}, // one step reaches the level
	};
	for (const Case &c : cases) {
		SCOPED_TRACE((int)c.level);
		LiquidWorld w({8, 3});
		const v3s16 p(8, 1, 8);
		for (const v3s16 &d : {v3s16(1, 0, 0), v3s16(-1, 0, 0), v3s16(0, 0, 1),
				v3s16(0, 0, -1)})
			w.set(p + d, MapNode(w.stone));
		w.set(p + v3s16(0, 1, 0), w.flow(7));
		w.set(p, w.flow(c.level));
		w.queue.push_back(p);
		w.step(1);
		EXPECT_EQ(w.at(p), w.flowing_at(c.expected));
		EXPECT_EQ(w.queued(), c.reflows ? std::vector<v3s16>{p} : std::vector<v3s16>{});
	}
}

TEST(LiquidFlow, UnloadedBlockBelowMakesAFlowFallAndKeepsItFromSpreading)
{
	LiquidWorld w;
	const v3s16 p(8, 0, 8);
	w.set(p, MapNode(CONTENT_AIR));
	w.set(v3s16(7, 0, 8), MapNode(w.source));
	w.set(v3s16(9, 0, 8), MapNode(CONTENT_AIR));
	w.queue.push_back(p);
	w.settle();
	EXPECT_EQ(w.at(p), w.flowing_at(7, true));
	EXPECT_EQ(w.get(v3s16(9, 0, 8)).getContent(), CONTENT_AIR);
}

TEST(LiquidFlow, UnloadedNeighbourBesideKeepsALiquidAsItIs)
{
	LiquidWorld w;
	const v3s16 p(0, 1, 8); // x -1 is not loaded
	w.set(p, w.flow(4));
	w.queue.push_back(p);
	w.step(1);
	EXPECT_EQ(w.at(p), w.flowing_at(4));
}

TEST(LiquidFlow, GameMayVetoFloodingAPlant)
{
	for (bool veto : {true, false}) {
		SCOPED_TRACE(veto);
		LiquidWorld w;
		const v3s16 p(9, 1, 8);
		w.set(v3s16(8, 1, 8), MapNode(w.source));
		w.set(p, MapNode(w.plant, 0x33, 0xA0));
		if (veto)
			w.script.veto.insert(p);
		w.queue.push_back(p);
		w.step(1);
		ASSERT_EQ(w.script.floods.size(), 1u);
		EXPECT_EQ(w.script.floods[0].old_node, MapNode(w.plant, 0x33, 0xA0));
		// The level bits replace the old param2; param1 is still the old one.
		EXPECT_EQ(w.script.floods[0].new_node, MapNode(w.flowing, 0x33, 0x07));
		if (veto) {
			EXPECT_EQ(w.get(p).getContent(), w.plant);
			EXPECT_TRUE(w.script.transformed[0].empty());
		} else {
			EXPECT_EQ(w.get(p).getContent(), w.flowing);
			EXPECT_EQ(w.get(p).param2 & 0x0F, 7);
		}
	}
}

TEST(LiquidFlow, NothingToDoStillTellsTheGame)
{
	LiquidWorld w;
	w.step(100);
	w.queue.push_back(v3s16(3, 3, 3));
	w.step(0);
	ASSERT_EQ(w.script.transformed.size(), 2u);
	EXPECT_TRUE(w.script.transformed[0].empty());
	EXPECT_TRUE(w.script.transformed[1].empty());
	EXPECT_EQ(w.queue.size(), 1u);
}

TEST(LiquidFlow, AServerStepTakesOnlyWhatWasQueuedWhenItBegan)
{
	LiquidWorld w;
	w.set(v3s16(8, 1, 8), MapNode(w.source));
	w.map->transforming_liquid_add(v3s16(8, 1, 8));
	std::map<v3s16, MapBlock *> modified;
	w.map->transformLiquids(modified, &w.env);
	EXPECT_EQ(w.map->transforming_liquid_size(), 4u);
	g_settings->set("liquid_loop_max", "2");
	w.map->transformLiquids(modified, &w.env);
	EXPECT_EQ(w.at(v3s16(8, 1, 9)), w.flowing_at(7));
	EXPECT_EQ(w.at(v3s16(9, 1, 8)), w.flowing_at(7));
	EXPECT_EQ(w.get(v3s16(8, 1, 7)).getContent(), CONTENT_AIR);
}

TEST(LiquidFlow, QueueGrowingPastThePurgeTimeIsCutBack)
{
	for (const char *purge : {"0", "1"}) {
		SCOPED_TRACE(purge);
		LiquidWorld w;
		g_settings->set("liquid_queue_purge_time", purge);
		g_settings->set("liquid_loop_max", "1");
		w.set(v3s16(8, 1, 8), MapNode(w.source));
		w.map->transforming_liquid_add(v3s16(8, 1, 8));
		std::map<v3s16, MapBlock *> modified;
		w.map->transformLiquids(modified, &w.env);
		w.map->transformLiquids(modified, &w.env);
		// Off, time does not count.
		if (std::string(purge) != "0")
			std::this_thread::sleep_for(std::chrono::milliseconds(1100));
		vxtest::LogCapture info(LL_INFO);
		const size_t before = w.map->transforming_liquid_size();
		w.map->transformLiquids(modified, &w.env);
		if (std::string(purge) == "0") {
			EXPECT_GT(w.map->transforming_liquid_size(), before - 1);
			EXPECT_TRUE(info.lines().empty());
		} else {
			EXPECT_EQ(w.map->transforming_liquid_size(), 1u);
			const auto lines = info.lines();
			ASSERT_EQ(lines.size(), 1u);
			EXPECT_EQ(lines[0].rfind("transformLiquids(): DUMPING ", 0), 0u) << lines[0];
		}
	}
}

TEST(LiquidFlow, BadDefinitionsStayBounded)
{
	for (const LiquidParams &lp : {LiquidParams{0, 0, true}, LiquidParams{8, 255, true},
				LiquidParams{255, 0, false}}) {
		LiquidWorld w(lp);
		w.set(v3s16(8, 1, 8), MapNode(w.source));
		w.set(v3s16(8, 3, 8), w.flow(2));
		w.queue.push_back(v3s16(8, 1, 8));
		w.queue.push_back(v3s16(8, 3, 8));
		w.settle();
	}

	// Sources whose forms name a node that is no liquid, or no node: they
	// stay, and "not loaded" (ignore) is never written into the map.
	struct Odd
	{
		const char *flowing;
		const char *source;
	};
	for (const Odd &o : {Odd{"test:stone", "test:nothing"}, Odd{"", ""},
				Odd{"test:nothing", "test:odd_source"}}) {
		SCOPED_TRACE(o.flowing);
		LiquidWorld w;
		ContentFeatures odd = LiquidWorld::liquid("test:odd_source", LIQUID_SOURCE, {});
		odd.liquid_alternative_flowing = o.flowing;
		odd.liquid_alternative_source = o.source;
		const content_t odd_id = w.world.game.node(std::move(odd));
		w.world.game.ndef()->resolveCrossrefs();
		w.set(v3s16(4, 1, 4), MapNode(odd_id));
		w.queue.push_back(v3s16(4, 1, 4));
		vxtest::LogCapture errors(LL_ERROR);
		for (int i = 0; i < 10; i++)
			w.step(100);
		EXPECT_LE(w.queue.size(), 100u);
		EXPECT_EQ(w.at(v3s16(4, 1, 4)).first, odd_id);
		EXPECT_EQ(errors.lines(), std::vector<std::string>{});
		// Nothing is reported as changed that did not change.
		for (const auto &changes : w.script.transformed) {
			for (const auto &[p, old_node] : changes)
				EXPECT_NE(w.at(p).first, old_node.getContent()) << p;
		}
	}
}

namespace
{

class SuspectingRollback : public vxtest::RecordingRollbackManager
{
public:
	std::string getSuspect(v3s16, float, float) override { return "sam"; }
	void reportAction(const RollbackAction &action) override
	{
		RecordingRollbackManager::reportAction(action);
		actors.push_back({getActor(), isActorGuess()});
	}
	std::vector<std::pair<std::string, bool>> actors;
};

} // namespace

TEST(LiquidFlow, ChangesAreRecordedForTheSuspectedActor)
{
	LiquidWorld w;
	SuspectingRollback rollback;
	rollback.setActor("before", false);
	w.world.game.rollback = &rollback;
	w.set(v3s16(8, 1, 8), MapNode(w.source));
	w.queue.push_back(v3s16(9, 1, 8));
	w.step(1);
	ASSERT_EQ(rollback.actions.size(), 1u);
	EXPECT_EQ(rollback.actions[0].type, RollbackAction::TYPE_SET_NODE);
	EXPECT_EQ(rollback.actions[0].p, v3s16(9, 1, 8));
	EXPECT_EQ(rollback.actions[0].n_old.name, "air");
	EXPECT_EQ(rollback.actions[0].n_new.name, "test:water_flowing");
	EXPECT_EQ(rollback.actors,
			(std::vector<std::pair<std::string, bool>>{{"sam", true}}));
	EXPECT_EQ(rollback.getActor(), "before");
	w.world.game.rollback = nullptr;
}

TEST(LiquidFlow, TheRecorderGuessesWhoseWaterFlowed)
{
	LiquidWorld w;
	vxtest::TempDir dir;
	RollbackManager rollback(dir.path(), &w.world.game, [] { return s64(500); });
	w.world.game.rollback = &rollback;
	{
		// The player pours the source; the flow a moment later is theirs too.
		RollbackScopeActor scope(&rollback, "player:ann");
		w.map->addNodeWithEvent(v3s16(8, 1, 8), MapNode(w.source));
	}
	w.queue.push_back(v3s16(9, 1, 8));
	w.step(1);
	std::vector<std::string> got;
	for (const RollbackAction &a : rollback.getRevertActions("", 10))
		got.push_back(a.actor + (a.actor_is_guess ? " guessed " : " ") + a.toString());
	EXPECT_EQ(got, (std::vector<std::string>{
			"player:ann guessed set_node (9,1,8): air, 0, 0 -> test:water_flowing, 0, 7",
			"player:ann set_node (8,1,8): air, 0, 0 -> test:water_source, 0, 0"}));
	w.world.game.rollback = nullptr;
}
