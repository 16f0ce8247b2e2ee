#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "base/math/areastore.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"

namespace
{

// Counts the box queries, which is what a cache miss costs.
class CountingStore : public VectorAreaStore
{
public:
	void getOverlappingAreas(std::vector<Area *> *result, v3s16 minedge,
			v3s16 maxedge) override
	{
		overlap_calls++;
		VectorAreaStore::getOverlappingAreas(result, minedge, maxedge);
	}
	int overlap_calls = 0;
};

std::vector<u32> ids_of(const std::vector<Area *> &areas)
{
	std::vector<u32> ids;
	for (const Area *a : areas)
		ids.push_back(a->id);
	return ids;
}

u32 insert(AreaStore &store, v3s16 a, v3s16 b, const std::string &data = "",
		u32 id = Area::NO_ID)
{
	Area area(a, b, id);
	area.data = data;
	EXPECT_TRUE(store.insertArea(&area));
	return area.id;
}

// The model the store must agree with: a plain list in insertion order.
struct Model
{
	std::vector<Area> areas;

	static bool in(const Area &a, v3s16 p)
	{
		return a.minedge.X <= p.X && p.X <= a.maxedge.X && a.minedge.Y <= p.Y &&
			p.Y <= a.maxedge.Y && a.minedge.Z <= p.Z && p.Z <= a.maxedge.Z;
	}
	std::vector<u32> forPos(v3s16 p) const
	{
		std::vector<u32> r;
		for (const Area &a : areas)
			if (in(a, p))
				r.push_back(a.id);
		return r;
	}
	std::vector<u32> overlapping(v3s16 lo, v3s16 hi) const
	{
		std::vector<u32> r;
		for (const Area &a : areas) {
			auto meet = [](int alo, int ahi, int blo, int bhi) {
				return std::max(alo, blo) <= std::min(ahi, bhi);
			};
			if (meet(a.minedge.X, a.maxedge.X, lo.X, hi.X) &&
					meet(a.minedge.Y, a.maxedge.Y, lo.Y, hi.Y) &&
					meet(a.minedge.Z, a.maxedge.Z, lo.Z, hi.Z))
				r.push_back(a.id);
		}
		return r;
	}
	std::vector<u32> containing(v3s16 lo, v3s16 hi) const
	{
		std::vector<u32> r;
		for (const Area &a : areas) {
			Area box(lo, hi);
			if (in(box, a.minedge) && in(box, a.maxedge))
				r.push_back(a.id);
		}
		return r;
	}
};

v3s16 random_pos(std::mt19937 &rng, int range)
{
	std::uniform_int_distribution<int> d(-range, range);
	return v3s16(d(rng), d(rng), d(rng));
}

void random_box(std::mt19937 &rng, int range, v3s16 *lo, v3s16 *hi)
{
	v3s16 a = random_pos(rng, range), b = random_pos(rng, range);
	*lo = v3s16(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z));
	*hi = v3s16(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z));
}

} // namespace

TEST(AreaStore, QueriesAgreeWithBruteForce)
{
	for (bool cache : {true, false}) {
		SCOPED_TRACE(cache ? "cache on" : "cache off");
		std::mt19937 rng(cache ? 11 : 12);
		std::unique_ptr<AreaStore> store(AreaStore::getOptimalImplementation());
		store->setCacheParams(cache, 16, 20);
		Model model;
		const int range = 60;
		for (int round = 0; round < 4; round++) {
			for (int i = 0; i < 60; i++) {
				Area a;
				random_box(rng, range, &a.minedge, &a.maxedge);
				ASSERT_TRUE(store->insertArea(&a));
				model.areas.push_back(a);
			}
			// Removals must reach the cache too.
			for (int i = 0; i < 15; i++) {
				size_t k = rng() % model.areas.size();
				ASSERT_TRUE(store->removeArea(model.areas[k].id));
				model.areas.erase(model.areas.begin() + k);
			}
			for (int q = 0; q < 400; q++) {
				v3s16 p = random_pos(rng, range + 5);
				std::vector<Area *> got;
				store->getAreasForPos(&got, p);
				ASSERT_EQ(ids_of(got), model.forPos(p)) << p;

				v3s16 lo, hi;
				random_box(rng, range + 5, &lo, &hi);
				got.clear();
				store->getOverlappingAreas(&got, lo, hi);
				ASSERT_EQ(ids_of(got), model.overlapping(lo, hi));
				got.clear();
				store->getContainingAreas(&got, lo, hi);
				ASSERT_EQ(ids_of(got), model.containing(lo, hi));
			}
		}
		EXPECT_EQ(store->size(), model.areas.size());
	}
}

