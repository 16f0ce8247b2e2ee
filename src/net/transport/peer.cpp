#include "net/transport/peer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/con_log.h"
#include "net/transport/connection.h"

namespace con
{

namespace
{

// Running averages of the round trip and its jitter. The weights are the
// classic ones for smoothed round-trip times: a new sample moves the round
// trip by 1/8 and the jitter by 1/4 of its distance, so a lasting change
// shows within a few dozen samples while single outliers hardly count.
constexpr float RTT_AVG_WEIGHT = 1.0f / 8.0f;
constexpr float JITTER_AVG_WEIGHT = 1.0f / 4.0f;

float blend(float avg, float sample, float weight)
{
	if (avg < 0.0f)
		return sample;
	return avg + (sample - avg) * weight;
}

constexpr float PING_INTERVAL = 5.0f;
constexpr float RESEND_TIMEOUT_MIN = 0.1f;
constexpr float RESEND_TIMEOUT_MAX = 2.0f;
constexpr float TIMEOUT_STEP_MAX = 0.1f;

} // namespace

// Channel

u16 Channel::readNextIncomingSeqNum()
{
	return next_incoming_seqnum.load(std::memory_order_relaxed);
}

u16 Channel::incNextIncomingSeqNum()
{
	// One thread at a time takes datagrams (it holds the receive role), so
	// the number needs no lock of its own: it took two per datagram.
	const u16 n = next_incoming_seqnum.load(std::memory_order_relaxed);
	next_incoming_seqnum.store((u16)(n + 1), std::memory_order_relaxed);
	return n;
}

u16 Channel::readOutgoingSequenceNumber()
{
	return next_outgoing_seqnum.load();
}

u16 Channel::getOutgoingSequenceNumber(bool &successful)
{
	// Without the channel's lock: numbers are only taken under the peer's
	// send lock, and the window and the oldest number in flight are read
	// as they stand. The thread taking acknowledgements holds the channel's
	// lock for whole bursts, and the sender asked for it with every
	// datagram.
	successful = false;
	const u16 n = next_outgoing_seqnum;
	u16 oldest;
	if (outgoing_reliables_sent.getFirstSeqnum(oldest)) {
		const u16 in_flight = n - oldest;
		if (in_flight > window_size.load())
			return 0;
	}
	successful = true;
	// Only ever written under the peer's send lock: a release store, not
	// the full fence of a sequentially consistent one, once per datagram.
	next_outgoing_seqnum.store((u16)(n + 1), std::memory_order_release);
	return n;
}

bool Channel::takeSequenceNumbers(u32 count, u32 limit, u16 &first)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	const u16 n = next_outgoing_seqnum;
	u16 oldest = n;
	outgoing_reliables_sent.getFirstSeqnum(oldest);
	if ((u32)(u16)(n - oldest) + count > limit)
		return false;
	first = n;
	next_outgoing_seqnum.store((u16)(n + count));
	return true;
}

void Channel::restoreOutgoingSequenceNumber(u16 first)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	next_outgoing_seqnum.store(first);
}

u16 Channel::readNextSplitSeqNum()
{
	return next_split_seqnum.load();
}

void Channel::setNextSplitSeqNum(u16 seqnum)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	next_split_seqnum.store(seqnum);
}

void Channel::UpdateBytesSent(u32 bytes, u32 packets)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	bytes_acked += bytes;
	acked_count += packets;
}

void Channel::UpdateBytesReceived(u32 bytes)
{
	bytes_received.fetch_add(bytes, std::memory_order_relaxed);
}

void Channel::UpdateBytesLost(u32 bytes)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	bytes_lost += bytes;
}

void Channel::UpdatePacketLossCounter(u32 count)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	loss_count += count;
	if (count > 0)
		loss_seen = true;
}

void Channel::UpdatePacketTooLateCounter()
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	too_late_count++;
	loss_seen = true;
}

bool Channel::growOnAcknowledgement(u32 in_flight)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	return growLocked(in_flight);
}

