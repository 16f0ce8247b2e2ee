#include "server/core/serialized_block_cache.h"

#include <iterator>

#include "world/block/mapblock.h"

SerializedBlockCache::Bytes SerializedBlockCache::get(MapBlock *block, u8 ver,
		const std::function<std::string()> &make)
{
	if (Bytes kept = find(block, ver))
		return kept;
	// Made without the lock: compression is the slow part, and a second
	// thread making the same bytes only wastes its own time.
	const u64 stamp = block->getChangeStamp();
	Bytes data = std::make_shared<const std::string>(make());
	store(block, ver, stamp, data);
	return data;
}

SerializedBlockCache::Bytes SerializedBlockCache::find(MapBlock *block, u8 ver)
{
	const u64 key = makeKey(block->getBlockPos(), ver);
	const u64 stamp = block->getChangeStamp();
	std::lock_guard<std::mutex> lock(m_mutex);
	auto it = m_index.find(key);
	if (it != m_index.end()) {
		if (it->second->stamp == stamp) {
			m_lru.splice(m_lru.begin(), m_lru, it->second);
			m_hits++;
			return it->second->data;
		}
		eraseLocked(it->second);
	}
	m_misses++;
	return nullptr;
}

void SerializedBlockCache::store(MapBlock *block, u8 ver, u64 stamp, const Bytes &data)
{
	// Larger than the bound: handed out, never kept.
	if (!data || data->size() > m_max_bytes)
		return;
	const u64 key = makeKey(block->getBlockPos(), ver);
	std::lock_guard<std::mutex> lock(m_mutex);
	auto it = m_index.find(key);
	if (it != m_index.end())
		eraseLocked(it->second);
	m_lru.push_front(Entry{key, stamp, data});
	m_index[key] = m_lru.begin();
	m_formats_at[key & POS_MASK] |= formatBit(ver);
	m_bytes += data->size();
	while (m_bytes > m_max_bytes)
		eraseLocked(std::prev(m_lru.end()));
}

void SerializedBlockCache::eraseLocked(List::iterator it)
{
	m_bytes -= it->data->size();
	auto formats = m_formats_at.find(it->key & POS_MASK);
	if (formats != m_formats_at.end()) {
		formats->second &= ~formatBit((u8)(it->key >> 48));
		if (formats->second == 0)
			m_formats_at.erase(formats);
	}
	m_index.erase(it->key);
	m_lru.erase(it);
}

void SerializedBlockCache::invalidate(v3s16 pos)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	auto formats = m_formats_at.find(posKey(pos));
	if (formats == m_formats_at.end())
		return;
	const u32 held = formats->second;
	for (u16 ver = 0; ver <= SER_FMT_VER_HIGHEST_WRITE; ver++) {
		if (!(held & formatBit((u8)ver)))
			continue;
		auto it = m_index.find(makeKey(pos, (u8)ver));
		if (it != m_index.end())
			eraseLocked(it->second);
	}
}

void SerializedBlockCache::clear()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_lru.clear();
	m_index.clear();
	m_formats_at.clear();
	m_bytes = 0;
}

size_t SerializedBlockCache::bytes() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_bytes;
}

size_t SerializedBlockCache::entries() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_index.size();
}

u64 SerializedBlockCache::hits() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_hits;
}

u64 SerializedBlockCache::misses() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_misses;
}
