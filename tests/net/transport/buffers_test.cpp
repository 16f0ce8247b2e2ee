#include <gtest/gtest.h>

#include <functional>

#include "base/encoding/serialize.h"
#include "net/transport/buffers.h"
#include "net/transport/errors.h"
#include "tests/net/transport/fake_connection.h"
#include "tests/support/log_capture.h"

using namespace con;
using vxtest::LogCapture;

namespace
{

const Address buffered_from(127, 0, 0, 1, 40000);

BufferedPacketPtr buffered_reliable(u16 seqnum, u32 body_size = 1, const Address &from = buffered_from)
{
	SharedBuffer<u8> body(body_size);
	if (body_size > 0)
		body[0] = PACKET_TYPE_ORIGINAL;
	return makePacket(from, makeReliablePacket(body, seqnum), PROTOCOL_ID, 2, 0);
}

std::vector<u16> drain(ReliablePacketBuffer &buf)
{
	std::vector<u16> order;
	while (buf.size() > 0)
		order.push_back(buf.popFirst()->getSeqnum());
	return order;
}

// A whole split datagram with the given header fields and payload.
BufferedPacketPtr chunk(u16 seqnum, u16 count, u16 num, const std::string &payload)
{
	SharedBuffer<u8> body(SPLIT_HEADER_SIZE + payload.size());
	writeU8(*body, PACKET_TYPE_SPLIT);
	writeU16(*body + 1, seqnum);
	writeU16(*body + 3, count);
	writeU16(*body + 5, num);
	std::memcpy(*body + SPLIT_HEADER_SIZE, payload.data(), payload.size());
	return makePacket(buffered_from, body, PROTOCOL_ID, 2, 0);
}

std::string text(const SharedBuffer<u8> &b)
{
	return std::string(reinterpret_cast<const char *>(b.data()), b.getSize());
}

} // namespace

TEST(ReliablePacketBuffer, OrdersWithinTheWindowAcrossTheWrap)
{
	ReliablePacketBuffer buf;
	for (u16 s : {3, 65501, 0}) {
		auto p = buffered_reliable(s);
		buf.insert(p, 65500);
	}
	u16 first = 0;
	ASSERT_TRUE(buf.getFirstSeqnum(first));
	EXPECT_EQ(first, 65501);
	EXPECT_EQ(drain(buf), (std::vector<u16>{65501, 0, 3}));
	EXPECT_FALSE(buf.getFirstSeqnum(first));
}

// The length and first number are kept beside the list for readers that
// take no lock; each step that changes the list must leave them matching it.
TEST(ReliablePacketBuffer, LengthAndFirstNumberFollowEveryChange)
{
	ReliablePacketBuffer buf;
	std::vector<std::pair<BufferedPacketPtr, u32>> popped;
	struct Step
	{
		const char *name;
		std::function<void()> change;
		u32 size;
		int first; // -1: empty
	};
	const auto put = [&buf](u16 s) {
		auto p = buffered_reliable(s);
		buf.insert(p, 65500);
	};
	const Step steps[] = {
		{"empty", [] {}, 0, -1},
		{"a later one", [&] { put(5); }, 1, 5},
		{"an earlier one, across the wrap", [&] { put(65530); }, 2, 65530},
		{"one in between", [&] { put(2); }, 3, 65530},
		{"a repeat changes nothing", [&] { put(2); }, 3, 65530},
		{"outside the window is refused", [&] { put(40000); }, 3, 65530},
		{"the first by number", [&] { buf.popSeqnum(65530); }, 2, 2},
		{"one not first by number", [&] { put(3); buf.popSeqnum(5); }, 2, 2},
		{"several, one missing",
				[&] { popped.clear(); buf.popSeqnums({2, 9}, popped); }, 1, 3},
		{"the last one", [&] { buf.popFirst(); }, 0, -1},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.name);
		step.change();
		EXPECT_EQ(buf.size(), step.size);
		u16 first = 0;
		if (step.first < 0) {
			EXPECT_FALSE(buf.getFirstSeqnum(first));
		} else {
			ASSERT_TRUE(buf.getFirstSeqnum(first));
			EXPECT_EQ(first, (u16)step.first);
		}
	}
}

