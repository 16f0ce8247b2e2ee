// The world half of our built-in Lua layer in a real server of our game
// with a player joined through the server's own joining step: placing and
// digging with the default callbacks, nodes that fall and hang, the area
// helper, knockback, forceloading across a restart, the health bars and
// the death screen.
#include <gtest/gtest.h>

#include <fstream>

#include "net/protocol/toclient.h"
#include "server/world/servermap.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "world/block/mapblock.h"

using namespace vxtest;

namespace
{

// Helpers of the test mod: a small world around the origin reset to air
// with a stone floor, and a tally of a node as nodes, falling nodes and
// items, which must never change while nodes fall.
const char *const BUILTIN_WORLD_TEST_MOD = R"(
function at(p) return p.x .. "," .. p.y .. "," .. p.z end

function reset_area()
	local vm = core.get_voxel_manip({x = -16, y = -16, z = -16}, {x = 15, y = 15, z = 15})
	local lo, hi = vm:get_emerged_area()
	local area = VoxelArea(lo, hi)
	local data = vm:get_data()
	local air, stone = core.get_content_id("air"), core.get_content_id("sf_base:stone")
	for i in area:iterp(lo, hi) do
		data[i] = area:position(i).y == -10 and stone or air
	end
	vm:set_data(data)
	vm:write_to_map()
	for _, obj in ipairs(core.get_objects_in_area({x = -40, y = -40, z = -40},
			{x = 40, y = 40, z = 40})) do
		if not obj:is_player() then obj:remove() end
	end
	core.is_protected = function() return false end
	core.settings:set_bool("creative_mode", false)
end

function tally(name)
	local nodes = #core.find_nodes_in_area({x = -16, y = -16, z = -16},
		{x = 15, y = 15, z = 15}, {name})
	local falling, items = 0, 0
	for _, obj in ipairs(core.get_objects_in_area({x = -40, y = -40, z = -40},
			{x = 40, y = 40, z = 40})) do
		local e = obj:get_luaentity()
		if e and e.name == "__builtin:falling_node" and e.node and e.node.name == name then
			falling = falling + 1
		elseif e and e.name == "__builtin:item" then
			local stack = ItemStack(e.itemstring)
			if stack:get_name() == name then items = items + stack:get_count() end
		end
	end
	return nodes .. " nodes " .. falling .. " falling " .. items .. " items"
end

function node_at(x, y, z)
	local n = core.get_node({x = x, y = y, z = z})
	return n.name .. " " .. n.param2
end

core.register_node("bw:floater", {groups = {falling_node = 1, float = 1, crumbly = 3}})
core.register_node("bw:ore", {groups = {cracky = 3}, drop = {max_items = 1, items = {
	{items = {"sf_base:cobble 2"}, tools = {"~pick"}},
	{items = {"sf_base:dirt"}},
}}})
core.register_node("bw:no_dig", {diggable = false})
core.register_node("bw:nothing", {drop = ""})
core.register_node("bw:bad_rarity", {drop = {items = {{items = {"sf_base:dirt"}, rarity = 0}}}})
core.register_tool("bw:number_pick", {tool_capabilities = {groupcaps = {cracky =
	{times = {[3] = 1}, uses = 10}}}, after_use = function() return 7 end})
core.register_tool("bw:nan_pick", {tool_capabilities = {groupcaps = {cracky =
	{times = {[3] = 1}, uses = 10}}}, after_use = function(stack)
		return {name = stack:get_name(), wear = 0 / 0}
	end})

ticks = 0
core.register_node("bw:ticker", {})
core.register_abm({nodenames = {"bw:ticker"}, interval = 1, chance = 1,
	action = function() ticks = ticks + 1 end})
)";

class BuiltinWorld : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_settings->set("enable_damage", "true");
		// The forceloaded blocks below are active from the first step on:
		// a falling node in a block not yet active would be stored away.
		g_settings->set("active_block_mgmt_interval", "0");
		s.addWorldMod("bw", BUILTIN_WORLD_TEST_MOD);
		s.start();
		ServerEnvironment &env = *s.server->getEnv();
		// Blocks from (-1, -1, -1) to (0, 0, 0) in memory and kept active;
		// the world beyond them is not loaded.
		for (s16 x = -1; x <= 0; x++)
		for (s16 y = -1; y <= 0; y++)
		for (s16 z = -1; z <= 0; z++) {
			MapBlock *block = env.getServerMap().emergeBlock(v3s16(x, y, z), true);
			ASSERT_NE(block, nullptr);
			block->setGenerated(true);
			env.getForceloadedBlocks().insert(v3s16(x, y, z));
		}
		ann = s.join(2, "ann");
		ASSERT_NE(ann, nullptr);
		// The join callbacks, as the server runs them once the client is ready.
		s.script().on_joinplayer(ann, -1);
		s.run("reset_area(); ann = core.get_player_by_name('ann'); "
		      "ann:set_pos({x = 0, y = -9.5, z = -6})");
		step(0.1f);
	}

	void step(float dtime, int times = 1)
	{
		for (int i = 0; i < times; i++)
			s.server->getEnv()->step(dtime);
	}

	// Steps until the Lua condition holds; false after `limit` steps.
	bool stepUntil(const std::string &condition, int limit = 200)
	{
		for (int i = 0; i < limit; i++) {
			if (s.eval(condition) == "true")
				return true;
			step(0.1f);
		}
		return s.eval(condition) == "true";
	}

	ObjectRefServer s;
	PlayerSAO *ann = nullptr;
};

