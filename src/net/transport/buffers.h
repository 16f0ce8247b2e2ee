// Per-channel packet stores of the transport.
//
// ReliablePacketBuffer keeps whole reliable datagrams ordered by sequence
// number within a window: early arrivals waiting for a gap to close, or
// sent datagrams waiting for their acknowledgement (and picked for resends).
// IncomingSplitBuffer collects the chunks of split messages until one is
// complete. Each store has its own mutex, held only inside its operations.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "net/transport/packets.h"
#include "net/transport/short_lock.h"

namespace con
{

class ReliablePacketBuffer
{
public:
	u32 size();
	bool getFirstSeqnum(u16 &result);
	// Throws NotFoundException "Buffer is empty".
	BufferedPacketPtr popFirst();
	// Throws NotFoundException "seqnum not found in buffer".
	BufferedPacketPtr popSeqnum(u16 seqnum);
	// The same, with how many datagrams remain, under the same lock.
	BufferedPacketPtr popSeqnum(u16 seqnum, u32 &remaining);
	// popSeqnum for each number in turn, under one lock: for each, in
	// order, the datagram (empty when the number was not there) and how
	// many remained after it.
	void popSeqnums(const std::vector<u16> &seqnums,
			std::vector<std::pair<BufferedPacketPtr, u32>> &popped);

	// Files a reliable datagram in the window of next_expected. Malformed
	// ones, ones outside the window and next_expected itself are dropped
	// with an error line; a repeat of a stored datagram is dropped silently,
	// and another datagram under a stored number throws
	// IncomingDataCorruption.
	void insert(BufferedPacketPtr &p, u16 next_expected);
	// insert for each datagram in turn, under one lock: a sender keeping a
	// run of datagrams takes the lock once instead of once each, while the
	// thread taking acknowledgements wants it too. A datagram insert would
	// throw for is left out; how many were is returned.
	u32 insertAll(std::vector<BufferedPacketPtr> &packets, u16 next_expected);

	void incrementTimeouts(float dtime);
	// The datagrams whose time reached timeout * 1.5^resend_count, at most
	// max_packets (but at least one); each has its time reset and its resend
	// count raised. They stay in the buffer.
	std::vector<ConstSharedPtr<BufferedPacket>> getResend(float timeout, u32 max_packets);
	// Rewrites the sender peer id of every datagram.
	void fixPeerId(u16 new_id);
	// Whether a datagram has waited timeout seconds or more since buffered.
	bool anyTotaltimeReached(float timeout);

private:
	// After every change of the list, under its lock.
	void noteChange();
	// Why insert refuses the datagram on its own, nullptr when it does not.
	static const char *rejection(const BufferedPacket &p, u16 next_expected);
	// insert's work on an acceptable datagram, under the lock the caller
	// holds.
	void insertLocked(BufferedPacketPtr &p, u16 next_expected);