bool Channel::growLocked(u32 in_flight)
{
	const u16 window = window_size.load();
	if (window >= MAX_RELIABLE_WINDOW_SIZE || (in_flight + 1) * 2 < window)
		return false;
	if (loss_seen && ++acks_toward_growth < window)
		return false;
	acks_toward_growth = 0;
	// Under the channel's lock; readers without it take any value it had.
	window_size.store((u16)(window + 1), std::memory_order_release);
	return true;
}

u16 Channel::noteAcknowledged(u32 bytes, u32 in_flight)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	bytes_acked += bytes;
	acked_count++;
	growLocked(in_flight);
	return window_size.load();
}

bool Channel::noteAcknowledgedAll(const std::vector<Acknowledged> &acks)
{
	if (acks.empty())
		return false;
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	bool refill = false;
	for (const Acknowledged &a : acks) {
		bytes_acked += a.bytes;
		acked_count++;
		growLocked(a.in_flight);
		// At most half, not exactly half: the window widening on the way
		// down moves its half by one every other acknowledgement, and an
		// in-flight count that steps past it would leave the backlog
		// until the last datagram in flight was acknowledged, the wire
		// empty meanwhile.
		refill |= a.in_flight <= window_size.load() / 2u;
	}
	return refill;
}

void Channel::UpdateTimers(float dtime)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	rate_timer += dtime;
	loss_timer += dtime;

	if (loss_timer > 1.0f) {
		loss_timer -= 1.0f;
		const u32 lost = loss_count + too_late_count;
		const u32 acked = acked_count;
		const u32 bytes = bytes_acked;
		loss_count = 0;
		too_late_count = 0;
		acked_count = 0;

		if (acked > 0 && lost >= acked) {
			// Shrink on heavy loss, never below the minimum.
			window_size.store(std::max<u16>(window_size.load(),
					MIN_RELIABLE_WINDOW_SIZE + RELIABLE_WINDOW_STEP) - RELIABLE_WINDOW_STEP);
		} else if (bytes > (u32)window_size.load() * 256) {
			// Grow only when the window is really being filled.
			window_size.store((u16)std::min<u32>((u32)window_size.load() + RELIABLE_WINDOW_STEP,
					MAX_RELIABLE_WINDOW_SIZE));
		}
	}

	if (rate_timer > 10.0f) {
		cur_kbps_sent = bytes_acked / rate_timer / 1024.0f;
		cur_kbps_lost = bytes_lost / rate_timer / 1024.0f;
		const u32 received = bytes_received.exchange(0, std::memory_order_relaxed);
		cur_kbps_received = received / rate_timer / 1024.0f;
		bytes_acked = 0;
		bytes_lost = 0;
		rate_timer = 0.0f;

		rate_samples = std::min<u32>(rate_samples + 1, 10);
		const float f = (float)(rate_samples - 1) / (float)rate_samples;
		avg_kbps_sent = cur_kbps_sent * (1.0f - f) + avg_kbps_sent * f;
		avg_kbps_lost = cur_kbps_lost * (1.0f - f) + avg_kbps_lost * f;
		avg_kbps_received = cur_kbps_received * (1.0f - f) + avg_kbps_received * f;
	}
}

u16 Channel::getWindowSize()
{
	return window_size.load();
}

void Channel::setWindowSize(u16 size)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	window_size.store(size);
}

float Channel::getRateStat(rate_stat_type type)
{
	std::lock_guard<std::mutex> lock(m_channel_mutex);
	switch (type) {
	case CUR_KBPS_SENT:
		return cur_kbps_sent;
	case AVG_KBPS_SENT:
		return avg_kbps_sent;
	case CUR_KBPS_RECEIVED:
		return cur_kbps_received;
	case AVG_KBPS_RECEIVED:
		return avg_kbps_received;
	case CUR_KBPS_LOST:
		return cur_kbps_lost;
	case AVG_KBPS_LOST:
		return avg_kbps_lost;
	}
	return -1.0f;
}

// Peer

Peer::RttStats::RttStats() : min_rtt(FLT_MAX), min_jitter(FLT_MAX) {}

Peer::Peer(session_t id, const Address &address_, PeerOwner *connection) :
	IPeer(id),
	m_connection(connection),
	address(address_),
	m_last_timeout_check(porting::getTimeMs())
{}

