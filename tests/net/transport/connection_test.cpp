// The connection as its owner sees it: a server and a client in one
// process over 127.0.0.1, and the edge cases of the owner's operations.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "base/system/exceptions.h"
#include "net/transport/connection.h"
#include "net/transport/connection_send.h"
#include "net/transport/errors.h"
#include "tests/net/transport/connection_fixture.h"
#include "tests/support/log_capture.h"

using namespace con;
using namespace vxtest;

namespace
{

// A server and a client connected to it, each with real threads.
struct Pair
{
	explicit Pair(float timeout = PEER_TIMEOUT_S)
	{
		UDPSocket ss = loopback_socket();
		server_address = loopback_address(ss);
		server = std::make_unique<Connection>(MAX_PACKET_SIZE, timeout, std::move(ss), true,
				&server_handler);
		client = std::make_unique<Connection>(MAX_PACKET_SIZE, timeout, loopback_socket(),
				false, &client_handler);
	}

	// Connects and waits until both owners have seen the other side.
	void connect()
	{
		client->Connect(server_address);
		// Connected() can turn true before the pump has taken the
		// peer-added event: wait for both.
		ASSERT_TRUE(pump_until(*client, [&] {
			return client->Connected() && !client_handler.calls.empty();
		}, 5000));
		ASSERT_TRUE(pump_until(*server, [&] { return !server_handler.calls.empty(); }, 5000));
		client_id = client->GetPeerID();
	}

