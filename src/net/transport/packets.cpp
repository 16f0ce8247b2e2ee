#include "net/transport/packets.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "engine/core/address_sanitizer.h"

namespace con
{

u16 BufferedPacket::getSeqnum() const
{
	if (size() < BASE_HEADER_SIZE + RELIABLE_HEADER_SIZE)
		return 0;
	return readU16(data() + BASE_HEADER_SIZE + 1);
}

void ReceivedMessage::append(const u8 *data, u32 size)
{
	while (raw_size < 2 && size > 0) {
		head[raw_size++] = *data++;
		size--;
	}
	payload.insert(payload.end(), data, data + size);
	raw_size += size;
}

Buffer<u8> ReceivedMessage::raw() const
{
	Buffer<u8> b(raw_size);
	const u32 head_size = std::min<u32>(raw_size, 2);
	if (head_size > 0)
		std::memcpy(b.data(), head, head_size);
	if (!payload.empty())
		std::memcpy(b.data() + head_size, payload.data(), payload.size());
	return b;
}

void ReceivedMessage::clear()
{
	raw_size = 0;
	head[0] = head[1] = 0;
	payload.clear();
}

namespace
{

// Datagram blocks are kept for reuse instead of going back to the heap:
// the owner's thread makes a datagram for every 495 bytes it sends and the
// receive thread frees it at the acknowledgement, so that the heap saw one
// thread take and another give back, every block through its shared
// arena's lock. Each thread keeps a few free blocks of its own and trades
// them with the others in batches, one lock per BLOCK_BATCH blocks.
//
// AddressSanitizer builds leave every block to the heap, which then still
// catches a datagram used after it was freed.
#ifdef VX_ADDRESS_SANITIZER
constexpr bool BLOCKS_POOLED = false;
#else
constexpr bool BLOCKS_POOLED = true;
#endif

// Room for the largest datagram (MAX_PACKET_SIZE) with its reference counts
// and description in front; larger ones (kept received datagrams) go to the
// heap.
constexpr size_t BLOCK_BYTES = 768;
constexpr u32 BLOCK_BATCH = 64;
// How many takes ahead a free block is fetched into the cache.
constexpr u32 PREFETCH_AHEAD = 4;
// A thread keeps up to two batches; the threads together up to this many
// more (1.5 MiB), the rest goes back to the heap.
constexpr size_t SHARED_BATCHES_MAX = 32;

// The free blocks are listed in arrays, not linked through themselves: a
// block comes free on the thread that took the acknowledgement, and taking
// it by reading its link on the sending thread was a cache miss that
// stalled that thread once per datagram. Now the sender reads the list,
// whose lines it fetches in order, and only writes into the block.
struct BlockBatch
{
	std::array<void *, BLOCK_BATCH> blocks;
};

struct SharedBlocks
{
	std::mutex lock;
	std::vector<BlockBatch> batches;
	std::atomic<u64> made{0};
};

// Never destroyed: threads give blocks back until the process ends.
SharedBlocks &shared_blocks()
{
	static SharedBlocks *shared = new SharedBlocks;
	return *shared;
}

void free_blocks(void *const *blocks, u32 count)
{
	for (u32 i = 0; i < count; ++i)
		::operator delete(blocks[i]);
}

// Set when a thread's own blocks have gone back at its end; blocks given
// after that (by objects destroyed later) go to the heap.
thread_local bool t_blocks_closed = false;

struct LocalBlocks
{
	// Newest last: a block given back is the next taken, still in cache.
	void *slots[2 * BLOCK_BATCH];
	u32 count = 0;

	~LocalBlocks()
	{
		t_blocks_closed = true;
		for (u32 at = 0; at < count; at += BLOCK_BATCH) {
			const u32 n = std::min(BLOCK_BATCH, count - at);
			if (n == BLOCK_BATCH)
				giveBatch(slots + at);
			else
				free_blocks(slots + at, n);
		}
		count = 0;
	}

	// Gives a full batch of blocks to the other threads.
	static void giveBatch(void *const *blocks)
	{
		SharedBlocks &shared = shared_blocks();
		{
			std::lock_guard<std::mutex> lock(shared.lock);
			if (shared.batches.size() < SHARED_BATCHES_MAX) {
				BlockBatch &batch = shared.batches.emplace_back();
				std::copy(blocks, blocks + BLOCK_BATCH, batch.blocks.begin());
				return;
			}
		}
		free_blocks(blocks, BLOCK_BATCH);
	}

