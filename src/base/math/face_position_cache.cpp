#include "base/math/face_position_cache.h"

#include <string>

#include "base/system/exceptions.h"

std::unordered_map<u16, std::vector<v3s16>> FacePositionCache::cache;
std::mutex FacePositionCache::cache_mutex;

const std::vector<v3s16> &FacePositionCache::getFacePositions(u16 d)
{
	if (d > MAX_DISTANCE) {
		throw BaseException("FacePositionCache: distance " + std::to_string(d) +
				" is above the maximum of " + std::to_string(MAX_DISTANCE));
	}
	std::lock_guard<std::mutex> lock(cache_mutex);
	const auto it = cache.find(d);
	if (it != cache.end())
		return it->second;
	return generateFacePosition(d);
}

const std::vector<v3s16> &FacePositionCache::generateFacePosition(u16 d)
{
	std::vector<v3s16> &c = cache[d];
	c.clear();
	if (d == 0) {
		c.emplace_back(0, 0, 0);
		return c;
	}
	if (d == 1) {
		// Faces first (top first, bottom last), then edges, then corners.
		static const v3s16 neighbours[26] = {
			{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0},
			{-1, 0, 1}, {1, 0, 1}, {-1, 0, -1}, {1, 0, -1}, {-1, -1, 0}, {1, -1, 0},
			{0, -1, 1}, {0, -1, -1}, {-1, 1, 0}, {1, 1, 0}, {0, 1, 1}, {0, 1, -1},
			{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1},
			{-1, -1, -1}, {1, -1, -1},
		};
		c.assign(std::begin(neighbours), std::end(neighbours));
		return c;
	}

	const s16 r = (s16)d;
	c.reserve(24 * (size_t)d * d + 2);
	// The side walls ring by ring, from the middle height outward.
	for (s16 y = 0; y < r; y++) {
		for (s16 z = -r; z <= r; z++) {
			c.emplace_back(r, y, z);
			c.emplace_back(-r, y, z);
			if (y != 0) {
				c.emplace_back(r, -y, z);
				c.emplace_back(-r, -y, z);
			}
		}
		for (s16 x = -r + 1; x <= r - 1; x++) {
			c.emplace_back(x, y, r);
			c.emplace_back(x, y, -r);
			if (y != 0) {
				c.emplace_back(x, -y, r);
				c.emplace_back(x, -y, -r);
			}
		}
	}
	// Then the bottom and top faces.
	for (s16 x = -r; x <= r; x++) {
		for (s16 z = -r; z <= r; z++) {
			c.emplace_back(x, -r, z);
			c.emplace_back(x, r, z);
		}
	}
	return c;
}