	// Each datagram beside its number: finding and taking out datagrams by
	// number (the thread taking acknowledgements, under the lock the
	// sender needs for every datagram it keeps) reads only the list, not
	// the datagrams another core wrote last.
	struct Kept
	{
		u16 seqnum;
		BufferedPacketPtr p;
	};
	std::deque<Kept> m_list;
	ShortLock m_list_mutex;
	// The list's length and its first number (FIRST_NONE when empty),
	// for size and getFirstSeqnum without the lock: the sender asks for
	// both with every datagram it numbers or sends, while the thread
	// taking the acknowledgements holds the lock to take datagrams out.
	// Each value read is one the list had.
	static constexpr u32 FIRST_NONE = 0x10000;
	std::atomic<u32> m_size{0};
	std::atomic<u32> m_first{FIRST_NONE};
};

// Memory that unfinished split messages may hold: one budget per peer,
// shared by its channels, and optionally one for the whole connection that
// every peer's budget also draws from. A peer could otherwise start 65,536
// messages per channel, each up to 16 MiB, and never finish them; and many
// peers each within their own budget could still take the process's memory.
class SplitBudget
{
public:
	explicit SplitBudget(u64 limit, SplitBudget *whole = nullptr) :
		m_limit(limit), m_whole(whole)
	{
	}
	enum class Take
	{
		Taken,
		OverOwn,  // this budget's limit
		OverWhole // the shared budget's limit
	};
	// Only the thread that takes the datagrams takes; other threads give
	// back, which can only make room.
	Take take(u64 bytes);
	void give(u64 bytes);
	u64 used() const { return m_used; }
	u64 limit() const { return m_limit; }
	// What take could still grant, here and in the shared budget.
	u64 room() const;
	// Lowering the limit frees nothing: it only refuses the next takes.
	void setLimit(u64 limit) { m_limit = limit; }
	// The most this budget has held at once.
	u64 peak() const { return m_peak; }

private:
	std::atomic<u64> m_used{0};
	std::atomic<u64> m_limit;
	std::atomic<u64> m_peak{0};
	SplitBudget *const m_whole;
};

// A peer in the game (or any peer of a connection that does not tell
// logins apart).
constexpr u64 SPLIT_BYTES_PER_PEER_MAX = 64 * 1024 * 1024;
// A peer that has not logged in: its login messages are a few hundred
// bytes each, so this holds them many times over.
constexpr u64 SPLIT_BYTES_BEFORE_LOGIN = 64 * 1024;
// All peers of one connection together.
constexpr u64 SPLIT_BYTES_TOTAL_MAX = 128 * 1024 * 1024;
// The most a split datagram of size bytes can take of a budget (a new
// message's bookkeeping included).
u64 split_datagram_cost_max(u32 size);

// Hands memory freed by the process back to the system where the allocator
// keeps it otherwise: after a burst of large unfinished messages is gone,
// the process would keep its peak size for good.
void return_freed_memory();

// Unfinished messages dropped per channel whose later chunks are refused;
// beyond it the oldest is forgotten.
constexpr size_t DROPPED_SPLITS_REMEMBERED = 64;

// Largest raw message a split message may reassemble to (16 MiB payload
// and the command id).
constexpr u32 SPLIT_MESSAGE_MAX = 16 * 1024 * 1024 + 2;

// Emptied message buffers that the owner's packets gave back, for the next
// large messages to be built in: a stream of 64 KiB messages would otherwise
// take fresh pages from the system for every one and hand them back when
// the owner lets go. Few and bounded, shared by the threads that take
// datagrams and the owner.
// The buffers of small messages are kept apart, more of them, for the
// thread that builds single-datagram messages: allocated there and freed
// on the owner's thread, each took the allocator's slow path on both
// sides. That thread takes them all at once, one lock for many messages.
class PayloadSpares
{
public:
	// Buffers from this size on are kept for large messages.
	static constexpr size_t KEEP_FROM = 4096;
	static constexpr size_t KEEP_UP_TO = 1024 * 1024;
	static constexpr size_t COUNT_MAX = 4;
	// Small buffers kept at most (at most 1 MiB together).
	static constexpr size_t SMALL_COUNT_MAX = 256;

	// An empty buffer with room for at least min_room bytes and at most
	// max_room; one without room when no spare fits.
	std::vector<u8> take(size_t min_room, size_t max_room);
	// Keeps the buffer (emptied) while there is a place for it.
	void give(std::vector<u8> &&buffer);
	// Large spares kept.
	size_t count();
	// Moves every small spare to the end of into.
	void takeSmall(std::vector<std::vector<u8>> &into);
	size_t smallCount();

private:
	std::mutex m_mutex;
	std::vector<std::vector<u8>> m_spares;
	std::vector<std::vector<u8>> m_small;
};

// One message under reassembly. Chunks that come in their turn are copied
// straight to their place in the message; only chunks ahead of their turn
// (unreliable messages may arrive in any order) wait apart until it comes.
struct IncomingSplitPacket
{
	IncomingSplitPacket(u32 cc, bool r) : chunk_count(cc), reliable(r) {}

	// Whether the chunk was taken already.
	bool has(u32 chunk_num) const
	{
		return chunk_num < next_in_order || early.count((u16)chunk_num) != 0;
	}
	bool allReceived() const { return next_in_order == chunk_count; }

	u64 started = 0;   // order in which messages began, process-wide
	float time = 0.0f; // age since the first chunk, seconds
	float idle = 0.0f; // time since the last new chunk, seconds
	u32 chunk_count;
	bool reliable;
	// Chunks 0 to next_in_order - 1, in the form the owner takes over.
	ReceivedMessage built;
	u32 next_in_order = 0;
	// Payloads of the chunks that came ahead of their turn.
	std::map<u16, std::vector<u8>> early;
	// Whether built has room set aside for the whole message (see
	// IncomingSplitBuffer::m_room_ahead_taken).
	bool room_ahead = false;
	u32 m_chunks_size = 0; // payload bytes taken
	u64 m_cost = 0;        // what the message holds of its peer's budget
};

class IncomingSplitBuffer
{
public:
	enum class Result
	{
		Buffered, // kept, message not complete
		Complete, // the returned buffer is the message
		Dropped,  // malformed or over the message limit; logged
		PeerLimit, // over the peer's budget; the message was dropped
		WholeLimit // over the connection's budget; the message was dropped
	};

