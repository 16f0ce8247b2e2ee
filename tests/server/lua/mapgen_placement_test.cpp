// Where our game's biomes, ores and decorations put their nodes, node by
// node, in chunks of the default generator: a biome's top node only at the
// surface and only where the climate there picks that biome, the iron ore
// only within its heights and where plain stone was, the plants only on
// their surface nodes inside their biome and heights, and the trees only
// where the generator reports it placed them on their surface nodes. And
// the apple tree's shape wherever it grows: a trunk a player can reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/world/emerge.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_doubles.h"

using namespace vxtest;

namespace
{

// The chunk origins (in nodes) the test generates and checks.
constexpr const char *CHUNKS = R"(
	CHUNKS = {}
	for cz = -4, 2, 2 do for cx = -4, 2, 2 do
		CHUNKS[#CHUNKS + 1] = {x = cx * 80 - 32, y = -32, z = cz * 80 - 32}
	end end
)";

// Records the positions the generator reports for the apple trees.
constexpr const char *TREE_REPORTS = R"(
	tree_id = core.get_decoration_id("sf_mapgen:apple_tree")
	core.set_gen_notify({decoration = true}, {tree_id})
	tree_spots = {}
	core.register_on_generated(function()
		for _, p in ipairs(core.get_mapgen_object("gennotify")["decoration#" .. tree_id] or {}) do
			tree_spots[#tree_spots + 1] = p
		end
	end)
)";

constexpr const char *CHECKS = R"(
	local id = {}
	for _, n in ipairs({"air", "sf_base:stone", "sf_base:desert_stone", "sf_base:dirt",
			"sf_base:sand", "sf_base:desert_sand", "sf_base:gravel", "sf_base:dirt_with_grass",
			"sf_base:dirt_with_snow", "sf_mapgen:stone_with_iron", "sf_base:cobble",
			"sf_base:junglegrass"}) do
		id[n] = core.get_content_id(n)
	end
	local ground = {}
	for _, n in ipairs({"sf_base:stone", "sf_base:desert_stone", "sf_base:dirt", "sf_base:sand",
			"sf_base:desert_sand", "sf_base:gravel", "sf_base:dirt_with_grass",
			"sf_base:dirt_with_snow", "sf_mapgen:stone_with_iron", "sf_base:cobble"}) do
		ground[id[n]] = true
	end
	local grassland = core.get_biome_id("grassland")
	local snowfield = core.get_biome_id("snowfield")
	local desert = core.get_biome_id("desert")
	local function biome(x, y, z)
		return core.get_biome_data({x = x, y = y, z = z}).biome
	end

	seen = {grass = 0, snow = 0, desert_sand = 0, iron = 0, plants = 0, trees = 0}
	bad = {}
	local function fail(what, x, y, z)
		if #bad < 8 then bad[#bad + 1] = what .. " at " .. x .. "," .. y .. "," .. z end
	end
	for _, minp in ipairs(CHUNKS) do
		local maxp = {x = minp.x + 79, y = minp.y + 79, z = minp.z + 79}
		local vm = core.get_voxel_manip(minp, maxp)
		local e1, e2 = vm:get_emerged_area()
		local data = vm:get_data()
		local nx, ny = e2.x - e1.x + 1, e2.y - e1.y + 1
		local function at(x, y, z)
			return data[(z - e1.z) * ny * nx + (y - e1.y) * nx + (x - e1.x) + 1]
		end
		for z = minp.z, maxp.z do for y = minp.y + 1, maxp.y - 1 do for x = minp.x, maxp.x do
			local c = at(x, y, z)
			if c == id["sf_base:dirt_with_grass"] or c == id["sf_base:dirt_with_snow"] then
				local snow = c == id["sf_base:dirt_with_snow"]
				seen[snow and "snow" or "grass"] = seen[snow and "snow" or "grass"] + 1
				if ground[at(x, y + 1, z)] then fail("top node under ground", x, y, z) end
				if y < 4 then fail("top node below its biome", x, y, z) end
				if biome(x, y, z) ~= (snow and snowfield or grassland) then
					fail("top node outside its biome", x, y, z)
				end
			elseif c == id["sf_base:desert_sand"] then
				seen.desert_sand = seen.desert_sand + 1
				if biome(x, y, z) ~= desert then fail("desert sand outside", x, y, z) end
			elseif c == id["sf_mapgen:stone_with_iron"] then
				seen.iron = seen.iron + 1
				if y > 0 then fail("iron above its heights", x, y, z) end
				-- The desert's stone is its own: the ore never replaces it.
				if biome(x, y, z) == desert then fail("iron in desert stone", x, y, z) end
			elseif c == id["sf_base:junglegrass"] then
				seen.plants = seen.plants + 1
				if at(x, y - 1, z) ~= id["sf_base:dirt_with_grass"] then
					fail("plant not on grass", x, y, z)
				end
				if y - 1 < 1 then fail("plant below its heights", x, y, z) end
				if biome(x, y - 1, z) ~= grassland then fail("plant outside", x, y, z) end
			end
		end end end
	end
	for _, p in ipairs(tree_spots) do
		seen.trees = seen.trees + 1
		if core.get_node(p).name ~= "sf_base:dirt_with_grass" then
			fail("tree not on grass", p.x, p.y, p.z)
		end
		if p.y < 1 then fail("tree below its heights", p.x, p.y, p.z) end
		if biome(p.x, p.y, p.z) ~= grassland then fail("tree outside", p.x, p.y, p.z) end
	end
	bad = table.concat(bad, "; ")
)";

