// Crafting recipes and the craft definition manager: how each kind matches,
// produces and consumes, which recipe wins, and the bipartite matching
// behind shapeless recipes with groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "tests/support/action_doubles.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/items/craftdef.h"

namespace
{

using Strings = std::vector<std::string>;

class CraftTest : public ::testing::Test
{
protected:
	CraftTest() { vxtest::register_test_items(gamedef.idef()); }

	// A grid of that width; each cell an item string, "" for empty.
	CraftInput grid(unsigned width, const Strings &cells,
			CraftMethod method = CRAFT_METHOD_NORMAL)
	{
		std::vector<ItemStack> items;
		for (const std::string &cell : cells) {
			ItemStack stack;
			stack.deSerialize(cell, gamedef.idef());
			items.push_back(stack);
		}
		return CraftInput(method, width, items);
	}

	static Strings cells(const CraftInput &input)
	{
		Strings out;
		for (const ItemStack &item : input.items)
			out.push_back(item.getItemString());
		return out;
	}

	vxtest::TestGameDef gamedef;
};

std::unique_ptr<CraftDefinition> shaped(const std::string &output, unsigned width,
		const Strings &recipe, const CraftReplacements &r = {})
{
	return std::make_unique<CraftDefinitionShaped>(output, width, recipe, r);
}

std::unique_ptr<CraftDefinition> shapeless(const std::string &output, const Strings &recipe,
		const CraftReplacements &r = {})
{
	return std::make_unique<CraftDefinitionShapeless>(output, recipe, r);
}

} // namespace

