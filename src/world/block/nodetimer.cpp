#include "world/block/nodetimer.h"

#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/block/node_in_block.h"

namespace
{

// Bytes of one stored timer: position, timeout and elapsed time.
constexpr u8 NODETIMER_ENTRY_SIZE = 10;
// The list header of map format 24 says whether timers follow.
constexpr u8 NODETIMER_LIST_VERSION_24 = 1;

void warn_ignored(const char *what, v3s16 p)
{
	warningstream << "NodeTimerList::deSerialize(): " << what << "(" << p.X << ","
			<< p.Y << "," << p.Z << "): Ignoring." << std::endl;
}

} // namespace

void NodeTimerList::insert(const NodeTimer &timer)
{
	const f64 expiry = m_time + (f64)(timer.timeout - timer.elapsed);
	// A multimap inserts after the entries of an equal key, so timers that
	// expire together run in the order they were set.
	const auto it = m_timers.emplace(expiry, timer);
	m_timer_index.emplace(timer.position, it);
	if (m_next_trigger_time == -1.0 || m_next_trigger_time > expiry)
		m_next_trigger_time = expiry;
}

void NodeTimerList::remove(v3s16 p)
{
	const auto found = m_timer_index.find(p);
	if (found == m_timer_index.end())
		return;
	const f64 expiry = found->second->first;
	m_timers.erase(found->second);
	m_timer_index.erase(found);
	if (expiry == m_next_trigger_time)
		updateNextTriggerTime();
}

NodeTimer NodeTimerList::get(v3s16 p) const
{
	const auto found = m_timer_index.find(p);
	if (found == m_timer_index.end())
		return NodeTimer(0.0f, 0.0f, p);
	NodeTimer t = found->second->second;
	t.elapsed = (f32)(m_time - found->second->first + t.timeout);
	return t;
}

void NodeTimerList::clear()
{
	m_timers.clear();
	m_timer_index.clear();
	m_next_trigger_time = -1.0;
}

std::vector<NodeTimer> NodeTimerList::step(f32 dtime)
{
	std::vector<NodeTimer> expired;
	m_time += dtime;
	if (m_next_trigger_time == -1.0 || m_time < m_next_trigger_time)
		return expired;

	auto it = m_timers.begin();
	for (; it != m_timers.end() && it->first <= m_time; ++it) {
		NodeTimer t = it->second;
		t.elapsed = elapsedAt(it->first, t.timeout);
		expired.push_back(t);
		m_timer_index.erase(t.position);
	}
	m_timers.erase(m_timers.begin(), it);
	updateNextTriggerTime();
	return expired;
}

void NodeTimerList::serialize(std::ostream &os, u8 version) const
{
	if (version == 24) {
		if (m_timers.empty()) {
			writeU8(os, 0);
			return;
		}
		writeU8(os, NODETIMER_LIST_VERSION_24);
	} else if (version > 24) {
		writeU8(os, NODETIMER_ENTRY_SIZE);
	}
	// At most 4096 positions in a block, so the count always fits.
	writeU16(os, (u16)m_timers.size());
	for (const auto &[expiry, t] : m_timers) {
		writeU16(os, pack_node_in_block(t.position));
		// Milliseconds, truncated; values beyond the s32 range (and NaN)
		// clamp instead of converting undefinedly.
		writeF1000(os, t.timeout);
		writeF1000(os, elapsedAt(expiry, t.timeout));
	}
}

void NodeTimerList::deSerialize(std::istream &is, u8 version)
{
	clear();

	if (version == 24) {
		const u8 list_version = readU8(is);
		if (list_version == 0)
			return;
		if (list_version > NODETIMER_LIST_VERSION_24)
			throw SerializationError("unsupported NodeTimerList version");
	} else if (version > 24) {
		if (readU8(is) != NODETIMER_ENTRY_SIZE)
			throw SerializationError("unsupported NodeTimer data length");
	}

	const u16 count = readU16(is);
	for (u16 i = 0; i < count; i++) {
		const u16 packed = readU16(is);
		const v3s16 p = unpack_node_in_block(packed);
		const f32 timeout = readF1000(is);
		const f32 elapsed = readF1000(is);

		// The packed z is not masked: a stored z above 15 lies outside the
		// block, where no node could ever run the timer.
		if (timeout <= 0.0f || p.Z > 15) {
			warn_ignored("invalid data at position", p);
			continue;
		}
		if (m_timer_index.find(p) != m_timer_index.end()) {
			warn_ignored("already set data at position", p);
			continue;
		}
		insert(NodeTimer(timeout, elapsed, p));
	}
}
