// Item stacks, inventory references, item callbacks and craft lookups as
// the mods of a real server of our game use them.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/system/exceptions.h"
#include "server/clients/serverinventorymgr.h"
#include "tests/script/lua/stack_lua_helpers.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory.h"
#include "world/items/inventory_manager.h"

using namespace vxtest;

namespace
{

class LuaItemServer : public testing::Test
{
protected:
	void SetUp() override
	{
		s.addWorldMod("m", R"(
			core.register_craftitem("m:drop3", {
				on_drop = function(stack) return ItemStack("m:drop3 3") end,
				on_place = function() end,
				on_use = function() return "m:plain 7" end,
			})
			core.register_craftitem("m:plain", {})
			core.register_craftitem("m:badreturn", {on_use = function() return true end})
			core.register_craft({type = "cooking", output = "m:plain", recipe = "m:drop3",
				cooktime = 2.5})
		)");
		s.start();
		s.run(STACK_LUA_HELPERS);
	}

	std::string run_case(const StackCase &c)
	{
		return s.eval(std::string("try(function() ") + c.code + " end)");
	}

	StonefieldServer s;
};

TEST_F(LuaItemServer, InventoryReferenceEdgeCases)
{
	s.run(R"(
		d = core.create_detached_inventory_raw("d")
		d:set_size("main", 4)
	)");
	const StackCase cases[] = {
		// removal and re-creation of the detached inventory
		{"core.remove_detached_inventory_raw('d'); return d:get_size('main') .. show_list(d:get_list('main'))",
		 "0nil"},
		{"core.create_detached_inventory_raw('d'); d:set_size('main', 2); return d:get_size('main')", "2"},
		{"return core.remove_detached_inventory_raw('nothere')", "false"},
		// set_size
		{"local r = d:set_size('main', 0); return tostring(r) .. tostring(d:get_list('main'))", "truenil"},
		{"return d:set_size('main', -1)", "false"},
		{"return d:set_size('two words', 3)", "false"},
		{"return d:set_size('main', 2^31 - 1)",
		 "error: set_size: 2147483647 slots asked for, a list holds at most 65535"},
		{"d:set_size('main', 3); d:set_stack('main', 3, 'm:plain 2'); d:set_size('main', 5);"
		 "return show_list(d:get_list('main'))", "5:empty,empty,m:plain 2 0,empty,empty"},
		// get_stack / set_stack bounds
		{"return show(d:get_stack('main', 0)) .. show(d:get_stack('main', 6))", "emptyempty"},
		{"return tostring(d:set_stack('main', 0, 'm:plain')) .. tostring(d:set_stack('main', 6, 'm:plain'))",
		 "falsefalse"},
		// errors of C++ code reach Lua quoted by the call wrapper
		{"return d:set_stack('main', 1, true)",
		 "error: \"Expecting itemstack, itemstring, table or nil\""},
		{"return d:set_stack('nolist', 1, true)",
		 "error: \"Expecting itemstack, itemstring, table or nil\""},
		// add_item
		{"return show(d:add_item('nolist', 'm:plain 4'))", "m:plain 4 0"},
		{"d:set_list('main', {}); d:add_item('main', 'm:plain 3'); return show(d:get_stack('main', 1))",
		 "m:plain 3 0"},
		// remove_item from the last slot; match_meta
		{"d:set_list('main', {'m:plain 2', '', 'm:plain 2'}); local got = d:remove_item('main', 'm:plain 3');"
		 "return show(got) .. '|' .. show_list(d:get_list('main'))",
		 "m:plain 3 0|5:m:plain 1 0,empty,empty,empty,empty"},
		{"local marked = ItemStack('m:plain'); marked:set_metadata('x'); d:set_list('main', {marked});"
		 "return show(d:remove_item('main', 'm:plain', true)) .. show(d:remove_item('main', 'm:plain'))",
		 "emptym:plain 1 0"},
		{"return show(d:remove_item('nolist', 'm:plain'))", "empty"},
		// set_list
		{"d:set_size('main', 8); d:set_list('main', {'m:plain', 'm:plain', 'm:plain'});"
		 "return show_list(d:get_list('main'))",
		 "8:m:plain 1 0,m:plain 1 0,m:plain 1 0,empty,empty,empty,empty,empty"},
		{"d:set_list('fresh', {'m:plain', '', 'm:plain'}); return d:get_size('fresh')", "3"},
		{"d:set_list('fresh', nil); return tostring(d:get_list('fresh'))", "nil"},
		{"d:set_list('big', {[2^31] = 'm:plain'})", "error: \"Invalid inventory list index\""},
		{"return tostring(d:get_list('big'))", "nil"},
		// set_lists
		{"d:set_lists({other = {'m:plain'}}); return tostring(d:get_list('main')) .. d:get_size('other')",
		 "nil1"},
		{"return try(function() d:set_lists({a = {'m:plain'}, b = {true}}) end) .. '|' .. d:get_size('other')"
		 " .. tostring(d:get_list('a'))",
		 "error: \"Expecting itemstack, itemstring, table or nil\"|1nil"},
		// get_inventory
		{"return tostring(core.get_inventory({type = 'current_player'}))", "nil"},
		{"return tostring(core.get_inventory({type = 'sideways'}))", "nil"},
		{"return tostring(core.get_inventory({type = 'node', pos = {x = 0, y = 0, z = 0}}))", "nil"},
		{"return tostring(core.get_inventory({type = 'player', name = 'nobody'}))", "nil"},
		{"return core.get_inventory({type = 'detached', name = 'd'}):get_size('other')", "1"},
		{"return core.get_inventory({})", "error: bad argument #3 to '?' (string expected, got nil)"},
		// get_location
		{"local n = 0; local l = d:get_location(); for _ in pairs(l) do n = n + 1 end;"
		 "return n .. l.type .. l.name", "2detachedd"},
		{"return d.get_size({}, 'main')", "error: bad argument #1 to '?' (InvRef expected, got table)"},
	};
	for (const StackCase &c : cases)
		EXPECT_EQ(run_case(c), c.expected) << c.code;
}

TEST_F(LuaItemServer, AddingToAFullListLeavesTheInventoryUnmarked)
{
	s.run(R"(
		d = core.create_detached_inventory_raw("full")
		d:set_size("main", 1)
		d:set_stack("main", 1, "m:plain 99")
	)");
	InventoryLocation loc;
	loc.setDetached("full");
	Inventory *inv = s.server->getInventoryMgr()->getInventory(loc);
	ASSERT_NE(inv, nullptr);
	inv->setModified(false);
	EXPECT_EQ(s.eval("show(d:add_item('main', 'm:plain 5'))"), "m:plain 5 0");
	EXPECT_FALSE(inv->checkModified());
	s.run("d:set_stack('main', 1, 'm:plain 90')");
	inv->setModified(false);
	EXPECT_EQ(s.eval("show(d:add_item('main', 'm:plain 5'))"), "empty");
	EXPECT_TRUE(inv->checkModified());
}

TEST_F(LuaItemServer, ResizeLockHeldByAnActionComesUpAsTheLuaError)
{
	s.run("d = core.create_detached_inventory_raw('locked'); d:set_size('main', 4)");
	InventoryLocation loc;
	loc.setDetached("locked");
	InventoryList *list = s.server->getInventoryMgr()->getInventory(loc)->getList("main");
	list->addResizeLock();
	EXPECT_EQ(s.eval("try(function() return d:set_size('main', 2) end)"),
			"error: \"InventoryList 'main' is currently in use and cannot be deleted or resized.\"");
	list->removeResizeLock();
	EXPECT_EQ(s.eval("d:get_size('main')"), "4");
}

TEST_F(LuaItemServer, ItemCallbacks)
{
	ServerScripting &script = s.script();
	EXPECT_EQ(script.item_OnDrop(ItemStack("m:drop3", 5, 0, nullptr), nullptr, v3f()), 3);
	// The default drop puts the whole stack into the world as one item.
	EXPECT_EQ(script.item_OnDrop(ItemStack("m:plain", 5, 0, nullptr), nullptr, v3f()), 0);
	EXPECT_EQ(s.eval("core.luaentities[next(core.luaentities)].itemstring"), "m:plain 5");

	std::optional<ItemStack> wielded = ItemStack("m:drop3", 2, 0, nullptr);
	EXPECT_TRUE(script.item_OnPlace(wielded, nullptr, PointedThing()));
	EXPECT_FALSE(wielded.has_value());

	wielded = ItemStack("m:drop3", 2, 0, nullptr);
	EXPECT_TRUE(script.item_OnUse(wielded, nullptr, PointedThing()));
	ASSERT_TRUE(wielded.has_value());
	EXPECT_EQ(wielded->getItemString(), "m:plain 7");

	wielded = ItemStack("m:plain", 2, 0, nullptr);
	EXPECT_FALSE(script.item_OnUse(wielded, nullptr, PointedThing()));
	EXPECT_EQ(wielded->count, 2);

	wielded = ItemStack("m:badreturn", 1, 0, nullptr);
	try {
		script.item_OnUse(wielded, nullptr, PointedThing());
		ADD_FAILURE() << "a refused return value was accepted";
	} catch (const LuaError &e) {
		const std::string text = e.what();
		EXPECT_EQ(text.rfind("item_OnUse: ", 0), 0u) << text;
		EXPECT_NE(text.find("Expecting itemstack, itemstring, table or nil"), std::string::npos)
				<< text;
		EXPECT_EQ(text.substr(text.size() - 18), ". item=m:badreturn") << text;
	}
}

TEST_F(LuaItemServer, CraftHooksSeeTheWholeOldGrid)
{
	s.run(R"(
		core.register_on_craft(function(stack, player, grid, inv)
			grid_size, grid_first = #grid, show(grid[1])
			craft_location = inv:get_location().type
			if stack:get_name() == "m:drop3" then return "m:plain 9" end
		end)
	)");
	InventoryList grid("craft", 9, s.server->getItemDefManager());
	grid.changeItem(0, ItemStack("m:plain", 1, 0, nullptr));
	InventoryLocation loc;
	loc.setDetached("nowhere");

	ItemStack kept("m:plain", 1, 0, nullptr);
	EXPECT_TRUE(s.script().item_OnCraft(kept, nullptr, &grid, loc));
	EXPECT_EQ(kept.getItemString(), "m:plain");
	EXPECT_EQ(s.eval("grid_size"), "9");
	EXPECT_EQ(s.eval("grid_first"), "m:plain 1 0");
	EXPECT_EQ(s.eval("craft_location"), "detached");

	ItemStack replaced("m:drop3", 1, 0, nullptr);
	s.script().item_OnCraft(replaced, nullptr, &grid, loc);
	EXPECT_EQ(replaced.getItemString(), "m:plain 9");
}

TEST_F(LuaItemServer, CraftLookups)
{
	const StackCase cases[] = {
		{"local out, rest = core.get_craft_result({items = {'m:plain'}});"
		 "return show(out.item) .. out.time .. #out.replacements .. '|' .. rest.method .. rest.width"
		 " .. show_list(rest.items)", "empty00|normal11:m:plain 1 0"},
		{"local out, rest = core.get_craft_result({method = 'cooking', items = {'m:drop3 4'}});"
		 "return show(out.item) .. ' ' .. out.time .. '|' .. show_list(rest.items)",
		 "m:plain 1 0 2|1:m:drop3 3 0"},
		{"local r = core.get_craft_recipe('m:plain'); return r.type .. r.time .. r.items[1]",
		 "cooking2m:drop3"},
		{"local r = core.get_craft_recipe('m:none'); local n = 0; for _ in pairs(r) do n = n + 1 end;"
		 "return n .. r.width", "10"},
		{"return tostring(core.get_all_craft_recipes('m:none'))", "nil"},
		{"local r = core.get_craft_recipe('sf_base:pick_stone');"
		 "return r.width .. r.method .. tostring(r.items[4]) .. r.items[5] .. tostring(r.items[9])",
		 "3normalnilsf_base:sticknil"},
		{"return #core.get_all_craft_recipes('sf_base:pick_stone')", "1"},
		{"return core.get_craft_result({width = 1.5, items = {}})",
		 "error: \"get_craft_result: width must be a whole number of 0 or more\""},
		{"return core.get_craft_result({})", "error: bad argument #3 to '?' (table expected, got nil)"},
	};
	for (const StackCase &c : cases)
		EXPECT_EQ(run_case(c), c.expected) << c.code;
}

TEST_F(LuaItemServer, AsyncWorkersGetStacksAsCopiesAndLookUpRecipes)
{
	s.run(R"(
		sent = ItemStack("m:plain 4")
		core.handle_async(function(stack)
			local changed = stack:set_count(2)
			local recipe = core.get_craft_recipe("sf_base:pick_stone")
			return stack, recipe.items[1]
		end, function(stack, item)
			back, back_item = stack, item
		end, sent)
	)");
	wait_for_async(s, "back ~= nil");
	EXPECT_EQ(s.eval("show(back)"), "m:plain 2 0");
	EXPECT_EQ(s.eval("show(sent)"), "m:plain 4 0");
	EXPECT_EQ(s.eval("back_item"), "sf_base:cobble");
}

} // namespace
