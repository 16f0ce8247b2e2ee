// Our game's map generation mod on the default generator: chunks around the
// origin come out with its soil, ores, plants and trees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "server/world/emerge.h"
#include "tests/server/lua/server_lua_fixture.h"

using namespace vxtest;

namespace
{

void count_done(v3s16, EmergeAction, void *param)
{
	++*static_cast<std::atomic<int> *>(param);
}

TEST(StonefieldTerrain, BiomesOresPlantsAndTrees)
{
	StonefieldServer s;
	g_settings->set("mg_name", "v7");
	s.start();
	EmergeManager *emerge = s.server->getEmergeManager();
	emerge->startThreads();
	// A column of chunks at each of four places, from deep stone to the sky.
	std::atomic<int> done{0};
	int queued = 0;
	for (s16 x = -10; x <= 10; x += 20)
		for (s16 z = -10; z <= 10; z += 20)
			for (s16 y = -7; y <= 3; y += 5) {
				ASSERT_TRUE(emerge->enqueueBlockEmergeEx(v3s16(x, y, z), PEER_ID_INEXISTENT,
						EMERGE_FLAG_GENERATE | EMERGE_FLAG_FORCE_QUEUE, count_done, &done));
				queued++;
			}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	while (done < queued && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	emerge->stopThreads();
	ASSERT_EQ(done, queued);

	// Counts every node kind over the generated blocks.
	s.run(R"(
		found = {}
		for x = -10, 10, 20 do for z = -10, 10, 20 do
			local p = {x = (x - 2) * 16, y = -7 * 16, z = (z - 2) * 16}
			local vm = core.get_voxel_manip(p, {x = p.x + 79, y = 3 * 16 + 15, z = p.z + 79})
			for _, id in ipairs(vm:get_data()) do
				local name = core.get_name_from_content_id(id)
				found[name] = (found[name] or 0) + 1
			end
		end end
	)");
	for (const char *name : {"sf_base:stone", "sf_base:dirt", "sf_base:dirt_with_grass",
			     "sf_mapgen:stone_with_iron", "sf_base:gravel", "sf_base:junglegrass",
			     "sf_base:tree", "sf_base:leaves"}) {
		SCOPED_TRACE(name);
		EXPECT_NE(s.eval(std::string("found[\"") + name + "\"]"), "nil");
	}
}

} // namespace