TEST(ReliablePacketBuffer, RefusesWhatDoesNotBelong)
{
	struct Case
	{
		const char *name;
		BufferedPacketPtr packet;
		const char *error; // null: accepted
	} cases[] = {
		{"next expected", buffered_reliable(65500), "ReliablePacketBuffer::insert(): seqnum is next expected"},
		{"last of the window", buffered_reliable(32731), nullptr},
		{"past the window", buffered_reliable(32732),
			"ReliablePacketBuffer::insert(): seqnum is outside of expected window "},
		{"just behind", buffered_reliable(65499),
			"ReliablePacketBuffer::insert(): seqnum is outside of expected window "},
		{"too short", makePacket(buffered_from, (const u8 *)"\x03\x00", 2, PROTOCOL_ID, 2, 0),
			"ReliablePacketBuffer::insert(): Invalid data size for reliable packet"},
		{"not reliable", makePacket(buffered_from, (const u8 *)"\x01\xFF\xDD\x00", 4, PROTOCOL_ID, 2, 0),
			"ReliablePacketBuffer::insert(): type is not reliable"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		ReliablePacketBuffer buf;
		LogCapture errors(LL_ERROR);
		buf.insert(c.packet, 65500);
		if (c.error) {
			EXPECT_EQ(buf.size(), 0u);
			EXPECT_EQ(errors.lines(), std::vector<std::string>{c.error});
		} else {
			EXPECT_EQ(buf.size(), 1u);
			EXPECT_TRUE(errors.lines().empty());
		}
	}
}

TEST(ReliablePacketBuffer, DuplicateIsDroppedButADifferentPacketIsCorruption)
{
	ReliablePacketBuffer buf;
	auto p = buffered_reliable(5);
	buf.insert(p, 0);
	auto again = buffered_reliable(5);
	EXPECT_NO_THROW(buf.insert(again, 0));
	EXPECT_EQ(buf.size(), 1u);

	LogCapture warnings(LL_WARNING);
	auto other = buffered_reliable(5, 20);
	EXPECT_THROW(buf.insert(other, 0), IncomingDataCorruption);
	auto elsewhere = buffered_reliable(5, 1, Address(127, 0, 0, 2, 40000));
	EXPECT_THROW(buf.insert(elsewhere, 0), IncomingDataCorruption);
	EXPECT_EQ(buf.size(), 1u);
	EXPECT_EQ(buf.popFirst(), p);

	const auto lines = warnings.lines();
	ASSERT_GE(lines.size(), 3u);
	EXPECT_EQ(lines[0], "Duplicated seqnum 5 non matching packet detected:");
	EXPECT_EQ(lines[1], "Old: seqnum: 00005 size: 0011, address: 127.0.0.1");
	EXPECT_EQ(lines[2], "New: seqnum: 00005 size: 0030, address: 127.0.0.1");
}

// A sender keeps a run of datagrams under one lock: what it keeps, and in
// which order, must be what one insert after another keeps, with every
// datagram that insert would refuse or throw for left out and counted.
TEST(ReliablePacketBuffer, InsertAllKeepsWhatInsertsOneByOneKeep)
{
	ReliablePacketBuffer buf;
	auto kept = buffered_reliable(7);
	buf.insert(kept, 0);

	std::vector<BufferedPacketPtr> run = {
		buffered_reliable(8),
		buffered_reliable(7, 20), // another datagram under a kept number
		buffered_reliable(40000), // outside the window
		buffered_reliable(9),
		buffered_reliable(3), // before the kept ones: not appended
		buffered_reliable(8), // the same datagram again: kept once, quietly
	};
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(buf.insertAll(run, 0), 2u);
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"ReliablePacketBuffer::insert(): seqnum is outside of expected window  "
			"(1 of 6 datagrams)"});
	u16 first = 0;
	ASSERT_TRUE(buf.getFirstSeqnum(first));
	EXPECT_EQ(first, 3);
	EXPECT_EQ(buf.popFirst(), run[4]);
	EXPECT_EQ(buf.popFirst(), kept);
	EXPECT_EQ(buf.popFirst(), run[0]);
	EXPECT_EQ(buf.popFirst(), run[3]);
	EXPECT_EQ(buf.size(), 0u);
}

