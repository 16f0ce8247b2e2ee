// The send thread of a connection, the only writer to its socket.
//
// Each iteration of its loop, woken by a command or after 50 ms at most:
//   1. on a timer tick, the peers' timers: removes timed-out peers,
//      resends overdue reliable datagrams, adapts windows, pings, and
//      numbers waiting reliable commands;
//   2. the commands queued since the last iteration;
//   3. the send pass: numbered reliable datagrams as far as their windows
//      allow, then the unreliable queue.
// Only peers with work (datagrams in flight or waiting, a greeting or a
// goodbye) take part in every iteration; the timers of the others run in
// deadline order every IDLE_PEER_VISIT_MS, so that a server with many
// quiet clients does not look at each of them on every wake-up.
// A budget of max_packets_per_iteration datagrams per iteration is spent
// on resends first and the rest shared among the active peers (see
// peer_packet_quota); what a peer's share does not cover waits for the
// next iteration.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <vector>

#include "base/threads/thread.h"
#include "net/transport/commands.h"
#include "net/transport/peer.h"
#include "net/transport/short_lock.h"
#include "net/transport/thread_wake.h"

namespace con
{

class Connection;

// One unreliable datagram waiting for the send pass, framed whole when it
// was queued: the pass hands it to the kernel as it is.
struct OutgoingPacket
{
	BufferedPacketPtr datagram;
	bool ack; // sent even when the peer's quota is used up
};

// One peer's unreliable datagrams waiting for the send pass, in the order
// they were queued. Kept while the peer is there, emptied or not: a server
// sending object positions fills and empties it on most passes.
struct PeerOutgoing
{
	std::deque<OutgoingPacket> datagrams;
	// Acknowledgements among them: they go whatever the quota.
	u32 acks = 0;
};

// A peer's share of a pass's budget: the budget over the active peers, but
// over no more than PEER_SHARES_MAX of them, and at least 1.
u32 peer_packet_quota(u32 budget, u32 active_peers);
// A share of a few datagrams (3 of the default 1024 at 300 peers) cut each
// peer's messages over many passes, one right after the other: each pass
// a kernel message of its own for every peer, where a run of equal-size
// datagrams would have gone as one, and on loopback a wake-up of every
// receiver, which had gone back to sleep in between. At 300 players the
// send thread spent half its time waking them and fell behind.
// With the default budget a share is now at least 32 datagrams; after
// resends took most of a tick's budget, what is left is still shared.
constexpr u32 PEER_SHARES_MAX = 32;

// The loop's time step: the real gap in seconds, at most a tenth.
constexpr float SEND_STEP_MAX_S = 0.1f;
constexpr u32 SEND_WAIT_MS = 50;
// Time-outs, resends, window adjustment and pings run at most this often;
// wake-ups in between only move what waits.
constexpr u64 SEND_TICK_MS = 10;
// A channel numbers further reliable commands only while fewer than this
// many of its datagrams wait for room in the window.
constexpr u32 MAX_QUEUED_RELIABLES = 256;
// Reliable datagrams that an owner sends within this many microseconds of
// the end of its previous send gather into one burst for the kernel
// instead of one system call each; the first after a pause leaves at once.
constexpr u64 SEND_GATHER_US = 8;
// A peer without datagrams in flight or waiting has its timers (time-out,
// ping, ageing of unfinished messages) run this often instead of on every
// tick; peers with work are visited on every tick.
constexpr u64 IDLE_PEER_VISIT_MS = 50;
// Every peer is looked at this often, in case one got work unmarked.
constexpr u64 PEER_SWEEP_MS = 1000;
// The send thread, woken to send a burst that an owner gathers, waits for
// the owner's pause at most this long before it sends what is there.
constexpr u64 FLUSH_WAIT_MAX_US = 200;
// An owner's datagrams gather once this many of its sends in a row came
// within the window of the one before: a single message sent in answer to
// one just received leaves at once, however soon after the previous send.
constexpr u32 GATHER_RUN_MIN = 4;
// A longer gap between two sends neither adds to a run nor ends it, unless
// the owner took a message meanwhile (its next send may be the answer): the
// owner's thread lost the processor for a while, or built a larger message,
// and a run broken there would leave its next sends a datagram at a time.
// A gap of this (or four gather windows, if longer) or more ends the run.
constexpr u64 SEND_RUN_KEEP_US = 1000;
// The send thread watching an owner's run of sends looks again after this
// many gather windows while datagrams wait, and after WATCH_IDLE_WINDOWS
// while none do (the owner has just sent a full burst itself). Each look is
// a sleep and a wake-up of this thread, which on a loaded machine takes the
// processor from the owner. At 25 windows a look comes once per
// FLUSH_WAIT_MAX_US, the most a watch waits anyway before it sends what is
// gathered.
constexpr u32 WATCH_BUSY_WINDOWS = 25;
constexpr u32 WATCH_IDLE_WINDOWS = 25;
// A gathered burst is handed to the kernel once it holds this many
// datagrams, by whichever thread adds the last.
constexpr size_t SEND_GATHER_MAX = 64;
// Unreliable datagrams one peer may have waiting for its share of the
// budget. Beyond that its oldest are dropped, as the network may drop
// any of them: a peer whose share cannot keep up with what the owner
// sends it (object updates for hundreds of players) would otherwise hold
// ever more memory.
constexpr u32 MAX_WAITING_UNRELIABLES = 256;
// Drops of waiting unreliable datagrams are logged at most this often.
constexpr u64 UNRELIABLE_DROP_LOG_MS = 10000;
// A peer's quota running out is logged at most this often: a busy server
// runs out of some peers' quotas in most passes, hundreds a second.
constexpr u64 QUOTA_USED_UP_LOG_MS = 10000;

// Called on a thread that takes a message from any connection: the next
// send from that thread may answer it and ends a run (SEND_RUN_KEEP_US).
void note_message_taken();

// Called on an owner's thread that is about to wait for a message on any
// connection: what it gathered in its last run of sends leaves now, from
// its own thread, instead of when the send thread sees the run paused.
void flush_owner_gathered();

class ConnectionSendThread;
// The way from an owner's thread to the send thread it gathered for, which
// the connection may have closed meanwhile.
struct OwnerGatherLink
{
	std::mutex lock;
	ConnectionSendThread *thread = nullptr;
};

class ConnectionSendThread : public Thread
{
public:
	// Reads max_packets_per_iteration from the settings.
	ConnectionSendThread(u32 max_packet_size, float timeout);

