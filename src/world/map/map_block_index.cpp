#include "world/map/map_block_index.h"

namespace
{

// Slots of a new table: enough for the blocks around one player.
constexpr unsigned FIRST_BITS = 10;

} // namespace

void MapBlockIndex::put(v3s16 p, MapBlock *block)
{
	if (!block) {
		remove(p);
		return;
	}
	if ((m_count + 1) * 2 > m_slots.size())
		grow();
	m_arrivals.note(p);
	m_made.note(p);
	const u64 key = keyOf(p);
	for (size_t i = homeOf(key);; i = (i + 1) & m_mask) {
		Slot &slot = m_slots[i];
		if (!slot.block) {
			slot = {key, block};
			m_count++;
			return;
		}
		if (slot.key == key) {
			if (slot.block != block) {
				m_departures.note(p);
				m_removals++;
			}
			slot.block = block;
			return;
		}
	}
}

void MapBlockIndex::remove(v3s16 p)
{
	if (m_slots.empty())
		return;
	const u64 key = keyOf(p);
	size_t hole = homeOf(key);
	while (true) {
		const Slot &slot = m_slots[hole];
		if (!slot.block)
			return;
		if (slot.key == key)
			break;
		hole = (hole + 1) & m_mask;
	}
	m_departures.note(p);
	m_removals++;
	// Moves back every later entry of the run that the hole would hide
	// from its home slot.
	for (size_t next = (hole + 1) & m_mask; m_slots[next].block; next = (next + 1) & m_mask) {
		const size_t home = homeOf(m_slots[next].key);
		const bool home_after_hole = hole <= next ? (hole < home && home <= next)
				: (hole < home || home <= next);
		if (home_after_hole)
			continue;
		m_slots[hole] = m_slots[next];
		hole = next;
	}
	m_slots[hole].block = nullptr;
	m_count--;
}

void MapBlockIndex::clear()
{
	if (m_count > 0) {
		m_departures.noteLost();
		m_removals += m_count;
	}
	m_slots.clear();
	m_mask = 0;
	m_shift = 64;
	m_count = 0;
}

void MapBlockIndex::grow()
{
	const unsigned bits = m_slots.empty() ? FIRST_BITS : 65 - m_shift;
	std::vector<Slot> old;
	old.swap(m_slots);
	m_slots.assign((size_t)1 << bits, Slot{0, nullptr});
	m_mask = m_slots.size() - 1;
	m_shift = 64 - bits;
	for (const Slot &slot : old) {
		if (!slot.block)
			continue;
		for (size_t i = homeOf(slot.key);; i = (i + 1) & m_mask) {
			if (!m_slots[i].block) {
				m_slots[i] = slot;
				break;
			}
		}
	}
}
