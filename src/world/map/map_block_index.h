// Every loaded block of a map by its block position, in one flat table.
//
// The sectors own the blocks and keep them by height; this index only
// answers "which block is at p" in one probe of a contiguous array. Block
// lookups by position dominate the server's work with many players (each
// occlusion ray, each block chosen for sending), and going through the
// sector's hash table and then the block's cost several dependent cache
// misses per lookup. The sectors tell the index of every block they store
// or give up, so both always hold the same blocks.
//
// Open addressing with linear probing, at most half full; a removal shifts
// the entries after it back, so no tombstones build up. Not thread-safe:
// it follows its map's rule of one thread at a time.
#pragma once

#include <vector>

#include "base/system/types.h"

class MapBlock;

class MapBlockIndex
{
public:
	// The block at p, or null.
	MapBlock *find(v3s16 p) const
	{
		if (m_slots.empty())
			return nullptr;
		const u64 key = keyOf(p);
		for (size_t i = homeOf(key);; i = (i + 1) & m_mask) {
			const Slot &slot = m_slots[i];
			if (!slot.block)
				return nullptr;
			if (slot.key == key)
				return slot.block;
		}
	}

	// While watched, the positions stored since the last take: a caller
	// waiting for some of many blocks to come looks at those that came,
	// not at all it waits for.
	void watchArrivals() { m_arrivals.watch(); }
	// Appends them to out and forgets them; false when more came than
	// the log keeps (nobody took them for long), and the caller must look
	// at everything it waits for.
	bool takeArrivals(std::vector<v3s16> &out) { return m_arrivals.take(out); }
	// The same for the positions whose block left (removed, or replaced
	// by another block): a caller that passes positions because of what
	// their block was learns which blocks are no longer there. False
	// also after clear().
	void watchDepartures() { m_departures.watch(); }
	bool takeDepartures(std::vector<v3s16> &out) { return m_departures.take(out); }
	// The same for the positions whose block may have become made: every
	// block stored, and those made where they were (noteMade). A caller
	// that passes positions because the map held no made block there
	// learns where it may hold one now.
	void watchMade() { m_made.watch(); }
	bool takeMade(std::vector<v3s16> &out) { return m_made.take(out); }
	void noteMade(v3s16 p) { m_made.note(p); }
	// How many times a block has left (removed, replaced, or cleared
	// away), watched or not.
	u64 removals() const { return m_removals; }

	// Stores block under p, replacing what was there.
	void put(v3s16 p, MapBlock *block);
	// Forgets p; nothing happens when it is not there.
	void remove(v3s16 p);
	void clear();

	size_t size() const { return m_count; }

private:
	struct Slot
	{
		u64 key;
		// Null: the slot is free.
		MapBlock *block;
	};

	static u64 keyOf(v3s16 p)
	{
		return (u64)(u16)p.X | ((u64)(u16)p.Y << 16) | ((u64)(u16)p.Z << 32);
	}
	// Fibonacci hashing: the top bits of the product spread neighbouring
	// positions, which differ in few low bits, over the whole table.
	size_t homeOf(u64 key) const
	{
		return (size_t)((key * 0x9E3779B97F4A7C15ull) >> m_shift);
	}
	void grow();

	// Bounded: the blocks of a few seconds of many players walking into
	// new land, or of an unload pass.
	class PositionLog
	{
	public:
		void watch() { m_watched = true; }
		void note(v3s16 p)
		{
			if (!m_watched)
				return;
			if (m_positions.size() < MAX_POSITIONS)
				m_positions.push_back(p);
			else
				m_lost = true;
		}
		void noteLost() { m_lost = m_lost || m_watched; }
		bool take(std::vector<v3s16> &out)
		{
			const bool complete = !m_lost;
			out.insert(out.end(), m_positions.begin(), m_positions.end());
			m_positions.clear();
			m_lost = false;
			return complete;
		}

	private:
		static constexpr size_t MAX_POSITIONS = 65536;
		bool m_watched = false;
		bool m_lost = false;
		std::vector<v3s16> m_positions;
	};

	std::vector<Slot> m_slots;
	size_t m_mask = 0;
	unsigned m_shift = 64;
	size_t m_count = 0;
	u64 m_removals = 0;
	PositionLog m_arrivals;
	PositionLog m_departures;
	PositionLog m_made;
};
