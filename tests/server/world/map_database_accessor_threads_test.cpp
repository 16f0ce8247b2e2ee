// An emerge thread reads stored blocks through the map's database accessor,
// holding only its mutex, while the server thread saves blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/settings/settings.h"
#include "tests/support/server_map_fixture.h"
#include "world/block/mapblock.h"

TEST(MapDatabaseAccessorThreads, ReadsWhileTheMapSaves)
{
	constexpr int ROUNDS = 100;
	vxtest::ServerMapWorld world("sqlite3");
	g_settings->set("sqlite_synchronous", "0");
	const content_t stone = world.game.node("test:stone");
	ServerMap &map = world.open();
	MapBlock *block = map.emergeBlock(v3s16(0, 0, 0), true);
	vxtest::fill(*block, MapNode(stone));
	ASSERT_TRUE(map.saveBlock(block));
	MapDatabaseAccessor *db = world.emerge.getMapDatabaseAccessor();
	ASSERT_NE(db, nullptr);

	std::atomic<int> found{0};
	std::thread reader([&] {
		std::string blob;
		for (int i = 0; i < ROUNDS; i++) {
			std::lock_guard<std::mutex> lock(db->mutex);
			db->loadBlock(v3s16(0, 0, 0), blob);
			if (!blob.empty() && (u8)blob[0] == 29)
				found++;
		}
	});
	for (int i = 0; i < ROUNDS; i++) {
		block->setNode(v3s16(i % 16, 0, 0), MapNode(i % 2 ? stone : CONTENT_AIR));
		ASSERT_TRUE(map.saveBlock(block));
	}
	reader.join();
	EXPECT_EQ(found.load(), ROUNDS);
}
