#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/encoding/serialize.h"
#include "base/system/profiler.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/peer.h"
#include "tests/net/transport/fake_connection.h"
#include "tests/support/log_capture.h"

using namespace con;
using vxtest::bytes_of;
using vxtest::LogCapture;

namespace
{

const Address remote_addr(127, 0, 0, 1, 40000);

BufferedPacketPtr sent(u16 seqnum)
{
	const u8 body[] = {PACKET_TYPE_ORIGINAL};
	return makeReliableDatagram(remote_addr, SharedBuffer<u8>(body, 1), seqnum, PROTOCOL_ID, 1, 0);
}

// Puts a sent, unacknowledged datagram into the channel's store the way the
// send thread does right after numbering it (next outgoing is seqnum + 1).
void put_sent(Channel &chan, u16 seqnum)
{
	auto p = sent(seqnum);
	chan.outgoing_reliables_sent.insert(p, (u16)(seqnum + 1 + 32768));
	ASSERT_EQ(chan.outgoing_reliables_sent.size() > 0, true);
}

// Takes sequence numbers until next_outgoing_seqnum is n.
void advance_to(Channel &chan, u16 n)
{
	while (chan.readOutgoingSequenceNumber() != n) {
		bool ok;
		chan.getOutgoingSequenceNumber(ok);
		ASSERT_TRUE(ok);
	}
}

// The oldest unacknowledged datagram is oldest, and count numbers have
// been taken since (next outgoing is oldest + count).
void in_flight(Channel &chan, u16 oldest, u16 count)
{
	advance_to(chan, (u16)(oldest + 1));
	put_sent(chan, oldest);
	advance_to(chan, (u16)(oldest + count));
}

ConnectionCommandPtr reliable_send(u32 payload, u8 channel = 0)
{
	NetworkPacket pkt(0x33, payload);
	if (payload > 0)
		pkt.putRawString(std::string(payload, 'm'));
	return ConnectionCommand::send(2, channel, &pkt, true);
}

bool some_line_contains(const std::vector<std::string> &lines, const std::string &part)
{
	for (const auto &l : lines)
		if (l.find(part) != std::string::npos)
			return true;
	return false;
}

} // namespace

TEST(Channel, WindowAllowsNumbersAcrossTheWrap)
{
	// Oldest unacknowledged 65530, next 5: 11 numbers in flight.
	for (u16 window : {10, 11}) {
		SCOPED_TRACE(window);
		Channel chan;
		chan.setWindowSize(window);
		in_flight(chan, 65530, 11);
		bool ok = false;
		const u16 n = chan.getOutgoingSequenceNumber(ok);
		EXPECT_EQ(ok, window == 11);
		EXPECT_EQ(n, window == 11 ? 5 : 0);
		EXPECT_EQ(chan.readOutgoingSequenceNumber(), window == 11 ? 6 : 5);
	}
}

TEST(Channel, WindowAdaptsOncePerSecond)
{
	struct Case
	{
		const char *name;
		u16 window;
		u32 lost, too_late, acked, bytes;
		u16 expected;
	} cases[] = {
		{"heavy loss shrinks", 64, 10, 0, 10, 10 * 512, 32},
		{"late acks count as loss", 500, 5, 5, 10, 0, 400},
		{"full window grows", 64, 0, 0, 40, 20000, 164},
		{"growth is capped", 2000, 0, 0, 1000, 600000, 2048},
		{"cap holds", 2048, 0, 0, 2000, 1000000, 2048},
		{"idle keeps it", 300, 0, 0, 0, 0, 300},
		{"loss without acks keeps it", 300, 9, 0, 0, 0, 300},
		{"window not filled keeps it", 64, 0, 0, 5, 64 * 256, 64},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Channel chan;
		chan.setWindowSize(c.window);
		chan.UpdatePacketLossCounter(c.lost);
		for (u32 i = 0; i < c.too_late; ++i)
			chan.UpdatePacketTooLateCounter();
		chan.UpdateBytesSent(c.bytes, c.acked);
		chan.UpdateTimers(0.5f);
		EXPECT_EQ(chan.getWindowSize(), c.window) << "before the second is over";
		chan.UpdateTimers(0.6f);
		EXPECT_EQ(chan.getWindowSize(), c.expected);
	}
}

