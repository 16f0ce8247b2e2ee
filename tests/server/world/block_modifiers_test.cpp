// Active block modifiers over real blocks of a server map: the starting
// timers, the due list with its interval timers and chances, the object
// counts, the per-block pass with its y range, neighbours, content cache
// and stops, and the environment's pass over its active blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "base/math/numeric.h"
#include "tests/server/world/block_modifier_doubles.h"
#include "world/block/mapblock.h"
#include "world/block/staticobject.h"

using vxtest::ModifierWorld;
using vxtest::TestABM;

namespace
{

// Modifiers with their timers (started at 0), as the environment keeps
// them.
struct AbmList
{
	TestABM *add(std::vector<std::string> contents)
	{
		owned.push_back(std::make_unique<TestABM>(std::move(contents)));
		states.emplace_back(owned.back().get());
		states.back().interval_timer = 0.0f;
		return owned.back().get();
	}

	std::vector<std::unique_ptr<TestABM>> owned;
	std::vector<ABMWithState> states;
};

// One pass without timers over one block; returns {scanned, run, cached}.
struct PassCounts
{
	int scanned = 0, run = 0, cached = 0;
};
PassCounts applyOnce(ABMHandler &handler, MapBlock *block)
{
	PassCounts c;
	handler.apply(block, c.scanned, c.run, c.cached);
	return c;
}

// Stores an object in a block as the environment does for an active one.
void storeActiveObject(MapBlock *block, u16 id)
{
	StaticObject s;
	block->m_static_objects.insert(id, s);
}

} // namespace

/*
	Timers and the due list
*/

TEST(BlockModifiers, StartTimersSpreadOverAboutHalfAnInterval)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct
	{
		float interval;
		int low, high;
	} cases[] = {
		{1.5f, 0, 0}, // both bounds truncate to 0
		{0.0f, 0, 0}, {-5.0f, 0, 0}, {nan, 0, 0}, // taken as a millisecond
		{3.0f, -1, 1},
		{200.0f, -60, 60},
		{1e9f, -60, 60},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.interval);
		TestABM abm({"test:stone"});
		abm.interval = c.interval;
		std::set<int> seen;
		for (u64 seed = 0; seed < 3000; ++seed) {
			mysrand(seed);
			const float t = ABMWithState(&abm).interval_timer;
			ASSERT_EQ(t, std::floor(t));
			ASSERT_GE(t, c.low);
			ASSERT_LE(t, c.high);
			seen.insert(static_cast<int>(t));
		}
		// Every whole second of the range comes up.
		EXPECT_EQ(seen.size(), static_cast<size_t>(c.high - c.low + 1));
		// The same seed gives the same timer.
		mysrand(7);
		const float first = ABMWithState(&abm).interval_timer;
		mysrand(7);
		EXPECT_EQ(ABMWithState(&abm).interval_timer, first);
	}
}

TEST(BlockModifiers, TimersMakeAnAbmDueOncePerInterval)
{
	ModifierWorld w;
	AbmList list;
	TestABM *abm = list.add({"test:stone"});
	abm->interval = 10.0f;
	list.states[0].interval_timer = -5.0f;

	std::vector<int> due_calls;
	for (int call = 1; call <= 36; ++call) {
		ABMHandler handler(list.states, 1.0f, w.env.get(), true);
		if (handler.getABMs(w.stone))
			due_calls.push_back(call);
	}
	EXPECT_EQ(due_calls, (std::vector<int>{15, 25, 35}));

	// A long wait gives one pass; the rest stays in the timer.
	list.states[0].interval_timer = 0.0f;
	{
		ABMHandler handler(list.states, 35.0f, w.env.get(), true);
		EXPECT_NE(handler.getABMs(w.stone), nullptr);
	}
	EXPECT_FLOAT_EQ(list.states[0].interval_timer, 25.0f);
}