struct BuiltinPlaceCase
{
	const char *what;
	const char *setup; // Lua run before placing
	const char *item;
	const char *under;
	const char *above;
	const char *expected; // the stack left, then where the node went
};

TEST_F(BuiltinWorld, PlacingNodesEdgeCases)
{
	const BuiltinPlaceCase cases[] = {
			{"into the air in front of the pointed node", "", "sf_base:cobble 5",
					"{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}", "sf_base:cobble 4 | 0,-9,0 sf_base:cobble 0"},
			{"a stack of one is used up", "", "sf_base:cobble", "{x=0,y=-10,z=0}",
					"{x=0,y=-9,z=0}", " | 0,-9,0 sf_base:cobble 0"},
			{"creative mode keeps the stack", "core.settings:set_bool('creative_mode', true)",
					"sf_base:cobble 5", "{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}",
					"sf_base:cobble 5 | 0,-9,0 sf_base:cobble 0"},
			{"a pointed node that gives way is replaced",
					"core.set_node({x=0,y=-9,z=0}, {name='sf_base:snow'})", "sf_base:cobble 5",
					"{x=0,y=-9,z=0}", "{x=0,y=-8,z=0}", "sf_base:cobble 4 | 0,-9,0 sf_base:cobble 0"},
			{"the place in front is taken",
					"core.set_node({x=0,y=-9,z=0}, {name='sf_base:dirt'})", "sf_base:cobble 5",
					"{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}", "sf_base:cobble 5 | nil"},
			{"a protected place", "core.is_protected = function(p, name) return name == 'ann' end",
					"sf_base:cobble 5", "{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}",
					"sf_base:cobble 5 | nil"},
			{"a block that is not loaded", "", "sf_base:cobble 5", "{x=40,y=0,z=0}",
					"{x=40,y=1,z=0}", "sf_base:cobble 5 | nil"},
			{"over the edge of the map", "", "sf_base:cobble 5", "{x=0,y=31007,z=0}",
					"{x=0,y=31008,z=0}", "sf_base:cobble 5 | nil"},
			{"not a node", "", "sf_base:pick_stone", "{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}",
					"sf_base:pick_stone | nil"},
			{"a torch on the side of a stone hangs on it",
					"core.set_node({x=1,y=-9,z=0}, {name='sf_base:stone'})", "sf_base:torch 3",
					"{x=1,y=-9,z=0}", "{x=0,y=-9,z=0}", "sf_base:torch 2 | 0,-9,0 sf_base:torch 2"},
			{"a torch on the floor", "", "sf_base:torch 3", "{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}",
					"sf_base:torch 2 | 0,-9,0 sf_base:torch 1"},
			{"a torch with nothing to hang on",
					"core.set_node({x=0,y=-8,z=0}, {name='sf_base:snow'})", "sf_base:torch 3",
					"{x=0,y=-8,z=0}", "{x=0,y=-7,z=0}", "sf_base:torch 3 | nil"},
			// The player stands at z = -6, so the stair's back faces +Z.
			{"a stair turned by where the placer stands", "", "sf_base:stair_cobble 2",
					"{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}",
					"sf_base:stair_cobble | 0,-9,0 sf_base:stair_cobble 0"},
			{"a stair placed from the east",
					"ann:set_pos({x = 6, y = -9.5, z = 0})", "sf_base:stair_cobble 2",
					"{x=0,y=-10,z=0}", "{x=0,y=-9,z=0}",
					"sf_base:stair_cobble | 0,-9,0 sf_base:stair_cobble 3"},
	};
	for (const BuiltinPlaceCase &c : cases) {
		s.run(std::string("reset_area(); ann:set_pos({x = 0, y = -9.5, z = -6})\n") + c.setup +
				"\nlocal left, placed = core.item_place_node(ItemStack('" + c.item +
				"'), ann, {type = 'node', under = " + c.under + ", above = " + c.above +
				"})\nresult = left:to_string() .. ' | ' .. (placed and at(placed) .. ' ' .. "
				"node_at(placed.x, placed.y, placed.z) or 'nil')");
		EXPECT_EQ(s.eval("result"), c.expected) << c.what;
	}
	// The refused protected place was reported to the hook mods override.
	s.run("reset_area(); seen = ''; core.is_protected = function() return true end\n"
	      "core.register_on_protection_violation(function(p, name) "
	      "seen = seen .. at(p) .. ' ' .. name end)\n"
	      "core.item_place_node(ItemStack('sf_base:cobble'), ann, "
	      "{type = 'node', under = {x=0,y=-10,z=0}, above = {x=0,y=-9,z=0}})");
	EXPECT_EQ(s.eval("seen"), "0,-9,0 ann");
}