TEST(Channel, LossFreeWindowWidensWithEachAcknowledgementWhileHalfFull)
{
	struct Case
	{
		const char *name;
		u16 window;
		u32 in_flight;
		bool lost, too_late;
		u16 expected;
	} cases[] = {
		{"full window widens", 64, 63, false, false, 65},
		{"exactly half in flight widens", 64, 31, false, false, 65},
		{"less than half keeps it", 64, 30, false, false, 64},
		{"a loss ends it", 64, 63, true, false, 64},
		{"a late acknowledgement ends it", 64, 63, false, true, 64},
		{"capped", MAX_RELIABLE_WINDOW_SIZE, 2047, false, false, MAX_RELIABLE_WINDOW_SIZE},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Channel chan;
		chan.setWindowSize(c.window);
		if (c.lost)
			chan.UpdatePacketLossCounter(1);
		if (c.too_late)
			chan.UpdatePacketTooLateCounter();
		EXPECT_EQ(chan.growOnAcknowledgement(c.in_flight), c.expected != c.window);
		EXPECT_EQ(chan.getWindowSize(), c.expected);
	}

	// A loss is not forgotten with the second that counted it: from then on
	// a window kept full widens by one per window's worth of
	// acknowledgements, not with each.
	Channel chan;
	chan.UpdatePacketLossCounter(1);
	chan.UpdateTimers(1.05f);
	EXPECT_FALSE(chan.growOnAcknowledgement(63));
	EXPECT_EQ(chan.getWindowSize(), 64);
	u32 grew = 0;
	for (int k = 0; k < 64 * 3; ++k)
		grew += chan.growOnAcknowledgement(chan.getWindowSize() - 1);
	EXPECT_EQ(grew, 2u);
	EXPECT_EQ(chan.getWindowSize(), 66);
	// Acknowledgements into a window less than half full do not count.
	for (int k = 0; k < 64 * 3; ++k)
		EXPECT_FALSE(chan.growOnAcknowledgement(10));
	EXPECT_EQ(chan.getWindowSize(), 66);
}

