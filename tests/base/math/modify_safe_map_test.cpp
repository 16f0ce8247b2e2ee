#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/math/container.h"

namespace
{

using Map = ModifySafeMap<int, std::unique_ptr<std::string>>;

std::unique_ptr<std::string> value(const char *s)
{
	return std::make_unique<std::string>(s);
}

std::string at(const Map &m, int key)
{
	const auto &v = m.lookup(key);
	return v ? *v : "<none>";
}

// Walks the map, returning the keys visited (empty values skipped).
std::vector<int> walk(Map &m, const std::function<void(int)> &at_each = nullptr)
{
	std::vector<int> keys;
	auto it = m.openIteration();
	for (auto &entry : it) {
		if (!entry.second)
			continue;
		keys.push_back(entry.first);
		if (at_each)
			at_each(entry.first);
	}
	return keys;
}

} // namespace

TEST(ModifySafeMap, ChangesDuringNestedWalks)
{
	struct Case
	{
		std::string name;
		// Runs inside a walk of a map holding 1 "a", 2 "b", 3 "c"; may
		// check what it sees.
		std::function<void(Map &)> during;
		std::vector<int> visited;
		std::vector<std::string> after; // values of keys 1..5 after the walk
	};
	const std::vector<Case> cases = {
		{"an addition is found at once but not walked",
				[](Map &m) {
					m.assign(5, value("e"));
					EXPECT_EQ(at(m, 5), "e");
					EXPECT_EQ(walk(m), (std::vector<int>{1, 2, 3}));
				},
				{1, 2, 3}, {"a", "b", "c", "<none>", "e"}},
		{"an extracted entry shows up empty",
				[](Map &m) {
					EXPECT_EQ(*m.extract(2), "b");
					EXPECT_EQ(at(m, 2), "<none>");
					EXPECT_FALSE(m.extract(2));
				},
				{1, 3}, {"a", "<none>", "c", "<none>", "<none>"}},
		{"an addition extracted in a nested walk is gone",
				[](Map &m) {
					m.assign(4, value("d"));
					walk(m, [&](int key) {
						if (key == 1) {
							EXPECT_EQ(*m.extract(4), "d");
						}
					});
					EXPECT_EQ(at(m, 4), "<none>");
				},
				{1, 2, 3}, {"a", "b", "c", "<none>", "<none>"}},
		{"the value put last wins",
				[](Map &m) {
					m.assign(2, value("x"));
					walk(m, [&](int key) {
						if (key == 3)
							m.assign(2, value("y"));
					});
					EXPECT_EQ(at(m, 2), "y");
				},
				{1, 3}, {"a", "y", "c", "<none>", "<none>"}},
		{"replacing an extracted key brings it back",
				[](Map &m) {
					m.extract(3);
					m.assign(3, value("z"));
				},
				{1, 2}, {"a", "b", "z", "<none>", "<none>"}},
		{"size and empty are unknown while walking",
				[](Map &m) {
					EXPECT_EQ(m.size(), std::numeric_limits<size_t>::max());
					EXPECT_FALSE(m.empty());
					m.extract(1);
					m.extract(2);
					m.extract(3);
					EXPECT_FALSE(m.empty());
				},
				{}, {"<none>", "<none>", "<none>", "<none>", "<none>"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Map m;
		m.assign(1, value("a"));
		m.assign(2, value("b"));
		m.assign(3, value("c"));
		bool ran = false;
		const std::vector<int> visited = walk(m, [&](int key) {
			if (!ran) {
				ran = true;
				c.during(m);
			}
		});
		std::vector<int> expected_visit = c.visited;
		// The change runs at the first key, which was visited already.
		if (expected_visit.empty() || expected_visit.front() != 1)
			expected_visit.insert(expected_visit.begin(), 1);
		EXPECT_EQ(visited, expected_visit);
		size_t held = 0;
		for (int key = 1; key <= 5; ++key) {
			EXPECT_EQ(at(m, key), c.after[key - 1]) << "key " << key;
			held += m.lookup(key) ? 1 : 0;
		}
		EXPECT_EQ(m.size(), held);
		EXPECT_EQ(m.empty(), held == 0);
	}
}

TEST(ModifySafeMap, CollectsEmptyEntriesOnlyFromThirtyWithHalfEmpty)
{
	struct Case
	{
		int entries;
		int extracted;
		size_t stored_after;
	};
	const std::vector<Case> cases = {
		{30, 15, 15}, // 30 entries, half empty: collected
		{30, 14, 30}, // less than half: kept
		{29, 20, 29}, // fewer than 30: kept however many are empty
		{40, 20, 20},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.extracted << " taken");
		Map m;
		for (int i = 0; i < c.entries; ++i)
			m.assign(i, value("v"));
		walk(m, [&](int key) {
			if (key < c.extracted)
				m.extract(key);
		});
		EXPECT_EQ(m.storedCount(), c.stored_after);
		EXPECT_EQ(m.size(), size_t(c.entries - c.extracted));
	}
}

TEST(ModifySafeMap, OutsideAWalkChangesApplyAtOnce)
{
	Map m;
	EXPECT_TRUE(m.empty());
	m.assign(7, value("a"));
	m.assign(7, value("b"));
	EXPECT_EQ(m.size(), 1u);
	EXPECT_EQ(*m.extract(7), "b");
	EXPECT_FALSE(m.extract(7));
	EXPECT_EQ(m.storedCount(), 0u);
	EXPECT_TRUE(m.empty());
}