TEST(BlockModifiers, UnderAMillisecondNothingIsDue)
{
	ModifierWorld w;
	MapBlock *block = w.block({0, 0, 0}, w.stone);
	AbmList list;
	list.add({"test:stone"});
	list.states[0].interval_timer = 5.0f;

	for (float dtime : {0.0f, 0.0009f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
		SCOPED_TRACE(dtime);
		ABMHandler handler(list.states, dtime, w.env.get(), true);
		EXPECT_TRUE(handler.empty());
		const PassCounts c = applyOnce(handler, block);
		EXPECT_EQ(c.scanned + c.run + c.cached, 0);
		EXPECT_FLOAT_EQ(list.states[0].interval_timer, 5.0f);
	}
	EXPECT_TRUE(list.owned[0]->calls.empty());
	EXPECT_TRUE(block->m_contents.empty());
}

TEST(BlockModifiers, EffectiveChanceFollowsCatchUp)
{
	const u32 top = 0xFFFFFFFFu;
	const struct
	{
		const char *name;
		u32 chance;
		bool catch_up, use_timers;
		float intervals; // elapsed time in intervals of 3 s
		u32 expected;
	} cases[] = {
		{"0 acts as 1", 0, false, false, 1.0f, 1},
		{"3 intervals: 10 becomes 3", 10, true, false, 3.0f, 3},
		{"3 intervals: 2 becomes 1, not 0", 2, true, false, 3.0f, 1},
		{"a third of an interval: 10 becomes 30", 10, true, false, 1.0f / 3.0f, 30},
		{"with timers a pass is one interval", 10, true, true, 3.0f, 10},
		{"without catch-up unchanged", 10, false, false, 3.0f, 10},
		{"the largest chance stays the largest", top, true, false, 1.0f / 3.0f, top},
	};
	ModifierWorld w;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		AbmList list;
		TestABM *abm = list.add({"test:stone"});
		abm->interval = 3.0f;
		abm->chance = c.chance;
		abm->catch_up = c.catch_up;
		ABMHandler handler(list.states, c.intervals * 3.0f, w.env.get(), c.use_timers);
		const std::vector<ActiveABM> *due = handler.getABMs(w.stone);
		ASSERT_NE(due, nullptr);
		ASSERT_EQ(due->size(), 1u);
		EXPECT_EQ(due->front().chance, c.expected);
	}
}

TEST(BlockModifiers, ChanceEightActsOnAnEighthOfTheNodes)
{
	ModifierWorld w;
	MapBlock *block = w.block({0, 0, 0}, w.stone);
	AbmList list;
	TestABM *abm = list.add({"test:stone"});
	abm->chance = 8;

	mysrand(12345);
	const int passes = 200;
	for (int i = 0; i < passes; ++i) {
		ABMHandler handler(list.states, 1.0f, w.env.get(), false);
		applyOnce(handler, block);
	}
	// 4096 draws of 1/8 per pass: mean 512, standard deviation of the
	// mean of 200 passes sqrt(4096 * 1/8 * 7/8 / 200).
	const double mean = static_cast<double>(abm->calls.size()) / passes;
	const double sd_of_mean = std::sqrt(4096.0 * (1.0 / 8) * (7.0 / 8) / passes);
	EXPECT_NEAR(mean, 512.0, 3 * sd_of_mean);
	EXPECT_EQ(abm->short_calls, static_cast<int>(abm->calls.size()));
}

/*
	Object counts
*/

TEST(BlockModifiers, ObjectCountsExtrapolateMissingBlocks)
{
	const struct
	{
		const char *name;
		int present_neighbours; // of the 26, in a fixed order
		int stored_each, active_each;
		u32 own, wider;
	} cases[] = {
		{"all 27 present", 26, 1, 1, 1, 54},
		{"9 missing: wider x 27 / 18", 17, 2, 0, 0, 36 * 27 / 18},
		{"only the block itself", 0, 2, 1, 1, 3 + 26 * 3},
		{"no objects anywhere", 10, 0, 0, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ModifierWorld w;
		std::vector<MapBlock *> blocks{w.block({0, 0, 0})};
		int added = 0;
		for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 1; y++)
		for (s16 z = -1; z <= 1; z++) {
			if ((x || y || z) && added < c.present_neighbours) {
				blocks.push_back(w.block({x, y, z}));
				added++;
			}
		}
		u16 next_id = 1;
		for (MapBlock *b : blocks) {
			for (int i = 0; i < c.stored_each; i++)
				b->m_static_objects.insert(0, StaticObject());
			for (int i = 0; i < c.active_each; i++)
				storeActiveObject(b, next_id++);
		}
		u32 wider = 12345;
		EXPECT_EQ(ABMHandler::countObjects(blocks[0], &w.map(), wider), c.own);
		EXPECT_EQ(wider, c.wider);
	}
}