	void *take()
	{
		if (count == 0) {
			SharedBlocks &shared = shared_blocks();
			std::lock_guard<std::mutex> lock(shared.lock);
			if (!shared.batches.empty()) {
				const BlockBatch &batch = shared.batches.back();
				std::copy(batch.blocks.begin(), batch.blocks.end(), slots);
				count = BLOCK_BATCH;
				shared.batches.pop_back();
			}
		}
		if (count == 0) {
			shared_blocks().made.fetch_add(1, std::memory_order_relaxed);
			return ::operator new(BLOCK_BYTES);
		}
		// A block comes back from wherever its datagram was acknowledged,
		// and more of them are in use than the cache holds: the one taken
		// a few takes from now is fetched meanwhile, ready to be written,
		// where writing each as it came stalled the sender on every one (a
		// 64 KiB message is 133 of them).
		if (count > PREFETCH_AHEAD) {
			const char *ahead = static_cast<const char *>(slots[count - 1 - PREFETCH_AHEAD]);
			for (size_t line = 0; line < BLOCK_BYTES; line += 64)
				__builtin_prefetch(ahead + line, 1, 3);
		}
		return slots[--count];
	}

	void give(void *block)
	{
		slots[count++] = block;
		if (count < 2 * BLOCK_BATCH)
			return;
		// The newer batch stays, the older one is for the others.
		giveBatch(slots);
		std::copy(slots + BLOCK_BATCH, slots + 2 * BLOCK_BATCH, slots);
		count = BLOCK_BATCH;
	}
};

thread_local LocalBlocks t_blocks;

} // namespace

void *take_datagram_block(size_t bytes)
{
	if (!BLOCKS_POOLED || bytes > BLOCK_BYTES || t_blocks_closed)
		return ::operator new(bytes);
	return t_blocks.take();
}

void give_datagram_block(void *block, size_t bytes)
{
	if (!BLOCKS_POOLED || bytes > BLOCK_BYTES || t_blocks_closed) {
		::operator delete(block);
		return;
	}
	t_blocks.give(block);
}

namespace
{

// Allocates a shared datagram's reference counts, the datagram and its
// bytes as one block: the bytes follow the rest, and allocate tells where.
template <typename T>
struct DatagramAllocator
{
	using value_type = T;

	DatagramAllocator(size_t bytes, u8 **bytes_at) : bytes(bytes), bytes_at(bytes_at) {}
	template <typename U>
	DatagramAllocator(const DatagramAllocator<U> &other) :
		bytes(other.bytes), bytes_at(other.bytes_at)
	{}

	static size_t head_size(size_t n)
	{
		constexpr size_t align = alignof(std::max_align_t);
		return (n * sizeof(T) + align - 1) / align * align;
	}
	T *allocate(size_t n)
	{
		const size_t head = head_size(n);
		u8 *block = static_cast<u8 *>(take_datagram_block(head + bytes));
		*bytes_at = block + head;
		return reinterpret_cast<T *>(block);
	}
	void deallocate(T *p, size_t n) { give_datagram_block(p, head_size(n) + bytes); }

	template <typename U>
	bool operator==(const DatagramAllocator<U> &other) const
	{
		return bytes == other.bytes;
	}