Peer::~Peer()
{
	FATAL_ERROR_IF((m_holds.load() & ~HOLDS_DROPPED) != 0, "Reference counting failure");
}

std::string Peer::desc() const
{
	return m_connection ? m_connection->getDesc() : std::string("con(?)");
}

Buffer<u8> Peer::addSplitPacket(u8 channel, BufferedPacketPtr &toadd, bool reliable)
{
	FATAL_ERROR("unimplemented in abstract class");
}

bool Peer::IncUseCount()
{
	u32 holds = m_holds.load();
	do {
		if (holds & HOLDS_DROPPED)
			return false;
	} while (!m_holds.compare_exchange_weak(holds, holds + 1));
	return true;
}

void Peer::DecUseCount()
{
	const u32 before = m_holds.fetch_sub(1);
	const u32 holders = before & ~HOLDS_DROPPED;
	sanity_check(holders > 0);
	// Out of the table and no holder left: nobody else can reach it.
	if (before == (HOLDS_DROPPED | 1))
		delete this;
}

void Peer::Drop()
{
	m_pending_deletion.store(true);
	// From here no new holder comes; the last one deletes, or this.
	if (m_holds.fetch_or(HOLDS_DROPPED) == 0)
		delete this;
}

// The flags and the time-out counter are read and written for every
// datagram, by the threads that take and send them: atomics, so that these
// looks do not take the peer's lock from under the others.

bool Peer::isPendingDeletion()
{
	return m_pending_deletion.load();
}

bool Peer::isHalfOpen()
{
	return m_half_open.load();
}

void Peer::SetFullyOpen()
{
	// Called for every datagram: a store is a full fence and takes the
	// line from the threads reading it, so it is written only when it
	// changes (it never goes back to half-open).
	if (m_half_open.load())
		m_half_open.store(false);
}

void Peer::ResetTimeout()
{
	// As above. A reset skipped because the counter reads 0 is the same
	// as one made just then, before any later step of isTimedOut.
	if (m_timeout_counter.load() != 0.0f)
		m_timeout_counter.store(0.0f);
}

bool Peer::isTimedOut(float timeout, std::string &reason)
{
	std::lock_guard<std::mutex> lock(m_peer_mutex);
	const u64 now = porting::getTimeMs();
	const float elapsed = (float)(now - m_last_timeout_check) / 1000.0f;
	m_last_timeout_check = now;
	// A thread that stalled for a long time must not time out every peer
	// at once: each call counts for at most a tenth of a second. A reset
	// from a datagram that comes meanwhile is never overwritten.
	const float step = std::clamp(elapsed, 0.0f, TIMEOUT_STEP_MAX);
	float counter = m_timeout_counter.load();
	while (!m_timeout_counter.compare_exchange_weak(counter, counter + step)) {
	}
	if (counter + step > timeout) {
		reason = "timeout counter";
		return true;
	}
	return false;
}

float Peer::getStat(rtt_stat_type type) const
{
	switch (type) {
	case MIN_RTT:
		return m_rtt.min_rtt;
	case MAX_RTT:
		return m_rtt.max_rtt;
	case AVG_RTT:
		return m_rtt.avg_rtt;
	case MIN_JITTER:
		return m_rtt.min_jitter;
	case MAX_JITTER:
		return m_rtt.max_jitter;
	case AVG_JITTER:
		return m_rtt.avg_jitter;
	}
	return -1.0f;
}

// UDPPeer

UDPPeer::UDPPeer(session_t id, const Address &address, PeerOwner *connection,
		SplitBudget *whole, u64 allowance) :
	Peer(id, address, connection),
	m_split_budget(allowance, whole)
{
	PayloadSpares *spares = connection ? connection->payloadSpares() : nullptr;
	for (Channel &c : channels) {
		c.incoming_splits.setBudget(&m_split_budget);
		c.incoming_splits.setSpares(spares);
	}
}

UDPPeer::~UDPPeer()
{
	// Below this the allocator's own reuse is enough; above it, a peer that
	// hoarded would leave the process at its peak size.
	constexpr u64 RETURN_MEMORY_FROM = 1024 * 1024;
	if (m_split_budget.peak() < RETURN_MEMORY_FROM)
		return;
	for (Channel &c : channels)
		c.incoming_splits.clear();
	return_freed_memory();
}

