// Node timers started, changed, stopped and read by the scripts of a real
// server of our game, stepped by its environment in a forceloaded block of
// its SQLite3 map, and kept across unloading and loading the block.
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

// Each firing is logged as "x,y,z elapsed timeout"; a node's `repeat`
// says how many more times its callback returns true.
const char *TIMER_MOD = R"(
fired = {}
repeats = {}
core.register_node("tick:clock", {on_timer = function(pos, elapsed, node, timeout)
	fired[#fired + 1] = pos.x .. "," .. pos.y .. "," .. pos.z .. " " ..
		string.format("%.1f %.1f", elapsed, timeout) .. " " .. node.name
	local key = pos.x .. "," .. pos.y .. "," .. pos.z
	local left = repeats[key] or 0
	repeats[key] = left - 1
	return left > 0
end})
early_result = select('#', core.get_node_timer(vector.new(0, 0, 0)))
function T(x, y, z) return core.get_node_timer(vector.new(x, y, z)) end
function state(t)
	return tostring(t:is_started()) .. " " .. string.format("%.1f %.1f", t:get_timeout(),
		t:get_elapsed())
end
)";

class NodeTimerRefTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_settings->set("nodetimer_interval", "0.2");
		s.addWorldMod("tick", TIMER_MOD);
		s.start();
		env = s.server->getEnv();
		ServerMap &map = env->getServerMap();
		MapBlock *block = map.emergeBlock(BLOCK);
		ASSERT_NE(block, nullptr);
		const content_t clock = env->getGameDef()->getNodeDefManager()->getId("tick:clock");
		for (const v3s16 &p : {v3s16(1, 1, 1), v3s16(2, 2, 2), v3s16(3, 3, 3)})
			map.setNode(p, MapNode(clock));
		env->getForceloadedBlocks().insert(BLOCK);
		env->activateBlock(block);
	}

	// Steps the environment for the seconds, half a second at a time.
	void stepFor(float seconds)
	{
		for (float t = 0.0f; t < seconds - 1e-3f; t += 0.5f)
			env->step(0.5f);
	}

	std::string eval(const std::string &expr) { return s.eval(expr); }

	static constexpr v3s16 BLOCK{0, 0, 0};
	StonefieldServer s;
	ServerEnvironment *env = nullptr;
};

TEST_F(NodeTimerRefTest, StartAndQuery)
{
	s.run("T(1, 1, 1):start(5)");
	EXPECT_EQ(eval("state(T(1, 1, 1))"), "true 5.0 0.0");
	stepFor(2.0f);
	EXPECT_EQ(eval("state(T(1, 1, 1))"), "true 5.0 2.0");
	EXPECT_EQ(eval("#fired"), "0");
	// A reference names the node, not the timer.
	s.run("ref = T(1, 1, 1)");
	stepFor(3.0f);
	EXPECT_EQ(eval("fired[1]"), "1,1,1 5.0 5.0 tick:clock");
	EXPECT_EQ(eval("state(ref)"), "false 0.0 0.0");
	s.run("ref:start(1)");
	EXPECT_EQ(eval("state(ref)"), "true 1.0 0.0");
}

TEST_F(NodeTimerRefTest, EdgeCases)
{
	// Timeout 0 is not "started", yet fires at the next step.
	s.run("T(1, 1, 1):start(0)");
	EXPECT_EQ(eval("state(T(1, 1, 1))"), "false 0.0 0.0");
	// Elapsed beyond the timeout: due at once.
	s.run("T(2, 2, 2):set(10, 12)");
	EXPECT_EQ(eval("state(T(2, 2, 2))"), "true 10.0 12.0");
	// Stopping a node without a timer changes nothing.
	s.run("T(3, 3, 3):stop()");
	EXPECT_EQ(eval("state(T(3, 3, 3))"), "false 0.0 0.0");
	stepFor(0.5f);
	// In the order they fell due.
	EXPECT_EQ(eval("table.concat(fired, '|')"),
			"2,2,2 12.5 10.0 tick:clock|1,1,1 0.5 0.0 tick:clock");
	EXPECT_EQ(eval("state(T(2, 2, 2))"), "false 0.0 0.0");
}

