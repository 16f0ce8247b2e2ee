// Loading block modifiers: registration and names, the stored
// introduction times, which rules run on an activated block and on which
// nodes, ownership of the definitions, and the environment's metadata and
// block activation over them.
#include <gtest/gtest.h>

#include <random>

#include "base/system/exceptions.h"
#include "tests/server/world/block_modifier_doubles.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"

using vxtest::ModifierWorld;
using vxtest::TestLBM;

namespace
{

struct Registered
{
	const char *name;
	bool every_load;
};

// Registers the rules (on stone) and loads the times.
void load(LBMManager &mgr, IGameDef *game, const std::vector<Registered> &rules,
		const std::string &times, u32 now, std::vector<std::string> *log = nullptr)
{
	for (const Registered &r : rules) {
		auto *lbm = new TestLBM(r.name, {"test:stone"}, r.every_load);
		lbm->log = log;
		mgr.addLBMDef(lbm);
	}
	mgr.loadIntroductionTimes(times, game, now);
}

bool contains(const std::vector<std::string> &lines, const std::string &text)
{
	for (const std::string &line : lines) {
		if (line.find(text) != std::string::npos)
			return true;
	}
	return false;
}

} // namespace

/*
	Names and stored times
*/

TEST(LoadingBlockModifiers, IntroductionTimesAreReadAndWritten)
{
	const std::vector<Registered> a_b = {{"a", false}, {"b", false}};
	const struct
	{
		const char *name;
		std::vector<Registered> rules;
		std::string stored;
		std::string written; // after loading at now = 100
		const char *log_line; // expected on the info or warning stream
	} cases[] = {
		{"the empty string introduces all now", a_b, "", "a~100;b~100;", nullptr},
		{"an unterminated entry is not read", a_b, "a~5;b~7", "a~5;b~100;", nullptr},
		{"a leading colon names the same rule", {{"mymod:x", false}}, ":mymod:x~5;",
				"mymod:x~5;", nullptr},
		{"registered with a leading colon", {{":mymod:x", false}}, "mymod:x~5;",
				"mymod:x~5;", nullptr},
		{"at-every-load rules are never written", {{"e", true}, {"a", false}}, "e~5;",
				"a~100;", nullptr},
		{"a name given twice keeps the later time", a_b, "a~5;a~9;b~1;", "b~1;a~9;", nullptr},
		{"a stored time of now is kept", a_b, "a~100;", "a~100;b~100;", nullptr},
		{"a future time is new", a_b, "a~500;", "a~100;b~100;",
				"LBMManager: LBM a was introduced in the future. Pretending it's new."},
		{"beyond u32 reads as the largest: future", a_b, "a~99999999999;", "a~100;b~100;",
				"was introduced in the future"},
		{"a negative number wraps round: future", a_b, "a~-5;", "a~100;b~100;",
				"was introduced in the future"},
		{"not a number reads as 0", a_b, "a~x;", "a~0;b~100;", nullptr},
		{"a rule no longer registered is dropped", a_b, "gone~3;a~5;", "a~5;b~100;",
				"LBMManager: LBM gone is not registered. Discarding it."},
	};
	ModifierWorld w;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::LogCapture info(LL_INFO);
		vxtest::LogCapture warnings(LL_WARNING);
		LBMManager mgr;
		load(mgr, &w.world.game, c.rules, c.stored, 100);
		EXPECT_EQ(mgr.createIntroductionTimesString(), c.written);
		if (c.log_line) {
			std::vector<std::string> lines = info.lines();
			for (const std::string &line : warnings.lines())
				lines.push_back(line);
			EXPECT_TRUE(contains(lines, c.log_line));
		}
	}
}

