// The generation steps on a script's voxel manipulator: registered ores
// within a box, schematics, L-system trees, and the generator's own chunk
// inside a generation callback.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "mapgen/mapgen.h"
#include "mapgen/ore.h"
#include "server/world/emerge.h"
#include "tests/server/lua/server_lua_fixture.h"

using namespace vxtest;

namespace
{

// Lua helpers: a stone-filled manipulator over blocks -1..2 (so its
// default box is blocks 0..1), and node counts inside a box.
constexpr const char *VMANIP_HELPERS = R"(
	function stone_vm()
		local vm = VoxelManip()
		vm:initialize({x = -16, y = -16, z = -16}, {x = 47, y = 47, z = 47},
			{name = "sf_base:stone"})
		return vm
	end
	function count(vm, name, lo, hi)
		local e1, e2 = vm:get_emerged_area()
		local data = vm:get_data()
		local id = core.get_content_id(name)
		local nx, ny = e2.x - e1.x + 1, e2.y - e1.y + 1
		local n = 0
		for z = lo.z, hi.z do for y = lo.y, hi.y do for x = lo.x, hi.x do
			if data[(z - e1.z) * ny * nx + (y - e1.y) * nx + (x - e1.x) + 1] == id then
				n = n + 1
			end
		end end end
		return n
	end
	ALL = {{x = -16, y = -16, z = -16}, {x = 47, y = 47, z = 47}}
)";

struct OnManipulators : ::testing::Test
{
	void SetUp() override
	{
		s.addWorldMod("ores", R"(
			core.register_ore({ore_type = "scatter", ore = "sf_base:cobble",
				wherein = "sf_base:stone", clust_scarcity = 8, clust_num_ores = 4,
				clust_size = 3})
		)");
		s.start();
		s.run(VMANIP_HELPERS);
	}
	StonefieldServer s;
};

TEST_F(OnManipulators, OresFillTheDefaultBoxOnly)
{
	s.run(R"(
		local vm = stone_vm()
		core.generate_ores(vm)
		inside = count(vm, "sf_base:cobble", {x = 0, y = 0, z = 0}, {x = 31, y = 31, z = 31})
		total = count(vm, "sf_base:cobble", ALL[1], ALL[2])
	)");
	EXPECT_GT(std::stoi(s.eval("inside")), 0);
	EXPECT_EQ(s.eval("total"), s.eval("inside"));
}

TEST_F(OnManipulators, OresNeedABoxTallerThanTheirClusters)
{
	s.run(R"(
		local low, high = stone_vm(), stone_vm()
		core.generate_ores(low, {x = 0, y = 0, z = 0}, {x = 31, y = 2, z = 31})
		core.generate_ores(high, {x = 31, y = 3, z = 31}, {x = 0, y = 0, z = 0})
		three = count(low, "sf_base:cobble", ALL[1], ALL[2])
		four = count(high, "sf_base:cobble", ALL[1], ALL[2])
	)");
	EXPECT_EQ(s.eval("three"), "0");
	EXPECT_GT(std::stoi(s.eval("four")), 0);
}

