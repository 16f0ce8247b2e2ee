// A server of our game with a test mod of nodes that show what the world
// functions do (a lit node, a leveled slab, a post without collision box,
// nodes that log their callbacks), and a few blocks around the origin in
// memory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "world/block/mapblock.h"

namespace vxtest
{

inline const char *const ENV_TEST_MOD = R"(
log = {}
function say(text) log[#log + 1] = text end
function at(p) return p.x .. "," .. p.y .. "," .. p.z end
function take_log() local t = table.concat(log, "; ") log = {} return t end

core.register_node("ea:glass", {paramtype = "light", sunlight_propagates = true,
	groups = {see_through = 1}})
core.register_node("ea:slab", {drawtype = "nodebox", paramtype2 = "leveled",
	leveled = 16, leveled_max = 100,
	node_box = {type = "leveled", fixed = {-0.5, -0.5, -0.5, 0.5, 0.5, 0.5}}})
core.register_node("ea:post", {drawtype = "nodebox",
	node_box = {type = "fixed", fixed = {{-0.25, -0.5, -0.25, 0.25, 0.5, 0.25},
		{-0.5, 0.25, -0.125, 0.5, 0.5, 0.125}}},
	collision_box = {type = "fixed", fixed = {}}})
core.register_node("ea:logged", {
	on_construct = function(pos) say("construct " .. at(pos)) end,
	on_destruct = function(pos) say("destruct " .. at(pos)) end,
	after_destruct = function(pos) say("after_destruct " .. at(pos)) end,
	on_dig = function(pos, node, digger)
		say("dig " .. at(pos) .. " " .. node.name .. " " .. tostring(digger))
		return true
	end,
	on_punch = function(pos, node, puncher, pointed)
		say("punch " .. at(pos) .. " " .. pointed.type)
	end,
})
core.register_craftitem("ea:thing", {})
)";

class EnvApi : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.addWorldMod("ea", ENV_TEST_MOD);
		s.start();
		// Blocks from (-1, -1, -1) to (0, 0, 0), filled with air; the
		// block at x = 1 and beyond stays out of memory.
		for (s16 x = -1; x <= 0; x++)
		for (s16 y = -1; y <= 0; y++)
		for (s16 z = -1; z <= 0; z++) {
			MapBlock *block = map().emergeBlock(v3s16(x, y, z));
			ASSERT_NE(block, nullptr);
			for (s16 i = 0; i < MAP_BLOCKSIZE * MAP_BLOCKSIZE * MAP_BLOCKSIZE; i++) {
				block->setNode(v3s16(i % MAP_BLOCKSIZE, i / MAP_BLOCKSIZE % MAP_BLOCKSIZE,
						i / (MAP_BLOCKSIZE * MAP_BLOCKSIZE)), MapNode(CONTENT_AIR));
			}
		}
	}

	ServerMap &map() { return s.server->getEnv()->getServerMap(); }
	std::string log() { return s.eval("take_log()"); }

	StonefieldServer s;
};

} // namespace vxtest