u64 UDPPeer::dropOldestSplit()
{
	int oldest_channel = -1;
	u64 oldest = 0;
	for (int i = 0; i < CHANNEL_COUNT; ++i) {
		u64 started;
		if (channels[i].incoming_splits.oldestStart(started) &&
				(oldest_channel < 0 || started < oldest)) {
			oldest = started;
			oldest_channel = i;
		}
	}
	if (oldest_channel < 0)
		return 0;
	const u64 freed = channels[oldest_channel].incoming_splits.dropStartedAt(oldest);
	if (freed > 0 && !m_split_drop_logged) {
		m_split_drop_logged = true;
		warningstream << desc() << " Peer " << id << " (" << address.serializeString()
				<< ") holds the most unfinished split data of all peers while their "
				"total is at its limit: its oldest unfinished messages are dropped"
				<< std::endl;
	}
	return freed;
}

bool UDPPeer::isTimedOut(float timeout, std::string &reason)
{
	if (Peer::isTimedOut(timeout, reason))
		return true;

	std::lock_guard<std::mutex> lock(m_peer_mutex);
	for (int i = 0; i < CHANNEL_COUNT; ++i) {
		if (channels[i].outgoing_reliables_sent.anyTotaltimeReached(timeout)) {
			reason = "outgoing reliables channel=" + std::to_string(i);
			return true;
		}
	}
	return false;
}

u16 UDPPeer::getNextSplitSequenceNumber(u8 channel)
{
	sanity_check(channel < CHANNEL_COUNT);
	return channels[channel].readNextSplitSeqNum();
}

void UDPPeer::setNextSplitSequenceNumber(u8 channel, u16 seqnum)
{
	sanity_check(channel < CHANNEL_COUNT);
	channels[channel].setNextSplitSeqNum(seqnum);
}

Buffer<u8> UDPPeer::addSplitPacket(u8 channel, BufferedPacketPtr &toadd, bool reliable)
{
	ReceivedMessage msg;
	if (!addSplitPacket(channel, toadd, reliable, msg))
		return Buffer<u8>();
	return msg.raw();
}

bool UDPPeer::addSplitPacket(u8 channel, BufferedPacketPtr &toadd, bool reliable,
		ReceivedMessage &msg)
{
	sanity_check(channel < CHANNEL_COUNT);
	IncomingSplitBuffer::Result result;
	const bool complete = channels[channel].incoming_splits.insert(toadd, reliable, msg,
			&result);
	noteSplitResult(result);
	return complete;
}

bool UDPPeer::addSplitBody(u8 channel, const u8 *body, u32 size, bool reliable,
		ReceivedMessage &msg)
{
	sanity_check(channel < CHANNEL_COUNT);
	IncomingSplitBuffer::Result result;
	const bool complete = channels[channel].incoming_splits.insertBody(body, size, reliable,
			msg, &result);
	noteSplitResult(result);
	return complete;
}

void UDPPeer::noteSplitResult(IncomingSplitBuffer::Result result)
{
	if (result == IncomingSplitBuffer::Result::PeerLimit) {
		errorstream << desc() << " Peer " << id << " (" << address.serializeString()
				<< ") holds more than " << m_split_budget.limit()
				<< " bytes of unfinished split packets; message dropped, "
				"disconnecting" << std::endl;
		m_split_limit_exceeded = true;
	} else if (result == IncomingSplitBuffer::Result::WholeLimit && !m_split_drop_logged) {
		m_split_drop_logged = true;
		warningstream << desc() << " Peer " << id << " (" << address.serializeString()
				<< "): a split message was dropped, all peers together hold as much "
				"unfinished split data as the connection allows" << std::endl;
	}
}

bool UDPPeer::Ping(float dtime, SharedBuffer<u8> &data)
{
	m_ping_timer += dtime;
	if (isHalfOpen())
		return false;
	if (m_ping_timer < PING_INTERVAL)
		return false;
	sanity_check(data.getSize() >= 2);
	data[0] = PACKET_TYPE_CONTROL;
	data[1] = CONTROLTYPE_PING;
	m_ping_timer = 0.0f;
	return true;
}

