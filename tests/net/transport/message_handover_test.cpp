// Messages handed between the owner's packets and the transport without
// intermediate copies: framed straight from a packet's command id and
// payload, and reassembled into the payload the owner's packet takes over.
// Either way the datagrams and the delivered messages must be exactly what
// the copying forms give.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/buffers.h"
#include "net/transport/peer.h"
#include "tests/net/transport/fake_connection.h"

using namespace con;
using vxtest::bytes_of;
using namespace std::string_literals;

namespace
{

const Address far_end(127, 0, 0, 1, 40001);

BufferedPacketPtr chunk_datagram(u16 seqnum, u16 count, u16 num, const std::string &payload)
{
	std::vector<u8> body(SPLIT_HEADER_SIZE + payload.size());
	writeU8(body.data(), PACKET_TYPE_SPLIT);
	writeU16(body.data() + 1, seqnum);
	writeU16(body.data() + 3, count);
	writeU16(body.data() + 5, num);
	std::copy(payload.begin(), payload.end(), body.begin() + SPLIT_HEADER_SIZE);
	return makePacket(far_end, body.data(), (u32)body.size(), PROTOCOL_ID, 2, 0);
}

// The raw message (command 0x2A51 first) of the payload size, cut into
// chunk payloads of chunk bytes.
std::vector<std::string> cut_message(u32 payload, u32 chunk)
{
	std::string raw = "\x2A\x51"s;
	for (u32 i = 0; i < payload; ++i)
		raw.push_back((char)(i * 11 + 5));
	std::vector<std::string> parts;
	for (size_t at = 0; at < raw.size(); at += chunk)
		parts.push_back(raw.substr(at, chunk));
	return parts;
}

std::string as_text(const std::vector<u8> &v)
{
	return std::string(v.begin(), v.end());
}

NetworkPacket packet_of(u16 command, const std::string &payload)
{
	NetworkPacket pkt(command, (u32)payload.size());
	if (!payload.empty())
		pkt.putRawString(payload);
	return pkt;
}

std::vector<std::vector<u8>> drain_numbered(Channel &chan)
{
	std::vector<std::vector<u8>> out;
	while (!chan.queued_reliables.empty()) {
		out.push_back(bytes_of(*chan.queued_reliables.front()));
		chan.queued_reliables.pop();
	}
	return out;
}

} // namespace

