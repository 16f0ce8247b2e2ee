// The environment's clock stepped by one thread while others read it, set
// its speed and override its ratio, as the server thread, the packet
// handlers and the Lua API do; built a second time under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/test_map.h"
#include "world/objects/environment.h"

TEST(EnvironmentThreads, TheClockStaysWholeUnderConcurrentUse)
{
	vxtest::MapGameDef game;
	vxtest::TestEnvironment env(&game);
	env.setTimeOfDaySpeed(7200);
	std::atomic<bool> done{false};

	std::thread stepper([&] {
		for (int i = 0; i < 20000; i++) {
			env.stepTimeOfDay(0.05f);
			if (i % 1000 == 0)
				env.setTimeOfDay(i % 24000);
		}
		done = true;
	});
	std::thread setter([&] {
		for (int i = 0; !done; i++) {
			env.setTimeOfDaySpeed((f32)(i % 5) * 1000);
			env.setDayNightRatioOverride(i % 2 == 0, 400);
		}
	});
	std::vector<std::thread> readers;
	std::atomic<int> bad{0};
	for (int r = 0; r < 3; r++) {
		readers.emplace_back([&] {
			u32 last_days = 0;
			while (!done) {
				if (env.getTimeOfDay() >= 24000)
					bad++;
				const f32 f = env.getTimeOfDayF();
				if (f < 0 || f > 1)
					bad++;
				const u32 ratio = env.getDayNightRatio();
				if (ratio > 1000)
					bad++;
				const u32 days = env.getDayCount();
				if (days < last_days)
					bad++;
				last_days = days;
			}
		});
	}
	stepper.join();
	setter.join();
	for (std::thread &t : readers)
		t.join();
	EXPECT_EQ(bad, 0);
	EXPECT_GT(env.getDayCount(), 0u);
}