	~ConnectionSendThread() override;

	void setParent(Connection *parent) { m_connection = parent; }
	// From here an owner's thread no longer flushes for this connection.
	void detachOwnerLink();

	// Wakes the loop; any number of calls before it wakes make one
	// iteration, and a call while it is awake costs no system call: an
	// owner sending into a full window triggers on every message.
	void Trigger()
	{
		m_work_pending.store(true);
		TriggerFlush();
	}
	// Wakes the loop only to hand the gathered datagrams to the kernel:
	// between ticks it then leaves the peers and the command queue alone,
	// which an owner sending a run of messages holds meanwhile.
	void TriggerFlush() { m_wake.signal(); }

	// The steps of the loop, public for tests that drive a connection
	// whose threads do not run.

	// Waits up to timeout_ms for a trigger, then takes every further one.
	// True when only flushes were asked for.
	bool waitForTrigger(u32 timeout_ms);
	// One iteration over every peer with the same time step, for tests.
	void step(float dtime);
	void runTimeouts(float dtime, u32 peer_packet_quota);
	// Handles the queued commands up to the end of the queue or to a
	// CONNCMD_NONE.
	void runCommands();
	void sendPackets(float dtime, u32 peer_packet_quota);
	// Whether the loop must go on after a stop request.
	bool packetsQueued();

