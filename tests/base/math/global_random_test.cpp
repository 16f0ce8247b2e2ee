#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/math/numeric.h"

// Server, emerge and client threads draw from the global generator at once;
// every draw must see and leave a consistent state.
TEST(GlobalRandom, ConcurrentDrawsNeitherRaceNorRepeat)
{
	mysrand(77);
	constexpr int per_thread = 20000;
	std::vector<std::vector<u32>> drawn(4);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&drawn, t] {
			for (int i = 0; i < per_thread; i++) {
				drawn[t].push_back(myrand());
				myrand_float();
			}
		});
	}
	for (auto &t : threads)
		t.join();

	// The same 160000 draws as from one thread, in some interleaving.
	mysrand(77);
	std::multiset<u32> expected;
	for (int i = 0; i < 4 * per_thread * 2; i++)
		expected.insert(myrand());
	for (const auto &v : drawn) {
		for (u32 x : v) {
			auto it = expected.find(x);
			ASSERT_NE(it, expected.end());
			expected.erase(it);
		}
	}
}
