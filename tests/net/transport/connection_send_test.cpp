// The send thread's steps, driven by hand on a connection whose threads do
// not run, with raw sockets on 127.0.0.1 as its peers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "base/settings/settings.h"
#include "net/transport/connection.h"
#include "net/transport/connection_receive.h"
#include "net/transport/connection_send.h"
#include "tests/net/transport/connection_fixture.h"
#include "tests/support/log_capture.h"

using namespace con;
using namespace vxtest;

namespace
{

struct ManualServer
{
	explicit ManualServer(float timeout = PEER_TIMEOUT_S) :
		server(MAX_PACKET_SIZE, timeout, loopback_socket(), true, &handler,
				Connection::ManualThreads{}),
		send(server.getSendThread())
	{
		send.runCommands(); // the server's own id
	}

	// A peer for the raw socket, told its id; open means it has answered.
	session_t addPeer(RawPeer &raw, bool open = true)
	{
		const session_t id = server.createPeer(raw.address());
		send.runCommands();
		auto set_id = raw.receive(1000);
		EXPECT_TRUE(set_id && is_reliable_control(*set_id, CONTROLTYPE_SET_PEER_ID));
		if (open)
			server.getPeerNoEx(id)->SetFullyOpen();
		return id;
	}

	// Runs time-out passes as the thread would, every 50 ms, until the
	// peer is gone; false when that takes longer than the limit.
	bool runTimeoutsUntilGone(session_t id, std::chrono::seconds limit)
	{
		const auto t0 = std::chrono::steady_clock::now();
		while (server.getPeerNoEx(id)) {
			send.runTimeouts(0.05f, 1024);
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			if (std::chrono::steady_clock::now() - t0 > limit)
				return false;
		}
		return true;
	}

	UDPPeer *peer(session_t id)
	{
		PeerHelper h = server.getPeerNoEx(id);
		return as_udp_peer(h.get());
	}

	RecordingHandler handler;
	Connection server;
	ConnectionSendThread &send;
};

SharedBuffer<u8> body(const std::string &text)
{
	Bytes b = original(0x0100, text);
	return SharedBuffer<u8>(b.data(), b.size());
}

// The message texts of the original packets among the datagrams.
std::vector<std::string> texts(const std::vector<Bytes> &datagrams)
{
	std::vector<std::string> out;
	for (const Bytes &d : datagrams) {
		size_t at = 7;
		if (d.size() > 10 && d[7] == PACKET_TYPE_RELIABLE)
			at = 10;
		if (d.size() >= at + 3 && d[at] == PACKET_TYPE_ORIGINAL)
			out.emplace_back(d.begin() + at + 3, d.end());
	}
	return out;
}

TEST(SendThread, QuotaSharesTheBudgetAmongActivePeers)
{
	struct Case
	{
		u32 budget, active, quota;
	};
	const Case cases[] = {
		{1024, 3, 341},   // the default budget over three peers
		{1024, 32, 32},   // the most peers it is shared over
		{1024, 300, 32},  // a full server: a run of datagrams a pass, not 3
		{1024, 2000, 32},
		{1024, 0, 1024},  // only half-open peers: the whole budget
		{24, 3, 8},       // what 1000 resends left of 1024
		{24, 300, 1},     // the same on a full server: never below one
		{0, 3, 1},        // resends took everything: still one each
	};
	for (const Case &c : cases)
		EXPECT_EQ(peer_packet_quota(c.budget, c.active), c.quota)
				<< c.budget << " over " << c.active;
}

TEST(SendThread, BudgetPerIterationComesFromTheSettings)
{
	struct Case
	{
		const char *value; // null: not configured
		u32 budget;
		bool warned;
	};
	const Case cases[] = {
		{nullptr, 1024, false}, {"0", 1, true},       {"-5", 1, true},
		{"abc", 1, true},       {"70000", 65535, false}, {"1023", 1023, true},
		{"4096", 4096, false},  {"12 packets", 12, true},
	};
	std::unique_ptr<Settings> defaults(Settings::createLayer(SL_BUILTIN));
	defaults->set("max_packets_per_iteration", "1024");
	std::unique_ptr<Settings> global(Settings::createLayer(SL_GLOBAL));
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value ? c.value : "(unset)");
		if (c.value)
			global->set("max_packets_per_iteration", c.value);
		else
			global->remove("max_packets_per_iteration");
		LogCapture warnings(LL_WARNING);
		ConnectionSendThread thread(MAX_PACKET_SIZE, PEER_TIMEOUT_S);
		EXPECT_EQ(thread.getMaxPacketsPerIteration(), c.budget);
		const std::string warning = "You are running the network code with a non-default "
				"configuration (max_packets_per_iteration=" + std::to_string(c.budget) +
				"). This is not recommended in production.";
		EXPECT_EQ(warnings.lines(), c.warned ? std::vector<std::string>{warning} :
				std::vector<std::string>{});
	}
}

