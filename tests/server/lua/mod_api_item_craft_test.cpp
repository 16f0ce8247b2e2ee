// Item and recipe registration from Lua on a started server of our game:
// the raw item functions with their content ids, and register_craft /
// clear_craft with their error texts.
#include <gtest/gtest.h>

#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/items/craftdef.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

// The message a Lua chunk ends with: its error, else "ok".
std::string outcome(StonefieldServer &s, const std::string &code)
{
	s.run("local ok, err = pcall(function()\n" + code + "\nend)\n"
		  "outcome = ok and 'ok' or tostring(err)");
	return s.eval("outcome");
}

bool contains(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

struct Row
{
	const char *code;
	const char *expected; // a part of the outcome
};

class ItemRegistration : public ::testing::Test
{
protected:
	void SetUp() override { s.start(); }
	StonefieldServer s;
};

TEST_F(ItemRegistration, RawFunctionsTable)
{
	const Row rows[] = {
			{"core.register_item_raw(5)", "table expected, got number"},
			{"core.register_item_raw({type = 'node'})", "name is a required string field"},
			{"core.register_item_raw({name = 'ignore', type = 'node'})", "ok"},
			{"assert(core.get_content_id('ignore') == 127)", "ok"},
			{"core.get_content_id('nowhere:x')", "Unknown node: nowhere:x"},
			{"core.register_alias_raw('t:lost', 'nowhere:y') core.get_content_id('t:lost')",
					"Unknown node: nowhere:y (from alias t:lost)"},
			{"core.register_alias_raw('t:rock', 'sf_base:stone')\n"
			 "assert(core.get_content_id('t:rock') == core.get_content_id('sf_base:stone'))",
					"ok"},
			{"assert(core.get_name_from_content_id(126) == 'air')", "ok"},
			{"assert(core.get_name_from_content_id(40000) == 'unknown')", "ok"},
			{"local id = core.get_content_id('sf_base:sand')\n"
			 "assert(core.get_name_from_content_id(id + 65536) == 'sf_base:sand')",
					"ok"},
			{"core.get_name_from_content_id('x')", "number expected, got string"},
	};
	for (const Row &row : rows)
		EXPECT_TRUE(contains(outcome(s, row.code), row.expected))
				<< row.code << "\n-> " << outcome(s, row.code);
}

TEST_F(ItemRegistration, PlacementPredictionDefaults)
{
	s.run("core.register_item_raw({name = 't:coin', type = 'craft'})\n"
		  "core.register_item_raw({name = 't:block', type = 'node'})\n"
		  "core.register_item_raw({name = 't:quiet', type = 'node',"
		  " node_placement_prediction = ''})");
	IItemDefManager *idef = s.server->getItemDefManager();
	EXPECT_EQ(idef->get("t:coin").node_placement_prediction, "");
	EXPECT_EQ(idef->get("t:block").node_placement_prediction, "t:block");
	EXPECT_EQ(idef->get("t:quiet").node_placement_prediction, "");
}

TEST_F(ItemRegistration, ReRegisteringKeepsTheIdAndUnregisteringForgetsTheName)
{
	s.run("first = core.get_content_id('sf_base:sand')\n"
		  "core.register_item_raw({name = 'sf_base:sand', type = 'node', walkable = false})\n"
		  "second = core.get_content_id('sf_base:sand')");
	EXPECT_EQ(s.eval("first == second"), "true");
	EXPECT_FALSE(s.server->getNodeDefManager()->get("sf_base:sand").walkable);

	s.run("core.unregister_item_raw('sf_base:sand')");
	EXPECT_TRUE(contains(outcome(s, "core.get_content_id('sf_base:sand')"),
			"Unknown node: sf_base:sand"));
	EXPECT_FALSE(s.server->getItemDefManager()->isKnown("sf_base:sand"));
}

TEST_F(ItemRegistration, NodeIdsEndBelowTheLimit)
{
	const std::string result = outcome(s, R"(
		for i = 1, 70000 do
			last = "t:n" .. i
			core.register_item_raw({name = last, type = "node"})
		end)");
	EXPECT_TRUE(contains(result,
			"Number of registerable nodes (about 58982) exceeded: " + s.eval("last") + "\""))
			<< result;
	content_t id = CONTENT_IGNORE;
	ASSERT_TRUE(s.server->getNodeDefManager()->getId("t:n100", id));
	// The state and the server go on after the error.
	EXPECT_EQ(s.eval("core.get_name_from_content_id(core.get_content_id('sf_base:stone'))"),
			"sf_base:stone");
}

class CraftRegistration : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.addWorldMod("crafts", "sf_base", R"(
			local function try(recipe)
				local ok, err = pcall(core.register_craft, recipe)
				return ok and "ok" or tostring(err)
			end
			register_results = {
				try({output = "sf_base:sand", recipe = {{"sf_base:dirt"}}}),
				try({type = "shapeless", output = "sf_base:dirt", recipe = {}}),
				try({recipe = {{"sf_base:dirt"}}}),
				try({output = "x:y"}),
				try({output = "x:y", recipe = {{"a"}, {"a", "b"}}}),
				try({output = "x:y", recipe = {{}}}),
				try({output = "x:y", recipe = {{"a"}}, replacements = {{"a"}}}),
				try({type = "shapeless", recipe = {"a"}}),
				try({type = "shapeless", output = "x:y"}),
				try({type = "cooking", recipe = "a"}),
				try({type = "cooking", output = "x:y"}),
				try({type = "cooking", output = "x:y", recipe = "a", replacements = 5}),
				try({type = "fuel"}),
				try({type = "fuel", recipe = "a", replacements = {5}}),
				try({type = "melting", output = "x:y"}),
				try({type = "fuel", recipe = "sf_base:dirt"}),
				try({type = "cooking", output = "sf_base:sand", recipe = "sf_base:dirt",
					cooktime = 2.5}),
				try({type = "toolrepair"}),
			}
			cleared_unknown = core.clear_craft({output = "nothing:here"})
			local ok, err = pcall(core.clear_craft, {type = "toolrepair"})
			cleared_toolrepair = tostring(err)
			core.register_craft({output = "sf_base:cobble", recipe = {{"sf_base:sand", "sf_base:sand"}}})
			cleared_by_input = core.clear_craft({recipe = {{"sf_base:sand", "sf_base:sand"}}})
			cleared_again = core.clear_craft({recipe = {{"sf_base:sand", "sf_base:sand"}}})
		)");
		warnings = std::make_unique<LogCapture>(LL_WARNING);
		s.start();
	}

	StonefieldServer s;
	std::unique_ptr<LogCapture> warnings;
};

