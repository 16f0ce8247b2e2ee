#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <set>
#include <thread>
#include <unistd.h>

#include "net/protocol/networkpacket.h"
#include "net/transport/commands.h"
#include "net/transport/packets.h"
#include "net/transport/socket.h"
#include "tests/net/transport/fake_connection.h"
#include "tests/support/process.h"

using namespace con;
using vxtest::bytes_of;

namespace
{

typedef std::vector<u8> Bytes;

const Address server_addr(127, 0, 0, 1, 30000);

SharedBuffer<u8> message_of(u32 size)
{
	SharedBuffer<u8> m(size);
	for (u32 i = 0; i < size; ++i)
		m[i] = (u8)(i * 7 + 3);
	return m;
}

SharedBuffer<u8> from_buffer(const Buffer<u8> &b)
{
	return SharedBuffer<u8>(b.data(), b.getSize());
}

// The datagrams that carry one message as the transport frames it.
std::vector<BufferedPacketPtr> frame(const SharedBuffer<u8> &msg, bool reliable,
		u16 &split_seqnum, u16 &reliable_seqnum, session_t sender, u8 channel)
{
	const u32 room = MAX_PACKET_SIZE - BASE_HEADER_SIZE - (reliable ? RELIABLE_HEADER_SIZE : 0);
	std::list<SharedBuffer<u8>> bodies;
	EXPECT_TRUE(makeAutoSplitPacket(msg, room, split_seqnum, &bodies));
	std::vector<BufferedPacketPtr> out;
	for (const SharedBuffer<u8> &b : bodies) {
		if (reliable)
			out.push_back(makePacket(server_addr, makeReliablePacket(b, reliable_seqnum++),
					PROTOCOL_ID, sender, channel));
		else
			out.push_back(makePacket(server_addr, b, PROTOCOL_ID, sender, channel));
	}
	return out;
}

// The datagrams of the wire-format examples, by name.
std::map<std::string, Bytes> example_datagrams()
{
	std::map<std::string, Bytes> out;
	u16 split = SEQNUM_INITIAL, rel = SEQNUM_INITIAL;

	// A client's first datagram: an empty reliable message, own id still 0.
	NetworkPacket hello(0, 0);
	out["hello"] = bytes_of(*frame(from_buffer(hello.oldForgePacket()), true, split, rel,
			PEER_ID_INEXISTENT, 0)[0]);

	out["ack"] = bytes_of(*makePacket(server_addr,
			from_buffer(ConnectionCommand::ack(2, 0, 65500)->data), PROTOCOL_ID,
			PEER_ID_SERVER, 0));

	out["set_peer_id"] = bytes_of(*makePacket(server_addr,
			makeReliablePacket(from_buffer(ConnectionCommand::createPeer(5)->data), 65500),
			PROTOCOL_ID, PEER_ID_SERVER, 0));

	vxtest::FakeConnection client(5);
	UDPPeer server(PEER_ID_SERVER, server_addr, &client);
	server.SetFullyOpen();
	SharedBuffer<u8> ping(2);
	EXPECT_TRUE(server.Ping(5.0f, ping));
	out["ping"] = bytes_of(*makePacket(server_addr, makeReliablePacket(ping, 65502),
			PROTOCOL_ID, 5, 0));

	const u8 disco[] = {PACKET_TYPE_CONTROL, CONTROLTYPE_DISCO};
	out["disco"] = bytes_of(*makePacket(server_addr, disco, 2, PROTOCOL_ID, PEER_ID_SERVER, 0));

	auto split_dgrams = frame(message_of(1200), false, split, rel, PEER_ID_SERVER, 1);
	for (size_t i = 0; i < split_dgrams.size(); ++i)
		out["split" + std::to_string(i)] = bytes_of(*split_dgrams[i]);
	return out;
}

Bytes head(const Bytes &b, size_t n)
{
	return Bytes(b.begin(), b.begin() + std::min(n, b.size()));
}

} // namespace

