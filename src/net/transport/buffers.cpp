#include "net/transport/buffers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/encoding/serialize.h"
#include "base/system/log.h"
#include "net/transport/errors.h"

namespace con
{

namespace
{

// Offsets of the split header fields in a split body, which starts at its
// type byte, and where its data starts in a whole datagram.
constexpr u32 BODY_SEQNUM_AT = 1;
constexpr u32 BODY_COUNT_AT = 3;
constexpr u32 BODY_NUM_AT = 5;
constexpr u32 BODY_DATA_AT = SPLIT_HEADER_SIZE;
constexpr u32 SPLIT_DATA_AT = BASE_HEADER_SIZE + SPLIT_HEADER_SIZE;

// What a stored chunk and a message record hold beyond their bytes (the
// packet record, its control block, the map node), so that a flood of tiny
// chunks is charged for the memory it really takes.
constexpr u64 CHUNK_OVERHEAD = 160;
constexpr u64 MESSAGE_OVERHEAD = 128;

// timeout * 1.5^n, without a pow() per datagram for the usual small n.
float resend_due(float timeout, u32 resend_count)
{
	static const float factors[] = {1.0f, 1.5f, 2.25f, 3.375f, 5.0625f, 7.59375f,
			11.390625f, 17.0859375f, 25.62890625f, 38.443359375f};
	constexpr u32 n = sizeof(factors) / sizeof(factors[0]);
	if (resend_count < n)
		return timeout * factors[resend_count];
	return timeout * (float)std::pow(1.5, (double)resend_count);
}

void log_duplicate(const char *fmt, u16 seqnum, const BufferedPacket &p)
{
	char buf[200];
	std::snprintf(buf, sizeof(buf), fmt, (int)seqnum, (size_t)p.size(),
			p.address.serializeString().c_str());
	warningstream << buf;
}

} // namespace

// ReliablePacketBuffer

u32 ReliablePacketBuffer::size()
{
	return m_size.load();
}

bool ReliablePacketBuffer::getFirstSeqnum(u16 &result)
{
	const u32 first = m_first.load();
	if (first == FIRST_NONE)
		return false;
	result = (u16)first;
	return true;
}

void ReliablePacketBuffer::noteChange()
{
	// Release stores: readers want a value the list had, not an order
	// with other fields, and a sequentially consistent store is a full
	// fence under the lock the other side waits for.
	m_size.store((u32)m_list.size(), std::memory_order_release);
	m_first.store(m_list.empty() ? FIRST_NONE : (u32)m_list.front().seqnum,
			std::memory_order_release);
}

BufferedPacketPtr ReliablePacketBuffer::popFirst()
{
	std::lock_guard<ShortLock> lock(m_list_mutex);
	if (m_list.empty())
		throw NotFoundException("Buffer is empty");
	BufferedPacketPtr p = std::move(m_list.front().p);
	m_list.pop_front();
	noteChange();
	return p;
}

BufferedPacketPtr ReliablePacketBuffer::popSeqnum(u16 seqnum)
{
	u32 remaining;
	return popSeqnum(seqnum, remaining);
}

BufferedPacketPtr ReliablePacketBuffer::popSeqnum(u16 seqnum, u32 &remaining)
{
	std::lock_guard<ShortLock> lock(m_list_mutex);
	for (auto it = m_list.begin(); it != m_list.end(); ++it) {
		if (it->seqnum == seqnum) {
			BufferedPacketPtr p = std::move(it->p);
			m_list.erase(it);
			noteChange();
			remaining = (u32)m_list.size();
			return p;
		}
	}
	dout_con << "Sequence number: " << seqnum << " not found in reliable buffer" << std::endl;
	throw NotFoundException("seqnum not found in buffer");
}

void ReliablePacketBuffer::popSeqnums(const std::vector<u16> &seqnums,
		std::vector<std::pair<BufferedPacketPtr, u32>> &popped)
{
	std::lock_guard<ShortLock> lock(m_list_mutex);
	for (u16 seqnum : seqnums) {
		// Acknowledgements come mostly in order: the oldest first, taken
		// off the front without the general erase.
		if (!m_list.empty() && m_list.front().seqnum == seqnum) {
			BufferedPacketPtr p = std::move(m_list.front().p);
			m_list.pop_front();
			popped.emplace_back(std::move(p), (u32)m_list.size());
			continue;
		}
		auto it = std::find_if(m_list.begin(), m_list.end(),
				[seqnum](const Kept &k) { return k.seqnum == seqnum; });
		if (it == m_list.end()) {
			popped.emplace_back(nullptr, (u32)m_list.size());
			continue;
		}
		BufferedPacketPtr p = std::move(it->p);
		m_list.erase(it);
		popped.emplace_back(std::move(p), (u32)m_list.size());
	}
	noteChange();
}

const char *ReliablePacketBuffer::rejection(const BufferedPacket &p, u16 next_expected)
{
	if (p.size() < BASE_HEADER_SIZE + RELIABLE_HEADER_SIZE)
		return "Invalid data size for reliable packet";
	if (p.data()[BASE_HEADER_SIZE] != PACKET_TYPE_RELIABLE)
		return "type is not reliable";
	const u16 seqnum = p.getSeqnum();
	if (!seqnum_in_window(seqnum, next_expected))
		return "seqnum is outside of expected window ";
	if (seqnum == next_expected)
		return "seqnum is next expected";
	return nullptr;
}

void ReliablePacketBuffer::insert(BufferedPacketPtr &p, u16 next_expected)
{
	// The datagram's own checks need no lock: only the list is shared.
	if (const char *why = rejection(*p, next_expected)) {
		errorstream << "ReliablePacketBuffer::insert(): " << why << std::endl;
		return;
	}
	std::lock_guard<ShortLock> lock(m_list_mutex);
	insertLocked(p, next_expected);
}

u32 ReliablePacketBuffer::insertAll(std::vector<BufferedPacketPtr> &packets,
		u16 next_expected)
{
	u32 rejected = 0, conflicting = 0;
	const char *first_why = nullptr;
	{
		std::lock_guard<ShortLock> lock(m_list_mutex);
		for (BufferedPacketPtr &p : packets) {
			if (const char *why = rejection(*p, next_expected)) {
				if (rejected++ == 0)
					first_why = why;
				continue;
			}
			try {
				insertLocked(p, next_expected);
			} catch (const IncomingDataCorruption &) {
				conflicting++;
			}
		}
	}
	// Logged without the lock, which the sender and the thread taking
	// acknowledgements wait for.
	if (rejected > 0) {
		errorstream << "ReliablePacketBuffer::insert(): " << first_why << " ("
				<< rejected << " of " << packets.size() << " datagrams)" << std::endl;
	}
	return rejected + conflicting;
}

void ReliablePacketBuffer::insertLocked(BufferedPacketPtr &p, u16 next_expected)
{
	const u16 seqnum = p->getSeqnum();
	const u16 pos = seqnum - next_expected;
	// A sender keeps its datagrams in the order it numbered them: the new
	// one goes last, and the first stays what it was. Looked at like that
	// first, an insert touches only the datagram kept just before it, while
	// the thread taking acknowledgements works at the front.
	if (m_list.empty() || (u16)(m_list.back().seqnum - next_expected) < pos) {
		m_list.push_back({seqnum, p});
		if (m_list.size() == 1)
			noteChange();
		else
			m_size.store((u32)m_list.size(), std::memory_order_release);
		return;
	}
	// Otherwise the list is sorted by position in the window, so the place
	// for the new datagram is found by bisection: a peer that sends a
	// window's worth of datagrams backwards costs no more than one in order.
	auto it = std::partition_point(m_list.begin(), m_list.end(),
			[next_expected, pos](const Kept &k) {
				return (u16)(k.seqnum - next_expected) < pos;
			});

	if (it != m_list.end() && it->seqnum == seqnum) {
		const BufferedPacket &old = *it->p;
		if (old.size() == p->size() && old.address == p->address)
			return; // the same datagram again
		char buf[200];
		std::snprintf(buf, sizeof(buf), "Duplicated seqnum %d non matching packet detected:\n",
				(int)seqnum);
		warningstream << buf;
		log_duplicate("Old: seqnum: %05d size: %04zu, address: %s\n", old.getSeqnum(), old);
		log_duplicate("New: seqnum: %05d size: %04zu, address: %s\n", seqnum, *p);
		throw IncomingDataCorruption("duplicated packet isn't same as original one");
	}
	m_list.insert(it, Kept{seqnum, p});
	noteChange();
}

void ReliablePacketBuffer::incrementTimeouts(float dtime)
{
	std::lock_guard<ShortLock> lock(m_list_mutex);
	for (Kept &k : m_list) {
		const BufferedPacketPtr &p = k.p;
		p->time += dtime;
		p->totaltime += dtime;
	}
}

std::vector<ConstSharedPtr<BufferedPacket>> ReliablePacketBuffer::getResend(
		float timeout, u32 max_packets)
{
	std::vector<ConstSharedPtr<BufferedPacket>> timed_outs;
	std::lock_guard<ShortLock> lock(m_list_mutex);
	for (Kept &k : m_list) {
		const BufferedPacketPtr &p = k.p;
		if (p->time < resend_due(timeout, p->resend_count))
			continue;
		p->time = 0.0f;
		p->resend_count++;
		timed_outs.push_back(p);
		if (timed_outs.size() >= max_packets)
			break;
	}
	return timed_outs;
}

void ReliablePacketBuffer::fixPeerId(u16 new_id)
{
	std::lock_guard<ShortLock> lock(m_list_mutex);
	for (Kept &k : m_list) {
		const BufferedPacketPtr &p = k.p;
		if (p->size() >= BASE_HEADER_SIZE)
			writeU16(p->data() + 4, new_id);
	}
}

bool ReliablePacketBuffer::anyTotaltimeReached(float timeout)
{
	std::lock_guard<ShortLock> lock(m_list_mutex);
	for (const Kept &k : m_list) {
		const BufferedPacketPtr &p = k.p;
		if (p->totaltime >= timeout)
			return true;
	}
	return false;
}

// SplitBudget

SplitBudget::Take SplitBudget::take(u64 bytes)
{
	if (m_used.load() + bytes > m_limit.load())
		return Take::OverOwn;
	if (m_whole) {
		const Take whole = m_whole->take(bytes);
		if (whole != Take::Taken)
			return Take::OverWhole;
	}
	const u64 now = m_used += bytes;
	if (now > m_peak.load())
		m_peak = now;
	return Take::Taken;
}

u64 SplitBudget::room() const
{
	const u64 used = m_used.load(), limit = m_limit.load();
	const u64 own = used < limit ? limit - used : 0;
	return m_whole ? std::min(own, m_whole->room()) : own;
}

void SplitBudget::give(u64 bytes)
{
	m_used -= bytes;
	if (m_whole)
		m_whole->give(bytes);
}

u64 split_datagram_cost_max(u32 size)
{
	return (u64)size + CHUNK_OVERHEAD + MESSAGE_OVERHEAD;
}

void return_freed_memory()
{
#if defined(__GLIBC__)
	malloc_trim(0);
#endif
}

// PayloadSpares

std::vector<u8> PayloadSpares::take(size_t min_room, size_t max_room)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	for (auto it = m_spares.begin(); it != m_spares.end(); ++it) {
		if (it->capacity() >= min_room && it->capacity() <= max_room) {
			std::vector<u8> b = std::move(*it);
			m_spares.erase(it);
			return b;
		}
	}
	return {};
}