TEST(AreaStore, BoundariesCount)
{
	VectorAreaStore store;
	insert(store, v3s16(0, 0, 0), v3s16(9, 9, 9));
	enum Query { POS, OVERLAP, CONTAINED };
	struct Case
	{
		const char *label;
		Query query;
		v3s16 a, b;
		size_t found;
	};
	const Case cases[] = {
		{"on the max edge", POS, v3s16(9, 9, 9), v3s16(), 1},
		{"just outside", POS, v3s16(10, 9, 9), v3s16(), 0},
		{"touching at a corner", OVERLAP, v3s16(9, 9, 9), v3s16(20, 20, 20), 1},
		{"beside a face", OVERLAP, v3s16(10, 0, 0), v3s16(20, 9, 9), 0},
		{"area on the box's faces", CONTAINED, v3s16(0, 0, 0), v3s16(9, 9, 9), 1},
		{"area bigger than the box", CONTAINED, v3s16(1, 0, 0), v3s16(9, 9, 9), 0},
	};
	for (const Case &c : cases) {
		std::vector<Area *> got;
		if (c.query == POS)
			store.getAreasForPos(&got, c.a);
		else if (c.query == OVERLAP)
			store.getOverlappingAreas(&got, c.a, c.b);
		else
			store.getContainingAreas(&got, c.a, c.b);
		EXPECT_EQ(got.size(), c.found) << c.label;
	}
}

TEST(AreaStore, IdsFillTheLowestGap)
{
	VectorAreaStore store;
	EXPECT_EQ(insert(store, v3s16(0, 0, 0), v3s16(1, 1, 1)), 0u);
	EXPECT_EQ(insert(store, v3s16(0, 0, 0), v3s16(1, 1, 1)), 1u);
	EXPECT_EQ(insert(store, v3s16(0, 0, 0), v3s16(1, 1, 1)), 2u);
	EXPECT_TRUE(store.removeArea(1));
	EXPECT_FALSE(store.removeArea(1));
	EXPECT_EQ(insert(store, v3s16(0, 0, 0), v3s16(1, 1, 1)), 1u);
	EXPECT_EQ(insert(store, v3s16(0, 0, 0), v3s16(1, 1, 1)), 3u);

	// A taken id is refused and the store keeps what it had.
	Area dup(v3s16(5, 5, 5), v3s16(6, 6, 6), 2);
	dup.data = "new";
	EXPECT_FALSE(store.insertArea(&dup));
	EXPECT_EQ(store.size(), 4u);
	EXPECT_EQ(store.getArea(2)->minedge, v3s16(0, 0, 0));
	EXPECT_EQ(store.getArea(2)->data, "");
	EXPECT_EQ(store.getArea(77), nullptr);

	// An explicit id leaves a gap that the next area without id takes.
	insert(store, v3s16(0, 0, 0), v3s16(1, 1, 1), "", 10);
	EXPECT_EQ(insert(store, v3s16(0, 0, 0), v3s16(1, 1, 1)), 4u);
}

TEST(AreaStore, CacheCellsAndEviction)
{
	struct Case
	{
		u8 radius;
		size_t limit;
		s16 cell_size;
		size_t kept_cells;
	};
	// Radius below 16 and limit below 20 are raised; larger ones kept.
	const Case cases[] = {{4, 5, 16, 20}, {16, 20, 16, 20}, {17, 21, 17, 21}};
	for (const Case &c : cases) {
		SCOPED_TRACE("radius " + std::to_string(c.radius));
		CountingStore store;
		insert(store, v3s16(-1000, -1000, -1000), v3s16(1000, 1000, 1000));
		store.setCacheParams(true, c.radius, c.limit);
		// True when the query missed the cache.
		auto miss = [&](s16 x) {
			std::vector<Area *> got;
			int before = store.overlap_calls;
			store.getAreasForPos(&got, v3s16(x, 0, 0));
			EXPECT_EQ(got.size(), 1u);
			return store.overlap_calls != before;
		};
		const s16 n = c.cell_size;
		EXPECT_TRUE(miss(0));
		EXPECT_FALSE(miss(n - 1));  // same cell
		EXPECT_TRUE(miss(n));
		EXPECT_TRUE(miss(-1));      // cell -1, not 0
		EXPECT_FALSE(miss(-n));

		// Exactly as many cells as the limit stay; the next evicts the
		// least recently used.
		store.setCacheParams(true, c.radius, c.limit);
		auto cell = [n](size_t i) { return (s16)(i * n); };
		for (size_t i = 0; i < c.kept_cells; i++)
			EXPECT_TRUE(miss(cell(i))) << i;
		for (size_t i = 0; i < c.kept_cells; i++)
			EXPECT_FALSE(miss(cell(i))) << i;
		EXPECT_TRUE(miss(cell(c.kept_cells)));  // evicts cell 0
		EXPECT_FALSE(miss(cell(1)));
		EXPECT_TRUE(miss(cell(0)));             // evicts cell 2
		EXPECT_TRUE(miss(cell(2)));
	}
}

