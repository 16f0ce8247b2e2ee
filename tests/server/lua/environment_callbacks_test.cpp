// The server's Lua state and the running world on a real server of our
// game: the Lua block modifiers read at start, their triggers, and the
// world events told to Lua.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"
#include "server/lua/environment_callbacks.h"
#include "server/world/lua_block_modifiers.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/common/serveractiveobject.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

std::string join(const std::vector<std::string> &list)
{
	std::string out;
	for (const std::string &s : list)
		out += (out.empty() ? "" : ",") + s;
	return out;
}

std::string describe(ActiveBlockModifier &abm)
{
	std::ostringstream os;
	os << "[" << join(abm.getTriggerContents()) << "] [" << join(abm.getRequiredNeighbors())
	   << "] [" << join(abm.getWithoutNeighbors()) << "] " << abm.getTriggerInterval() << " "
	   << abm.getTriggerChance() << " " << abm.getSimpleCatchUp() << " " << abm.getMinY()
	   << ".." << abm.getMaxY();
	return os.str();
}

const char *const MODIFIER_MOD = R"(
local function act() end
core.register_abm({nodenames = {"sf_base:dirt"}, action = act})
core.register_abm({nodenames = "sf_base:sand", interval = "soon", action = act})
core.register_abm({nodenames = {"a", "b", nil, "c"}, neighbors = {"group:water"},
	without_neighbors = "sf_base:lava_source", interval = 2.5, chance = 3,
	catch_up = false, min_y = -70000, max_y = 70000, action = act})
core.register_lbm({name = "et:plain", nodenames = {"sf_base:dirt"}, action = act})
core.register_lbm({name = "et:always", nodenames = "sf_base:sand", run_at_every_load = true,
	action = act})
)";

TEST(EnvironmentCallbacksStart, ModifiersTakeTheirFieldsAndDefaults)
{
	StonefieldServer s;
	s.addWorldMod("et", MODIFIER_MOD);
	LogCapture errors(LL_ERROR);
	s.start();

	const auto &abms = s.server->getEnv()->getActiveBlockModifiers();
	ASSERT_EQ(abms.size(), 3u);
	EXPECT_EQ(describe(*abms[0]), "[sf_base:dirt] [] [] 10 50 1 -32768..32767");
	EXPECT_EQ(describe(*abms[1]), "[sf_base:sand] [] [] 10 50 1 -32768..32767");
	// The heights keep their low 16 bits.
	EXPECT_EQ(describe(*abms[2]),
			"[a,b] [group:water] [sf_base:lava_source] 2.5 3 0 "
			+ std::to_string(static_cast<s16>(-70000)) + ".." +
			std::to_string(static_cast<s16>(70000)));
	const auto lines = errors.lines();
	EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
		return l.find("Invalid field interval") != std::string::npos;
	})) << join(lines);

	std::map<std::string, bool> every_load;
	for (const LoadingBlockModifierDef *def : s.server->getEnv()->getLBMManager().getDefs())
		every_load[def->name] = def->run_at_every_load;
	EXPECT_EQ(every_load, (std::map<std::string, bool>{{"et:plain", false}, {"et:always", true}}));
}

struct BadStart
{
	const char *name;
	const char *init_lua;
	const char *message_part;
};

class EnvironmentCallbacksBadStart : public ::testing::TestWithParam<BadStart>
{
};