	RecordingHandler server_handler, client_handler;
	Address server_address;
	std::unique_ptr<Connection> server, client;
	session_t client_id = 0;
};

TEST(Connection, ClientLearnsItsIdAndBothOwnersHearOfTheOtherSide)
{
	Pair p;
	EXPECT_EQ(p.server->GetPeerID(), PEER_ID_SERVER);
	EXPECT_EQ(p.client->GetPeerID(), PEER_ID_INEXISTENT);
	EXPECT_FALSE(p.client->Connected());
	p.connect();

	EXPECT_GE(p.client_id, 2);
	EXPECT_LE(p.client_id, 65534);
	EXPECT_TRUE(p.client->Connected());
	// A server has no server peer.
	EXPECT_FALSE(p.server->Connected());
	EXPECT_EQ(p.client_handler.calls,
			(std::vector<RecordingHandler::Call>{{true, PEER_ID_SERVER, false}}));
	EXPECT_EQ(p.server_handler.calls,
			(std::vector<RecordingHandler::Call>{{true, p.client_id, false}}));
	EXPECT_EQ(p.server->GetPeerAddress(p.client_id), loopback_address(p.client->getSocket()));
	EXPECT_EQ(p.client->GetPeerAddress(PEER_ID_SERVER), p.server_address);
}

TEST(Connection, MessagesOfEverySizeArriveWholeAndInOrder)
{
	Pair p;
	p.connect();

	// One datagram, the largest single datagram, two chunks, many chunks.
	const std::vector<size_t> sizes = {0, 10, 499, 500, 100000};
	for (u8 channel = 0; channel < CHANNEL_COUNT; ++channel) {
		for (size_t size : sizes) {
			NetworkPacket pkt = make_packet(0x40 + channel, std::string(size, 'a' + channel));
			p.client->Send(PEER_ID_SERVER, channel, &pkt, true);
		}
	}
	std::vector<Message> got;
	ASSERT_TRUE(pump_until(*p.server, [&] { return got.size() == 3 * sizes.size(); }, 10000,
			&got));
	// Each channel keeps its own order.
	for (u8 channel = 0; channel < CHANNEL_COUNT; ++channel) {
		std::vector<size_t> seen;
		for (const Message &m : got) {
			if (m.command != 0x40 + channel)
				continue;
			EXPECT_EQ(m.peer_id, p.client_id);
			EXPECT_EQ(m.payload, std::string(m.payload.size(), 'a' + channel));
			seen.push_back(m.payload.size());
		}
		EXPECT_EQ(seen, sizes) << "channel " << (int)channel;
	}

	// And back, unreliably: split messages reassemble too.
	NetworkPacket back = make_packet(0x50, std::string(3000, 'u'));
	p.server->Send(p.client_id, 1, &back, false);
	auto m = receive_message(*p.client, 5000);
	ASSERT_TRUE(m);
	EXPECT_EQ(m->peer_id, PEER_ID_SERVER);
	EXPECT_EQ(m->payload, std::string(3000, 'u'));
}

// Bulk messages handed to the send thread and messages sent at once on the
// caller's thread share a channel's order: the receiver sees them as they
// were given.
TEST(Connection, MessagesForTheSendThreadKeepTheirPlaceAmongDirectOnes)
{
	Pair p;
	p.connect();
	std::vector<std::string> sent;
	for (int i = 0; i < 60; i++) {
		const std::string payload = std::to_string(i) + std::string(i % 3 == 0 ? 1500 : 20, 'b');
		NetworkPacket pkt = make_packet(0x41, payload);
		if (i % 2)
			p.server->SendFromSendThread(p.client_id, 2, &pkt, true);
		else
			p.server->Send(p.client_id, 2, &pkt, true);
		sent.push_back(payload);
	}
	std::vector<Message> got;
	ASSERT_TRUE(pump_until(*p.client, [&] { return got.size() == sent.size(); }, 10000,
			&got));
	for (size_t i = 0; i < sent.size(); i++)
		EXPECT_EQ(got[i].payload, sent[i]) << "message " << i;
}

// A message whose tail many messages share (a map block's bytes, one
// message per client) arrives whole, head and tail, in its place among the
// others of its channel, split or not; the shared bytes are left as they
// were and the transport lets go of them once the message is out.
TEST(Connection, MessagesWithASharedTailArriveWholeInTheirPlace)
{
	Pair p;
	p.connect();
	// Long enough to be split into many datagrams, and one that fits one.
	const auto long_tail = std::make_shared<const std::string>([] {
		std::string s(5000, '\0');
		for (size_t i = 0; i < s.size(); i++)
			s[i] = (char)(i * 7 + i / 251);
		return s;
	}());
	const auto short_tail = std::make_shared<const std::string>("tail");
	const auto empty_tail = std::make_shared<const std::string>();
	std::vector<std::string> sent;
	for (int i = 0; i < 45; i++) {
		const std::string head = "h" + std::to_string(i);
		switch (i % 4) {
		case 0: {
			NetworkPacket pkt = make_packet(0x41, head);
			p.server->Send(p.client_id, 2, &pkt, true);
			sent.push_back(head);
			break;
		}
		case 1:
			p.server->SendWithSharedTail(p.client_id, 2, 0x41, head, long_tail, true);
			sent.push_back(head + *long_tail);
			break;
		case 2:
			p.server->SendWithSharedTail(p.client_id, 2, 0x41, head, short_tail, true);
			sent.push_back(head + *short_tail);
			break;
		default:
			p.server->SendWithSharedTail(p.client_id, 2, 0x41, "", empty_tail, true);
			sent.push_back("");
			break;
		}
	}
	std::vector<Message> got;
	ASSERT_TRUE(pump_until(*p.client, [&] { return got.size() == sent.size(); }, 10000,
			&got));
	for (size_t i = 0; i < sent.size(); i++) {
		EXPECT_EQ(got[i].command, 0x41) << "message " << i;
		EXPECT_EQ(got[i].payload, sent[i]) << "message " << i;
	}
	EXPECT_EQ(long_tail->size(), 5000u);
	EXPECT_EQ(*short_tail, "tail");
	EXPECT_EQ(long_tail.use_count(), 1);
	EXPECT_EQ(short_tail.use_count(), 1);
}

// An owner waiting for a message takes the datagrams on its own thread. A
// message many windows long needs the acknowledgements of its first
// datagrams before the rest can go: they must leave while the owner still
// waits, not when it is done (the sender would then only resend, each
// time after its half-second time-out).
TEST(Connection, AnOwnerWaitingForALongMessageAcknowledgesAsItGoes)
{
	Pair p;
	p.connect();
	const std::string payload(300000, 'w');
	NetworkPacket pkt = make_packet(0x41, payload);
	const auto t0 = std::chrono::steady_clock::now();
	p.client->Send(PEER_ID_SERVER, 0, &pkt, true);
	NetworkPacket in;
	ASSERT_TRUE(p.server->ReceiveTimeoutMs(&in, 10000));
	const auto took = std::chrono::steady_clock::now() - t0;
	EXPECT_EQ(in.getSize(), payload.size());
	EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST(Connection, DisconnectReachesThePeerAsARemovalWithoutTimeout)
{
	Pair p;
	p.connect();
	p.client->Disconnect();
	ASSERT_TRUE(pump_until(*p.server, [&] { return p.server_handler.calls.size() == 2; }, 5000));
	EXPECT_EQ(p.server_handler.calls[1], (RecordingHandler::Call{false, p.client_id, false}));
	EXPECT_THROW(p.server->GetPeerAddress(p.client_id), PeerNotFoundException);
}

TEST(Connection, ServerDisconnectingAPeerRemovesItOnBothSides)
{
	Pair p;
	p.connect();
	p.server->DisconnectPeer(p.client_id);
	ASSERT_TRUE(pump_until(*p.server, [&] { return p.server_handler.calls.size() == 2; }, 5000));
	EXPECT_EQ(p.server_handler.calls[1], (RecordingHandler::Call{false, p.client_id, false}));
	ASSERT_TRUE(pump_until(*p.client, [&] { return p.client_handler.calls.size() == 2; }, 5000));
	EXPECT_EQ(p.client_handler.calls[1], (RecordingHandler::Call{false, PEER_ID_SERVER, false}));
	EXPECT_FALSE(p.client->Connected());
	// The client may still ask for its rates once its server is gone.
	EXPECT_EQ(p.client->getLocalStat(AVG_KBPS_RECEIVED), 0.0f);
}

TEST(Connection, SilentPeerTimesOut)
{
	Pair p(1.0f);
	p.connect();
	// A message under its id opens the client's peer fully on the server.
	NetworkPacket pkt = make_packet(0x41, "hello");
	p.client->Send(PEER_ID_SERVER, 0, &pkt, true);
	ASSERT_TRUE(receive_message(*p.server, 5000));
	// Without the client's threads nothing answers the server any more.
	const session_t id = p.client_id;
	p.client.reset();
	ASSERT_TRUE(pump_until(*p.server, [&] { return p.server_handler.calls.size() == 2; }, 10000));
	EXPECT_EQ(p.server_handler.calls[1], (RecordingHandler::Call{false, id, true}));
}

// A connection whose threads never run, for the owner's operations alone.
struct Idle
{
	explicit Idle(bool is_server) :
		con(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), is_server, &handler,
				Connection::ManualThreads{})
	{}
	RecordingHandler handler;
	Connection con;
};

// The first datagram that tells a peer its id is lost on the way.
std::atomic<int> g_greetings_lost{0};

long lose_first_greeting(int fd, const void *data, unsigned long size, const void *to,
		unsigned to_size)
{
	const auto *d = (const u8 *)data;
	if (size >= 12 && d[7] == PACKET_TYPE_RELIABLE && d[10] == PACKET_TYPE_CONTROL &&
			d[11] == CONTROLTYPE_SET_PEER_ID && g_greetings_lost.fetch_add(1) == 0)
		return (long)size;
	return sendto(fd, data, size, 0, (const struct sockaddr *)to, to_size);
}

int greeting_burst(int fd, void *msgs, unsigned count, int flags)
{
	return sendmmsg(fd, (struct mmsghdr *)msgs, count, flags);
}

TEST(Connection, AClientWhoseIdWasLostLearnsItFromTheServersResend)
{
	struct Restore
	{
		~Restore() { UDPSocket::setSendCallsForTests(nullptr, nullptr); }
	} restore;
	g_greetings_lost = 0;
	UDPSocket::setSendCallsForTests(greeting_burst, lose_first_greeting);
	Pair p;
	p.client->Connect(p.server_address);
	// Before the client's first ping (which would ask again) and long
	// before its half-open peer would time out.
	const auto t0 = std::chrono::steady_clock::now();
	EXPECT_TRUE(pump_until(*p.client, [&] { return p.client->Connected(); }, 3000));
	EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
	EXPECT_GE(g_greetings_lost.load(), 2);
	EXPECT_NE(p.client->GetPeerID(), PEER_ID_INEXISTENT);
}

TEST(ConnectionApi, EdgeCasesOfTheOwnersOperations)
{
	struct Case
	{
		const char *name;
		void (*check)();
	};
	const Case cases[] = {
		{"server and client own ids", [] {
			Idle server(true), client(false);
			EXPECT_EQ(server.con.GetPeerID(), PEER_ID_SERVER);
			EXPECT_EQ(client.con.GetPeerID(), PEER_ID_INEXISTENT);
		}},
		{"Connected needs exactly the server peer and an own id", [] {
			Idle client(false);
			client.con.createServerPeer(Address(127, 0, 0, 1, 30000));
			EXPECT_FALSE(client.con.Connected()); // own id still 0
			client.con.SetPeerID(7);
			EXPECT_TRUE(client.con.Connected());
			Idle server(true);
			server.con.createPeer(Address(127, 0, 0, 1, 30001));
			EXPECT_FALSE(server.con.Connected());
		}},
		{"ReceiveTimeoutMs with 0 returns at once", [] {
			Idle server(true);
			NetworkPacket pkt;
			const auto t0 = std::chrono::steady_clock::now();
			EXPECT_FALSE(server.con.ReceiveTimeoutMs(&pkt, 0));
			// Not a wait of any length: bounded only so far that a busy
			// machine cannot reach it.
			EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
		}},
		{"a message shorter than its command id is skipped", [] {
			Idle server(true);
			server.con.putEvent(ConnectionEvent::dataReceived(5, Buffer<u8>(1)));
			const u8 raw[] = {0x12, 0x34, 'h', 'i'};
			server.con.putEvent(ConnectionEvent::dataReceived(6, Buffer<u8>(raw, 4)));
			NetworkPacket pkt;
			ASSERT_TRUE(server.con.ReceiveTimeoutMs(&pkt, 0));
			EXPECT_EQ(pkt.getPeerId(), 6);
			EXPECT_EQ(pkt.getCommand(), 0x1234);
		}},
		{"events put while the owner works through those it took come after them", [] {
			Idle server(true);
			const u8 first[] = {0, 1}, second[] = {0, 2}, third[] = {0, 3};
			server.con.putEvent(ConnectionEvent::dataReceived(5, Buffer<u8>(first, 2)));
			server.con.putEvent(ConnectionEvent::dataReceived(5, Buffer<u8>(second, 2)));
			NetworkPacket pkt;
			ASSERT_TRUE(server.con.ReceiveTimeoutMs(&pkt, 0));
			EXPECT_EQ(pkt.getCommand(), 1);
			server.con.putEvent(ConnectionEvent::dataReceived(5, Buffer<u8>(third, 2)));
			for (u16 command : {2, 3}) {
				NetworkPacket next;
				ASSERT_TRUE(server.con.ReceiveTimeoutMs(&next, 0));
				EXPECT_EQ(next.getCommand(), command);
			}
		}},
		{"peer events reach the handler in order", [] {
			Idle server(true);
			const session_t id = server.con.createPeer(Address(127, 0, 0, 1, 30002));
			EXPECT_TRUE(server.con.deletePeer(id, true));
			NetworkPacket pkt;
			EXPECT_FALSE(server.con.ReceiveTimeoutMs(&pkt, 0));
			EXPECT_EQ(server.handler.calls, (std::vector<RecordingHandler::Call>{
					{true, id, false}, {false, id, true}}));
		}},
		{"unknown peers", [] {
			Idle server(true);
			EXPECT_EQ(server.con.getPeerStat(999, AVG_RTT), -1.0f);
			try {
				server.con.GetPeerAddress(999);
				ADD_FAILURE() << "no exception";
			} catch (const PeerNotFoundException &e) {
				EXPECT_STREQ(e.what(), "No address for peer found!");
			}
			EXPECT_FALSE(server.con.deletePeer(999, false));
		}},
		{"a peer is deleted once", [] {
			Idle server(true);
			const session_t id = server.con.createPeer(Address(127, 0, 0, 1, 30003));
			EXPECT_TRUE(server.con.deletePeer(id, false));
			EXPECT_FALSE(server.con.deletePeer(id, false));
			EXPECT_EQ(server.con.lookupPeer(Address(127, 0, 0, 1, 30003)), 0);
		}},
		{"a second server peer is refused", [] {
			Idle client(false);
			client.con.createServerPeer(Address(127, 0, 0, 1, 30004));
			EXPECT_THROW(client.con.createServerPeer(Address(127, 0, 0, 1, 30004)),
					ConnectionException);
		}},
		{"a client without its server reports no rates", [] {
			Idle client(false);
			EXPECT_EQ(client.con.getLocalStat(CUR_KBPS_SENT), 0.0f);
		}},
		{"new peers get distinct ids from 2 to 65534", [] {
			Idle server(true);
			std::set<session_t> ids;
			for (u16 port = 1; port <= 500; ++port) {
				const session_t id = server.con.createPeer(Address(127, 0, 0, 1, port));
				EXPECT_GE(id, 2);
				EXPECT_LE(id, 65534);
				ids.insert(id);
			}
			EXPECT_EQ(ids.size(), 500u);
			EXPECT_EQ(server.con.getPeerIDs().size(), 500u);
		}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		c.check();
	}
}

TEST(ConnectionApi, RunsOutOfPeerIdsAfterAHundredDraws)
{
	// Every id taken but the ones the draw never hits: stand in for a
	// full table of 65,533 peers with a draw over three ids.
	static int draws;
	Idle server(true);
	server.con.setPeerIdDraw([](int, int) {
		draws++;
		return 2 + draws % 3;
	});
	for (u16 port = 1; port <= 3; ++port)
		ASSERT_NE(server.con.createPeer(Address(127, 0, 0, 1, port)), 0);

	LogCapture errors(LL_ERROR);
	draws = 0;
	EXPECT_EQ(server.con.createPeer(Address(127, 0, 0, 1, 4)), 0);
	EXPECT_EQ(draws, 100);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{server.con.getDesc() +
			" ran out of peer ids"}));
	EXPECT_EQ(server.con.getPeerIDs().size(), 3u);
}

