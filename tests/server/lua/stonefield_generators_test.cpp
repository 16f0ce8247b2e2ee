// Our game on each of the generators with their own node lists: the
// emerge threads generate the chunk at the origin, and every node of it is
// one the game defines (no alias the generator or its trees ask for is
// missing).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "net/protocol/networkprotocol.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

bool file_has_line(const std::string &path)
{
	std::ifstream is(path);
	std::string line;
	return (bool)std::getline(is, line);
}

} // namespace

TEST(StonefieldGenerators, ChunksHoldOnlyTheGamesNodes)
{
	for (const char *mg_name : {"v6", "valleys", "carpathian"}) {
		SCOPED_TRACE(mg_name);
		StonefieldServer s;
		g_settings->set("mg_name", mg_name);
		const std::string out = s.worldPath() + "/generated.txt";
		s.addWorldMod("e2e", "local OUT = [[" + out + "]]\n" + R"(
core.register_on_generated(function(minp, maxp, seed)
	local f = assert(io.open(OUT, "a"))
	f:write(minp.x, ",", minp.y, ",", minp.z, "\n")
	f:close()
end)
)");
		LogCapture errors(LL_ERROR);
		s.start();
		EmergeManager *emerge = s.server->getEmergeManager();
		emerge->startThreads();
		ASSERT_TRUE(emerge->enqueueBlockEmerge(PEER_ID_INEXISTENT, v3s16(0, 0, 0), true, true));
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (!file_has_line(out) && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		emerge->stopThreads();
		ASSERT_TRUE(file_has_line(out)) << "no chunk generated";

		// The chunk of blocks -2..2 on every axis.
		ServerMap &map = s.server->getEnv()->getServerMap();
		u32 ignore = 0, blocks = 0;
		for (s16 bz = -2; bz <= 2; bz++)
		for (s16 by = -2; by <= 2; by++)
		for (s16 bx = -2; bx <= 2; bx++) {
			MapBlock *block = map.getBlockNoCreateNoEx(v3s16(bx, by, bz));
			if (!block)
				continue;
			blocks++;
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
			for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
				ignore += block->getNodeNoCheck(x, y, z).getContent() == CONTENT_IGNORE;
		}
		EXPECT_EQ(blocks, 125u);
		EXPECT_EQ(ignore, 0u);
		for (const std::string &line : errors.lines())
			EXPECT_EQ(line.find("alias"), std::string::npos) << line;
	}
}