TEST(LoadingBlockModifiers, MalformedIntroductionTimesAreRefused)
{
	const struct
	{
		std::string stored;
		std::string error;
	} cases[] = {
		{"a~;", "Introduction times entry \"a~\" requires exactly one '~'!"},
		{"a~5~6;", "Introduction times entry \"a~5~6\" requires exactly one '~'!"},
		{";", "Introduction times entry \"\" requires exactly one '~'!"},
		{"a~5;b;", "Introduction times entry \"b\" requires exactly one '~'!"},
		{"~5;", "LBM name is empty"},
	};
	ModifierWorld w;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.stored);
		// Before the manager: its end deletes the rule, which counts here.
		int destroyed = 0;
		LBMManager mgr;
		auto *lbm = new TestLBM("a", {"test:stone"});
		lbm->destroyed = &destroyed;
		mgr.addLBMDef(lbm);
		try {
			mgr.loadIntroductionTimes(c.stored, &w.world.game, 100);
			ADD_FAILURE() << "accepted";
		} catch (const SerializationError &e) {
			EXPECT_EQ(std::string(e.what()), c.error);
		}
		// Nothing was taken: the rules are still being registered.
		EXPECT_FALSE(mgr.isReady());
		EXPECT_EQ(destroyed, 0);
		mgr.addLBMDef(new TestLBM("b", {"test:stone"}));
		mgr.loadIntroductionTimes("a~7;", &w.world.game, 100);
		EXPECT_EQ(mgr.createIntroductionTimesString(), "a~7;b~100;");
	}
}

TEST(LoadingBlockModifiers, GarbageTimesNeverCrash)
{
	ModifierWorld w;
	std::mt19937 rng(99);
	for (int round = 0; round < 4; ++round) {
		SCOPED_TRACE(round);
		std::string garbage(1 << 20, '\0');
		for (char &c : garbage) {
			// Mostly the characters that matter to the reader.
			const char alphabet[] = "a:~;0123456789-\xff";
			c = round % 2 ? static_cast<char>(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
		}
		LBMManager mgr;
		mgr.addLBMDef(new TestLBM("a", {"test:stone"}));
		try {
			mgr.loadIntroductionTimes(garbage, &w.world.game, 100);
			EXPECT_EQ(mgr.createIntroductionTimesString().rfind("a~", 0), 0u);
		} catch (const SerializationError &) {
			EXPECT_FALSE(mgr.isReady());
		}
	}
}

TEST(LoadingBlockModifiers, NamesOutsideTheConventionAreRefused)
{
	for (const std::string name : {"Mymod:x", "my-mod:x", "mymod:x y", "", ":", "a\xc3\xa9"}) {
		SCOPED_TRACE(name);
		int destroyed = 0;
		LBMManager mgr;
		auto *lbm = new TestLBM(name, {"test:stone"});
		lbm->destroyed = &destroyed;
		const std::string shown = name[0] == ':' ? name.substr(1) : name;
		try {
			mgr.addLBMDef(lbm);
			ADD_FAILURE() << "accepted";
		} catch (const ModError &e) {
			EXPECT_EQ(std::string(e.what()), "Error adding LBM \"" + shown +
					"\": Does not follow naming conventions: Only characters [a-z0-9_:] are "
					"allowed.");
		}
		// The manager took it, so it is gone.
		EXPECT_EQ(destroyed, 1);
	}
}

TEST(LoadingBlockModifiers, DefinitionsAreDestroyedOnceEach)
{
	ModifierWorld w;
	int destroyed = 0;
	{
		LBMManager mgr;
		auto *first = new TestLBM("mymod:x", {"test:stone"});
		first->destroyed = &destroyed;
		mgr.addLBMDef(first);
		auto *second = new TestLBM(":mymod:x", {"test:stone"});
		second->destroyed = &destroyed;
		std::vector<std::string> log;
		second->log = &log;
		mgr.addLBMDef(second);
		// The later definition of a name replaces the earlier, which is
		// destroyed.
		EXPECT_EQ(destroyed, 1);
		auto *never_loaded = new TestLBM("other", {"test:stone"});
		never_loaded->destroyed = &destroyed;
		mgr.addLBMDef(never_loaded);
		mgr.loadIntroductionTimes("", &w.world.game, 0);

		MapBlock *block = w.block({0, 0, 0}, w.stone);
		mgr.applyLBMs(w.env.get(), block, 0, 0.0f);
		EXPECT_EQ(log, std::vector<std::string>{"mymod:x"});
	}
	EXPECT_EQ(destroyed, 3);

	// A manager that never loaded its times destroys what it holds.
	{
		LBMManager mgr;
		auto *lbm = new TestLBM("a", {"test:stone"});
		lbm->destroyed = &destroyed;
		mgr.addLBMDef(lbm);
	}
	EXPECT_EQ(destroyed, 4);
}

TEST(LoadingBlockModifiersDeathTest, MisuseEndsTheProcess)
{
	ModifierWorld w;
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				LBMManager mgr;
				mgr.loadIntroductionTimes("", &w.world.game, 0);
				mgr.addLBMDef(new TestLBM("late", {"test:stone"}));
			},
			"A fatal error occurred: attempted to modify LBMManager in query mode");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				LBMManager mgr;
				mgr.createIntroductionTimesString();
			},
			"attempted to query on non fully set up LBMManager");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				LBMManager mgr;
				mgr.applyLBMs(w.env.get(), w.block({0, 0, 0}), 0, 0.0f);
			},
			"attempted to query on non fully set up LBMManager");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				LBMContentMapping mapping;
				auto *lbm = new TestLBM("twice", {"test:stone"});
				mapping.addLBM(lbm, &w.world.game);
				mapping.addLBM(lbm, &w.world.game);
			},
			"Same LBM registered twice");
}