struct BuiltinDigCase
{
	const char *what;
	const char *setup; // Lua run after the node is set and before digging
	const char *node;
	const char *wielded;
	const char *expected; // dug?, the node left, the wielded item, "main"
};

TEST_F(BuiltinWorld, DiggingNodesEdgeCases)
{
	const BuiltinDigCase cases[] = {
			{"stone with the pickaxe wears it and gives cobble", "", "sf_base:stone",
					"sf_base:pick_stone", "true air | sf_base:pick_stone 1 1092 | sf_base:cobble"},
			{"creative mode does not wear the tool",
					"core.settings:set_bool('creative_mode', true)", "sf_base:stone",
					"sf_base:pick_stone", "true air | sf_base:pick_stone | sf_base:cobble"},
			{"a drop entry for picks only", "", "bw:ore", "sf_base:pick_stone",
					"true air | sf_base:pick_stone 1 1092 | sf_base:cobble 2"},
			{"the next entry for any other tool", "", "bw:ore", "",
					"true air | sf_base:dirt | "},
			{"a protected node stays", "core.is_protected = function() return true end",
					"sf_base:stone", "sf_base:pick_stone",
					"false sf_base:stone | sf_base:pick_stone | "},
			{"a node that cannot be dug stays", "", "bw:no_dig", "sf_base:pick_stone",
					"false bw:no_dig | sf_base:pick_stone | "},
			{"a node with an empty drop leaves nothing", "", "bw:nothing", "",
					"true air |  | "},
	};
	for (const BuiltinDigCase &c : cases) {
		s.run(std::string("reset_area(); ann:get_inventory():set_list('main', {})\n"
				  "ann:set_wielded_item(ItemStack('") + c.wielded + "'))\n"
				  "core.set_node({x=0,y=-9,z=0}, {name = '" + c.node + "'})\n" + c.setup +
				"\nlocal dug = core.node_dig({x=0,y=-9,z=0}, core.get_node({x=0,y=-9,z=0}), ann)\n"
				"local main = {}\n"
				"for _, st in ipairs(ann:get_inventory():get_list('main')) do\n"
				"  if not st:is_empty() and st:get_name() ~= ann:get_wielded_item():get_name() then\n"
				"    main[#main + 1] = st:to_string() end end\n"
				"result = tostring(dug) .. ' ' .. core.get_node({x=0,y=-9,z=0}).name .. ' | ' .. "
				"ann:get_wielded_item():to_string() .. ' | ' .. table.concat(main, ',')");
		EXPECT_EQ(s.eval("result"), c.expected) << c.what;
	}

	// A full "main" list: the drop lands beside the node instead.
	s.run("reset_area(); local inv = ann:get_inventory()\n"
	      "for i = 1, inv:get_size('main') do inv:set_stack('main', i, 'sf_base:dirt 99') end\n"
	      "ann:set_wielded_item(ItemStack('sf_base:dirt 99'))\n"
	      "core.set_node({x=0,y=-9,z=0}, {name = 'sf_base:cobble'})\n"
	      "dug = core.node_dig({x=0,y=-9,z=0}, core.get_node({x=0,y=-9,z=0}), ann)");
	EXPECT_EQ(s.eval("dug"), "true");
	EXPECT_EQ(s.eval("tally('sf_base:cobble')"), "0 nodes 0 falling 1 items");
}

