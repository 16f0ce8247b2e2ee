// The far ends of a connection as the transport sees them.
//
// A UDPPeer holds the peer's address, liveness and round-trip statistics
// and three Channels. A Channel holds the per-direction sequence numbers,
// the adapting reliable window, the transfer-rate statistics, the packet
// stores and the queues where reliable messages wait for sequence numbers.
//
// Lock order: a peer's m_peer_mutex before a channel's m_channel_mutex or
// any store's own lock; never the reverse. The send thread alone touches
// queued_reliables, queued_commands, the ping timer, the send quota and the
// window size; the receive thread alone writes the round-trip statistics.
//
// Threads hold peers through PeerHelper, which keeps a use count: a peer
// removed from the connection's table is deleted by its last holder.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <queue>
#include <string>

#include "base/encoding/pointer.h"
#include "base/system/types.h"
#include "net/protocol/networkprotocol.h"
#include "net/transport/address.h"
#include "net/transport/buffers.h"
#include "net/transport/commands.h"
#include "net/transport/packets.h"
#include "net/transport/transport.h"

namespace con
{

// Sequence numbers in flight at most when a message larger than the window
// is numbered at once: half the receiver's window of 32,768, which leaves
// room for numbers handed out before. A larger message waits for the
// channel to drain, as every message does against the window.
constexpr u32 LARGE_MESSAGE_SPAN = 16384;

// What a peer needs of the connection that owns it; the connection
// implements it.
class PeerOwner
{
public:
	// "con(<socket handle>/<own peer id>)", the start of every log line.
	virtual std::string getDesc() = 0;
	virtual u32 GetProtocolID() const = 0;
	// The connection's own peer id, written into every datagram built.
	virtual session_t GetPeerID() const = 0;
	// Spare buffers for large messages, kept by the connection; none by
	// default.
	virtual PayloadSpares *payloadSpares() { return nullptr; }

protected:
	~PeerOwner() = default;
};

// Reliable window bounds and its adjustment step.
constexpr u16 MIN_RELIABLE_WINDOW_SIZE = 32;
constexpr u16 START_RELIABLE_WINDOW_SIZE = 64;
constexpr u16 MAX_RELIABLE_WINDOW_SIZE = 2048;
constexpr u16 RELIABLE_WINDOW_STEP = 100;

class Channel
{
public:
	u16 readNextIncomingSeqNum();
	// Returns the old value and advances it.
	u16 incNextIncomingSeqNum();

	u16 readOutgoingSequenceNumber();
	// The next reliable sequence number if the window has room for it.
	// Numbers are taken, counted and given back only under the peer's send
	// lock.
	u16 getOutgoingSequenceNumber(bool &successful);
	// Count numbers at once, against the receiver's acceptance rather than
	// the window: granted while the numbers from the oldest unacknowledged
	// datagram on stay within limit. The window then only paces sending.
	bool takeSequenceNumbers(u32 count, u32 limit, u16 &first);
	// Gives back numbers taken since first (which becomes the next again).
	void restoreOutgoingSequenceNumber(u16 first);

	u16 readNextSplitSeqNum();
	void setNextSplitSeqNum(u16 seqnum);

	void UpdateBytesSent(u32 bytes, u32 packets = 1);
	void UpdateBytesReceived(u32 bytes);
	void UpdateBytesLost(u32 bytes);
	void UpdatePacketLossCounter(u32 count);
	void UpdatePacketTooLateCounter();

	// Until the channel's first loss (a resend or a late acknowledgement),
	// every acknowledgement that finds at least half the window still in
	// flight (in_flight, after taking its datagram out) widens the window
	// by one: a window that the sender keeps full doubles each round trip
	// instead of growing by one step a second. After a loss such
	// acknowledgements widen it by one per window's worth of them (one per
	// round trip of a full window), beside the once-a-second rule. True
	// when it grew.
	bool growOnAcknowledgement(u32 in_flight);
	// UpdateBytesSent for one acknowledged datagram of bytes, then
	// growOnAcknowledgement, under one lock; the window after it.
	u16 noteAcknowledged(u32 bytes, u32 in_flight);
	// noteAcknowledged for several datagrams in turn, under one lock: each
	// with its size and what was in flight after it was taken out. True
	// when after one of them at most half the window was in flight: a
	// backlog then wakes the send thread.
	struct Acknowledged
	{
		u32 bytes;
		u32 in_flight;
	};
	bool noteAcknowledgedAll(const std::vector<Acknowledged> &acks);