void UDPPeer::reportRTT(float rtt)
{
	reportRTTs(&rtt, 1);
}

void UDPPeer::reportRTTs(const float *rtts, size_t n)
{
	// The profiler's graph sums what it is given between two frames: one
	// addition of the burst's sums comes to the same, without a lookup by
	// name under the profiler's lock for every acknowledgement.
	float graph_rtt = 0.0f, graph_jitter = 0.0f;
	bool graphed = false, changed = false;
	// Only this thread writes the figures: worked on in registers and
	// stored once for the burst, where each acknowledgement stored two to
	// six of them with a full fence each.
	const auto relaxed = std::memory_order_relaxed;
	float min_rtt = m_rtt.min_rtt.load(relaxed), max_rtt = m_rtt.max_rtt.load(relaxed);
	float avg_rtt = m_rtt.avg_rtt.load(relaxed);
	float min_jitter = m_rtt.min_jitter.load(relaxed);
	float max_jitter = m_rtt.max_jitter.load(relaxed);
	float avg_jitter = m_rtt.avg_jitter.load(relaxed);
	for (size_t i = 0; i < n; ++i) {
		const float rtt = rtts[i];
		if (rtt < 0.0f)
			continue;
		changed = true;
		if (m_last_rtt <= 0.0f) {
			m_last_rtt = rtt;
			continue;
		}
		if (rtt < min_rtt)
			min_rtt = rtt;
		if (rtt >= max_rtt)
			max_rtt = rtt;
		avg_rtt = blend(avg_rtt, rtt, RTT_AVG_WEIGHT);

		const float jitter = std::fabs(rtt - m_last_rtt);
		if (jitter < min_jitter)
			min_jitter = jitter;
		if (jitter >= max_jitter)
			max_jitter = jitter;
		avg_jitter = blend(avg_jitter, jitter, JITTER_AVG_WEIGHT);

		graph_rtt += rtt * 1000.0f;
		graph_jitter += jitter * 1000.0f;
		graphed = true;
		m_last_rtt = rtt;
	}
	if (graphed) {
		m_rtt.min_rtt.store(min_rtt, relaxed);
		m_rtt.max_rtt.store(max_rtt, relaxed);
		m_rtt.avg_rtt.store(avg_rtt, relaxed);
		m_rtt.min_jitter.store(min_jitter, relaxed);
		m_rtt.max_jitter.store(max_jitter, relaxed);
		m_rtt.avg_jitter.store(avg_jitter, relaxed);
	}
	if (graphed && g_profiler) {
		g_profiler->graphAdd("network RTT [ms]", graph_rtt);
		g_profiler->graphAdd("network jitter [ms]", graph_jitter);
	}

	const float avg = avg_rtt;
	if (!changed || avg < 0.0f)
		return;
	const float timeout = std::clamp(avg * 2.0f, RESEND_TIMEOUT_MIN, RESEND_TIMEOUT_MAX);
	const float old = m_resend_timeout.exchange(timeout);
	if (std::fabs(timeout - old) >= 0.001f && trace_enabled()) {
		dout_con << desc() << " set resend timeout " << timeout << " (rtt=" << avg
				<< ") for peer id: " << id << std::endl;
	}
}

float UDPPeer::getResendTimeout()
{
	return m_resend_timeout.load();
}

bool UDPPeer::mustQueueReliable(Channel &chan, u32 size)
{
	const u32 window = chan.getWindowSize();
	if (chan.queued_commands.empty() && chan.queued_reliables.size() + 1 < window / 2) {
		if (trace_enabled()) {
			dout_con << desc() << " processing reliable command for peer id: " << id
					<< " data size: " << size << std::endl;
		}
		return false;
	}
	if (trace_enabled()) {
		dout_con << desc() << " Queueing reliable command for peer id: " << id
				<< " data size: " << size << std::endl;
	}
	if (chan.queued_commands.size() + 1 >= window / 2) {
		derr_con << desc() << "Possible packet stall to peer id: " << id
				<< " queued_commands=" << chan.queued_commands.size() << std::endl;
	}
	return true;
}

