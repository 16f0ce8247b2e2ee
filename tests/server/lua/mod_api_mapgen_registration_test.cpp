// Biomes, ores and decorations registered from Lua while the mods of our
// game load: the objects the definition tables give, their node names once
// every node is registered, the failures the readers report, clearing, and
// the refusal once the generators exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapgen/biome.h"
#include "mapgen/decoration.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "mapgen/treegen.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/world/emerge.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

// Each case runs while the mods load; R[name] holds what it returned (the
// handle's type), or the error text.
constexpr const char *DEFINITIONS = R"(
	R = {}
	local function try(name, f)
		local ok, res = pcall(f)
		R[name] = ok and type(res) or ("error: " .. tostring(res))
	end
	local simple = {deco_type = "simple", place_on = "sf_base:dirt_with_grass",
		decoration = "sf_base:snow"}
	local function deco(extra)
		local d = {}
		for k, v in pairs(simple) do d[k] = v end
		for k, v in pairs(extra) do d[k] = v end
		return function() return core.register_decoration(d) end
	end

	try("plain", function() return core.register_biome({name = "plain",
		node_top = "sf_base:dirt_with_grass", depth_top = 1, node_stone = "sf_base:stone",
		depth_filler = "three", y_min = -50, max_pos = {x = 100, y = 200}}) end)
	try("desert", function() return core.register_biome({name = "desert",
		node_top = "sf_base:sand", node_cave_liquid = {"sf_base:water_source",
		"sf_base:lava_source"}}) end)
	try("PLAIN", function() return core.register_biome({name = "PLAIN"}) end)
	try("biome not a table", function() return core.register_biome("plain") end)

	try("sheet", function() return core.register_ore({ore_type = "sheet", name = "sheet",
		ore = "sf_base:cobble", wherein = {"sf_base:stone", "sf_base:dirt"}, clust_size = 5,
		biomes = "desert", noise_params = {offset = 0, scale = 1,
		spread = {x = 10, y = 10, z = 10}, seed = 1, octaves = 1, persist = 0.5}}) end)
	try("old keys", function() return core.register_ore({ore_type = "scatter",
		name = "old", height_min = -20, height_max = 20, noise_threshhold = 0.25}) end)
	try("both keys", function() return core.register_ore({ore_type = "scatter",
		name = "both", y_min = -5, height_min = -20}) end)
	try("no type", function() return core.register_ore({name = "x"}) end)
	try("bad type", function() return core.register_ore({ore_type = "Scatter"}) end)
	try("no scarcity", function() return core.register_ore({ore_type = "scatter",
		clust_scarcity = 0}) end)
	try("no ores", function() return core.register_ore({ore_type = "scatter",
		clust_num_ores = 0}) end)
	try("blob without noise", function() return core.register_ore({ore_type = "blob",
		name = "blob"}) end)

	try("mixed biomes", deco({name = "mixed", biomes = {"plain", "nowhere", "desert"}}))
	try("inline biome", deco({name = "inline deco",
		biomes = {name = "inline", node_top = "sf_base:dirt"}}))
	try("check -1", deco({name = "c-1", check_offset = -1}))
	try("check 0", deco({name = "c0", check_offset = 0}))
	try("check 1", deco({name = "c1", check_offset = 1}))
	try("check 2", deco({check_offset = 2}))
	try("height 0", deco({height = 0}))
	try("no nodes", deco({decoration = {}}))
	try("param2 256", deco({param2 = 256}))
	try("param2 -1", deco({param2_max = -1}))
	try("sidelen 0", deco({sidelen = 0}))
	try("bad deco type", function() return core.register_decoration({deco_type = "x"}) end)
	try("defaults", deco({name = "defaults", fill_ratio = "lots"}))
	try("spawn_by count without nodes", deco({name = "lonely", num_spawn_by = 2}))
	try("tree", function() return core.register_decoration({deco_type = "lsystem",
		name = "tree", place_on = "sf_base:dirt_with_grass", treedef = {axiom = "TT",
		trunk = "sf_base:cobble", leaves = "sf_base:snow", angle = 30, iterations = 1}}) end)
)";