	// Once a second adapts the window to losses and throughput; every ten
	// seconds turns the byte counts into rates and running averages.
	void UpdateTimers(float dtime);

	u16 getWindowSize();
	void setWindowSize(u16 size);
	// KiB/s
	float getRateStat(rate_stat_type type);

	ReliablePacketBuffer incoming_reliables;
	ReliablePacketBuffer outgoing_reliables_sent;
	// Numbered datagrams waiting for room in the window (send thread only).
	std::queue<BufferedPacketPtr> queued_reliables;
	// Reliable send commands waiting for sequence numbers (send thread only).
	std::deque<ConnectionCommandPtr> queued_commands;
	IncomingSplitBuffer incoming_splits;

	// Whether numbered datagrams or commands wait in the two queues above.
	// Refreshed under the peer's send lock whenever the queues may have
	// changed and read without it by the receive thread, which wakes the
	// send thread for an acknowledgement only when that can move something.
	std::atomic<bool> backlog{false};
	void refreshBacklog()
	{
		backlog.store(!queued_reliables.empty() || !queued_commands.empty(),
				std::memory_order_release);
	}

private:
	// growOnAcknowledgement under m_channel_mutex.
	bool growLocked(u32 in_flight);

	std::mutex m_channel_mutex;

	// Written under m_channel_mutex, read without it: the sender looks at
	// the window and its own numbers several times a message, and the
	// thread taking the acknowledgements holds the lock meanwhile; a value
	// read is one the field had, as with the lock let go right after.
	std::atomic<u16> window_size{START_RELIABLE_WINDOW_SIZE};
	// Written only by the thread holding the receive role; atomic for the
	// send thread's log lines.
	std::atomic<u16> next_incoming_seqnum{SEQNUM_INITIAL};
	// The sender's own numbers, on a cache line of their own: the counts
	// below change with every acknowledgement that comes in.
	alignas(64) std::atomic<u16> next_outgoing_seqnum{SEQNUM_INITIAL};
	std::atomic<u16> next_split_seqnum{SEQNUM_INITIAL};

	alignas(64) u32 loss_count = 0;
	u32 too_late_count = 0;
	bool loss_seen = false;
	// Acknowledgements toward the next widening after a loss.
	u32 acks_toward_growth = 0;
	u32 acked_count = 0;
	float loss_timer = 0.0f;

	u32 bytes_acked = 0;
	// Added to for every datagram that arrives, without the lock.
	std::atomic<u32> bytes_received{0};
	u32 bytes_lost = 0;
	float rate_timer = 0.0f;
	u32 rate_samples = 0;

	float cur_kbps_sent = 0.0f, avg_kbps_sent = 0.0f;
	float cur_kbps_received = 0.0f, avg_kbps_received = 0.0f;
	float cur_kbps_lost = 0.0f, avg_kbps_lost = 0.0f;
};

class UDPPeer;

class Peer : public IPeer
{
public:
	Peer(session_t id, const Address &address, PeerOwner *connection);

	virtual const Address &getAddress() const = 0;
	// Stops the process when a PeerHelper still holds the peer.
	virtual ~Peer();
	virtual void PutReliableSendCommand(ConnectionCommandPtr &c, unsigned int max_packet_size) {}
	virtual bool isTimedOut(float timeout, std::string &reason);
	virtual u16 getNextSplitSequenceNumber(u8 channel) { return 0; }
	virtual void setNextSplitSequenceNumber(u8 channel, u16 seqnum) {}
	virtual Buffer<u8> addSplitPacket(u8 channel, BufferedPacketPtr &toadd, bool reliable);
	virtual bool Ping(float dtime, SharedBuffer<u8> &data) { return false; }
	virtual float getStat(rtt_stat_type type) const;
	virtual void reportRTT(float rtt) {}
	// The round trips of several acknowledgements, in their order.
	virtual void reportRTTs(const float *rtts, size_t n)
	{
		for (size_t i = 0; i < n; ++i)
			reportRTT(rtts[i]);
	}

