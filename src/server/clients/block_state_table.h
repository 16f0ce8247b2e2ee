// What a client's record knows of each block position (sent, on its way,
// found hidden) in one open-addressed table: block selection asks about
// every position in the view range on every walk, and one probe into a
// flat array is several times cheaper than three lookups in node-based
// trees.
#pragma once

#include <array>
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
		if (m_slots.empty())
			return 0;
		const u64 key = pack(p);
		for (size_t i = home(key);; i = (i + 1) & m_mask) {
			const Slot &s = m_slots[i];
			if (s.flags == 0)
				return 0;
			if (s.key == key)
				return s.flags;
		}
	}
	bool has(v3s16 p, u8 flags) const { return (get(p) & flags) != 0; }

	// False when p certainly has no flags. Answered from a small array of
	// counts per region of blocks that stays in the cache, where get()
	// misses it: a block changed near one player is asked about in every
	// client's record, and most have nothing there.
	bool mayHave(v3s16 p) const { return m_region_counts[region(p)] != 0; }

	void set(v3s16 p, u8 flags)
	{
		if (flags == 0)
			return;
		if ((m_count + 1) * 4 > m_slots.size() * 3)
			grow();
		const u64 key = pack(p);
		for (size_t i = home(key);; i = (i + 1) & m_mask) {
			Slot &s = m_slots[i];
			if (s.flags == 0) {
				s.key = key;
				s.flags = flags;
				m_count++;
				m_region_counts[region(p)]++;
				return;
			}
			if (s.key == key) {
				s.flags |= flags;
				return;
			}
		}
	}

	// Clears the flags of p; returns which of them were set.
	u8 clear(v3s16 p, u8 flags)
	{
		if (m_slots.empty())
			return 0;
		const u64 key = pack(p);
		for (size_t i = home(key);; i = (i + 1) & m_mask) {
			Slot &s = m_slots[i];
			if (s.flags == 0)
				return 0;
			if (s.key != key)
				continue;
			const u8 had = s.flags & flags;
			s.flags = s.flags & (u8)~flags;
			if (s.flags == 0)
				erase_at(i);
			return had;
		}
	}

	// Clears one flag everywhere (the hidden verdicts when the view moves).
	void clearAll(u8 flag)
	{
		rebuild([flag](v3s16, u8 flags) { return (u8)(flags & ~flag); });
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
				s.flags = keep(unpack(s.key), s.flags);
				kept += s.flags != 0;
			}
		}
		size_t n = old.size();
		while (n > 1024 && kept * 4 < n)
			n /= 2;
		m_slots.assign(n, Slot{});
		m_mask = n - 1;
		m_count = 0;
		m_region_counts.fill(0);
		for (const Slot &s : old)
			if (s.flags)
				insert_new(s.key, s.flags);
	}

	size_t size() const { return m_count; }
	size_t capacity() const { return m_slots.size(); }

private:
	// Eight bytes: a record of a player's whole view range stays small.
	struct Slot
	{
		u64 key : 48 = 0;
		u64 flags : 8 = 0;
	};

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
		m_count++;
		m_region_counts[region(unpack(key))]++;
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

	void grow()
	{
		std::vector<Slot> old;
		old.swap(m_slots);
		const size_t n = old.empty() ? 1024 : old.size() * 2;
		m_slots.assign(n, Slot{});
		m_mask = n - 1;
		m_count = 0;
		m_region_counts.fill(0);
		for (const Slot &s : old)
			if (s.flags)
				insert_new(s.key, s.flags);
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
	size_t m_count = 0;
	// Positions with flags in each region (see mayHave).
	std::array<u32, REGION_COUNTS> m_region_counts{};
};