TEST(TransportFormat, ExampleDatagramsByteForByte)
{
	const auto d = example_datagrams();
	EXPECT_EQ(d.at("hello"), (Bytes{0x4F, 0x45, 0x74, 0x03, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xDC, 0x01}));
	EXPECT_EQ(d.at("ack"), (Bytes{0x4F, 0x45, 0x74, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xDC}));
	EXPECT_EQ(d.at("set_peer_id"), (Bytes{0x4F, 0x45, 0x74, 0x03, 0x00, 0x01, 0x00, 0x03, 0xFF,
			0xDC, 0x00, 0x01, 0x00, 0x05}));
	EXPECT_EQ(d.at("ping"), (Bytes{0x4F, 0x45, 0x74, 0x03, 0x00, 0x05, 0x00, 0x03, 0xFF, 0xDE,
			0x00, 0x02}));
	EXPECT_EQ(d.at("disco"), (Bytes{0x4F, 0x45, 0x74, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03}));

	const Bytes base = {0x4F, 0x45, 0x74, 0x03, 0x00, 0x01, 0x01};
	const size_t sizes[] = {512, 512, 218};
	for (int i = 0; i < 3; ++i) {
		const Bytes &dg = d.at("split" + std::to_string(i));
		SCOPED_TRACE(i);
		EXPECT_EQ(dg.size(), sizes[i]);
		Bytes expected_head = base;
		const Bytes split_head = {0x02, 0xFF, 0xDC, 0x00, 0x03, 0x00, (u8)i};
		expected_head.insert(expected_head.end(), split_head.begin(), split_head.end());
		EXPECT_EQ(head(dg, 14), expected_head);
		// Chunk i carries bytes 498 * i onwards of the message.
		const SharedBuffer<u8> msg = message_of(1200);
		EXPECT_EQ(Bytes(dg.begin() + 14, dg.end()),
				Bytes(msg.data() + 498 * i, msg.data() + 498 * i + (sizes[i] - 14)));
	}
}

TEST(TransportFormat, MessageSizesAtTheSplitEdges)
{
	struct Case
	{
		u32 message;
		bool reliable;
		std::vector<u32> datagrams;   // sizes
		std::vector<u32> chunk_bytes; // message bytes per split chunk
	} cases[] = {
		{501, true, {512}, {}},
		{502, true, {512, 24}, {495, 7}},
		{504, false, {512}, {}},
		{505, false, {512, 21}, {498, 7}},
		{1200, false, {512, 512, 218}, {498, 498, 204}},
		{0, true, {11}, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.message) + (c.reliable ? " reliable" : " unreliable"));
		u16 split = 100, rel = SEQNUM_INITIAL;
		auto dgs = frame(message_of(c.message), c.reliable, split, rel, 3, 0);
		std::vector<u32> sizes;
		for (auto &p : dgs)
			sizes.push_back(p->size());
		EXPECT_EQ(sizes, c.datagrams);
		const u32 headers = BASE_HEADER_SIZE + (c.reliable ? RELIABLE_HEADER_SIZE : 0);
		if (c.chunk_bytes.empty()) {
			EXPECT_EQ(split, 100) << "an unsplit message takes no split number";
			EXPECT_EQ(dgs[0]->data()[headers], PACKET_TYPE_ORIGINAL);
		} else {
			EXPECT_EQ(split, 101);
			for (size_t i = 0; i < dgs.size(); ++i)
				EXPECT_EQ(dgs[i]->size() - headers - SPLIT_HEADER_SIZE, c.chunk_bytes[i]);
		}
	}
}

TEST(TransportFormat, EmptyMessageIsOneByteAndKeepsTheSplitNumber)
{
	std::list<SharedBuffer<u8>> bodies;
	u16 split = 7;
	ASSERT_TRUE(makeAutoSplitPacket(SharedBuffer<u8>(), 505, split, &bodies));
	ASSERT_EQ(bodies.size(), 1u);
	EXPECT_EQ(bytes_of(bodies.front()), Bytes{0x01});
	EXPECT_EQ(split, 7);
}

