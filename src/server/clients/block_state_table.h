// What a client's record knows of each block position (sent, on its way,
// found hidden) in one open-addressed table: block selection asks about
// every position in the view range on every walk, and one probe into a
// flat array is several times cheaper than three lookups in node-based
// trees.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <vector>

#include "base/system/types.h"

class BlockStateTable
{
public:
	enum Flag : u8
	{
		SENT = 1 << 0,
		SENDING = 1 << 1,
		OCCLUDED = 1 << 2,
	};

	// The flags of p; 0 for a position never set.
	u8 get(v3s16 p) const
	{
		const size_t i = find(p);
		return i == k_absent ? 0 : effective(m_slots[i]);
	}
	bool has(v3s16 p, u8 flags) const { return (get(p) & flags) != 0; }

	// False when p certainly has no flags. Answered from a small array of
	// counts per region of blocks that stays in the cache, where get()
	// misses it: a block changed near one player is asked about in every
	// client's record, and most have nothing there.
	bool mayHave(v3s16 p) const { return m_region_counts[region(p)] != 0; }

	// Returns the flags p had.
	u8 set(v3s16 p, u8 flags)
	{
		if (flags == 0)
			return get(p);
		if ((m_count + 1) * 4 > m_slots.size() * 3)
			grow();
		const u64 key = pack(p);
		for (size_t i = home(key);; i = (i + 1) & m_mask) {
			Slot &s = m_slots[i];
			if (s.flags == 0) {
				s.key = key;
				s.flags = flags;
				s.round = m_round;
				m_count++;
				m_region_counts[region(p)]++;
				m_hidden_only += flags == OCCLUDED;
				return 0;
			}
			if (s.key == key) {
				const u8 had = uncount(s);
				s.flags = had | flags;
				s.round = m_round;
				m_hidden_only += s.flags == OCCLUDED;
				return had;
			}
		}
	}

	// Clears the flags of p; returns which of them were set.
	u8 clear(v3s16 p, u8 flags)
	{
		const size_t i = find(p);
		if (i == k_absent)
			return 0;
		Slot &s = m_slots[i];
		const u8 had = uncount(s);
		const u8 left = had & (u8)~flags;
		if (left == 0) {
			erase_at(i);
		} else {
			s.flags = left;
			m_hidden_only += left == OCCLUDED;
		}
		return had & flags;
	}

	// Where any of `from` is set on p, clears `from` and sets `to` in one
	// probe: a block acknowledged goes from on its way to sent without
	// leaving the table and coming back. Returns the flags p had.
	u8 replace(v3s16 p, u8 from, u8 to)
	{
		const size_t i = find(p);
		if (i == k_absent)
			return 0;
		Slot &s = m_slots[i];
		const u8 had = effective(s);
		if (!(had & from))
			return had;
		uncount(s);
		const u8 now = (had & (u8)~from) | to;
		if (now == 0) {
			erase_at(i);
			return had;
		}
		s.flags = now;
		s.round = m_round;
		m_hidden_only += now == OCCLUDED;
		return had;
	}
	// Clears one flag everywhere. The hidden verdicts, dropped whenever
	// the view moves, go at once without touching the table: their round
	// ends, and positions left with nothing else are reused or dropped
	// later, in bulk.
	void clearAll(u8 flag)
	{
		if (flag != OCCLUDED || m_round == UINT8_MAX) {
			rebuild([flag](v3s16, u8 flags) { return (u8)(flags & ~flag); });
			if (flag & OCCLUDED)
				m_round = 0;
			return;
		}
		m_round++;
		m_dead += m_hidden_only;
		m_hidden_only = 0;
		if (m_dead * 2 > m_count)
			rebuild([](v3s16, u8 flags) { return flags; });
	}

	// Replaces every position's flags by keep(position, flags); positions
	// left without flags go. The table shrinks back when most have gone.
	template <typename Keep>
	void rebuild(Keep keep)
	{
		if (m_count == 0)
			return;
		std::vector<Slot> old;
		old.swap(m_slots);
		size_t kept = 0;
		for (Slot &s : old) {
			if (s.flags) {
				s.flags = effective(s);
				if (s.flags)
					s.flags = keep(unpack(s.key), s.flags);
				kept += s.flags != 0;
			}
		}
		size_t n = old.size();
		while (n > 1024 && kept * 4 < n)
			n /= 2;
		refill(old, n);
	}

	// Positions with flags.
	size_t size() const { return m_count - m_dead; }
	size_t capacity() const { return m_slots.size(); }

private:
	// Eight bytes: a record of a player's whole view range stays small.
	struct Slot
	{
		u64 key : 48 = 0;
		u64 flags : 8 = 0;
		// The round of hidden verdicts the OCCLUDED flag belongs to.
		u64 round : 8 = 0;
	};