TEST_F(BuiltinWorld, HostileDefinitionsAreModErrorsNamingTheItem)
{
	struct BuiltinHostileCase
	{
		const char *what;
		const char *code;
		const char *names;
		const char *node_after; // the node the refused dig left, or null
	};
	const BuiltinHostileCase cases[] = {
			{"after_use returns a number",
					"ann:set_wielded_item(ItemStack('bw:number_pick'))\n"
					"core.set_node({x=0,y=-9,z=0}, {name='sf_base:stone'})\n"
					"core.node_dig({x=0,y=-9,z=0}, core.get_node({x=0,y=-9,z=0}), ann)",
					"bw:number_pick", "sf_base:stone 0"},
			{"after_use returns a wear that is not a number",
					"ann:set_wielded_item(ItemStack('bw:nan_pick'))\n"
					"core.set_node({x=0,y=-9,z=0}, {name='sf_base:stone'})\n"
					"core.node_dig({x=0,y=-9,z=0}, core.get_node({x=0,y=-9,z=0}), ann)",
					"bw:nan_pick", "sf_base:stone 0"},
			{"a drop rarity of zero", "core.get_node_drops('bw:bad_rarity', '')", "bw:bad_rarity",
					nullptr},
			{"eating changes health by NaN",
					"core.item_eat(0/0)(ItemStack('sf_base:apple'), ann, {type = 'nothing'})",
					"sf_base:apple", nullptr},
	};
	for (const BuiltinHostileCase &c : cases) {
		s.run("reset_area()");
		const std::string error = s.errorOf(c.code);
		EXPECT_NE(error.find(c.names), std::string::npos) << c.what << ": " << error;
		if (c.node_after)
			EXPECT_EQ(s.eval("node_at(0, -9, 0)"), c.node_after) << c.what;
	}
}

TEST_F(BuiltinWorld, EatingHealsAndLeavesTheReplacement)
{
	s.run("ann:set_hp(10)\n"
	      "local left = core.item_eat(2, 'sf_base:dirt')(ItemStack('sf_base:apple'), ann, "
	      "{type = 'nothing'})\n"
	      "result = ann:get_hp() .. ' ' .. left:to_string()");
	EXPECT_EQ(s.eval("result"), "12 sf_base:dirt");
	s.run("local left = core.item_eat(-3, 'sf_base:dirt')(ItemStack('sf_base:apple 5'), ann, "
	      "{type = 'nothing'})\n"
	      "result = ann:get_hp() .. ' ' .. left:to_string() .. ' ' .. "
	      "tostring(ann:get_inventory():contains_item('main', 'sf_base:dirt'))");
	EXPECT_EQ(s.eval("result"), "9 sf_base:apple 4 true");
}

TEST_F(BuiltinWorld, SandPlacedOverAirFallsAndLandsOnTheGround)
{
	// Placed on the side of a stone pillar, with air below it.
	s.run("core.set_node({x=1,y=-5,z=0}, {name='sf_base:stone'})\n"
	      "left = core.item_place_node(ItemStack('sf_base:sand 2'), ann, "
	      "{type = 'node', under = {x=1,y=-5,z=0}, above = {x=0,y=-5,z=0}})");
	EXPECT_EQ(s.eval("left:to_string()"), "sf_base:sand");
	EXPECT_EQ(s.eval("tally('sf_base:sand')"), "0 nodes 1 falling 0 items");
	ASSERT_TRUE(stepUntil("node_at(0, -9, 0) == 'sf_base:sand 0'"));
	EXPECT_EQ(s.eval("tally('sf_base:sand')"), "1 nodes 0 falling 0 items");
	EXPECT_EQ(s.eval("node_at(0, -5, 0)"), "air 0");
}

TEST_F(BuiltinWorld, DiggingUnderAStackBringsItAllDownWithItsMetadata)
{
	s.run("core.set_node({x=0,y=-6,z=0}, {name='sf_base:dirt'})\n"
	      "for y = -5, -3 do core.set_node({x=0,y=y,z=0}, {name='sf_base:sand'}) end\n"
	      "core.get_meta({x=0,y=-3,z=0}):set_string('mark', 'top')\n"
	      "ann:set_wielded_item(ItemStack('sf_base:pick_stone'))\n"
	      "dug = core.node_dig({x=0,y=-6,z=0}, core.get_node({x=0,y=-6,z=0}), ann)");
	EXPECT_EQ(s.eval("dug"), "true");
	EXPECT_EQ(s.eval("tally('sf_base:sand')"), "0 nodes 3 falling 0 items");
	ASSERT_TRUE(stepUntil("tally('sf_base:sand') == '3 nodes 0 falling 0 items'"));
	EXPECT_EQ(s.eval("node_at(0,-9,0) .. ' ' .. node_at(0,-8,0) .. ' ' .. node_at(0,-7,0)"),
			"sf_base:sand 0 sf_base:sand 0 sf_base:sand 0");
	EXPECT_EQ(s.eval("core.get_meta({x=0,y=-7,z=0}):get_string('mark')"), "top");
}