TEST(TransportFormat, SplitSequenceNumberWraps)
{
	std::list<SharedBuffer<u8>> bodies;
	u16 split = 65535;
	ASSERT_TRUE(makeAutoSplitPacket(message_of(600), 505, split, &bodies));
	EXPECT_EQ(split, 0);
	EXPECT_EQ(bytes_of(bodies.front())[1], 0xFF);
	EXPECT_EQ(bytes_of(bodies.front())[2], 0xFF);
}

TEST(TransportFormat, SplitRefusesMoreChunksThanCanBeNumbered)
{
	// One byte per chunk (room 8 = 7 header bytes + 1).
	std::list<SharedBuffer<u8>> bodies;
	EXPECT_TRUE(makeSplitPacket(message_of(65535), 8, 1, &bodies));
	EXPECT_EQ(bodies.size(), 65535u);
	EXPECT_EQ(bytes_of(bodies.back())[3], 0xFF); // count 65535
	EXPECT_EQ(bytes_of(bodies.back())[6], 0xFE); // number 65534

	bodies.clear();
	u16 split = 9;
	EXPECT_FALSE(makeAutoSplitPacket(message_of(65536), 8, split, &bodies));
	EXPECT_TRUE(bodies.empty());
	EXPECT_EQ(split, 9);
}

TEST(TransportFormat, UnreliableDatagramsFramedAtOnceEqualBothSteps)
{
	struct Case
	{
		u32 message;
		u32 room; // after the base header
		u16 split;
	} cases[] = {
		{0, 505, 7},
		{504, 505, 100},      // the largest unsplit
		{505, 505, 100},      // the smallest split
		{1200, 505, 65535},   // the split number wraps
		{65535, 8, 1},        // one byte a chunk, the most chunks numbered
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.message) + " bytes in room " + std::to_string(c.room));
		const SharedBuffer<u8> msg = message_of(c.message);
		u16 split_two_steps = c.split, split_at_once = c.split;
		std::list<SharedBuffer<u8>> bodies;
		ASSERT_TRUE(makeAutoSplitPacket(msg, c.room, split_two_steps, &bodies));
		std::vector<Bytes> expected;
		for (const SharedBuffer<u8> &b : bodies)
			expected.push_back(bytes_of(*makePacket(server_addr, b, PROTOCOL_ID, 5, 2)));

		// Appended after what the vector held.
		std::vector<BufferedPacketPtr> framed{makePacket(server_addr, msg, PROTOCOL_ID, 5, 2)};
		ASSERT_TRUE(makeUnreliableDatagrams(server_addr,
				MessageBytes{msg.data(), c.message}, c.room, split_at_once, PROTOCOL_ID, 5, 2,
				framed));
		std::vector<Bytes> got;
		for (size_t i = 1; i < framed.size(); ++i) {
			got.push_back(bytes_of(*framed[i]));
			EXPECT_EQ(framed[i]->address, server_addr);
		}
		EXPECT_EQ(got, expected);
		EXPECT_EQ(split_at_once, split_two_steps);
	}

	// Too many chunks: nothing appended, the split number kept.
	std::vector<BufferedPacketPtr> none;
	u16 split = 9;
	const SharedBuffer<u8> huge = message_of(65536);
	EXPECT_FALSE(makeUnreliableDatagrams(server_addr, MessageBytes{huge.data(), 65536}, 8, split,
			PROTOCOL_ID, 5, 2, none));
	EXPECT_TRUE(none.empty());
	EXPECT_EQ(split, 9);
}

TEST(TransportFormat, ReliableSequenceNumbersWrapAfter36)
{
	Channel chan;
	u16 n = 0;
	for (int i = 1; i <= 37; ++i) {
		bool ok = false;
		n = chan.getOutgoingSequenceNumber(ok);
		ASSERT_TRUE(ok);
		if (i == 36) {
			EXPECT_EQ(n, 65535);
		}
	}
	EXPECT_EQ(n, 0);
}