void PayloadSpares::give(std::vector<u8> &&buffer)
{
	if (buffer.capacity() == 0 || buffer.capacity() > KEEP_UP_TO)
		return;
	buffer.clear();
	std::lock_guard<std::mutex> lock(m_mutex);
	if (buffer.capacity() < KEEP_FROM) {
		if (m_small.size() < SMALL_COUNT_MAX)
			m_small.push_back(std::move(buffer));
	} else if (m_spares.size() < COUNT_MAX) {
		m_spares.push_back(std::move(buffer));
	}
}

size_t PayloadSpares::count()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_spares.size();
}

void PayloadSpares::takeSmall(std::vector<std::vector<u8>> &into)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (into.empty()) {
		into.swap(m_small);
		return;
	}
	for (std::vector<u8> &b : m_small)
		into.push_back(std::move(b));
	m_small.clear();
}

size_t PayloadSpares::smallCount()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_small.size();
}

// IncomingSplitBuffer

IncomingSplitBuffer::~IncomingSplitBuffer()
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	while (!m_buf.empty())
		remove(m_buf.begin());
}

void IncomingSplitBuffer::remove(MessageIt it)
{
	if (m_budget)
		m_budget->give(it->second->m_cost);
	if (it->second->room_ahead)
		m_room_ahead_taken = false;
	m_buf.erase(it);
}