	IncomingSplitBuffer() = default;
	~IncomingSplitBuffer();
	IncomingSplitBuffer(const IncomingSplitBuffer &) = delete;
	IncomingSplitBuffer &operator=(const IncomingSplitBuffer &) = delete;

	// Without a budget only the per-message limit applies.
	void setBudget(SplitBudget *budget) { m_budget = budget; }
	// Where large messages are built when a spare buffer fits; none by
	// default.
	void setSpares(PayloadSpares *spares) { m_spares = spares; }

	// Takes one split datagram (base header included); returns the whole
	// message when this chunk completes it, else an empty buffer.
	Buffer<u8> insert(const BufferedPacketPtr &datagram, bool reliable,
			Result *result = nullptr);
	// The same, with the completed message taken into msg (true) in the
	// form the owner's packet takes over without a copy.
	bool insert(const BufferedPacketPtr &datagram, bool reliable, ReceivedMessage &msg,
			Result *result = nullptr);
	// The same from a split body as it came off the wire (from its type
	// byte on, no base header): nothing is copied but the payload, once,
	// to its place in the message.
	bool insertBody(const u8 *body, u32 size, bool reliable, ReceivedMessage &msg,
			Result *result = nullptr);

	// Ages unreliable messages and deletes those older than timeout;
	// messages that arrive in reliable packets never expire.
	void removeUnreliableTimedOuts(float dtime, float timeout);
	// Ages reliable messages and deletes those that got no new chunk for
	// timeout; returns how many. A reliable message arrives in order, so
	// one that stalls while its peer goes on talking will never finish:
	// without this it would hold its memory for as long as the peer stays.
	// A message that keeps growing is never cut, however slow its link.
	size_t removeStalledReliables(float dtime, float timeout);

	size_t size();
	// When the oldest unfinished message began (its `started`), false when
	// there is none.
	bool oldestStart(u64 &started);
	// Drops the message that began at started, if it is still there;
	// returns the bytes it gave back.
	u64 dropStartedAt(u64 started);
	// Drops every unfinished message.
	void clear();

	// Messages dropped unfinished whose later chunks are still refused.
	size_t droppedRemembered();

private:
	typedef std::map<u16, std::unique_ptr<IncomingSplitPacket>>::iterator MessageIt;
	// Gives the message's bytes back and forgets it.
	void remove(MessageIt it);
	// Copies the payload of the chunk whose turn it is into the message,
	// then the early chunks whose turn follows.
	void appendInTurn(IncomingSplitPacket &sp, const u8 *payload, u32 size);
	// remove() for a message that did not complete: its later chunks are
	// refused, since they could only start a message that never completes.
	void drop(MessageIt it);
	void rememberDropped(u16 seqnum, u16 chunk_count, bool reliable);
	// Whether the chunk belongs to a message dropped before; forgets that
	// message once its last chunk came or its number starts a new one.
	bool refuseChunkOfDropped(u16 seqnum, u16 chunk_count, u16 chunk_num, bool reliable);
	// Ages the remembered drops of one kind and forgets those older than
	// timeout.
	void ageDropped(bool reliable, float dtime, float timeout);

	struct DroppedSplit
	{
		u16 seqnum;
		u16 chunk_count;
		bool reliable;
		float age;
	};
	// Oldest first, at most DROPPED_SPLITS_REMEMBERED.
	std::deque<DroppedSplit> m_dropped;

	std::map<u16, std::unique_ptr<IncomingSplitPacket>> m_buf;
	std::mutex m_map_mutex;
	SplitBudget *m_budget = nullptr;
	PayloadSpares *m_spares = nullptr;
	// Whether a message of this buffer has room set aside for all of it.
	// Room is set aside ahead of the bytes only for a message that the
	// budget's free part could hold whole, and for one message at a time:
	// the budget is charged per chunk as the chunks come, so room taken
	// ahead for every message a peer starts would let memory grow past
	// what it is charged. (Honest senders send one split message of a
	// channel at a time.) Other messages grow as their chunks pay for it.
	bool m_room_ahead_taken = false;
};

} // namespace con