// The loop's ticks look at the peers with work and at the quiet peers
// whose visit is due, not at every peer: a quiet peer's timers still move
// (it is pinged on time), and a peer given work is looked at on the next
// tick, its resend on time.
TEST(SendThread, TicksVisitBusyPeersAndQuietPeersInDeadlineOrder)
{
	constexpr int PEERS = 20;
	ManualServer s;
	RawPeer raws[PEERS];
	session_t ids[PEERS];
	for (int i = 0; i < PEERS; ++i) {
		ids[i] = s.addPeer(raws[i]);
		s.peer(ids[i])->channels[0].outgoing_reliables_sent.popFirst(); // acknowledged
	}
	u64 now = 100000;
	s.send.stepDue(now);
	EXPECT_EQ(s.send.lastTimerVisits(), (size_t)PEERS) << "new peers have their greeting";
	s.send.stepDue(now += SEND_TICK_MS);
	EXPECT_EQ(s.send.lastTimerVisits(), 0u) << "all quiet, none due";

	ASSERT_TRUE(s.send.rawSendAsPacket(ids[3], 1, body("once"), true));
	ASSERT_EQ(texts(raws[3].drain(20)), std::vector<std::string>{"once"});
	s.send.stepDue(now += SEND_TICK_MS);
	EXPECT_EQ(s.send.lastTimerVisits(), 1u) << "the peer with a datagram in flight";

	// Until the next quiet visit is due: then every quiet peer, once.
	size_t visits = 0;
	for (int tick = 0; tick < 3; ++tick) {
		s.send.stepDue(now += SEND_TICK_MS);
		visits += s.send.lastTimerVisits();
	}
	EXPECT_EQ(visits, 3u + PEERS - 1);

	// Unacknowledged, it comes again after the resend time-out (half a
	// second for a peer without round trips), tick by tick.
	std::vector<std::string> again;
	u64 resent_at = 0;
	for (int tick = 0; tick < 100 && again.empty(); ++tick) {
		s.send.stepDue(now += SEND_TICK_MS);
		again = texts(raws[3].drain(0));
		resent_at = now;
	}
	EXPECT_EQ(again, std::vector<std::string>{"once"});
	EXPECT_GE(resent_at, 100000u + 2 * SEND_TICK_MS + 500);
	EXPECT_LE(resent_at, 100000u + 2 * SEND_TICK_MS + 500 + 2 * SEND_TICK_MS);

	// Five seconds on, every quiet peer has been pinged once (and the
	// ping resent, unacknowledged).
	for (int tick = 0; tick < 500; ++tick)
		s.send.stepDue(now += SEND_TICK_MS);
	for (int i = 0; i < PEERS; ++i) {
		if (i == 3)
			continue;
		std::set<u16> pings;
		for (const Bytes &d : raws[i].drain(0)) {
			if (is_reliable_control(d, CONTROLTYPE_PING))
				pings.insert(u16_at(d, 8));
		}
		EXPECT_EQ(pings.size(), 1u) << "peer " << i;
	}
}

TEST(SendThread, ResendsComeOutOfTheBudgetBeforeTheSendPassSharesIt)
{
	// Three open peers; the first has 1,000 overdue reliable datagrams
	// (341 + 341 + 318 over its channels, 341 being the time-out pass's
	// quota of 1024 over three). The send pass then shares the 24 left:
	// 8 bodies each.
	ManualServer s;
	RawPeer raws[3];
	session_t ids[3];
	for (int i = 0; i < 3; ++i) {
		ids[i] = s.addPeer(raws[i]);
		s.peer(ids[i])->channels[0].outgoing_reliables_sent.popFirst(); // acknowledged
	}
	const u32 overdue[CHANNEL_COUNT] = {341, 341, 318};
	for (u8 ch = 0; ch < CHANNEL_COUNT; ++ch) {
		s.peer(ids[0])->channels[ch].setWindowSize(MAX_RELIABLE_WINDOW_SIZE);
		for (u32 n = 0; n < overdue[ch]; ++n)
			ASSERT_TRUE(s.send.rawSendAsPacket(ids[0], ch, body("r"), true));
	}
	for (session_t id : ids)
		for (int n = 0; n < 20; ++n)
			s.send.sendAsPacket(id, 1, body(std::to_string(n)));
	raws[0].drain(20);

	LogCapture warnings(LL_WARNING);
	s.send.step(0.5f);
	EXPECT_EQ(s.send.getIterationPacketsLeft(), 24u);
	for (int i = 1; i < 3; ++i) {
		EXPECT_EQ(texts(raws[i].drain(20)),
				(std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
		EXPECT_TRUE(contains(warnings.lines(), " Packet quota used up for peer_id=" +
				std::to_string(ids[i]) + ", was 8 pkts"));
	}
	EXPECT_EQ(s.send.getOutgoingQueueSize(), 3u * 12u);
}

TEST(SendThread, DeferredBodiesKeepTheirOrderAndAcknowledgementsIgnoreTheQuota)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);

	LogCapture warnings(LL_WARNING);
	for (const char *t : {"1", "2", "3", "4", "5"})
		s.send.sendAsPacket(id, 1, body(t));
	s.send.sendPackets(0.0f, 3);
	EXPECT_EQ(texts(raw.drain(20)), (std::vector<std::string>{"1", "2", "3"}));
	EXPECT_EQ(s.send.getOutgoingQueueSize(), 2u);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{s.server.getDesc() +
			" Packet quota used up for peer_id=" + std::to_string(id) + ", was 3 pkts"}));

	// The quota is used up before the queue reaches the acknowledgement.
	s.send.sendAsPacket(id, 1, SharedBuffer<u8>(control(CONTROLTYPE_ACK, 7).data(), 4), true);
	s.send.sendAsPacket(id, 1, body("6"));
	s.send.sendPackets(0.0f, 2);
	const auto second = raw.drain(20);
	EXPECT_EQ(texts(second), (std::vector<std::string>{"4", "5"}));
	ASSERT_EQ(second.size(), 3u);
	EXPECT_TRUE(is_control(second[2], CONTROLTYPE_ACK));
	s.send.sendPackets(0.0f, 2);
	EXPECT_EQ(texts(raw.drain(20)), (std::vector<std::string>{"6"}));

	// An acknowledgement behind a body the quota leaves waiting still goes.
	s.send.sendAsPacket(id, 1, body("7"));
	s.send.sendAsPacket(id, 1, body("8"));
	s.send.sendAsPacket(id, 1, SharedBuffer<u8>(control(CONTROLTYPE_ACK, 8).data(), 4), true);
	s.send.sendPackets(0.0f, 1);
	const auto third = raw.drain(20);
	ASSERT_EQ(third.size(), 2u);
	EXPECT_EQ(texts(third), (std::vector<std::string>{"7"}));
	EXPECT_TRUE(is_control(third[1], CONTROLTYPE_ACK));
	s.send.sendPackets(0.0f, 1);
	EXPECT_EQ(texts(raw.drain(20)), (std::vector<std::string>{"8"}));
	EXPECT_EQ(s.send.getOutgoingQueueSize(), 0u);
}

