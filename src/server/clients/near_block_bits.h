// One bit for each position near a client's centre block, in a cube that
// wraps around: block selection keeps what it learnt of the positions
// around the centre in a few of these (sent or on their way, what the
// record's table holds, made by the map) and asks them first about every
// position it looks at. The record's own table and the map's index are
// spread over hundreds of KiB and nearly every probe into them is a cache
// miss, while a cube (4 KiB for the usual send distances) stays in the
// cache through a client's walk; most positions a walk looks at after its
// centre moves were looked at from the centre before. A bit clear means
// nothing is known: ask the table or the map.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/system/types.h"

class NearBlockBits
{
public:
	// Positions up to reach blocks from the centre on every axis are
	// kept. Beyond 31 blocks nothing is kept (the cube would grow past
	// 32 KiB per client) and every answer is "ask the record".
	explicit NearBlockBits(s16 reach)
	{
		if (reach < 0 || reach > 31)
			return;
		m_reach = reach;
		m_shift = 2 * reach + 1 <= 32 ? 5 : 6;
		m_words.assign(((size_t)1 << (3 * m_shift)) / 64, 0);
	}

	bool has(v3s16 p) const
	{
		if (!near(p))
			return false;
		const size_t i = index(p);
		return (m_words[i / 64] >> (i % 64)) & 1;
	}
	// False when p is beyond reach and nothing was kept.
	bool set(v3s16 p)
	{
		if (!near(p))
			return false;
		const size_t i = index(p);
		m_words[i / 64] |= (u64)1 << (i % 64);
		return true;
	}
	// Whether p is within reach: a bit there is kept.
	bool covers(v3s16 p) const { return near(p); }
	void clear(v3s16 p)
	{
		if (near(p)) {
			const size_t i = index(p);
			m_words[i / 64] &= ~((u64)1 << (i % 64));
		}
	}
	void clearAll() { std::fill(m_words.begin(), m_words.end(), 0); }

	// The centre moved: the positions that come within reach share their
	// bits with positions that left, so those bits go; the rest stay.
	void moveCentre(v3s16 centre)
	{
		if (m_words.empty())
			return;
		const v3s16 from = m_centre;
		m_centre = centre;
		const s32 width = 2 * m_reach + 1;
		const s32 moved[3] = {centre.X - from.X, centre.Y - from.Y, centre.Z - from.Z};
		if (std::abs(moved[0]) >= width || std::abs(moved[1]) >= width ||
				std::abs(moved[2]) >= width) {
			clearAll();
			return;
		}
		const s32 new_lo[3] = {centre.X - m_reach, centre.Y - m_reach, centre.Z - m_reach};
		// The coordinates on each axis that are new: a slab at the leading
		// side of the cube.
		const auto slab = [&](int axis, auto &&clear) {
			const s32 m = moved[axis];
			const s32 first = m > 0 ? new_lo[axis] + width - m : new_lo[axis];
			for (s32 c = first; c < first + std::abs(m); c++)
				clear((u32)c & mask());
		};
		// Rows run along X: a plane of one X holds a bit or two of every
		// word, so the planes of all new X go in one pass.
		u64 x_bits = 0;
		slab(0, [&](u32 x) {
			for (u32 r = 0; r < 64; r += side())
				x_bits |= (u64)1 << (r + x);
		});
		if (x_bits != 0)
			for (u64 &w : m_words)
				w &= ~x_bits;
		// A plane of one Y is a row of bits for each Z.
		slab(1, [&](u32 y) {
			for (u32 z = 0; z < side(); z++)
				clearRow(((size_t)y << m_shift) | ((size_t)z << (2 * m_shift)));
		});
		// A plane of one Z is a run of whole words.
		slab(2, [&](u32 z) {
			const size_t first = ((size_t)z << (2 * m_shift)) / 64;
			std::fill_n(m_words.begin() + first, ((size_t)1 << (2 * m_shift)) / 64, 0);
		});
	}

private:
	u32 mask() const { return ((u32)1 << m_shift) - 1; }
	bool near(v3s16 p) const
	{
		return !m_words.empty() && std::abs(p.X - m_centre.X) <= m_reach &&
				std::abs(p.Y - m_centre.Y) <= m_reach && std::abs(p.Z - m_centre.Z) <= m_reach;
	}
	// X varies fastest.
	size_t index(v3s16 p) const
	{
		const u32 m = mask();
		return (size_t)((u32)p.X & m) | ((size_t)((u32)p.Y & m) << m_shift) |
				((size_t)((u32)p.Z & m) << (2 * m_shift));
	}
	u32 side() const { return (u32)1 << m_shift; }
	// The side() bits from index first on, first a multiple of side().
	void clearRow(size_t first)
	{
		const u64 row = side() == 64 ? ~(u64)0 : (((u64)1 << side()) - 1) << (first % 64);
		m_words[first / 64] &= ~row;
	}

	std::vector<u64> m_words;
	v3s16 m_centre;
	s16 m_reach = 0;
	u32 m_shift = 5;
};