TEST(AreaStore, CacheDisabledAndInvalidated)
{
	CountingStore store;
	store.setCacheParams(false, 16, 20);
	insert(store, v3s16(0, 0, 0), v3s16(5, 5, 5));
	std::vector<Area *> got;
	store.getAreasForPos(&got, v3s16(1, 1, 1));
	EXPECT_EQ(got.size(), 1u);
	EXPECT_EQ(store.overlap_calls, 0);

	store.setCacheParams(true, 16, 20);
	got.clear();
	store.getAreasForPos(&got, v3s16(1, 1, 1));
	EXPECT_EQ(store.overlap_calls, 1);
	// A change empties the cache: the new area shows at once.
	u32 id = insert(store, v3s16(1, 1, 1), v3s16(1, 1, 1));
	got.clear();
	store.getAreasForPos(&got, v3s16(1, 1, 1));
	EXPECT_EQ(ids_of(got), (std::vector<u32>{0, id}));
	store.removeArea(0);
	got.clear();
	store.getAreasForPos(&got, v3s16(1, 1, 1));
	EXPECT_EQ(ids_of(got), std::vector<u32>{id});
}

TEST(AreaStore, CacheCellsAtTheEndsOfTheMap)
{
	// 255 does not divide 65536: the outermost cells reach past the range.
	VectorAreaStore store;
	store.setCacheParams(true, 255, 20);
	u32 top = insert(store, v3s16(32760, 32760, 32760), v3s16(32767, 32767, 32767));
	u32 bottom = insert(store, v3s16(-32768, -32768, -32768), v3s16(-32760, -32760, -32760));
	std::vector<Area *> got;
	store.getAreasForPos(&got, v3s16(32767, 32767, 32767));
	EXPECT_EQ(ids_of(got), std::vector<u32>{top});
	got.clear();
	store.getAreasForPos(&got, v3s16(-32768, -32768, -32768));
	EXPECT_EQ(ids_of(got), std::vector<u32>{bottom});
}

namespace
{

std::string be16(int v)
{
	return std::string{(char)((v >> 8) & 0xff), (char)(v & 0xff)};
}

std::string be32(u32 v)
{
	return be16(v >> 16) + be16(v & 0xffff);
}

// A store of two areas, with ids 3 and 7, as the format lays it out.
std::string two_area_bytes(bool with_ids, u8 version = 0)
{
	std::string s;
	s += (char)version;
	s += be16(2);
	// id 3: (-1, 2, -3) .. (4, 5, 6), data "ab"
	s += be16(-1) + be16(2) + be16(-3) + be16(4) + be16(5) + be16(6);
	s += be16(2) + "ab";
	// id 7: (0, 0, 0) .. (0, 0, 0), no data
	s += be16(0) + be16(0) + be16(0) + be16(0) + be16(0) + be16(0);
	s += be16(0);
	if (with_ids)
		s += be32(3) + be32(7);
	return s;
}

} // namespace

TEST(AreaStore, SerialisedFormFieldByField)
{
	VectorAreaStore store;
	// Inserted out of id order: saving goes by ascending id.
	insert(store, v3s16(0, 0, 0), v3s16(0, 0, 0), "", 7);
	insert(store, v3s16(-1, 2, -3), v3s16(4, 5, 6), "ab", 3);
	std::ostringstream os(std::ios::binary);
	store.serialize(os);
	EXPECT_EQ(os.str(), two_area_bytes(true));

	VectorAreaStore back;
	std::istringstream is(os.str(), std::ios::binary);
	back.deserialize(is);
	ASSERT_EQ(back.size(), 2u);
	EXPECT_EQ(back.getArea(3)->minedge, v3s16(-1, 2, -3));
	EXPECT_EQ(back.getArea(3)->maxedge, v3s16(4, 5, 6));
	EXPECT_EQ(back.getArea(3)->data, "ab");
	EXPECT_EQ(back.getArea(7)->data, "");
}