/*
	Running on activated blocks
*/

TEST(LoadingBlockModifiers, ABlockGetsTheRulesIntroducedSinceItWasActive)
{
	// old introduced at 10, new at 50 (now), every at every load.
	const struct
	{
		u32 stamp;
		std::vector<std::string> run;
	} cases[] = {
		{0, {"old", "new", "every"}},
		{10, {"old", "new", "every"}},
		{11, {"new", "every"}},
		{50, {"new", "every"}},
		{51, {"every"}},
		{0xFFFFFFFFu, {"every"}},
	};
	ModifierWorld w;
	std::vector<std::string> log;
	LBMManager mgr;
	load(mgr, &w.world.game, {{"new", false}, {"every", true}, {"old", false}}, "old~10;", 50,
			&log);
	MapBlock *block = w.block({0, 0, 0}, w.stone);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.stamp);
		log.clear();
		mgr.applyLBMs(w.env.get(), block, c.stamp, 2.5f);
		EXPECT_EQ(log, c.run);
	}
}

TEST(LoadingBlockModifiers, RulesSeeOnlyTheNodesStillTheirs)
{
	const struct
	{
		const char *name;
		int replaced_by_first; // of the 3 stones
		size_t second_gets;    // 0: not called
	} cases[] = {
		{"the first replaces every node: the second is not called", 3, 0},
		{"the first replaces one: the second gets the rest", 1, 2},
		{"the first replaces none", 0, 3},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ModifierWorld w;
		MapBlock *block = w.block({1, -1, 2});
		for (s16 x : {2, 3, 4})
			block->setNode({x, 15, 0}, MapNode(w.stone));
		LBMManager mgr;
		auto *first = new TestLBM("first", {"test:stone"});
		auto *second = new TestLBM("second", {"group:nosuch", "test:stone"});
		first->action = [&](ServerEnvironment *, MapBlock *b,
								const std::unordered_set<v3s16> &positions) {
			for (s16 x = 2; x < 2 + c.replaced_by_first; ++x)
				b->setNode({x, 15, 0}, MapNode(w.sand));
		};
		mgr.addLBMDef(first);
		mgr.addLBMDef(second);
		mgr.loadIntroductionTimes("", &w.world.game, 40);
		mgr.applyLBMs(w.env.get(), block, 30, 10.0f);

		// Positions are relative to the block.
		ASSERT_EQ(first->calls.size(), 1u);
		EXPECT_EQ(first->calls[0].positions,
				(std::unordered_set<v3s16>{{2, 15, 0}, {3, 15, 0}, {4, 15, 0}}));
		EXPECT_EQ(first->calls[0].block, v3s16(1, -1, 2));
		EXPECT_FLOAT_EQ(first->calls[0].dtime_s, 10.0f);
		if (c.second_gets == 0) {
			EXPECT_TRUE(second->calls.empty());
		} else {
			ASSERT_EQ(second->calls.size(), 1u);
			EXPECT_EQ(second->calls[0].positions.size(), c.second_gets);
		}
	}
}