// A busy server runs out of some peers' quotas in most passes: each peer's
// is told once in a while, with the passes in between counted.
TEST(SendThread, AQuotaRunningOutIsWarnedOncePerPeriodPerPeer)
{
	ManualServer s;
	RawPeer a, b;
	const session_t ids[] = {s.addPeer(a), s.addPeer(b)};
	LogCapture warnings(LL_WARNING);
	auto passes = [&](int n) {
		for (int i = 0; i < n; ++i) {
			for (session_t id : ids)
				s.send.sendAsPacket(id, 1, body("x"));
			s.send.sendPackets(0.0f, 1);
		}
	};
	auto lines_for = [&](session_t id) {
		return count_containing(warnings.lines(),
				" Packet quota used up for peer_id=" + std::to_string(id) + ", was 1 pkts");
	};
	passes(5);
	for (session_t id : ids)
		EXPECT_EQ(lines_for(id), 1u);

	// The period over for the first peer only.
	s.peer(ids[0])->m_quota_warned_ms -= QUOTA_USED_UP_LOG_MS;
	passes(1);
	EXPECT_EQ(lines_for(ids[0]), 2u);
	EXPECT_TRUE(contains(warnings.lines(), " Packet quota used up for peer_id=" +
			std::to_string(ids[0]) + ", was 1 pkts (and in 4 passes since the last report)"));
	EXPECT_EQ(lines_for(ids[1]), 1u);
}

// What a pass leaves waiting for want of quota asks for the next pass at
// once; what waits for the window or for nothing does not.
TEST(SendThread, APassThatRanOutOfQuotaAsksForTheNextAtOnce)
{
	struct Case
	{
		const char *what;
		u32 unreliables, reliables, window, quota;
		bool deferred;
	};
	const Case cases[] = {
		{"bodies beyond the quota", 5, 0, 64, 3, true},
		{"bodies within the quota", 3, 0, 64, 3, false},
		{"reliables beyond the quota", 0, 5, 64, 3, true},
		{"reliables beyond the window", 0, 5, 2, 3, false},
		{"reliables fill the window, bodies wait", 2, 3, 3, 3, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ManualServer s;
		RawPeer raw;
		const session_t id = s.addPeer(raw);
		Channel &chan = s.peer(id)->channels[2];
		chan.setWindowSize(c.window);
		for (u32 n = 0; n < c.reliables; ++n) {
			NetworkPacket pkt = make_packet(0x0100, "r" + std::to_string(n));
			s.server.Send(id, 2, &pkt, true);
		}
		s.send.runCommands();
		for (u32 n = 0; n < c.reliables; ++n)
			s.send.runTimeouts(0.0f, 1024);
		ASSERT_EQ(chan.queued_reliables.size(), c.reliables);
		for (u32 n = 0; n < c.unreliables; ++n)
			s.send.sendAsPacket(id, 1, body("u" + std::to_string(n)));
		s.send.sendPackets(0.0f, c.quota);
		EXPECT_EQ(s.send.quotaDeferred(), c.deferred);
	}
}

struct WaitingUnreliablesCase
{
	u32 queued;
	// The texts the peer gets with a quota of three (the acknowledgement
	// takes one), and how many of the oldest are dropped.
	std::vector<std::string> first_sent;
	u64 dropped;
};

TEST(SendThread, PeerThatCannotKeepUpKeepsOnlyItsNewestUnreliables)
{
	const WaitingUnreliablesCase cases[] = {
			{MAX_WAITING_UNRELIABLES, {"0", "1"}, 0},
			{MAX_WAITING_UNRELIABLES + 1, {"1", "2"}, 1},
			{4000, {std::to_string(4000 - MAX_WAITING_UNRELIABLES),
					std::to_string(4001 - MAX_WAITING_UNRELIABLES)}, 4000 - MAX_WAITING_UNRELIABLES},
	};
	for (const WaitingUnreliablesCase &c : cases) {
		SCOPED_TRACE(c.queued);
		ManualServer s;
		RawPeer flooded, quiet;
		const session_t flooded_id = s.addPeer(flooded), quiet_id = s.addPeer(quiet);
		// The acknowledgement is the oldest and still goes.
		s.send.sendAsPacket(flooded_id, 1,
				SharedBuffer<u8>(control(CONTROLTYPE_ACK, 7).data(), 4), true);
		for (u32 n = 0; n < c.queued; ++n)
			s.send.sendAsPacket(flooded_id, 1, body(std::to_string(n)));
		for (const char *t : {"q0", "q1", "q2", "q3", "q4"})
			s.send.sendAsPacket(quiet_id, 1, body(t));

		LogCapture warnings(LL_WARNING);
		s.send.sendPackets(0.0f, 3);
		const auto got = flooded.drain(20);
		ASSERT_FALSE(got.empty());
		EXPECT_TRUE(is_control(got[0], CONTROLTYPE_ACK));
		EXPECT_EQ(texts(got), c.first_sent);
		// Another peer's datagrams are not touched.
		EXPECT_EQ(texts(quiet.drain(20)), (std::vector<std::string>{"q0", "q1", "q2"}));
		EXPECT_EQ(s.send.droppedUnreliables(), c.dropped);
		const size_t flooded_left = std::min(c.queued, MAX_WAITING_UNRELIABLES) - 2;
		EXPECT_EQ(s.send.waitingUnreliables(), flooded_left + 2);
		EXPECT_EQ(count_containing(warnings.lines(), " dropped " + std::to_string(c.dropped) +
				" unreliable datagrams"), c.dropped > 0 ? 1u : 0u);
	}
}

TEST(SendThread, GoodbyeQueuedBehindAFloodStillLeaves)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	for (u32 n = 0; n < 10 * MAX_WAITING_UNRELIABLES; ++n)
		s.send.sendAsPacket(id, 0, body(std::to_string(n)));
	s.server.DisconnectPeer(id);
	s.send.runCommands();
	// The flood is cut to the newest; the notice is among them.
	for (int pass = 0; pass < 4 && s.server.getPeerNoEx(id); ++pass)
		s.send.sendPackets(0.0f, MAX_WAITING_UNRELIABLES / 2);
	EXPECT_FALSE(s.server.getPeerNoEx(id));
	const auto got = raw.drain(20);
	ASSERT_EQ(got.size(), (size_t)MAX_WAITING_UNRELIABLES);
	EXPECT_EQ(got.back(), datagram(PEER_ID_SERVER, 0, control(CONTROLTYPE_DISCO)));
}