void IncomingSplitBuffer::appendInTurn(IncomingSplitPacket &sp, const u8 *payload, u32 size)
{
	std::vector<u8> &v = sp.built.payload;
	const size_t need = v.size() + size;
	if (need > v.capacity()) {
		size_t room;
		const u64 whole = std::min<u64>((u64)sp.chunk_count * size, SPLIT_MESSAGE_MAX);
		if (sp.next_in_order == 0 && !m_room_ahead_taken && whole > need &&
				(!m_budget || whole <= m_budget->room() + sp.m_cost)) {
			// Senders cut a message into chunks of one size (the last one
			// shorter): this is room for all of it, allocated once.
			room = (size_t)whole;
			sp.room_ahead = true;
			m_room_ahead_taken = true;
		} else {
			// Grows no further than what the message is charged, so that
			// memory stays within the budget.
			u64 early_bytes = 0;
			for (const auto &[num, bytes] : sp.early)
				early_bytes += bytes.size() + CHUNK_OVERHEAD;
			const u64 charged = sp.m_cost > MESSAGE_OVERHEAD + early_bytes
					? sp.m_cost - MESSAGE_OVERHEAD - early_bytes : 0;
			room = std::max<size_t>(need, (size_t)std::min<u64>(2 * (u64)v.capacity(),
					m_budget ? charged : SPLIT_MESSAGE_MAX));
		}
		if (v.capacity() == 0 && m_spares && room >= PayloadSpares::KEEP_FROM) {
			std::vector<u8> spare = m_spares->take(room, 2 * room);
			if (spare.capacity() > 0)
				v = std::move(spare);
		}
		v.reserve(room);
	}
	sp.built.append(payload, size);
	sp.next_in_order++;
	while (!sp.early.empty() && sp.early.begin()->first == sp.next_in_order) {
		auto first = sp.early.begin();
		sp.built.append(first->second.data(), (u32)first->second.size());
		sp.early.erase(first);
		sp.next_in_order++;
	}
}

