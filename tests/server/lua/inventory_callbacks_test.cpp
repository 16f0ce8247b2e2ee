// How many items the game's Lua code lets an inventory action move, and
// what it hears afterwards, for player, detached and node inventories of a
// real server of our game.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "server/lua/server_scripting.h"
#include "server/world/inventory_action.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/items/inventory.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

const char *CALLBACK_MOD = R"(
log = {}
local function note(s) log[#log + 1] = s end
function take_log()
	local s = table.concat(log, ";")
	log = {}
	return s
end
local function answer_of() return answer end
local function keys(t)
	local out = {}
	for k in pairs(t) do out[#out + 1] = k end
	table.sort(out)
	return table.concat(out, ",")
end

core.register_allow_player_inventory_action(function(player, action, inv, info)
	note(action .. " " .. inv:get_location().type .. " " .. keys(info))
	if action == "move" then
		note(info.from_list .. info.from_index .. ">" .. info.to_list .. info.to_index ..
			" " .. info.count)
	else
		note(info.listname .. info.index .. " " .. info.stack:to_string())
	end
	return answer
end)
core.register_node("ic:box", {
	allow_metadata_inventory_put = answer_of,
	on_metadata_inventory_put = function(pos, list, index, stack, player)
		note("box put " .. pos.x .. "," .. pos.y .. "," .. pos.z .. " " .. list .. index)
	end,
})
)";

const char *DETACHED = R"(
core.create_detached_inventory("plain", {})
core.create_detached_inventory("limits", {
	allow_move = function(inv, from_list, from_index, to_list, to_index, count, player)
		log[#log + 1] = from_list .. from_index .. ">" .. to_list .. to_index .. " " ..
			count .. " " .. tostring(player)
		return answer
	end,
	allow_put = function() return answer end,
	allow_take = function() return answer end,
	on_put = function(inv, list, index, stack, player)
		log[#log + 1] = "on_put " .. inv:get_location().name .. " " .. list .. index ..
			" " .. stack:to_string()
	end,
	on_take = "not a function",
})
)";

struct CallbackServer : StonefieldServer
{
	CallbackServer()
	{
		addWorldMod("ic", CALLBACK_MOD);
		start();
		run(DETACHED);
	}
	// Engine slot indices 1 and 4 of "main", both ends in one inventory.
	static MoveAction move(const InventoryLocation &loc)
	{
		MoveAction ma;
		ma.from_inv = ma.to_inv = loc;
		ma.from_list = ma.to_list = "main";
		ma.from_i = 1;
		ma.to_i = 4;
		return ma;
	}
	static InventoryLocation detached(const char *name)
	{
		InventoryLocation loc;
		loc.setDetached(name);
		return loc;
	}
	static InventoryLocation player()
	{
		InventoryLocation loc;
		loc.setPlayer("singleplayer");
		return loc;
	}
	static InventoryLocation node(v3s16 p)
	{
		InventoryLocation loc;
		loc.setNodeMeta(p);
		return loc;
	}
};

} // namespace

TEST(InventoryCallbacks, AllowedCounts)
{
	CallbackServer s;
	ServerScripting &script = s.script();
	s.server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0), true)->setGenerated(true);
	content_t box;
	ASSERT_TRUE(s.server->getNodeDefManager()->getId("ic:box", box));
	s.server->getEnv()->getServerMap().setNode(v3s16(1, 2, 3), MapNode(box));
	const ItemStack seven("sf_base:dirt", 7, 0, s.server->getItemDefManager());

	using Allow = std::function<int()>;
	const Allow detached_put = [&] {
		return script.detached_inventory_AllowPut(s.move(s.detached("limits")), seven, nullptr);
	};
	const Allow detached_take = [&] {
		return script.detached_inventory_AllowTake(s.move(s.detached("limits")), seven,
				nullptr);
	};
	const Allow player_put = [&] {
		return script.player_inventory_AllowPut(s.move(s.player()), seven, nullptr);
	};
	const Allow node_put = [&] {
		return script.nodemeta_inventory_AllowPut(s.move(s.node(v3s16(1, 2, 3))), seven,
				nullptr);
	};
	const struct
	{
		const char *what;
		const Allow &allow;
		const char *answer;
		int allowed;
		const char *error;
	} cases[] = {
		{"detached take, numeric text", detached_take, "'3'", 3, nullptr},
		{"detached take, nil", detached_take, "nil", 0,
				"allow_take should return a number. name=limits"},
		{"detached put, truncated", detached_put, "2.9", 2, nullptr},
		{"detached put, negative truncated", detached_put, "-2.9", -2, nullptr},
		{"detached put, any", detached_put, "-1", -1, nullptr},
		{"detached put, NaN", detached_put, "0/0", 0,
				"allow_put should return a number. name=limits"},
		{"detached put, huge", detached_put, "1e300", INT_MAX, nullptr},
		{"detached put, huge negative", detached_put, "-1/0", INT_MIN, nullptr},
		{"player put, numeric text", player_put, "'3'", 7, nullptr},
		{"player put, truncated", player_put, "2.9", 2, nullptr},
		{"player put, NaN", player_put, "0/0", 7, nullptr},
		{"player put, huge", player_put, "1e300", INT_MAX, nullptr},
		{"node put, truncated", node_put, "2.9", 2, nullptr},
		{"node put, text", node_put, "'x'", 0,
				"allow_metadata_inventory_put should return a number. node=ic:box"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		s.run(std::string("answer = ") + c.answer);
		try {
			const int allowed = c.allow();
			EXPECT_EQ(c.error, nullptr) << "allowed " << allowed;
			EXPECT_EQ(allowed, c.allowed);
		} catch (const LuaError &e) {
			ASSERT_NE(c.error, nullptr) << e.what();
			EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
		}
	}

	// Without a callback: the stack's count; a field that is no function
	// counts as none and is logged.
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(script.detached_inventory_AllowPut(s.move(s.detached("plain")), seven, nullptr), 7);
	EXPECT_EQ(script.detached_inventory_AllowMove(s.move(s.detached("nowhere")), 4, nullptr), 4);
	EXPECT_EQ(errors.lines(),
			(std::vector<std::string>{"Detached inventory \"nowhere\" not defined"}));
	script.detached_inventory_OnTake(s.move(s.detached("limits")), seven, nullptr);
	EXPECT_EQ(errors.lines().back(),
			"Detached inventory \"limits\" callback \"on_take\" is not a function");

	// A game layer that lost its table: an error naming the inventory.
	s.run("core.detached_inventories = nil");
	try {
		script.detached_inventory_AllowPut(s.move(s.detached("limits")), seven, nullptr);
		ADD_FAILURE() << "no error";
	} catch (const LuaError &e) {
		EXPECT_STREQ(e.what(), "core.detached_inventories is not a table (looking up "
				       "\"limits\" for allow_put)");
	}
}

