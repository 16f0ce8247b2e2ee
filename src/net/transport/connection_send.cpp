#include "net/transport/connection_send.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "base/text/string.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/con_log.h"
#include "net/transport/connection.h"
#include "net/transport/errors.h"

namespace con
{

namespace
{

constexpr u32 PACKETS_PER_ITERATION_DEFAULT = 1024;
constexpr u32 PACKETS_PER_ITERATION_MAX = 65535;

// A half-open peer is given a quarter of the time-out, but never less.
constexpr float HALF_OPEN_TIMEOUT_FACTOR = 0.25f;
constexpr float HALF_OPEN_TIMEOUT_MIN_S = 5.0f;

// A forced resend of the first unacknowledged datagram is refused once
// that datagram has been resent this often.
constexpr u32 RESEND_ONE_MAX_COUNT = 7;

const u8 DISCO_BODY[2] = {PACKET_TYPE_CONTROL, CONTROLTYPE_DISCO};

// A half-open peer's greeting (its id) is resent this often at most: a
// client whose greeting was lost would otherwise wait until its half-open
// peer times out, while a forged address gets only a few small datagrams.
constexpr u32 HALF_OPEN_GREETING_RESENDS = 5;

// Whether a kept reliable datagram is the one that tells a peer its id.
bool is_peer_id_greeting(const BufferedPacket &p)
{
	constexpr u32 inner = BASE_HEADER_SIZE + RELIABLE_HEADER_SIZE;
	return p.size() >= inner + 2 && p.data()[BASE_HEADER_SIZE] == PACKET_TYPE_RELIABLE &&
			p.data()[inner] == PACKET_TYPE_CONTROL &&
			p.data()[inner + 1] == CONTROLTYPE_SET_PEER_ID;
}

// The arrays of a batched send, kept from batch to batch: one set per
// thread, since the owner's thread (direct sends) and the send thread
// (other peers) may send at the same time.
struct SendBatchArrays
{
	std::vector<BufferedPacketPtr> packets;
	std::vector<const BufferedPacket *> pointers;
	std::vector<Address> to;
	std::vector<const u8 *> data;
	std::vector<int> sizes;
};
thread_local SendBatchArrays t_batch;

// Whether any channel of the peer has numbered datagrams or commands
// waiting, as last refreshed under its send lock.
bool has_backlog(UDPPeer &udp)
{
	for (const Channel &chan : udp.channels) {
		if (chan.backlog.load(std::memory_order_acquire))
			return true;
	}
	return false;
}

u64 steady_ns()
{
	return (u64)std::chrono::duration_cast<std::chrono::nanoseconds>(
			std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::string> setting_text(Settings *s, const char *name)
{
	if (!s || !s->exists(name))
		return std::nullopt;
	try {
		return s->get(name);
	} catch (const SettingNotFoundException &) {
		return std::nullopt;
	}
}

} // namespace

u32 peer_packet_quota(u32 budget, u32 active_peers)
{
	if (active_peers == 0)
		return budget;
	return std::max<u32>(1, budget / std::min(active_peers, PEER_SHARES_MAX));
}

ConnectionSendThread::ConnectionSendThread(u32 max_packet_size, float timeout) :
	Thread("ConnectionSend"),
	m_owner_link(std::make_shared<OwnerGatherLink>()),
	m_max_packet_size(max_packet_size),
	m_timeout(timeout)
{
	m_owner_link->thread = this;
	// Without a configuration (tools and tests) the built-in value holds.
	const char *name = "max_packets_per_iteration";
	const std::string default_text = setting_text(Settings::getLayer(SL_BUILTIN), name)
			.value_or(std::to_string(PACKETS_PER_ITERATION_DEFAULT));
	const std::string configured = setting_text(g_settings, name).value_or(default_text);

	m_max_packets_per_iteration = (u32)std::clamp<s32>(leading_s32(configured), 1,
			PACKETS_PER_ITERATION_MAX);
	const u32 default_value = (u32)std::clamp<s32>(leading_s32(default_text), 0,
			PACKETS_PER_ITERATION_MAX);
	if (m_max_packets_per_iteration < default_value) {
		warningstream << "You are running the network code with a non-default configuration "
				"(max_packets_per_iteration=" << m_max_packets_per_iteration
				<< "). This is not recommended in production." << std::endl;
	}
}

namespace
{
// Messages this thread has taken from any connection.
thread_local u64 t_messages_taken = 0;
// The send thread this owner's thread last left gathered datagrams to; the
// plain pointer only tells whether the link is the same as before.
thread_local std::weak_ptr<OwnerGatherLink> t_gathered_for;
thread_local const OwnerGatherLink *t_gathered_for_raw = nullptr;
} // namespace

void note_message_taken()
{
	t_messages_taken++;
}

void flush_owner_gathered()
{
	if (!t_gathered_for_raw)
		return;
	t_gathered_for_raw = nullptr;
	std::shared_ptr<OwnerGatherLink> link = t_gathered_for.lock();
	t_gathered_for.reset();
	if (!link)
		return;
	std::lock_guard<std::mutex> lock(link->lock);
	if (link->thread && link->thread->gatheredCount() > 0)
		link->thread->flushGathered();
}

ConnectionSendThread::~ConnectionSendThread()
{
	detachOwnerLink();
}

void ConnectionSendThread::detachOwnerLink()
{
	std::lock_guard<std::mutex> lock(m_owner_link->lock);
	m_owner_link->thread = nullptr;
}

std::string ConnectionSendThread::desc()
{
	return m_connection ? m_connection->getDesc() : std::string("con(?)");
}

void *ConnectionSendThread::run()
{
	sanity_check(m_connection != nullptr);
	if (trace_enabled())
		dout_con << desc() << "ConnectionSend thread started" << std::endl;

#if defined(__linux__)
	// The waits for an owner's pause are a few microseconds; the default
	// slack would stretch each to fifty.
	prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
#endif
	u64 last_tick = porting::getTimeMs();
	while (!stopRequested() || packetsQueued()) {
		try {
			// A backlog of reliable commands moves one command per channel
			// and pass; while it moves, the next pass follows at once. So
			// does the pass after one that left datagrams waiting for want
			// of quota: the quota shares out a pass, not a time, and
			// datagrams left to the next tick would cap a peer at its share
			// a hundred times a second (a client given a run of blocks
			// then had its object updates wait until they were dropped).
			const bool moving_backlog = m_commands_taken > 0 || m_quota_deferred;
			// While an owner's run of sends is watched, the loop comes
			// back to it at once: the owner does not wake it again.
			const bool watching = m_watching.load();
			const Wake wake = takeWake(moving_backlog || watching ? 0 : SEND_WAIT_MS);
			// Timers, resends and pings run on a tick; the wake-ups in
			// between (commands, room in a window) only move what waits.
			const u64 now = porting::getTimeMs();
			if (now - last_tick < SEND_TICK_MS) {
				if (!moving_backlog && wake != Wake::Work &&
						(wake == Wake::FlushOnly || watching))
					flushWhenOwnerPauses();
				else
					stepBetweenTicks();
				continue;
			}
			last_tick = now;
			stepDue(now);
		} catch (const std::exception &e) {
			const std::string description = debug_describe_exc(e);
			errorstream << "An unhandled exception occurred: " << description << std::endl;
			FATAL_ERROR(description.c_str());
		}
	}
	return nullptr;
}

bool ConnectionSendThread::waitForTrigger(u32 timeout_ms)
{
	return takeWake(timeout_ms) == Wake::FlushOnly;
}

ConnectionSendThread::Wake ConnectionSendThread::takeWake(u32 timeout_ms)
{
	// However many triggers came meanwhile, they make one iteration. A
	// trigger from here on wakes the loop again: its work may come after
	// this iteration looked. Trigger marks its work before it signals, so
	// the mark is seen below or signals anew.
	const bool posted = m_wake.wait(timeout_ms);
	const bool work = m_work_pending.exchange(false);
	if (work)
		return Wake::Work;
	return posted ? Wake::FlushOnly : Wake::None;
}

void ConnectionSendThread::step(float dtime)
{
	m_iteration_packets_left = m_max_packets_per_iteration;
	runTimeouts(dtime, peer_packet_quota(m_iteration_packets_left,
			m_connection->getActiveCount()));
	if (m_iteration_packets_left == 0) {
		warningstream << desc() << " Packet quota used up after re-sending packets, "
				<< "max=" << m_max_packets_per_iteration << std::endl;
	}
	runCommands();
	sendPackets(dtime, peer_packet_quota(m_iteration_packets_left,
			m_connection->getActiveCount()));
	flushGathered();
}

void ConnectionSendThread::markBusy(UDPPeer *udp)
{
	// Looked at before it is written: a busy peer (every send of a run)
	// costs a read, not a locked write to a line the send thread reads.
	// The work is in place already; settleBusy looks again after clearing.
	if (udp->m_send_busy.load() || udp->m_send_busy.exchange(true))
		return;
	std::lock_guard<std::mutex> lock(m_newly_busy_lock);
	m_newly_busy.push_back(udp->id);
}

void ConnectionSendThread::takeNewlyBusy(u64 now_ms)
{
	thread_local std::vector<session_t> t_newly;
	thread_local std::vector<PeerHelper> t_held;
	{
		std::lock_guard<std::mutex> lock(m_newly_busy_lock);
		t_newly.swap(m_newly_busy);
	}
	if (t_newly.empty())
		return;
	m_connection->holdPeers(t_newly.data(), t_newly.size(), t_held);
	for (size_t i = 0; i < t_newly.size(); ++i) {
		const session_t peer_id = t_newly[i];
		auto *udp = as_udp_peer(t_held[i].get());
		if (!udp || udp->m_in_busy_list)
			continue;
		udp->m_in_busy_list = true;
		udp->m_idle_visit_due_ms = 0; // its entry in the idle visits goes stale
		// Its timers count from here: the quiet time since its last visit
		// would otherwise age the datagrams it was just given, and resend
		// them early.
		udp->m_timers_visited_ms = now_ms;
		m_busy.push_back(peer_id);
	}
	t_held.clear();
	t_newly.clear();
}

void ConnectionSendThread::holdBusy(std::vector<PeerHelper> &held)
{
	if (held.size() < m_busy.size())
		m_connection->holdPeers(m_busy.data() + held.size(), m_busy.size() - held.size(), held);
}

bool ConnectionSendThread::hasNoSendWork(UDPPeer *udp)
{
	if (udp->isHalfOpen() || udp->m_pending_disconnect)
		return false;
	std::lock_guard<std::mutex> lock(udp->m_send_mutex);
	for (Channel &chan : udp->channels) {
		if (chan.outgoing_reliables_sent.size() > 0 || !chan.queued_reliables.empty() ||
				!chan.queued_commands.empty())
			return false;
	}
	return true;
}

void ConnectionSendThread::settleBusy(u64 now_ms)
{
	size_t kept = 0;
	std::vector<PeerHelper> &held = m_busy_held;
	holdBusy(held);
	for (size_t i = 0; i < m_busy.size(); ++i) {
		const session_t peer_id = m_busy[i];
		auto *udp = as_udp_peer(held[i].get());
		if (!udp || udp->isPendingDeletion())
			continue;
		if (hasNoSendWork(udp)) {
			// Cleared before the second look: work given meanwhile either
			// shows in it or marks the peer again.
			udp->m_send_busy.store(false);
			if (hasNoSendWork(udp)) {
				udp->m_in_busy_list = false;
				udp->m_idle_visit_due_ms = now_ms + IDLE_PEER_VISIT_MS;
				m_idle_visits.emplace(udp->m_idle_visit_due_ms, peer_id);
				continue;
			}
			udp->m_send_busy.store(true);
		}
		m_busy[kept++] = peer_id;
	}
	m_busy.resize(kept);
	held.clear();
}

void ConnectionSendThread::stepDue(u64 now_ms)
{
	m_iteration_packets_left = m_max_packets_per_iteration;
	m_commands_taken = 0;
	// A peer that got work without being marked, or that no visit waits
	// for, is found here at least.
	if (now_ms - m_last_sweep_ms >= PEER_SWEEP_MS) {
		m_last_sweep_ms = now_ms;
		for (session_t peer_id : m_connection->getPeerIDs()) {
			PeerHelper peer = m_connection->getPeerNoEx(peer_id);
			auto *udp = as_udp_peer(peer.get());
			if (!udp || udp->m_in_busy_list)
				continue;
			if (!hasNoSendWork(udp)) {
				markBusy(udp);
			} else if (udp->m_idle_visit_due_ms == 0) {
				udp->m_idle_visit_due_ms = now_ms;
				m_idle_visits.emplace(now_ms, peer_id);
			}
		}
		// Emptied queues stay between passes; those of peers that left go
		// here, with any other empty one.
		for (auto it = m_outgoing.begin(); it != m_outgoing.end();) {
			if (it->second.datagrams.empty())
				it = m_outgoing.erase(it);
			else
				++it;
		}
	}
	takeNewlyBusy(now_ms);

	// The peers with work, then the idle ones whose visit is due, earliest
	// first; an entry whose peer went, got work or was rescheduled is
	// stale.
	// The quiet peers are held from here to their next scheduling.
	thread_local std::vector<PeerHelper> t_quiet;
	t_quiet.clear();
	while (!m_idle_visits.empty() && m_idle_visits.top().first <= now_ms) {
		const IdleVisit visit = m_idle_visits.top();
		m_idle_visits.pop();
		PeerHelper peer = m_connection->getPeerNoEx(visit.second);
		auto *udp = as_udp_peer(peer.get());
		if (!udp || udp->m_in_busy_list || udp->m_idle_visit_due_ms != visit.first)
			continue;
		udp->m_idle_visit_due_ms = 0;
		t_quiet.push_back(std::move(peer));
	}
	m_last_timer_visits = m_busy.size() + t_quiet.size();

	// Counting looks at every peer: done when the table changed, and at the
	// sweep for peers that finished their greeting meanwhile.
	const u64 table_version = m_connection->peerTableVersion();
	if (table_version != m_counted_table_version || m_last_sweep_ms == now_ms) {
		m_counted_table_version = table_version;
		m_active_count = m_connection->getActiveCount();
	}
	const u32 quota = peer_packet_quota(m_iteration_packets_left, m_active_count);
	std::vector<session_t> timed_outs;
	SharedBuffer<u8> ping(2);
	// Each peer's timers move by the time since its own last visit.
	auto visit = [&](UDPPeer *udp) {
		const u64 last = udp->m_timers_visited_ms;
		udp->m_timers_visited_ms = now_ms;
		const float dtime = last == 0 ? SEND_TICK_MS / 1000.0f
				: std::clamp((float)(now_ms - last) / 1000.0f, 0.0f, SEND_STEP_MAX_S);
		runPeerTimeouts(udp, dtime, quota, timed_outs, ping);
	};
	std::vector<PeerHelper> &held = m_busy_held;
	held.clear();
	holdBusy(held);
	for (const PeerHelper &peer : held) {
		auto *udp = as_udp_peer(peer.get());
		if (udp && !udp->isPendingDeletion())
			visit(udp);
	}
	for (const PeerHelper &peer : t_quiet)
		visit(static_cast<UDPPeer *>(peer.get()));
	removeTimedOut(timed_outs);
	if (m_iteration_packets_left == 0) {
		warningstream << desc() << " Packet quota used up after re-sending packets, "
				<< "max=" << m_max_packets_per_iteration << std::endl;
	}
	runCommands();
	takeNewlyBusy(now_ms);
	holdBusy(held);
	sendPacketsTo(m_busy, held, peer_packet_quota(m_iteration_packets_left, m_active_count));
	flushGathered();
	settleBusy(now_ms);
	// The idle peers just visited wait for their next visit, unless they
	// got work meanwhile (a ping waits for its acknowledgement).
	for (const PeerHelper &peer : t_quiet) {
		auto *udp = static_cast<UDPPeer *>(peer.get());
		if (!udp->m_in_busy_list && !udp->isPendingDeletion() && !hasNoSendWork(udp))
			markBusy(udp);
	}
	takeNewlyBusy(now_ms);
	for (const PeerHelper &peer : t_quiet) {
		auto *udp = static_cast<UDPPeer *>(peer.get());
		if (!udp->m_in_busy_list && !udp->isPendingDeletion() &&
				udp->m_idle_visit_due_ms == 0) {
			udp->m_idle_visit_due_ms = now_ms + IDLE_PEER_VISIT_MS;
			m_idle_visits.emplace(udp->m_idle_visit_due_ms, udp->id);
		}
	}
	t_quiet.clear();
}

void ConnectionSendThread::stepBetweenTicks()
{
	const u64 now_ms = porting::getTimeMs();
	m_iteration_packets_left = m_max_packets_per_iteration;
	m_commands_taken = 0;
	takeNewlyBusy(now_ms);
	std::vector<PeerHelper> &held = m_busy_held;
	held.clear();
	holdBusy(held);
	for (const PeerHelper &peer : held) {
		// Read without the peer's lock: whoever leaves commands waiting
		// sets it first and then wakes this thread, and the next tick
		// looks under the lock.
		auto *udp = as_udp_peer(peer.get());
		if (udp && !udp->isPendingDeletion() && has_backlog(*udp))
			m_commands_taken += takeWaitingCommands(udp);
	}
	runCommands();
	takeNewlyBusy(now_ms);
	holdBusy(held);
	sendPacketsTo(m_busy, held, peer_packet_quota(m_iteration_packets_left, m_active_count));
	held.clear();
	flushGathered();
}

u32 ConnectionSendThread::takeWaitingCommands(UDPPeer *udp)
{
	std::lock_guard<std::mutex> lock(udp->m_send_mutex);
	size_t waiting = 0;
	for (const Channel &chan : udp->channels)
		waiting += chan.queued_commands.size();
	if (waiting == 0)
		return 0;
	udp->RunCommandQueues(m_max_packet_size, m_max_queued_reliables);
	for (Channel &chan : udp->channels) {
		waiting -= chan.queued_commands.size();
		chan.refreshBacklog();
	}
	return (u32)waiting;
}

bool ConnectionSendThread::packetsQueued()
{
	if (gatheredCount() > 0)
		return true;
	// A pass takes only the commands that waited when it began.
	if (!m_connection->getCommandQueue().empty())
		return true;
	const std::vector<session_t> peer_ids = m_connection->getPeerIDs();
	if (m_outgoing_count > 0 && !peer_ids.empty())
		return true;
	for (session_t peer_id : peer_ids) {
		PeerHelper peer = m_connection->getPeerNoEx(peer_id);
		auto *udp = as_udp_peer(peer.get());
		if (!udp)
			continue;
		std::lock_guard<std::mutex> lock(udp->m_send_mutex);
		for (Channel &chan : udp->channels) {
			if (!chan.queued_commands.empty())
				return true;
		}
	}
	return false;
}

void ConnectionSendThread::runCommands()
{
	ConnectionCommandQueue &queue = m_connection->getCommandQueue();
	// The peers looked up in the run are let go at its end, however it ends.
	struct RunPeers
	{
		ConnectionSendThread &thread;
		explicit RunPeers(ConnectionSendThread &t) : thread(t) { thread.m_in_command_run = true; }
		~RunPeers()
		{
			thread.m_in_command_run = false;
			for (u16 slot : thread.m_command_peer_slots_used)
				thread.m_command_peers[slot].peer.release();
			thread.m_command_peer_slots_used.clear();
		}
	} run_peers(*this);
	// Only the commands that waited when the pass began: an owner that
	// queues faster than this thread moves them would otherwise keep it
	// here for good, and nothing would be sent, nor the oldest unreliable
	// datagrams of a peer that cannot keep up dropped, while memory grew.
	for (size_t left = queue.size(); left > 0; --left) {
		std::lock_guard<std::recursive_mutex> order(m_connection->getSendOrderMutex());
		ConnectionCommandPtr c = queue.pop_frontNoEx(0);
		if (!c || c->type == CONNCMD_NONE)
			return;
		c->joinSharedTail();
		if (c->reliable)
			processReliableCommand(c);
		else
			processNonReliableCommand(c);
	}
}

Peer *ConnectionSendThread::commandPeer(session_t peer_id, PeerHelper &holder)
{
	if (!m_in_command_run) {
		holder = m_connection->getPeerNoEx(peer_id);
		return holder.get();
	}
	if (!m_command_peers)
		m_command_peers = std::make_unique<CommandPeer[]>(COMMAND_PEER_SLOTS);
	const u16 slot = (u16)(peer_id % COMMAND_PEER_SLOTS);
	CommandPeer &entry = m_command_peers[slot];
	if (entry.id == peer_id && entry.peer && !entry.peer->isPendingDeletion())
		return entry.peer.get();
	// Looked up again when it was not there or was taken out of the
	// table since: a new peer may have its id by now.
	const bool listed = (bool)entry.peer;
	entry.id = peer_id;
	entry.peer = m_connection->getPeerNoEx(peer_id);
	if (entry.peer && !listed)
		m_command_peer_slots_used.push_back(slot);
	return entry.peer.get();
}

// Time-outs and resends

void ConnectionSendThread::runTimeouts(float dtime, u32 peer_packet_quota)
{
	const std::vector<session_t> peer_ids = m_connection->getPeerIDs();
	m_commands_taken = 0;
	if (peer_ids.empty())
		return;

	std::vector<session_t> timed_outs;
	SharedBuffer<u8> ping(2);
	for (session_t peer_id : peer_ids) {
		PeerHelper peer = m_connection->getPeerNoEx(peer_id);
		if (auto *udp = as_udp_peer(peer.get()))
			runPeerTimeouts(udp, dtime, peer_packet_quota, timed_outs, ping);
	}
	removeTimedOut(timed_outs);
}

void ConnectionSendThread::removeTimedOut(const std::vector<session_t> &timed_outs)
{
	for (session_t peer_id : timed_outs) {
		if (trace_enabled())
			dout_con << desc() << "RunTimeouts(): Removing peer " << peer_id << std::endl;
		m_connection->deletePeer(peer_id, true);
	}
}

void ConnectionSendThread::runPeerTimeouts(UDPPeer *udp, float dtime, u32 peer_packet_quota,
		std::vector<session_t> &timed_outs, SharedBuffer<u8> &ping)
{
	const bool trace = trace_enabled();
	const session_t peer_id = udp->id;
	float timeout = m_timeout;
	if (udp->isHalfOpen())
		timeout = std::max(m_timeout * HALF_OPEN_TIMEOUT_FACTOR, HALF_OPEN_TIMEOUT_MIN_S);

	std::string reason;
	if (udp->isTimedOut(timeout, reason)) {
		infostream << desc() << "RunTimeouts(): Peer " << peer_id << " has timed out ("
				<< reason << ")" << std::endl;
		// Its client may be alive without ever having learned its id:
		// if it speaks again it is told to go (a half-open peer gets
		// nothing from here, it may be a forged address).
		if (udp->isHalfOpen())
			m_connection->forgetHalfOpen(udp->getAddress());
		timed_outs.push_back(peer_id);
		return;
	}

	const float resend_timeout = udp->getResendTimeout();
	for (u8 i = 0; i < CHANNEL_COUNT; ++i) {
		Channel &chan = udp->channels[i];
		chan.incoming_splits.removeUnreliableTimedOuts(dtime, timeout);
		const size_t stalled = chan.incoming_splits.removeStalledReliables(dtime, timeout);
		if (stalled > 0) {
			warningstream << desc() << " Dropped " << stalled
					<< " unfinished split message(s) of peer_id=" << peer_id
					<< " on channel " << (int)i << ": no chunk came for " << timeout
					<< " s" << std::endl;
		}
		chan.outgoing_reliables_sent.incrementTimeouts(dtime);
		const auto resends = chan.outgoing_reliables_sent.getResend(resend_timeout,
				peer_packet_quota);
		const u32 n = (u32)resends.size();
		chan.UpdatePacketLossCounter(n);
		if (n > 0 && g_profiler)
			g_profiler->graphAdd("packets_lost", (float)n);

		// A peer that has not answered under its id yet may be a
		// forged address: it gets no traffic beyond its greeting, which
		// is resent a few times (lost, it would strand a real client).
		if (udp->isHalfOpen()) {
			u32 skipped = 0;
			for (const auto &p : resends) {
				if (is_peer_id_greeting(*p) &&
						p->resend_count <= HALF_OPEN_GREETING_RESENDS)
					resendReliable(chan, p.get(), resend_timeout);
				else
					skipped++;
			}
			if (skipped > 0 && trace) {
				dout_con << desc() << "Skipping re-send of " << skipped
						<< " timed-out reliables to peer_id=" << peer_id
						<< " channel=" << (int)i << " (half-open)." << std::endl;
			}
			continue;
		}

		m_iteration_packets_left -= std::min(m_iteration_packets_left, n);
		std::vector<const BufferedPacket *> &burst = t_batch.pointers;
		burst.clear();
		for (const auto &p : resends) {
			noteResend(chan, p.get(), resend_timeout);
			burst.push_back(p.get());
		}
		sendBurst(burst);
		burst.clear();

		const u16 old_window = chan.getWindowSize();
		chan.UpdateTimers(dtime);
		const u16 new_window = chan.getWindowSize();
		if (new_window != old_window && trace) {
			dout_con << desc() << "Window size adjusted to " << new_window
					<< " for peer_id=" << peer_id << " channel=" << (int)i << std::endl;
		}
	}

	if (udp->Ping(dtime, ping)) {
		if (trace)
			dout_con << desc() << "Sending ping for peer_id: " << peer_id << std::endl;
		rawSendAsPacket(udp, 0, ping, true);
	}

	m_commands_taken += takeWaitingCommands(udp);
}

void ConnectionSendThread::resendReliable(Channel &channel, const BufferedPacket *p,
		float resend_timeout)
{
	noteResend(channel, p, resend_timeout);
	rawSend(p);
}

void ConnectionSendThread::noteResend(Channel &channel, const BufferedPacket *p,
		float resend_timeout)
{
	const u16 seqnum = p->getSeqnum();
	const u8 channelnum = p->data()[6];
	channel.UpdateBytesLost(p->size());

	if (verbose_enabled()) {
		derr_con << desc() << "RE-SENDING timed-out RELIABLE to "
				<< p->address.serializeString();
		if (resend_timeout >= 0.0f)
			derr_con << "(t/o=" << resend_timeout << "): ";
		else
			derr_con << "(force): ";
		derr_con << "count=" << p->resend_count << ", channel=" << (int)channelnum
				<< ", seqnum=" << seqnum << std::endl;
	}
}

// The send pass

void ConnectionSendThread::sendPackets(float dtime, u32 peer_packet_quota)
{
	const std::vector<session_t> peer_ids = m_connection->getPeerIDs();
	std::vector<PeerHelper> peers;
	m_connection->holdPeers(peer_ids.data(), peer_ids.size(), peers);
	sendPacketsTo(peer_ids, peers, peer_packet_quota);
}

void ConnectionSendThread::sendPacketsTo(const std::vector<session_t> &peer_ids,
		const std::vector<PeerHelper> &peers, u32 peer_packet_quota)
{
	const u64 pass = ++m_send_pass;
	m_quota_deferred = false;
	const bool trace = trace_enabled();
	const bool stopping = stopRequested();
	std::vector<session_t> pending_disconnect;

	for (size_t n = 0; n < peer_ids.size(); ++n) {
		const session_t peer_id = peer_ids[n];
		Peer *peer = peers[n].get();
		// Held since the pass began: one taken out of the table meanwhile
		// counts as gone, as a lookup now would find it.
		if (!peer || peer->isPendingDeletion()) {
			if (trace)
				dout_con << desc() << " Peer not found: peer_id=" << peer_id << std::endl;
			continue;
		}
		auto *udp = as_udp_peer(peer);
		if (!udp)
			continue;
		if (udp->m_pending_disconnect)
			pending_disconnect.push_back(peer_id);
		// A peer without numbered datagrams waiting has nothing to send
		// here; its share, if it has unreliable ones, is given below. Read
		// without its lock, as for the commands between ticks.
		if (!has_backlog(*udp))
			continue;
		peer->m_send_quota = peer_packet_quota;
		peer->m_send_quota_pass = pass;

		std::lock_guard<std::mutex> lock(udp->m_send_mutex);
		for (u8 i = 0; i < CHANNEL_COUNT; ++i) {
			Channel &chan = udp->channels[i];
			if (chan.queued_reliables.empty())
				continue;

			if (trace) {
				u16 on_wire = 0, next_queued = 0;
				chan.outgoing_reliables_sent.getFirstSeqnum(on_wire);
				chan.incoming_reliables.getFirstSeqnum(next_queued);
				dout_con << desc() << "\t channel: " << (int)i << ", peer quota:"
						<< peer->m_send_quota << std::endl
						<< "\t\t\treliables on wire: " << chan.outgoing_reliables_sent.size()
						<< ", waiting for ack for " << on_wire << std::endl
						<< "\t\t\tincoming_reliables: " << chan.incoming_reliables.size()
						<< ", next reliable packet: " << chan.readNextIncomingSeqNum()
						<< ", next queued: " << next_queued << std::endl
						<< "\t\t\treliables queued : " << chan.queued_reliables.size()
						<< std::endl
						<< "\t\t\tqueued commands  : " << chan.queued_commands.size()
						<< std::endl;
			}

			peer->m_send_quota -= sendQueuedReliables(chan, i, peer->m_send_quota);
			if (peer->m_send_quota == 0 && !chan.queued_reliables.empty() &&
					chan.outgoing_reliables_sent.size() < chan.getWindowSize())
				m_quota_deferred = true;
			chan.refreshBacklog();
		}
	}

	if (m_outgoing_count > 0 && trace) {
		dout_con << desc() << " Handle non reliable queue (" << m_outgoing_count
				<< " pkts)" << std::endl;
	}
	// The queue's datagrams leave together, in queue order, after the
	// reliable ones of this pass (a goodbye after the messages before it).
	flushGathered();
	u32 dropped = 0;
	std::vector<BufferedPacketPtr> &unreliable = m_unreliable_batch;
	// Peers whose datagrams all leave drop out of the list; the others keep
	// their place in it.
	std::vector<session_t> &visiting = m_outgoing_peers_pass;
	visiting.clear();
	visiting.swap(m_outgoing_peers);
	std::vector<PeerHelper> &visiting_held = m_outgoing_held;
	visiting_held.clear();
	m_connection->holdPeers(visiting.data(), visiting.size(), visiting_held);
	for (size_t n = 0; n < visiting.size(); ++n) {
		const session_t peer_id = visiting[n];
		auto found = m_outgoing.find(peer_id);
		if (found == m_outgoing.end())
			continue;
		PeerOutgoing &waiting = found->second;
		std::deque<OutgoingPacket> &queue = waiting.datagrams;
		if (!stopping)
			dropped += trimUnreliables(waiting);

		Peer *peer = visiting_held[n].get();
		if (!peer || peer->isPendingDeletion()) {
			if (trace) {
				for (const OutgoingPacket &pkt : queue) {
					dout_con << desc() << " Outgoing queue: peer_id=" << peer_id
							<< ">>>NOT<<< found on sending packet"
							<< ", channel " << (int)pkt.datagram->data()[6]
							<< ", size: " << pkt.datagram->size() - BASE_HEADER_SIZE
							<< std::endl;
				}
			}
			m_outgoing_count -= queue.size();
			m_outgoing.erase(found);
			continue;
		}

		// A peer this pass did not visit starts with a fresh share.
		if (peer->m_send_quota_pass != pass) {
			peer->m_send_quota = peer_packet_quota;
			peer->m_send_quota_pass = pass;
		}
		auto send_one = [&](OutgoingPacket &pkt) {
			unreliable.push_back(std::move(pkt.datagram));
			if (peer->m_send_quota > 0)
				peer->m_send_quota--;
			if (pkt.ack)
				waiting.acks--;
			m_outgoing_count--;
		};
		while (!queue.empty() &&
				(queue.front().ack || peer->m_send_quota > 0 || stopping)) {
			send_one(queue.front());
			queue.pop_front();
		}
		if (queue.empty())
			continue;
		// Acknowledgements behind the deferred datagrams still go, and the
		// others keep their order.
		if (waiting.acks > 0) {
			for (auto it = queue.begin(); it != queue.end();) {
				if (!it->ack) {
					++it;
					continue;
				}
				send_one(*it);
				it = queue.erase(it);
			}
		}
		m_quota_deferred = true;
		m_outgoing_peers.push_back(peer_id);
	}
	visiting.clear();
	visiting_held.clear();
	sendBatch(unreliable);
	unreliable.clear();
	m_waiting_unreliables = m_outgoing_count;
	if (dropped > 0)
		noteDroppedUnreliables(dropped);

	if (peer_packet_quota > 0 && !stopping && !peer_ids.empty()) {
		const u64 now = porting::getTimeMs();
		for (size_t n = 0; n < peer_ids.size(); ++n) {
			Peer *peer = peers[n].get();
			// A peer this pass gave no share to has not used one up.
			if (!peer || peer->isPendingDeletion() || peer->m_send_quota_pass != pass ||
					peer->m_send_quota != 0)
				continue;
			if (peer->m_quota_warned_ms != 0 &&
					now - peer->m_quota_warned_ms < QUOTA_USED_UP_LOG_MS) {
				peer->m_quota_used_up_unwarned++;
				continue;
			}
			auto &line = warningstream << desc() << " Packet quota used up for peer_id="
					<< peer_ids[n] << ", was " << peer_packet_quota << " pkts";
			if (peer->m_quota_used_up_unwarned > 0)
				line << " (and in " << peer->m_quota_used_up_unwarned
						<< " passes since the last report)";
			line << std::endl;
			peer->m_quota_warned_ms = std::max<u64>(now, 1);
			peer->m_quota_used_up_unwarned = 0;
		}
	}

	// A peer leaves once its goodbye is on the wire: none of its
	// unreliable datagrams wait.
	for (session_t peer_id : pending_disconnect) {
		auto found = m_outgoing.find(peer_id);
		if (found == m_outgoing.end() || found->second.datagrams.empty())
			m_connection->deletePeer(peer_id, false);
	}
}

// Commands

void ConnectionSendThread::processReliableCommand(ConnectionCommandPtr &c)
{
	const bool trace = trace_enabled();

	switch (c->type) {
	case CONNCMD_SEND: {
		if (trace)
			dout_con << desc() << "UDP processing reliable CONNCMD_SEND" << std::endl;
		PeerHelper holder;
		if (Peer *peer = commandPeer(c->peer_id, holder))
			putReliableSendCommand(peer, c);
		return;
	}
	case CONNCMD_SEND_TO_ALL: {
		if (trace)
			dout_con << desc() << "UDP processing CONNCMD_SEND_TO_ALL" << std::endl;
		for (session_t peer_id : m_connection->getPeerIDs()) {
			PeerHelper peer = m_connection->getPeerNoEx(peer_id);
			if (peer)
				putReliableSendCommand(peer.get(), c);
		}
		return;
	}
	case CONCMD_CREATE_PEER: {
		if (trace)
			dout_con << desc() << "UDP processing reliable CONCMD_CREATE_PEER" << std::endl;
		const SharedBuffer<u8> data(c->data);
		if (!rawSendAsPacket(c->peer_id, c->channelnum, data, c->reliable)) {
			PeerHelper peer = m_connection->getPeerNoEx(c->peer_id);
			if (peer)
				putReliableSendCommand(peer.get(), c);
		}
		return;
	}
	case CONNCMD_RESEND_ONE: {
		if (trace)
			dout_con << desc() << "UDP processing reliable CONNCMD_RESEND_ONE" << std::endl;
		PeerHelper peer = m_connection->getPeerNoEx(c->peer_id);
		auto *udp = as_udp_peer(peer.get());
		if (!udp || c->channelnum >= CHANNEL_COUNT)
			return;
		Channel &chan = udp->channels[c->channelnum];
		const auto first = chan.outgoing_reliables_sent.getResend(0.0f, 1);
		if (!first.empty() && first[0]->resend_count < RESEND_ONE_MAX_COUNT)
			resendReliable(chan, first[0].get(), -1.0f);
		return;
	}
	case CONNCMD_CONNECT:
	case CONNCMD_DISCONNECT:
	case CONCMD_ACK:
		FATAL_ERROR("Got command that shouldn't be reliable as reliable command");
	default:
		if (trace) {
			dout_con << desc() << " Invalid reliable command type: " << (int)c->type
					<< std::endl;
		}
	}
}

u32 ConnectionSendThread::trimUnreliables(PeerOutgoing &waiting)
{
	std::deque<OutgoingPacket> &queue = waiting.datagrams;
	const size_t bodies = queue.size() - waiting.acks;
	if (bodies <= MAX_WAITING_UNRELIABLES)
		return 0;
	const u32 excess = (u32)(bodies - MAX_WAITING_UNRELIABLES);
	u32 left = excess;
	for (auto it = queue.begin(); left > 0;) {
		if (it->ack) {
			++it;
			continue;
		}
		it = queue.erase(it);
		left--;
	}
	m_outgoing_count -= excess;
	return excess;
}

void ConnectionSendThread::noteDroppedUnreliables(u32 dropped)
{
	m_dropped_unreliables += dropped;
	m_dropped_since_log += dropped;
	const u64 now = porting::getTimeMs();
	if (m_last_drop_log_ms != 0 && now - m_last_drop_log_ms < UNRELIABLE_DROP_LOG_MS)
		return;
	warningstream << desc() << " dropped " << m_dropped_since_log
			<< " unreliable datagrams that waited past " << MAX_WAITING_UNRELIABLES
			<< " for one peer: more is sent than the packet budget lets out"
			<< " (max_packets_per_iteration=" << m_max_packets_per_iteration << ")"
			<< std::endl;
	m_dropped_since_log = 0;
	m_last_drop_log_ms = now;
}

void ConnectionSendThread::processNonReliableCommand(ConnectionCommandPtr &c)
{
	const bool trace = trace_enabled();

	switch (c->type) {
	case CONNCMD_NONE:
		if (trace)
			dout_con << desc() << " UDP processing CONNCMD_NONE" << std::endl;
		return;
	case CONNCMD_CONNECT: {
		if (trace) {
			dout_con << desc() << " UDP processing CONNCMD_CONNECT" << std::endl;
			dout_con << desc() << " connecting to " << c->address << std::endl;
		}
		m_connection->createServerPeer(c->address);
		m_connection->putEvent(ConnectionEvent::peerAdded(PEER_ID_SERVER, c->address));
		m_connection->SetPeerID(PEER_ID_INEXISTENT);
		// The hello tells the server our address; it answers with our id.
		// It leaves in this pass, before any command queued after the
		// connect: a pass takes no command queued once it has begun.
		NetworkPacket hello(0, 0);
		ConnectionCommandPtr say_hello = ConnectionCommand::send(PEER_ID_SERVER, 0, &hello, true);
		processReliableCommand(say_hello);
		return;
	}
	case CONNCMD_DISCONNECT: {
		if (trace) {
			dout_con << desc() << " UDP processing CONNCMD_DISCONNECT" << std::endl;
			dout_con << desc() << " disconnecting" << std::endl;
		}
		const SharedBuffer<u8> body(DISCO_BODY, sizeof(DISCO_BODY));
		for (session_t peer_id : m_connection->getPeerIDs())
			sendAsPacket(peer_id, 0, body, false);
		return;
	}
	case CONNCMD_DISCONNECT_PEER: {
		if (trace) {
			dout_con << desc() << " UDP processing CONNCMD_DISCONNECT_PEER" << std::endl;
			dout_con << desc() << " disconnecting peer" << std::endl;
		}
		sendAsPacket(c->peer_id, 0, SharedBuffer<u8>(DISCO_BODY, sizeof(DISCO_BODY)), false);
		PeerHelper peer = m_connection->getPeerNoEx(c->peer_id);
		if (auto *udp = as_udp_peer(peer.get())) {
			udp->m_pending_disconnect = true;
			markBusy(udp);
		}
		return;
	}
	case CONNCMD_SEND:
		if (trace)
			dout_con << desc() << " UDP processing CONNCMD_SEND" << std::endl;
		// Framed straight from the command's bytes.
		send(c->peer_id, c->channelnum, MessageBytes{*c->data, (u32)c->data.getSize()});
		return;
	case CONNCMD_SEND_TO_ALL: {
		if (trace)
			dout_con << desc() << " UDP processing CONNCMD_SEND_TO_ALL" << std::endl;
		const MessageBytes message{*c->data, (u32)c->data.getSize()};
		for (session_t peer_id : m_connection->getPeerIDs())
			send(peer_id, c->channelnum, message);
		return;
	}
	case CONCMD_ACK:
		if (trace)
			dout_con << desc() << " UDP processing CONCMD_ACK" << std::endl;
		sendAsPacket(c->peer_id, c->channelnum, SharedBuffer<u8>(c->data), true);
		return;
	case CONNCMD_PEER_ID_SET: {
		if (trace)
			dout_con << desc() << " UDP processing CONNCMD_PEER_ID_SET" << std::endl;
		for (session_t peer_id : m_connection->getPeerIDs()) {
			PeerHelper peer = m_connection->getPeerNoEx(peer_id);
			auto *udp = as_udp_peer(peer.get());
			if (!udp)
				continue;
			for (Channel &chan : udp->channels) {
				chan.outgoing_reliables_sent.fixPeerId(c->peer_id);
				// Datagrams numbered but held back by the window carry the
				// old id too; sent like that, a peer that knows our id
				// would drop them for good.
				for (size_t n = chan.queued_reliables.size(); n > 0; --n) {
					BufferedPacketPtr p = std::move(chan.queued_reliables.front());
					chan.queued_reliables.pop();
					writeU16(p->data() + 4, c->peer_id);
					chan.queued_reliables.push(std::move(p));
				}
			}
		}
		// So do the unreliable ones, framed when they were queued.
		for (auto &[peer_id, waiting] : m_outgoing) {
			for (OutgoingPacket &pkt : waiting.datagrams)
				writeU16(pkt.datagram->data() + 4, c->peer_id);
		}
		return;
	}
	case CONCMD_CREATE_PEER:
	case CONNCMD_RESEND_ONE:
		FATAL_ERROR("Got command that should be reliable as unreliable command");
	default:
		if (trace)
			dout_con << desc() << " Invalid command type: " << (int)c->type << std::endl;
	}
}

// Sending primitives

void ConnectionSendThread::send(session_t peer_id, u8 channelnum,
		const SharedBuffer<u8> &data)
{
	send(peer_id, channelnum, MessageBytes{*data, (u32)data.getSize()});
}

void ConnectionSendThread::send(session_t peer_id, u8 channelnum, const MessageBytes &message)
{
	PeerHelper holder;
	Peer *peer = commandPeer(peer_id, holder);
	if (!peer) {
		if (trace_enabled()) {
			dout_con << desc() << " peer: peer_id=" << peer_id
					<< ">>>NOT<<< found on sending packet"
					<< ", channel " << (channelnum % 0xff)
					<< ", size: " << message.size() << std::endl;
		}
		return;
	}
	if (trace_enabled()) {
		dout_con << desc() << " sending to peer_id=" << peer_id << ", channel "
				<< (channelnum % 0xff) << ", size: " << message.size() << std::endl;
	}

	// Each datagram is framed whole here, once: the bodies went through a
	// list, a buffer each and a second copy into their datagrams, and at
	// hundreds of players' object positions those allocations and frees
	// were a sixth of this thread.
	u16 split_seqnum = peer->getNextSplitSequenceNumber(channelnum);
	std::vector<BufferedPacketPtr> &framed = m_framed;
	framed.clear();
	if (!makeUnreliableDatagrams(peer->getAddress(), message,
			m_max_packet_size - BASE_HEADER_SIZE, split_seqnum, m_connection->GetProtocolID(),
			m_connection->GetPeerID(), channelnum, framed))
		return;
	peer->setNextSplitSequenceNumber(channelnum, split_seqnum);
	queueUnreliable(peer_id, framed, false);
}

void ConnectionSendThread::sendAsPacket(session_t peer_id, u8 channelnum,
		const SharedBuffer<u8> &data, bool ack)
{
	PeerHelper holder;
	Peer *peer = commandPeer(peer_id, holder);
	if (!peer) {
		if (trace_enabled()) {
			dout_con << desc() << " Outgoing queue: peer_id=" << peer_id
					<< ">>>NOT<<< found on sending packet"
					<< ", channel " << (int)channelnum
					<< ", size: " << data.getSize() << std::endl;
		}
		return;
	}
	std::vector<BufferedPacketPtr> &framed = m_framed;
	framed.clear();
	framed.push_back(makePacket(peer->getAddress(), data, m_connection->GetProtocolID(),
			m_connection->GetPeerID(), channelnum));
	queueUnreliable(peer_id, framed, ack);
}

void ConnectionSendThread::queueUnreliable(session_t peer_id,
		std::vector<BufferedPacketPtr> &framed, bool ack)
{
	PeerOutgoing &waiting = m_outgoing[peer_id];
	if (waiting.datagrams.empty())
		m_outgoing_peers.push_back(peer_id);
	for (BufferedPacketPtr &p : framed)
		waiting.datagrams.push_back(OutgoingPacket{std::move(p), ack});
	if (ack)
		waiting.acks += (u32)framed.size();
	m_outgoing_count += framed.size();
	framed.clear();
}

bool ConnectionSendThread::rawSendAsPacket(session_t peer_id, u8 channelnum,
		const SharedBuffer<u8> &data, bool reliable)
{
	PeerHelper peer = m_connection->getPeerNoEx(peer_id);
	if (!peer) {
		errorstream << desc() << " dropped " << (reliable ? "reliable " : "")
				<< "packet for non existent peer_id: " << peer_id << std::endl;
		return false;
	}
	return rawSendAsPacket(peer.get(), channelnum, data, reliable);
}

bool ConnectionSendThread::rawSendAsPacket(Peer *peer, u8 channelnum,
		const SharedBuffer<u8> &data, bool reliable)
{
	const u32 protocol_id = m_connection->GetProtocolID();
	const session_t own_id = m_connection->GetPeerID();

	if (!reliable) {
		BufferedPacketPtr p = makePacket(peer->getAddress(), data, protocol_id, own_id,
				channelnum);
		rawSend(p.get());
		return true;
	}

	auto *udp = as_udp_peer(peer);
	if (!udp || channelnum >= CHANNEL_COUNT)
		return false;
	// Marked once the datagram is in flight or waiting, so that the send
	// thread cannot settle the peer as idle in between.
	struct MarkAfter
	{
		ConnectionSendThread &thread;
		UDPPeer *udp;
		~MarkAfter() { thread.markBusy(udp); }
	} mark_after{*this, udp};
	Channel *channel = &udp->channels[channelnum];
	// The owner's thread sends from and fills the same queue.
	std::lock_guard<std::mutex> lock(udp->m_send_mutex);

	bool have_seqnum = false;
	const u16 seqnum = channel->getOutgoingSequenceNumber(have_seqnum);
	if (!have_seqnum)
		return false;

	BufferedPacketPtr p = makeReliableDatagram(peer->getAddress(), data, seqnum,
			protocol_id, own_id, channelnum);

	if (channel->outgoing_reliables_sent.size() < channel->getWindowSize()) {
		// Gathered datagrams may carry lower numbers of this channel.
		flushGathered();
		if (trace_enabled()) {
			dout_con << desc() << " INFO: sending a reliable packet to peer_id " << peer->id
					<< " channel: " << (int)channelnum << " seqnum: " << seqnum << std::endl;
		}
		sendAsPacketReliable(p, channel);
		return true;
	}

	if (trace_enabled()) {
		dout_con << desc() << " INFO: queueing reliable packet for peer_id: " << peer->id
				<< " channel: " << (int)channelnum << " seqnum: " << seqnum << std::endl;
	}
	channel->queued_reliables.push(std::move(p));
	channel->refreshBacklog();
	return false;
}

void ConnectionSendThread::putReliableSendCommand(Peer *peer, ConnectionCommandPtr &c)
{
	auto *udp = as_udp_peer(peer);
	if (!udp) {
		peer->PutReliableSendCommand(c, m_max_packet_size);
		return;
	}
	{
		std::lock_guard<std::mutex> lock(udp->m_send_mutex);
		udp->PutReliableSendCommand(c, m_max_packet_size);
		for (Channel &chan : udp->channels)
			chan.refreshBacklog();
	}
	markBusy(udp);
}

template <typename Put>
void ConnectionSendThread::sendReliableWith(UDPPeer *peer, u8 channelnum, Put put)
{
	bool backlog;
	{
		std::lock_guard<std::mutex> lock(peer->m_send_mutex);
		put();
		Channel &chan = peer->channels[channelnum];
		sendQueuedReliables(chan, channelnum, std::numeric_limits<u32>::max(), true);
		chan.refreshBacklog();
		backlog = chan.backlog;
	}
	// After the work is in place: see settleBusy.
	markBusy(peer);
	// Whatever waits (window full, earlier commands) the send thread
	// moves on as acknowledgements come.
	if (backlog)
		Trigger();
}

void ConnectionSendThread::sendReliableNow(UDPPeer *peer, ConnectionCommandPtr &c)
{
	sendReliableWith(peer, c->channelnum,
			[&] { peer->PutReliableSendCommand(c, m_max_packet_size); });
}

void ConnectionSendThread::sendReliableNow(UDPPeer *peer, u8 channelnum,
		const NetworkPacket &pkt)
{
	sendReliableWith(peer, channelnum,
			[&] { peer->PutReliableSend(channelnum, pkt, m_max_packet_size); });
}

u32 ConnectionSendThread::sendQueuedReliables(Channel &chan, u8 channelnum, u32 max,
		bool by_owner)
{
	const bool trace = trace_enabled();
	const u32 window = chan.getWindowSize();
	// One clock reading a send: the gathering below times the owner's
	// sends with it too (both are the monotonic clock), and at a few
	// hundred thousand messages a second each reading costs a few percent.
	const u64 now_ns = steady_ns();
	const u64 now = now_ns / 1000000;
	// The datagrams stay alive in the channel's sent buffer until the
	// acknowledgements come, which cannot be before they are sent; held
	// here too, a datagram that could not be kept still goes out.
	std::vector<BufferedPacketPtr> &batch = t_batch.packets;
	batch.clear();
	// Numbers are granted under the peer's send lock, which the caller
	// holds: the next one stays as it is through the loop.
	const u16 oldest_first =
			(u16)(chan.readOutgoingSequenceNumber() + SEQNUM_WINDOW);
	// Only this thread adds to the sent buffer (under the peer's send
	// lock); acknowledgements meanwhile only make more room than counted.
	const u32 kept = chan.outgoing_reliables_sent.size();
	const u32 room = kept < window ? window - kept : 0;
	const size_t take = std::min<size_t>({(size_t)max, (size_t)room,
			chan.queued_reliables.size()});
	for (size_t i = 0; i < take; ++i) {
		BufferedPacketPtr p = std::move(chan.queued_reliables.front());
		chan.queued_reliables.pop();
		if (trace) {
			dout_con << desc() << " INFO: sending a queued reliable packet "
					<< " channel: " << (int)channelnum << ", seqnum: " << p->getSeqnum()
					<< std::endl;
		}
		p->absolute_send_time = now;
		batch.push_back(std::move(p));
	}
	// Kept under one lock of the sent buffer for the whole run, which the
	// thread taking the acknowledgements takes as well: a 64 KiB message
	// took it once for each of its 133 datagrams. A datagram that could not
	// be kept still goes out; the one kept under its number is resent
	// until acknowledged.
	if (!batch.empty() && chan.outgoing_reliables_sent.insertAll(batch, oldest_first) > 0) {
		derr_con << desc() << "WARNING: Going to send a reliable packet"
				<< " in outgoing buffer" << std::endl;
	}
	const u32 sent = (u32)batch.size();
	gather(batch, by_owner, now_ns);
	batch.clear();
	return sent;
}

void ConnectionSendThread::gather(std::vector<BufferedPacketPtr> &batch, bool by_owner,
		u64 now_ns)
{
	if (batch.empty())
		return;
	const u64 last_ns = by_owner ? m_last_owner_send_ns.load() : 0;
	size_t gathered;
	{
		std::lock_guard<ShortLock> lock(m_gathering_lock);
		for (BufferedPacketPtr &p : batch)
			m_gathered.push_back(std::move(p));
		gathered = m_gathered.size();
		// Sequentially consistent with the watch flag: see
		// flushWhenOwnerPauses.
		m_gathered_count.store(gathered);
	}
	if (!by_owner)
		return; // the pass flushes at its end
	// After a pause the message leaves at once: gathering only pays while
	// an owner sends many in a row, and only with calls that take many.
	// Sends that follow each other closely, several in a row: one that
	// answers a message just received (which may well come that soon)
	// still leaves at once unless the owner keeps sending.
	u32 run = 0;
	if (by_owner) {
		const u64 gap_ns = now_ns - last_ns;
		const u64 window_ns = m_gather_window_us.load() * 1000;
		const u64 taken = t_messages_taken;
		const bool answer = m_owner_taken_at_send.exchange(taken) != taken;
		if (answer || gap_ns >= std::max(4 * window_ns, SEND_RUN_KEEP_US * 1000))
			m_owner_run.store(0);
		else if (gap_ns < window_ns)
			run = m_owner_run.fetch_add(1) + 1;
		else
			run = m_owner_run.load();
	}
	const bool in_a_row = run >= GATHER_RUN_MIN && m_connection->getSocket().usesBurstCalls();
	u64 end_ns = now_ns;
	if (!in_a_row || gathered >= SEND_GATHER_MAX) {
		// A watched run goes on through the owner's own system call,
		// which takes longer than the gather window for a full burst.
		// The send thread, flushing the run it watched, may have taken
		// this send's datagrams from under the owner: they are on the
		// wire only once that flush is done.
		m_owner_flushing.store(true);
		flushGathered(true);
		m_owner_flushing.store(false);
		end_ns = steady_ns();
	} else {
		if (t_gathered_for_raw != m_owner_link.get()) {
			t_gathered_for = m_owner_link;
			t_gathered_for_raw = m_owner_link.get();
		}
		// Once per run: the send thread watches until it ends.
		if (!m_watching.exchange(true)) {
			TriggerFlush();
			end_ns = steady_ns();
		}
	}
	// The next send measures its gap from here, after this one's system
	// call: timed from before it, a send that itself took longer than the
	// window would leave every following one "after a pause", one call
	// each, however fast the owner sends. That holds for the wake-up of the
	// send thread too: timed from before it, the woken thread found the
	// owner paused, sent its one datagram and ended the watch, and the next
	// send woke it again (13 wake-ups and single sends per 256 messages).
	// A send that only gathered made no system call but perhaps that
	// wake-up, so the clock is read again only after a flush or a wake-up.
	m_last_owner_send_ns.store(end_ns);
}

void ConnectionSendThread::flushWhenOwnerPauses()
{
	// Woken by the first datagram an owner gathers in a run of sends: the
	// owner is likely still adding, and flushed now the burst would leave a
	// datagram or two at a time, each call taking the gathering lock from
	// under the owner. The owner sends full bursts itself and does not wake
	// this thread again while it watches; what is left goes once the owner
	// has paused for the window. After FLUSH_WAIT_MAX_US this returns with
	// the watch on, so that the loop's other work is not held up by an owner
	// that never pauses: the loop comes back at once.
	const u64 window_ns = m_gather_window_us.load() * 1000;
	const u64 start_ns = steady_ns();
	for (;;) {
		const u64 now_ns = steady_ns();
		const u64 quiet_ns = m_owner_flushing.load() ? 0 :
				now_ns - std::min(now_ns, m_last_owner_send_ns.load());
		if (quiet_ns >= window_ns) {
			flushGathered();
			m_watching.store(false);
			// A datagram gathered after the flush whose owner still saw the
			// watch on was left to this thread. The flag and the count are
			// both sequentially consistent: either the owner sees the watch
			// off and wakes the loop, or this sees its datagram.
			if (m_gathered_count.load() == 0 || m_watching.exchange(true))
				return;
			continue;
		}
		if (now_ns - start_ns >= FLUSH_WAIT_MAX_US * 1000) {
			flushGathered();
			return;
		}
		// Room in a window or a command waits: the loop's pass over the
		// peers comes first, and sends what is gathered with its own.
		if (m_work_pending.load())
			return;
		// The owner is sending: each look costs this thread a wake-up and
		// the owner a share of the processor, so the looks are a few
		// windows apart, and further while the owner has just sent a full
		// burst itself and nothing waits.
		const u64 step_ns = (gatheredCount() == 0 ? WATCH_IDLE_WINDOWS : WATCH_BUSY_WINDOWS) *
				window_ns;
		const u64 sleep_ns = std::min(step_ns,
				start_ns + FLUSH_WAIT_MAX_US * 1000 - now_ns);
		std::this_thread::sleep_for(std::chrono::nanoseconds(sleep_ns));
	}
}

size_t ConnectionSendThread::gatheredCount()
{
	return m_gathered_count.load(std::memory_order_acquire);
}

void ConnectionSendThread::flushGathered(bool wait_for_running)
{
	if (gatheredCount() == 0 && !wait_for_running)
		return;
	std::lock_guard<std::mutex> flush(m_flush_lock);
	// The taken datagrams stay alive here until sent: their channels may
	// drop them on an acknowledgement meanwhile.
	thread_local std::vector<BufferedPacketPtr> t_taken;
	{
		std::lock_guard<ShortLock> lock(m_gathering_lock);
		t_taken.swap(m_gathered);
		m_gathered_count.store(0, std::memory_order_release);
	}
	// All in one burst: the socket hands many runs to the kernel per call.
	sendBatch(t_taken);
	t_taken.clear();
}

void ConnectionSendThread::sendBatch(const std::vector<BufferedPacketPtr> &batch)
{
	if (batch.empty())
		return;
	if (batch.size() == 1) {
		rawSend(batch[0].get());
		return;
	}
	// No caller of this fills the thread's pointer array meanwhile.
	std::vector<const BufferedPacket *> &pointers = t_batch.pointers;
	pointers.clear();
	for (const BufferedPacketPtr &p : batch)
		pointers.push_back(p.get());
	sendBurst(pointers);
	pointers.clear();
}

void ConnectionSendThread::sendBurst(const std::vector<const BufferedPacket *> &packets)
{
	if (packets.empty())
		return;
	if (packets.size() == 1) {
		rawSend(packets[0]);
		return;
	}
	SendBatchArrays &a = t_batch;
	a.to.clear();
	a.data.clear();
	a.sizes.clear();
	for (const BufferedPacket *p : packets) {
		a.to.push_back(p->address);
		a.data.push_back(p->data());
		a.sizes.push_back((int)p->size());
	}
	// A datagram the burst could not send gets one more try on its own,
	// logged when that fails too; the burst goes on after it.
	const size_t n = packets.size();
	size_t done = 0;
	while (done < n) {
		done += (size_t)std::max(0, m_connection->getSocket().SendBurst(a.to.data() + done,
				a.data.data() + done, a.sizes.data() + done, (int)(n - done)));
		if (done < n)
			rawSend(packets[done++]);
	}
}

void ConnectionSendThread::keepForAcknowledgement(BufferedPacketPtr &p, Channel *channel)
{
	// Opposite the next number: the oldest datagram comes first.
	const u16 oldest_first = (u16)(channel->readOutgoingSequenceNumber() + SEQNUM_WINDOW);
	try {
		channel->outgoing_reliables_sent.insert(p, oldest_first);
	} catch (const IncomingDataCorruption &) {
		// Another datagram is kept under this number. It is sent anyway;
		// the one kept is resent until acknowledged.
		derr_con << desc() << "WARNING: Going to send a reliable packet"
				<< " in outgoing buffer" << std::endl;
	} catch (const AlreadyExistsException &) {
		derr_con << desc() << "WARNING: Going to send a reliable packet"
				<< " in outgoing buffer" << std::endl;
	}
}

void ConnectionSendThread::sendAsPacketReliable(BufferedPacketPtr &p, Channel *channel)
{
	p->absolute_send_time = porting::getTimeMs();
	keepForAcknowledgement(p, channel);
	rawSend(p.get());
}

void ConnectionSendThread::rawSend(const BufferedPacket *p)
{
	try {
		m_connection->getSocket().Send(p->address, p->data(), (int)p->size());
	} catch (const SendFailedException &e) {
		derr_con << desc() << "SendFailedException: " << e.what() << " to "
				<< p->address.serializeString() << std::endl;
	}
}

} // namespace con