TEST_F(CraftRegistration, RegisterCraftTable)
{
	const char *expected[] = {
			"ok",
			"ok",
			"Crafting definition is missing an output",
			"Crafting definition is missing a recipe (output=\"x:y\")",
			"Invalid crafting recipe (output=\"x:y\")",
			"Invalid crafting recipe (output=\"x:y\")",
			"Invalid replacements (output=\"x:y\")",
			"Crafting definition (shapeless) is missing an output",
			"Crafting definition (shapeless) is missing a recipe (output=\"x:y\")",
			"Crafting definition (cooking) is missing an output",
			"Crafting definition (cooking) is missing a recipe (output=\"x:y\")",
			"Invalid replacements (cooking output=\"x:y\")",
			"Crafting definition (fuel) is missing a recipe",
			"Invalid replacements (fuel recipe=\"a\")",
			"Unknown crafting definition type: \"melting\"",
			"ok",
			"ok",
			"ok",
	};
	for (size_t i = 0; i < std::size(expected); i++) {
		const std::string got = s.eval("register_results[" + std::to_string(i + 1) + "]");
		EXPECT_TRUE(contains(got, expected[i])) << "row " << i + 1 << ": " << got;
	}

	IGameDef *gamedef = s.server.get();
	ICraftDefManager *crafts = s.server->getCraftDefManager();
	IItemDefManager *idef = s.server->getItemDefManager();
	CraftOutput out;
	std::vector<ItemStack> replacements;
	CraftInput fuel(CRAFT_METHOD_FUEL, 1, {ItemStack("sf_base:dirt", 1, 0, idef)});
	ASSERT_TRUE(crafts->getCraftResult(fuel, out, replacements, false, gamedef));
	EXPECT_FLOAT_EQ(out.time, 1.0f);
	CraftInput cook(CRAFT_METHOD_COOKING, 1, {ItemStack("sf_base:dirt", 1, 0, idef)});
	ASSERT_TRUE(crafts->getCraftResult(cook, out, replacements, false, gamedef));
	EXPECT_FLOAT_EQ(out.time, 2.5f);
	// The shapeless recipe with no items is kept.
	EXPECT_EQ(crafts->getCraftRecipes(CraftOutput("sf_base:dirt", 0), gamedef).size(), 1u);
}

TEST_F(CraftRegistration, ClearCraftWhileLoadingAndAfter)
{
	EXPECT_EQ(s.eval("cleared_unknown"), "false");
	EXPECT_TRUE(contains(s.eval("cleared_toolrepair"),
			"Unknown crafting definition type: \"toolrepair\""));
	EXPECT_EQ(s.eval("cleared_by_input"), "true");
	EXPECT_EQ(s.eval("cleared_again"), "false");
	const std::vector<std::string> lines = warnings->lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(),
			          "No craft recipe known for output 'nothing:here'"),
			lines.end());
	EXPECT_NE(std::find(lines.begin(), lines.end(),
			          "No craft recipe matches input (type: shaped, items: "
			          "['sf_base:sand', 'sf_base:sand'])"),
			lines.end());

	// The recipes are hashed now: removing one is refused as the mod's
	// error, and the server's state carries on.
	const std::string after = outcome(s, "core.clear_craft({output = 'sf_base:pick_stone'})");
	EXPECT_TRUE(contains(after, "core.clear_craft:")) << after;
	EXPECT_EQ(s.server->getCraftDefManager()
					  ->getCraftRecipes(CraftOutput("sf_base:pick_stone", 0), s.server.get())
					  .size(),
			1u);
	EXPECT_EQ(s.eval("1 + 1"), "2");
	EXPECT_FALSE(s.server->hasAsyncFatalError());
}

} // namespace