TEST(TransportFormat, GetSeqnumNeedsTenBytes)
{
	const u8 nine[] = {3, 0xAB, 0xCD};
	EXPECT_EQ(makePacket(server_addr, nine, 2, PROTOCOL_ID, 1, 0)->getSeqnum(), 0);
	EXPECT_EQ(makePacket(server_addr, nine, 3, PROTOCOL_ID, 1, 0)->getSeqnum(), 0xABCD);
	auto p = makePacket(server_addr, nine, 3, PROTOCOL_ID, 1, 0);
	EXPECT_EQ(p->resend_count, 0u);
	EXPECT_EQ(p->time, 0.0f);
	EXPECT_EQ(p->totaltime, 0.0f);
	EXPECT_EQ(p->absolute_send_time, (u64)-1);
	EXPECT_EQ(p->address, server_addr);
}

TEST(TransportFormat, ReliableDatagramEqualsBothSteps)
{
	const SharedBuffer<u8> body = message_of(40);
	EXPECT_EQ(bytes_of(*makeReliableDatagram(server_addr, body, 1234, PROTOCOL_ID, 9, 2)),
			bytes_of(*makePacket(server_addr, makeReliablePacket(body, 1234), PROTOCOL_ID, 9, 2)));
}

// The same datagrams sent over loopback, as a packet capture shows them.
TEST(TransportFormat, LoopbackCaptureShowsTheSameBytes)
{
	const std::string tshark = "/usr/bin/tshark";
	if (access(tshark.c_str(), X_OK) != 0)
		GTEST_SKIP() << "tshark not installed";
	sockets_init();
	UDPSocket receiver, sender;
	receiver.Bind(Address(127, 0, 0, 1, 0));
	sender.Bind(Address(127, 0, 0, 1, 0));
	const u16 port = receiver.GetLocalAddress().getPort();
	const auto datagrams = example_datagrams();

	vxtest::ProcessResult capture;
	std::thread capturer([&] {
		vxtest::ProcessOptions opts;
		opts.timeout_s = 30;
		capture = vxtest::run_process(tshark, {"-i", "lo", "-x", "-n", "-l",
				"-c", std::to_string(datagrams.size()), "-a", "duration:20",
				"-f", "udp and dst port " + std::to_string(port)}, opts);
	});
	// tshark needs a moment before it captures; send the set again until it
	// has seen as many datagrams as there are in a set.
	const auto start = std::chrono::steady_clock::now();
	std::atomic<bool> done{false};
	std::thread sending([&] {
		while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(25)) {
			for (const auto &[name, dg] : datagrams)
				sender.Send(Address(127, 0, 0, 1, port), dg.data(), (int)dg.size());
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
		}
	});
	capturer.join();
	done = true;
	sending.join();

	// Only a machine that forbids capturing excuses a capture without the
	// datagrams; any other failure is one.
	const bool captured = capture.exited && capture.exit_status == 0 &&
			capture.out.find("0000") != std::string::npos;
	if (!captured && capture.err.find("permission to capture") != std::string::npos)
		GTEST_SKIP() << "capture on lo not allowed here: " << capture.err;
	ASSERT_TRUE(captured) << "tshark captured nothing on lo:\n" << capture.out << capture.err;

	// Each frame of the hex dump ends with its UDP payload.
	std::multiset<Bytes> seen;
	std::istringstream lines(capture.out);
	std::string line;
	Bytes frame_bytes;
	auto flush = [&] {
		if (!frame_bytes.empty())
			seen.insert(frame_bytes);
		frame_bytes.clear();
	};
	while (std::getline(lines, line)) {
		if (line.size() < 6 || line.find("  ") != 4) {
			flush();
			continue;
		}
		std::istringstream hex(line.substr(6, 48));
		std::string byte;
		while (hex >> byte)
			frame_bytes.push_back((u8)std::stoul(byte, nullptr, 16));
	}
	flush();
	ASSERT_EQ(seen.size(), datagrams.size());
	std::multiset<Bytes> expected;
	for (const auto &[name, dg] : datagrams)
		expected.insert(dg);
	std::multiset<Bytes> payloads;
	for (const Bytes &f : seen) {
		// 14 bytes of link header on lo, 20 of IPv4, 8 of UDP.
		ASSERT_GT(f.size(), 42u);
		payloads.insert(Bytes(f.begin() + 42, f.end()));
	}
	EXPECT_EQ(payloads, expected);
}

