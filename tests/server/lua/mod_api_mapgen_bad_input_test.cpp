// Bad definitions and arguments for the generation registries and the
// generation steps: a full registry, fields of the wrong type, numbers out
// of every range, noise that cannot be allocated (from the server's state
// and on an emerge thread, which must report and go on), and biome lists of
// every shape.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "mapgen/biome.h"
#include "mapgen/decoration.h"
#include "mapgen/objdef.h"
#include "mapgen/ore.h"
#include "server/world/emerge.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// A manipulator over blocks -1..2 (its default box is blocks 0..1): stone
// up to y 9, grass at y 10, air above; and node counts.
constexpr const char *HELPERS = R"(
	function ground_vm()
		local vm = VoxelManip()
		vm:initialize({x = -16, y = -16, z = -16}, {x = 47, y = 47, z = 47}, {name = "air"})
		local data = vm:get_data()
		local stone = core.get_content_id("sf_base:stone")
		local grass = core.get_content_id("sf_base:dirt_with_grass")
		for z = 0, 63 do for y = 0, 26 do for x = 0, 63 do
			data[z * 4096 + y * 64 + x + 1] = y == 26 and grass or stone
		end end end
		vm:set_data(data)
		return vm
	end
	-- The positions of a node as "x,y,z" texts, and how many there are.
	function where(vm, name)
		local id = core.get_content_id(name)
		local found = {}
		for i, c in ipairs(vm:get_data()) do
			if c == id then
				local n = i - 1
				found[#found + 1] = (n % 64 - 16) .. "," .. (math.floor(n / 64) % 64 - 16) ..
					"," .. (math.floor(n / 4096) - 16)
			end
		end
		return found
	end
)";

TEST(MapgenBadInput, AFullRegistryRefusesWithNothingReturned)
{
	StonefieldServer s;
	g_settings->set("num_emerge_threads", "1");
	s.addWorldMod("many", "sf_mapgen", R"(
		local def = {ore_type = "scatter", ore = "sf_base:stone", wherein = "sf_base:stone",
			y_min = 1, y_max = 0}
		accepted = 0
		while core.register_ore(def) do accepted = accepted + 1 end
		refused_values = select("#", core.register_ore(def))
		refused_named = select("#", core.register_ore({ore_type = "scatter", name = "late"}))
	)");
	s.start();
	// Our game registers two ores of its own.
	EXPECT_EQ(s.eval("accepted"), std::to_string(OBJDEF_MAX_ITEMS - 2));
	EXPECT_EQ(s.eval("refused_values"), "0");
	EXPECT_EQ(s.eval("refused_named"), "0");
	const OreManager *oremgr = s.server->getEmergeManager()->getOreManager();
	EXPECT_EQ(oremgr->getNumObjects(), OBJDEF_MAX_ITEMS);
	EXPECT_EQ(oremgr->getByName("late"), nullptr);
}

// Biome maps hold biome indices of 16 bits: a biome beyond them would be
// read back as another one, so it is refused like one of a full registry,
// also when a biome list brings it inline.
TEST(MapgenBadInput, BiomesBeyondWhatBiomeMapsHoldAreRefused)
{
	StonefieldServer s;
	g_settings->set("num_emerge_threads", "1");
	s.addWorldMod("many", "sf_mapgen", R"(
		local def = {node_top = "sf_base:dirt"}
		accepted = 0
		while core.register_biome(def) do accepted = accepted + 1 end
		refused_values = select("#", core.register_biome(def))
		inline = core.register_ore({ore_type = "scatter", name = "inline",
			ore = "sf_base:stone", biomes = {"desert", {name = "late"}}})
	)");
	s.start();
	// The default biome and our game's four come first.
	EXPECT_EQ(s.eval("accepted"), std::to_string(65536 - 5));
	EXPECT_EQ(s.eval("refused_values"), "0");
	const BiomeManager *bmgr = s.server->getEmergeManager()->getBiomeManager();
	EXPECT_EQ(bmgr->getNumObjects(), 65536u);
	EXPECT_EQ(bmgr->getByName("late"), nullptr);
	const auto *ore = static_cast<const Ore *>(
			s.server->getEmergeManager()->getOreManager()->getByName("inline"));
	ASSERT_TRUE(ore);
	EXPECT_EQ(ore->biomes, std::unordered_set<biome_t>{(biome_t)bmgr->getByName("desert")->index});
}

