// A loading block modifier of a mod, end to end over a real world: nodes
// stored by one run of the server meet a modifier the next run brings, when
// their blocks become active.
#include <gtest/gtest.h>

#include <string>

#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "world/block/mapblock.h"

using namespace vxtest;

namespace
{

const char *const LBM_MOD = R"(
seen = {}
core.register_lbm({
	name = "lbm_test:count",
	nodenames = {"group:soil"},
	action = function(pos, node, dtime_s)
		seen[#seen + 1] = pos.x .. "," .. pos.y .. "," .. pos.z .. " " .. node.name .. " "
			.. node.param2 .. " " .. type(dtime_s)
	end,
})
)";

TEST(EnvLbm, NewModifierRunsOnceOnEachStoredNodeWhenItsBlockActivates)
{
	StonefieldServer s;
	s.start();
	// Both blocks were active in this run: they carry its game time.
	for (const v3s16 bp : {v3s16(0, 0, 0), v3s16(-1, 0, 0)}) {
		MapBlock *block = s.server->getEnv()->getServerMap().emergeBlock(bp);
		ASSERT_NE(block, nullptr);
		s.server->getEnv()->activateBlock(block);
	}
	s.run("core.set_node({x = 1, y = 2, z = 3}, {name = 'sf_base:dirt', param2 = 4}) "
		  "core.set_node({x = 5, y = 5, z = 5}, {name = 'sf_base:dirt_with_grass'}) "
		  "core.set_node({x = -3, y = 0, z = 0}, {name = 'sf_base:dirt'}) "
		  "core.set_node({x = -4, y = 0, z = 0}, {name = 'sf_base:stone'})");
	s.server.reset();

	s.addWorldMod("lbm_test", LBM_MOD);
	s.start();
	ServerEnvironment *env = s.server->getEnv();
	ServerMap &map = env->getServerMap();
	MapBlock *first = map.emergeBlock(v3s16(0, 0, 0), false);
	MapBlock *second = map.emergeBlock(v3s16(-1, 0, 0), false);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);

	env->activateBlock(first);
	std::string seen = s.eval("table.concat(seen, '; ')");
	// The order within a block is the modifier's own.
	EXPECT_TRUE(seen == "1,2,3 sf_base:dirt 4 number; 5,5,5 sf_base:dirt_with_grass 0 number" ||
			seen == "5,5,5 sf_base:dirt_with_grass 0 number; 1,2,3 sf_base:dirt 4 number")
			<< seen;

	s.run("seen = {}");
	env->activateBlock(second);
	EXPECT_EQ(s.eval("table.concat(seen, '; ')"), "-3,0,0 sf_base:dirt 0 number");
}

} // namespace