	static constexpr size_t k_absent = SIZE_MAX;

	// The slot holding p, or k_absent.
	size_t find(v3s16 p) const
	{
		if (m_slots.empty())
			return k_absent;
		const u64 key = pack(p);
		for (size_t i = home(key);; i = (i + 1) & m_mask) {
			const Slot &s = m_slots[i];
			if (s.flags == 0)
				return k_absent;
			if (s.key == key)
				return i;
		}
	}

	// The flags of a slot in use, without a hidden verdict of an ended
	// round.
	u8 effective(const Slot &s) const
	{
		const u8 f = (u8)s.flags;
		return (f & OCCLUDED) && s.round != m_round ? (u8)(f & ~OCCLUDED) : f;
	}
	// A slot's flags, taken out of the counts of dead and hidden-only
	// slots before they change.
	u8 uncount(const Slot &s)
	{
		const u8 had = effective(s);
		if (had == 0)
			m_dead--;
		else if (had == OCCLUDED)
			m_hidden_only--;
		return had;
	}

	static u64 pack(v3s16 p)
	{
		return (u64)(u16)p.X | ((u64)(u16)p.Y << 16) | ((u64)(u16)p.Z << 32);
	}
	static v3s16 unpack(u64 key)
	{
		return v3s16((s16)(u16)key, (s16)(u16)(key >> 16), (s16)(u16)(key >> 32));
	}
	size_t home(u64 key) const
	{
		// The neighbours of a position differ in few low bits: mix them all
		// over the word before taking the table's bits.
		key *= 0x9E3779B97F4A7C15ull;
		return (size_t)(key >> 32) & m_mask;
	}

	void insert_new(u64 key, u8 flags)
	{
		size_t i = home(key);
		while (m_slots[i].flags != 0)
			i = (i + 1) & m_mask;
		m_slots[i].key = key;
		m_slots[i].flags = flags;
		m_slots[i].round = m_round;
		m_count++;
		m_hidden_only += flags == OCCLUDED;
		m_region_counts[region(unpack(key))]++;
	}

	// A new array of n slots with the slots of old whose flags are set
	// (already without ended verdicts).
	void refill(const std::vector<Slot> &old, size_t n)
	{
		m_slots.assign(n, Slot{});
		m_mask = n - 1;
		m_count = 0;
		m_dead = 0;
		m_hidden_only = 0;
		m_region_counts.fill(0);
		for (const Slot &s : old)
			if (s.flags)
				insert_new(s.key, (u8)s.flags);
	}

	// Linear probing without tombstones: later members of the run move back
	// into the gap when their home lies at or before it.
	void erase_at(size_t gap)
	{
		m_region_counts[region(unpack(m_slots[gap].key))]--;
		m_slots[gap] = Slot{};
		m_count--;
		for (size_t i = (gap + 1) & m_mask; m_slots[i].flags != 0; i = (i + 1) & m_mask) {
			const size_t h = home(m_slots[i].key);
			const bool movable = gap <= i ? (h <= gap || h > i) : (h <= gap && h > i);
			if (movable) {
				m_slots[gap] = m_slots[i];
				m_slots[i] = Slot{};
				gap = i;
			}
		}
	}

	// Full: the dead slots go first, and the array doubles only when the
	// live ones need it.
	void grow()
	{
		std::vector<Slot> old;
		old.swap(m_slots);
		size_t live = 0;
		for (Slot &s : old) {
			if (s.flags) {
				s.flags = effective(s);
				live += s.flags != 0;
			}
		}
		size_t n = old.empty() ? 1024 : old.size();
		if ((live + 1) * 2 > n)
			n *= 2;
		refill(old, n);
	}

	// Regions of 16 blocks a side, hashed onto the counts: a player's view
	// range covers a few dozen, so a far block rarely shares a count with
	// one the record holds (and then get() answers).
	static constexpr size_t REGION_COUNTS = 512;
	static size_t region(v3s16 p)
	{
		const u32 x = (u16)(p.X >> 4), y = (u16)(p.Y >> 4), z = (u16)(p.Z >> 4);
		return (size_t)((x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u)) %
				REGION_COUNTS;
	}

	std::vector<Slot> m_slots;
	size_t m_mask = 0;
	// Slots in use, dead ones (a hidden verdict of an ended round and
	// nothing else) among them.
	size_t m_count = 0;
	size_t m_dead = 0;
	// Slots whose only flag is a hidden verdict of this round: dead once it
	// ends.
	size_t m_hidden_only = 0;
	u8 m_round = 0;
	// Slots in use in each region (see mayHave).
	std::array<u32, REGION_COUNTS> m_region_counts{};
};
