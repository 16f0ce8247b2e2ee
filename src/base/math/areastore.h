// Area stores: numbered boxes of node positions, each with a free-form data
// string, for mods' protection zones and similar region data. The store
// answers which boxes contain a position, overlap a box or lie inside one,
// and saves itself to a stream.
//
// AreaStore holds the areas by id, the serialisation and a least-recently
// used cache of position queries per cell of the map; VectorAreaStore
// answers the queries by scanning its areas in insertion order.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"

struct Area
{
	// An area that has not been given an id yet.
	static constexpr u32 NO_ID = UINT32_MAX;

	Area() = default;
	explicit Area(u32 area_id) : id(area_id) {}
	// The corners must already be sorted (minedge <= maxedge in each axis).
	Area(const v3s16 &min, const v3s16 &max, u32 area_id = NO_ID) :
		id(area_id), minedge(min), maxedge(max)
	{}

	u32 id = NO_ID;
	v3s16 minedge, maxedge;
	std::string data;
};

class AreaStore
{
public:
	// The serialised form counts areas and data lengths in 16 bits; the
	// store never holds more, so that every store can be saved.
	static constexpr size_t MAX_AREAS = 65535;
	static constexpr size_t MAX_DATA_LENGTH = 65535;

	AreaStore();
	virtual ~AreaStore() = default;
	AreaStore(const AreaStore &) = delete;
	AreaStore &operator=(const AreaStore &) = delete;

	// A new store owned by the caller.
	static AreaStore *getOptimalImplementation();

	virtual void reserve(size_t count) {}
	size_t size() const { return areas_map.size(); }

	// Gives an area without id the lowest free one (written back into *a),
	// then stores a copy. False, storing nothing, when the id is taken, the
	// store is full or the data is too long to be saved.
	virtual bool insertArea(Area *a) = 0;
	virtual bool removeArea(u32 id) = 0;

	// The out lists are appended to; their pointers stay valid while the
	// area stays in the store.
	void getAreasForPos(std::vector<Area *> *result, v3s16 pos);
	// Areas sharing at least one node with the box (touching counts).
	virtual void getOverlappingAreas(std::vector<Area *> *result,
			v3s16 minedge, v3s16 maxedge) = 0;
	// Areas lying wholly inside the box (their faces may touch its faces).
	virtual void getContainingAreas(std::vector<Area *> *result,
			v3s16 minedge, v3s16 maxedge) = 0;

	// Radius below 16 becomes 16, limit below 20 becomes 20. Empties the
	// cache.
	void setCacheParams(bool enabled, u8 block_radius, size_t limit);

	const Area *getArea(u32 id) const;

	void serialize(std::ostream &os) const;
	// Adds the areas read to those present. Throws SerializationError on an
	// unknown version or input cut anywhere, and then adds nothing. An area
	// whose id is taken is dropped.
	void deserialize(std::istream &is);

protected:
	virtual void getAreasForPosImpl(std::vector<Area *> *result, v3s16 pos) = 0;

	// The lowest id no area has.
	u32 getNextId() const;
	// Whether an area may be stored at all (count and data length).
	bool fitsFormat(const Area &a) const;
	void invalidateCache();

	// Owns the areas; ascending ids are the order of saving and id search.
	std::map<u32, Area> areas_map;

private:
	struct CellHash
	{
		size_t operator()(const v3s16 &p) const
		{
			return (size_t)(u16)p.X | (size_t)(u16)p.Y << 16 | (size_t)(u16)p.Z << 32;
		}
	};
	struct CacheEntry
	{
		std::list<v3s16>::iterator recency;
		std::vector<Area *> areas;
	};

	void cacheMiss(v3s16 cell, std::vector<Area *> *result);

	bool m_cache_enabled = true;
	// Edge length in nodes of one cache cell.
	u8 m_cacheblock_radius = 64;
	size_t m_cache_limit = 1000;
	std::unordered_map<v3s16, CacheEntry, CellHash> m_cache;
	// Most recently used first.
	std::list<v3s16> m_cache_recency;
};

class VectorAreaStore : public AreaStore
{
public:
	void reserve(size_t count) override { m_areas.reserve(count); }
	bool insertArea(Area *a) override;
	bool removeArea(u32 id) override;
	void getOverlappingAreas(std::vector<Area *> *result,
			v3s16 minedge, v3s16 maxedge) override;
	void getContainingAreas(std::vector<Area *> *result,
			v3s16 minedge, v3s16 maxedge) override;

protected:
	void getAreasForPosImpl(std::vector<Area *> *result, v3s16 pos) override;

private:
	// The areas of the map in insertion order: the order of every answer.
	std::vector<Area *> m_areas;
};