TEST(LoadingBlockModifiers, ADetachedBlockStopsTheRun)
{
	ModifierWorld w;
	// Contents run in the order of their ids: stone before sand.
	ASSERT_LT(w.stone, w.sand);
	MapBlock *block = w.block({0, 0, 0}, w.stone);
	block->setNode({0, 0, 0}, MapNode(w.sand));
	std::vector<std::string> log;
	LBMManager mgr;
	for (auto [name, node] : {std::pair{"remover", "test:stone"}, {"later_same", "test:stone"},
				 {"other_content", "test:sand"}}) {
		auto *lbm = new TestLBM(name, {node});
		lbm->log = &log;
		if (std::string(name) == "remover") {
			lbm->action = [&](ServerEnvironment *, MapBlock *b,
								  const std::unordered_set<v3s16> &) { w.detach(b); };
		}
		mgr.addLBMDef(lbm);
	}
	mgr.loadIntroductionTimes("", &w.world.game, 0);
	mgr.applyLBMs(w.env.get(), block, 0, 0.0f);
	EXPECT_EQ(log, std::vector<std::string>{"remover"});
	EXPECT_TRUE(block->isOrphan());
}

TEST(LoadingBlockModifiers, UnknownNodeNamesGetIdsOfTheirOwn)
{
	ModifierWorld w;
	LBMManager mgr;
	auto *convert = new TestLBM("convert", {"oldmod:thing", "group:nosuch"});
	mgr.addLBMDef(convert);
	mgr.loadIntroductionTimes("", &w.world.game, 0);
	// Only the plain name was asked for; a group without nodes is not a
	// node name.
	EXPECT_EQ(w.world.game.allocated, std::vector<std::string>{"oldmod:thing"});
	const NodeDefManager *ndef = w.world.game.getNodeDefManager();
	const content_t id = ndef->getId("oldmod:thing");
	ASSERT_NE(id, CONTENT_IGNORE);
	EXPECT_EQ(ndef->get(id).name, "oldmod:thing");

	MapBlock *block = w.block({0, 0, 0});
	block->setNode({1, 2, 3}, MapNode(id));
	mgr.applyLBMs(w.env.get(), block, 0, 0.0f);
	ASSERT_EQ(convert->calls.size(), 1u);
	EXPECT_EQ(convert->calls[0].positions, std::unordered_set<v3s16>{v3s16(1, 2, 3)});
}

TEST(LoadingBlockModifiers, ANameWithoutAFreeIdIsDroppedWithAWarning)
{
	class FullGame : public vxtest::TestGameDef
	{
	public:
		content_t allocateUnknownNodeId(const std::string &) override { return CONTENT_IGNORE; }
	};
	FullGame game;
	game.node("test:stone");
	vxtest::LogCapture warnings(LL_WARNING);
	LBMManager mgr;
	auto *convert = new TestLBM("mymod:convert", {"oldmod:thing", "test:stone"});
	mgr.addLBMDef(convert);
	mgr.loadIntroductionTimes("", &game, 0);
	EXPECT_EQ(warnings.lines(),
			std::vector<std::string>{"Could not internalize node name \"oldmod:thing\" while "
									 "loading LBM \"mymod:convert\"."});
}

