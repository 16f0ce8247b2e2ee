// Objects, players and the clock from the server's Lua state over a real
// world, and what every world function does while the mods are still
// loading, in each way of handling deprecated calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "server/lua/mod_api_env.h"
#include "tests/server/lua/env_api_fixture.h"
#include "tests/support/action_doubles.h"
#include "tests/support/log_capture.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

struct ObjectCase
{
	const char *expr;
	const char *expect;
};

class EnvObjects : public EnvApi
{
protected:
	u16 addObject(v3f pos_nodes)
	{
		ServerEnvironment *env = s.server->getEnv();
		const u16 id =
				env->addActiveObject(std::make_unique<TestSAO>(env, pos_nodes * BS, "test"));
		track(id);
		return id;
	}
	void track(u16 id) { m_ids.push_back(id); }

	// The server drops its Lua state before the environment's objects.
	void TearDown() override
	{
		for (RemotePlayer *player : m_players)
			s.server->retireLeftPlayer(player);
		ServerEnvironment *env = s.server->getEnv();
		for (u16 id : m_ids) {
			if (ServerActiveObject *obj = env->getActiveObject(id))
				env->removeObjectNow(obj);
		}
	}

	void check(const ObjectCase *begin, const ObjectCase *end)
	{
		for (const ObjectCase *c = begin; c != end; c++) {
			SCOPED_TRACE(c->expr);
			EXPECT_EQ(s.eval(c->expr), c->expect);
		}
	}

	std::vector<RemotePlayer *> m_players;

private:
	std::vector<u16> m_ids;
};