TEST(SendThread, QueuedReliablesComeFirstWithinTheWindowAndShareTheQuota)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	UDPPeer *peer = s.peer(id);
	Channel &chan = peer->channels[2];
	chan.setWindowSize(4);

	for (const char *t : {"r1", "r2", "r3", "r4", "r5"}) {
		NetworkPacket pkt = make_packet(0x0100, t);
		s.server.Send(id, 2, &pkt, true);
	}
	// A backed-up channel takes one waiting command per time-out pass.
	s.send.runCommands();
	for (int i = 0; i < 5; ++i)
		s.send.runTimeouts(0.0f, 1024);
	s.send.sendAsPacket(id, 1, body("u1"));
	EXPECT_EQ(chan.queued_reliables.size(), 5u);

	// Quota 3: three reliables; the unreliable body waits.
	s.send.sendPackets(0.0f, 3);
	EXPECT_EQ(texts(raw.drain(20)), (std::vector<std::string>{"r1", "r2", "r3"}));
	// The window (4) holds one more whatever the quota.
	s.send.sendPackets(0.0f, 100);
	EXPECT_EQ(texts(raw.drain(20)), (std::vector<std::string>{"r4", "u1"}));
	EXPECT_EQ(chan.queued_reliables.size(), 1u);
	s.send.sendPackets(0.0f, 100);
	EXPECT_TRUE(raw.drain(20).empty());
}

TEST(SendThread, StopRequestSendsTheWholeQueueAndEntriesForGonePeersAreDropped)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	// A datagram is framed for its peer's address when queued: one for a
	// peer not in the table is dropped then.
	LogCapture warnings(LL_WARNING), trace(LL_TRACE);
	for (int i = 0; i < 10; ++i)
		s.send.sendAsPacket(id, 0, body(std::to_string(i)));
	s.send.sendAsPacket(999, 0, body("nobody"));

	s.send.stop();
	EXPECT_TRUE(s.send.packetsQueued());
	s.send.sendPackets(0.0f, 1);
	EXPECT_EQ(texts(raw.drain(20)).size(), 10u);
	EXPECT_EQ(s.send.getOutgoingQueueSize(), 0u);
	EXPECT_TRUE(warnings.lines().empty());
	EXPECT_EQ(count_containing(trace.lines(), " Outgoing queue: peer_id=999>>>NOT<<< found"), 1u);
	EXPECT_FALSE(s.send.packetsQueued());

	// Without peers nothing keeps a stopping thread alive.
	s.server.deletePeer(id, false);
	s.send.sendAsPacket(id, 0, body("late"));
	EXPECT_FALSE(s.send.packetsQueued());
}

TEST(SendThread, DisconnectedPeerLeavesOnceItsNoticeIsSent)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	// Two bodies before the notice and a quota of one: the notice waits.
	s.send.sendAsPacket(id, 0, body("a"));
	s.send.sendAsPacket(id, 0, body("b"));
	s.server.DisconnectPeer(id);
	s.send.runCommands();
	s.send.sendPackets(0.0f, 1);
	EXPECT_TRUE(s.server.getPeerNoEx(id));
	s.send.sendPackets(0.0f, 1);
	EXPECT_TRUE(s.server.getPeerNoEx(id));
	s.send.sendPackets(0.0f, 1);
	EXPECT_FALSE(s.server.getPeerNoEx(id));
	const auto got = raw.drain(20);
	ASSERT_EQ(got.size(), 3u);
	EXPECT_EQ(got[2], datagram(PEER_ID_SERVER, 0, control(CONTROLTYPE_DISCO)));
	NetworkPacket pkt;
	s.server.ReceiveTimeoutMs(&pkt, 0);
	EXPECT_EQ(s.handler.calls.back(), (RecordingHandler::Call{false, id, false}));
}

TEST(SendThread, DisconnectTellsEveryPeerAndRemovesNone)
{
	ManualServer s;
	RawPeer a, b;
	s.addPeer(a);
	s.addPeer(b, false);
	s.server.Disconnect();
	s.send.runCommands();
	s.send.sendPackets(0.0f, 10);
	for (RawPeer *raw : {&a, &b}) {
		const auto got = raw->drain(20);
		ASSERT_EQ(got.size(), 1u);
		EXPECT_EQ(got[0], datagram(PEER_ID_SERVER, 0, control(CONTROLTYPE_DISCO)));
	}
	EXPECT_EQ(s.server.getPeerIDs().size(), 2u);
}

TEST(SendThread, NoneCommandEndsTheCommandStep)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	NetworkPacket one = make_packet(0x0100, "one"), two = make_packet(0x0100, "two");
	s.server.Send(id, 0, &one, false);
	s.server.putCommand(ConnectionCommand::create(CONNCMD_NONE));
	s.server.Send(id, 0, &two, false);
	s.send.runCommands();
	EXPECT_EQ(s.send.getOutgoingQueueSize(), 1u);
	s.send.runCommands();
	EXPECT_EQ(s.send.getOutgoingQueueSize(), 2u);
}

TEST(SendThread, ACommandPassTakesOnlyWhatWaitedWhenItBegan)
{
	// An owner that queues faster than the pass moves commands must not
	// keep the thread in it: nothing would be sent or trimmed meanwhile.
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	constexpr size_t waiting = 2000, later = 20000;
	NetworkPacket p = make_packet(0x0100, "x");
	for (size_t n = 0; n < waiting; ++n)
		s.server.Send(id, 0, &p, false);
	auto &queue = s.server.getCommandQueue();
	// Starts queueing once the pass has begun taking.
	std::thread owner([&] {
		while (queue.size() >= waiting)
			std::this_thread::yield();
		NetworkPacket q = make_packet(0x0100, "y");
		for (size_t n = 0; n < later; ++n)
			s.server.Send(id, 0, &q, false);
	});
	s.send.runCommands();
	owner.join();
	EXPECT_EQ(s.send.getOutgoingQueueSize(), waiting);
	EXPECT_EQ(queue.size(), later);
}

