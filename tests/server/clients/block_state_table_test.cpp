#include <gtest/gtest.h>

#include <map>
#include <random>

#include "server/clients/block_state_table.h"

namespace
{

using F = BlockStateTable;

// replace() on the table and on the ordered map it is held against: where
// any of `from` is set, `from` goes and `to` comes; the flags before come
// back either way.
void replace_both(BlockStateTable &table, std::map<v3s16, u8> &expect, v3s16 p, u8 from, u8 to)
{
	const auto it = expect.find(p);
	const u8 had = it == expect.end() ? 0 : it->second;
	ASSERT_EQ(table.replace(p, from, to), had) << p;
	if (!(had & from))
		return;
	const u8 now = (u8)((had & ~from) | to);
	if (now == 0)
		expect.erase(p);
	else
		expect[p] = now;
}

// Random sets and clears over a small cube, so that probe runs collide,
// wrap around the array and lose members from their middle, checked
// against an ordered map after every change.
TEST(BlockStateTable, AgreesWithAnOrderedMapThroughGrowthAndRemoval)
{
	BlockStateTable table;
	std::map<v3s16, u8> expect;
	std::mt19937 rng(12345);
	std::uniform_int_distribution<int> coord(-9, 9), flag(0, 2), op(0, 9);
	for (int i = 0; i < 60000; i++) {
		const v3s16 p(coord(rng), coord(rng), coord(rng));
		const u8 f = (u8)(1 << flag(rng));
		if (op(rng) < 5) {
			ASSERT_EQ(table.set(p, f), expect.count(p) ? expect[p] : 0) << i;
			expect[p] |= f;
		} else {
			const u8 had = expect.count(p) ? expect[p] & f : 0;
			ASSERT_EQ(table.clear(p, f), had) << i;
			if (expect.count(p) && !(expect[p] &= ~f))
				expect.erase(p);
		}
		// Now and then one flag traded for another, or for none.
		if (op(rng) < 2) {
			const v3s16 q(coord(rng), coord(rng), coord(rng));
			const u8 to = op(rng) < 2 ? 0 : (u8)(1 << flag(rng));
			replace_both(table, expect, q, (u8)(1 << flag(rng)), to);
			ASSERT_FALSE(HasFatalFailure()) << i;
		}
		if (i % 997 == 0) {
			ASSERT_EQ(table.size(), expect.size());
			for (s16 z = -9; z <= 9; z++)
				for (s16 y = -9; y <= 9; y++)
					for (s16 x = -9; x <= 9; x++) {
						const auto it = expect.find(v3s16(x, y, z));
						ASSERT_EQ(table.get(v3s16(x, y, z)),
								it == expect.end() ? 0 : it->second);
					}
		}
	}

	// Dropping one flag everywhere keeps the others, and the positions
	// left with nothing no longer count.
	table.clearAll(F::OCCLUDED);
	size_t left = 0;
	for (auto &[p, f] : expect) {
		EXPECT_EQ(table.get(p), f & ~F::OCCLUDED);
		left += (f & ~F::OCCLUDED) != 0;
	}
	EXPECT_EQ(table.size(), left);
}

// The hidden verdicts are dropped whenever the view moves, hundreds of
// times over a record's life: through many rounds (past the 256 the table
// tells apart), with positions set again after their verdict was dropped,
// other flags set and cleared beside them and rebuilds dropping the dead
// ones, the table answers as an ordered map does and counts only positions
// with flags.
TEST(BlockStateTable, HiddenVerdictsDroppedRoundAfterRound)
{
	BlockStateTable table;
	std::map<v3s16, u8> expect;
	std::mt19937 rng(777);
	std::uniform_int_distribution<int> coord(-12, 12), flag(0, 2), op(0, 9);
	for (int round = 0; round < 700; round++) {
		const int changes = 1 + (int)(rng() % 400);
		for (int i = 0; i < changes; i++) {
			const v3s16 p(coord(rng), coord(rng), coord(rng));
			// Mostly hidden verdicts, as a walk after a move makes them.
			const u8 f = op(rng) < 6 ? F::OCCLUDED : (u8)(1 << flag(rng));
			if (op(rng) < 7) {
				ASSERT_EQ(table.set(p, f), expect.count(p) ? expect[p] : 0) << "round " << round;
				expect[p] |= f;
			} else {
				const u8 had = expect.count(p) ? expect[p] & f : 0;
				ASSERT_EQ(table.clear(p, f), had) << "round " << round;
				if (expect.count(p) && !(expect[p] &= ~f))
					expect.erase(p);
			}
			// A block on its way acknowledged, beside verdicts of this
			// round and of ended ones.
			if (op(rng) < 2) {
				replace_both(table, expect, v3s16(coord(rng), coord(rng), coord(rng)),
						F::SENDING, F::SENT);
				ASSERT_FALSE(HasFatalFailure()) << "round " << round;
			}
		}
		ASSERT_EQ(table.size(), expect.size()) << "round " << round;
		for (const auto &[p, f] : expect)
			ASSERT_EQ(table.get(p), f) << "round " << round << " at " << p;
		if (round % 50 == 0) {
			for (s16 z = -12; z <= 12; z++)
				for (s16 y = -12; y <= 12; y++)
					for (s16 x = -12; x <= 12; x++)
						if (!expect.count(v3s16(x, y, z)))
							ASSERT_EQ(table.get(v3s16(x, y, z)), 0) << "round " << round;
		}
		table.clearAll(F::OCCLUDED);
		for (auto &[p, f] : expect)
			f &= (u8)~F::OCCLUDED;
		std::erase_if(expect, [](const auto &e) { return e.second == 0; });
		ASSERT_EQ(table.size(), expect.size()) << "round " << round;
	}
	// Dead positions do not pile up: the array stays that of the live ones.
	EXPECT_LE(table.capacity(), 4 * 25 * 25 * 25u);
}

TEST(BlockStateTable, FarCornersOfTheMapAreDistinct)
{
	BlockStateTable table;
	const v3s16 corners[] = {{-2048, -2048, -2048}, {2047, 2047, 2047}, {-1, -1, -1},
			{0, 0, 0}, {-2048, 2047, 0}, {32767, -32768, 1}};
	for (size_t i = 0; i < std::size(corners); i++)
		table.set(corners[i], (u8)(1 << (i % 3)));
	for (size_t i = 0; i < std::size(corners); i++)
		EXPECT_EQ(table.get(corners[i]), (u8)(1 << (i % 3)));
	EXPECT_EQ(table.get(v3s16(1, 0, 0)), 0);
	EXPECT_EQ(table.clear(v3s16(5, 5, 5), F::SENT), 0);
}

} // namespace

