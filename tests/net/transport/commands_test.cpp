#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "net/protocol/networkpacket.h"
#include "net/transport/commands.h"
#include "tests/net/transport/fake_connection.h"

using namespace con;
using vxtest::bytes_of;

TEST(ConnectionCommand, RecordsOfEachKind)
{
	NetworkPacket pkt(0x0102, 4);
	pkt << (u16)0xABCD;
	struct Case
	{
		const char *name;
		ConnectionCommandPtr c;
		ConnectionCommandType type;
		session_t peer_id;
		u8 channel;
		std::vector<u8> data;
		bool reliable, raw;
	} cases[] = {
		{"send", ConnectionCommand::send(7, 2, &pkt, true), CONNCMD_SEND, 7, 2,
			{0x01, 0x02, 0xAB, 0xCD}, true, false},
		{"unreliable send", ConnectionCommand::send(7, 1, &pkt, false), CONNCMD_SEND, 7, 1,
			{0x01, 0x02, 0xAB, 0xCD}, false, false},
		{"disconnect peer", ConnectionCommand::disconnect_peer(9), CONNCMD_DISCONNECT_PEER, 9, 0,
			{}, false, false},
		{"disconnect", ConnectionCommand::disconnect(), CONNCMD_DISCONNECT, 0, 0, {}, false, false},
		{"ack", ConnectionCommand::ack(3, 2, 0xFFDC), CONCMD_ACK, 3, 2,
			{0x00, 0x00, 0xFF, 0xDC}, false, false},
		{"create peer", ConnectionCommand::createPeer(0x1234), CONCMD_CREATE_PEER, 0x1234, 0,
			{0x00, 0x01, 0x12, 0x34}, true, true},
		{"resend one", ConnectionCommand::resend_one(4), CONNCMD_RESEND_ONE, 4, 0, {}, true, false},
		{"peer id set", ConnectionCommand::peer_id_set(5), CONNCMD_PEER_ID_SET, 5, 0, {}, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.c->type, c.type);
		EXPECT_EQ(c.c->peer_id, c.peer_id);
		EXPECT_EQ(c.c->channelnum, c.channel);
		EXPECT_EQ(bytes_of(c.c->data), c.data);
		EXPECT_EQ(c.c->reliable, c.reliable);
		EXPECT_EQ(c.c->raw, c.raw);
	}

	const Address server(127, 0, 0, 1, 30000);
	EXPECT_EQ(ConnectionCommand::connect(server)->address, server);
	EXPECT_EQ(ConnectionCommand::create(CONNCMD_NONE)->type, CONNCMD_NONE);
}

TEST(ConnectionCommand, SendOfCommandZeroCarriesNoData)
{
	// The client's first reliable message is such a packet.
	NetworkPacket hello(0, 0);
	EXPECT_EQ(ConnectionCommand::send(1, 0, &hello, true)->data.getSize(), 0u);
}

TEST(ConnectionEvent, RecordsAndNames)
{
	const Address a(127, 0, 0, 1, 4);
	const u8 msg[] = {0, 9, 1};
	Buffer<u8> buf(msg, 3);
	auto data = ConnectionEvent::dataReceived(5, buf);
	EXPECT_EQ(data->type, CONNEVENT_DATA_RECEIVED);
	EXPECT_EQ(data->peer_id, 5);
	EXPECT_EQ(bytes_of(data->data), std::vector<u8>(msg, msg + 3));
	buf[0] = 0xFF; // the event keeps its own copy
	EXPECT_EQ(data->data[0], 0);

	auto added = ConnectionEvent::peerAdded(6, a);
	EXPECT_EQ(added->address, a);
	auto removed = ConnectionEvent::peerRemoved(6, true, a);
	EXPECT_TRUE(removed->timeout);
	EXPECT_EQ(ConnectionEvent::create(CONNEVENT_PEER_REMOVED)->timeout, false);

	const char *names[] = {"CONNEVENT_NONE", "CONNEVENT_DATA_RECEIVED", "CONNEVENT_PEER_ADDED",
			"CONNEVENT_PEER_REMOVED", "Invalid ConnectionEvent", "Invalid ConnectionEvent"};
	for (u32 t = 0; t < 6; ++t)
		EXPECT_STREQ(describe_connection_event_type(t), names[t]) << t;
	EXPECT_STREQ(removed->describe(), "CONNEVENT_PEER_REMOVED");
}