TEST(ConnectionApi, MessagesThatCannotGoWholeAreRefusedAndNothingIsQueued)
{
	// 32,767 reliable bodies of 495 bytes, 32,768 unreliable chunks of 498.
	const u32 reliable_max = 32767 * 495 - 2;
	const u32 unreliable_max = 32768 * 498 - 2;
	struct Case
	{
		bool reliable;
		u32 payload;
		u8 channel;
		bool refused;
	};
	const Case cases[] = {
		{true, reliable_max, 0, false},
		{true, reliable_max + 1, 0, true},
		{true, 16 * 1024 * 1024 + 1, 1, true},
		{false, unreliable_max, 2, false},
		{false, unreliable_max + 1, 2, true},
		{true, 10, 3, true},
	};
	Idle server(true);
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.payload) + (c.reliable ? " reliable" : " unreliable"));
		NetworkPacket pkt = make_packet(0x77, std::string(c.payload, 'z'));
		// The same size as a head and a shared tail.
		const auto tail = std::make_shared<const std::string>(c.payload - 6, 'z');
		const size_t queued = server.con.getCommandQueue().size();
		if (c.refused) {
			EXPECT_THROW(server.con.SendFromSendThread(5, c.channel, &pkt, c.reliable),
					BaseException);
			EXPECT_THROW(server.con.SendWithSharedTail(5, c.channel, 0x77, "zzzzzz", tail,
					c.reliable), BaseException);
			try {
				server.con.Send(5, c.channel, &pkt, c.reliable);
				ADD_FAILURE() << "not refused";
			} catch (const BaseException &e) {
				const std::string what = e.what();
				EXPECT_NE(what.find("peer_id=5"), std::string::npos) << what;
				EXPECT_NE(what.find("command=119"), std::string::npos) << what;
				if (c.channel < CHANNEL_COUNT) {
					EXPECT_NE(what.find("size=" + std::to_string(c.payload)),
							std::string::npos) << what;
				}
			}
			EXPECT_EQ(server.con.getCommandQueue().size(), queued);
		} else {
			server.con.Send(5, c.channel, &pkt, c.reliable);
			server.con.SendWithSharedTail(5, c.channel, 0x77, "zzzzzz", tail, c.reliable);
			EXPECT_EQ(server.con.getCommandQueue().size(), queued + 2);
		}
	}
}

TEST(ConnectionApiDeathTest, DeletingAConnectionWhilePeersAreHeldStopsTheProcess)
{
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		auto *idle = new Idle(true);
		const session_t id = idle->con.createPeer(Address(127, 0, 0, 1, 30005));
		static PeerHelper held;
		held = idle->con.getPeerNoEx(id).get();
		delete idle;
	}, "Reference counting failure");
}

TEST(ConnectionApiDeathTest, ASecondConnectStopsTheProcess)
{
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		RecordingHandler handler;
		Connection client(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), false, &handler);
		client.Connect(Address(127, 0, 0, 1, 30006));
		client.Connect(Address(127, 0, 0, 1, 30006));
		std::this_thread::sleep_for(std::chrono::seconds(5));
	}, "Already connected to a server");
}

} // namespace
