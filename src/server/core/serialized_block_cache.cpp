#include "server/core/serialized_block_cache.h"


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
	const v3s16 pos = block->getBlockPos();
	const u64 stamp = block->getChangeStamp();
	std::lock_guard<std::mutex> lock(m_mutex);
	const u32 e = findLocked(pos, ver);
	if (e != NONE) {
		if (m_entries[e].stamp == stamp) {
			unlinkRecency(e);
			pushNewest(e);
			m_hits++;
			return m_entries[e].data;
		}
		eraseLocked(e);
	}
	m_misses++;
	return nullptr;
}

void SerializedBlockCache::store(MapBlock *block, u8 ver, u64 stamp, const Bytes &data)
{
	// Larger than the bound: handed out, never kept.
	if (!data || data->size() > m_max_bytes)
		return;
	const v3s16 pos = block->getBlockPos();
	std::lock_guard<std::mutex> lock(m_mutex);
	if (const u32 old = findLocked(pos, ver); old != NONE)
		eraseLocked(old);
	if ((m_positions + 1) * 2 > m_slots.size())
		growIndex();

	u32 e;
	if (!m_free.empty()) {
		e = m_free.back();
		m_free.pop_back();
	} else {
		e = (u32)m_entries.size();
		m_entries.emplace_back();
	}
	Entry &entry = m_entries[e];
	entry.stamp = stamp;
	entry.data = data;
	entry.pos = pos;
	entry.ver = ver;
	pushNewest(e);

	const u64 pos_key = posKey(pos);
	size_t i = homeOf(pos_key);
	while (m_slots[i].first != NONE && m_slots[i].pos_key != pos_key)
		i = (i + 1) & m_mask;
	if (m_slots[i].first == NONE) {
		m_slots[i].pos_key = pos_key;
		m_positions++;
	}
	entry.next_format = m_slots[i].first;
	m_slots[i].first = e;
	m_count++;
	m_bytes += data->size();
	while (m_bytes > m_max_bytes)
		eraseLocked(m_oldest);
}

size_t SerializedBlockCache::findSlot(u64 pos_key) const
{
	if (m_slots.empty())
		return SIZE_MAX;
	for (size_t i = homeOf(pos_key);; i = (i + 1) & m_mask) {
		if (m_slots[i].first == NONE)
			return SIZE_MAX;
		if (m_slots[i].pos_key == pos_key)
			return i;
	}
}

u32 SerializedBlockCache::findLocked(v3s16 pos, u8 ver) const
{
	const size_t slot = findSlot(posKey(pos));
	if (slot == SIZE_MAX)
		return NONE;
	for (u32 e = m_slots[slot].first; e != NONE; e = m_entries[e].next_format)
		if (m_entries[e].ver == ver)
			return e;
	return NONE;
}

void SerializedBlockCache::unlinkRecency(u32 e)
{
	Entry &entry = m_entries[e];
	if (entry.newer != NONE)
		m_entries[entry.newer].older = entry.older;
	else
		m_newest = entry.older;
	if (entry.older != NONE)
		m_entries[entry.older].newer = entry.newer;
	else
		m_oldest = entry.newer;
	entry.older = entry.newer = NONE;
}

void SerializedBlockCache::pushNewest(u32 e)
{
	Entry &entry = m_entries[e];
	entry.newer = NONE;
	entry.older = m_newest;
	if (m_newest != NONE)
		m_entries[m_newest].newer = e;
	else
		m_oldest = e;
	m_newest = e;
}

void SerializedBlockCache::eraseLocked(u32 e)
{
	Entry &entry = m_entries[e];
	const size_t slot = findSlot(posKey(entry.pos));
	if (slot != SIZE_MAX) {
		u32 *link = &m_slots[slot].first;
		while (*link != NONE && *link != e)
			link = &m_entries[*link].next_format;
		if (*link == e)
			*link = entry.next_format;
		if (m_slots[slot].first == NONE)
			removeSlot(slot);
	}
	unlinkRecency(e);
	m_bytes -= entry.data->size();
	entry.data.reset();
	entry.next_format = NONE;
	m_free.push_back(e);
	m_count--;
}

void SerializedBlockCache::removeSlot(size_t hole)
{
	m_positions--;
	// Moves back every later slot of the run that the hole would hide from
	// its home.
	for (size_t next = (hole + 1) & m_mask; m_slots[next].first != NONE;
			next = (next + 1) & m_mask) {
		const size_t home = homeOf(m_slots[next].pos_key);
		const bool home_after_hole = hole <= next ? (hole < home && home <= next)
				: (hole < home || home <= next);
		if (home_after_hole)
			continue;
		m_slots[hole] = m_slots[next];
		hole = next;
	}
	m_slots[hole] = Slot{};
}

void SerializedBlockCache::growIndex()
{
	std::vector<Slot> old;
	old.swap(m_slots);
	const size_t n = old.empty() ? 1024 : old.size() * 2;
	m_slots.assign(n, Slot{});
	m_mask = n - 1;
	for (const Slot &slot : old) {
		if (slot.first == NONE)
			continue;
		size_t i = homeOf(slot.pos_key);
		while (m_slots[i].first != NONE)
			i = (i + 1) & m_mask;
		m_slots[i] = slot;
	}
}

void SerializedBlockCache::invalidate(v3s16 pos)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	// A position keeps its slot while it has entries.
	for (size_t slot; (slot = findSlot(posKey(pos))) != SIZE_MAX;)
		eraseLocked(m_slots[slot].first);
}

void SerializedBlockCache::clear()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_entries.clear();
	m_free.clear();
	m_newest = m_oldest = NONE;
	m_count = 0;
	m_slots.clear();
	m_mask = 0;
	m_positions = 0;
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
	return m_count;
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