// A burst of acknowledgements tells the acknowledgement thread to wake the
// send thread once at most half the window is in flight. The window widens
// on the way down, so its half moves too: an in-flight count that steps
// past the half without ever equalling it must still count.
TEST(Channel, AcknowledgementsWakeTheSenderOnceHalfTheWindowIsFree)
{
	struct Case
	{
		const char *name;
		u16 window;
		std::vector<u32> in_flight;
		bool refill;
	} cases[] = {
		{"more than half still in flight", 200, {150, 149, 148}, false},
		// 200 -> 201 (half 100, 101 in flight), 202 (half 101, 100 in
		// flight), then no more widening: the half is never met exactly.
		{"the half stepped past while widening", 200, {101, 100, 99, 98}, true},
		{"nothing left in flight", 64, {0}, true},
		{"no acknowledgement", 64, {}, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Channel chan;
		chan.setWindowSize(c.window);
		std::vector<Channel::Acknowledged> acks;
		for (u32 n : c.in_flight)
			acks.push_back({100, n});
		EXPECT_EQ(chan.noteAcknowledgedAll(acks), c.refill);
	}
}

TEST(Channel, CountersStartOverEachSecond)
{
	Channel chan;
	chan.UpdatePacketLossCounter(10);
	chan.UpdateBytesSent(10 * 512, 10);
	chan.UpdateTimers(1.05f);
	EXPECT_EQ(chan.getWindowSize(), 32);
	// Nothing new happened: the next second keeps the window.
	chan.UpdateTimers(1.0f);
	EXPECT_EQ(chan.getWindowSize(), 32);
}

TEST(Channel, RatesAndTheirRunningAverages)
{
	Channel chan;
	chan.UpdateBytesSent(20480, 40);
	chan.UpdateBytesReceived(10240);
	chan.UpdateBytesLost(1024);
	for (int i = 0; i < 99; ++i)
		chan.UpdateTimers(0.1f);
	EXPECT_EQ(chan.getRateStat(CUR_KBPS_SENT), 0.0f) << "period not over before 10 s";
	chan.UpdateTimers(0.1f);
	// 20,480 bytes over 10 s (and a little rounding).
	EXPECT_NEAR(chan.getRateStat(CUR_KBPS_SENT), 2.0f, 0.001f);
	EXPECT_EQ(chan.getRateStat(AVG_KBPS_SENT), chan.getRateStat(CUR_KBPS_SENT));
	EXPECT_NEAR(chan.getRateStat(CUR_KBPS_RECEIVED), 1.0f, 0.001f);
	EXPECT_NEAR(chan.getRateStat(CUR_KBPS_LOST), 0.1f, 0.001f);

	for (int i = 0; i < 101; ++i)
		chan.UpdateTimers(0.1f);
	EXPECT_EQ(chan.getRateStat(CUR_KBPS_SENT), 0.0f);
	EXPECT_NEAR(chan.getRateStat(AVG_KBPS_SENT), 1.0f, 0.001f);
	EXPECT_NEAR(chan.getRateStat(AVG_KBPS_RECEIVED), 0.5f, 0.001f);
}

TEST(Channel, SequenceNumbersStartAt65500)
{
	Channel chan;
	EXPECT_EQ(chan.readNextIncomingSeqNum(), 65500);
	EXPECT_EQ(chan.incNextIncomingSeqNum(), 65500);
	EXPECT_EQ(chan.readNextIncomingSeqNum(), 65501);
	EXPECT_EQ(chan.readOutgoingSequenceNumber(), 65500);
	EXPECT_EQ(chan.readNextSplitSeqNum(), 65500);
	EXPECT_EQ(chan.getWindowSize(), 64);
}

TEST(Peer, TimeoutCountsAtMostATenthOfASecondPerCall)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	std::string reason;
	// 200 ms between calls, but each call counts 0.1 s: the counter passes
	// 0.25 s on the third call, not on the second.
	for (int call = 1; call <= 3; ++call) {
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		EXPECT_EQ(peer.isTimedOut(0.25f, reason), call == 3) << "call " << call;
	}
	EXPECT_EQ(reason, "timeout counter");

	// Traffic starts the count over.
	peer.ResetTimeout();
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	EXPECT_FALSE(peer.isTimedOut(0.25f, reason));
}

TEST(Peer, UnacknowledgedReliableTimesThePeerOut)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	Channel &chan = peer.channels[1];
	advance_to(chan, 65501);
	put_sent(chan, 65500);
	chan.outgoing_reliables_sent.incrementTimeouts(29.0f);
	std::string reason;
	EXPECT_FALSE(peer.isTimedOut(30.0f, reason));
	chan.outgoing_reliables_sent.incrementTimeouts(1.0f);
	EXPECT_TRUE(peer.isTimedOut(30.0f, reason));
	EXPECT_EQ(reason, "outgoing reliables channel=1");
}

TEST(Peer, RoundTripStatistics)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	const float initial[] = {FLT_MAX, 0.0f, -1.0f, FLT_MAX, 0.0f, -1.0f};

	peer.reportRTT(-1.0f);
	peer.reportRTT(0.2f); // primes only
	for (int t = MIN_RTT; t <= AVG_JITTER; ++t)
		EXPECT_EQ(peer.getStat((rtt_stat_type)t), initial[t]) << t;
	EXPECT_EQ(peer.getResendTimeout(), 0.5f);

	peer.reportRTT(0.3f);
	EXPECT_FLOAT_EQ(peer.getStat(MIN_RTT), 0.3f);
	EXPECT_FLOAT_EQ(peer.getStat(MAX_RTT), 0.3f);
	EXPECT_FLOAT_EQ(peer.getStat(AVG_RTT), 0.3f);
	EXPECT_NEAR(peer.getStat(AVG_JITTER), 0.1f, 1e-6f);
	EXPECT_FLOAT_EQ(peer.getResendTimeout(), 0.6f);

	peer.reportRTT(0.1f);
	EXPECT_FLOAT_EQ(peer.getStat(MIN_RTT), 0.1f);
	EXPECT_FLOAT_EQ(peer.getStat(MAX_RTT), 0.3f);
	EXPECT_NEAR(peer.getStat(MAX_JITTER), 0.2f, 1e-6f);
	EXPECT_EQ(peer.getStat((rtt_stat_type)6), -1.0f);

	// The resend time-out stays within 0.1 .. 2 s.
	for (int i = 0; i < 50; ++i)
		peer.reportRTT(0.01f);
	EXPECT_FLOAT_EQ(peer.getResendTimeout(), 0.1f);
	for (int i = 0; i < 50; ++i)
		peer.reportRTT(5.0f);
	EXPECT_FLOAT_EQ(peer.getResendTimeout(), 2.0f);
}

