#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/math/k_d_tree.h"
#include "base/system/log.h"
#include "base/system/types.h"

namespace
{

using Trees = k_d_tree::DynamicKdTrees<3, float, u16>;
using Point = Trees::Point;

std::vector<size_t> slot_sizes(const Trees &t)
{
	std::vector<size_t> sizes;
	for (size_t i = 0; i < t.slotCount(); ++i)
		sizes.push_back(t.slotSize(i));
	return sizes;
}

std::vector<u16> query(const Trees &t, const Point &min, const Point &max)
{
	std::vector<u16> ids;
	t.rangeQuery(min, max, [&](const Point &, u16 id) { ids.push_back(id); });
	std::sort(ids.begin(), ids.end());
	return ids;
}

// The invariants the forest keeps after every operation.
void expect_invariants(const Trees &t)
{
	const size_t entries = t.entryCount();
	size_t bits = 0;
	while ((entries >> bits) != 0)
		++bits;
	ASSERT_EQ(t.slotCount(), bits);
	for (size_t i = 0; i < t.slotCount(); ++i)
		ASSERT_EQ(t.slotSize(i), ((entries >> i) & 1) ? size_t(1) << i : 0) << "slot " << i;
	if (entries != 0)
		ASSERT_LT(2 * t.removedCount(), entries);
	else
		ASSERT_EQ(t.removedCount(), 0u);
	ASSERT_EQ(t.size(), entries - t.removedCount());
}

} // namespace