TEST(MapgenPlacement, EachNodeWhereItsDefinitionPutsIt)
{
	StonefieldServer s;
	g_settings->set("mg_name", "v7");
	g_settings->set("seed", "7");
	g_settings->set("num_emerge_threads", "2");
	s.addWorldMod("spots", "sf_mapgen", TREE_REPORTS);
	s.start();
	s.run(CHUNKS);
	EmergeManager *emerge = s.server->getEmergeManager();
	Completions done;
	const int chunks = std::stoi(s.eval("#CHUNKS"));
	for (int i = 1; i <= chunks; i++) {
		const std::string p = "CHUNKS[" + std::to_string(i) + "]";
		// The block at the chunk's middle.
		const v3s16 block((s16)((std::stoi(s.eval(p + ".x")) + 40) / 16),
				(s16)((std::stoi(s.eval(p + ".y")) + 40) / 16),
				(s16)((std::stoi(s.eval(p + ".z")) + 40) / 16));
		ASSERT_TRUE(emerge->enqueueBlockEmergeEx(block, PEER_ID_INEXISTENT,
				EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE, &Completions::callback, &done));
	}
	emerge->startThreads();
	EXPECT_TRUE(done.waitFor((size_t)chunks, 120));
	emerge->stopThreads();

	s.run(CHECKS);
	EXPECT_EQ(s.eval("bad"), "");
	// The checks saw every kind they check.
	for (const char *kind : {"grass", "snow", "desert_sand", "iron", "plants", "trees"}) {
		SCOPED_TRACE(kind);
		EXPECT_GT(std::stoi(s.eval(std::string("seen.") + kind)), 0);
	}
}

// Apple trees grown at many places (their branches' angles vary with the
// place): the trunk's lowest three nodes stand bare, with no leaf or apple
// anywhere in the three layers above the ground, so a player walks up to
// the trunk and digs it; and every tree keeps within 6 nodes of its trunk
// and 12 above its root, the room our game's spawn makes for one.
constexpr const char *TREE_SHAPES = R"(
	local c_air = core.get_content_id("air")
	local c_trunk = core.get_content_id("sf_base:tree")
	local crown = {[core.get_content_id("sf_base:leaves")] = true,
		[core.get_content_id("sf_base:apple")] = true}
	bad, crown_nodes = {}, 0
	local function fail(what, root, x, y, z)
		if #bad < 8 then
			bad[#bad + 1] = what .. " at " .. x .. "," .. y .. "," .. z .. " of the tree at " ..
				core.pos_to_string(root)
		end
	end
	for i = 0, 19 do
		local root = {x = i * 37 - 400, y = 8 + i * 3, z = 300 - i * 23}
		local vm = VoxelManip()
		local e1, e2 = vm:initialize(vector.offset(root, -16, -16, -16),
			vector.offset(root, 16, 31, 16), {name = "air"})
		core.spawn_tree_on_vmanip(vm, root, sf_mapgen.apple_tree)
		local data = vm:get_data()
		local nx, ny = e2.x - e1.x + 1, e2.y - e1.y + 1
		local index = 1
		for z = e1.z, e2.z do for y = e1.y, e2.y do for x = e1.x, e2.x do
			local c = data[index]
			index = index + 1
			local dx, dy, dz = x - root.x, y - root.y, z - root.z
			if c ~= c_air then
				if math.abs(dx) > 6 or math.abs(dz) > 6 or dy < 0 or dy > 12 then
					fail("outside its room", root, dx, dy, dz)
				end
				if crown[c] then
					crown_nodes = crown_nodes + 1
					if dy < 3 then fail("crown low", root, dx, dy, dz) end
				elseif c ~= c_trunk then
					fail("foreign node", root, dx, dy, dz)
				end
			end
		end end end
		for dy = 0, 2 do
			local i = (root.z - e1.z) * ny * nx + (root.y + dy - e1.y) * nx + (root.x - e1.x) + 1
			if data[i] ~= c_trunk then fail("no trunk", root, 0, dy, 0) end
		end
	end
	bad = table.concat(bad, "; ")
)";

TEST(MapgenPlacement, AppleTreesLeaveTheirTrunksBare)
{
	StonefieldServer s;
	s.start();
	s.run(TREE_SHAPES);
	EXPECT_EQ(s.eval("bad"), "");
	// A crown of some size on each of the 20.
	EXPECT_GT(std::stoi(s.eval("crown_nodes")), 20 * 60);
}

} // namespace