// The acknowledgements of a burst report their round trips together: the
// statistics, the resend time-out and the profiler's graph (which sums what
// it is given) come out as with one report each.
TEST(Peer, RoundTripsOfABurstCountAsOneByOne)
{
	vxtest::FakeConnection con;
	UDPPeer one_by_one(2, remote_addr, &con), burst(3, remote_addr, &con);
	const float rtts[] = {-1.0f, 0.2f, 0.05f, 0.3f, -1.0f, 0.12f, 0.12f, 0.7f};
	Profiler *saved = g_profiler;
	Profiler single_graph, burst_graph;
	g_profiler = &single_graph;
	for (float rtt : rtts)
		one_by_one.reportRTT(rtt);
	g_profiler = &burst_graph;
	burst.reportRTTs(rtts, 3);
	burst.reportRTTs(rtts + 3, std::size(rtts) - 3);
	g_profiler = saved;

	for (int t = MIN_RTT; t <= AVG_JITTER; ++t) {
		EXPECT_FLOAT_EQ(burst.getStat((rtt_stat_type)t), one_by_one.getStat((rtt_stat_type)t))
				<< t;
	}
	EXPECT_FLOAT_EQ(burst.getResendTimeout(), one_by_one.getResendTimeout());
	Profiler::GraphValues single_values, burst_values;
	single_graph.graphTake(single_values);
	burst_graph.graphTake(burst_values);
	ASSERT_EQ(single_values.size(), 2u);
	ASSERT_EQ(burst_values.size(), 2u);
	for (const auto &[name, value] : single_values)
		EXPECT_NEAR(burst_values[name], value, 1e-3f) << name;
}

TEST(Peer, ResendTimeoutFollowsAStepInTheRoundTrip)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	for (int i = 0; i < 40; ++i)
		peer.reportRTT(0.08f);
	EXPECT_NEAR(peer.getResendTimeout(), 0.16f, 0.005f);

	// The link slows to 400 ms: within a few dozen acknowledgements the
	// time-out is close to twice that, and it moved steadily on the way.
	float last = peer.getResendTimeout();
	for (int i = 0; i < 30; ++i) {
		peer.reportRTT(0.4f);
		EXPECT_GE(peer.getResendTimeout(), last);
		last = peer.getResendTimeout();
	}
	EXPECT_NEAR(peer.getResendTimeout(), 0.8f, 0.8f * 0.05f);
	// One late sample moves it only a little.
	peer.reportRTT(1.5f);
	EXPECT_LT(peer.getResendTimeout(), 1.2f);
	// And back down.
	for (int i = 0; i < 40; ++i)
		peer.reportRTT(0.08f);
	EXPECT_NEAR(peer.getResendTimeout(), 0.16f, 0.02f);
}

TEST(Peer, HalfOpenPeerIsNeverPinged)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	SharedBuffer<u8> data(2);
	EXPECT_TRUE(peer.isHalfOpen());
	for (int i = 0; i < 100; ++i)
		EXPECT_FALSE(peer.Ping(1.0f, data));
	peer.SetFullyOpen();
	EXPECT_TRUE(peer.Ping(0.0f, data));
	EXPECT_EQ(bytes_of(data), (std::vector<u8>{0x00, 0x02}));
	EXPECT_FALSE(peer.Ping(4.9f, data));
	EXPECT_TRUE(peer.Ping(0.1f, data));
}

