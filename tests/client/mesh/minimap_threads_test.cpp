// The minimap's update thread merging summaries and scanning while the
// main thread changes modes, shape and centre and takes scans, and a
// summary pusher on a thread of its own; built under ThreadSanitizer too.
// A minimap destroyed with a full queue frees every summary (the
// sanitizer trees' leak check).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/settings/settings.h"
#include "client/mesh/minimap.h"
#include "tests/support/wait.h"

namespace
{

class MinimapThreadSettings
{
public:
	MinimapThreadSettings() { Settings::createLayer(SL_GLOBAL); }
	~MinimapThreadSettings() { delete Settings::getLayer(SL_GLOBAL); }
};

std::unique_ptr<MinimapMapblock> minimap_threads_block(content_t top)
{
	auto b = std::make_unique<MinimapMapblock>();
	for (MinimapColumn &c : b->columns) {
		c.top_node = MapNode(top);
		c.height = 7;
		c.air_count = 8;
	}
	return b;
}

} // namespace

TEST(MinimapThreads, MainThreadChangesWhileTheThreadScans)
{
	MinimapThreadSettings settings;
	Minimap minimap;
	std::atomic<bool> pushing{true};
	std::thread pusher([&] {
		for (int round = 0; pushing; round++) {
			for (s16 x = -4; x <= 4; x++)
				for (s16 z = -4; z <= 4; z++)
					minimap.updateThread().pushBlockUpdate(
							v3s16(x, (s16)(round % 3 - 1), z),
							round % 5 ? minimap_threads_block(5) : nullptr);
			minimap.updateThread().wake();
		}
	});

	size_t scans = 0;
	std::vector<MinimapColumn> scan;
	MinimapModeDef mode;
	v3s16 pos;
	for (int i = 0; i < 300; i++) {
		minimap.setModeIndex(1 + i % 6);
		if (i % 7 == 0)
			minimap.toggleMinimapShape();
		minimap.setPos(v3s16((s16)(i % 40 - 20), 0, (s16)(20 - i % 40)));
		minimap.setAngle((f32)i);
		if (minimap.takeScan(scan, mode, pos)) {
			scans++;
			EXPECT_EQ(scan.size(), (size_t)mode.map_size * mode.map_size);
		}
		std::this_thread::yield();
	}
	// The thread keeps answering: one more scan after the changes stop.
	EXPECT_TRUE(vxtest::wait_until([&] { return minimap.takeScan(scan, mode, pos); }));
	pushing = false;
	pusher.join();
	EXPECT_EQ(scan.size(), (size_t)mode.map_size * mode.map_size);
	(void)scans;
}

TEST(MinimapThreads, DestroyedWithAFullQueue)
{
	MinimapThreadSettings settings;
	auto minimap = std::make_unique<Minimap>(false);
	// 17 x 17 blocks around the centre in the cache, as many in the queue.
	for (s16 x = -8; x <= 8; x++)
		for (s16 z = -8; z <= 8; z++)
			minimap->updateThread().pushBlockUpdate(v3s16(x, 0, z), minimap_threads_block(5));
	minimap->updateThread().doUpdate();
	for (s16 x = -8; x <= 8; x++)
		for (s16 z = -8; z <= 8; z++)
			minimap->updateThread().pushBlockUpdate(v3s16(x, 1, z), minimap_threads_block(6));
	EXPECT_EQ(minimap->updateThread().cachedBlocks(), 289u);
	minimap.reset();
}
