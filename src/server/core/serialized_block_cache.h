// The network bytes of map blocks, kept across server steps: a block that
// many clients need is serialised and compressed once per change of the
// block, not once per client or per step. An entry is current while its
// block keeps the change stamp it was made under; the least recently used
// entries go first once the bytes held pass the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/system/types.h"

class MapBlock;

class SerializedBlockCache
{
public:
	// 32 MiB: the compressed bytes of some ten thousand typical blocks,
	// more than two hundred players in one area ask for at once.
	static constexpr size_t DEFAULT_MAX_BYTES = 32u << 20;

	explicit SerializedBlockCache(size_t max_bytes = DEFAULT_MAX_BYTES) :
			m_max_bytes(max_bytes)
	{
	}

	using Bytes = std::shared_ptr<const std::string>;

	// The bytes of the block in format ver, made by make() when none are
	// kept for the block's current state. A result larger than the bound
	// is handed back without being kept.
	Bytes get(MapBlock *block, u8 ver, const std::function<std::string()> &make);

	// The two halves of get(), for bytes made elsewhere: find() answers
	// null (a miss) when nothing current is kept; store() keeps bytes made
	// from the block while it had the change stamp given, read before they
	// were made, so bytes of a state already gone are never taken for
	// current.
	Bytes find(MapBlock *block, u8 ver);
	void store(MapBlock *block, u8 ver, u64 stamp, const Bytes &data);

	// Drops what is kept of the block at pos, in every format.
	void invalidate(v3s16 pos);
	void clear();

	size_t bytes() const;
	size_t entries() const;
	size_t maxBytes() const { return m_max_bytes; }
	u64 hits() const;
	u64 misses() const;

private:
	// In flat arrays: at two hundred players the cache is asked about
	// every block sent and drops about as many as it keeps, and a lookup
	// through node-based maps and a list cost a cache miss per node and an
	// allocation per entry, a few per cent of the server step.
	static constexpr u32 NONE = UINT32_MAX;
	struct Entry
	{
		u64 stamp = 0;
		Bytes data;
		v3s16 pos;
		u8 ver = 0;
		// The recency list, newest first.
		u32 older = NONE;
		u32 newer = NONE;
		// The next entry of the same position (another format).
		u32 next_format = NONE;
	};
	// A position and the first of its entries; NONE: the slot is free.
	struct Slot
	{
		u64 pos_key = 0;
		u32 first = NONE;
	};

	static u64 posKey(v3s16 pos)
	{
		return (u64)(u16)pos.X | ((u64)(u16)pos.Y << 16) | ((u64)(u16)pos.Z << 32);
	}
	size_t homeOf(u64 pos_key) const
	{
		return (size_t)((pos_key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
	}
	// The slot of pos, or SIZE_MAX.
	size_t findSlot(u64 pos_key) const;
	// The entry of pos in format ver, or NONE.
	u32 findLocked(v3s16 pos, u8 ver) const;
	void eraseLocked(u32 e);
	void removeSlot(size_t slot);
	void growIndex();
	void unlinkRecency(u32 e);
	void pushNewest(u32 e);

	const size_t m_max_bytes;
	mutable std::mutex m_mutex;
	std::vector<Entry> m_entries;
	std::vector<u32> m_free;
	u32 m_newest = NONE;
	u32 m_oldest = NONE;
	size_t m_count = 0;
	// Open addressing with linear probing, at most half full; a removal
	// shifts the slots after it back.
	std::vector<Slot> m_slots;
	size_t m_mask = 0;
	size_t m_positions = 0;
	size_t m_bytes = 0;
	u64 m_hits = 0;
	u64 m_misses = 0;
};