TEST_F(BuiltinWorld, AnAttachedNodeDropsWhenItsSupportGoes)
{
	s.run("core.set_node({x=1,y=-9,z=0}, {name='sf_base:stone'})\n"
	      "core.item_place_node(ItemStack('sf_base:torch'), ann, "
	      "{type = 'node', under = {x=1,y=-9,z=0}, above = {x=0,y=-9,z=0}})\n"
	      // A torch on the floor beside it stays: its floor is still there.
	      "core.set_node({x=-1,y=-9,z=0}, {name='sf_base:torch', param2 = 1})\n"
	      "ann:set_wielded_item(ItemStack('sf_base:pick_stone'))\n"
	      "core.node_dig({x=1,y=-9,z=0}, core.get_node({x=1,y=-9,z=0}), ann)");
	EXPECT_EQ(s.eval("node_at(0, -9, 0)"), "air 0");
	EXPECT_EQ(s.eval("node_at(-1, -9, 0)"), "sf_base:torch 1");
	EXPECT_EQ(s.eval("tally('sf_base:torch')"), "1 nodes 0 falling 1 items");
}

struct BuiltinFallCase
{
	const char *what;
	const char *setup;
	const char *settled; // Lua condition once it is over
	const char *node; // the node counted
	const char *tally;
};

TEST_F(BuiltinWorld, FallingNodesLandOrDropWithoutLoss)
{
	const BuiltinFallCase cases[] = {
			{"into water, replacing it at the bottom",
					"for y = -9, -7 do core.set_node({x=0,y=y,z=0}, {name='sf_base:water_source'}) end\n"
					"core.set_node({x=0,y=-2,z=0}, {name='sf_base:gravel'})",
					"node_at(0,-9,0) == 'sf_base:gravel 0'", "sf_base:gravel",
					"1 nodes 0 falling 0 items"},
			{"a floating node stops on the water",
					"for y = -9, -7 do core.set_node({x=0,y=y,z=0}, {name='sf_base:water_source'}) end\n"
					"core.set_node({x=0,y=-2,z=0}, {name='bw:floater'})",
					"node_at(0,-6,0) == 'bw:floater 0'", "bw:floater", "1 nodes 0 falling 0 items"},
			{"onto snow, which gives way and drops",
					"core.set_node({x=0,y=-9,z=0}, {name='sf_base:snow'})\n"
					"core.set_node({x=0,y=-2,z=0}, {name='sf_base:sand'})",
					"node_at(0,-9,0) == 'sf_base:sand 0'", "sf_base:snow",
					"0 nodes 0 falling 1 items"},
			{"over a hole into an unloaded block it waits",
					"core.set_node({x=0,y=-10,z=0}, {name='air'})\n"
					"core.set_node({x=0,y=-2,z=0}, {name='sf_base:sand'})",
					"(function() local o = core.get_objects_in_area({x=-1,y=-17,z=-1}, "
					"{x=1,y=-15,z=1}) return #o == 1 and o[1]:get_luaentity().waiting end)()",
					"sf_base:sand", "0 nodes 1 falling 0 items"},
	};
	for (const BuiltinFallCase &c : cases) {
		s.run(std::string("reset_area()\n") + c.setup + "\ncore.check_for_falling({x=0,y=-2,z=0})");
		EXPECT_TRUE(stepUntil(c.settled)) << c.what;
		EXPECT_EQ(s.eval(std::string("tally('") + c.node + "')"), c.tally) << c.what;
	}
}