TEST(Peer, ReliableCommandBecomesNumberedDatagrams)
{
	vxtest::FakeConnection con(1);
	UDPPeer peer(2, remote_addr, &con);
	auto c = reliable_send(1000, 2);
	peer.PutReliableSendCommand(c, MAX_PACKET_SIZE);
	Channel &chan = peer.channels[2];
	ASSERT_EQ(chan.queued_reliables.size(), 3u);
	EXPECT_TRUE(chan.queued_commands.empty());
	EXPECT_EQ(chan.readOutgoingSequenceNumber(), 65503);
	EXPECT_EQ(chan.readNextSplitSeqNum(), 65501);
	u16 expected = 65500;
	while (!chan.queued_reliables.empty()) {
		BufferedPacketPtr p = chan.queued_reliables.front();
		chan.queued_reliables.pop();
		EXPECT_EQ(p->getSeqnum(), expected++);
		EXPECT_EQ(readU32(p->data()), PROTOCOL_ID);
		EXPECT_EQ(readU16(p->data() + 4), 1); // the connection's own id
		EXPECT_EQ(p->data()[6], 2);
		EXPECT_EQ(p->data()[10], PACKET_TYPE_SPLIT);
		EXPECT_EQ(p->address, remote_addr);
	}

	// A raw command is one reliable packet around its bytes as they are.
	auto raw = ConnectionCommand::createPeer(2);
	peer.PutReliableSendCommand(raw, MAX_PACKET_SIZE);
	ASSERT_EQ(peer.channels[0].queued_reliables.size(), 1u);
	EXPECT_EQ(bytes_of(*peer.channels[0].queued_reliables.front()),
			(std::vector<u8>{0x4F, 0x45, 0x74, 0x03, 0x00, 0x01, 0x00, 0x03, 0xFF, 0xDC,
					0x00, 0x01, 0x00, 0x02}));
}

TEST(Peer, ReliableCommandTakesAllItsNumbersOrNone)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	Channel &chan = peer.channels[0];
	// 64 in flight allowed; 60 numbers taken since the oldest: 5 are free.
	in_flight(chan, 65500, 60);
	const u16 next = chan.readOutgoingSequenceNumber();

	// A raw form of 4,950 bytes is ten reliable bodies.
	auto c = reliable_send(4948);
	LogCapture trace(LL_TRACE);
	peer.PutReliableSendCommand(c, MAX_PACKET_SIZE);
	EXPECT_EQ(chan.readOutgoingSequenceNumber(), next);
	EXPECT_TRUE(chan.queued_reliables.empty());
	ASSERT_EQ(chan.queued_commands.size(), 1u);
	EXPECT_TRUE(some_line_contains(trace.lines(), "Windowsize exceeded on reliable sending 4950 bytes"));

	// Once acknowledged, the waiting command goes out whole.
	chan.outgoing_reliables_sent.popSeqnum(65500);
	peer.RunCommandQueues(MAX_PACKET_SIZE, 256);
	EXPECT_TRUE(chan.queued_commands.empty());
	EXPECT_EQ(chan.queued_reliables.size(), 10u);
	EXPECT_EQ(chan.readOutgoingSequenceNumber(), (u16)(next + 10));
}