TEST(SendThread, ManyTriggersMakeOneWakeUp)
{
	ManualServer s;
	s.send.waitForTrigger(0); // what construction posted
	for (int i = 0; i < 10; ++i)
		s.send.Trigger();
	// The triggers end a wait long before its time, however busy the machine.
	auto t0 = std::chrono::steady_clock::now();
	s.send.waitForTrigger(20000);
	EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
	// Nothing is left over: the next wait runs its whole time.
	t0 = std::chrono::steady_clock::now();
	s.send.waitForTrigger(SEND_WAIT_MS);
	EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
}

// A wake-up that only flushes skips the peers' work between ticks: any
// work trigger among those it gathers must make it a full one.
struct WakeUpCase
{
	const char *triggers; // f: a flush trigger, w: a work trigger
	bool flush_only;
};

TEST(SendThread, AWakeUpIsAFlushOnlyWhenNothingButFlushesAskedForIt)
{
	const WakeUpCase cases[] = {
		{"f", true},
		{"fff", true},
		{"w", false},
		{"fw", false},
		{"wf", false},
		{"fwf", false},
	};
	for (const WakeUpCase &c : cases) {
		SCOPED_TRACE(c.triggers);
		ManualServer s;
		s.send.waitForTrigger(0); // what construction posted
		for (const char *t = c.triggers; *t; ++t) {
			if (*t == 'f')
				s.send.TriggerFlush();
			else
				s.send.Trigger();
		}
		EXPECT_EQ(s.send.waitForTrigger(20000), c.flush_only);
		// The work is taken with its wake-up, and a wait that runs out is
		// never a flush only.
		EXPECT_FALSE(s.send.waitForTrigger(1));
	}
}

TEST(SendThread, ResendsWaitHalfASecondTimesOnePointFiveToTheCount)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	LogCapture verbose(LL_VERBOSE);
	// The SET_PEER_ID datagram stays unacknowledged; steps of 1/8 s.
	std::vector<float> resent_at;
	float t = 0.0f;
	for (int step = 1; step <= 20; ++step) {
		t += 0.125f;
		s.send.runTimeouts(0.125f, 1024);
		for (const Bytes &d : raw.drain(5)) {
			ASSERT_TRUE(is_reliable_control(d, CONTROLTYPE_SET_PEER_ID));
			resent_at.push_back(t);
		}
	}
	EXPECT_EQ(resent_at, (std::vector<float>{0.5f, 1.25f, 2.375f}));
	const auto lines = verbose.lines();
	ASSERT_EQ(count_containing(lines, "RE-SENDING timed-out RELIABLE to 127.0.0.1(t/o=0.5): "),
			3u);
	EXPECT_TRUE(contains(lines, "count=3, channel=0, seqnum=65500"));
	(void)id;
}

TEST(SendThread, AnotherDatagramUnderAKeptNumberIsWarnedAboutAndSent)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	Channel &chan = s.peer(id)->channels[1];
	ASSERT_TRUE(s.send.rawSendAsPacket(id, 1, body("kept"), true));
	ASSERT_EQ(chan.outgoing_reliables_sent.size(), 1u);

	LogCapture verbose(LL_VERBOSE);
	BufferedPacketPtr other = makeReliableDatagram(raw.address(), body("other"), 65500,
			PROTOCOL_ID, PEER_ID_SERVER, 1);
	EXPECT_NO_THROW(s.send.sendAsPacketReliable(other, &chan));
	EXPECT_EQ(texts(raw.drain(20)), (std::vector<std::string>{"kept", "other"}));
	EXPECT_TRUE(contains(verbose.lines(), s.server.getDesc() +
			"WARNING: Going to send a reliable packet in outgoing buffer"));
	// The datagram kept first is the one resent until acknowledged.
	ASSERT_EQ(chan.outgoing_reliables_sent.size(), 1u);
	const BufferedPacketPtr first = chan.outgoing_reliables_sent.popFirst();
	EXPECT_EQ(texts({Bytes(first->data(), first->data() + first->size())}),
			(std::vector<std::string>{"kept"}));
}

TEST(SendThread, ResendOneForcesTheFirstUnacknowledgedDatagram)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	LogCapture verbose(LL_VERBOSE);
	for (int i = 1; i <= 8; ++i) {
		s.server.doResendOne(id);
		s.send.runCommands();
	}
	// Six forced resends; the seventh would be the seventh count.
	EXPECT_EQ(raw.drain(20).size(), 6u);
	EXPECT_EQ(count_containing(verbose.lines(), "(force): count="), 6u);

	RawPeer other;
	const session_t id2 = s.addPeer(other);
	s.peer(id2)->channels[0].outgoing_reliables_sent.popFirst(); // acknowledged
	s.server.doResendOne(id2);
	s.send.runCommands();
	EXPECT_TRUE(other.drain(20).empty());
}

TEST(SendThread, HalfOpenPeerGetsOnlyItsGreetingAgainNoPingAndTimesOutFlagged)
{
	ManualServer s(2.0f); // half-open peers still get 5 s at least
	RawPeer raw;
	const session_t id = s.addPeer(raw, false);
	// A message for it goes out once and is never resent: it may be a
	// forged address.
	ASSERT_TRUE(s.send.rawSendAsPacket(id, 0, body("not again"), true));
	ASSERT_EQ(texts(raw.drain(20)), std::vector<std::string>{"not again"});
	LogCapture trace(LL_TRACE);
	const auto t0 = std::chrono::steady_clock::now();
	ASSERT_TRUE(s.runTimeoutsUntilGone(id, std::chrono::seconds(10)));
	const auto took = std::chrono::steady_clock::now() - t0;
	EXPECT_GE(took, std::chrono::milliseconds(4900));
	// A lost greeting would strand a real client until the time-out: it
	// comes again, a few times, and nothing else does.
	const auto again = raw.drain(20);
	EXPECT_GE(again.size(), 2u);
	EXPECT_LE(again.size(), 5u);
	for (const Bytes &d : again) {
		EXPECT_TRUE(is_reliable_control(d, CONTROLTYPE_SET_PEER_ID));
		EXPECT_EQ(u16_at(d, 12), id);
	}
	EXPECT_TRUE(contains(trace.lines(), "timed-out reliables to peer_id=" + std::to_string(id) +
			" channel=0 (half-open)."));
	EXPECT_FALSE(contains(trace.lines(), "Sending ping"));
	NetworkPacket pkt;
	s.server.ReceiveTimeoutMs(&pkt, 0);
	EXPECT_EQ(s.handler.calls.back(), (RecordingHandler::Call{false, id, true}));
}