// The owner's thread makes the datagrams and the receive thread frees them
// at their acknowledgements: the heap is asked for about as many blocks as
// live at once (two rounds here, and what each thread keeps), not for one
// per datagram, and a datagram never shares its bytes with another that
// lives at the same time.
TEST(DatagramBlocks, ReusedAcrossThreadsWithoutNewHeapBlocks)
{
	if (!datagram_blocks_pooled())
		GTEST_SKIP() << "this build gives every datagram its own heap block";
	constexpr int ROUNDS = 40, PER_ROUND = 700;
	const Address to(127, 0, 0, 1, 30000);
	std::vector<BufferedPacketPtr> handed;
	std::mutex lock;
	std::condition_variable changed;
	bool full = false, done = false;
	std::thread freer([&] {
		std::unique_lock<std::mutex> l(lock);
		for (;;) {
			changed.wait(l, [&] { return full || done; });
			if (!full)
				return;
			handed.clear();
			full = false;
			changed.notify_all();
		}
	});
	const u64 made_before = datagram_blocks_made();
	for (int round = 0; round < ROUNDS; ++round) {
		std::vector<BufferedPacketPtr> batch;
		for (int i = 0; i < PER_ROUND; ++i) {
			// Datagrams of every size up to the largest, each filled with
			// its own number.
			const u32 size = 1 + (u32)(i * 37 % (MAX_PACKET_SIZE - BASE_HEADER_SIZE));
			std::vector<u8> body(size, (u8)i);
			batch.push_back(makePacket(to, body.data(), size, PROTOCOL_ID, 2, 0));
		}
		for (int i = 0; i < PER_ROUND; ++i) {
			const BufferedPacket &p = *batch[i];
			ASSERT_EQ(p.size(), BASE_HEADER_SIZE + 1 + (u32)(i * 37 %
					(MAX_PACKET_SIZE - BASE_HEADER_SIZE)));
			for (u32 at = BASE_HEADER_SIZE; at < p.size(); ++at)
				ASSERT_EQ(p.data()[at], (u8)i) << "datagram " << i << " byte " << at;
		}
		std::unique_lock<std::mutex> l(lock);
		changed.wait(l, [&] { return !full; });
		handed = std::move(batch);
		full = true;
		changed.notify_all();
	}
	{
		std::unique_lock<std::mutex> l(lock);
		changed.wait(l, [&] { return !full; });
		done = true;
		changed.notify_all();
	}
	freer.join();
	// Each thread keeps up to 128 blocks besides those in use.
	EXPECT_LE(datagram_blocks_made() - made_before, (u64)(2 * PER_ROUND + 2 * 128));
}

// A datagram larger than the kept blocks (a received one of up to 1500
// bytes) takes its own memory and keeps its bytes.
TEST(DatagramBlocks, LargerDatagramsStayWhole)
{
	std::vector<u8> body(1400);
	for (size_t i = 0; i < body.size(); ++i)
		body[i] = (u8)(i * 7);
	BufferedPacketPtr p = makePacket(Address(127, 0, 0, 1, 30000), body.data(),
			(u32)body.size(), PROTOCOL_ID, 2, 1);
	ASSERT_EQ(p->size(), BASE_HEADER_SIZE + body.size());
	EXPECT_EQ(readU32(p->data()), PROTOCOL_ID);
	EXPECT_EQ(Bytes(p->data() + BASE_HEADER_SIZE, p->data() + p->size()), body);
}