// A message that has to wait for room in the window is not framed until
// then: it takes neither sequence numbers nor a split number, however often
// it is tried, and goes out whole once its last datagram fits.
TEST(Peer, WaitingMessageTakesNoSplitNumberUntilItFits)
{
	struct Case
	{
		u32 bodies;
		bool fits; // 60 in flight in a window of 64
	} cases[] = {{1, true}, {2, true}, {5, true}, {6, false}, {40, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.bodies);
		vxtest::FakeConnection con;
		UDPPeer peer(2, remote_addr, &con);
		Channel &chan = peer.channels[0];
		in_flight(chan, 65500, 60);
		const u16 next = chan.readOutgoingSequenceNumber();
		const u16 split = chan.readNextSplitSeqNum();
		// Raw forms of 495 bytes a body, the room of a split chunk.
		auto msg = reliable_send(c.bodies == 1 ? 10 : c.bodies * 495 - 2);
		for (int attempt = 0; attempt < 3; ++attempt) {
			EXPECT_EQ(peer.processReliableSendCommand(msg, MAX_PACKET_SIZE), c.fits);
			if (c.fits)
				break;
		}
		EXPECT_EQ(chan.readOutgoingSequenceNumber(), (u16)(next + (c.fits ? c.bodies : 0)));
		EXPECT_EQ(chan.queued_reliables.size(), c.fits ? c.bodies : 0u);
		EXPECT_EQ(chan.readNextSplitSeqNum(), (u16)(split + (c.fits && c.bodies > 1)));
		if (c.fits)
			continue;
		// The oldest acknowledged (the only one kept here): it goes out
		// whole, with the next split number.
		chan.outgoing_reliables_sent.popSeqnum(65500);
		EXPECT_TRUE(peer.processReliableSendCommand(msg, MAX_PACKET_SIZE));
		EXPECT_EQ(chan.queued_reliables.size(), c.bodies);
		EXPECT_EQ(chan.readNextSplitSeqNum(), (u16)(split + 1));
	}
}

TEST(Peer, MessageLargerThanTheWindowIsNumberedWhileOthersAreInFlight)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	Channel &chan = peer.channels[0];
	// A window of 64, full but for 4 numbers.
	in_flight(chan, 65500, 60);
	const u16 next = chan.readOutgoingSequenceNumber();

	// 64 KiB are 133 bodies: numbered at once, in order, all waiting for
	// room in the window to be sent.
	auto big = reliable_send(64 * 1024 - 2);
	peer.PutReliableSendCommand(big, MAX_PACKET_SIZE);
	EXPECT_TRUE(chan.queued_commands.empty());
	ASSERT_EQ(chan.queued_reliables.size(), 133u);
	EXPECT_EQ(chan.queued_reliables.front()->getSeqnum(), next);
	EXPECT_EQ(chan.queued_reliables.back()->getSeqnum(), (u16)(next + 132));
	EXPECT_EQ(chan.readOutgoingSequenceNumber(), (u16)(next + 133));

	// Too far ahead of the oldest unacknowledged datagram for the receiver:
	// the message waits whole, its numbers untaken.
	Channel &far = peer.channels[1];
	far.setWindowSize(65535); // only to take the numbers by hand
	in_flight(far, 100, 16300);
	far.setWindowSize(64);
	const u16 far_next = far.readOutgoingSequenceNumber();
	auto again = reliable_send(64 * 1024 - 2, 1);
	peer.PutReliableSendCommand(again, MAX_PACKET_SIZE);
	EXPECT_EQ(far.readOutgoingSequenceNumber(), far_next);
	EXPECT_EQ(far.queued_commands.size(), 1u);
	EXPECT_TRUE(far.queued_reliables.empty());
}

TEST(Peer, CommandsWaitBehindEarlierOnes)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	Channel &chan = peer.channels[0];
	in_flight(chan, 65500, 65); // window full
	auto first = reliable_send(10);
	peer.PutReliableSendCommand(first, MAX_PACKET_SIZE);
	ASSERT_EQ(chan.queued_commands.size(), 1u);
	// The next command queues behind, even if it would fit later.
	auto second = reliable_send(10);
	peer.PutReliableSendCommand(second, MAX_PACKET_SIZE);
	ASSERT_EQ(chan.queued_commands.size(), 2u);
	EXPECT_EQ(chan.queued_commands.front(), first);

	chan.outgoing_reliables_sent.popSeqnum(65500);
	peer.RunCommandQueues(MAX_PACKET_SIZE, 256);
	// One command per channel and call.
	EXPECT_EQ(chan.queued_commands.size(), 1u);
	EXPECT_EQ(chan.queued_commands.front(), second);
	// Not while queued_reliables is at the transfer limit.
	peer.RunCommandQueues(MAX_PACKET_SIZE, 1);
	EXPECT_EQ(chan.queued_commands.size(), 1u);
	peer.RunCommandQueues(MAX_PACKET_SIZE, 256);
	EXPECT_TRUE(chan.queued_commands.empty());
	EXPECT_EQ(chan.queued_reliables.size(), 2u);
}