TEST(DynamicKdTrees, EdgeCases)
{
	const Point origin{0, 0, 0};
	const Point one{1, 1, 1};
	struct Case
	{
		std::string name;
		std::function<void(Trees &)> build;
		std::vector<size_t> slots;
		size_t entries;
		Point min, max;
		std::vector<u16> found;
	};
	const std::vector<Case> cases = {
		{"one insert fills slot 0", [](Trees &t) { t.insert({0, 0, 0}, 1); }, {1}, 1, origin,
				origin, {1}},
		{"two inserts carry into slot 1",
				[](Trees &t) {
					t.insert({0, 0, 0}, 1);
					t.insert({1, 0, 0}, 2);
				},
				{0, 2}, 2, origin, one, {1, 2}},
		{"four inserts leave only slot 2",
				[](Trees &t) {
					for (u16 i = 1; i <= 4; ++i)
						t.insert({float(i), 0, 0}, i);
				},
				{0, 0, 4}, 4, {0, 0, 0}, {9, 0, 0}, {1, 2, 3, 4}},
		{"removing one of four only flags it",
				[](Trees &t) {
					for (u16 i = 1; i <= 4; ++i)
						t.insert({float(i), 0, 0}, i);
					t.remove(2);
				},
				{0, 0, 4}, 4, {0, 0, 0}, {9, 0, 0}, {1, 3, 4}},
		{"a second removal rebuilds at half",
				[](Trees &t) {
					for (u16 i = 1; i <= 4; ++i)
						t.insert({float(i), 0, 0}, i);
					t.remove(2);
					t.remove(4);
				},
				{0, 2}, 2, {0, 0, 0}, {9, 0, 0}, {1, 3}},
		{"removing the only point empties the forest",
				[](Trees &t) {
					t.insert({5, 5, 5}, 9);
					t.remove(9);
				},
				{}, 0, {0, 0, 0}, {9, 9, 9}, {}},
		{"min above max finds nothing",
				[](Trees &t) {
					for (u16 i = 1; i <= 8; ++i)
						t.insert({1, 1, 1}, i);
				},
				{0, 0, 0, 8}, 8, {1, 2, 1}, {1, 0, 1}, {}},
		{"faces and corners are inside",
				[](Trees &t) {
					t.insert({0, 0, 0}, 1); // corner
					t.insert({2, 1, 1}, 2); // face
					t.insert({2, 2, 2}, 3); // opposite corner
					t.insert({1, 2, 0}, 4); // edge
					t.insert({2.0001f, 1, 1}, 5); // just outside
				},
				{1, 0, 4}, 5, {0, 0, 0}, {2, 2, 2}, {1, 2, 3, 4}},
		{"equal points on both sides of a split are all found",
				[](Trees &t) {
					for (u16 i = 1; i <= 16; ++i)
						t.insert({3, 3, float(i % 2)}, i);
				},
				{0, 0, 0, 0, 16}, 16, {3, 3, 0}, {3, 3, 0}, {2, 4, 6, 8, 10, 12, 14, 16}},
		{"removed points are not reported before the rebuild",
				[](Trees &t) {
					for (u16 i = 1; i <= 8; ++i)
						t.insert({3, 3, 3}, i);
					t.remove(1);
					t.remove(8);
					t.remove(5);
				},
				{0, 0, 0, 8}, 8, {3, 3, 3}, {3, 3, 3}, {2, 3, 4, 6, 7}},
		{"removed points are not reported after the rebuild",
				[](Trees &t) {
					for (u16 i = 1; i <= 8; ++i)
						t.insert({3, 3, 3}, i);
					for (u16 i : {1, 8, 5, 2})
						t.remove(i);
				},
				{0, 0, 4}, 4, {3, 3, 3}, {3, 3, 3}, {3, 4, 6, 7}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Trees t;
		c.build(t);
		EXPECT_EQ(slot_sizes(t), c.slots);
		EXPECT_EQ(t.entryCount(), c.entries);
		EXPECT_EQ(query(t, c.min, c.max), c.found);
		expect_invariants(t);
	}
}

// Seeded random inserts, removes, moves and box queries over clustered,
// duplicated and boundary coordinates, checked against a plain list.
TEST(DynamicKdTrees, MatchesABruteForceList)
{
	std::mt19937 rng(20261213);
	std::uniform_int_distribution<int> pick(0, 99);
	std::uniform_int_distribution<int> grid(-3, 3);
	std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
	std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f);
	auto coordinate = [&](int mode) -> float {
		switch (mode) {
		case 0: return float(grid(rng)); // duplicates and box boundaries
		case 1: return 100.0f + noise(rng); // a tight cluster
		default: return wide(rng);
		}
	};
	auto random_point = [&]() {
		const int mode = pick(rng) % 3;
		return Point{coordinate(mode), coordinate(mode), coordinate(mode)};
	};

	Trees t;
	std::map<u16, Point> live;
	std::uniform_int_distribution<int> any_id(1, 1000);
	auto random_live_id = [&]() {
		auto it = live.begin();
		std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
		return it->first;
	};

	for (int op = 0; op < 100000; ++op) {
		const int what = pick(rng);
		if (what < 35) {
			const u16 id = static_cast<u16>(any_id(rng));
			if (live.count(id))
				continue;
			const Point p = random_point();
			t.insert(p, id);
			live[id] = p;
		} else if (what < 60 && !live.empty()) {
			const u16 id = random_live_id();
			t.remove(id);
			live.erase(id);
		} else if (what < 80 && !live.empty()) {
			const u16 id = random_live_id();
			const Point p = random_point();
			t.remove(id);
			t.insert(p, id);
			live[id] = p;
		} else {
			Point min, max;
			const int mode = pick(rng) % 3;
			for (int a = 0; a < 3; ++a) {
				min[a] = coordinate(mode);
				max[a] = coordinate(mode);
				// Mostly ordered boxes; some stay inverted on purpose.
				if (pick(rng) < 85 && min[a] > max[a])
					std::swap(min[a], max[a]);
			}
			std::vector<u16> expected;
			for (const auto &[id, p] : live) {
				if (min[0] <= p[0] && p[0] <= max[0] && min[1] <= p[1] && p[1] <= max[1] &&
						min[2] <= p[2] && p[2] <= max[2])
					expected.push_back(id);
			}
			ASSERT_EQ(query(t, min, max), expected) << "operation " << op;
		}
		expect_invariants(t);
		ASSERT_EQ(t.size(), live.size());
		for (const auto &entry : live)
			ASSERT_TRUE(t.contains(entry.first)) << "operation " << op;
		if (HasFatalFailure())
			return;
	}
}

TEST(DynamicKdTreesDeathTest, RemovingAnIdNeverStoredEndsTheProcess)
{
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				Trees t;
				t.insert({1, 2, 3}, 1);
				t.remove(2);
			},
			"assumption 'node' failed");
}