void IncomingSplitBuffer::drop(MessageIt it)
{
	rememberDropped(it->first, (u16)it->second->chunk_count, it->second->reliable);
	remove(it);
}

void IncomingSplitBuffer::rememberDropped(u16 seqnum, u16 chunk_count, bool reliable)
{
	for (auto it = m_dropped.begin(); it != m_dropped.end(); ++it) {
		if (it->seqnum == seqnum) {
			m_dropped.erase(it);
			break;
		}
	}
	if (m_dropped.size() >= DROPPED_SPLITS_REMEMBERED)
		m_dropped.pop_front();
	m_dropped.push_back(DroppedSplit{seqnum, chunk_count, reliable, 0.0f});
}

bool IncomingSplitBuffer::refuseChunkOfDropped(u16 seqnum, u16 chunk_count, u16 chunk_num,
		bool reliable)
{
	for (auto it = m_dropped.begin(); it != m_dropped.end(); ++it) {
		if (it->seqnum != seqnum)
			continue;
		// Reliable chunks come in order, each once: a first chunk, or
		// another count, is a new message under a number used again.
		if (it->chunk_count != chunk_count || (reliable && chunk_num == 0)) {
			m_dropped.erase(it);
			return false;
		}
		if (reliable && chunk_num + 1 == chunk_count)
			m_dropped.erase(it);
		return true;
	}
	return false;
}