void UDPPeer::PutReliableSendCommand(ConnectionCommandPtr &c, unsigned int max_packet_size)
{
	if (m_pending_disconnect)
		return;
	Channel &chan = channels[c->channelnum];
	if (mustQueueReliable(chan, (u32)c->data.getSize()) ||
			!processReliableSendCommand(c, max_packet_size))
		chan.queued_commands.push_back(c);
}

void UDPPeer::PutReliableSend(u8 channelnum, const NetworkPacket &pkt, u32 max_packet_size)
{
	if (m_pending_disconnect)
		return;
	Channel &chan = channels[channelnum];
	// The raw form: the command id, then the payload (nothing for id 0).
	u8 head[2];
	MessageBytes bytes;
	if (pkt.getCommand() != 0) {
		writeU16(head, pkt.getCommand());
		const std::string_view payload = pkt.getPayloadNoCopy();
		bytes = MessageBytes{head, 2, (const u8 *)payload.data(), (u32)payload.size()};
	}
	if (!mustQueueReliable(chan, bytes.size()) &&
			processReliableSend(channelnum, bytes, false, max_packet_size))
		return;
	// Only a message that has to wait is copied out of the caller's packet.
	chan.queued_commands.push_back(ConnectionCommand::send(id, channelnum, &pkt, true));
}

bool UDPPeer::processReliableSendCommand(ConnectionCommandPtr &c, u32 max_packet_size)
{
	return processReliableSend(c->channelnum,
			MessageBytes{c->data.data(), (u32)c->data.getSize()}, c->raw, max_packet_size);
}

bool UDPPeer::processReliableSend(u8 channelnum, const MessageBytes &bytes, bool raw,
		u32 max_packet_size)
{
	if (m_pending_disconnect)
		return true;

	Channel &chan = channels[channelnum];
	const u32 chunksize_max = max_packet_size - BASE_HEADER_SIZE - RELIABLE_HEADER_SIZE;
	const u32 size = bytes.size();

	// Every body of a message must fit in the receiver's window at once.
	// A message that cannot is refused here rather than by the process.
	const u32 bodies = raw ? 1 : message_body_count(size, max_packet_size, true);
	if (bodies > MAX_RELIABLE_BODIES) {
		errorstream << desc() << " Reliable message of " << size << " bytes to peer id "
				<< id << " needs " << bodies << " packets, more than "
				<< MAX_RELIABLE_BODIES << "; not sent" << std::endl;
		return true;
	}

	// A message whose numbers the window cannot grant now is not framed:
	// each attempt (the owner's send, then every pass of the send thread
	// until room comes) framed all of it, 64 KiB copied into 133 datagrams,
	// took a split number and threw both away.
	if (!numbersAvailable(chan, bodies)) {
		if (trace_enabled()) {
			dout_con << desc() << " Windowsize exceeded on reliable sending " << size
					<< " bytes (" << bodies << " packets), packets queued: "
					<< chan.outgoing_reliables_sent.size() << std::endl;
		}
		return false;
	}

	const u32 protocol_id = m_connection ? m_connection->GetProtocolID() : PROTOCOL_ID;
	const session_t own_id = m_connection ? m_connection->GetPeerID() : PEER_ID_INEXISTENT;

	// Each datagram is framed once, whole; its number is written in when
	// the window grants it.
	std::vector<BufferedPacketPtr> datagrams;
	datagrams.reserve(bodies);
	u16 split_seqnum = chan.readNextSplitSeqNum();
	const u16 split_before = split_seqnum;
	makeReliableDatagrams(address, bytes, raw, chunksize_max, split_seqnum, protocol_id,
			own_id, channelnum, datagrams);
	// Only a split message takes a number; the channel's lock is taken
	// per message, and the window's below only for a message of several
	// datagrams, as a window holds one at least.
	if (!raw && split_seqnum != split_before)
		chan.setNextSplitSeqNum(split_seqnum);
	sanity_check(datagrams.size() < 0x8000);

	// A message larger than the window would only get its numbers once
	// everything before it is acknowledged, a stop of one round trip per
	// message. It is numbered against what the receiver accepts instead;
	// sending still keeps to the window.
	u16 first_large = 0;
	if (datagrams.size() > 1 && datagrams.size() > chan.getWindowSize() &&
			datagrams.size() <= LARGE_MESSAGE_SPAN &&
			chan.takeSequenceNumbers((u32)datagrams.size(), LARGE_MESSAGE_SPAN,
					first_large)) {
		u16 seqnum = first_large;
		for (BufferedPacketPtr &p : datagrams) {
			sanity_check(chan.queued_reliables.size() < 0xFFFF);
			setReliableSeqnum(*p, seqnum++);
			chan.queued_reliables.push(std::move(p));
		}
		return true;
	}

	u16 first_seqnum = 0;
	size_t numbered = 0;
	for (BufferedPacketPtr &p : datagrams) {
		bool have_seqnum = false;
		const u16 seqnum = chan.getOutgoingSequenceNumber(have_seqnum);
		if (!have_seqnum)
			break;
		if (numbered == 0)
			first_seqnum = seqnum;
		setReliableSeqnum(*p, seqnum);
		numbered++;
	}

	if (numbered == 0) {
		if (trace_enabled())
			dout_con << desc() << " No sequence numbers available!" << std::endl;
		return false;
	}

	if (numbered == datagrams.size()) {
		for (BufferedPacketPtr &p : datagrams) {
			sanity_check(chan.queued_reliables.size() < 0xFFFF);
			chan.queued_reliables.push(std::move(p));
		}
		return true;
	}

	// All or nothing: the numbers go back, the command waits whole.
	chan.restoreOutgoingSequenceNumber(first_seqnum);
	if (trace_enabled()) {
		dout_con << desc() << " Windowsize exceeded on reliable sending " << size
				<< " bytes" << std::endl
				<< "\t\tinitial_sequence_number: " << first_seqnum << std::endl
				<< "\t\tgot at most            : " << numbered << " packets"
				<< std::endl
				<< "\t\tpackets queued         : " << chan.outgoing_reliables_sent.size()
				<< std::endl;
	}
	return false;
}