TEST(SendThread, OpenPeerIsPingedAndTimesOutAfterItsTimeout)
{
	ManualServer s(0.5f);
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	s.peer(id)->channels[0].outgoing_reliables_sent.popFirst(); // acknowledged

	// Ten steps of half a second of loop time: a ping is due after five s.
	for (int i = 0; i < 10; ++i)
		s.send.runTimeouts(0.5f, 1024);
	const auto got = raw.drain(20);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0], datagram(PEER_ID_SERVER, 0, reliable(65501, control(CONTROLTYPE_PING))));

	LogCapture info(LL_INFO);
	ASSERT_TRUE(s.runTimeoutsUntilGone(id, std::chrono::seconds(5)));
	EXPECT_TRUE(contains(info.lines(), "RunTimeouts(): Peer " + std::to_string(id) +
			" has timed out ("));
}

// A client connection that has handled its connect command: the server
// peer exists and the hello waits to be sent.
struct ManualClient
{
	ManualClient() :
		client(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), false, &handler,
				Connection::ManualThreads{}),
		send(client.getSendThread())
	{
		client.Connect(server.address());
		send.runCommands();
	}

	RecordingHandler handler;
	Connection client;
	ConnectionSendThread &send;
	RawPeer server;
};

TEST(SendThread, ConnectAnnouncesTheServerThenSaysHello)
{
	ManualClient c;
	// The event is queued before the hello leaves.
	NetworkPacket pkt;
	EXPECT_FALSE(c.client.ReceiveTimeoutMs(&pkt, 0));
	EXPECT_EQ(c.handler.calls,
			(std::vector<RecordingHandler::Call>{{true, PEER_ID_SERVER, false}}));
	EXPECT_TRUE(c.server.drain(20).empty());
	c.send.sendPackets(0.0f, 1024);
	const auto got = c.server.drain(20);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0], (Bytes{0x4F, 0x45, 0x74, 0x03, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xDC, 0x01}));
}

TEST(SendThread, NewOwnIdReachesDatagramsWaitingForTheWindow)
{
	ManualClient c;
	Connection &client = c.client;
	ConnectionSendThread &send = c.send;
	RawPeer &server = c.server;
	PeerHelper peer = client.getPeerNoEx(PEER_ID_SERVER);
	auto *udp = as_udp_peer(peer.get());
	udp->channels[1].setWindowSize(2);
	for (const char *t : {"a", "b", "c", "d"}) {
		NetworkPacket pkt = make_packet(0x0100, t);
		client.Send(PEER_ID_SERVER, 1, &pkt, true);
	}
	send.runCommands();
	for (int i = 0; i < 4; ++i)
		send.runTimeouts(0.0f, 1024);
	send.sendPackets(0.0f, 1024);

	// The server's answer arrives: SET_PEER_ID 7 and the acknowledgements.
	ConnectionReceiveThread &recv = client.getReceiveThread();
	const Address from = server.address();
	auto feed = [&](const Bytes &d) { recv.handleDatagram(from, d.data(), (u32)d.size()); };
	feed(datagram(PEER_ID_SERVER, 0, reliable(65500, control(CONTROLTYPE_SET_PEER_ID, 7))));
	send.runCommands();
	feed(datagram(PEER_ID_SERVER, 1, control(CONTROLTYPE_ACK, 65500)));
	feed(datagram(PEER_ID_SERVER, 1, control(CONTROLTYPE_ACK, 65501)));
	send.sendPackets(0.0f, 1024);

	std::vector<std::pair<std::string, session_t>> seen;
	for (const Bytes &d : server.drain(20)) {
		const auto t = texts({d});
		if (d[6] == 1 && !t.empty())
			seen.emplace_back(t[0], u16_at(d, 4));
	}
	EXPECT_EQ(seen, (std::vector<std::pair<std::string, session_t>>{
			{"a", 0}, {"b", 0}, {"c", 7}, {"d", 7}}));
}

TEST(SendThread, NewOwnIdReachesUnreliableDatagramsWaitingForTheirShare)
{
	ManualClient c;
	for (const char *t : {"a", "b", "c"}) {
		NetworkPacket pkt = make_packet(0x0100, t);
		c.client.Send(PEER_ID_SERVER, 1, &pkt, false);
	}
	c.send.runCommands();
	c.send.sendPackets(0.0f, 2); // the hello and "a"; "b" and "c" wait

	ConnectionReceiveThread &recv = c.client.getReceiveThread();
	const Bytes set_id =
			datagram(PEER_ID_SERVER, 0, reliable(65500, control(CONTROLTYPE_SET_PEER_ID, 7)));
	recv.handleDatagram(c.server.address(), set_id.data(), (u32)set_id.size());
	c.send.runCommands();
	c.send.sendPackets(0.0f, 1024);

	std::vector<std::pair<std::string, session_t>> seen;
	for (const Bytes &d : c.server.drain(20)) {
		const auto t = texts({d});
		if (d[6] == 1 && !t.empty())
			seen.emplace_back(t[0], u16_at(d, 4));
	}
	EXPECT_EQ(seen, (std::vector<std::pair<std::string, session_t>>{
			{"a", 0}, {"b", 7}, {"c", 7}}));
}

