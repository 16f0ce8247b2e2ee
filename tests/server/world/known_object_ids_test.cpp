#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "server/world/known_object_ids.h"

namespace
{

std::vector<u16> ids_of(const KnownObjectIds &known)
{
	return std::vector<u16>(known.begin(), known.end());
}

} // namespace

TEST(KnownObjectIds, BatchesMergeLikeASetOfIds)
{
	const struct
	{
		const char *name;
		KnownObjectIds start;
		std::vector<u16> erased, inserted, after;
	} cases[] = {
		{"into empty", {}, {}, {3, 7, 9}, {3, 7, 9}},
		{"before, between and after", {5, 10}, {}, {1, 7, 65535}, {1, 5, 7, 10, 65535}},
		{"already known stay once", {2, 4, 6}, {}, {2, 3, 6}, {2, 3, 4, 6}},
		{"erase first, middle, last", {1, 2, 3, 4, 5}, {1, 3, 5}, {}, {2, 4}},
		{"unknown erased ids are passed over", {4, 8}, {0, 5, 8, 9, 65535}, {}, {4}},
		{"erase all then add", {1, 2}, {1, 2}, {2, 9}, {2, 9}},
		{"initial ids sorted and once", {9, 1, 9, 4}, {}, {}, {1, 4, 9}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		KnownObjectIds known = c.start;
		known.eraseSorted(c.erased);
		known.insertSorted(c.inserted);
		EXPECT_EQ(ids_of(known), c.after);
		EXPECT_EQ(known.size(), c.after.size());
		for (u16 id : c.after)
			EXPECT_TRUE(known.contains(id)) << id;
	}
}

// Random single and batched changes against an ordered set of the same ids.
TEST(KnownObjectIds, StaysEqualToAnOrderedSetOverRandomChanges)
{
	std::mt19937 rng(79);
	std::uniform_int_distribution<int> id_of(0, 300);
	KnownObjectIds known;
	std::set<u16> reference;
	for (int round = 0; round < 2000; round++) {
		const int op = round % 4;
		if (op < 2) {
			const u16 id = (u16)id_of(rng);
			const bool changed = op == 0 ? known.insert(id) : known.erase(id);
			const bool expected = op == 0 ? reference.insert(id).second
					: reference.erase(id) == 1;
			ASSERT_EQ(changed, expected) << "round " << round;
		} else {
			std::set<u16> batch;
			for (int i = 0; i < 12; i++)
				batch.insert((u16)id_of(rng));
			const std::vector<u16> sorted(batch.begin(), batch.end());
			if (op == 2) {
				known.insertSorted(sorted);
				reference.insert(sorted.begin(), sorted.end());
			} else {
				known.eraseSorted(sorted);
				for (u16 id : sorted)
					reference.erase(id);
			}
		}
		ASSERT_EQ(ids_of(known), std::vector<u16>(reference.begin(), reference.end()))
				<< "round " << round;
	}
}