TEST(ReliablePacketBuffer, PopErrors)
{
	ReliablePacketBuffer buf;
	try {
		buf.popFirst();
		ADD_FAILURE();
	} catch (const NotFoundException &e) {
		EXPECT_STREQ(e.what(), "Buffer is empty");
	}
	auto p = buffered_reliable(9);
	buf.insert(p, 0);
	try {
		buf.popSeqnum(10);
		ADD_FAILURE();
	} catch (const NotFoundException &e) {
		EXPECT_STREQ(e.what(), "seqnum not found in buffer");
	}
	EXPECT_EQ(buf.popSeqnum(9), p);
}

TEST(ReliablePacketBuffer, ResendBacksOffByHalfAgainEachTime)
{
	ReliablePacketBuffer buf;
	auto a = buffered_reliable(1), b = buffered_reliable(2), c = buffered_reliable(3);
	b->resend_count = 1;
	for (auto *p : {&a, &b, &c})
		buf.insert(*p, 0);
	buf.incrementTimeouts(0.6f);
	EXPECT_FLOAT_EQ(a->totaltime, 0.6f);

	// a is due at 0.5, b only at 0.75; the walk still reaches c.
	auto due = buf.getResend(0.5f, 10);
	ASSERT_EQ(due.size(), 2u);
	EXPECT_EQ(due[0], a);
	EXPECT_EQ(due[1], c);
	EXPECT_EQ(a->time, 0.0f);
	EXPECT_EQ(a->resend_count, 1u);
	EXPECT_FLOAT_EQ(b->time, 0.6f);
	EXPECT_EQ(buf.size(), 3u);

}

TEST(ReliablePacketBuffer, ResendScheduleOfOneDatagram)
{
	// Due after 0.5 s, then 0.75 s after that, then 1.125 s, in steps of
	// 1/128 s (exact in floating point).
	ReliablePacketBuffer buf;
	auto p = buffered_reliable(1);
	buf.insert(p, 0);
	std::vector<int> resent_at;
	for (int step = 1; step <= 310; ++step) {
		buf.incrementTimeouts(1.0f / 128);
		if (!buf.getResend(0.5f, 10).empty())
			resent_at.push_back(step);
	}
	EXPECT_EQ(resent_at, (std::vector<int>{64, 64 + 96, 64 + 96 + 144}));
	EXPECT_EQ(p->resend_count, 3u);
}

TEST(ReliablePacketBuffer, ResendTakesAtMostMaxPacketsButAtLeastOne)
{
	ReliablePacketBuffer buf;
	for (u16 s = 1; s <= 5; ++s) {
		auto p = buffered_reliable(s);
		buf.insert(p, 0);
	}
	buf.incrementTimeouts(1.0f);
	EXPECT_EQ(buf.getResend(0.5f, 2).size(), 2u);
	auto one = buf.getResend(0.5f, 0);
	ASSERT_EQ(one.size(), 1u);
	EXPECT_EQ(one[0]->getSeqnum(), 3);
}

TEST(ReliablePacketBuffer, FixPeerIdRewritesTheSender)
{
	ReliablePacketBuffer buf;
	auto p = buffered_reliable(1);
	buf.insert(p, 0);
	buf.fixPeerId(0x1234);
	EXPECT_EQ(readU16(p->data() + 4), 0x1234);
}

TEST(ReliablePacketBuffer, TotaltimeReached)
{
	ReliablePacketBuffer buf;
	auto p = buffered_reliable(1);
	buf.insert(p, 0);
	buf.incrementTimeouts(29.9f);
	EXPECT_FALSE(buf.anyTotaltimeReached(30.0f));
	buf.getResend(0.1f, 10); // resets time, not totaltime
	buf.incrementTimeouts(0.1f);
	EXPECT_TRUE(buf.anyTotaltimeReached(30.0f));
}

TEST(IncomingSplitBuffer, ReassemblesInAnyOrder)
{
	IncomingSplitBuffer buf;
	EXPECT_EQ(buf.insert(chunk(7, 3, 2, "cc"), false).getSize(), 0u);
	EXPECT_EQ(buf.insert(chunk(7, 3, 0, "aaa"), false).getSize(), 0u);
	// A repeated chunk changes nothing.
	EXPECT_EQ(buf.insert(chunk(7, 3, 0, "XXX"), false).getSize(), 0u);
	IncomingSplitBuffer::Result r;
	SharedBuffer<u8> whole = buf.insert(chunk(7, 3, 1, "b"), false, &r);
	EXPECT_EQ(r, IncomingSplitBuffer::Result::Complete);
	EXPECT_EQ(text(whole), "aaabcc");
	EXPECT_EQ(buf.size(), 0u);
}