TEST(ConnectionQueues, FirstInFirstOutAcrossProducers)
{
	ConnectionCommandQueue commands;
	// Two producers: each one's commands keep their order.
	std::vector<std::thread> producers;
	for (session_t producer = 1; producer <= 2; ++producer) {
		producers.emplace_back([&commands, producer] {
			for (u8 i = 0; i < 100; ++i) {
				auto c = ConnectionCommand::create(CONNCMD_SEND);
				c->peer_id = producer;
				c->channelnum = i % 3;
				c->data = Buffer<u8>(&i, 1);
				commands.push_back(c);
			}
		});
	}
	int next[3] = {0, 0, 0};
	for (int taken = 0; taken < 200; ++taken) {
		ConnectionCommandPtr c = commands.pop_front(5000);
		ASSERT_TRUE(c);
		EXPECT_EQ(c->data[0], next[c->peer_id]);
		next[c->peer_id]++;
	}
	for (auto &t : producers)
		t.join();
	EXPECT_TRUE(commands.empty());
	EXPECT_EQ(commands.pop_frontNoEx(0), nullptr);

	ConnectionEventQueue events;
	for (ConnectionEventType t : {CONNEVENT_PEER_ADDED, CONNEVENT_DATA_RECEIVED, CONNEVENT_PEER_REMOVED})
		events.push_back(ConnectionEvent::create(t));
	EXPECT_EQ(events.pop_front(0)->type, CONNEVENT_PEER_ADDED);
	EXPECT_EQ(events.pop_front(0)->type, CONNEVENT_DATA_RECEIVED);
	EXPECT_EQ(events.pop_front(0)->type, CONNEVENT_PEER_REMOVED);
	try {
		events.pop_front(10);
		ADD_FAILURE();
	} catch (const ItemNotFoundException &e) {
		EXPECT_STREQ(e.what(), "MutexedQueue: queue is empty");
	}
}

// Events are made on the receiving thread and freed on the owner's, one per
// message: their memory comes back round through the kept blocks instead
// of growing with the messages, and each event keeps its own contents.
TEST(ConnectionEvent, MadeOnOneThreadFreedOnAnotherReuseTheirMemory)
{
	constexpr int ROUNDS = 200, PER_ROUND = 64;
	ConnectionEventQueue events;
	const u64 made_before = datagram_blocks_made();
	std::thread receiver([&] {
		for (int round = 0; round < ROUNDS; ++round) {
			std::vector<ConnectionEventPtr> burst;
			for (int i = 0; i < PER_ROUND; ++i) {
				ReceivedMessage m;
				const u8 bytes[] = {0, 0x31, (u8)round, (u8)i};
				m.append(bytes, sizeof(bytes));
				burst.push_back(ConnectionEvent::dataReceived((session_t)(i + 2), std::move(m)));
			}
			events.push_back_all(burst);
			// The owner keeps up: at most a few bursts wait.
			while (events.size() > 2 * PER_ROUND)
				std::this_thread::yield();
		}
	});
	for (int round = 0; round < ROUNDS; ++round) {
		for (int i = 0; i < PER_ROUND; ++i) {
			ConnectionEventPtr e = events.pop_front(5000);
			ASSERT_TRUE(e && e->has_message);
			ASSERT_EQ(e->peer_id, (session_t)(i + 2));
			ASSERT_EQ(e->message.raw_size, 4u);
			ASSERT_EQ(e->message.command(), 0x31);
			ASSERT_EQ(e->message.payload, std::vector<u8>({(u8)round, (u8)i}));
		}
	}
	receiver.join();
	if (datagram_blocks_pooled()) {
		// Those alive at once (up to three bursts), and what each thread
		// keeps besides.
		EXPECT_LE(datagram_blocks_made() - made_before, (u64)(3 * PER_ROUND + 2 * 128));
	}
}