TEST_F(BuiltinWorld, TenThousandNodesFallInBoundedStepsAndAllArrive)
{
	ServerEnvironment &env = *s.server->getEnv();
	// A 10 x 10 x 100 column of sand over air, in blocks above the others.
	for (s16 y = 1; y <= 7; y++) {
		MapBlock *block = env.getServerMap().emergeBlock(v3s16(0, y, 0), true);
		ASSERT_NE(block, nullptr);
		block->setGenerated(true);
		env.getForceloadedBlocks().insert(v3s16(0, y, 0));
	}
	s.run(R"(
		local vm = core.get_voxel_manip({x = 0, y = 0, z = 0}, {x = 15, y = 127, z = 15})
		local lo, hi = vm:get_emerged_area()
		local area = VoxelArea(lo, hi)
		local data = vm:get_data()
		local sand = core.get_content_id("sf_base:sand")
		local air = core.get_content_id("air")
		-- The layer under the sand is gone, without any check yet.
		for i in area:iterp(lo, hi) do
			local p = area:position(i)
			data[i] = air
			if p.x < 10 and p.z < 10 and p.y >= 1 and p.y <= 100 then
				data[i] = sand
			end
		end
		vm:set_data(data)
		vm:write_to_map()
		-- One check sets it all going: each node that falls checks those
		-- around it.
		core.check_for_falling({x = 0, y = 0, z = 0})
		function column_tally()
			local nodes = #core.find_nodes_in_area({x = 0, y = -16, z = 0},
				{x = 9, y = 127, z = 9}, {"sf_base:sand"})
			local falling, other = 0, 0
			for _, obj in ipairs(core.get_objects_in_area({x = -5, y = -20, z = -5},
					{x = 15, y = 130, z = 15})) do
				local e = obj:get_luaentity()
				if e and e.name == "__builtin:falling_node" then falling = falling + 1
				elseif e then other = other + 1 end
			end
			return nodes .. " " .. falling .. " " .. other
		end
	)");
	// One call did only part of the work; the rest waits for the steps.
	EXPECT_NE(s.eval("core.falling_checks_pending()"), "0");
	ASSERT_TRUE(stepUntil("core.falling_checks_pending() == 0 and "
			      "column_tally():match(' 0 0$') ~= nil", 400))
			<< s.eval("column_tally()");
	EXPECT_EQ(s.eval("column_tally()"), "10000 0 0");
	// The columns came down onto the stone floor at y = -10, every node of
	// them: one left hanging (its falling entity refused) leaves a gap.
	EXPECT_EQ(s.eval("#core.find_nodes_in_area({x=0,y=-9,z=0}, {x=9,y=-9,z=9}, "
			 "{'sf_base:sand'})"), "100");
	EXPECT_EQ(s.eval("#core.find_nodes_in_area({x=0,y=-9,z=0}, {x=9,y=90,z=9}, "
			 "{'sf_base:sand'})"), "10000");
}

struct BuiltinExprCase
{
	const char *expr;
	const char *expected;
};

TEST_F(BuiltinWorld, VoxelAreaIndexesPositionsAndIterates)
{
	s.run("va = VoxelArea({x = -2, y = 0, z = 5}, {x = 1, y = 2, z = 6})");
	const BuiltinExprCase cases[] = {
			{"va:getVolume()", "24"},
			{"va.ystride .. ' ' .. va.zstride", "4 12"},
			{"va:index(-2, 0, 5)", "1"},
			{"va:index(1, 2, 6)", "24"},
			{"va:indexp({x = 0, y = 1, z = 6})", "19"},
			{"at(va:position(19))", "0,1,6"},
			{"at(va:position(1))", "-2,0,5"},
			{"tostring(va:contains(1, 2, 6)) .. tostring(va:contains(2, 2, 6))", "truefalse"},
			{"tostring(va:containsp({x=-3,y=0,z=5})) .. tostring(va:containsi(24)) .. "
			 "tostring(va:containsi(25)) .. tostring(va:containsi(0))", "falsetruefalsefalse"},
			// Every index of a box once, in order; a box reaching outside is cut.
			{"(function() local t = {} for i in va:iter(0, 1, 5, 1, 2, 6) do t[#t+1] = i end "
			 "return table.concat(t, ',') end)()", "7,8,11,12,19,20,23,24"},
			{"(function() local n = 0 for i in va:iterp({x=-9,y=-9,z=-9}, {x=9,y=9,z=9}) do "
			 "n = n + 1 end return n end)()", "24"},
			{"(function() local n = 0 for i in va:iter(5, 5, 5, 6, 6, 6) do n = n + 1 end "
			 "return n end)()", "0"},
			{"VoxelArea:new({MinEdge = {x=0,y=0,z=0}, MaxEdge = {x=15,y=15,z=15}}):getVolume()",
			 "4096"},
			{"VoxelArea({x=1,y=1,z=1}, {x=0,y=0,z=0}):getVolume()", "0"},
	};
	for (const BuiltinExprCase &c : cases)
		EXPECT_EQ(s.eval(c.expr), c.expected) << c.expr;
	EXPECT_NE(s.errorOf("VoxelArea({x=1}, {x=0,y=0,z=0})").find("MinEdge"), std::string::npos);
}