TEST_F(OnManipulators, BoxesBeyondTheManipulatorAndMapgenBiomesOutsideGeneration)
{
	struct Case
	{
		const char *code, *error;
	};
	const Case cases[] = {
		{"core.generate_ores(stone_vm(), {x = 0, y = 0, z = 0}, {x = 48, y = 0, z = 0})",
				"Specified voxel area out of VoxelManipulator bounds"},
		{"core.generate_decorations(stone_vm(), {x = -17, y = 0, z = 0})",
				"Specified voxel area out of VoxelManipulator bounds"},
		{"core.generate_decorations(stone_vm(), nil, nil, true)",
				"use_mapgen_biomes specified outside a map generation context"},
		{"core.spawn_tree_on_vmanip(stone_vm(), {x = 8, y = 8, z = 8}, {axiom = 'T]', "
		 "trunk = 'sf_base:cobble', angle = 30, iterations = 1})",
				"spawn_tree_on_vmanip(): closing ']' has no matching opening bracket"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_NE(s.errorOf(c.code).find(c.error), std::string::npos) << s.errorOf(c.code);
	}
	// Outside the box is fine when it is inside the manipulator.
	EXPECT_EQ(s.errorOf("core.generate_ores(stone_vm(), ALL[1], ALL[2])"), "");
}

TEST_F(OnManipulators, SchematicsAndTrees)
{
	s.run(R"(
		local two = {size = {x = 2, y = 1, z = 1},
			data = {{name = "sf_base:sand"}, {name = "sf_base:dirt"}}}
		local vm = stone_vm()
		inside = core.place_schematic_on_vmanip(vm, {x = 0, y = 0, z = 0}, two, "sideways")
		sand_at_0 = count(vm, "sf_base:sand", {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0})
		dirt_at_1 = count(vm, "sf_base:dirt", {x = 1, y = 0, z = 0}, {x = 1, y = 0, z = 0})
		outside = core.place_schematic_on_vmanip(vm, {x = 47, y = 0, z = 0}, two)
		local nothing = {core.place_schematic_on_vmanip(vm, {x = 0, y = 0, z = 0}, 12345)}
		missing = #nothing
		local open = VoxelManip()
		open:initialize(ALL[1], ALL[2], {name = "air"})
		tree = core.spawn_tree_on_vmanip(open, {x = 8, y = 0, z = 8}, {axiom = "TTT",
			trunk = "sf_base:cobble", angle = 30, iterations = 1})
		trunk = count(open, "sf_base:cobble", ALL[1], ALL[2])
	)");
	EXPECT_EQ(s.eval("inside"), "true");
	EXPECT_EQ(s.eval("sand_at_0"), "1");
	EXPECT_EQ(s.eval("dirt_at_1"), "1");
	EXPECT_EQ(s.eval("outside"), "false");
	EXPECT_EQ(s.eval("missing"), "0");
	EXPECT_EQ(s.eval("tree"), "true");
	EXPECT_EQ(s.eval("trunk"), "3");
}

// An ore that records the block seeds it is given.
class RecordingOre : public OreScatter
{
public:
	void generate(MMVManip *, int, u32 blockseed, v3s16, v3s16, biome_t *) override
	{
		seeds->push_back(blockseed);
	}
	std::vector<u32> *seeds = nullptr;
};

// Every present ore takes the next block seed, placed or skipped.
TEST_F(OnManipulators, EachOreTakesTheNextBlockSeed)
{
	EmergeManager *emerge = s.server->getEmergeManager();
	// No thread runs yet: the master registry is the server thread's alone.
	auto *oremgr = const_cast<OreManager *>(emerge->getOreManager());
	oremgr->clear();
	std::vector<u32> seeds;
	auto *missed = new RecordingOre;
	missed->y_min = 1000;
	missed->y_max = 2000;
	for (RecordingOre *ore : {missed, new RecordingOre, new RecordingOre}) {
		ore->seeds = &seeds;
		if (ore != missed) {
			ore->y_min = -100;
			ore->y_max = 100;
		}
		ASSERT_NE(oremgr->add(ore), OBJDEF_INVALID_HANDLE);
	}
	s.run("core.generate_ores(stone_vm(), {x = 1, y = 2, z = 3}, {x = 9, y = 9, z = 9})");
	const u32 base = Mapgen::getBlockSeed(v3s16(1, 2, 3), (s32)emerge->mapgen_params->seed);
	EXPECT_EQ(seeds, (std::vector<u32>{base + 1, base + 2}));
}

// Inside a generation callback the decorations may use the generator's own
// biome map, for exactly its chunk and on a manipulator that covers it; a
// manipulator kept past its chunk is refused afterwards.
TEST(OnManipulatorsInGeneration, MapgenBiomesAndKeptManipulators)
{
	StonefieldServer s;
	g_settings->set("mg_name", "v7");
	const std::string out = s.worldPath() + "/seen.txt";
	s.addWorldMod("gen", "local OUT = [[" + out + "]]\n" + R"(
		core.register_on_generated(function(minp, maxp)
			local vm = core.get_mapgen_object("voxelmanip")
			kept = vm
			local ok = pcall(core.generate_decorations, vm, minp, maxp, true)
			local _, small = pcall(core.generate_decorations, vm, minp,
				{x = maxp.x - 1, y = maxp.y, z = maxp.z}, true)
			-- The generator's buffers cover its chunk: a manipulator short of
			-- it is refused, not written past its end.
			local short = VoxelManip()
			short:initialize(minp, {x = maxp.x, y = maxp.y, z = maxp.z - 16}, {name = "air"})
			local _, too_short = pcall(core.generate_decorations, short, minp, maxp, true)
			local f = assert(io.open(OUT, "a"))
			f:write(tostring(ok), " ", tostring(small), "|", tostring(too_short), "\n")
			f:close()
		end)
	)");
	s.start();
	EmergeManager *emerge = s.server->getEmergeManager();
	emerge->startThreads();
	ASSERT_TRUE(emerge->enqueueBlockEmerge(PEER_ID_INEXISTENT, v3s16(0, 0, 0), true, true));
	const std::string line = wait_for_first_line(out, 60);
	emerge->stopThreads();
	EXPECT_EQ(line.substr(0, 5), "true ");
	const size_t bar = line.find('|');
	EXPECT_NE(line.substr(0, bar).find("use_mapgen_biomes requires extents matching chunk area"),
			std::string::npos)
			<< line;
	EXPECT_NE(line.find("Specified voxel area out of VoxelManipulator bounds", bar),
			std::string::npos)
			<< line;
	for (const char *call : {"core.generate_ores(kept)", "core.generate_decorations(kept)",
			     "core.place_schematic_on_vmanip(kept, {x = 0, y = 0, z = 0}, 'x')",
			     "core.spawn_tree_on_vmanip(kept, {x = 0, y = 0, z = 0}, {})"}) {
		SCOPED_TRACE(call);
		EXPECT_NE(s.errorOf(call).find("LuaVoxelManip::checkObjectValid(): vm is null"),
				std::string::npos);
	}
}

// Inside generation, use_mapgen_biomes places by the generator's biome map:
// a decoration of the desert covers only the chunk's desert columns, and
// without the biome map it covers the others too. Each chunk writes a line
// "<has desert and other columns> <desert with> <other with> <desert
// without> <other without>".
TEST(OnManipulatorsInGeneration, MapgenBiomesPlaceByTheBiomeMap)
{
	StonefieldServer s;
	g_settings->set("mg_name", "v7");
	g_settings->set("seed", "7");
	g_settings->set("num_emerge_threads", "1");
	const std::string out = s.worldPath() + "/seen.txt";
	s.addWorldMod("marker", "sf_mapgen", "local OUT = [[" + out + "]]\n" + R"(
		core.register_decoration({deco_type = "simple", name = "marker", biomes = "desert",
			place_on = {"sf_base:desert_sand", "sf_base:dirt_with_grass", "sf_base:sand",
				"sf_base:dirt_with_snow", "sf_base:dirt", "sf_base:stone"},
			decoration = "sf_base:cobble", fill_ratio = 10})
		local desert = core.get_biome_id("desert")
		local cobble, air = core.get_content_id("sf_base:cobble"), core.get_content_id("air")
		core.register_on_generated(function(minp, maxp)
			local vm, emin, emax = core.get_mapgen_object("voxelmanip")
			local biomes = core.get_mapgen_object("biomemap")
			local data = vm:get_data()
			for i, c in ipairs(data) do
				if c == cobble then data[i] = air end
			end
			local nx, ny = emax.x - emin.x + 1, emax.y - emin.y + 1
			local cx = maxp.x - minp.x + 1
			local function place(use_biomes)
				local copy = VoxelManip()
				copy:initialize(emin, emax, {name = "air"})
				copy:set_data(data)
				core.generate_decorations(copy, minp, maxp, use_biomes)
				local inside, outside = 0, 0
				for i, c in ipairs(copy:get_data()) do
					if c == cobble then
						local n = i - 1
						local x, z = n % nx + emin.x, math.floor(n / (nx * ny)) + emin.z
						if biomes[(z - minp.z) * cx + (x - minp.x) + 1] == desert then
							inside = inside + 1
						else
							outside = outside + 1
						end
					end
				end
				return inside .. " " .. outside
			end
			local some_desert, some_other = false, false
			for _, b in ipairs(biomes) do
				some_desert = some_desert or b == desert
				some_other = some_other or b ~= desert
			end
			local line = tostring(some_desert and some_other) .. " " .. place(true) .. " " ..
				place(false)
			local f = assert(io.open(OUT, "a"))
			f:write(line, "\n")
			f:close()
		end)
	)");
	s.start();
	EmergeManager *emerge = s.server->getEmergeManager();
	int queued = 0;
	for (s16 cz = -4; cz <= 2; cz += 2)
		for (s16 cx = -4; cx <= 2; cx += 2) {
			ASSERT_TRUE(emerge->enqueueBlockEmerge(PEER_ID_INEXISTENT,
					v3s16(cx * 5, 0, cz * 5), true, true));
			queued++;
		}
	emerge->startThreads();
	std::vector<std::string> lines;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	while ((int)lines.size() < queued && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		lines.clear();
		std::ifstream is(out);
		for (std::string line; std::getline(is, line);)
			lines.push_back(line);
	}
	emerge->stopThreads();
	ASSERT_EQ((int)lines.size(), queued);
	int mixed = 0;
	for (const std::string &line : lines) {
		SCOPED_TRACE(line);
		std::istringstream is(line);
		std::string both;
		int desert_with, other_with, desert_without, other_without;
		ASSERT_TRUE(is >> both >> desert_with >> other_with >> desert_without >> other_without);
		EXPECT_EQ(other_with, 0);
		if (both != "true")
			continue;
		mixed++;
		EXPECT_GT(desert_with, 0);
		EXPECT_GT(other_without, 0);
	}
	EXPECT_GT(mixed, 0);
}

} // namespace