TEST(SendThread, PeersHeldForAPassOutliveTheirRemovalAndShowIt)
{
	ManualServer s;
	RawPeer a, b;
	const session_t ida = s.addPeer(a), idb = s.addPeer(b);
	const session_t ids[] = {idb, 999, ida};
	std::vector<PeerHelper> held;
	s.server.holdPeers(ids, 3, held);
	ASSERT_EQ(held.size(), 3u);
	EXPECT_EQ(held[0]->id, idb);
	EXPECT_FALSE(held[1]);
	EXPECT_EQ(held[2]->id, ida);

	// Taken out of the table while held: still there to look at, and
	// marked gone, which the send pass reads as a peer not found.
	ASSERT_TRUE(s.server.deletePeer(ida, false));
	EXPECT_FALSE(s.server.getPeerNoEx(ida));
	EXPECT_TRUE(held[2]->isPendingDeletion());
	EXPECT_FALSE(held[0]->isPendingDeletion());
	held.clear(); // the last holder lets go: deleted here

	s.server.holdPeers(ids, 3, held);
	EXPECT_TRUE(held[0]);
	EXPECT_FALSE(held[1]);
	EXPECT_FALSE(held[2]);
}

TEST(SendThread, ACommandRunKeepsEachPeerApartAndLetsThemGoAtItsEnd)
{
	// Ids 1024 apart, so that the run's peers share a place where it keeps
	// them; and a third peer that leaves between two runs.
	static int next_id;
	next_id = 0;
	ManualServer s;
	s.server.setPeerIdDraw([](int, int) {
		const int ids[] = {40, 40 + 1024, 41};
		return ids[next_id++ % 3];
	});
	RawPeer a, b, c;
	const session_t ida = s.addPeer(a), idb = s.addPeer(b), idc = s.addPeer(c);
	ASSERT_EQ(ida, 40);
	ASSERT_EQ(idb, 40 + 1024);

	auto queue_round = [&](const std::string &round) {
		for (int n = 0; n < 3; ++n) {
			for (session_t id : {ida, idb, idc}) {
				NetworkPacket pkt = make_packet(0x0100, round + std::to_string(id) + "." +
						std::to_string(n));
				s.server.Send(id, 1, &pkt, false);
			}
		}
	};
	queue_round("r1:");
	s.send.runCommands();
	s.send.sendPackets(0.0f, 1024);
	// The run held none of them past its end: taken out of the table now,
	// the peer goes and its id finds nothing.
	ASSERT_TRUE(s.server.deletePeer(idc, false));
	queue_round("r2:");
	s.send.runCommands();
	s.send.sendPackets(0.0f, 1024);

	for (auto [raw, id] : {std::pair{&a, ida}, std::pair{&b, idb}}) {
		std::vector<std::string> expected;
		for (const char *round : {"r1:", "r2:"})
			for (int n = 0; n < 3; ++n)
				expected.push_back(round + std::to_string(id) + "." + std::to_string(n));
		EXPECT_EQ(texts(raw->drain(20)), expected) << "peer " << id;
	}
	const std::vector<std::string> only_first = {"r1:41.0", "r1:41.1", "r1:41.2"};
	EXPECT_EQ(texts(c.drain(20)), only_first);
}

TEST(SendThreadDeathTest, CommandsWithTheWrongReliableFlagStopTheProcess)
{
	struct Case
	{
		ConnectionCommandType type;
		bool reliable;
		const char *message;
	};
	const Case cases[] = {
		{CONCMD_CREATE_PEER, false, "Got command that should be reliable as unreliable command"},
		{CONNCMD_RESEND_ONE, false, "Got command that should be reliable as unreliable command"},
		{CONNCMD_CONNECT, true, "Got command that shouldn't be reliable as reliable command"},
		{CONCMD_ACK, true, "Got command that shouldn't be reliable as reliable command"},
	};
	for (const Case &c : cases) {
		EXPECT_DEATH({
			g_logger.addOutput(&stderr_output, LL_ERROR);
			ManualServer s;
			auto cmd = ConnectionCommand::create(c.type);
			cmd->reliable = c.reliable;
			s.server.putCommand(cmd);
			s.send.runCommands();
		}, c.message);
	}
}