// mayHave() may only say "no" where the table has nothing: a wrong "no"
// would lose a block's resend. Through growth, removal, rebuilds that drop
// positions and a table emptied again, over many regions on both sides of
// zero; once empty, every answer is "no" again (no count leaks).
TEST(BlockStateTable, MayHaveNeverDeniesAPositionWithFlags)
{
	BlockStateTable table;
	std::map<v3s16, u8> expect;
	std::mt19937 rng(99);
	std::uniform_int_distribution<int> coord(-70, 70), flag(0, 2), op(0, 9);
	const auto check = [&](int step) {
		for (const auto &[p, f] : expect)
			ASSERT_TRUE(table.mayHave(p)) << "step " << step << " at " << p;
	};
	for (int i = 0; i < 80000; i++) {
		const v3s16 p(coord(rng), coord(rng), coord(rng));
		const u8 f = (u8)(1 << flag(rng));
		if (op(rng) < 6) {
			table.set(p, f);
			expect[p] |= f;
		} else {
			table.clear(p, f);
			if (expect.count(p) && !(expect[p] &= ~f))
				expect.erase(p);
		}
		if (i % 20000 == 19999) {
			// A rebuild dropping a half-space, as forgetting far blocks does.
			table.rebuild([](v3s16 q, u8 flags) { return q.X < 0 ? (u8)0 : flags; });
			std::erase_if(expect, [](const auto &e) { return e.first.X < 0; });
		}
		if (i % 4999 == 0)
			check(i);
	}
	check(-1);
	for (const auto &[p, f] : std::map<v3s16, u8>(expect))
		table.clear(p, f);
	ASSERT_EQ(table.size(), 0u);
	for (s16 z = -80; z <= 80; z += 7)
		for (s16 y = -80; y <= 80; y += 7)
			for (s16 x = -80; x <= 80; x += 7)
				ASSERT_FALSE(table.mayHave(v3s16(x, y, z))) << v3s16(x, y, z);
}