// The command id may arrive split over the first chunks, and chunks may be
// empty: the owner still gets the id and every payload byte in order, the
// same bytes the whole-buffer form gives.
TEST(ReassembledMessage, CommandIdAndPayloadFromAnyChunkLayout)
{
	struct Case
	{
		const char *name;
		std::vector<std::string> chunks;
		u32 raw_size;
		u16 command;
		std::string payload;
	} cases[] = {
		{"id in the first chunk", {"\x12\x34" "ab"s, "cd"s, "e"s}, 7, 0x1234, "abcde"},
		{"id over two chunks", {"\x12"s, "\x34" "abc"s, "d"s}, 6, 0x1234, "abcd"},
		{"id alone, then payload", {"\x12\x34"s, ""s, "xyz"s}, 5, 0x1234, "xyz"},
		{"empty chunks first", {""s, ""s, "\x00\x07" "p"s}, 3, 0x0007, "p"},
		{"id only", {"\x43"s, "\x21"s}, 2, 0x4321, ""},
		{"shorter than an id", {"\x43"s, ""s}, 1, 0x4300, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const u16 count = (u16)c.chunks.size();
		std::string joined;
		for (const std::string &part : c.chunks)
			joined += part;
		// Both forms get the same chunks, last one first.
		IncomingSplitBuffer taken_apart, whole;
		ReceivedMessage msg;
		for (u16 k = count; k-- > 0;) {
			const bool complete =
					taken_apart.insert(chunk_datagram(9, count, k, c.chunks[k]), true, msg);
			EXPECT_EQ(complete, k == 0);
			const Buffer<u8> raw = whole.insert(chunk_datagram(9, count, k, c.chunks[k]), true);
			EXPECT_EQ(raw.getSize(), k == 0 ? joined.size() : 0u);
		}
		EXPECT_EQ(std::string(msg.raw()), joined);
		EXPECT_EQ(msg.raw_size, c.raw_size);
		EXPECT_EQ(msg.command(), c.command);
		EXPECT_EQ(as_text(msg.payload), c.payload);
		EXPECT_EQ(taken_apart.size(), 0u);

		// The owner's packet takes the payload as it is.
		if (msg.raw_size >= 2) {
			NetworkPacket pkt;
			pkt.putRawPacket(msg.command(), std::move(msg.payload), 5);
			EXPECT_EQ(pkt.getCommand(), c.command);
			EXPECT_EQ(pkt.getPeerId(), 5);
			EXPECT_EQ(pkt.getSize(), c.payload.size());
			EXPECT_EQ(std::string(pkt.getRemainingNoCopy()), c.payload);
		}
	}
}

// Framing from the two pieces a packet keeps (the command id and its
// payload) gives byte for byte the datagrams of the message copied whole,
// around every boundary of a datagram's room.
TEST(MessageBytes, TwoPiecesFrameLikeOneBuffer)
{
	const u32 room = MAX_PACKET_SIZE - BASE_HEADER_SIZE - RELIABLE_HEADER_SIZE;
	const u32 chunk = room - SPLIT_HEADER_SIZE;
	for (u32 payload : {0u, 1u, room - 4, room - 3, room - 2, room - 1, chunk - 2, chunk - 1,
			 chunk, 2 * chunk - 2, 2 * chunk - 1, 1200u, 64u * 1024}) {
		SCOPED_TRACE(payload);
		std::vector<u8> raw(2 + payload);
		writeU16(raw.data(), 0x2A51);
		for (u32 i = 0; i < payload; ++i)
			raw[2 + i] = (u8)(i * 7 + 3);

		std::vector<BufferedPacketPtr> one, two;
		u16 split_one = 300, split_two = 300;
		ASSERT_TRUE(makeReliableDatagrams(far_end, raw.data(), (u32)raw.size(), false, room,
				split_one, PROTOCOL_ID, 1, 2, one));
		const MessageBytes pieces{raw.data(), 2, raw.data() + 2, payload};
		ASSERT_TRUE(makeReliableDatagrams(far_end, pieces, false, room, split_two, PROTOCOL_ID,
				1, 2, two));
		EXPECT_EQ(split_one, split_two);
		ASSERT_EQ(one.size(), two.size());
		for (size_t i = 0; i < one.size(); ++i)
			ASSERT_EQ(bytes_of(*one[i]), bytes_of(*two[i])) << "datagram " << i;
	}
}

// A peer given the caller's packet numbers and frames exactly what it would
// from a command holding a copy, through a full window and after it.
TEST(PeerReliableSend, FromThePacketAsFromACommand)
{
	vxtest::FakeConnection con(1);
	UDPPeer from_packet(2, far_end, &con), from_command(2, far_end, &con);
	const std::vector<std::pair<u16, std::string>> messages = {
			{0x31, "small"}, {0x32, std::string(3000, 's')}, {0, ""}, {0x33, ""},
			{0x34, std::string(64 * 1024, 'L')}, {0x35, "after the large one"}};
	for (const auto &[command, payload] : messages) {
		NetworkPacket pkt = packet_of(command, payload);
		from_packet.PutReliableSend(1, pkt, MAX_PACKET_SIZE);
		ConnectionCommandPtr c = ConnectionCommand::send(2, 1, &pkt, true);
		from_command.PutReliableSendCommand(c, MAX_PACKET_SIZE);
	}
	Channel &a = from_packet.channels[1], &b = from_command.channels[1];
	// The window held some back: the rest waits in both, in the same place.
	EXPECT_EQ(a.queued_commands.size(), b.queued_commands.size());
	EXPECT_EQ(a.readOutgoingSequenceNumber(), b.readOutgoingSequenceNumber());
	EXPECT_EQ(a.readNextSplitSeqNum(), b.readNextSplitSeqNum());
	EXPECT_EQ(drain_numbered(a), drain_numbered(b));
	while (!a.queued_commands.empty() || !b.queued_commands.empty()) {
		const size_t waiting = a.queued_commands.size() + b.queued_commands.size();
		from_packet.RunCommandQueues(MAX_PACKET_SIZE, 256);
		from_command.RunCommandQueues(MAX_PACKET_SIZE, 256);
		ASSERT_LT(a.queued_commands.size() + b.queued_commands.size(), waiting);
		EXPECT_EQ(drain_numbered(a), drain_numbered(b));
	}
}

// A message that has to wait behind others is copied before the call
// returns: the caller reuses or drops its packet at once.
TEST(PeerReliableSend, AWaitingMessageKeepsItsBytesWhenThePacketChanges)
{
	vxtest::FakeConnection con(1);
	UDPPeer peer(2, far_end, &con);
	Channel &chan = peer.channels[0];
	// Fill the channel so that the next message has to wait.
	NetworkPacket filler = packet_of(0x40, std::string(40 * 495, 'f'));
	peer.PutReliableSend(0, filler, MAX_PACKET_SIZE);
	ASSERT_TRUE(chan.queued_commands.empty());
	const size_t numbered = chan.queued_reliables.size();
	{
		NetworkPacket pkt = packet_of(0x41, "kept as it was");
		peer.PutReliableSend(0, pkt, MAX_PACKET_SIZE);
		ASSERT_EQ(chan.queued_commands.size(), 1u);
		pkt.clear();
		pkt.putRawPacket((const u8 *)"\x00\x42" "changed after", 15, 2);
	}
	EXPECT_EQ(chan.queued_reliables.size(), numbered);

	// Room again: the waiting message goes out with the bytes it had.
	while (!chan.queued_reliables.empty())
		chan.queued_reliables.pop();
	peer.RunCommandQueues(MAX_PACKET_SIZE, 256);
	ASSERT_TRUE(chan.queued_commands.empty());
	ASSERT_EQ(chan.queued_reliables.size(), 1u);
	const std::vector<u8> d = bytes_of(*chan.queued_reliables.front());
	constexpr u32 at = BASE_HEADER_SIZE + RELIABLE_HEADER_SIZE + ORIGINAL_HEADER_SIZE;
	ASSERT_GE(d.size(), at + 2);
	EXPECT_EQ(readU16(d.data() + at), 0x41);
	EXPECT_EQ(std::string(d.begin() + at + 2, d.end()), "kept as it was");
}

// Chunks in their turn go straight to their place in the message; chunks
// ahead of it wait apart. Every arrival order gives the same message, and
// a message whose chunks came in order sits in one buffer sized for it.
TEST(ReassembledMessage, ChunksInAnyOrderGiveTheSameMessage)
{
	constexpr u32 CHUNK = 495;
	const std::vector<std::string> parts = cut_message(8 * CHUNK + 100, CHUNK);
	const u16 n = (u16)parts.size();
	std::string whole;
	for (const std::string &p : parts)
		whole += p;
	struct Case
	{
		const char *name;
		std::vector<u16> order; // repeats are sent twice
		bool in_order;
	} cases[] = {
		{"in order", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
		{"last first", {8, 0, 1, 2, 3, 4, 5, 6, 7}, false},
		{"backwards", {8, 7, 6, 5, 4, 3, 2, 1, 0}, false},
		{"a gap filled late", {0, 1, 3, 4, 5, 6, 7, 8, 2}, false},
		{"repeats of taken and waiting chunks", {0, 0, 2, 2, 1, 1, 3, 5, 4, 6, 7, 8}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		SplitBudget budget(1 << 20);
		IncomingSplitBuffer buf;
		buf.setBudget(&budget);
		ReceivedMessage msg;
		u32 completed = 0;
		for (u16 k : c.order)
			completed += buf.insert(chunk_datagram(3, n, k, parts[k]), false, msg);
		EXPECT_EQ(completed, 1u);
		EXPECT_EQ(std::string(msg.raw()), whole);
		EXPECT_EQ(buf.size(), 0u);
		EXPECT_EQ(budget.used(), 0u);
		if (c.in_order) {
			EXPECT_LE(msg.payload.capacity(), (size_t)n * CHUNK) << "one buffer for all";
		}
	}
}

// The owner's packet gives the buffer of its last message back when it
// takes the next, and the next large message is built in it: a stream of
// large messages takes no fresh memory per message.
TEST(ReassembledMessage, LargeMessagesAreBuiltInBuffersThePacketGaveBack)
{
	constexpr u32 CHUNK = 495;
	const std::vector<std::string> parts = cut_message(64 * 1024, CHUNK);
	const u16 n = (u16)parts.size();
	PayloadSpares spares;
	SplitBudget budget(SPLIT_BYTES_PER_PEER_MAX);
	IncomingSplitBuffer buf;
	buf.setBudget(&budget);
	buf.setSpares(&spares);
	NetworkPacket pkt;
	const std::string payload = std::string(parts[0]).substr(2) +
			std::accumulate(parts.begin() + 1, parts.end(), std::string());
	const u8 *given_back = nullptr;
	for (u16 seqnum = 1; seqnum <= 3; ++seqnum) {
		SCOPED_TRACE(seqnum);
		ReceivedMessage msg;
		for (u16 k = 0; k < n; ++k)
			buf.insert(chunk_datagram(seqnum, n, k, parts[k]), true, msg);
		ASSERT_EQ(msg.payload.size(), 64u * 1024);
		// Once the packet gave a buffer back, the next message is built
		// in it.
		if (given_back)
			EXPECT_EQ(msg.payload.data(), given_back);
		const u8 *storage = msg.payload.data();
		pkt.clear();
		pkt.putRawPacket(msg.command(), std::move(msg.payload), 2);
		EXPECT_EQ((const u8 *)pkt.getPayloadNoCopy().data(), storage);
		EXPECT_EQ(pkt.getCommand(), 0x2A51);
		EXPECT_EQ(pkt.getPayloadNoCopy(), payload);
		// The packet's earlier buffer comes back empty (the first packet
		// had none).
		EXPECT_TRUE(msg.payload.empty());
		EXPECT_EQ(msg.payload.capacity() >= 64u * 1024, seqnum > 1);
		given_back = seqnum > 1 ? msg.payload.data() : nullptr;
		spares.give(std::move(msg.payload));
		EXPECT_EQ(spares.count(), seqnum > 1 ? 1u : 0u);
	}
	// A small buffer goes to the small ones, and only a few large are kept.
	std::vector<u8> small(100);
	spares.give(std::move(small));
	for (int i = 0; i < 10; ++i)
		spares.give(std::vector<u8>(64 * 1024));
	EXPECT_EQ(spares.count(), PayloadSpares::COUNT_MAX);
	EXPECT_EQ(spares.smallCount(), 1u);
}

// The buffers of small messages come back for the thread that builds the
// next ones, all at once, emptied and bounded in number; buffers without
// room or beyond the largest kept are not.
TEST(ReassembledMessage, SmallBuffersComeBackInOneTake)
{
	PayloadSpares spares;
	spares.give(std::vector<u8>());
	spares.give(std::vector<u8>(PayloadSpares::KEEP_UP_TO + 1));
	EXPECT_EQ(spares.smallCount() + spares.count(), 0u);

	std::vector<const u8 *> given;
	for (size_t i = 0; i < PayloadSpares::SMALL_COUNT_MAX + 10; ++i) {
		std::vector<u8> b(98, 0x5A);
		given.push_back(b.data());
		spares.give(std::move(b));
	}
	EXPECT_EQ(spares.smallCount(), PayloadSpares::SMALL_COUNT_MAX);

	std::vector<std::vector<u8>> taken(1); // what the taker still had
	spares.takeSmall(taken);
	EXPECT_EQ(spares.smallCount(), 0u);
	ASSERT_EQ(taken.size(), PayloadSpares::SMALL_COUNT_MAX + 1);
	for (size_t i = 1; i < taken.size(); ++i) {
		EXPECT_TRUE(taken[i].empty());
		EXPECT_GE(taken[i].capacity(), 98u);
		EXPECT_EQ(taken[i].data(), given[i - 1]);
	}
}

// A message that its peer's budget could not hold whole gets no room ahead
// of its chunks: what unfinished messages hold in memory stays within what
// they are charged, however many a peer starts.
TEST(ReassembledMessage, UnfinishedMessagesHoldNoMoreThanTheyAreCharged)
{
	struct Case
	{
		const char *name;
		u16 messages, chunks_each;
	} cases[] = {
		{"one long message", 1, 90},
		{"many one-chunk messages", 80, 1},
		{"many short messages", 10, 9},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string data(480, 'h');
		SplitBudget budget(SPLIT_BYTES_BEFORE_LOGIN);
		auto buf = std::make_unique<IncomingSplitBuffer>();
		buf->setBudget(&budget);
		std::vector<BufferedPacketPtr> chunks;
		for (u16 m = 0; m < c.messages; ++m)
			for (u16 k = 0; k < c.chunks_each; ++k)
				chunks.push_back(chunk_datagram(m, 32768, k, data));
		malloc_trim(0);
		const size_t before = mallinfo2().uordblks;
		for (const BufferedPacketPtr &d : chunks) {
			ReceivedMessage msg;
			EXPECT_FALSE(buf->insert(d, true, msg));
		}
		const size_t held = mallinfo2().uordblks - before;
		ASSERT_GT(budget.used(), 0u);
		EXPECT_LE(held, budget.used());
		buf.reset();
		EXPECT_EQ(budget.used(), 0u);
	}
}
