#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/settings/settings.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "tests/support/global_settings.h"

using namespace vxtest;

// Mesh workers read shader records while the main thread adds shaders:
// a record once read must stay whole however much the cache grows.
TEST(ShaderInfoThreads, ReadersWhileTheCacheGrows)
{
	GlobalSettings settings;
	g_settings->set("video_driver", "null");
	RenderingEngine engine(nullptr);
	ShaderSource src;

	constexpr u32 k_shaders = 10000;
	std::atomic<u32> published{0};
	std::atomic<bool> done{false};
	std::atomic<u64> mismatches{0};
	std::atomic<u64> reads{0};

	auto reader = [&](u32 seed) {
		u32 x = seed;
		while (!done.load()) {
			const u32 count = published.load();
			if (count == 0)
				continue;
			x = x * 1664525u + 1013904223u;
			const u32 id = 1 + x % count;
			const ShaderInfo info = src.getShaderInfo(id);
			const s32 expected_material = (s32)(id % 3);
			if (info.name != "grow_probe_" + std::to_string(id) ||
					info.material != expected_material)
				++mismatches;
			++reads;
		}
	};
	std::vector<std::thread> readers;
	for (u32 t = 0; t < 4; ++t)
		readers.emplace_back(reader, t + 1);

	for (u32 i = 1; i <= k_shaders; ++i) {
		const u32 id = src.getShader("grow_probe_" + std::to_string(i), {},
				(video::E_MATERIAL_TYPE)(i % 3));
		ASSERT_EQ(id, i);
		published.store(i);
	}
	done.store(true);
	for (auto &t : readers)
		t.join();
	EXPECT_EQ(mismatches.load(), 0u);
	EXPECT_GT(reads.load(), 0u);
}