TEST_F(CraftTest, ShapedMatchesItsShapeAnywhereButNeverMirrored)
{
	// test:stick test:soil
	// test:stone  (empty)
	const auto def = shaped("test:pick", 2, {"test:stick", "test:soil", "test:stone", ""});
	const struct
	{
		const char *what;
		unsigned width;
		Strings cells;
		bool match;
	} cases[] = {
		{"top left", 3, {"test:stick", "test:soil", "", "test:stone", "", "", "", "", ""}, true},
		{"top right", 3, {"", "test:stick", "test:soil", "", "test:stone", "", "", "", ""}, true},
		{"bottom left", 3, {"", "", "", "test:stick", "test:soil", "", "test:stone", "", ""}, true},
		{"bottom right", 3, {"", "", "", "", "test:stick", "test:soil", "", "test:stone", ""}, true},
		{"grid of width 4", 4, {"", "", "test:stick", "test:soil", "", "", "test:stone", ""}, true},
		{"last row cut short", 2, {"test:stick", "test:soil", "test:stone"}, true},
		{"stack sizes do not matter", 3, {"test:stick 5", "test:soil 9", "", "test:stone 2"}, true},
		{"alias of an entry", 3, {"test:stick", "test:dirt", "", "test:stone"}, true},
		{"mirrored", 3, {"test:soil", "test:stick", "", "", "test:stone", "", "", "", ""}, false},
		{"extra item outside", 3, {"test:stick", "test:soil", "", "test:stone", "", "", "", "", "test:coal"}, false},
		{"extra item inside the box", 3, {"test:stick", "test:soil", "", "test:stone", "test:coal"}, false},
		{"input width 0", 0, {"test:stick", "test:soil", "test:stone"}, false},
		{"nothing in the grid", 3, {"", "", ""}, false},
		{"cooking method", 3, {"test:stick", "test:soil", "", "test:stone"}, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		CraftInput in = grid(c.width, c.cells);
		if (std::string(c.what) == "cooking method")
			in.method = CRAFT_METHOD_COOKING;
		EXPECT_EQ(def->check(in, &gamedef), c.match);
	}

	const auto no_width = shaped("test:pick", 0, {"test:stick"});
	EXPECT_FALSE(no_width->check(grid(1, {"test:stick"}), &gamedef));
}

TEST_F(CraftTest, ShapedGroupCellsMatchItemsHavingTheGroups)
{
	const auto def = shaped("test:pick", 2, {"group:wood", "group:stick,wooden"});
	EXPECT_EQ(def->getPriority(), CRAFT_PRIORITY_SHAPED_GROUPS);
	EXPECT_TRUE(def->check(grid(2, {"test:plank", "test:stick"}), &gamedef));
	// The plank rates "wooden" -1, which counts, but lacks "stick".
	EXPECT_FALSE(def->check(grid(2, {"test:plank", "test:plank"}), &gamedef));
	EXPECT_FALSE(def->check(grid(2, {"test:stick", "test:stick"}), &gamedef));
	EXPECT_EQ(shaped("test:pick", 1, {"test:stick"})->getPriority(), CRAFT_PRIORITY_SHAPED);
}

TEST_F(CraftTest, ShapelessMatchesInAnyCellsWithGroupsAssignedNonGreedily)
{
	const struct
	{
		const char *what;
		Strings recipe;
		Strings cells;
		bool match;
	} cases[] = {
		{"two equal items, any cells", {"test:coal", "test:coal"}, {"", "test:coal 3", "", "", "test:coal"}, true},
		{"three of them", {"test:coal", "test:coal"}, {"test:coal", "test:coal", "test:coal"}, false},
		{"exact plus groups", {"test:soil", "group:wooden", "group:wood"}, {"test:plank", "", "test:soil", "test:stick"}, true},
		// The plank fits both entries; greedily giving it the first would
		// leave the stick without one.
		{"not greedy", {"group:wooden,wood", "group:wooden"}, {"test:plank", "test:stick"}, true},
		{"item in neither group", {"test:soil", "group:wooden", "group:wood"}, {"test:soil", "test:stick", "test:coal"}, false},
		{"both groups required", {"group:stick,wooden"}, {"test:plank"}, false},
		{"negative rating counts", {"group:wooden"}, {"test:plank"}, true},
		{"unknown item never in a group", {"group:wooden"}, {"test:nothing"}, false},
		{"unknown item matches itself", {"test:nothing"}, {"test:nothing"}, true},
		{"plain entry without partner", {"test:soil", "group:wood"}, {"test:plank", "test:plank"}, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const auto def = shapeless("test:stone", c.recipe);
		EXPECT_EQ(def->check(grid(3, c.cells), &gamedef), c.match);
		// Resolved once at hashing, the answer stays.
		def->initHash(&gamedef);
		EXPECT_EQ(def->check(grid(3, c.cells), &gamedef), c.match);
	}
}

TEST_F(CraftTest, ShapelessGroupEntriesAreCappedAt30000)
{
	// 1000 items, each in its own group; 30 of each in the grid and 30
	// entries naming each group: a 30000-entry matching of 900,000 edges.
	for (int k = 0; k < 1000; k++) {
		ItemDefinition def;
		def.name = "test:i" + std::to_string(k);
		def.groups["g" + std::to_string(k)] = 1;
		gamedef.idef()->registerItem(def);
	}
	Strings recipe;
	std::vector<ItemStack> items;
	for (int k = 0; k < 1000; k++) {
		for (int j = 0; j < 30; j++) {
			recipe.push_back("group:g" + std::to_string(k));
			items.emplace_back("test:i" + std::to_string(k), 1, 0, gamedef.idef());
		}
	}
	const CraftInput input(CRAFT_METHOD_NORMAL, 30000, items);
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_TRUE(shapeless("test:stone", recipe)->check(input, &gamedef));
	EXPECT_TRUE(errors.lines().empty());

	recipe.push_back("group:g0");
	CraftInput more = input;
	more.items.emplace_back("test:i0", 1, 0, gamedef.idef());
	EXPECT_FALSE(shapeless("test:stone", recipe)->check(more, &gamedef));
	EXPECT_EQ(errors.lines(), Strings{"Too many groups in shapless craft."});
}

TEST_F(CraftTest, ToolRepairAddsUsesLessTheExtraWear)
{
	const struct
	{
		const char *what;
		Strings cells;
		float additional_wear;
		int wear; // -1: no repair
	} cases[] = {
		{"uses add up", {"test:pick 1 40000", "test:pick 1 30000"}, 0.02f, 5775},
		{"no extra wear", {"test:pick 1 60000", "", "test:pick 1 60000"}, 0.0f, 54464},
		{"worn out", {"test:pick 1 60000", "test:pick 1 60000"}, 0.2f, -1},
		{"new tools", {"test:pick 1 1000", "test:pick 1 1000"}, 0.0f, 0},
		{"negative extra adds uses", {"test:pick 1 40000", "test:pick 1 40000"}, -0.1f, 7910},
		{"different tools", {"test:pick 1 100", "test:hoe 1 100"}, 0.0f, -1},
		{"not a tool", {"test:coal", "test:coal"}, 0.0f, -1},
		{"two in one cell", {"test:pick", "test:pick 1 5"}, 0.0f, -1},
		{"disable_repair 1", {"test:axe 1 100", "test:axe 1 100"}, 0.0f, -1},
		{"disable_repair 2", {"test:hoe 1 100", "test:hoe 1 100"}, 0.0f, 0},
		{"one tool", {"test:pick 1 100"}, 0.0f, -1},
		{"a third item", {"test:pick 1 100", "test:pick 1 100", "test:coal"}, 0.0f, -1},
		{"not a number", {"test:pick 1 100", "test:pick 1 100"}, std::nanf(""), -1},
		{"huge", {"test:pick 1 100", "test:pick 1 100"}, 1e30f, -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// A count of 2 is not a tool's; build that cell by hand.
		CraftInput in = grid(3, c.cells);
		if (std::string(c.what) == "two in one cell")
			in.items[0].count = 2;
		CraftDefinitionToolRepair def(c.additional_wear);
		EXPECT_EQ(def.check(in, &gamedef), c.wear >= 0);
		if (c.wear >= 0) {
			ItemStack repaired;
			repaired.deSerialize(def.getOutput(in, &gamedef).item, gamedef.idef());
			EXPECT_EQ(repaired.name, in.items[0].name);
			EXPECT_EQ(repaired.wear, c.wear);
		}
	}
}

TEST_F(CraftTest, ToolRepairOutputIgnoresAThirdItemAndConsumesEveryCell)
{
	CraftDefinitionToolRepair def(0.0f);
	CraftInput in = grid(3, {"test:pick 1 60000", "test:coal 4", "test:pick 1 60000", "test:soil"});
	EXPECT_FALSE(def.check(in, &gamedef));
	// The first two stacks with items are the pick and the coal.
	EXPECT_EQ(def.getOutput(in, &gamedef).item, "");
	std::vector<ItemStack> replacements;
	def.decrementInput(in, replacements, &gamedef);
	EXPECT_EQ(cells(in), (Strings{"", "test:coal 3", "", ""}));
	EXPECT_TRUE(replacements.empty());
	const CraftInput rep = def.getInput(CraftOutput(), &gamedef);
	EXPECT_EQ(rep.method, CRAFT_METHOD_NORMAL);
	EXPECT_EQ(rep.width, 0u);
	EXPECT_EQ(cells(rep), Strings{""});
}

TEST_F(CraftTest, CookingAndFuelTakeOneItemOfTheirMethod)
{
	CraftDefinitionCooking cooking("test:stone", "group:wood", 3.5f, {});
	CraftDefinitionFuel fuel("test:coal", 40.0f, {});
	EXPECT_EQ(cooking.getPriority(), CRAFT_PRIORITY_SHAPELESS_GROUPS);
	EXPECT_EQ(fuel.getPriority(), CRAFT_PRIORITY_SHAPELESS);

	EXPECT_TRUE(cooking.check(grid(1, {"test:plank 9"}, CRAFT_METHOD_COOKING), &gamedef));
	EXPECT_FALSE(cooking.check(grid(1, {"test:plank"}, CRAFT_METHOD_NORMAL), &gamedef));
	EXPECT_FALSE(cooking.check(grid(1, {"test:plank"}, CRAFT_METHOD_FUEL), &gamedef));
	EXPECT_FALSE(cooking.check(grid(2, {"test:plank", "test:plank"}, CRAFT_METHOD_COOKING), &gamedef));
	EXPECT_TRUE(fuel.check(grid(3, {"", "test:coal", ""}, CRAFT_METHOD_FUEL), &gamedef));
	EXPECT_FALSE(fuel.check(grid(1, {"test:coal"}, CRAFT_METHOD_COOKING), &gamedef));

	const CraftOutput cooked = cooking.getOutput(CraftInput(), &gamedef);
	EXPECT_EQ(cooked.item, "test:stone");
	EXPECT_EQ(cooked.time, 3.5f);
	const CraftOutput burnt = fuel.getOutput(CraftInput(), &gamedef);
	EXPECT_EQ(burnt.item, "");
	EXPECT_EQ(burnt.time, 40.0f);
	EXPECT_EQ(fuel.getInput(CraftOutput(), &gamedef).method, CRAFT_METHOD_FUEL);
	EXPECT_EQ(cells(fuel.getInput(CraftOutput(), &gamedef)), Strings{"test:coal"});
}

TEST_F(CraftTest, AnAliasMadeAfterHashingStillAppliesToCookingButNotToGrids)
{
	CraftDefinitionCooking cooking("test:stone", "test:ore", 1.0f, {});
	const auto grid_def = shapeless("test:stone", {"test:ore"});
	cooking.initHash(&gamedef);
	grid_def->initHash(&gamedef);
	gamedef.idef()->registerAlias("test:ore", "test:coal");
	EXPECT_TRUE(cooking.check(grid(1, {"test:coal"}, CRAFT_METHOD_COOKING), &gamedef));
	EXPECT_FALSE(grid_def->check(grid(1, {"test:coal"}), &gamedef));
}

TEST_F(CraftTest, ReplacementsServeOneCellPerPair)
{
	const CraftReplacements water({{"test:water_bucket", "test:empty_bucket"}});
	const struct
	{
		const char *what;
		CraftReplacements replacements;
		Strings cells;
		Strings after;
		Strings given_back;
	} cases[] = {
		{"no pairs: one of each", {}, {"test:coal 2", "", "test:soil"}, {"test:coal", "", ""}, {}},
		{"single item stays replaced", water,
				{"test:water_bucket", "test:water_bucket"},
				{"test:empty_bucket", ""}, {}},
		{"a larger cell gives the replacement back", water,
				{"test:water_bucket 3"}, {"test:water_bucket 2"}, {"test:empty_bucket"}},
		{"group pair", CraftReplacements({{"group:wood", "test:stick 2"}}),
				{"test:coal", "test:plank"}, {"", "test:stick 2"}, {}},
		{"two pairs for two cells", CraftReplacements({{"test:water_bucket", "test:empty_bucket"},
				{"test:water_bucket", "test:empty_bucket"}}),
				{"test:water_bucket", "test:water_bucket 2"},
				{"test:empty_bucket", "test:water_bucket"}, {"test:empty_bucket"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const auto def = shapeless("test:stone", {}, c.replacements);
		CraftInput in = grid(3, c.cells);
		std::vector<ItemStack> given_back;
		def->decrementInput(in, given_back, &gamedef);
		EXPECT_EQ(cells(in), c.after);
		Strings back;
		for (const ItemStack &s : given_back)
			back.push_back(s.getItemString());
		EXPECT_EQ(back, c.given_back);
	}
}

TEST_F(CraftTest, TextForms)
{
	const CraftReplacements r({{"a", "b"}, {"c", "d"}});
	const struct
	{
		std::unique_ptr<CraftDefinition> def;
		const char *name;
		const char *text;
	} cases[] = {
		{shaped("test:pick", 2, {"a", "b", "c", "d"}, r), "shaped",
				R"((shaped, output="test:pick", recipe={ "a","b"; "c","d" }, replacements={"a"=>"b","c"=>"d"}))"},
		{shapeless("x 2", {"a", "b", "c"}), "shapeless",
				R"((shapeless, output="x 2", recipe={ "a","b","c" }, replacements={}))"},
		{std::make_unique<CraftDefinitionToolRepair>(0.5f), "toolrepair",
				"(toolrepair, additional_wear=0.5)"},
		{std::make_unique<CraftDefinitionCooking>("o", "i", 3.0f, CraftReplacements()), "cooking",
				R"((cooking, output="o", recipe="i", cooktime=3), replacements={}))"},
		{std::make_unique<CraftDefinitionFuel>("i", 0.25f, r), "fuel",
				R"((fuel, recipe="i", burntime=0.25), replacements={"a"=>"b","c"=>"d"}))"},
		{shaped("o", 0, {"a", "b"}), "shaped", R"((shaped, output="o", recipe={ "a","b" }, replacements={}))"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(c.def->getName(), c.name);
		EXPECT_EQ(c.def->dump(), c.text);
	}
	EXPECT_EQ(CraftOutput("x", 1.5f, r).dump(),
			R"((item="x", time=1.5, replacements={"a"=>"b","c"=>"d"}))");
}

TEST_F(CraftTest, UnreadableItemStringsAreRefusedWhenTheRecipeIsMade)
{
	const std::vector<std::function<void()>> makers = {
		[] { CraftDefinitionShaped("\"a\"x", 1, {"a"}, {}); },
		[] { CraftDefinitionShaped("a", 1, {"MBOItem"}, {}); },
		[] { CraftDefinitionShapeless("a", {"b", "MaterialItem 9999"}, {}); },
		[] { CraftDefinitionShapeless("a", {"b"}, CraftReplacements({{"b", "\"c\"d"}})); },
		[] { CraftDefinitionCooking("a", "\"b\"c", 1, {}); },
		[] { CraftDefinitionFuel("b", 1, CraftReplacements({{"b", "MBOItem"}})); },
	};
	for (size_t i = 0; i < makers.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_THROW(makers[i](), SerializationError);
	}
}

/*
	Hopcroft-Karp
*/

namespace
{

// Tries every assignment of left vertices to distinct right vertices.
bool bruteForceMatchAll(const std::vector<std::vector<u16>> &graph, size_t u,
		std::vector<bool> &used)
{
	if (u == graph.size())
		return true;
	for (u16 v : graph[u]) {
		if (used[v])
			continue;
		used[v] = true;
		if (bruteForceMatchAll(graph, u + 1, used))
			return true;
		used[v] = false;
	}
	return false;
}

} // namespace

TEST(HopcroftKarp, AgreesWithBruteForceOnRandomGraphs)
{
	std::mt19937 rng(20261213);
	int matchable = 0;
	for (int round = 0; round < 4000; round++) {
		const size_t n = rng() % 9; // 0 to 8
		// From sparse to dense, so both answers come up often.
		const unsigned density = 10 + rng() % 70;
		std::vector<std::vector<u16>> graph(n);
		for (size_t u = 0; u < n; u++) {
			for (size_t v = 0; v < n; v++) {
				if (rng() % 100 < density)
					graph[u].push_back((u16)v);
			}
		}
		std::vector<bool> used(n);
		const bool expected = bruteForceMatchAll(graph, 0, used);
		matchable += expected;
		ASSERT_EQ(hopcroft_karp_can_match_all(graph), expected) << "round " << round;
	}
	EXPECT_GT(matchable, 1000);
	EXPECT_LT(matchable, 3000);
}

TEST(HopcroftKarp, LongAugmentingPathsOnALargeGraph)
{
	// u is joined to v = u and v = u + 1, listed with u + 1 first: the
	// first greedy choices leave the last vertex to a path through all.
	const size_t n = 30000;
	std::vector<std::vector<u16>> graph(n);
	for (size_t u = 0; u < n; u++) {
		if (u + 1 < n)
			graph[u].push_back((u16)(u + 1));
		graph[u].push_back((u16)u);
	}
	EXPECT_TRUE(hopcroft_karp_can_match_all(graph));
	graph[0] = {1};
	EXPECT_FALSE(hopcroft_karp_can_match_all(graph));
}

/*
	Manager
*/

namespace
{

class CraftManagerTest : public CraftTest
{
protected:
	IWritableCraftDefManager *cdef() { return gamedef.cdef(); }

	// The item string of the winning recipe's output, or "-" for none.
	std::string result(const CraftInput &input)
	{
		CraftInput in = input;
		CraftOutput out;
		std::vector<ItemStack> replacements;
		if (!cdef()->getCraftResult(in, out, replacements, false, &gamedef))
			return "-";
		EXPECT_EQ(cells(in), cells(input)) << "a look must not consume";
		return out.item;
	}

	std::string outputs(const std::vector<CraftDefinition *> &defs)
	{
		std::string s;
		for (CraftDefinition *d : defs)
			s += (s.empty() ? "" : ",") + d->getOutput(CraftInput(), &gamedef).item;
		return s;
	}
};

} // namespace

TEST_F(CraftManagerTest, WinningRecipeBeforeAndAfterHashing)
{
	const CraftInput sticks = grid(3, {"test:stick", "", "", "test:stick"});
	const CraftInput pair = grid(3, {"test:stick", "test:plank"});
	const CraftInput picks = grid(3, {"test:pick 1 65000", "", "test:pick 1 545"});
	const struct
	{
		const char *what;
		std::function<void()> register_recipes;
		CraftInput input;
		std::string output;
	} cases[] = {
		{"the later of two equal grids", [&] {
				cdef()->registerCraft(shaped("test:stone", 1, {"test:stick", "test:stick"}), &gamedef);
				cdef()->registerCraft(shaped("test:soil", 1, {"test:stick", "test:stick"}), &gamedef);
			}, sticks, "test:soil"},
		{"shaped over a later shapeless", [&] {
				cdef()->registerCraft(shaped("test:stone", 1, {"test:stick", "test:stick"}), &gamedef);
				cdef()->registerCraft(shapeless("test:soil", {"test:stick", "test:stick"}), &gamedef);
			}, sticks, "test:stone"},
		{"exact over an earlier group", [&] {
				cdef()->registerCraft(shaped("test:soil", 2, {"group:stick", "group:wood"}), &gamedef);
				cdef()->registerCraft(shaped("test:stone", 2, {"test:stick", "test:plank"}), &gamedef);
			}, pair, "test:stone"},
		{"exact over a later group", [&] {
				cdef()->registerCraft(shaped("test:stone", 2, {"test:stick", "test:plank"}), &gamedef);
				cdef()->registerCraft(shaped("test:soil", 2, {"group:stick", "group:wood"}), &gamedef);
			}, pair, "test:stone"},
		{"tool repair", [&] {
				cdef()->registerCraft(std::make_unique<CraftDefinitionToolRepair>(0.0f), &gamedef);
			}, picks, "test:pick 1 9"},
		{"shapeless over tool repair", [&] {
				cdef()->registerCraft(shapeless("test:stone", {"test:pick", "test:pick"}), &gamedef);
				cdef()->registerCraft(std::make_unique<CraftDefinitionToolRepair>(0.0f), &gamedef);
			}, picks, "test:stone"},
		{"unknown output skipped", [&] {
				cdef()->registerCraft(shapeless("test:stone", {"group:stick", "group:wood"}), &gamedef);
				cdef()->registerCraft(shaped("test:nothing 2", 2, {"test:stick", "test:plank"}), &gamedef);
			}, pair, "test:stone"},
		{"nothing matches", [&] {
				cdef()->registerCraft(shaped("test:stone", 2, {"test:plank", "test:stick"}), &gamedef);
			}, pair, "-"},
		{"empty grid", [&] {
				cdef()->registerCraft(shapeless("test:stone", {}), &gamedef);
			}, grid(3, {"", ""}), "-"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		cdef()->clear();
		c.register_recipes();
		EXPECT_EQ(result(c.input), c.output) << "before hashing";
		cdef()->initHashes(&gamedef);
		EXPECT_EQ(result(c.input), c.output) << "after hashing";
	}
}

TEST_F(CraftManagerTest, UnknownOutputIsWarnedAbout)
{
	cdef()->registerCraft(shaped("test:nothing 2", 1, {"test:stick"}), &gamedef);
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_EQ(result(grid(1, {"test:stick"})), "-");
	EXPECT_EQ(warnings.lines(),
			Strings{"Trying to craft non-existent \"test:nothing 2\", ignoring recipe"});
}

TEST_F(CraftManagerTest, ConsumingTheInputLeavesReplacements)
{
	cdef()->registerCraft(shapeless("test:soil 4", {"test:water_bucket", "test:coal"},
			CraftReplacements({{"test:water_bucket", "test:empty_bucket"}})), &gamedef);
	cdef()->initHashes(&gamedef);
	CraftInput in = grid(3, {"test:coal 2", "test:water_bucket 3"});
	CraftOutput out;
	std::vector<ItemStack> replacements;
	ASSERT_TRUE(cdef()->getCraftResult(in, out, replacements, true, &gamedef));
	EXPECT_EQ(out.item, "test:soil 4");
	EXPECT_EQ(cells(in), (Strings{"test:coal", "test:water_bucket 2"}));
	ASSERT_EQ(replacements.size(), 1u);
	EXPECT_EQ(replacements[0].getItemString(), "test:empty_bucket");
}

TEST_F(CraftManagerTest, RecipeRegisteredAfterHashingIsFound)
{
	cdef()->registerCraft(shaped("test:stone", 1, {"test:coal"}), &gamedef);
	cdef()->initHashes(&gamedef);
	cdef()->registerCraft(shapeless("test:soil", {"test:stick"}), &gamedef);
	EXPECT_EQ(result(grid(1, {"test:stick"})), "test:soil");
	EXPECT_EQ(result(grid(1, {"test:coal"})), "test:stone");
}

TEST_F(CraftManagerTest, ClearingAfterHashingIsRefusedAndDeletesNothing)
{
	cdef()->registerCraft(shaped("test:stone", 1, {"test:coal"}), &gamedef);
	cdef()->initHashes(&gamedef);
	cdef()->registerCraft(shapeless("test:soil", {"test:stick"}), &gamedef);

	EXPECT_FALSE(cdef()->clearCraftsByOutput(CraftOutput("test:pick", 0), &gamedef));
	EXPECT_FALSE(cdef()->clearCraftsByInput(grid(1, {""}), &gamedef));
	for (const auto &clear : std::vector<std::function<void()>>{
			     [&] { cdef()->clearCraftsByOutput(CraftOutput("test:soil", 0), &gamedef); },
			     [&] { cdef()->clearCraftsByOutput(CraftOutput("test:stone", 0), &gamedef); },
			     [&] { cdef()->clearCraftsByInput(grid(1, {"test:coal"}), &gamedef); },
		     }) {
		try {
			clear();
			ADD_FAILURE() << "no exception";
		} catch (const BaseException &e) {
			EXPECT_STREQ(e.what(), "Tried to modify craft recipes after hashing");
		}
	}
	EXPECT_EQ(result(grid(1, {"test:stick"})), "test:soil");
	EXPECT_EQ(result(grid(1, {"test:coal"})), "test:stone");
}

TEST_F(CraftManagerTest, RecipesByOutputNewestFirst)
{
	cdef()->registerCraft(shaped("test:stone", 1, {"test:coal"}), &gamedef);
	cdef()->registerCraft(shapeless("test:stone 2", {"test:soil"}), &gamedef);
	cdef()->registerCraft(shaped("test:dirt", 1, {"test:stick"}), &gamedef);
	cdef()->registerCraft(std::make_unique<CraftDefinitionToolRepair>(0.0f), &gamedef);
	cdef()->registerCraft(std::make_unique<CraftDefinitionFuel>("test:coal", 1.0f,
			CraftReplacements()), &gamedef);

	const CraftOutput stone("test:stone", 0);
	EXPECT_EQ(outputs(cdef()->getCraftRecipes(stone, &gamedef, 0)), "test:stone 2,test:stone");
	EXPECT_EQ(outputs(cdef()->getCraftRecipes(stone, &gamedef, 1)), "test:stone 2");
	// Filed under the resolved name; asked for exactly.
	EXPECT_EQ(outputs(cdef()->getCraftRecipes(CraftOutput("test:soil", 0), &gamedef)), "test:dirt");
	EXPECT_TRUE(cdef()->getCraftRecipes(CraftOutput("test:dirt", 0), &gamedef).empty());
	const auto unnamed = cdef()->getCraftRecipes(CraftOutput("", 0), &gamedef);
	ASSERT_EQ(unnamed.size(), 2u);
	EXPECT_EQ(unnamed[0]->getName(), "fuel");
	EXPECT_EQ(unnamed[1]->getName(), "toolrepair");
}

TEST_F(CraftManagerTest, ClearingBeforeHashing)
{
	cdef()->registerCraft(shaped("test:stone", 1, {"test:coal"}), &gamedef);
	cdef()->registerCraft(shapeless("test:soil", {"test:coal"}), &gamedef);
	cdef()->registerCraft(shaped("test:stone 3", 1, {"test:stick"}), &gamedef);
	cdef()->registerCraft(std::make_unique<CraftDefinitionCooking>("test:pick", "test:coal", 1.0f,
			CraftReplacements()), &gamedef);
	cdef()->registerCraft(shaped("test:soil 2", 1, {"test:soil"}), &gamedef);

	// Both recipes for a grid of coal go, of any kind; the rest keep their order.
	EXPECT_TRUE(cdef()->clearCraftsByInput(grid(1, {"test:coal"}), &gamedef));
	EXPECT_FALSE(cdef()->clearCraftsByInput(grid(1, {"test:coal"}), &gamedef));
	EXPECT_EQ(cdef()->dump(),
			"Crafting definitions:\n"
			"type 2 hash 0 def (shaped, output=\"test:stone 3\", recipe={ \"test:stick\" }, replacements={})\n"
			"type 2 hash 0 def (cooking, output=\"test:pick\", recipe=\"test:coal\", cooktime=1), replacements={})\n"
			"type 2 hash 0 def (shaped, output=\"test:soil 2\", recipe={ \"test:soil\" }, replacements={})\n");
	EXPECT_EQ(outputs(cdef()->getCraftRecipes(CraftOutput("test:stone", 0), &gamedef)), "test:stone 3");
	EXPECT_EQ(outputs(cdef()->getCraftRecipes(CraftOutput("test:soil", 0), &gamedef)), "test:soil 2");

	EXPECT_TRUE(cdef()->clearCraftsByOutput(CraftOutput("test:stone", 0), &gamedef));
	EXPECT_EQ(result(grid(1, {"test:stick"})), "-");
	EXPECT_TRUE(cdef()->getCraftRecipes(CraftOutput("test:stone", 0), &gamedef).empty());
	EXPECT_EQ(result(grid(1, {"test:coal"}, CRAFT_METHOD_COOKING)), "test:pick");
}

TEST_F(CraftManagerTest, HashingBucketsByNamesOrCount)
{
	cdef()->registerCraft(shaped("test:stone", 2, {"test:stick", "test:dirt"}), &gamedef);
	cdef()->registerCraft(shapeless("test:stone", {"group:wood", "test:coal"}), &gamedef);
	cdef()->registerCraft(std::make_unique<CraftDefinitionToolRepair>(0.0f), &gamedef);
	cdef()->initHashes(&gamedef);
	const std::string names_hash =
			std::to_string(getHashForGrid(CRAFT_HASH_ITEM_NAMES, {"test:soil", "test:stick"}));
	const std::string dump = cdef()->dump();
	EXPECT_NE(dump.find("type 0 hash " + names_hash + " def (shaped"), std::string::npos) << dump;
	EXPECT_NE(dump.find("type 1 hash 2 def (shapeless"), std::string::npos) << dump;
	EXPECT_NE(dump.find("type 1 hash 2 def (toolrepair"), std::string::npos) << dump;
	EXPECT_EQ(dump.find("type 2"), std::string::npos) << dump;
}

TEST_F(CraftManagerTest, BadOutputStaysWithTheRegisteringCaller)
{
	class BadOutput : public CraftDefinitionToolRepair
	{
	public:
		BadOutput() : CraftDefinitionToolRepair(0) {}
		CraftOutput getOutput(const CraftInput &, IGameDef *) const override
		{
			return CraftOutput("\"x\"y", 0);
		}
	};
	EXPECT_THROW(cdef()->registerCraft(std::make_unique<BadOutput>(), &gamedef),
			SerializationError);
	EXPECT_EQ(cdef()->dump(), "Crafting definitions:\n");
}

TEST(CraftHash, ItemNamesHashJoinsNonEmptyNames)
{
	// MurmurHash64A with seed 0xdeadbeef, checked against a reference.
	EXPECT_EQ(getHashForGrid(CRAFT_HASH_ITEM_NAMES, {"", "a", "", "b"}),
			getHashForGrid(CRAFT_HASH_ITEM_NAMES, {"a", "b"}));
	EXPECT_NE(getHashForGrid(CRAFT_HASH_ITEM_NAMES, {"a", "b"}),
			getHashForGrid(CRAFT_HASH_ITEM_NAMES, {"ab"}));
	EXPECT_EQ(getHashForGrid(CRAFT_HASH_COUNT, {"", "a", "", "b"}), 2u);
	EXPECT_EQ(getHashForGrid(CRAFT_HASH_UNHASHED, {"a"}), 0u);
}

/*
	Differential test: buckets against a plain scan
*/

TEST_F(CraftManagerTest, BucketedLookupEqualsAScanOfAllRecipes)
{
	std::mt19937 rng(7);
	const Strings items = {"test:soil", "test:stone", "test:stick", "test:plank", "test:coal",
			"test:dirt"};
	const Strings entries = {"test:soil", "test:stone", "test:stick", "test:plank",
			"test:coal", "test:dirt", "group:wood", "group:wooden", "group:stick,wooden", ""};
	const Strings outputs = {"test:soil", "test:stone 3", "test:stick 2", "test:nothing"};
	auto pick = [&](const Strings &from) { return from[rng() % from.size()]; };

	std::vector<CraftDefinition *> all; // registration order
	for (int i = 0; i < 400; i++) {
		std::unique_ptr<CraftDefinition> def;
		const unsigned n = 1 + rng() % 4;
		Strings recipe;
		for (unsigned k = 0; k < n; k++)
			recipe.push_back(pick(entries));
		switch (rng() % 5) {
		case 0:
		case 1:
			def = shaped(pick(outputs), 1 + rng() % 2, recipe);
			break;
		case 2:
			recipe.erase(std::remove(recipe.begin(), recipe.end(), ""), recipe.end());
			def = shapeless(pick(outputs), recipe);
			break;
		case 3:
			def = std::make_unique<CraftDefinitionCooking>(pick(outputs), pick(entries), 1.0f,
					CraftReplacements());
			break;
		default:
			def = std::make_unique<CraftDefinitionToolRepair>(0.0f);
		}
		all.push_back(def.get());
		cdef()->registerCraft(std::move(def), &gamedef);
	}
	cdef()->initHashes(&gamedef);

	auto scan = [&](const CraftInput &input) -> std::string {
		if (input.empty())
			return "-";
		CraftPriority best = CRAFT_PRIORITY_NONE;
		std::string output = "-";
		for (auto it = all.rbegin(); it != all.rend(); ++it) {
			CraftDefinition *def = *it;
			if (def->getPriority() <= best || !def->check(input, &gamedef))
				continue;
			ItemStack product;
			product.deSerialize(def->getOutput(input, &gamedef).item, gamedef.idef());
			if (!product.isKnown(gamedef.idef()))
				continue;
			best = def->getPriority();
			output = def->getOutput(input, &gamedef).item;
		}
		return output;
	};

	vxtest::LogCapture quiet(LL_WARNING);
	int found = 0;
	for (int round = 0; round < 3000; round++) {
		CraftInput input;
		if (round % 2 == 0) {
			// A recipe's own input, often with another item's alias or a
			// grid member of its groups.
			input = all[rng() % all.size()]->getInput(CraftOutput(), &gamedef);
			for (ItemStack &item : input.items) {
				if (item.name.rfind("group:", 0) == 0 || rng() % 4 == 0)
					item = ItemStack(pick(items), 1, 0, gamedef.idef());
			}
			if (input.width == 0 && input.method == CRAFT_METHOD_NORMAL)
				input.width = 1 + rng() % 3;
		} else {
			const unsigned width = 1 + rng() % 3;
			std::vector<ItemStack> cells(width * (1 + rng() % 2));
			for (ItemStack &cell : cells) {
				if (rng() % 2)
					cell = ItemStack(pick(items), 1, 0, gamedef.idef());
			}
			input = CraftInput(CRAFT_METHOD_NORMAL, width, cells);
		}
		const std::string expected = scan(input);
		found += expected != "-";
		ASSERT_EQ(result(input), expected) << "round " << round;
	}
	EXPECT_GT(found, 300);
}