	// The peer as a UDPPeer, nullptr for other kinds: asked several times
	// per datagram, where a dynamic_cast cost a search of the type's
	// bases each time.
	virtual UDPPeer *asUDPPeer() { return nullptr; }

	// The connection calls this once it has taken the peer out of its
	// table: the peer is deleted now, or by the last PeerHelper that lets go.
	void Drop();

	bool isPendingDeletion();
	bool isHalfOpen();
	// The peer sent a datagram under the id it was given.
	void SetFullyOpen();
	// Traffic arrived: the time-out starts over.
	void ResetTimeout();

	// The use count that PeerHelper keeps. Increment refuses a peer pending
	// deletion; the decrement that leaves such a peer unused deletes it.
	bool IncUseCount();
	void DecUseCount();

	// Datagrams the peer may still get in the current send pass, and the
	// pass that set it.
	u32 m_send_quota = 0;
	u64 m_send_quota_pass = 0;
	// When the send pass last warned that the quota ran out (0: never), and
	// the passes it ran out in since then; send thread only.
	u64 m_quota_warned_ms = 0;
	u32 m_quota_used_up_unwarned = 0;

protected:

	// The connection's description for log lines.
	std::string desc() const;

	std::mutex m_peer_mutex;
	PeerOwner *const m_connection;
	const Address address;
	float m_ping_timer = 0.0f;

	// Written by the receive thread only and read from any thread.
	struct RttStats
	{
		std::atomic<float> min_rtt, max_rtt{0.0f}, avg_rtt{-1.0f};
		std::atomic<float> min_jitter, max_jitter{0.0f}, avg_jitter{-1.0f};
		RttStats();
	} m_rtt;
	float m_last_rtt = -1.0f;

private:
	// Set by Drop, before the mark in m_holds.
	std::atomic<bool> m_pending_deletion{false};
	std::atomic<bool> m_half_open{true};
	// The holders (PeerHelper) and, in the top bit, whether the peer was
	// dropped from the table, in one word: taking and letting go of a peer,
	// which the owner does with every send and the receive thread with
	// every burst, is one atomic step instead of a lock each way.
	static constexpr u32 HOLDS_DROPPED = 0x80000000u;
	std::atomic<u32> m_holds{0};
	std::atomic<float> m_timeout_counter{0.0f};
	u64 m_last_timeout_check;
};

class UDPPeer : public Peer
{
public:
	UDPPeer *asUDPPeer() override { return this; }

	// whole: the connection's budget that the peer's own budget draws from
	// (none: only the peer's own limit holds); allowance: the peer's own
	// limit to start with.
	UDPPeer(session_t id, const Address &address, PeerOwner *connection,
			SplitBudget *whole = nullptr, u64 allowance = SPLIT_BYTES_PER_PEER_MAX);
	// Hands back to the system what the peer's unfinished messages held,
	// when that was much.
	~UDPPeer() override;

	const Address &getAddress() const override { return address; }

	// Numbers and queues a reliable send command, or queues the command
	// whole when its channel is backed up or out of sequence numbers.
	void PutReliableSendCommand(ConnectionCommandPtr &c, unsigned int max_packet_size) override;
	// The same for a reliable message still in the caller's packet: framed
	// from it when it can be numbered now, else copied into a command that
	// waits.
	void PutReliableSend(u8 channelnum, const NetworkPacket &pkt, u32 max_packet_size);
	// Turns the command into consecutively numbered datagrams in
	// queued_reliables, all or none; false when it has to wait.
	bool processReliableSendCommand(ConnectionCommandPtr &c, u32 max_packet_size);
	// Retries the first waiting command of each channel.
	void RunCommandQueues(u32 max_packet_size, u32 maxtransfer);