TEST(IncomingSplitBuffer, RefusesBadChunksWithOneLine)
{
	struct Case
	{
		const char *name;
		BufferedPacketPtr packet;
		const char *error;
	} cases[] = {
		{"short", makePacket(buffered_from, (const u8 *)"\x02\x00\x01\x00\x02\x00", 6, PROTOCOL_ID, 2, 0),
			"Invalid data size for split packet"},
		{"not split", makePacket(buffered_from, (const u8 *)"\x01\x00\x01\x00\x02\x00\x00", 7, PROTOCOL_ID, 2, 0),
			"IncomingSplitBuffer::insert(): type is not split"},
		{"number past count", chunk(1, 2, 2, "x"),
			"IncomingSplitBuffer::insert(): chunk_num=2 >= chunk_count=2"},
		{"zero count", chunk(1, 0, 0, "x"),
			"IncomingSplitBuffer::insert(): chunk_num=0 >= chunk_count=0"},
		{"too many chunks", chunk(1, 32769, 0, "x"),
			"IncomingSplitBuffer::insert(): chunk_count=32769 exceeds the limit"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		IncomingSplitBuffer buf;
		LogCapture errors(LL_ERROR);
		IncomingSplitBuffer::Result r;
		EXPECT_EQ(buf.insert(c.packet, false, &r).getSize(), 0u);
		EXPECT_EQ(r, IncomingSplitBuffer::Result::Dropped);
		EXPECT_EQ(errors.lines(), std::vector<std::string>{c.error});
		EXPECT_EQ(buf.size(), 0u);
	}

	IncomingSplitBuffer buf;
	IncomingSplitBuffer::Result r;
	buf.insert(chunk(1, 32768, 0, "x"), false, &r);
	EXPECT_EQ(r, IncomingSplitBuffer::Result::Buffered);
	EXPECT_EQ(buf.size(), 1u);
}

TEST(IncomingSplitBuffer, ChangedCountKeepsTheStoredMessage)
{
	IncomingSplitBuffer buf;
	buf.insert(chunk(4, 2, 0, "a"), false);
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(buf.insert(chunk(4, 3, 1, "b"), false).getSize(), 0u);
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"IncomingSplitBuffer::insert(): chunk_count=3 != sp->chunk_count=2"});
	EXPECT_EQ(text(buf.insert(chunk(4, 2, 1, "b"), false)), "ab");
}

TEST(IncomingSplitBuffer, ChangedReliableFlagWarnsAndGoesOn)
{
	IncomingSplitBuffer buf;
	buf.insert(chunk(4, 2, 0, "a"), true);
	LogCapture verbose(LL_VERBOSE);
	EXPECT_EQ(text(buf.insert(chunk(4, 2, 1, "b"), false)), "ab");
	EXPECT_EQ(verbose.lines(), std::vector<std::string>{
			"Connection: WARNING: reliable=0 != sp->reliable=1"});
}

TEST(IncomingSplitBuffer, MessageLargerThanTheLimitIsDropped)
{
	IncomingSplitBuffer buf;
	// Three chunks of 6 MiB: 18 MiB would exceed 16 MiB + 2.
	const std::string six(6 * 1024 * 1024, 'x');
	buf.insert(chunk(1, 3, 0, six), true);
	buf.insert(chunk(1, 3, 1, six), true);
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(buf.insert(chunk(1, 3, 2, six), true).getSize(), 0u);
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"IncomingSplitBuffer::insert(): split payload exceeds the limit"});
	EXPECT_EQ(buf.size(), 0u);

	// Exactly the limit reassembles.
	const std::string rest(SPLIT_MESSAGE_MAX - 2 * six.size(), 'y');
	buf.insert(chunk(2, 3, 0, six), true);
	buf.insert(chunk(2, 3, 1, six), true);
	EXPECT_EQ(buf.insert(chunk(2, 3, 2, rest), true).getSize(), SPLIT_MESSAGE_MAX);
}

