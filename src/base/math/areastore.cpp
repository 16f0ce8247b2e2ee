#include "base/math/areastore.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"

namespace
{

constexpr u8 AREASTORE_VERSION = 0;
// Versions up to this one are read like version 0.
constexpr u8 AREASTORE_VERSION_MAX_READ = 4;
constexpr u8 MIN_CACHE_RADIUS = 16;
constexpr size_t MIN_CACHE_LIMIT = 20;

inline bool contains(const Area &a, v3s16 p)
{
	return a.minedge.X <= p.X && p.X <= a.maxedge.X &&
		a.minedge.Y <= p.Y && p.Y <= a.maxedge.Y &&
		a.minedge.Z <= p.Z && p.Z <= a.maxedge.Z;
}

// Rounds towards minus infinity, so that position -1 lies in cell -1.
inline s16 floor_div(s16 v, s16 d)
{
	s16 q = v / d;
	if (v % d != 0 && (v < 0) != (d < 0))
		q--;
	return q;
}

inline s16 clamp_s16(int v)
{
	return (s16)std::clamp(v, (int)INT16_MIN, (int)INT16_MAX);
}

} // namespace

AreaStore::AreaStore() = default;

AreaStore *AreaStore::getOptimalImplementation()
{
	return new VectorAreaStore();
}

const Area *AreaStore::getArea(u32 id) const
{
	auto it = areas_map.find(id);
	return it == areas_map.end() ? nullptr : &it->second;
}

u32 AreaStore::getNextId() const
{
	// Ids 0 to n-1 all taken, the usual case: no gap to look for.
	if (areas_map.empty() || areas_map.rbegin()->first == areas_map.size() - 1)
		return (u32)areas_map.size();
	u32 expected = 0;
	for (const auto &[id, area] : areas_map) {
		if (id != expected)
			return expected;
		expected++;
	}
	return expected;
}

bool AreaStore::fitsFormat(const Area &a) const
{
	return areas_map.size() < MAX_AREAS && a.data.size() <= MAX_DATA_LENGTH;
}

void AreaStore::invalidateCache()
{
	m_cache.clear();
	m_cache_recency.clear();
}

void AreaStore::setCacheParams(bool enabled, u8 block_radius, size_t limit)
{
	m_cache_enabled = enabled;
	m_cacheblock_radius = std::max(block_radius, MIN_CACHE_RADIUS);
	m_cache_limit = std::max(limit, MIN_CACHE_LIMIT);
	invalidateCache();
}

void AreaStore::cacheMiss(v3s16 cell, std::vector<Area *> *result)
{
	// The cells at the ends of the map reach past the 16-bit range when
	// the radius does not divide it; they are cut at its ends instead of
	// wrapping around, which would lose the areas there.
	const int r = m_cacheblock_radius;
	auto lo = [r](s16 c) { return clamp_s16(c * r); };
	auto hi = [r](s16 c) { return clamp_s16(c * r + r - 1); };
	getOverlappingAreas(result, v3s16(lo(cell.X), lo(cell.Y), lo(cell.Z)),
			v3s16(hi(cell.X), hi(cell.Y), hi(cell.Z)));
}

void AreaStore::getAreasForPos(std::vector<Area *> *result, v3s16 pos)
{
	if (!m_cache_enabled) {
		getAreasForPosImpl(result, pos);
		return;
	}

	const s16 r = m_cacheblock_radius;
	const v3s16 cell(floor_div(pos.X, r), floor_div(pos.Y, r), floor_div(pos.Z, r));
	auto it = m_cache.find(cell);
	if (it != m_cache.end()) {
		m_cache_recency.splice(m_cache_recency.begin(), m_cache_recency,
				it->second.recency);
	} else {
		if (m_cache.size() >= m_cache_limit) {
			m_cache.erase(m_cache_recency.back());
			m_cache_recency.pop_back();
		}
		m_cache_recency.push_front(cell);
		it = m_cache.emplace(cell, CacheEntry{m_cache_recency.begin(), {}}).first;
		cacheMiss(cell, &it->second.areas);
	}

	for (Area *a : it->second.areas) {
		if (contains(*a, pos))
			result->push_back(a);
	}
}

void AreaStore::serialize(std::ostream &os) const
{
	writeU8(os, AREASTORE_VERSION);
	writeU16(os, (u16)areas_map.size());
	for (const auto &[id, a] : areas_map) {
		writeV3S16(os, a.minedge);
		writeV3S16(os, a.maxedge);
		os << serializeString16(a.data);
	}
	for (const auto &[id, a] : areas_map)
		writeU32(os, id);
}

void AreaStore::deserialize(std::istream &is)
{
	const u8 version = readU8(is);
	if (version > AREASTORE_VERSION_MAX_READ)
		throw SerializationError("Unknown AreaStore serialization version!");

	// Everything is read before anything is inserted, so that a cut input
	// leaves the store as it was.
	const u16 count = readU16(is);
	std::vector<Area> areas;
	areas.reserve(count);
	for (u16 i = 0; i < count; i++) {
		Area a;
		a.minedge = readV3S16(is);
		a.maxedge = readV3S16(is);
		a.data = deSerializeString16(is);
		areas.push_back(std::move(a));
	}

	// Older data has no ids: the areas then get the lowest free ones.
	if (is.peek() != std::char_traits<char>::eof()) {
		for (Area &a : areas)
			a.id = readU32(is);
	}

	reserve(size() + areas.size());
	for (Area &a : areas)
		insertArea(&a);
}

bool VectorAreaStore::insertArea(Area *a)
{
	if (!fitsFormat(*a))
		return false;
	if (a->id == Area::NO_ID)
		a->id = getNextId();
	auto res = areas_map.emplace(a->id, *a);
	if (!res.second)
		return false;
	m_areas.push_back(&res.first->second);
	invalidateCache();
	return true;
}

bool VectorAreaStore::removeArea(u32 id)
{
	auto it = areas_map.find(id);
	if (it == areas_map.end())
		return false;
	auto vit = std::find(m_areas.begin(), m_areas.end(), &it->second);
	if (vit != m_areas.end())
		m_areas.erase(vit);
	areas_map.erase(it);
	invalidateCache();
	return true;
}

void VectorAreaStore::getAreasForPosImpl(std::vector<Area *> *result, v3s16 pos)
{
	for (Area *a : m_areas) {
		if (contains(*a, pos))
			result->push_back(a);
	}
}

void VectorAreaStore::getOverlappingAreas(std::vector<Area *> *result,
		v3s16 minedge, v3s16 maxedge)
{
	for (Area *a : m_areas) {
		// No short-circuits: most areas fail one of the six tests at
		// random, which a branch per test mispredicts.
		if ((a->minedge.X <= maxedge.X) & (a->maxedge.X >= minedge.X) &
				(a->minedge.Y <= maxedge.Y) & (a->maxedge.Y >= minedge.Y) &
				(a->minedge.Z <= maxedge.Z) & (a->maxedge.Z >= minedge.Z))
			result->push_back(a);
	}
}

void VectorAreaStore::getContainingAreas(std::vector<Area *> *result,
		v3s16 minedge, v3s16 maxedge)
{
	for (Area *a : m_areas) {
		if (minedge.X <= a->minedge.X && a->maxedge.X <= maxedge.X &&
				minedge.Y <= a->minedge.Y && a->maxedge.Y <= maxedge.Y &&
				minedge.Z <= a->minedge.Z && a->maxedge.Z <= maxedge.Z)
			result->push_back(a);
	}
}