TEST(LoadingBlockModifiers, TraceNamesTheRunsWhenTraceIsOn)
{
	ModifierWorld w;
	LBMManager mgr;
	load(mgr, &w.world.game, {{"a", false}, {"b", true}}, "", 0);
	MapBlock *block = w.block({2, -3, 4}, w.stone);
	block->tryShrinkNodes();
	{
		vxtest::LogCapture trace(LL_TRACE);
		mgr.applyLBMs(w.env.get(), block, 0, 0.0f);
		EXPECT_TRUE(contains(trace.lines(),
				"Running 2 LBMs for node test:stone (4096x) in block (2,-3,4)"));
	}
	// With the stream off nothing is formatted.
	vxtest::LogCapture info(LL_INFO);
	mgr.applyLBMs(w.env.get(), block, 0, 0.0f);
	EXPECT_FALSE(contains(info.lines(), "Running"));
}

TEST(LoadingBlockModifiers, TenThousandTriggerNames)
{
	ModifierWorld w;
	std::vector<std::string> names;
	for (int i = 0; i < 10000; ++i)
		names.push_back("gone:n" + std::to_string(i));
	names.push_back("test:stone");
	LBMManager mgr;
	auto *lbm = new TestLBM("many", names);
	mgr.addLBMDef(lbm);
	mgr.loadIntroductionTimes("", &w.world.game, 0);
	EXPECT_EQ(w.world.game.allocated.size(), 10000u);
	mgr.applyLBMs(w.env.get(), w.block({0, 0, 0}, w.stone), 0, 0.0f);
	ASSERT_EQ(lbm->calls.size(), 1u);
	EXPECT_EQ(lbm->calls[0].positions.size(), 4096u);
}

/*
	The environment
*/

TEST(LoadingBlockModifiers, TheEnvironmentKeepsTimesAndRunsRulesOnActivation)
{
	ModifierWorld w;
	w.world.tmp.write("env_meta.txt",
			"game_time = 100\nlbm_introduction_times_version = 1\n"
			"lbm_introduction_times = m:a~40;\nEnvArgsEnd\n");
	std::vector<std::string> log;
	for (const char *name : {"m:a", "m:b"}) {
		auto *lbm = new TestLBM(name, {"test:stone"});
		lbm->log = &log;
		w.env->addLoadingBlockModifierDef(lbm);
	}
	EXPECT_THROW(w.env->addLoadingBlockModifierDef(new TestLBM("Bad", {})), ModError);
	w.env->loadMeta();
	ASSERT_TRUE(w.env->saveMeta());
	EXPECT_NE(w.world.tmp.read("env_meta.txt").find("lbm_introduction_times = m:a~40;m:b~100;\n"),
			std::string::npos);

	const struct
	{
		const char *name;
		u32 stamp;
		std::vector<std::string> run;
		float dtime_s;
	} cases[] = {
		{"active before both", 30, {"m:a", "m:b"}, 70.0f},
		{"active since a", 60, {"m:b"}, 40.0f},
		{"never active: neither", BLOCK_TIMESTAMP_UNDEFINED, {}, 0.0f},
		{"a stamp in the future: no time passed", 150, {}, 0.0f},
	};
	s16 x = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		MapBlock *block = w.block({x++, 0, 0}, w.stone);
		block->setTimestampQuiet(c.stamp);
		log.clear();
		w.env->activateBlock(block);
		EXPECT_EQ(log, c.run);
		EXPECT_EQ(block->getTimestamp(), 100u);
		EXPECT_TRUE(w.env->getActiveBlocks().count(block->getBlockPos()));
	}
}

TEST(LoadingBlockModifiers, BadTimesInTheMetadataStopTheLoadAndStayStored)
{
	ModifierWorld w;
	const std::string text = "game_time = 100\nlbm_introduction_times_version = 1\n"
			"lbm_introduction_times = m:a~;\nEnvArgsEnd\n";
	w.world.tmp.write("env_meta.txt", text);
	w.env->addLoadingBlockModifierDef(new TestLBM("m:a", {"test:stone"}));
	EXPECT_THROW(w.env->loadMeta(), SerializationError);
	EXPECT_EQ(w.env->getGameTime(), 0u);
	EXPECT_FALSE(w.env->saveMeta());
	EXPECT_EQ(w.world.tmp.read("env_meta.txt"), text);
}