TEST(IncomingSplitBuffer, UnreliableMessagesExpireReliableOnesStay)
{
	IncomingSplitBuffer buf;
	buf.insert(chunk(1, 2, 0, "u"), false);
	buf.insert(chunk(2, 2, 0, "r"), true);
	LogCapture trace(LL_TRACE);
	for (int i = 0; i < 29; ++i)
		buf.removeUnreliableTimedOuts(1.0f, 30.0f);
	// New chunks do not make a message younger.
	buf.insert(chunk(1, 3, 1, "u"), false);
	EXPECT_EQ(buf.size(), 2u);
	buf.removeUnreliableTimedOuts(1.0f, 30.0f);
	EXPECT_EQ(buf.size(), 1u);
	EXPECT_EQ(trace.lines(), std::vector<std::string>{
			"NOTE: Removing timed out unreliable split packet"});
	for (int i = 0; i < 100; ++i)
		buf.removeUnreliableTimedOuts(1.0f, 30.0f);
	EXPECT_EQ(text(buf.insert(chunk(2, 2, 1, "r"), true)), "rr");
}

TEST(IncomingSplitBuffer, PeerBudgetCapsUnfinishedMessages)
{
	SplitBudget budget(100000);
	IncomingSplitBuffer a, b;
	a.setBudget(&budget);
	b.setBudget(&budget);
	const std::string piece(30000, 'p');
	IncomingSplitBuffer::Result r;
	a.insert(chunk(1, 2, 0, piece), true, &r);
	EXPECT_EQ(r, IncomingSplitBuffer::Result::Buffered);
	b.insert(chunk(1, 2, 0, piece), true, &r);
	b.insert(chunk(2, 2, 0, piece), true, &r);
	EXPECT_EQ(r, IncomingSplitBuffer::Result::Buffered);
	const u64 held = budget.used();
	EXPECT_GT(held, 90000u);

	// The next chunk would pass the budget: its message is dropped whole.
	b.insert(chunk(2, 2, 1, piece), true, &r);
	EXPECT_EQ(r, IncomingSplitBuffer::Result::PeerLimit);
	EXPECT_EQ(b.size(), 1u);
	EXPECT_LT(budget.used(), held);

	// Finishing a message gives its bytes back.
	EXPECT_EQ(a.insert(chunk(1, 2, 1, "end"), true, &r).getSize(), piece.size() + 3);
	EXPECT_LT(budget.used(), 40000u);
	{
		IncomingSplitBuffer gone;
		gone.setBudget(&budget);
		gone.insert(chunk(9, 2, 0, piece), false);
	}
	b.removeUnreliableTimedOuts(1.0f, 0.5f); // reliable: kept
	EXPECT_EQ(b.size(), 1u);
	EXPECT_LT(budget.used(), 40000u);
}

TEST(IncomingSplitBuffer, TinyChunksAreChargedForTheirRecords)
{
	// A flood of one-byte chunks reaches the budget long before a flood of
	// one-byte payloads would.
	SplitBudget budget(64 * 1024);
	IncomingSplitBuffer buf;
	buf.setBudget(&budget);
	IncomingSplitBuffer::Result r = IncomingSplitBuffer::Result::Buffered;
	u32 accepted = 0;
	for (u16 n = 0; n < 30000 && r != IncomingSplitBuffer::Result::PeerLimit; ++n) {
		buf.insert(chunk(1, 30000, n, "x"), true, &r);
		accepted++;
	}
	EXPECT_EQ(r, IncomingSplitBuffer::Result::PeerLimit);
	EXPECT_LT(accepted, 1000u);
}