TEST_P(EnvironmentCallbacksBadStart, StopsWithAnErrorThatNamesIt)
{
	StonefieldServer s;
	s.addWorldMod("bm", GetParam().init_lua);
	std::string error;
	try {
		s.start();
	} catch (const ModError &e) {
		error = e.what();
	}
	EXPECT_NE(error.find(GetParam().message_part), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentCallbacksBadStart,
		::testing::Values(
				BadStart{"abms_not_a_table", "core.registered_abms = 5",
						"core.registered_abms was not a lua table, as expected."},
				BadStart{"lbms_not_a_table", "core.registered_lbms = 'x'",
						"core.registered_lbms was not a lua table, as expected."},
				BadStart{"abm_without_action", "core.register_abm({nodenames = 'a'})",
						"ABM 1: \"action\" is not a function"},
				BadStart{"non_string_name",
						"core.register_abm({nodenames = {'a', 5}, action = print})",
						"ABM 1 field \"nodenames\": entry 2 is a number"},
				BadStart{"upper_case_lbm",
						"core.register_lbm({name = 'bm:Upper', nodenames = 'a', action = print})",
						"bm:Upper"}),
		[](const auto &info) { return std::string(info.param.name); });

class Dummy : public ServerActiveObject
{
public:
	explicit Dummy(u16 id) : ServerActiveObject(nullptr, v3f()) { setId(id); }
	u8 getType() const override { return ACTIVEOBJECT_TYPE_PLAYER; }
	void getStaticData(std::string *result) const override { result->clear(); }
};

const char *const EVENT_MOD = R"(
log = {}
local function say(text) log[#log + 1] = text end
local function at(pos) return pos.x .. "," .. pos.y .. "," .. pos.z end
core.register_abm({nodenames = "sf_base:dirt", action = function(pos, node, n, wider)
	say("abm " .. at(pos) .. " " .. node.name .. " " .. n .. " " .. wider)
end})
core.register_on_mapblocks_changed(function(set, count)
	local keys = {}
	for k in pairs(set) do keys[#keys + 1] = string.format("%.0f", k) end
	say("changed " .. table.concat(keys, ",") .. " " .. count)
end)
core.register_playerevent(function(player, event)
	say("event " .. tostring(player == core.object_refs[5]) .. " " .. event)
end)
core.register_on_generated(function(minp, maxp, seed)
	say("generated " .. at(minp) .. " " .. at(maxp) .. " " .. seed)
end)
)";

class EnvironmentCallbacks : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.addWorldMod("ev", EVENT_MOD);
		s.start();
	}
	std::string takeLog()
	{
		std::string out = s.eval("table.concat(log, '|')");
		s.run("log = {}");
		return out;
	}
	ServerEnvironment &env() { return *s.server->getEnv(); }

	StonefieldServer s;
};

TEST_F(EnvironmentCallbacks, LbmTriggerPassesAbsolutePositions)
{
	s.run("core.run_lbm = function(id, positions, dtime) "
		  "for _, p in ipairs(positions) do log[#log + 1] = id .. ' ' .. p.x .. ',' .. p.y "
		  ".. ',' .. p.z .. ' ' .. dtime end end");
	MapBlock *block = env().getServerMap().emergeBlock(v3s16(1, 0, -1));
	ASSERT_NE(block, nullptr);
	LuaLBM lbm(7, {"sf_base:dirt"}, "ev:x", false);
	lbm.trigger(&env(), block, {v3s16(0, 5, 15)}, 2.5f);
	EXPECT_EQ(takeLog(), "7 16,5,-1 2.5");

	s.run("core.run_lbm = nil");
	EXPECT_THROW(lbm.trigger(&env(), block, {v3s16(0, 0, 0)}, 0.0f), LuaError);
}

TEST_F(EnvironmentCallbacks, AbmTriggerRunsTheActionAndSkipsAVanishedEntry)
{
	const auto &abms = env().getActiveBlockModifiers();
	ASSERT_EQ(abms.size(), 1u);
	const MapNode dirt(s.server->getNodeDefManager()->getId("sf_base:dirt"));
	abms[0]->trigger(&env(), v3s16(3, -4, 5), dirt, 2, 9);
	EXPECT_EQ(takeLog(), "abm 3,-4,5 sf_base:dirt 2 9");

	s.run("core.registered_abms[1] = nil");
	LogCapture errors(LL_ERROR);
	abms[0]->trigger(&env(), v3s16(), dirt, 0, 0);
	abms[0]->trigger(&env(), v3s16(), dirt, 0, 0);
	ASSERT_EQ(errors.lines().size(), 1u);
	EXPECT_NE(errors.lines()[0].find("ABM 1"), std::string::npos) << errors.lines()[0];
	EXPECT_EQ(takeLog(), "");
}

TEST_F(EnvironmentCallbacks, MapblocksChangedKeysAndCount)
{
	EXPECT_TRUE(s.script().has_on_mapblocks_changed());
	s.script().on_mapblocks_changed({v3s16(0, 0, 0)});
	// 32768 * 2^32 + 32768 * 2^16 + 32768
	EXPECT_EQ(takeLog(), "changed 140739635871744 1");

	s.run("local f = core.registered_on_mapblocks_changed[1]; "
		  "core.registered_on_mapblocks_changed[1] = function(set, count) "
		  "local keys = {}; for k in pairs(set) do keys[#keys + 1] = k end; table.sort(keys); "
		  "log[#log + 1] = string.format('%.0f %.0f %d', keys[1], keys[2], count) end");
	s.script().on_mapblocks_changed({v3s16(-32768, 1, 2), v3s16(5, 0, 0)});
	EXPECT_EQ(takeLog(), "140739635871749 140748225839104 2");
}