	void processReliableCommand(ConnectionCommandPtr &c);
	void processNonReliableCommand(ConnectionCommandPtr &c);

	// Sending primitives
	// An unreliable message, split as it needs and queued for the send pass.
	void send(session_t peer_id, u8 channelnum, const SharedBuffer<u8> &data);
	void send(session_t peer_id, u8 channelnum, const MessageBytes &message);
	// One unreliable body queued for the send pass; dropped (a trace line)
	// for a peer not in the table.
	void sendAsPacket(session_t peer_id, u8 channelnum, const SharedBuffer<u8> &data,
			bool ack = false);
	// True when the datagram went onto the wire now.
	bool rawSendAsPacket(session_t peer_id, u8 channelnum, const SharedBuffer<u8> &data,
			bool reliable);
	void sendAsPacketReliable(BufferedPacketPtr &p, Channel *channel);
	// A reliable send command carried out on the calling thread: numbered
	// and queued as the send thread would, then what the window allows of
	// the channel's numbered datagrams sent at once. The caller holds the
	// connection's send order lock.
	void sendReliableNow(UDPPeer *peer, ConnectionCommandPtr &c);
	// The same for a message still in the caller's packet, which is copied
	// only when it has to wait.
	void sendReliableNow(UDPPeer *peer, u8 channelnum, const NetworkPacket &pkt);
	void rawSend(const BufferedPacket *p);
	void resendReliable(Channel &channel, const BufferedPacket *p, float resend_timeout);

	// The loop's iterations, for the peers with work and the idle peers
	// whose visit is due: a tick runs their timers, then what waits; an
	// iteration between two ticks (a wake-up) only moves what waits.
	void stepDue(u64 now_ms);
	void stepBetweenTicks();
	// Puts the peer on the list of peers with work, from any thread.
	void markBusy(UDPPeer *udp);
	// Peers whose timers ran in the last stepDue, for tests and benchmarks.
	size_t lastTimerVisits() const { return m_last_timer_visits; }

	// Hands the gathered reliable datagrams to the kernel, in the order
	// they were numbered, many to a system call. With wait_for_running,
	// returns only once a flush running on another thread is done too:
	// that one may have taken the caller's datagrams.
	void flushGathered(bool wait_for_running = false);
	// flushGathered once the owner has sent nothing for the gather window,
	// which ends the watch over its run of sends (or after
	// FLUSH_WAIT_MAX_US, the watch still on): the send thread's part of a
	// burst.
	void flushWhenOwnerPauses();
	// Whether the send thread watches an owner's run of sends.
	bool watchingOwner() const { return m_watching.load(); }
	size_t gatheredCount();

	// Tests widen the time within which sends count as in a row.
	void setGatherWindowUs(u64 us) { m_gather_window_us = us; }