struct Registered : ::testing::Test
{
	void SetUp() override
	{
		s.addWorldMod("defs", DEFINITIONS);
		s.start();
		emerge = s.server->getEmergeManager();
		ndef = s.server->getNodeDefManager();
	}
	std::string result(const std::string &name) { return s.eval("R[\"" + name + "\"]"); }
	content_t id(const char *name) { return ndef->getId(name); }

	LogCapture errors{LL_ERROR};
	LogCapture warnings{LL_WARNING};
	LogCapture infos{LL_INFO};
	StonefieldServer s;
	EmergeManager *emerge = nullptr;
	const NodeDefManager *ndef = nullptr;
};

TEST_F(Registered, WhatEachCallReturns)
{
	struct Case
	{
		const char *name, *result;
	};
	const Case cases[] = {
		{"plain", "number"},
		{"desert", "number"},
		{"PLAIN", "nil"},
		{"sheet", "number"},
		{"old keys", "number"},
		{"both keys", "number"},
		{"no type", "error: register_ore: unknown oretype \"nil\""},
		{"bad type", "error: register_ore: unknown oretype \"Scatter\""},
		{"no scarcity", "nil"},
		{"no ores", "nil"},
		{"blob without noise", "number"},
		{"mixed biomes", "number"},
		{"inline biome", "number"},
		{"check -1", "number"},
		{"check 0", "number"},
		{"check 1", "number"},
		{"check 2", "error: register_decoration: check_offset out of range!  "
				"Allowed values: [-1, 0, 1]"},
		{"height 0", "nil"},
		{"no nodes", "nil"},
		{"param2 256", "nil"},
		{"param2 -1", "nil"},
		{"sidelen 0", "nil"},
		{"bad deco type", "nil"},
		{"defaults", "number"},
		{"spawn_by count without nodes", "number"},
		{"tree", "number"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string expected = c.result;
		if (expected.starts_with("error: "))
			EXPECT_NE(result(c.name).find(expected.substr(7)), std::string::npos)
					<< result(c.name);
		else
			EXPECT_EQ(result(c.name), expected);
	}
	EXPECT_NE(result("biome not a table").find("bad argument #1"), std::string::npos);

	for (const char *line : {
			     "register_ore: clust_scarcity and clust_num_oresmust be greater than 0",
			     "register_decoration: simple decoration height must be greater than 0",
			     "register_decoration: no decoration nodes defined",
			     "register_decoration: param2 or param2_max out of bounds (0-255)",
			     "register_decoration: sidelen must be greater than 0",
			     "register_decoration: decoration placement type -1 not implemented",
			     "register_decoration: no spawn_by nodes defined, but num_spawn_by "
			     "specified",
		     })
		EXPECT_TRUE(errors.contains(line)) << line;
	// One line per failed call: the two ore counts, the two param2 bounds.
	size_t reports = 0;
	for (const std::string &line : errors.lines())
		reports += line.starts_with("register_");
	EXPECT_EQ(reports, 9u);
	EXPECT_TRUE(warnings.contains("register_ore: ore type requires 'noise_params' but it "
				      "is not specified, falling back to defaults"));
	// The sheet ore had its noise: only the blob is reported.
	size_t noise_reports = 0;
	for (const std::string &line : warnings.lines())
		noise_reports += line.find("requires 'noise_params'") != std::string::npos;
	EXPECT_EQ(noise_reports, 1u);
}

TEST_F(Registered, BiomeFieldsDefaultsAndNodes)
{
	const BiomeManager *bmgr = emerge->getBiomeManager();
	const auto *plain = static_cast<const Biome *>(bmgr->getByName("plain"));
	const auto *desert = static_cast<const Biome *>(bmgr->getByName("desert"));
	ASSERT_TRUE(plain && desert);
	EXPECT_EQ(plain->index, 1u);
	EXPECT_EQ(desert->index, 2u);
	// A string depth is the wrong type: the default stays.
	EXPECT_EQ(plain->depth_filler, -31007);
	EXPECT_EQ(plain->depth_top, 1);
	EXPECT_EQ(plain->min_pos, v3s16(-31007, -50, -31007));
	EXPECT_EQ(plain->max_pos, v3s16(100, 200, 31007));
	EXPECT_EQ(plain->weight, 1.0f);
	EXPECT_EQ(plain->node_top, id("sf_base:dirt_with_grass"));
	EXPECT_EQ(plain->node_stone, id("sf_base:stone"));
	EXPECT_EQ(plain->node_cave_liquid, std::vector<content_t>{CONTENT_IGNORE});
	EXPECT_EQ(desert->node_top, id("sf_base:sand"));
	EXPECT_EQ(desert->node_cave_liquid, (std::vector<content_t>{
						    id("sf_base:water_source"), id("sf_base:lava_source")}));
	// The inline biome of a decoration's list was registered on the spot.
	const auto *inline_biome = static_cast<const Biome *>(bmgr->getByName("inline"));
	ASSERT_TRUE(inline_biome);
	EXPECT_EQ(inline_biome->node_top, id("sf_base:dirt"));
}

TEST_F(Registered, OreFieldsDefaultsAndDeprecatedKeys)
{
	const OreManager *oremgr = emerge->getOreManager();
	const auto *sheet = dynamic_cast<const OreSheet *>(oremgr->getByName("sheet"));
	ASSERT_TRUE(sheet);
	EXPECT_EQ(sheet->column_height_max, 5);
	EXPECT_EQ(sheet->column_height_min, 1);
	EXPECT_EQ(sheet->clust_scarcity, 1u);
	EXPECT_EQ(sheet->clust_num_ores, 1);
	EXPECT_EQ(sheet->flags, ORE_FLAG_NOISE);
	EXPECT_EQ(sheet->ore_content, id("sf_base:cobble"));
	EXPECT_EQ(sheet->wherein_content,
			(std::vector<content_t>{id("sf_base:stone"), id("sf_base:dirt")}));
	const biome_t desert = (biome_t)emerge->getBiomeManager()->getByName("desert")->index;
	EXPECT_EQ(sheet->biomes, std::unordered_set<biome_t>{desert});

	const auto *old = static_cast<const Ore *>(oremgr->getByName("old"));
	const auto *both = static_cast<const Ore *>(oremgr->getByName("both"));
	ASSERT_TRUE(old && both);
	EXPECT_EQ(old->y_min, -20);
	EXPECT_EQ(old->y_max, 20);
	EXPECT_EQ(old->noise_threshold, 0.25f);
	EXPECT_EQ(both->y_min, -5);
	EXPECT_EQ(both->y_max, 31000);
	for (const char *report : {
			     "Field \"height_min\" on ore old is deprecated, use \"y_min\" instead.",
			     "Field \"height_max\" on ore old is deprecated, use \"y_max\" instead.",
			     "Field \"noise_threshhold\" on ore old is deprecated, use "
			     "\"noise_threshold\" instead.",
		     })
		EXPECT_TRUE(warnings.contains(report)) << report;
	EXPECT_FALSE(warnings.contains("on ore both"));
}

TEST_F(Registered, DecorationFieldsAndBiomeLists)
{
	const DecorationManager *decomgr = emerge->getDecorationManager();
	const BiomeManager *bmgr = emerge->getBiomeManager();
	const auto *mixed = dynamic_cast<const DecoSimple *>(decomgr->getByName("mixed"));
	ASSERT_TRUE(mixed);
	EXPECT_EQ(mixed->biomes, (std::unordered_set<biome_t>{
					 (biome_t)bmgr->getByName("plain")->index,
					 (biome_t)bmgr->getByName("desert")->index}));
	EXPECT_EQ(mixed->place_on_content, std::vector<content_t>{id("sf_base:dirt_with_grass")});
	EXPECT_EQ(mixed->deco_content, std::vector<content_t>{id("sf_base:snow")});
	size_t unknown = 0;
	for (const std::string &line : warnings.lines())
		unknown += line.find("get_biome_list: failed to get biome") != std::string::npos;
	EXPECT_EQ(unknown, 1u);
	EXPECT_TRUE(warnings.contains("get_biome_list: failed to get biome 'nowhere'"));
	EXPECT_TRUE(infos.contains("register_decoration: couldn't get all biomes "));

	const auto *defaults = dynamic_cast<const DecoSimple *>(decomgr->getByName("defaults"));
	ASSERT_TRUE(defaults);
	EXPECT_EQ(defaults->fill_ratio, 0.02f);
	EXPECT_EQ(defaults->sidelen, 8);
	EXPECT_EQ(defaults->y_min, -31000);
	EXPECT_EQ(defaults->y_max, 31000);
	EXPECT_EQ(defaults->check_offset, -1);
	EXPECT_EQ(defaults->height, 1);
	EXPECT_TRUE(defaults->biomes.empty());

	const auto *tree = dynamic_cast<const DecoLSystem *>(decomgr->getByName("tree"));
	ASSERT_TRUE(tree && tree->tree_def);
	EXPECT_EQ(tree->tree_def->trunk.getContent(), id("sf_base:cobble"));
}

// Clearing empties each registry; biome indices restart after the default
// biome, and decorations lose what they referred to.
TEST(RegistrationClearing, EachRegistryEmpties)
{
	StonefieldServer s;
	s.addWorldMod("clearing", R"(
		core.register_biome({name = "a"})
		core.register_biome({name = "b"})
		core.register_ore({ore_type = "scatter", name = "o", ore = "sf_base:cobble"})
		core.register_decoration({deco_type = "schematic", name = "s",
			place_on = "sf_base:dirt", biomes = "b",
			schematic = {size = {x = 1, y = 1, z = 1}, data = {{name = "sf_base:sand"}}}})
		core.clear_registered_biomes()
		core.clear_registered_ores()
		core.clear_registered_schematics()
		after_clear = core.get_biome_id("c")
		core.register_biome({name = "c"})
	)");
	s.start();
	EmergeManager *emerge = s.server->getEmergeManager();
	ASSERT_TRUE(emerge->getBiomeManager()->getByName("c"));
	EXPECT_EQ(emerge->getBiomeManager()->getByName("c")->index, 1u);
	EXPECT_FALSE(emerge->getBiomeManager()->getByName("a"));
	EXPECT_EQ(emerge->getOreManager()->getByName("o"), nullptr);
	EXPECT_EQ(emerge->getSchematicManager()->getNumObjects(), 0u);
	const auto *deco = dynamic_cast<const DecoSchematic *>(
			emerge->getDecorationManager()->getByName("s"));
	ASSERT_TRUE(deco);
	EXPECT_EQ(deco->schematic, nullptr);
	EXPECT_TRUE(deco->biomes.empty());
}

// Once the generators exist every thread works on its own copies: the
// registries no longer change, and the server keeps running.
TEST(RegistrationClearing, RefusedAfterTheGeneratorsExist)
{
	StonefieldServer s;
	s.start();
	const char *calls[][2] = {
		{"register_biome", "core.register_biome({name = 'late'})"},
		{"register_ore", "core.register_ore({ore_type = 'scatter'})"},
		{"register_decoration", "core.register_decoration({deco_type = 'simple'})"},
		{"clear_registered_biomes", "core.clear_registered_biomes()"},
		{"clear_registered_ores", "core.clear_registered_ores()"},
		{"clear_registered_decorations", "core.clear_registered_decorations()"},
		{"clear_registered_schematics", "core.clear_registered_schematics()"},
	};
	for (const auto &call : calls) {
		SCOPED_TRACE(call[0]);
		EXPECT_NE(s.errorOf(call[1]).find(std::string(call[0]) + ": the generation "
								"registries can only change while the mods load"),
				std::string::npos);
	}
	EXPECT_EQ(s.eval("(core.get_biome_id('late'))"), "nil");
}

} // namespace
