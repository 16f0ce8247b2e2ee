// Offsets on the surface of a cube around the origin, one list per
// distance, so that callers can visit positions in shells of growing
// distance: the server's block sending (in blocks) and the search for the
// nearest node of given kinds (in nodes). Lists are made on first use and
// shared by every thread for the life of the process.
#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"

class FacePositionCache
{
public:
	// The largest distance served. The lists are never freed: all shells up
	// to this distance hold about 8 d^3 offsets of 6 bytes (some 100 MB),
	// and a radius chosen by a mod must not grow that without bound.
	static constexpr u16 MAX_DISTANCE = 128;

	// Every offset whose largest coordinate magnitude is d, each once
	// (24 d^2 + 2 of them, one for d = 0), in a fixed order. The list stays
	// valid and unchanged for the life of the process and is read without
	// a lock. A distance above MAX_DISTANCE throws BaseException.
	static const std::vector<v3s16> &getFacePositions(u16 d);

private:
	// Called with cache_mutex held.
	static const std::vector<v3s16> &generateFacePosition(u16 d);

	static std::unordered_map<u16, std::vector<v3s16>> cache;
	static std::mutex cache_mutex;
};