void IncomingSplitBuffer::ageDropped(bool reliable, float dtime, float timeout)
{
	for (auto it = m_dropped.begin(); it != m_dropped.end();) {
		if (it->reliable == reliable && (it->age += dtime) >= timeout)
			it = m_dropped.erase(it);
		else
			++it;
	}
}

size_t IncomingSplitBuffer::droppedRemembered()
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	return m_dropped.size();
}

size_t IncomingSplitBuffer::size()
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	return m_buf.size();
}

bool IncomingSplitBuffer::oldestStart(u64 &started)
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	bool found = false;
	for (const auto &[seqnum, sp] : m_buf) {
		if (!found || sp->started < started) {
			started = sp->started;
			found = true;
		}
	}
	return found;
}

u64 IncomingSplitBuffer::dropStartedAt(u64 started)
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	for (auto it = m_buf.begin(); it != m_buf.end(); ++it) {
		if (it->second->started == started) {
			const u64 cost = it->second->m_cost;
			drop(it);
			return cost;
		}
	}
	return 0;
}

void IncomingSplitBuffer::clear()
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	while (!m_buf.empty())
		remove(m_buf.begin());
	m_dropped.clear();
}

Buffer<u8> IncomingSplitBuffer::insert(const BufferedPacketPtr &datagram, bool reliable,
		Result *result)
{
	ReceivedMessage msg;
	if (!insert(datagram, reliable, msg, result))
		return Buffer<u8>();
	return msg.raw();
}

bool IncomingSplitBuffer::insert(const BufferedPacketPtr &datagram, bool reliable,
		ReceivedMessage &msg, Result *result)
{
	if (datagram->size() < SPLIT_DATA_AT) {
		if (result)
			*result = Result::Dropped;
		errorstream << "Invalid data size for split packet" << std::endl;
		return false;
	}
	return insertBody(datagram->data() + BASE_HEADER_SIZE, datagram->size() - BASE_HEADER_SIZE,
			reliable, msg, result);
}