// Wake-ups between two ticks only move what waits; however often commands
// wake the thread, time-outs and resends still run on their tick.
TEST(ConnectionSendTick, ResendsGoOutWhileCommandsKeepWakingTheThread)
{
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	Connection server(512, 30.0f, std::move(server_socket), true, &handler);
	RawPeer peer;
	const session_t id = open_peer(server, server_address, peer);
	ASSERT_NE(id, 0);
	// Heard under its id, the peer is fully open: its datagrams are resent.
	peer.send(server_address, datagram(id, 0, control(CONTROLTYPE_PING)));

	NetworkPacket message = make_packet(0x20, "never acknowledged");
	server.Send(id, 2, &message, true);
	NetworkPacket noise = make_packet(0x21, "x");
	int copies = 0;
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
	while (copies < 2 && std::chrono::steady_clock::now() < until) {
		server.Send(id, 1, &noise, false); // a command: one more wake-up
		while (auto d = peer.receive(0)) {
			if (d->size() > BASE_HEADER_SIZE && (*d)[6] == 2 &&
					(*d)[BASE_HEADER_SIZE] == PACKET_TYPE_RELIABLE)
				copies++;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	EXPECT_GE(copies, 2) << "sent once and never resent";
}

// A pass shares out its budget, not a time: a peer given more than its
// share gets the rest in the passes that follow at once, not one share per
// tick (200 datagrams at one a pass would take two seconds of ticks).
TEST(ConnectionSendTick, BodiesBeyondTheQuotaLeaveWithoutWaitingForTicks)
{
	std::unique_ptr<Settings> global(Settings::createLayer(SL_GLOBAL));
	global->set("max_packets_per_iteration", "1");
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	LogCapture warnings(LL_WARNING); // the budget of one is warned about
	Connection server(512, 30.0f, std::move(server_socket), true, &handler);
	RawPeer peer;
	const session_t id = open_peer(server, server_address, peer);
	ASSERT_NE(id, 0);

	// One message of some 200 split datagrams, from one command.
	NetworkPacket big = make_packet(0x21, std::string(200 * 480, 'x'));
	const auto t0 = std::chrono::steady_clock::now();
	server.Send(id, 1, &big, false);
	size_t got = 0, chunks = 0;
	const auto until = t0 + std::chrono::seconds(10);
	while ((chunks == 0 || got < chunks) && std::chrono::steady_clock::now() < until) {
		auto d = peer.receive(50);
		if (!d || d->size() < BASE_HEADER_SIZE + 7 || (*d)[BASE_HEADER_SIZE] != PACKET_TYPE_SPLIT)
			continue;
		chunks = u16_at(*d, BASE_HEADER_SIZE + 3);
		got++;
	}
	const double seconds =
			std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	ASSERT_GT(chunks, 150u);
	ASSERT_EQ(got, chunks);
	EXPECT_LT(seconds, 1.0) << "the datagrams left one share per tick";
}

// Acknowledgements that find the window at least half full widen it while
// nothing is lost; a late acknowledgement (a loss) ends that for good.
TEST(ConnectionSendWindow, AcknowledgementsWidenALossFreeWindow)
{
	ManualServer s;
	RawPeer raw;
	const session_t id = s.addPeer(raw);
	Channel &chan = s.peer(id)->channels[1];
	ConnectionReceiveThread &receive = s.server.getReceiveThread();
	auto ack = [&](u16 seqnum) {
		receive.handleDatagram(raw.address(), datagram(id, 1, control(CONTROLTYPE_ACK,
				seqnum)).data(), 11);
	};

	for (int n = 0; n < START_RELIABLE_WINDOW_SIZE; ++n)
		ASSERT_TRUE(s.send.rawSendAsPacket(id, 1, body("r"), true));
	ack(65500);
	EXPECT_EQ(chan.getWindowSize(), START_RELIABLE_WINDOW_SIZE + 1) << "a full window";
	for (u16 k = 1; k < START_RELIABLE_WINDOW_SIZE; ++k)
		ack((u16)(65500 + k));
	const u16 widened = chan.getWindowSize();
	// Widened while at least half was in flight, then no more.
	EXPECT_GT(widened, START_RELIABLE_WINDOW_SIZE + START_RELIABLE_WINDOW_SIZE / 4);
	EXPECT_LT(widened, START_RELIABLE_WINDOW_SIZE + START_RELIABLE_WINDOW_SIZE / 2);

	ack(1000); // nothing sent under it: late, counted as lost
	for (int n = 0; n < widened; ++n)
		ASSERT_TRUE(s.send.rawSendAsPacket(id, 1, body("r"), true));
	for (u16 k = 0; k < widened; ++k)
		ack((u16)(65500 + START_RELIABLE_WINDOW_SIZE + k));
	EXPECT_EQ(chan.getWindowSize(), widened);
}

// The receive thread takes the acknowledgements of a burst together; each
// still counts as if taken alone: the same window growth, the same
// datagrams left in flight, the same late ones, whatever comes between
// them.
TEST(ConnectionSendWindow, AcknowledgementsInABurstCountAsTakenOneByOne)
{
	struct Ack
	{
		u8 channel;
		u16 seqnum; // 0: a ping instead
	};
	const auto in_order = [](u8 channel, u16 from, u16 count) {
		std::vector<Ack> acks;
		for (u16 k = 0; k < count; ++k)
			acks.push_back({channel, (u16)(from + k)});
		return acks;
	};
	struct Case
	{
		const char *name;
		std::vector<Ack> acks;
	};
	std::vector<Case> cases = {
		{"a whole window in order", in_order(1, 65500, 60)},
		{"backwards", {}},
		{"late and repeated numbers between", {}},
		{"two channels interleaved, a ping between", {}},
	};
	for (u16 k = 60; k-- > 0;)
		cases[1].acks.push_back({1, (u16)(65500 + k)});
	cases[2].acks = in_order(1, 65500, 20);
	cases[2].acks.push_back({1, 1000});
	cases[2].acks.push_back({1, 65505});
	for (const Ack &a : in_order(1, 65520, 30))
		cases[2].acks.push_back(a);
	for (u16 k = 0; k < 30; ++k) {
		cases[3].acks.push_back({1, (u16)(65500 + k)});
		cases[3].acks.push_back({2, (u16)(65500 + k)});
		if (k == 10)
			cases[3].acks.push_back({1, 0});
	}

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_LE(c.acks.size(), (size_t)RECEIVE_BURST_MAX);
		ManualServer one_by_one, burst;
		RawPeer raw_one, raw_burst;
		const session_t id_one = one_by_one.addPeer(raw_one);
		const session_t id_burst = burst.addPeer(raw_burst);
		for (ManualServer *s : {&one_by_one, &burst}) {
			const session_t id = s == &one_by_one ? id_one : id_burst;
			for (u8 ch : {1, 2})
				for (int n = 0; n < START_RELIABLE_WINDOW_SIZE; ++n)
					ASSERT_TRUE(s->send.rawSendAsPacket(id, ch, body("r"), true));
		}
		const auto make = [](session_t id, const Ack &a) {
			return a.seqnum == 0 ? datagram(id, a.channel, control(CONTROLTYPE_PING))
					: datagram(id, a.channel, control(CONTROLTYPE_ACK, a.seqnum));
		};
		for (const Ack &a : c.acks) {
			const Bytes d = make(id_one, a);
			one_by_one.server.getReceiveThread().handleDatagram(raw_one.address(), d.data(),
					(u32)d.size());
			raw_burst.send(loopback_address(burst.server.getSocket()), make(id_burst, a));
		}
		{
			std::lock_guard<std::mutex> role(burst.server.receiveRole());
			EXPECT_EQ(burst.server.getReceiveThread().takeBurst(false), (int)c.acks.size());
		}
		for (u8 ch : {1, 2}) {
			SCOPED_TRACE((int)ch);
			Channel &a = one_by_one.peer(id_one)->channels[ch];
			Channel &b = burst.peer(id_burst)->channels[ch];
			EXPECT_EQ(b.getWindowSize(), a.getWindowSize());
			EXPECT_EQ(b.outgoing_reliables_sent.size(), a.outgoing_reliables_sent.size());
		}
	}
}

} // namespace