TEST(IncomingSplitBuffer, StalledReliableMessagesGoGrowingOnesStay)
{
	SplitBudget budget(1 << 20);
	IncomingSplitBuffer buf;
	buf.setBudget(&budget);
	buf.insert(chunk(1, 3, 0, "stalled"), true);
	buf.insert(chunk(2, 40, 0, "slow"), true);
	buf.insert(chunk(3, 2, 0, "u"), false);
	const u64 held = budget.used();
	// The slow message gets a chunk every 20 s, far longer than it takes
	// the other to stall.
	for (u16 s = 1; s <= 4; ++s) {
		EXPECT_EQ(buf.removeStalledReliables(20.0f, 30.0f), s == 2 ? 1u : 0u) << s;
		buf.insert(chunk(2, 40, s, "slow"), true);
	}
	EXPECT_EQ(buf.size(), 2u) << "the growing and the unreliable message";
	EXPECT_LT(budget.used(), held + 4 * 200);
	// Unreliable messages keep their own rule.
	buf.removeUnreliableTimedOuts(30.0f, 30.0f);
	EXPECT_EQ(buf.size(), 1u);
	EXPECT_EQ(buf.insert(chunk(1, 3, 1, "x"), true).getSize(), 0u);
}

// The later chunks of a message dropped unfinished would start a message
// that can never complete, holding memory until it times out: they are
// refused, until a chunk shows that the number starts a new message.
TEST(IncomingSplitBuffer, LaterChunksOfADroppedMessageAreRefused)
{
	struct DroppedMessageCase
	{
		const char *name;
		bool reliable;
		u16 count, num; // the chunk that comes after the drop
		bool refused;
		size_t remembered; // drops remembered afterwards
	};
	const DroppedMessageCase cases[] = {
		{"reliable middle chunk", true, 4, 2, true, 1},
		{"reliable last chunk ends the memory", true, 4, 3, true, 0},
		{"reliable first chunk is a new message", true, 4, 0, false, 0},
		{"another count is a new message", true, 5, 2, false, 0},
		{"unreliable chunk in any order", false, 4, 0, true, 1},
	};
	for (const DroppedMessageCase &c : cases) {
		SCOPED_TRACE(c.name);
		SplitBudget budget(1 << 20);
		IncomingSplitBuffer buf;
		buf.setBudget(&budget);
		buf.insert(chunk(7, 4, c.reliable ? 0 : 1, "a"), c.reliable);
		buf.insert(chunk(7, 4, c.reliable ? 1 : 3, "b"), c.reliable);
		// Made room for another peer: the message goes unfinished.
		u64 started = 0;
		ASSERT_TRUE(buf.oldestStart(started));
		EXPECT_GT(buf.dropStartedAt(started), 0u);
		EXPECT_EQ(budget.used(), 0u);

		IncomingSplitBuffer::Result r;
		buf.insert(chunk(7, c.count, c.num, "c"), c.reliable, &r);
		EXPECT_EQ(buf.size(), c.refused ? 0u : 1u);
		EXPECT_EQ(budget.used() == 0, c.refused);
		EXPECT_EQ(r, c.refused ? IncomingSplitBuffer::Result::Dropped
				: IncomingSplitBuffer::Result::Buffered);
		EXPECT_EQ(buf.droppedRemembered(), c.remembered);
		// Other messages are not touched.
		buf.insert(chunk(8, 2, 0, "x"), c.reliable);
		EXPECT_EQ(text(buf.insert(chunk(8, 2, 1, "y"), c.reliable)), "xy");
	}
}

TEST(IncomingSplitBuffer, DroppedMessagesAreForgottenWithAgeAndBeyondTheirCount)
{
	SplitBudget budget(1);
	IncomingSplitBuffer buf;
	buf.setBudget(&budget);
	// Refused at their first chunk for the budget: remembered, each once.
	for (u16 seqnum = 0; seqnum < DROPPED_SPLITS_REMEMBERED + 10; ++seqnum)
		buf.insert(chunk(seqnum, 3, 1, "big"), false);
	buf.insert(chunk(0, 3, 1, "big"), true);
	EXPECT_EQ(buf.droppedRemembered(), DROPPED_SPLITS_REMEMBERED);
	// A single-chunk message cannot have later chunks.
	buf.insert(chunk(500, 1, 0, "big"), false);
	EXPECT_EQ(buf.droppedRemembered(), DROPPED_SPLITS_REMEMBERED);

	// The unreliable ones age out with their kind's time-out, the reliable
	// one with its own.
	buf.removeUnreliableTimedOuts(30.0f, 30.0f);
	EXPECT_EQ(buf.droppedRemembered(), 1u);
	buf.removeStalledReliables(30.0f, 30.0f);
	EXPECT_EQ(buf.droppedRemembered(), 0u);
}