	size_t bytes;
	u8 **bytes_at;
};

// A datagram of the base header and room for a body of body_size bytes,
// which the caller writes whole.
BufferedPacketPtr new_datagram(const Address &address, u32 body_size, u32 protocol_id,
		session_t sender_peer_id, u8 channel)
{
	const u32 size = BASE_HEADER_SIZE + body_size;
	// Set by the allocation, which comes before the datagram is made in it.
	u8 *bytes = nullptr;
	auto p = std::allocate_shared<BufferedPacket>(
			DatagramAllocator<BufferedPacket>(size, &bytes), bytes, size);
	p->address = address;
	u8 *d = p->data();
	writeU32(d, protocol_id);
	writeU16(d + 4, sender_peer_id);
	writeU8(d + 6, channel);
	return p;
}

// Writes the split chunks of a message, each into the room that
// room(chunk length) gives for its header and bytes; the count is known up
// front, so every chunk is written whole at once. False, with nothing
// written, when the message needs more chunks than can be numbered.
template <typename Room>
bool write_split_chunks(const MessageBytes &data, u32 chunksize_max, u16 split_seqnum,
		Room room)
{
	const u32 size = data.size();
	sanity_check(chunksize_max > SPLIT_HEADER_SIZE);
	const u32 payload_max = chunksize_max - SPLIT_HEADER_SIZE;
	const u32 chunk_count = (size + payload_max - 1) / payload_max;
	if (chunk_count > MAX_SPLIT_CHUNKS_BUILT) {
		errorstream << "makeSplitPacket(): message of " << size
				<< " bytes needs more than " << MAX_SPLIT_CHUNKS_BUILT
				<< " chunks; not sent" << std::endl;
		return false;
	}
	for (u32 chunk_num = 0, start = 0; start < size; ++chunk_num, start += payload_max) {
		const u32 len = std::min(payload_max, size - start);
		u8 *c = room(len);
		writeU8(c, PACKET_TYPE_SPLIT);
		writeU16(c + 1, split_seqnum);
		writeU16(c + 3, (u16)chunk_count);
		writeU16(c + 5, (u16)chunk_num);
		data.copy(c + SPLIT_HEADER_SIZE, start, len);
	}
	return true;
}

// Frames a message whole (behind an original header unless raw) or split,
// each datagram made by frame(body size) with its body at body_offset.
template <typename Frame>
bool frame_message(const MessageBytes &message, bool raw, u32 chunksize_max,
		u16 &split_seqnum, u32 body_offset, Frame frame, std::vector<BufferedPacketPtr> &out)
{
	const u32 size = message.size();
	if (raw || size + ORIGINAL_HEADER_SIZE <= chunksize_max) {
		const u32 head = raw ? 0 : ORIGINAL_HEADER_SIZE;
		BufferedPacketPtr p = frame(head + size);
		u8 *d = p->data() + body_offset;
		if (!raw)
			writeU8(d, PACKET_TYPE_ORIGINAL);
		if (size > 0)
			message.copy(d + head, 0, size);
		out.push_back(std::move(p));
		return true;
	}
	const bool written = write_split_chunks(message, chunksize_max, split_seqnum,
			[&](u32 len) {
				out.push_back(frame(SPLIT_HEADER_SIZE + len));
				return out.back()->data() + body_offset;
			});
	if (written)
		split_seqnum++;
	return written;
}

} // namespace

u64 datagram_blocks_made()
{
	return shared_blocks().made.load(std::memory_order_relaxed);
}

bool datagram_blocks_pooled()
{
	return BLOCKS_POOLED;
}

void MessageBytes::copy(u8 *dst, u32 start, u32 len) const
{
	if (start < head_size) {
		const u32 n = std::min(len, head_size - start);
		std::memcpy(dst, head + start, n);
		dst += n;
		start += n;
		len -= n;
	}
	if (len > 0)
		std::memcpy(dst, body + (start - head_size), len);
}

BufferedPacketPtr makePacket(const Address &address, const u8 *data, u32 size,
		u32 protocol_id, session_t sender_peer_id, u8 channel)
{
	BufferedPacketPtr p = new_datagram(address, size, protocol_id, sender_peer_id, channel);
	if (size > 0)
		std::memcpy(p->data() + BASE_HEADER_SIZE, data, size);
	return p;
}

BufferedPacketPtr makePacket(const Address &address, const SharedBuffer<u8> &data,
		u32 protocol_id, session_t sender_peer_id, u8 channel)
{
	return makePacket(address, *data, (u32)data.getSize(), protocol_id,
			sender_peer_id, channel);
}

SharedBuffer<u8> makeReliablePacket(const SharedBuffer<u8> &data, u16 seqnum)
{
	SharedBuffer<u8> b(RELIABLE_HEADER_SIZE + data.getSize());
	writeU8(*b, PACKET_TYPE_RELIABLE);
	writeU16(*b + 1, seqnum);
	if (data.getSize() > 0)
		std::memcpy(*b + RELIABLE_HEADER_SIZE, *data, data.getSize());
	return b;
}

BufferedPacketPtr makeReliableDatagram(const Address &address, const SharedBuffer<u8> &data,
		u16 seqnum, u32 protocol_id, session_t sender_peer_id, u8 channel)
{
	const u32 size = (u32)data.getSize();
	BufferedPacketPtr p = new_datagram(address, RELIABLE_HEADER_SIZE + size, protocol_id,
			sender_peer_id, channel);
	u8 *d = p->data() + BASE_HEADER_SIZE;
	writeU8(d, PACKET_TYPE_RELIABLE);
	writeU16(d + 1, seqnum);
	if (size > 0)
		std::memcpy(d + RELIABLE_HEADER_SIZE, *data, size);
	return p;
}

bool makeReliableDatagrams(const Address &address, const u8 *data, u32 size, bool raw,
		u32 chunksize_max, u16 &split_seqnum, u32 protocol_id, session_t sender_peer_id,
		u8 channel, std::vector<BufferedPacketPtr> &out)
{
	return makeReliableDatagrams(address, MessageBytes{data, size}, raw, chunksize_max,
			split_seqnum, protocol_id, sender_peer_id, channel, out);
}

bool makeReliableDatagrams(const Address &address, const MessageBytes &message, bool raw,
		u32 chunksize_max, u16 &split_seqnum, u32 protocol_id, session_t sender_peer_id,
		u8 channel, std::vector<BufferedPacketPtr> &out)
{
	auto frame = [&](u32 body_size) {
		BufferedPacketPtr p = new_datagram(address, RELIABLE_HEADER_SIZE + body_size,
				protocol_id, sender_peer_id, channel);
		writeU8(p->data() + BASE_HEADER_SIZE, PACKET_TYPE_RELIABLE);
		// Numbered later; until then no stale bytes.
		writeU16(p->data() + BASE_HEADER_SIZE + 1, 0);
		return p;
	};
	return frame_message(message, raw, chunksize_max, split_seqnum,
			BASE_HEADER_SIZE + RELIABLE_HEADER_SIZE, frame, out);
}

bool makeUnreliableDatagrams(const Address &address, const MessageBytes &message,
		u32 chunksize_max, u16 &split_seqnum, u32 protocol_id, session_t sender_peer_id,
		u8 channel, std::vector<BufferedPacketPtr> &out)
{
	auto frame = [&](u32 body_size) {
		return new_datagram(address, body_size, protocol_id, sender_peer_id, channel);
	};
	return frame_message(message, false, chunksize_max, split_seqnum, BASE_HEADER_SIZE,
			frame, out);
}

void setReliableSeqnum(BufferedPacket &p, u16 seqnum)
{
	writeU16(p.data() + BASE_HEADER_SIZE + 1, seqnum);
}

SharedBuffer<u8> makeOriginalPacket(const u8 *data, u32 size)
{
	SharedBuffer<u8> b(ORIGINAL_HEADER_SIZE + size);
	writeU8(*b, PACKET_TYPE_ORIGINAL);
	if (size > 0)
		std::memcpy(*b + ORIGINAL_HEADER_SIZE, data, size);
	return b;
}

bool makeSplitPacket(const u8 *data, u32 size, u32 chunksize_max, u16 split_seqnum,
		std::list<SharedBuffer<u8>> *list)
{
	return write_split_chunks(MessageBytes{data, size}, chunksize_max, split_seqnum,
			[&](u32 len) {
				list->push_back(SharedBuffer<u8>(SPLIT_HEADER_SIZE + len));
				return *list->back();
			});
}

bool makeSplitPacket(const SharedBuffer<u8> &data, u32 chunksize_max, u16 split_seqnum,
		std::list<SharedBuffer<u8>> *list)
{
	return makeSplitPacket(*data, (u32)data.getSize(), chunksize_max, split_seqnum, list);
}

bool makeAutoSplitPacket(const u8 *data, u32 size, u32 chunksize_max, u16 &split_seqnum,
		std::list<SharedBuffer<u8>> *list)
{
	if (size + ORIGINAL_HEADER_SIZE > chunksize_max) {
		if (!makeSplitPacket(data, size, chunksize_max, split_seqnum, list))
			return false;
		split_seqnum++;
		return true;
	}
	list->push_back(makeOriginalPacket(data, size));
	return true;
}

bool makeAutoSplitPacket(const SharedBuffer<u8> &data, u32 chunksize_max, u16 &split_seqnum,
		std::list<SharedBuffer<u8>> *list)
{
	return makeAutoSplitPacket(*data, (u32)data.getSize(), chunksize_max, split_seqnum, list);
}

} // namespace con