TEST(InventoryCallbacks, ArgumentsAndIndices)
{
	CallbackServer s;
	ServerScripting &script = s.script();
	const ItemStack two("sf_base:dirt", 2, 0, s.server->getItemDefManager());
	s.run("answer = 1");

	script.detached_inventory_AllowMove(s.move(s.detached("limits")), 4, nullptr);
	script.detached_inventory_OnPut(s.move(s.detached("limits")), two, nullptr);
	EXPECT_EQ(s.eval("take_log()"), "main2>main5 4 nil;on_put limits main5 sf_base:dirt 2");

	script.player_inventory_AllowMove(s.move(s.player()), 4, nullptr);
	script.player_inventory_AllowTake(s.move(s.player()), two, nullptr);
	EXPECT_EQ(s.eval("take_log()"),
			"move player count,from_index,from_list,to_index,to_list;main2>main5 4;"
			"take player index,listname,stack;main2 sf_base:dirt 2");
}

TEST(InventoryCallbacks, NodeInAnUnloadedBlockAllowsNothingAndHearsNothing)
{
	CallbackServer s;
	ServerScripting &script = s.script();
	const ItemStack two("sf_base:dirt", 2, 0, s.server->getItemDefManager());
	const MoveAction far = s.move(s.node(v3s16(5000, 0, 0)));
	s.run("answer = 5");
	EXPECT_EQ(script.nodemeta_inventory_AllowPut(far, two, nullptr), 0);
	EXPECT_EQ(script.nodemeta_inventory_AllowMove(far, 2, nullptr), 0);
	script.nodemeta_inventory_OnPut(far, two, nullptr);
	EXPECT_EQ(s.eval("take_log()"), "");

	s.server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0), true)->setGenerated(true);
	content_t box;
	ASSERT_TRUE(s.server->getNodeDefManager()->getId("ic:box", box));
	s.server->getEnv()->getServerMap().setNode(v3s16(1, 2, 3), MapNode(box));
	script.nodemeta_inventory_OnPut(s.move(s.node(v3s16(1, 2, 3))), two, nullptr);
	EXPECT_EQ(s.eval("take_log()"), "box put 1,2,3 main5");
}
