// The transport's datagram format and the functions that build it.
//
// A datagram is a 7-byte base header (u32 protocol id, u16 sender peer id,
// u8 channel) followed by exactly one packet, whose first byte is its type:
//
//   0 control   u8 control type, then its fields (ack: u16 seqnum,
//               set peer id: u16 id, ping and disco: nothing)
//   1 original  one whole message to the end of the datagram
//   2 split     u16 split seqnum, u16 chunk count, u16 chunk number, bytes
//   3 reliable  u16 reliable seqnum, then one packet of type 0, 1 or 2
//
// All integers are big-endian. Bodies (everything after the base header)
// are built first; makePacket puts the base header in front when a body is
// sent or a received one is kept for later.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "base/encoding/pointer.h"
#include "base/system/types.h"
#include "net/protocol/networkprotocol.h"
#include "net/transport/address.h"

namespace con
{

constexpr u32 PROTOCOL_ID = 0x4F457403;

constexpr u32 BASE_HEADER_SIZE = 7;
constexpr u32 ORIGINAL_HEADER_SIZE = 1;
constexpr u32 SPLIT_HEADER_SIZE = 7;
constexpr u32 RELIABLE_HEADER_SIZE = 3;

constexpr u8 CHANNEL_COUNT = 3;

// Every connection of the system sends datagrams of at most this size.
constexpr u32 MAX_PACKET_SIZE = 512;

enum PacketType : u8
{
	PACKET_TYPE_CONTROL = 0,
	PACKET_TYPE_ORIGINAL = 1,
	PACKET_TYPE_SPLIT = 2,
	PACKET_TYPE_RELIABLE = 3,
	PACKET_TYPE_MAX
};

enum ControlType : u8
{
	CONTROLTYPE_ACK = 0,
	CONTROLTYPE_SET_PEER_ID = 1,
	CONTROLTYPE_PING = 2,
	CONTROLTYPE_DISCO = 3,
};

// Reliable and split sequence numbers start here and wrap at 65536.
constexpr u16 SEQNUM_INITIAL = 65500;
constexpr u16 SEQNUM_MAX = 65535;
// Half the sequence space: a reliable window is this many numbers wide.
constexpr u32 SEQNUM_WINDOW = 32768;

// The receiver accepts split messages of at most this many chunks, and a
// reliable message may be cut into at most MAX_RELIABLE_BODIES packets.
constexpr u32 MAX_SPLIT_CHUNKS = 32768;
constexpr u32 MAX_RELIABLE_BODIES = 32767;
// Chunk numbers are u16 and below the count.
constexpr u32 MAX_SPLIT_CHUNKS_BUILT = 65535;

// Whether s lies in the window of 32768 numbers starting at ref.
inline bool seqnum_in_window(u16 s, u16 ref)
{
	return (u16)(s - ref) < SEQNUM_WINDOW;
}

// Whether a is newer than b: ahead of it by less than half the space.
inline bool seqnum_higher(u16 a, u16 b)
{
	if (a > b)
		return a - b <= 32767;
	return b - a >= 32768;
}

// One whole datagram in memory, base header included, shared by pointer
// between the transport's buffers and threads and never copied.
struct BufferedPacket
{
	// A datagram whose size bytes sit at bytes, in the same allocation as
	// the datagram itself (see new_datagram): one allocation per datagram
	// instead of two, and nothing written twice.
	BufferedPacket(u8 *const &bytes, u32 size) : m_bytes(bytes), m_size(size) {}

	BufferedPacket(const BufferedPacket &) = delete;
	BufferedPacket &operator=(const BufferedPacket &) = delete;

	u32 size() const { return m_size; }
	// The reliable sequence number (bytes 8 and 9); 0 for a datagram too
	// short to carry one. The type byte is not looked at.
	u16 getSeqnum() const;

	u8 *data() const { return m_bytes; }

	float time = 0.0f;      // since buffered or last resent, seconds
	float totaltime = 0.0f; // since buffered, seconds
	u64 absolute_send_time = (u64)-1; // ms clock of the send, for round trips
	u32 resend_count = 0;
	Address address; // destination, or the sender of a received datagram

private:
	u8 *const m_bytes;
	const u32 m_size;
};

typedef std::shared_ptr<BufferedPacket> BufferedPacketPtr;
// Datagrams up to the largest sent take their memory from blocks kept for
// reuse across threads: the heap's blocks taken so far, which stops growing
// once as many datagrams live at once as ever did. Builds that check memory
// use the heap for every datagram (pooled: false).
u64 datagram_blocks_made();
bool datagram_blocks_pooled();
// The same blocks for other records that one thread makes and another
// frees, one or more per message: the events that carry messages to the
// owner. Larger requests go to the heap.
void *take_datagram_block(size_t bytes);
void give_datagram_block(void *block, size_t bytes);

// For std::allocate_shared of such a record.
template <typename T>
struct BlockAllocator
{
	using value_type = T;

	BlockAllocator() = default;
	template <typename U>
	BlockAllocator(const BlockAllocator<U> &) {}

	T *allocate(size_t n) { return static_cast<T *>(take_datagram_block(n * sizeof(T))); }
	void deallocate(T *p, size_t n) { give_datagram_block(p, n * sizeof(T)); }