	u32 getMaxPacketsPerIteration() const { return m_max_packets_per_iteration; }
	u32 getIterationPacketsLeft() const { return m_iteration_packets_left; }
	size_t getOutgoingQueueSize() const { return m_outgoing_count; }
	// Whether the last send pass left datagrams waiting for want of quota
	// while their peer's window had room: the loop then runs the next
	// pass at once instead of at the next tick or wake-up.
	bool quotaDeferred() const { return m_quota_deferred; }
	// From any thread: unreliable datagrams waiting after the last pass,
	// and those dropped so far for a peer that had too many waiting.
	size_t waitingUnreliables() const { return m_waiting_unreliables.load(); }
	u64 droppedUnreliables() const { return m_dropped_unreliables.load(); }

protected:
	void *run() override;

private:
	enum class Wake
	{
		None, // the time ran out
		FlushOnly,
		Work,
	};
	// waitForTrigger's wait, telling a time-out from a flush.
	Wake takeWake(u32 timeout_ms);
	// sendReliableNow's work around put, which queues the message.
	template <typename Put>
	void sendReliableWith(UDPPeer *peer, u8 channelnum, Put put);
	// Sends up to max of the channel's numbered datagrams as far as its
	// window allows, with one system call where the platform has it, and
	// keeps them for acknowledgement; the number sent. The caller holds the
	// peer's send lock.
	u32 sendQueuedReliables(Channel &chan, u8 channelnum, u32 max, bool by_owner = false);
	// Adds numbered datagrams to the burst that the next flush sends. The
	// send thread flushes at the end of each pass over the peers (one
	// burst for all of them); an owner's thread sends at once after a
	// pause and otherwise leaves the burst to the send thread, woken once
	// per burst, unless it fills. now_ns: the monotonic clock when the
	// datagrams were numbered.
	void gather(std::vector<BufferedPacketPtr> &batch, bool by_owner, u64 now_ns);
	void sendBatch(const std::vector<BufferedPacketPtr> &batch);
	// runTimeouts' work for one peer; a peer that timed out goes to
	// timed_outs.
	void runPeerTimeouts(UDPPeer *udp, float dtime, u32 peer_packet_quota,
			std::vector<session_t> &timed_outs, SharedBuffer<u8> &ping);
	// sendPackets for the given peers, held: peers[i] is peer_ids[i]'s.
	void sendPacketsTo(const std::vector<session_t> &peer_ids,
			const std::vector<PeerHelper> &peers, u32 peer_packet_quota);
	// Holds the peers of m_busy from held.size() on, after those held.
	void holdBusy(std::vector<PeerHelper> &held);
	// The peer a command names, nullptr for none or one taken out of the
	// table. Within runCommands each peer is looked up once and held until
	// the run ends: a server's commands come by the thousand for a few
	// hundred peers, and each lookup took the table's lock, which the
	// owner and the receive thread take too. Outside a run, holder holds it.
	Peer *commandPeer(session_t peer_id, PeerHelper &holder);
	// Queues whole unreliable datagrams for the peer; framed is emptied.
	void queueUnreliable(session_t peer_id, std::vector<BufferedPacketPtr> &framed, bool ack);
	void removeTimedOut(const std::vector<session_t> &timed_outs);
	// Drops the oldest of a peer's waiting bodies beyond
	// MAX_WAITING_UNRELIABLES, acknowledgements apart; how many.
	u32 trimUnreliables(PeerOutgoing &waiting);
	void noteDroppedUnreliables(u32 dropped);
	// Takes the peers marked busy since the last call onto m_busy.
	void takeNewlyBusy(u64 now_ms);
	// Whether the peer has nothing for the send thread between its idle
	// visits.
	static bool hasNoSendWork(UDPPeer *udp);
	// Drops peers without work from m_busy and schedules their idle visits.
	void settleBusy(u64 now_ms);
	// The datagrams in order, many to a system call where the platform
	// allows.
	void sendBurst(const std::vector<const BufferedPacket *> &packets);
	// A resend's bookkeeping and log line, without the send.
	void noteResend(Channel &channel, const BufferedPacket *p, float resend_timeout);
	void keepForAcknowledgement(BufferedPacketPtr &p, Channel *channel);
	// RunCommandQueues under the peer's send lock; the commands it took.
	u32 takeWaitingCommands(UDPPeer *udp);
	// PutReliableSendCommand under the peer's send lock.
	void putReliableSendCommand(Peer *peer, ConnectionCommandPtr &c);
	bool rawSendAsPacket(Peer *peer, u8 channelnum, const SharedBuffer<u8> &data,
			bool reliable);
	std::string desc();