// A field of the wrong type is reported once for its place in the code and
// read as absent.
TEST(MapgenBadInput, WrongTypedFieldsAreReportedOnceAndKeepTheirDefaults)
{
	LogCapture errors(LL_ERROR);
	StonefieldServer s;
	s.addWorldMod("typed", R"(
		for i = 1, 3 do
			core.register_biome({name = "typed" .. i, depth_filler = "three",
				heat_point = {}, y_min = true})
			core.register_ore({ore_type = "scatter", name = "typed" .. i,
				clust_scarcity = "many", ore = "sf_base:stone"})
			core.register_decoration({deco_type = "simple", name = "typed" .. i,
				place_on = "sf_base:dirt", decoration = "sf_base:snow", sidelen = {}})
		end
	)");
	s.start();
	struct Case
	{
		const char *report;
	};
	const Case cases[] = {
		{"Invalid field depth_filler (expected number got string)"},
		{"Invalid field heat_point (expected number got table)"},
		{"Invalid field y_min (expected number got boolean)"},
		{"Invalid field clust_scarcity (expected number got string)"},
		{"Invalid field sidelen (expected number got table)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.report);
		EXPECT_EQ(errors.count(c.report), 1u);
	}
	EmergeManager *emerge = s.server->getEmergeManager();
	for (const char *name : {"typed1", "typed3"}) {
		SCOPED_TRACE(name);
		const auto *biome = static_cast<const Biome *>(emerge->getBiomeManager()->getByName(name));
		const auto *ore = static_cast<const Ore *>(emerge->getOreManager()->getByName(name));
		const auto *deco = static_cast<const Decoration *>(
				emerge->getDecorationManager()->getByName(name));
		ASSERT_TRUE(biome && ore && deco);
		EXPECT_EQ(biome->depth_filler, -31007);
		EXPECT_EQ(biome->heat_point, 0.0f);
		EXPECT_EQ(biome->min_pos.Y, -31007);
		EXPECT_EQ(ore->clust_scarcity, 1u);
		EXPECT_EQ(deco->sidelen, 8);
	}
}

// Numbers at the edges of their ranges in the server's state: a scarcity
// too large for any chunk places nothing, one that wraps to 0 is refused,
// divisions larger than the chunk make one division of it, and a box that
// is not square is the generator's error.
TEST(MapgenBadInput, RangesAtTheirEdges)
{
	LogCapture errors(LL_ERROR);
	StonefieldServer s;
	s.addWorldMod("edges", R"(
		scarce = core.register_ore({ore_type = "scatter", ore = "sf_base:sand",
			wherein = "sf_base:stone", clust_scarcity = 2^32 - 1, clust_size = 1})
		wrapped = core.register_ore({ore_type = "scatter", ore = "sf_base:sand",
			wherein = "sf_base:stone", clust_scarcity = 2^32})
		wide = core.register_decoration({deco_type = "simple", place_on = "sf_base:dirt_with_grass",
			decoration = "sf_base:cobble", fill_ratio = 0.5, sidelen = 200})
	)");
	s.start();
	s.run(HELPERS);
	EXPECT_EQ(s.eval("type(scarce)"), "number");
	EXPECT_EQ(s.eval("wrapped"), "nil");
	EXPECT_TRUE(errors.contains(
			"register_ore: clust_scarcity and clust_num_oresmust be greater than 0"));

	s.run(R"lua(
		local vm = ground_vm()
		core.generate_ores(vm)
		core.generate_decorations(vm)
		sand = #where(vm, "sf_base:sand")
		cobble = where(vm, "sf_base:cobble")
		above_grass, inside = true, true
		for _, p in ipairs(cobble) do
			local x, y, z = p:match("(-?%d+),(-?%d+),(-?%d+)")
			above_grass = above_grass and tonumber(y) == 11
			inside = inside and tonumber(x) >= 0 and tonumber(x) <= 31 and
				tonumber(z) >= 0 and tonumber(z) <= 31
		end
	)lua");
	EXPECT_EQ(s.eval("sand"), "0");
	// Half of the 32x32 box's columns drawn, some twice.
	EXPECT_GT(std::stoi(s.eval("#cobble")), 300);
	EXPECT_EQ(s.eval("above_grass"), "true");
	EXPECT_EQ(s.eval("inside"), "true");
	EXPECT_NE(s.errorOf("core.generate_decorations(ground_vm(), {x = 0, y = 0, z = 0}, "
			    "{x = 31, y = 20, z = 15})")
					  .find("requires a square area"),
			std::string::npos);
}

// An ore whose generation throws: from the server's state a Lua error with
// the generator's or the noise's text; on an emerge thread the chunk is
// reported as failed with that text, and the process goes on.
TEST(MapgenBadInput, OresThatCannotGenerate)
{
	struct Case
	{
		const char *ore, *error;
	};
	const Case cases[] = {
		{"{ore_type = 'blob', ore = 'sf_base:sand', wherein = 'sf_base:stone', "
		 "clust_scarcity = 8, clust_size = 3, noise_params = {offset = 0, scale = 1, "
		 "spread = {x = 1e-30, y = 1e-30, z = 1e-30}, seed = 1, octaves = 1, persist = 0.5}}",
				"One or more noise parameters were invalid or require too much memory"},
		{"{ore_type = 'puff', ore = 'sf_base:sand', wherein = 'sf_base:stone', "
		 "noise_params = {offset = 0, scale = 1, spread = {x = 8, y = 8, z = 8}, seed = 1, "
		 "octaves = 5, persist = 0.5}}",
				"too many octaves"},
		{"{ore_type = 'scatter', ore = 'sf_base:sand', wherein = 'sf_base:stone', "
		 "clust_scarcity = 8, clust_size = -2}",
				"Invalid range (max < min)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.ore);
		LogCapture errors(LL_ERROR);
		StonefieldServer s;
		g_settings->set("mg_name", "v7");
		g_settings->set("num_emerge_threads", "1");
		s.addWorldMod("bad", std::string("core.register_ore(") + c.ore + ")");
		s.start();
		s.run(HELPERS);
		EXPECT_NE(s.errorOf("core.generate_ores(ground_vm())").find(c.error), std::string::npos)
				<< s.errorOf("core.generate_ores(ground_vm())");

		EmergeManager *emerge = s.server->getEmergeManager();
		Completions done;
		ASSERT_TRUE(emerge->enqueueBlockEmergeEx(v3s16(0, 0, 0), PEER_ID_INEXISTENT,
				EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE, &Completions::callback, &done));
		emerge->startThreads();
		EXPECT_TRUE(done.waitFor(1, 60));
		emerge->stopThreads();
		ASSERT_EQ(done.size(), 1u);
		EXPECT_EQ(done.at(0).second, EMERGE_ERRORED);
		EXPECT_TRUE(s.server->hasAsyncFatalError());
		bool reported = false;
		for (const std::string &line : errors.lines())
			reported |= line.starts_with("EmergeThread: generating") &&
					line.find(c.error) != std::string::npos;
		EXPECT_TRUE(reported) << [&] {
			std::string all;
			for (const std::string &line : errors.lines())
				all += line + "\n";
			return all;
		}();
	}
}

// Biome lists of every shape a mod may write: a handle, an unknown single
// name, a value of another type, and biome tables whose names differ only
// in letter case from registered ones (refused, not registered twice).
TEST(MapgenBadInput, BiomeListsOfEveryShape)
{
	LogCapture warnings(LL_WARNING);
	LogCapture infos(LL_INFO);
	StonefieldServer s;
	s.addWorldMod("lists", "sf_mapgen", R"(
		local function ore(name, biomes)
			return core.register_ore({ore_type = "scatter", name = name,
				ore = "sf_base:stone", wherein = "sf_base:stone", biomes = biomes})
		end
		local handle = core.register_biome({name = "handled"})
		R = {}
		for _, case in ipairs({
			{"by handle", handle},
			{"unknown single", "nowhere"},
			{"a boolean", true},
			{"a case-variant table", {name = "Desert"}},
			{"a list with a case-variant table", {"grassland", {name = "GRASSLAND"}}},
		}) do
			local ok, res = pcall(ore, case[1], case[2])
			R[case[1]] = ok and type(res) or ("error: " .. tostring(res))
		end
	)");
	s.start();
	const BiomeManager *bmgr = s.server->getEmergeManager()->getBiomeManager();
	const OreManager *oremgr = s.server->getEmergeManager()->getOreManager();
	const auto index = [&](const char *name) { return (biome_t)bmgr->getByName(name)->index; };
	struct Case
	{
		const char *name;
		std::unordered_set<biome_t> biomes;
		const char *warning;
	};
	const Case cases[] = {
		{"by handle", {index("handled")}, nullptr},
		{"unknown single", {}, "get_biome_list: failed to get biome 'nowhere'."},
		{"a boolean", {}, "get_biome_list: failed to get biome ''."},
		{"a case-variant table", {}, "get_biome_list: failed to get biome ''."},
		{"a list with a case-variant table", {index("grassland")},
				"get_biome_list: failed to get biome ''"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(s.eval("R['" + std::string(c.name) + "']"), "number");
		const auto *ore = static_cast<const Ore *>(oremgr->getByName(c.name));
		ASSERT_TRUE(ore);
		EXPECT_EQ(ore->biomes, c.biomes);
		if (c.warning) {
			EXPECT_TRUE(warnings.contains(c.warning));
		}
	}
	// One information line per ore with a failed entry.
	EXPECT_EQ(infos.count("register_ore: couldn't get all biomes "), 4u);
	// The two case variants were not registered beside the originals.
	size_t named = 0;
	for (size_t i = 0; i < bmgr->getNumObjects(); i++)
		if (const ObjDef *b = bmgr->getRaw((u32)i))
			named += b->name == "Desert" || b->name == "GRASSLAND";
	EXPECT_EQ(named, 0u);
}

} // namespace
