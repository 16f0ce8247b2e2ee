// Threads compressing at the same time; built a second time under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "base/encoding/compression.h"

TEST(CompressionThreads, EachThreadHasItsOwnContexts)
{
	std::atomic<int> failures{0};
	std::vector<std::thread> threads;
	for (unsigned t = 0; t < 4; t++) {
		threads.emplace_back([t, &failures] {
			std::mt19937 rng(t);
			for (int i = 0; i < 30; i++) {
				std::string data(20000, 'a');
				for (char &c : data)
					if (rng() % 8 == 0)
						c = (char)rng();
				for (u8 version : {29, 20}) {
					std::ostringstream os;
					compress(data, os, version, (int)(t + i) % 10);
					std::istringstream is(os.str());
					std::ostringstream out;
					decompress(is, out, version);
					if (out.str() != data)
						failures++;
				}
			}
		});
	}
	for (auto &th : threads)
		th.join();
	EXPECT_EQ(failures.load(), 0);
}