TEST_F(BuiltinWorld, KnockbackFollowsTheBlow)
{
	const BuiltinExprCase cases[] = {
			{"core.calculate_knockback(ann, nil, 1, {full_punch_interval = 1}, "
			 "{x=1,y=0,z=0}, 1, 0)", "0"},
			{"core.calculate_knockback(ann, nil, 1, {full_punch_interval = 1}, "
			 "{x=1,y=0,z=0}, 1, 5)", "6"},
			{"core.calculate_knockback(ann, nil, 0.5, {full_punch_interval = 1}, "
			 "{x=1,y=0,z=0}, 1, 5)", "3"},
			{"core.calculate_knockback(ann, nil, 1, {full_punch_interval = 1}, "
			 "{x=1,y=0,z=0}, 1, 50)", "9.6"},
			{"core.calculate_knockback(ann, nil, 1, {full_punch_interval = 1}, "
			 "{x=1,y=0,z=0}, 20, 5)", "0"},
	};
	for (const BuiltinExprCase &c : cases)
		EXPECT_EQ(s.eval(c.expr), c.expected) << c.expr;
	// The default push reaches the player; a mod's zero switches it off.
	s.clients->sent.clear();
	s.run("core.run_callbacks(core.registered_on_punchplayers, 5, ann, nil, 1, "
	      "{full_punch_interval = 1}, {x=1,y=0,z=0}, 5)");
	EXPECT_EQ(s.sent(2, TOCLIENT_PLAYER_SPEED).size(), 1u);
	s.clients->sent.clear();
	s.run("core.run_callbacks(core.registered_on_punchplayers, 5, ann, nil, 1, "
	      "{full_punch_interval = 1}, {x=1,y=0,z=0}, 0)");
	EXPECT_EQ(s.sent(2, TOCLIENT_PLAYER_SPEED).size(), 0u);
	s.run("core.calculate_knockback = function() return 0/0 end");
	EXPECT_NE(s.errorOf("core.run_callbacks(core.registered_on_punchplayers, 5, ann, nil, 1, "
			    "{full_punch_interval = 1}, {x=1,y=0,z=0}, 5)")
					  .find("calculate_knockback"),
			std::string::npos);
}

TEST_F(BuiltinWorld, HealthAndBreathBarsFollowDamageAndFlags)
{
	// Joined with damage on: the health bar only, breath is full.
	EXPECT_EQ(s.eval("dump(core.get_builtin_hud_ids('ann').health ~= nil)"), "true");
	EXPECT_EQ(s.eval("dump(core.get_builtin_hud_ids('ann').breath)"), "nil");
	EXPECT_EQ(s.eval("ann:hud_get(core.get_builtin_hud_ids('ann').health).text"), "heart.png");

	s.run("ann:set_hp(10)");
	EXPECT_EQ(s.eval("ann:hud_get(core.get_builtin_hud_ids('ann').health).number"), "10");
	s.run("ann:set_breath(4)");
	EXPECT_EQ(s.eval("ann:hud_get(core.get_builtin_hud_ids('ann').breath).text"), "bubble.png");
	s.run("ann:set_breath(ann:get_properties().breath_max)");
	EXPECT_EQ(s.eval("dump(core.get_builtin_hud_ids('ann').breath)"), "nil");

	s.run("ann:hud_set_flags({healthbar = false})");
	EXPECT_EQ(s.eval("dump(core.get_builtin_hud_ids('ann').health)"), "nil");
	s.run("ann:hud_set_flags({healthbar = true})");
	EXPECT_EQ(s.eval("dump(core.get_builtin_hud_ids('ann').health ~= nil)"), "true");

	s.run("core.settings:set_bool('enable_damage', false); ann:set_hp(9)");
	EXPECT_EQ(s.eval("dump(core.get_builtin_hud_ids('ann').health)"), "nil");
}

// Clients draw a hotbar only when the server sends them one: every player
// gets it, with or without damage, unless the "hotbar" flag hides it.
TEST_F(BuiltinWorld, HotbarElementFollowsItsFlagWhateverTheDamage)
{
	EXPECT_EQ(s.eval("ann:hud_get(core.get_builtin_hud_ids('ann').hotbar).type"), "hotbar");
	s.run("ann:hud_set_flags({hotbar = false})");
	EXPECT_EQ(s.eval("dump(core.get_builtin_hud_ids('ann').hotbar)"), "nil");
	s.run("core.settings:set_bool('enable_damage', false); ann:hud_set_flags({hotbar = true})");
	EXPECT_EQ(s.eval("ann:hud_get(core.get_builtin_hud_ids('ann').hotbar).type"), "hotbar");
	// Health changes leave the one element alone.
	const std::string id = s.eval("core.get_builtin_hud_ids('ann').hotbar");
	s.run("ann:set_hp(7)");
	EXPECT_EQ(s.eval("core.get_builtin_hud_ids('ann').hotbar"), id);
	// Only the two bars take another look.
	EXPECT_NE(s.errorOf("core.hud_replace_builtin('hotbar', {type = 'statbar'})").find("no built-in bar"),
			std::string::npos);
}