TEST_F(NodeTimerRefTest, StartReplacesAndStopEnds)
{
	s.run("T(1, 1, 1):start(3)");
	stepFor(2.0f);
	s.run("T(1, 1, 1):start(3)");
	EXPECT_EQ(eval("state(T(1, 1, 1))"), "true 3.0 0.0");
	stepFor(2.0f);
	EXPECT_EQ(eval("#fired"), "0");
	s.run("T(1, 1, 1):stop()");
	stepFor(2.0f);
	EXPECT_EQ(eval("#fired"), "0");
	EXPECT_EQ(eval("state(T(1, 1, 1))"), "false 0.0 0.0");
}

TEST_F(NodeTimerRefTest, TrueRestartsTheTimer)
{
	s.run("repeats['1,1,1'] = 2 T(1, 1, 1):start(1)");
	stepFor(5.0f);
	EXPECT_EQ(eval("table.concat(fired, '|')"),
			"1,1,1 1.0 1.0 tick:clock|1,1,1 1.0 1.0 tick:clock|1,1,1 1.0 1.0 tick:clock");
	EXPECT_EQ(eval("state(T(1, 1, 1))"), "false 0.0 0.0");
}

TEST_F(NodeTimerRefTest, BadNumbersChangeNothing)
{
	s.run("T(1, 1, 1):start(4)");
	for (const char *bad : {"T(1, 1, 1):start(0/0)", "T(1, 1, 1):start(math.huge)",
				 "T(1, 1, 1):set(1, 0/0)", "T(1, 1, 1):set(1e39, 0)", "T(1, 1, 1):start()",
				 "T(1, 1, 1):start('x')"}) {
		SCOPED_TRACE(bad);
		EXPECT_NE(s.errorOf(bad), "");
		EXPECT_EQ(eval("state(T(1, 1, 1))"), "true 4.0 0.0");
	}
	EXPECT_NE(s.errorOf("T(1, 1, 1).start({}, 1)"), "");
	EXPECT_NE(s.errorOf("T(1, 1, 1).is_started(ItemStack(''))"), "");
	EXPECT_EQ(eval("tostring(T(1, 1, 1)):match('^NodeTimerRef: ') ~= nil"), "true");
}

TEST_F(NodeTimerRefTest, SurvivesUnloadingItsBlock)
{
	// A block away from the active one, written to the database and
	// dropped from memory between the calls.
	ServerMap &map = env->getServerMap();
	const v3s16 far_block(0, 4, 0);
	ASSERT_NE(map.emergeBlock(far_block), nullptr);
	map.setNode(v3s16(5, 70, 5), MapNode(CONTENT_AIR));
	auto unload = [&] {
		std::vector<v3s16> unloaded;
		map.unloadUnreferencedBlocks(&unloaded);
		EXPECT_EQ(map.getBlockNoCreateNoEx(far_block), nullptr);
	};
	unload();
	s.run("T(5, 70, 5):set(30, 4)");
	unload();
	EXPECT_EQ(eval("state(T(5, 70, 5))"), "true 30.0 4.0");
	s.run("T(5, 70, 5):stop()");
	unload();
	EXPECT_EQ(eval("state(T(5, 70, 5))"), "false 0.0 0.0");

	// Stopping never loads a block.
	unload();
	s.run("T(5, 70, 5):stop()");
	EXPECT_EQ(map.getBlockNoCreateNoEx(far_block), nullptr);
}

TEST_F(NodeTimerRefTest, RefusedWhileModsLoad)
{
	EXPECT_EQ(eval("early_result"), "0");
}

} // namespace