	template <typename U>
	bool operator==(const BlockAllocator<U> &) const
	{
		return true;
	}
};
// A whole message as the receive side hands it to the owner: the raw form
// (u16 command id, then the payload) with the command id kept apart, so
// that the owner's packet takes the payload over instead of copying it.
// Large messages were otherwise allocated and copied three times between
// the last datagram and the owner.
struct ReceivedMessage
{
	// Bytes of the raw form: command id and payload; 0 for no message.
	u32 raw_size = 0;
	// The first two raw bytes (fewer when raw_size < 2): the command id.
	u8 head[2] = {0, 0};
	std::vector<u8> payload;

	u16 command() const { return (u16)((head[0] << 8) | head[1]); }
	// Takes size raw bytes as they come, one piece after another.
	void append(const u8 *data, u32 size);
	// The raw form in one buffer, for callers that want it whole.
	Buffer<u8> raw() const;
	void clear();
};

template <typename T>
using ConstSharedPtr = std::shared_ptr<const T>;

// A datagram: the base header, then data (a body from its type byte on).
BufferedPacketPtr makePacket(const Address &address, const u8 *data, u32 size,
		u32 protocol_id, session_t sender_peer_id, u8 channel);
BufferedPacketPtr makePacket(const Address &address, const SharedBuffer<u8> &data,
		u32 protocol_id, session_t sender_peer_id, u8 channel);

// A reliable body: type 3, seqnum, then the inner body.
SharedBuffer<u8> makeReliablePacket(const SharedBuffer<u8> &data, u16 seqnum);

// makePacket of makeReliablePacket in one step, with one copy of the body.
BufferedPacketPtr makeReliableDatagram(const Address &address, const SharedBuffer<u8> &data,
		u16 seqnum, u32 protocol_id, session_t sender_peer_id, u8 channel);

// A message's raw bytes in up to two pieces, read as one run: a packet's
// command id and its payload, framed straight from where they are instead
// of being copied into one buffer first.
struct MessageBytes
{
	const u8 *head = nullptr;
	u32 head_size = 0;
	const u8 *body = nullptr;
	u32 body_size = 0;

	u32 size() const { return head_size + body_size; }
	// len bytes from offset start of the run to dst.
	void copy(u8 *dst, u32 start, u32 len) const;
};

// The reliable datagrams of one message, each framed whole at once: base
// header, the reliable header with sequence number 0 (written later with
// setReliableSeqnum, once numbers are granted), then one original body when
// the message and its type byte fit chunksize_max, else its split chunks
// under split_seqnum, which then advances by one. raw: data is already one
// body (a control packet) and goes as it is. chunksize_max is the room
// after the base and reliable headers. False (nothing appended) for a
// message too large to split.
bool makeReliableDatagrams(const Address &address, const u8 *data, u32 size, bool raw,
		u32 chunksize_max, u16 &split_seqnum, u32 protocol_id, session_t sender_peer_id,
		u8 channel, std::vector<BufferedPacketPtr> &out);
bool makeReliableDatagrams(const Address &address, const MessageBytes &message, bool raw,
		u32 chunksize_max, u16 &split_seqnum, u32 protocol_id, session_t sender_peer_id,
		u8 channel, std::vector<BufferedPacketPtr> &out);
void setReliableSeqnum(BufferedPacket &p, u16 seqnum);

// The unreliable datagrams of one message, each framed whole at once from
// the message's bytes: the same bytes as makeAutoSplitPacket's bodies, each
// behind makePacket's base header. chunksize_max is the room after the base
// header. False (nothing appended, split_seqnum unchanged) for a message
// too large to split.
bool makeUnreliableDatagrams(const Address &address, const MessageBytes &message,
		u32 chunksize_max, u16 &split_seqnum, u32 protocol_id, session_t sender_peer_id,
		u8 channel, std::vector<BufferedPacketPtr> &out);

// The original body: type 1, then the message.
SharedBuffer<u8> makeOriginalPacket(const u8 *data, u32 size);

// Appends the split bodies of a non-empty message to an empty list, chunks
// of chunksize_max - 7 bytes. A message that would need more than 65,535
// chunks cannot be numbered: it is refused with an error line and nothing
// is appended (false).
bool makeSplitPacket(const SharedBuffer<u8> &data, u32 chunksize_max, u16 split_seqnum,
		std::list<SharedBuffer<u8>> *list);
bool makeSplitPacket(const u8 *data, u32 size, u32 chunksize_max, u16 split_seqnum,
		std::list<SharedBuffer<u8>> *list);

// One original body when the message and its type byte fit chunksize_max,
// else its split bodies with split_seqnum, which then advances by one.
// chunksize_max is the room after the outer headers: the datagram size less
// 7 for unreliable messages, less 10 for reliable ones. False (and nothing
// appended) for a message too large to split.
bool makeAutoSplitPacket(const SharedBuffer<u8> &data, u32 chunksize_max, u16 &split_seqnum,
		std::list<SharedBuffer<u8>> *list);
bool makeAutoSplitPacket(const u8 *data, u32 size, u32 chunksize_max, u16 &split_seqnum,
		std::list<SharedBuffer<u8>> *list);

} // namespace con