TEST_F(EnvironmentCallbacks, LiquidListWithoutCallbacksCallsNothing)
{
	s.run("calls = 0; local run = core.run_callbacks; "
		  "core.run_callbacks = function(...) calls = calls + 1; return run(...) end");
	s.script().on_liquid_transformed({{v3s16(1, 2, 3), MapNode(CONTENT_AIR)}});
	EXPECT_EQ(s.eval("calls"), "0");

	s.run("core.register_on_liquid_transformed(function(positions, nodes) "
		  "log[#log + 1] = #positions .. ' ' .. positions[2].y .. ' ' .. nodes[2].name end)");
	s.script().on_liquid_transformed(
			{{v3s16(1, 2, 3), MapNode(CONTENT_AIR)}, {v3s16(4, 5, 6), MapNode(CONTENT_AIR)}});
	EXPECT_EQ(s.eval("calls"), "1");
	EXPECT_EQ(takeLog(), "2 5 air");
}

TEST_F(EnvironmentCallbacks, PlayerEventsAndGeneratedAreas)
{
	Dummy player(5);
	s.script().addObjectReference(&player);
	s.script().player_event(nullptr, "health_changed");
	s.script().player_event(&player, "hud_changed");
	s.script().environment_OnGenerated(v3s16(-32, -32, -32), v3s16(47, 47, 47), 4000000000u);
	EXPECT_EQ(takeLog(), "event true hud_changed|generated -32,-32,-32 47,47,47 4000000000");
	s.script().removeObjectReference(&player);
}

TEST_F(EnvironmentCallbacks, FallingCheckNeedsItsFunction)
{
	s.run("core.check_for_falling = function(p) log[#log + 1] = 'fall ' .. p.y end");
	s.script().check_for_falling(v3s16(0, 9, 0));
	EXPECT_EQ(takeLog(), "fall 9");
	s.run("core.check_for_falling = nil");
	EXPECT_THROW(s.script().check_for_falling(v3s16()), LuaError);
}

TEST_F(EnvironmentCallbacks, EmergeCompletionPassesWhatRemainsAndFreesItsReferences)
{
	ServerScripting &script = s.script();
	ScriptCallbackState state;
	state.script = &script;
	state.origin = "ev";
	{
		ScriptCallGuard guard(&script);
		lua_State *L = script.getStack();
		luaL_loadstring(L, "return function(pos, action, remaining, param) "
						   "log[#log + 1] = pos.x .. ' ' .. action .. ' ' .. remaining .. ' ' "
						   ".. param.tag end");
		lua_call(L, 0, 1);
		state.callback_ref = luaL_ref(L, LUA_REGISTRYINDEX);
		lua_newtable(L);
		lua_pushliteral(L, "p");
		lua_setfield(L, -2, "tag");
		state.param_ref = luaL_ref(L, LUA_REGISTRYINDEX);
	}
	state.blocks_pending = 1;
	script.on_emerge_area_completion(v3s16(2, 0, 0), 4, &state);
	state.blocks_pending = 0;
	script.on_emerge_area_completion(v3s16(3, 0, 0), 2, &state);
	EXPECT_EQ(takeLog(), "2 4 1 p|3 2 0 p");

	// Released: the registry hands the same references out again.
	ScriptCallGuard guard(&script);
	lua_State *L = script.getStack();
	lua_pushboolean(L, 1);
	const int a = luaL_ref(L, LUA_REGISTRYINDEX);
	lua_pushboolean(L, 1);
	const int b = luaL_ref(L, LUA_REGISTRYINDEX);
	EXPECT_EQ(std::set<int>({a, b}), std::set<int>({state.callback_ref, state.param_ref}));
	luaL_unref(L, LUA_REGISTRYINDEX, a);
	luaL_unref(L, LUA_REGISTRYINDEX, b);
}

TEST_F(EnvironmentCallbacks, EmergeCompletionErrorStopsTheServerInsteadOfLeaving)
{
	ServerScripting &script = s.script();
	ScriptCallbackState state;
	{
		ScriptCallGuard guard(&script);
		lua_State *L = script.getStack();
		luaL_loadstring(L, "error('emerge callback failed')");
		state.callback_ref = luaL_ref(L, LUA_REGISTRYINDEX);
		lua_pushnil(L);
		state.param_ref = luaL_ref(L, LUA_REGISTRYINDEX);
	}
	ASSERT_FALSE(s.server->hasAsyncFatalError());
	EXPECT_NO_THROW(script.on_emerge_area_completion(v3s16(), 0, &state));
	EXPECT_TRUE(s.server->hasAsyncFatalError());
}

} // namespace