TEST_F(EnvObjects, ObjectsByRadiusAndBox)
{
	const u16 a = addObject(v3f(0, 0, 0));
	const u16 b = addObject(v3f(1, 0, 0));
	const u16 c = addObject(v3f(2.5f, 0, 0));
	const u16 gone = addObject(v3f(0.5f, 0, 0));
	ASSERT_NE(a * b * c * gone, 0);
	s.server->getEnv()->getActiveObject(gone)->markForRemoval();
	s.run("names = {[" + std::to_string(a) + "] = 'a', [" + std::to_string(b) + "] = 'b', [" +
			std::to_string(c) + "] = 'c', [" + std::to_string(gone) + "] = 'gone'} "
			"function which(list) local by_ref = {} "
			"for id, ref in pairs(core.object_refs) do by_ref[ref] = names[id] end "
			"local out = {} for _, ref in ipairs(list) do out[#out + 1] = by_ref[ref] end "
			"table.sort(out) return table.concat(out, ',') end "
			"o = {x = 0, y = 0, z = 0}");
	const ObjectCase cases[] = {
		{"which(core.get_objects_inside_radius(o, 0))", "a"},
		{"which(core.get_objects_inside_radius(o, 1))", "a,b"},
		{"which(core.get_objects_inside_radius({x = 1.75, y = 0, z = 0}, 0.75))", "b,c"},
		{"which(core.get_objects_inside_radius(o, -1))", ""},
		{"which(core.get_objects_in_area({x = 2.5, y = 1, z = 1}, {x = -1, y = -1, z = -1}))",
			"a,b,c"},
		{"which(core.get_objects_in_area({x = 0.9, y = 0, z = 0}, {x = 1.1, y = 0, z = 0}))",
			"b"},
		{"tostring(pcall(core.get_objects_inside_radius, {x = 0/0, y = 0, z = 0}, 1))",
			"false"},
		{"tostring(pcall(core.get_objects_inside_radius, o, 1/0))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvObjects, ClearObjectsNamesItsModeExactly)
{
	const u16 a = addObject(v3f(0, 0, 0));
	ASSERT_NE(a, 0);
	// "FULL" is not "full": the quick mode clears the active objects.
	s.run("core.clear_objects({mode = 'FULL'})");
	ServerActiveObject *obj = s.server->getEnv()->getActiveObject(a);
	EXPECT_TRUE(obj == nullptr || obj->isGone());
}

TEST_F(EnvObjects, ConnectedPlayersAndPlayersByName)
{
	ServerEnvironment *env = s.server->getEnv();
	PlayerSAO *alice = env->loadPlayer(new RemotePlayer("alice", s.server->getItemDefManager()), 7);
	PlayerSAO *bob = env->loadPlayer(new RemotePlayer("bob", s.server->getItemDefManager()), 8);
	ASSERT_NE(alice, nullptr);
	ASSERT_NE(bob, nullptr);
	m_players = {alice->getPlayer(), bob->getPlayer()};
	s.run("alice = core.object_refs[" + std::to_string(alice->getId()) + "] bob = " +
			"core.object_refs[" + std::to_string(bob->getId()) + "]");
	const ObjectCase present[] = {
		{"core.get_player_by_name('alice') == alice", "true"},
		{"core.get_player_by_name('bob') == bob", "true"},
		{"select('#', core.get_player_by_name('Alice'))", "0"},
		{"#core.get_connected_players()", "2"},
		{"core.get_connected_players()[1] == alice and core.get_connected_players()[2] == bob",
			"true"},
	};
	check(std::begin(present), std::end(present));

	// An object on its way out is no longer handed out.
	alice->markForRemoval();
	const ObjectCase gone[] = {
		{"select('#', core.get_player_by_name('alice'))", "0"},
		{"#core.get_connected_players() .. ' ' .. tostring(core.get_connected_players()[1] == bob)",
			"1 true"},
	};
	check(std::begin(gone), std::end(gone));
}

TEST_F(EnvObjects, PlayersWithoutConnectionOrObjectAreNotFound)
{
	ServerEnvironment *env = s.server->getEnv();
	env->addPlayer(new RemotePlayer("ghost", s.server->getItemDefManager()));
	const ObjectCase cases[] = {
		{"select('#', core.get_player_by_name('ghost'))", "0"},
		{"select('#', core.get_player_by_name('nobody'))", "0"},
		{"#core.get_connected_players()", "0"},
		{"tostring(pcall(core.get_player_by_name))", "false"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvObjects, TimeOfDayAndDayCount)
{
	ServerEnvironment *env = s.server->getEnv();
	s.run("core.set_timeofday(1)");
	EXPECT_EQ(env->getTimeOfDay(), 24000u);

	env->setTimeOfDay(12000);
	const u32 days = env->getDayCount();
	s.run("core.set_timeofday(0.25)");
	EXPECT_EQ(env->getTimeOfDay(), 6000u);
	EXPECT_EQ(env->getDayCount(), days + 1);
	EXPECT_EQ(s.eval("core.get_day_count()"), std::to_string(days + 1));

	const ObjectCase cases[] = {
		{"core.get_timeofday()", "0.25"},
		{"type(core.get_gametime())", "number"},
		{"select(2, pcall(core.set_timeofday, 1.0001))",
			"bad argument #1 to '?' (value must be between 0 and 1)"},
		{"select(2, pcall(core.set_timeofday, -0.1))",
			"bad argument #1 to '?' (value must be between 0 and 1)"},
		{"select(2, pcall(core.set_timeofday, 0/0))", "\"Invalid number value (NaN or infinity)\""},
		{"select(2, pcall(core.set_timeofday, 1e300))", "\"Number value is out-of-range for float\""},
		{"core.get_timeofday()", "0.25"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvObjects, AddItemHandsTheStackToTheGame)
{
	s.run("core.spawn_item = function(pos, item) say('spawn ' .. at(pos) .. ' ' .. item) "
		  "return 'dropped' end p = {x = 1, y = 2, z = 3}");
	const ObjectCase cases[] = {
		{"select('#', core.add_item(p, '')) .. take_log()", "0"},
		{"select('#', core.add_item(p, 'nope:thing')) .. take_log()", "0"},
		{"select('#', core.add_item(p, {name = 'ea:thing', count = 0})) .. take_log()", "0"},
		{"core.add_item(p, 'ea:thing 3') .. ' ' .. take_log()", "dropped spawn 1,2,3 ea:thing 3"},
		{"core.add_item(p, ItemStack('sf_base:stone')) .. ' ' .. take_log()",
			"dropped spawn 1,2,3 sf_base:stone"},
		{"tostring(pcall(core.add_item, p, true))", "false"},
	};
	check(std::begin(cases), std::end(cases));

	s.run("core.spawn_item = function() error('no room') end");
	const std::string error = s.errorOf("core.add_item(p, 'ea:thing')");
	EXPECT_NE(error.find("l_add_item"), std::string::npos) << error;
	EXPECT_NE(error.find("no room"), std::string::npos) << error;

	s.run("core.spawn_item = nil");
	EXPECT_EQ(s.eval("select('#', core.add_item(p, 'ea:thing'))"), "0");
}

// Every world function called from a mod's main chunk, before the world
// exists.
const char *const OBJECTS_LOAD_TIME_MOD = R"(
results = {}
local refused = {"set_node", "bulk_set_node", "add_node", "swap_node", "bulk_swap_node",
	"add_item", "remove_node", "get_natural_light", "place_node", "dig_node", "punch_node",
	"set_node_level", "add_node_level", "get_node_boxes", "add_entity", "get_meta",
	"get_node_timer", "get_player_by_name", "get_objects_in_area",
	"get_objects_inside_radius", "set_timeofday", "get_gametime", "fix_light", "load_area",
	"emerge_area", "delete_area", "get_value_noise", "get_value_noise_map",
	"get_voxel_manip", "clear_objects", "spawn_tree", "find_path",
	"transforming_liquid_add", "forceload_block", "get_loaded_blocks",
	"get_loadable_blocks", "get_active_blocks", "forceload_free_block",
	"compare_block_status"}
local quiet = {"get_node_raw", "get_node_light", "get_node_max_level", "get_node_level",
	"find_nodes_with_meta", "get_timeofday", "get_day_count", "find_node_near",
	"find_nodes_in_area", "find_nodes_in_area_under_air", "line_of_sight"}
for _, name in ipairs(quiet) do
	results[#results + 1] = name .. "=" .. select("#", core[name]())
end
for _, name in ipairs(refused) do
	results[#results + 1] = name .. "=" .. select("#", core[name]())
end
local players = core.get_connected_players()
results[#results + 1] = "players=" .. type(players) .. #players
)";

struct LoadOutcome
{
	std::string results;
	std::string error;
	std::vector<std::string> warnings;
};

LoadOutcome load_in_mode(const std::string &mode)
{
	LoadOutcome out;
	// The handling mode is read once per thread.
	std::thread([&] {
		StonefieldServer s;
		g_settings->set("deprecated_lua_api_handling", mode);
		s.addWorldMod("lt", OBJECTS_LOAD_TIME_MOD);
		LogCapture warnings(LL_WARNING);
		try {
			s.start();
			out.results = s.eval("table.concat(results, ' ')");
		} catch (const std::exception &e) {
			out.error = e.what();
		}
		for (const std::string &line : warnings.lines()) {
			if (line.find("script init") != std::string::npos ||
					line.find("mod load time") != std::string::npos)
				out.warnings.push_back(line);
		}
	}).join();
	return out;
}

TEST(EnvLoadTime, RefusedFunctionsInEachDeprecationMode)
{
	const char *const quiet = "get_node_raw=0 get_node_light=0 get_node_max_level=0 "
			"get_node_level=0 find_nodes_with_meta=0 get_timeofday=0 get_day_count=0 "
			"find_node_near=0 find_nodes_in_area=0 find_nodes_in_area_under_air=0 "
			"line_of_sight=0";

	const LoadOutcome none = load_in_mode("none");
	EXPECT_EQ(none.error, "");
	EXPECT_EQ(none.results.rfind(quiet, 0), 0u) << none.results;
	EXPECT_NE(none.results.find("set_node=0 bulk_set_node=0"), std::string::npos);
	EXPECT_NE(none.results.find("compare_block_status=0 players=table0"), std::string::npos)
			<< none.results;
	EXPECT_TRUE(none.warnings.empty());

	const LoadOutcome log = load_in_mode("log");
	EXPECT_EQ(log.error, "");
	EXPECT_EQ(log.results, none.results);
	// One warning per refused function, and one for the players.
	ASSERT_EQ(log.warnings.size(), 40u);
	EXPECT_NE(log.warnings[0].find("Calling this function during script init is disallowed."),
			std::string::npos);
	EXPECT_NE(log.warnings[0].find("init.lua:"), std::string::npos) << log.warnings[0];
	EXPECT_NE(log.warnings[39].find("Calling get_connected_players() at mod load time is "
									"deprecated"),
			std::string::npos);

	const LoadOutcome error = load_in_mode("error");
	EXPECT_NE(error.error.find("Calling this function during script init is disallowed."),
			std::string::npos)
			<< error.error;
	EXPECT_EQ(error.results, "");
}

} // namespace