TEST(AreaStore, ReadsWithAndWithoutIds)
{
	for (u8 version : {0, 1, 4}) {
		VectorAreaStore store;
		std::istringstream is(two_area_bytes(false, version), std::ios::binary);
		store.deserialize(is);
		ASSERT_EQ(store.size(), 2u);
		EXPECT_EQ(store.getArea(0)->data, "ab");   // file order
		EXPECT_EQ(store.getArea(1)->maxedge, v3s16(0, 0, 0));
	}
	VectorAreaStore store;
	std::istringstream is(two_area_bytes(false, 5), std::ios::binary);
	try {
		store.deserialize(is);
		FAIL() << "version 5 accepted";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "Unknown AreaStore serialization version!");
	}
	EXPECT_EQ(store.size(), 0u);
}

TEST(AreaStore, CutInputAddsNothing)
{
	const std::string full = two_area_bytes(true);
	const size_t without_ids = two_area_bytes(false).size();
	for (size_t len = 0; len < full.size(); len++) {
		SCOPED_TRACE("length " + std::to_string(len));
		VectorAreaStore store;
		insert(store, v3s16(9, 9, 9), v3s16(9, 9, 9), "present", 0);
		std::istringstream is(full.substr(0, len), std::ios::binary);
		if (len == without_ids) {
			// Exactly the old form without ids: valid.
			store.deserialize(is);
			EXPECT_EQ(store.size(), 3u);
			continue;
		}
		EXPECT_THROW(store.deserialize(is), SerializationError);
		EXPECT_EQ(store.size(), 1u);
		EXPECT_EQ(store.getArea(0)->data, "present");
	}
}

TEST(AreaStore, LoadAddsToPresentAndDropsTakenIds)
{
	VectorAreaStore store;
	insert(store, v3s16(1, 1, 1), v3s16(1, 1, 1), "mine", 3);
	std::string data = two_area_bytes(true);
	std::istringstream is(data, std::ios::binary);
	store.deserialize(is);
	EXPECT_EQ(store.size(), 2u);
	EXPECT_EQ(store.getArea(3)->data, "mine");
	EXPECT_NE(store.getArea(7), nullptr);

	// Two areas with one id in the data: the later one is dropped.
	std::string dup = data;
	dup.replace(dup.size() - 4, 4, be32(3));
	VectorAreaStore fresh;
	std::istringstream is2(dup, std::ios::binary);
	fresh.deserialize(is2);
	ASSERT_EQ(fresh.size(), 1u);
	EXPECT_EQ(fresh.getArea(3)->data, "ab");
}

TEST(AreaStore, RefusesWhatCouldNotBeSaved)
{
	VectorAreaStore store;
	Area big(v3s16(0, 0, 0), v3s16(1, 1, 1));
	big.data.assign(AreaStore::MAX_DATA_LENGTH + 1, 'x');
	EXPECT_FALSE(store.insertArea(&big));
	EXPECT_EQ(big.id, Area::NO_ID);
	big.data.pop_back();
	ASSERT_TRUE(store.insertArea(&big));

	for (u32 id = 1; id < AreaStore::MAX_AREAS; id++) {
		Area a(v3s16(0, 0, 0), v3s16(0, 0, 0), id);
		ASSERT_TRUE(store.insertArea(&a));
	}
	Area one_more(v3s16(0, 0, 0), v3s16(0, 0, 0));
	EXPECT_FALSE(store.insertArea(&one_more));
	EXPECT_EQ(store.size(), AreaStore::MAX_AREAS);

	// The full store saves and loads back whole.
	std::stringstream ss(std::ios::in | std::ios::out | std::ios::binary);
	store.serialize(ss);
	VectorAreaStore back;
	back.deserialize(ss);
	EXPECT_EQ(back.size(), AreaStore::MAX_AREAS);
	EXPECT_EQ(back.getArea(0)->data.size(), AreaStore::MAX_DATA_LENGTH);
}