	// The gathered datagrams; m_gathering_lock guards them and is held only
	// to add or take. m_flush_lock keeps one flush at a time, so bursts
	// leave in the order they were gathered.
	std::vector<BufferedPacketPtr> m_gathered;
	std::atomic<size_t> m_gathered_count{0};
	ShortLock m_gathering_lock;
	std::mutex m_flush_lock;
	// When an owner last sent reliable datagrams, steady nanoseconds.
	std::atomic<u64> m_last_owner_send_ns{0};
	// The owner's sends so far that each followed the one before within
	// the window.
	std::atomic<u32> m_owner_run{0};
	// How many messages the sending thread had taken at its last send.
	std::atomic<u64> m_owner_taken_at_send{0};
	std::atomic<u64> m_gather_window_us{SEND_GATHER_US};
	// Set by the owner that wakes the send thread for its run of sends,
	// cleared by the send thread once the run has paused and its datagrams
	// are sent: one wake-up per run instead of one per burst.
	std::atomic<bool> m_watching{false};
	// While an owner hands its own full burst to the kernel.
	std::atomic<bool> m_owner_flushing{false};
	std::shared_ptr<OwnerGatherLink> m_owner_link;

	// Peers with work: visited on every iteration and timer tick. Other
	// peers' timers run on visits in deadline order, every
	// IDLE_PEER_VISIT_MS, from m_idle_visits.
	std::mutex m_newly_busy_lock;
	std::vector<session_t> m_newly_busy;
	std::vector<session_t> m_busy;
	typedef std::pair<u64, session_t> IdleVisit;
	std::priority_queue<IdleVisit, std::vector<IdleVisit>, std::greater<IdleVisit>>
			m_idle_visits;
	u64 m_last_sweep_ms = 0;
	u64 m_send_pass = 0;
	size_t m_last_timer_visits = 0;
	// Active peers as last counted, and the peer table that was counted.
	u32 m_active_count = 0;
	u64 m_counted_table_version = (u64)-1;

	Connection *m_connection = nullptr;
	const u32 m_max_packet_size;
	const float m_timeout;
	// The unreliable bodies waiting for the send pass, per peer, and the
	// peers that have some, in the order they got their first: a pass
	// visits only those, and leaves a peer's deferred bodies where they are
	// instead of cycling them through one queue of all peers'.
	std::unordered_map<session_t, PeerOutgoing> m_outgoing;
	std::vector<session_t> m_outgoing_peers;
	std::vector<session_t> m_outgoing_peers_pass;
	// Kept from pass to pass: the peers a pass visits, and the datagrams it
	// hands to the kernel.
	std::vector<PeerHelper> m_busy_held;
	std::vector<PeerHelper> m_outgoing_held;
	std::vector<BufferedPacketPtr> m_framed;
	std::vector<BufferedPacketPtr> m_unreliable_batch;
	// The peers of the commands of the running runCommands, by the low
	// bits of their ids (one taking another's slot lets it go), and the
	// slots filled: no allocation per peer and run, which a map's nodes
	// made.
	struct CommandPeer
	{
		session_t id = 0;
		PeerHelper peer;
	};
	static constexpr size_t COMMAND_PEER_SLOTS = 1024;
	std::unique_ptr<CommandPeer[]> m_command_peers;
	std::vector<u16> m_command_peer_slots_used;
	bool m_in_command_run = false;
	size_t m_outgoing_count = 0;
	std::atomic<size_t> m_waiting_unreliables{0};
	std::atomic<u64> m_dropped_unreliables{0};
	u64 m_dropped_since_log = 0;
	u64 m_last_drop_log_ms = 0;
	// Taken when the loop wakes, before it looks at any work. The
	// connection's owner and receive thread signal it, and stop before
	// this thread object goes.
	ThreadWake m_wake;
	// Set by Trigger before it posts: the wake-up has more to do than a
	// flush.
	std::atomic<bool> m_work_pending{false};
	u32 m_iteration_packets_left = 0;
	u32 m_max_packets_per_iteration = 1;
	// Waiting reliable commands the last time-out pass turned into
	// datagrams.
	u32 m_commands_taken = 0;
	bool m_quota_deferred = false;
	const u32 m_max_queued_reliables = MAX_QUEUED_RELIABLES;

};

} // namespace con
