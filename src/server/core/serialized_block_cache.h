// The network bytes of map blocks, kept across server steps: a block that
// many clients need is serialised and compressed once per change of the
// block, not once per client or per step. An entry is current while its
// block keeps the change stamp it was made under; the least recently used
// entries go first once the bytes held pass the bound.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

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
	struct Entry
	{
		u64 key;
		u64 stamp;
		Bytes data;
	};
	using List = std::list<Entry>;

	static u64 posKey(v3s16 pos)
	{
		return (u64)(u16)pos.X | ((u64)(u16)pos.Y << 16) | ((u64)(u16)pos.Z << 32);
	}
	static u64 makeKey(v3s16 pos, u8 ver) { return posKey(pos) | ((u64)ver << 48); }
	static constexpr u64 POS_MASK = ((u64)1 << 48) - 1;
	// Formats past 31 share the last bit; invalidate() asks only for
	// those the server writes.
	static u32 formatBit(u8 ver) { return (u32)1 << (ver < 31 ? ver : 31); }
	void eraseLocked(List::iterator it);

	const size_t m_max_bytes;
	mutable std::mutex m_mutex;
	// Most recently used first.
	List m_lru;
	std::unordered_map<u64, List::iterator> m_index;
	// The formats kept of each position, a bit each: every change of a
	// block invalidates it, mostly with nothing kept, and one lookup here
	// answers that instead of one per format.
	std::unordered_map<u64, u32> m_formats_at;
	size_t m_bytes = 0;
	u64 m_hits = 0;
	u64 m_misses = 0;
};
