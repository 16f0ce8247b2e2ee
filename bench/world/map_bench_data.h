// The map blocks the storage benchmarks write: 10,000 positions in a
// 40 x 40 area, 16 levels deep, and 64 compressible blobs of about 4 KiB
// taken in turn, the same for every backend so that their figures compare.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/system/types.h"

namespace mapbench
{

constexpr int BLOCK_COUNT = 10000;
constexpr size_t BLOCK_BYTES = 4096;

inline const std::string &blob(int i)
{
	static const std::vector<std::string> data = [] {
		std::mt19937 rng(7);
		std::vector<std::string> v;
		for (int n = 0; n < 64; ++n) {
			std::string b(BLOCK_BYTES, '\0');
			for (char &c : b)
				c = (char)(rng() & 0x0F); // compressible, like real blocks
			v.push_back(std::move(b));
		}
		return v;
	}();
	return data[i % data.size()];
}

inline v3s16 positionOf(int i)
{
	return v3s16((s16)(i % 40 - 20), (s16)(i / 1600 - 3), (s16)((i / 40) % 40 - 20));
}

// Every block index once, shuffled the same way on every run.
inline std::vector<int> randomOrder()
{
	std::vector<int> order(BLOCK_COUNT);
	for (int i = 0; i < BLOCK_COUNT; ++i)
		order[i] = i;
	std::shuffle(order.begin(), order.end(), std::mt19937(11));
	return order;
}

} // namespace mapbench
