// The game's callbacks through a running world of our game: a test mod
// writes what it sees into a file of the world folder while the
// environment steps, block modifiers fire in the active blocks, a node
// timer runs and the emerge threads generate a chunk.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "net/protocol/networkprotocol.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "world/block/mapblock.h"
#include "world/block/nodetimer.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

std::string mod_source(const std::string &out)
{
	return "local OUT = [[" + out + "]]\n" + R"(
local function write(line)
	local f = assert(io.open(OUT, "a"))
	f:write(line, "\n")
	f:close()
end
local function at(pos) return pos.x .. "," .. pos.y .. "," .. pos.z end

local steps = 0
core.register_globalstep(function(dtime)
	steps = steps + 1
	write("step " .. steps .. " " .. dtime)
end)
core.register_abm({nodenames = {"sf_base:dirt_with_grass"}, interval = 1, chance = 1,
	action = function(pos, node, count, wider)
		write("abm " .. at(pos) .. " " .. node.name .. " " .. count .. " " .. wider)
	end})
core.register_on_generated(function(minp, maxp, seed)
	write("generated " .. at(minp) .. " " .. at(maxp))
end)
local ticks = 0
core.register_node("e2e:ticker", {on_timer = function(pos, elapsed, node, timeout)
	ticks = ticks + 1
	write("timer " .. at(pos) .. " " .. ticks .. " " .. elapsed .. " " .. timeout)
	return ticks < 2
end})
)";
}

std::vector<std::string> read_lines(const std::string &path)
{
	std::ifstream is(path);
	std::vector<std::string> lines;
	for (std::string line; std::getline(is, line);)
		lines.push_back(line);
	return lines;
}

std::vector<std::string> starting_with(const std::vector<std::string> &lines,
		const std::string &prefix)
{
	std::vector<std::string> out;
	for (const std::string &l : lines) {
		if (l.rfind(prefix, 0) == 0)
			out.push_back(l);
	}
	return out;
}

class StonefieldCallbacks : public ::testing::Test
{
protected:
	void SetUp() override
	{
		out = s.worldPath() + "/seen.txt";
		s.addWorldMod("e2e", mod_source(out));
		s.start();
	}

	StonefieldServer s;
	std::string out;
};

TEST_F(StonefieldCallbacks, StepsModifiersAndTimersInTheActiveBlocks)
{
	ServerEnvironment &env = *s.server->getEnv();
	ServerMap &map = env.getServerMap();
	const NodeDefManager *ndef = s.server->getNodeDefManager();
	MapBlock *block = map.emergeBlock(v3s16(1, 0, 0));
	ASSERT_NE(block, nullptr);
	const MapNode grass(ndef->getId("sf_base:dirt_with_grass"));
	for (const v3s16 &p : {v3s16(16, 0, 0), v3s16(20, 3, 7), v3s16(31, 15, 15)})
		map.setNode(p, grass);
	map.setNode(v3s16(17, 1, 1), MapNode(ndef->getId("e2e:ticker")));
	map.setNodeTimer(NodeTimer(1.0f, 0.0f, v3s16(17, 1, 1)));
	// A second block with grass that never becomes active.
	MapBlock *inactive = map.emergeBlock(v3s16(-1, 0, 0));
	ASSERT_NE(inactive, nullptr);
	map.setNode(v3s16(-5, 0, 0), grass);
	// No player is near: the block stays active as a forceloaded one.
	env.getForceloadedBlocks().insert(v3s16(1, 0, 0));
	env.activateBlock(block);

	for (int i = 0; i < 3; i++)
		env.step(1.0f);

	const std::vector<std::string> lines = read_lines(out);
	EXPECT_EQ(starting_with(lines, "step "),
			(std::vector<std::string>{"step 1 1", "step 2 1", "step 3 1"}));
	// Each pass acts on every grass node of the active block, none other.
	std::vector<std::string> abm = starting_with(lines, "abm ");
	ASSERT_FALSE(abm.empty());
	ASSERT_EQ(abm.size() % 3, 0u);
	std::sort(abm.begin(), abm.begin() + 3);
	EXPECT_EQ(std::vector<std::string>(abm.begin(), abm.begin() + 3),
			(std::vector<std::string>{"abm 16,0,0 sf_base:dirt_with_grass 0 0",
					"abm 20,3,7 sf_base:dirt_with_grass 0 0",
					"abm 31,15,15 sf_base:dirt_with_grass 0 0"}));
	// Fired, put back by its true, fired again, then left alone.
	EXPECT_EQ(starting_with(lines, "timer "),
			(std::vector<std::string>{"timer 17,1,1 1 1 1", "timer 17,1,1 2 1 1"}));
}

TEST_F(StonefieldCallbacks, GeneratedChunksReachTheCallbacks)
{
	EmergeManager *emerge = s.server->getEmergeManager();
	emerge->startThreads();
	ASSERT_TRUE(emerge->enqueueBlockEmerge(PEER_ID_INEXISTENT, v3s16(2, 1, 2), true, true));
	std::vector<std::string> generated;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (generated.empty() && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		generated = starting_with(read_lines(out), "generated ");
	}
	emerge->stopThreads();
	// The chunk around block (2,1,2): five blocks a side from -32.
	ASSERT_EQ(generated, std::vector<std::string>{"generated -32,-32,-32 47,47,47"});
}

} // namespace