/*
	One block
*/

TEST(BlockModifiers, YRangeAndNeighboursDecideWhichNodesAreActedOn)
{
	struct Placed
	{
		v3s16 pos;
		const char *node;
	};
	const struct
	{
		const char *name;
		std::vector<Placed> nodes; // in block (0, 0, 0) of air; block (1, 0, 0) also
		bool east_block_loaded;
		std::vector<std::string> neighbors, without;
		s16 min_y, max_y;
		std::vector<v3s16> acted_on;
	} cases[] = {
		{"a node at max_y acts, at max_y + 1 not",
				{{{1, 5, 1}, "test:stone"}, {{1, 6, 1}, "test:stone"}}, false, {}, {}, -100, 5,
				{{1, 5, 1}}},
		{"a node at min_y acts, below not",
				{{{1, 4, 1}, "test:stone"}, {{1, 5, 1}, "test:stone"}}, false, {}, {}, 5, 100,
				{{1, 5, 1}}},
		{"min_y above max_y never acts", {{{1, 5, 1}, "test:stone"}}, false, {}, {}, 6, 5, {}},
		{"a required neighbour on a corner",
				{{{5, 5, 5}, "test:stone"}, {{6, 6, 6}, "test:water"}, {{1, 1, 1}, "test:stone"}},
				false, {"test:water"}, {}, -100, 100, {{5, 5, 5}}},
		{"a required neighbour in a block not in memory reads as ignore",
				{{{15, 5, 5}, "test:stone"}, {{16, 5, 5}, "test:water"}}, false, {"test:water"},
				{}, -100, 100, {}},
		{"the same neighbour in a loaded block",
				{{{15, 5, 5}, "test:stone"}, {{16, 5, 5}, "test:water"}}, true, {"test:water"},
				{}, -100, 100, {{15, 5, 5}}},
		{"ignore itself is what a missing block holds",
				{{{15, 5, 5}, "test:stone"}, {{5, 5, 5}, "test:stone"}}, false, {"ignore"}, {},
				-100, 100, {{15, 5, 5}}},
		{"an excluded neighbour skips",
				{{{5, 5, 5}, "test:stone"}, {{4, 4, 4}, "test:sand"}, {{9, 9, 9}, "test:stone"}},
				false, {}, {"test:sand"}, -100, 100, {{9, 9, 9}}},
		{"an excluded neighbour wins over a required one",
				{{{5, 5, 5}, "test:stone"}, {{4, 4, 4}, "test:water"}, {{6, 6, 6}, "test:sand"}},
				false, {"test:water"}, {"test:sand"}, -100, 100, {}},
		{"groups in both lists",
				{{{5, 5, 5}, "test:stone"}, {{5, 6, 5}, "test:water"}, {{9, 9, 9}, "test:stone"},
						{{9, 10, 9}, "test:water"}, {{9, 8, 9}, "test:lava"}},
				false, {"group:wet"}, {"group:hot"}, -100, 100, {{5, 5, 5}}},
		{"unknown neighbour names set no condition",
				{{{5, 5, 5}, "test:stone"}}, false, {"nosuch:node"}, {"group:nosuch"}, -100, 100,
				{{5, 5, 5}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ModifierWorld w;
		const NodeDefManager *ndef = w.world.game.getNodeDefManager();
		MapBlock *block = w.block({0, 0, 0});
		MapBlock *east = c.east_block_loaded ? w.block({1, 0, 0}) : nullptr;
		for (const Placed &p : c.nodes) {
			const MapNode n(ndef->getId(p.node));
			if (p.pos.X < 16)
				block->setNode(p.pos, n);
			else if (east)
				east->setNode(p.pos - v3s16(16, 0, 0), n);
		}
		AbmList list;
		TestABM *abm = list.add({"test:stone"});
		abm->neighbors = c.neighbors;
		abm->without = c.without;
		abm->min_y = c.min_y;
		abm->max_y = c.max_y;
		ABMHandler handler(list.states, 1.0f, w.env.get(), true);
		applyOnce(handler, block);
		EXPECT_EQ(abm->positions(), c.acted_on);
	}
}

TEST(BlockModifiers, ActionsShapeWhatLaterModifiersSee)
{
	const struct
	{
		const char *name;
		// What the first modifier does to the node it acts on: replace it
		// with air, or give it param2 7.
		bool replace;
		// What the second modifier then gets; none when it is not called.
		std::vector<u8> second_sees_param2;
	} cases[] = {
		{"a param2 change is seen by the next", false, {7}},
		{"a replaced node stops its later modifiers", true, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ModifierWorld w;
		MapBlock *block = w.block({0, 0, 0});
		block->setNode({3, 3, 3}, MapNode(w.stone));
		AbmList list;
		TestABM *first = list.add({"test:stone"});
		TestABM *second = list.add({"group:nosuch", "test:stone"});
		const MapNode replacement = c.replace ? MapNode(CONTENT_AIR) : MapNode(w.stone, 0, 7);
		first->action = [&](ServerEnvironment *env, v3s16 p, MapNode) {
			env->getServerMap().setNode(p, replacement);
		};
		ABMHandler handler(list.states, 1.0f, w.env.get(), true);
		const PassCounts counts = applyOnce(handler, block);
		EXPECT_EQ(first->calls.size(), 1u);
		std::vector<u8> seen;
		for (const TestABM::Call &call : second->calls)
			seen.push_back(call.node.param2);
		EXPECT_EQ(seen, c.second_sees_param2);
		EXPECT_EQ(counts.run, static_cast<int>(1 + seen.size()));
	}
}

TEST(BlockModifiers, ASpawnGivesTheNextTriggerNewCounts)
{
	ModifierWorld w;
	MapBlock *block = w.block({0, 0, 0});
	block->setNode({1, 1, 1}, MapNode(w.stone));
	block->setNode({2, 1, 1}, MapNode(w.stone));
	storeActiveObject(block, 500);

	AbmList list;
	TestABM *spawner = list.add({"test:stone"});
	TestABM *counter = list.add({"test:stone"});
	spawner->action = [&](ServerEnvironment *env, v3s16 p, MapNode) {
		if (spawner->calls.size() != 1)
			return;
		auto unit = std::make_unique<vxtest::TestUnit>(env, v3f(p.X, p.Y, p.Z) * 10.0f);
		const u16 id = env->addActiveObject(std::move(unit));
		ASSERT_NE(id, 0);
		// The environment keeps the new object's copy in its block.
		ASSERT_EQ(block->m_static_objects.getAllActive().count(id), 1u);
	};
	ABMHandler handler(list.states, 1.0f, w.env.get(), true);
	applyOnce(handler, block);

	ASSERT_EQ(spawner->calls.size(), 2u);
	ASSERT_EQ(counter->calls.size(), 2u);
	// The spawner saw the block before its spawn, the counter after it;
	// 26 of the 27 blocks are missing: wider = n + 26 n.
	EXPECT_EQ(spawner->calls[0].objects, 1u);
	EXPECT_EQ(spawner->calls[0].objects_wider, 27u);
	EXPECT_EQ(counter->calls[0].objects, 2u);
	EXPECT_EQ(counter->calls[0].objects_wider, 54u);
	EXPECT_EQ(spawner->calls[1].objects, 2u);
	EXPECT_EQ(w.env->m_added_objects, 0u);
}

TEST(BlockModifiers, AnOrphanedBlockStopsThePass)
{
	ModifierWorld w;
	MapBlock *block = w.block({0, 0, 0}, w.stone);
	AbmList list;
	TestABM *remover = list.add({"test:stone"});
	TestABM *later = list.add({"test:stone"});
	remover->action = [&](ServerEnvironment *, v3s16, MapNode) { w.detach(block); };
	ABMHandler handler(list.states, 1.0f, w.env.get(), true);
	const PassCounts counts = applyOnce(handler, block);
	EXPECT_EQ(remover->calls.size(), 1u);
	EXPECT_TRUE(later->calls.empty());
	EXPECT_EQ(counts.run, 1);
}

TEST(BlockModifiers, ContentCacheSkipsBlocksWithoutModifiers)
{
	ModifierWorld w;
	MapBlock *block = w.block({0, 0, 0}, w.sand);
	block->setNode({7, 7, 7}, MapNode(w.water));
	AbmList list;
	TestABM *abm = list.add({"test:stone"});
	ABMHandler handler(list.states, 1.0f, w.env.get(), false);

	// The first pass scans and learns the contents.
	PassCounts c = applyOnce(handler, block);
	EXPECT_EQ(c.scanned, 1);
	EXPECT_EQ(c.cached, 0);
	EXPECT_EQ(std::set<content_t>(block->m_contents.begin(), block->m_contents.end()),
			(std::set<content_t>{w.sand, w.water}));
	// Then the block is counted cached and not scanned.
	c = applyOnce(handler, block);
	EXPECT_EQ(c.scanned, 0);
	EXPECT_EQ(c.cached, 1);
	// A node change empties the cache: stone is found.
	block->setNode({1, 2, 3}, MapNode(w.stone));
	EXPECT_TRUE(block->m_contents.empty());
	c = applyOnce(handler, block);
	EXPECT_EQ(c.scanned, 1);
	EXPECT_EQ(abm->positions(), std::vector<v3s16>{v3s16(1, 2, 3)});
	// A cached block whose contents have a modifier is scanned.
	c = applyOnce(handler, block);
	EXPECT_EQ(c.scanned, 1);
	EXPECT_EQ(c.cached, 1);
}

TEST(BlockModifiers, ABlockOf65ContentsIsNeverCached)
{
	ModifierWorld w;
	MapBlock *block = w.block({0, 0, 0});
	for (int i = 0; i < 64; ++i) // with air: 65 contents
		block->setNode({static_cast<s16>(i % 16), static_cast<s16>(i / 16), 0},
				MapNode(w.world.game.node("test:n" + std::to_string(i))));
	AbmList list;
	list.add({"test:stone"});
	ABMHandler handler(list.states, 1.0f, w.env.get(), false);
	for (int pass = 0; pass < 3; ++pass) {
		SCOPED_TRACE(pass);
		const PassCounts c = applyOnce(handler, block);
		EXPECT_EQ(c.scanned, 1);
		EXPECT_EQ(c.cached, 0);
		EXPECT_TRUE(block->m_contents.empty());
		EXPECT_TRUE(block->m_contents_overflow);
	}
	// 64 contents fit.
	MapBlock *fits = w.block({0, 1, 0});
	for (int i = 0; i < 63; ++i)
		fits->setNode({static_cast<s16>(i % 16), static_cast<s16>(i / 16), 0},
				MapNode(w.world.game.getNodeDefManager()->getId("test:n" + std::to_string(i))));
	applyOnce(handler, fits);
	EXPECT_EQ(fits->m_contents.size(), 64u);
	EXPECT_FALSE(fits->m_contents_overflow);
}

TEST(BlockModifiers, ACacheStartedBeforeAnEditIsNotKept)
{
	// Sand comes before the stone that the first pass turns into air. A
	// cache that kept only what the scan saw after the edit would hold air
	// alone, and the second pass would skip the block and its sand.
	ModifierWorld w;
	MapBlock *block = w.block({0, 0, 0});
	block->setNode({0, 0, 0}, MapNode(w.sand));
	block->setNode({5, 5, 5}, MapNode(w.stone));

	AbmList first_list;
	TestABM *melt = first_list.add({"test:stone"});
	melt->action = [&](ServerEnvironment *env, v3s16 p, MapNode) {
		env->getServerMap().setNode(p, MapNode(CONTENT_AIR));
	};
	{
		ABMHandler handler(first_list.states, 1.0f, w.env.get(), false);
		applyOnce(handler, block);
	}
	EXPECT_EQ(melt->calls.size(), 1u);

	AbmList second_list;
	TestABM *sand_abm = second_list.add({"test:sand"});
	ABMHandler handler(second_list.states, 1.0f, w.env.get(), false);
	const PassCounts c = applyOnce(handler, block);
	EXPECT_EQ(c.scanned, 1);
	EXPECT_EQ(sand_abm->positions(), std::vector<v3s16>{v3s16(0, 0, 0)});
	EXPECT_EQ(std::set<content_t>(block->m_contents.begin(), block->m_contents.end()),
			(std::set<content_t>{w.sand, CONTENT_AIR}));
}

TEST(BlockModifiers, OddDefinitionsNeverDivideByZero)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	std::vector<std::string> many;
	for (int i = 0; i < 10000; ++i)
		many.push_back("gone:node" + std::to_string(i));
	many.push_back("test:stone");

	const struct
	{
		const char *name;
		std::vector<std::string> contents;
		float interval;
		u32 chance;
		bool catch_up;
		s16 min_y, max_y;
		size_t min_calls, max_calls;
	} cases[] = {
		{"no nodes named", {}, 1.0f, 1, true, -100, 100, 0, 0},
		{"only unknown names", {"gone:x", "group:none"}, 1.0f, 1, true, -100, 100, 0, 0},
		{"10,000 names", many, 1.0f, 1, true, -100, 100, 4096, 4096},
		{"the largest chance", {"test:stone"}, 1.0f, 0xFFFFFFFFu, true, -100, 100, 0, 1},
		{"interval 0", {"test:stone"}, 0.0f, 1, true, -100, 100, 4096, 4096},
		{"negative interval", {"test:stone"}, -3.0f, 1, true, -100, 100, 4096, 4096},
		{"NaN interval", {"test:stone"}, nan, 1, true, -100, 100, 4096, 4096},
		{"infinite interval", {"test:stone"}, std::numeric_limits<float>::infinity(), 1, true,
				-100, 100, 0, 0},
		{"min_y above max_y", {"test:stone"}, 1.0f, 1, true, 10, -10, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ModifierWorld w;
		MapBlock *block = w.block({0, 0, 0}, w.stone);
		AbmList list;
		TestABM *abm = list.add(c.contents);
		abm->interval = c.interval;
		abm->chance = c.chance;
		abm->catch_up = c.catch_up;
		abm->min_y = c.min_y;
		abm->max_y = c.max_y;
		list.states[0] = ABMWithState(abm);
		ABMHandler handler(list.states, 1.0f, w.env.get(), true);
		applyOnce(handler, block);
		EXPECT_GE(abm->calls.size(), c.min_calls);
		EXPECT_LE(abm->calls.size(), c.max_calls);
	}
}

/*
	The environment's pass
*/

TEST(BlockModifiers, TheEnvironmentRunsItsModifiersOverActiveBlocksWithinItsBudget)
{
	ModifierWorld w;
	g_settings->setFloat("abm_interval", 2.0f);
	auto *abm = new TestABM({"test:stone"});
	abm->interval = 2.0f;
	int destroyed = 0;
	abm->destroyed = &destroyed;
	w.env->addActiveBlockModifier(abm);

	MapBlock *active = w.block({0, 0, 0});
	active->setNode({1, 1, 1}, MapNode(w.stone));
	MapBlock *inactive = w.block({3, 0, 0});
	inactive->setNode({1, 1, 1}, MapNode(w.stone));
	w.env->loadMeta();
	// No player keeps it active: it is forceloaded.
	w.env->getForceloadedBlocks().insert(v3s16(0, 0, 0));
	w.env->activateBlock(active);
	EXPECT_EQ(w.env->getActiveBlocks(), std::set<v3s16>{v3s16(0, 0, 0)});

	// The starting timer lies within a second either side of zero: the
	// first pass comes after two to four seconds, then every two.
	for (int i = 0; i < 8; ++i)
		w.env->step(0.5f);
	EXPECT_GE(abm->calls.size(), 1u);
	const size_t after_four_seconds = abm->calls.size();
	for (int i = 0; i < 8; ++i)
		w.env->step(0.5f);
	EXPECT_EQ(abm->calls.size(), after_four_seconds + 2);
	for (const TestABM::Call &call : abm->calls)
		EXPECT_EQ(call.pos, v3s16(1, 1, 1));

	// No time budget: no block is reached.
	g_settings->setFloat("abm_time_budget", 0.0f);
	const size_t before = abm->calls.size();
	for (int i = 0; i < 8; ++i)
		w.env->step(0.5f);
	EXPECT_EQ(abm->calls.size(), before);

	w.env.reset();
	EXPECT_EQ(destroyed, 1);
}