TEST_F(BuiltinWorld, DeathShowsTheScreenAndRespawnGoesToTheStaticSpawnpoint)
{
	s.run("core.settings:set('static_spawnpoint', '(3, -9, 4)')");
	s.clients->sent.clear();
	s.run("ann:set_hp(0, {type = 'fall'})");
	const std::vector<std::string> forms = s.sent(2, TOCLIENT_SHOW_FORMSPEC);
	ASSERT_EQ(forms.size(), 1u);
	EXPECT_NE(forms[0].find("__builtin:death"), std::string::npos);
	EXPECT_NE(forms[0].find("btn_respawn"), std::string::npos);

	// Another form's fields do nothing; the death screen's respawn.
	s.run("core.run_callbacks(core.registered_on_player_receive_fields, 5, ann, 'other', "
	      "{quit = 'true'})");
	EXPECT_EQ(s.eval("ann:get_hp()"), "0");
	s.run("core.run_callbacks(core.registered_on_player_receive_fields, 5, ann, "
	      "'__builtin:death', {btn_respawn = 'Respawn'})");
	EXPECT_EQ(s.eval("ann:get_hp()"), "20");
	EXPECT_EQ(s.eval("at(vector.round(ann:get_pos()))"), "3,-9,4");
}

TEST(BuiltinForceload, BlocksAreLimitedAndOutliveARestart)
{
	StonefieldServer s;
	s.addWorldMod("bw", BUILTIN_WORLD_TEST_MOD);
	s.start();
	// The world's functions are there once the server steps.
	s.server->getEnv()->step(0.1f);
	s.run("core.settings:set('max_forceloaded_blocks', '2')");
	const BuiltinExprCase cases[] = {
			{"core.forceload_block({x = 6, y = 0, z = 0})", "true"},
			// The same block again: held already, whatever the limit.
			{"core.forceload_block({x = 6.2, y = 0, z = 0})", "true"},
			{"core.forceload_block({x = 12, y = 0, z = 0}, true)", "true"},
			{"core.forceload_block({x = 18, y = 0, z = 0})", "false"},
			{"core.forceload_block({x = 18, y = 0, z = 0}, false, -1)", "true"},
	};
	for (const BuiltinExprCase &c : cases)
		EXPECT_EQ(s.eval(c.expr), c.expected) << c.expr;
	EXPECT_NE(s.errorOf("core.forceload_block('here')"), "");
	{
		std::set<v3s16> &held = s.server->getEnv()->getForceloadedBlocks();
		EXPECT_EQ(held, (std::set<v3s16>{v3s16(6, 0, 0), v3s16(12, 0, 0), v3s16(18, 0, 0)}));
		s.run("core.forceload_free_block({x = 18, y = 0, z = 0})");
		EXPECT_EQ(held.count(v3s16(18, 0, 0)), 0u);
		// The two others still fill the limit.
		EXPECT_EQ(s.eval("core.forceload_block({x = 20, y = 0, z = 0})"), "false");
	}

	// A ticking node in the kept block, and a restart with nobody near.
	{
		ServerMap &map = s.server->getEnv()->getServerMap();
		MapBlock *block = map.emergeBlock(v3s16(6, 0, 0), true);
		ASSERT_NE(block, nullptr);
		block->setGenerated(true);
	}
	s.run("core.set_node({x = 100, y = 1, z = 1}, {name = 'bw:ticker'})");
	EXPECT_TRUE(std::ifstream(s.worldPath() + "/forceloaded_blocks.txt").good());
	s.server->getEnv()->getServerMap().save(MOD_STATE_WRITE_NEEDED);
	s.server.reset();
	s.start();
	ServerEnvironment &env = *s.server->getEnv();
	for (int i = 0; i < 5; i++)
		env.step(1.0f);
	EXPECT_EQ(env.getForceloadedBlocks().count(v3s16(6, 0, 0)), 1u);
	// The transient request did not outlive the server.
	EXPECT_EQ(env.getForceloadedBlocks().count(v3s16(12, 0, 0)), 0u);
	EXPECT_NE(s.eval("ticks"), "0");

	s.run("core.forceload_free_block({x = 6, y = 0, z = 0})");
	EXPECT_EQ(env.getForceloadedBlocks().count(v3s16(6, 0, 0)), 0u);
	// The block leaves the active ones at the next update.
	for (int i = 0; i < 3; i++)
		env.step(1.0f);
	const std::string before = s.eval("ticks");
	for (int i = 0; i < 3; i++)
		env.step(1.0f);
	EXPECT_EQ(s.eval("ticks"), before);
}

} // namespace