bool IncomingSplitBuffer::insertBody(const u8 *body, u32 body_size, bool reliable,
		ReceivedMessage &msg, Result *result)
{
	Result dummy;
	Result &res = result ? *result : dummy;
	res = Result::Dropped;

	std::lock_guard<std::mutex> lock(m_map_mutex);
	// Sizes and costs are those of the whole datagram.
	const u32 size = body_size + BASE_HEADER_SIZE;
	if (body_size < BODY_DATA_AT) {
		errorstream << "Invalid data size for split packet" << std::endl;
		return false;
	}
	if (body[0] != PACKET_TYPE_SPLIT) {
		errorstream << "IncomingSplitBuffer::insert(): type is not split" << std::endl;
		return false;
	}
	const u16 seqnum = readU16(body + BODY_SEQNUM_AT);
	const u16 chunk_count = readU16(body + BODY_COUNT_AT);
	const u16 chunk_num = readU16(body + BODY_NUM_AT);

	if (chunk_num >= chunk_count) {
		errorstream << "IncomingSplitBuffer::insert(): chunk_num=" << chunk_num
				<< " >= chunk_count=" << chunk_count << std::endl;
		return false;
	}
	if (chunk_count > MAX_SPLIT_CHUNKS) {
		errorstream << "IncomingSplitBuffer::insert(): chunk_count=" << chunk_count
				<< " exceeds the limit" << std::endl;
		return false;
	}

	auto it = m_buf.find(seqnum);
	if (it == m_buf.end() && !m_dropped.empty() &&
			refuseChunkOfDropped(seqnum, chunk_count, chunk_num, reliable))
		return false;
	if (it == m_buf.end()) {
		auto sp = std::make_unique<IncomingSplitPacket>(chunk_count, reliable);
		sp->m_cost = MESSAGE_OVERHEAD;
		static std::atomic<u64> s_next_start{1};
		sp->started = s_next_start++;
		if (m_budget) {
			const SplitBudget::Take t = m_budget->take(sp->m_cost);
			if (t != SplitBudget::Take::Taken) {
				res = t == SplitBudget::Take::OverOwn ? Result::PeerLimit : Result::WholeLimit;
				if (chunk_count > 1)
					rememberDropped(seqnum, chunk_count, reliable);
				return false;
			}
		}
		it = m_buf.emplace(seqnum, std::move(sp)).first;
	}
	IncomingSplitPacket &sp = *it->second;

	if (sp.chunk_count != chunk_count) {
		errorstream << "IncomingSplitBuffer::insert(): chunk_count=" << chunk_count
				<< " != sp->chunk_count=" << sp.chunk_count << std::endl;
		return false;
	}
	if (reliable != sp.reliable) {
		derr_con << "Connection: WARNING: reliable=" << reliable
				<< " != sp->reliable=" << sp.reliable << std::endl;
	}

	if (sp.has(chunk_num)) {
		res = Result::Buffered;
		return false;
	}

	const u32 payload = size - SPLIT_DATA_AT;
	if ((u64)sp.m_chunks_size + payload > SPLIT_MESSAGE_MAX) {
		errorstream << "IncomingSplitBuffer::insert(): split payload exceeds the limit"
				<< std::endl;
		drop(it);
		return false;
	}
	const u64 cost = size + CHUNK_OVERHEAD;
	if (m_budget) {
		const SplitBudget::Take t = m_budget->take(cost);
		if (t != SplitBudget::Take::Taken) {
			drop(it);
			res = t == SplitBudget::Take::OverOwn ? Result::PeerLimit : Result::WholeLimit;
			return false;
		}
	}
	sp.m_cost += cost;
	sp.m_chunks_size += payload;
	sp.idle = 0.0f;
	if (chunk_num == sp.next_in_order)
		appendInTurn(sp, body + BODY_DATA_AT, payload);
	else
		sp.early.emplace(chunk_num, std::vector<u8>(body + BODY_DATA_AT, body + body_size));

	if (!sp.allReceived()) {
		res = Result::Buffered;
		return false;
	}
	msg = std::move(sp.built);
	remove(it);
	res = Result::Complete;
	return true;
}

void IncomingSplitBuffer::removeUnreliableTimedOuts(float dtime, float timeout)
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	ageDropped(false, dtime, timeout);
	for (auto it = m_buf.begin(); it != m_buf.end();) {
		IncomingSplitPacket &sp = *it->second;
		if (sp.reliable) {
			++it;
			continue;
		}
		sp.time += dtime;
		if (sp.time < timeout) {
			++it;
			continue;
		}
		dout_con << "NOTE: Removing timed out unreliable split packet" << std::endl;
		auto dead = it++;
		drop(dead);
	}
}

size_t IncomingSplitBuffer::removeStalledReliables(float dtime, float timeout)
{
	std::lock_guard<std::mutex> lock(m_map_mutex);
	ageDropped(true, dtime, timeout);
	size_t removed = 0;
	for (auto it = m_buf.begin(); it != m_buf.end();) {
		IncomingSplitPacket &sp = *it->second;
		if (!sp.reliable) {
			++it;
			continue;
		}
		sp.idle += dtime;
		if (sp.idle < timeout) {
			++it;
			continue;
		}
		auto dead = it++;
		drop(dead);
		removed++;
	}
	return removed;
}

} // namespace con