bool UDPPeer::numbersAvailable(Channel &chan, u32 bodies)
{
	// What the numbering below asks, read once: with nothing in flight
	// every number is granted; a message larger than the window takes its
	// numbers at once within what the receiver accepts; otherwise its last
	// datagram must still fall within the window.
	u16 oldest;
	if (!chan.outgoing_reliables_sent.getFirstSeqnum(oldest))
		return true;
	const u32 in_flight = (u16)(chan.readOutgoingSequenceNumber() - oldest);
	const u32 window = chan.getWindowSize();
	if (bodies > 1 && bodies > window && bodies <= LARGE_MESSAGE_SPAN &&
			in_flight + bodies <= LARGE_MESSAGE_SPAN)
		return true;
	return in_flight + bodies - 1 <= window;
}

void UDPPeer::RunCommandQueues(u32 max_packet_size, u32 maxtransfer)
{
	for (Channel &chan : channels) {
		if (chan.queued_commands.empty() || chan.queued_reliables.size() >= maxtransfer)
			continue;
		ConnectionCommandPtr c = chan.queued_commands.front();
		if (trace_enabled())
			dout_con << desc() << " processing queued reliable command " << std::endl;
		if (processReliableSendCommand(c, max_packet_size)) {
			chan.queued_commands.pop_front();
		} else if (trace_enabled()) {
			dout_con << desc() << " Failed to queue packets for peer_id: " << id
					<< ", delaying sending of " << c->data.getSize() << " bytes"
					<< std::endl;
		}
	}
}

// PeerHelper

PeerHelper &PeerHelper::operator=(PeerHelper &&other) noexcept
{
	if (this != &other) {
		release();
		m_peer = other.m_peer;
		other.m_peer = nullptr;
	}
	return *this;
}

PeerHelper &PeerHelper::operator=(Peer *peer)
{
	release();
	if (peer && peer->IncUseCount())
		m_peer = peer;
	return *this;
}

void PeerHelper::release()
{
	if (m_peer) {
		Peer *p = m_peer;
		m_peer = nullptr;
		p->DecUseCount();
	}
}

} // namespace con