	bool isTimedOut(float timeout, std::string &reason) override;
	u16 getNextSplitSequenceNumber(u8 channel) override;
	void setNextSplitSequenceNumber(u8 channel, u16 seqnum) override;
	Buffer<u8> addSplitPacket(u8 channel, BufferedPacketPtr &toadd, bool reliable) override;
	// A split body as it came (type byte first), copied once into its
	// message; the completed message goes into msg (true).
	bool addSplitBody(u8 channel, const u8 *body, u32 size, bool reliable,
			ReceivedMessage &msg);
	// addSplitPacket with the completed message taken into msg (true).
	bool addSplitPacket(u8 channel, BufferedPacketPtr &toadd, bool reliable,
			ReceivedMessage &msg);
	bool Ping(float dtime, SharedBuffer<u8> &data) override;
	void reportRTT(float rtt) override;
	void reportRTTs(const float *rtts, size_t n) override;

	// Base time after which an unacknowledged reliable datagram is resent.
	float getResendTimeout();

	// Set once the peer's split messages outgrew its budget; the receive
	// thread then disconnects the peer.
	bool splitLimitExceeded() const { return m_split_limit_exceeded; }

	// Drops the peer's oldest unfinished split message, on any channel, to
	// make room for other peers; the bytes given back (0: it had none). The
	// first drop of a peer is logged.
	u64 dropOldestSplit();

	// Declared before the channels, whose split stores give back to it.
	SplitBudget m_split_budget;
	Channel channels[CHANNEL_COUNT];
	// The disconnect notice has been sent (set by the send thread).
	std::atomic<bool> m_pending_disconnect{false};
	// On the send thread's list of peers with work (datagrams in flight
	// or waiting, a greeting, a goodbye); set by whichever thread gives it
	// work, cleared by the send thread once it has none.
	std::atomic<bool> m_send_busy{false};
	// The send thread's own: when it last ran the peer's timers, and when
	// an idle peer's next visit is due (0: none scheduled), steady ms.
	u64 m_timers_visited_ms = 0;
	u64 m_idle_visit_due_ms = 0;
	bool m_in_busy_list = false;
	// Guards the channels' queued_commands and queued_reliables, which the
	// owner's thread fills and sends from directly while nothing waits
	// (Connection::Send) and the send thread works through otherwise. Taken
	// before any channel or buffer lock.
	std::mutex m_send_mutex;

private:
	// Whether a reliable message of size bytes has to wait behind others on
	// the channel, logged either way.
	bool mustQueueReliable(Channel &chan, u32 size);
	// processReliableSendCommand's work on the message's bytes; raw: they
	// are one packet body already.
	bool processReliableSend(u8 channelnum, const MessageBytes &bytes, bool raw,
			u32 max_packet_size);
	// Whether the channel's window grants numbers to a message of that many
	// reliable bodies now, as processReliableSend would take them.
	static bool numbersAvailable(Channel &chan, u32 bodies);
	// Logs a message dropped for a budget and marks a peer over its own.
	void noteSplitResult(IncomingSplitBuffer::Result result);

	// Set by the thread that takes acknowledgements, read by the sender.
	std::atomic<float> m_resend_timeout{0.5f};
	std::atomic<bool> m_split_limit_exceeded{false};
	bool m_split_drop_logged = false;
};

// Holds one use of a peer for as long as it lives.
class PeerHelper
{
public:
	PeerHelper() = default;
	explicit PeerHelper(Peer *peer) { *this = peer; }
	~PeerHelper() { release(); }
	PeerHelper(const PeerHelper &) = delete;
	PeerHelper &operator=(const PeerHelper &) = delete;
	PeerHelper(PeerHelper &&other) noexcept : m_peer(other.m_peer) { other.m_peer = nullptr; }
	PeerHelper &operator=(PeerHelper &&other) noexcept;

	// Lets go of the peer held so far, then holds this one unless it is
	// pending deletion (the helper stays empty then).
	PeerHelper &operator=(Peer *peer);

	Peer *operator->() const { return m_peer; }
	Peer *get() const { return m_peer; }
	explicit operator bool() const { return m_peer != nullptr; }
	void release();

private:
	Peer *m_peer = nullptr;
};

// A peer's UDPPeer, nullptr for none or another kind.
inline UDPPeer *as_udp_peer(Peer *peer)
{
	return peer ? peer->asUDPPeer() : nullptr;
}

} // namespace con
