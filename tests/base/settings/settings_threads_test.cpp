// Readers and writers on one settings stack at once: readers only ever see
// whole values, and a group a reader holds is never freed under it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/settings/settings.h"

namespace
{
std::atomic<int> callback_runs{0};
void count_change(const std::string &, void *)
{
	callback_runs++;
}
} // namespace

TEST(SettingsThreads, ConcurrentReadersSeeWholeValuesAndLiveGroups)
{
	Settings *defaults = Settings::createLayer(SL_BUILTIN);
	Settings *user = Settings::createLayer(SL_GLOBAL);
	defaults->set("speed", "default");
	const std::string long_a(300, 'a'), long_b(300, 'b');

	std::atomic<bool> stop{false};
	std::vector<std::thread> threads;
	// Writer: overrides and removes the layered key, swaps a value between
	// two long texts and replaces a group entry again and again.
	threads.emplace_back([&] {
		Settings group;
		for (int i = 0; i < 2000; i++) {
			g_settings->set("speed", std::to_string(i));
			g_settings->remove("speed");
			g_settings->set("text", (i % 2) ? long_a : long_b);
			group.set("n", std::to_string(i));
			g_settings->setGroup("grp", group);
		}
		stop = true;
	});
	// Callback churn on the same store.
	threads.emplace_back([&] {
		int tag;
		while (!stop) {
			g_settings->registerChangedCallback("text", count_change, &tag);
			g_settings->deregisterAllChangedCallbacks(&tag);
		}
	});
	std::atomic<int> bad{0};
	for (int r = 0; r < 4; r++) {
		threads.emplace_back([&] {
			while (!stop) {
				const std::string speed = g_settings->get("speed");
				if (speed.empty())
					bad++;
				std::string text;
				if (g_settings->getNoEx("text", text) && text != long_a && text != long_b)
					bad++;
				std::shared_ptr<Settings> g;
				if (g_settings->getGroupNoEx("grp", g)) {
					// The writer replaces the entry meanwhile; ours stays.
					std::string n;
					if (!g->getNoEx("n", n) || n.empty())
						bad++;
				}
			}
		});
	}
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(bad, 0);
	EXPECT_EQ(g_settings->get("speed"), "default");
	delete user;
	delete defaults;
}