TEST(Peer, PendingDisconnectDropsReliableCommands)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	peer.m_pending_disconnect = true;
	auto c = reliable_send(10);
	peer.PutReliableSendCommand(c, MAX_PACKET_SIZE);
	EXPECT_TRUE(peer.processReliableSendCommand(c, MAX_PACKET_SIZE));
	EXPECT_TRUE(peer.channels[0].queued_reliables.empty());
	EXPECT_TRUE(peer.channels[0].queued_commands.empty());
}

TEST(Peer, ReliableMessageBeyondTheWindowIsRefusedNotFatal)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	// 32,767 bodies of 495 bytes is the largest reliable message.
	const u32 largest = 32767 * 495;
	auto fits = reliable_send(largest - 2);
	EXPECT_TRUE(peer.processReliableSendCommand(fits, MAX_PACKET_SIZE));
	EXPECT_EQ(peer.channels[0].queued_reliables.size(), 32767u);

	UDPPeer other(3, remote_addr, &con);
	auto too_big = reliable_send(largest - 1);
	LogCapture errors(LL_ERROR);
	EXPECT_TRUE(other.processReliableSendCommand(too_big, MAX_PACKET_SIZE));
	EXPECT_TRUE(other.channels[0].queued_reliables.empty());
	EXPECT_EQ(other.channels[0].readOutgoingSequenceNumber(), 65500);
	EXPECT_TRUE(some_line_contains(errors.lines(), "needs 32768 packets, more than 32767; not sent"));
}

TEST(Peer, SplitMessagesReassembleThroughThePeer)
{
	vxtest::FakeConnection con;
	UDPPeer peer(2, remote_addr, &con);
	std::list<SharedBuffer<u8>> bodies;
	u16 split = 10;
	SharedBuffer<u8> msg(1200);
	for (u32 i = 0; i < 1200; ++i)
		msg[i] = (u8)i;
	makeAutoSplitPacket(msg, 505, split, &bodies);
	SharedBuffer<u8> whole;
	for (auto &b : bodies) {
		auto dg = makePacket(remote_addr, b, PROTOCOL_ID, 2, 1);
		whole = peer.addSplitPacket(1, dg, false);
	}
	EXPECT_EQ(bytes_of(whole), bytes_of(msg));
	EXPECT_FALSE(peer.splitLimitExceeded());
}

TEST(Peer, SplitBytesAreCappedPerPeer)
{
	vxtest::FakeConnection con;
	UDPPeer peer(7, remote_addr, &con);
	// Never-finished messages of 64 KiB chunks spread over the channels.
	SharedBuffer<u8> body(SPLIT_HEADER_SIZE + 65536);
	body[0] = PACKET_TYPE_SPLIT;
	writeU16(*body + 3, 2); // two chunks, only the first ever sent
	LogCapture errors(LL_ERROR);
	u32 sent_chunks = 0;
	for (u16 seq = 0; seq < 2000 && !peer.splitLimitExceeded(); ++seq) {
		writeU16(*body + 1, seq);
		auto dg = makePacket(remote_addr, body, PROTOCOL_ID, 7, seq % 3);
		EXPECT_EQ(peer.addSplitPacket(seq % 3, dg, true).getSize(), 0u);
		sent_chunks++;
	}
	EXPECT_TRUE(peer.splitLimitExceeded());
	EXPECT_GE(sent_chunks, 1000u);
	EXPECT_LE(sent_chunks, 1030u);
	EXPECT_LE(peer.m_split_budget.used(), SPLIT_BYTES_PER_PEER_MAX);
	ASSERT_EQ(errors.lines().size(), 1u);
	EXPECT_TRUE(some_line_contains(errors.lines(), "Peer 7 (127.0.0.1) holds more than 67108864 bytes"));
}
