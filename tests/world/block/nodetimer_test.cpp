// Node timers: expiry on the list's own clock, the order of expiry, the
// stored form of map formats 24 and 25+, and what a reader skips.
#include <gtest/gtest.h>

#include <sstream>

#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "world/block/nodetimer.h"

using vxtest::hex;
using vxtest::unhex;

namespace
{

std::string bytes_of(const NodeTimerList &list, u8 version)
{
	std::ostringstream os(std::ios::binary);
	list.serialize(os, version);
	return os.str();
}

TEST(NodeTimerList, TimerFiresAtItsExpiryOnTheListClock)
{
	NodeTimerList list;
	list.step(10.0f);
	list.insert(NodeTimer(5.0f, 2.0f, v3s16(1, 2, 3)));
	EXPECT_DOUBLE_EQ(list.getNextTriggerTime(), 13.0);

	EXPECT_TRUE(list.step(2.9f).empty());
	const std::vector<NodeTimer> fired = list.step(0.2f);
	ASSERT_EQ(fired.size(), 1u);
	EXPECT_EQ(fired[0].position, v3s16(1, 2, 3));
	EXPECT_FLOAT_EQ(fired[0].timeout, 5.0f);
	EXPECT_NEAR(fired[0].elapsed, 5.1f, 1e-4f);
	EXPECT_EQ(list.size(), 0u);
	EXPECT_EQ(list.getNextTriggerTime(), -1.0);
	EXPECT_EQ(list.get(v3s16(1, 2, 3)).timeout, 0.0f);
}

TEST(NodeTimerList, EqualExpiriesFireInInsertionOrder)
{
	NodeTimerList list;
	list.insert(NodeTimer(2.0f, 0.0f, v3s16(5, 0, 0)));
	list.insert(NodeTimer(1.0f, 0.0f, v3s16(9, 0, 0)));
	list.insert(NodeTimer(2.0f, 0.0f, v3s16(1, 0, 0)));
	const std::vector<NodeTimer> fired = list.step(2.0f);
	ASSERT_EQ(fired.size(), 3u);
	EXPECT_EQ(fired[0].position, v3s16(9, 0, 0));
	EXPECT_EQ(fired[1].position, v3s16(5, 0, 0));
	EXPECT_EQ(fired[2].position, v3s16(1, 0, 0));
}

TEST(NodeTimerList, RemovingTheEarliestMovesTheNextTrigger)
{
	NodeTimerList list;
	list.insert(NodeTimer(1.0f, 0.0f, v3s16(1, 0, 0)));
	list.insert(NodeTimer(3.0f, 0.0f, v3s16(2, 0, 0)));
	list.remove(v3s16(2, 0, 0));
	EXPECT_DOUBLE_EQ(list.getNextTriggerTime(), 1.0);
	list.insert(NodeTimer(3.0f, 0.0f, v3s16(2, 0, 0)));
	list.remove(v3s16(1, 0, 0));
	EXPECT_DOUBLE_EQ(list.getNextTriggerTime(), 3.0);
	list.remove(v3s16(7, 7, 7)); // nothing there
	list.remove(v3s16(2, 0, 0));
	EXPECT_EQ(list.getNextTriggerTime(), -1.0);

	// get derives the elapsed time from the clock.
	list.insert(NodeTimer(4.0f, 1.0f, v3s16(3, 3, 3)));
	list.step(0.5f);
	EXPECT_NEAR(list.get(v3s16(3, 3, 3)).elapsed, 1.5f, 1e-6f);
}

TEST(NodeTimerList, StoredFormsByMapFormat)
{
	NodeTimerList empty;
	EXPECT_EQ(hex(bytes_of(empty, 24)), "00");
	for (u8 version = 25; version <= 29; version++)
		EXPECT_EQ(hex(bytes_of(empty, version)), "0A 00 00");

	NodeTimerList list;
	list.insert(NodeTimer(1.5f, 0.0f, v3s16(1, 2, 3)));
	list.step(0.25f);
	EXPECT_EQ(hex(bytes_of(list, 29)), "0A 00 01 03 21 00 00 05 DC 00 00 00 FA");
	EXPECT_EQ(hex(bytes_of(list, 24)), "01 00 01 03 21 00 00 05 DC 00 00 00 FA");

	for (u8 version : {24, 29}) {
		NodeTimerList read;
		read.step(100.0f); // another clock: the remaining time is kept
		std::istringstream is(bytes_of(list, version));
		read.deSerialize(is, version);
		const NodeTimer t = read.get(v3s16(1, 2, 3));
		EXPECT_FLOAT_EQ(t.timeout, 1.5f);
		EXPECT_NEAR(t.elapsed, 0.25f, 1e-4f);
		EXPECT_EQ(read.step(1.2f).size(), 0u);
		EXPECT_EQ(read.step(0.1f).size(), 1u);
	}
}

TEST(NodeTimerList, ReaderRejectsBadHeaders)
{
	const struct
	{
		u8 version;
		std::string data;
		const char *error;
	} cases[] = {
		{24, unhex("02 00 00"), "unsupported NodeTimerList version"},
		{25, unhex("09 00 00"), "unsupported NodeTimer data length"},
		{29, unhex("0A 00 01 03 21 00 00"), "EOF"},
		{29, unhex("0A 00"), "EOF"},
	};
	for (const auto &c : cases) {
		NodeTimerList list;
		list.insert(NodeTimer(1.0f, 0.0f, v3s16(0, 0, 0)));
		std::istringstream is(c.data);
		try {
			list.deSerialize(is, c.version);
			ADD_FAILURE() << "no error for " << hex(c.data);
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
		EXPECT_EQ(list.get(v3s16(0, 0, 0)).timeout, 0.0f) << "old timers are gone";
	}
}

TEST(NodeTimerList, ReaderSkipsInvalidDuplicateAndOutsideEntries)
{
	// (1,2,3) valid; (0,0,1) timeout 0; (1,2,3) again; z = 18 outside the
	// block; (4,4,4) valid.
	const std::string data = unhex("0A 00 05"
			"03 21 00 00 03 E8 00 00 00 00"
			"01 00 00 00 00 00 00 00 00 00"
			"03 21 00 00 07 D0 00 00 00 00"
			"12 34 00 00 03 E8 00 00 00 00"
			"04 44 00 00 0B B8 00 00 00 00");
	vxtest::LogCapture warnings(LL_WARNING);
	NodeTimerList list;
	std::istringstream is(data);
	list.deSerialize(is, 29);
	EXPECT_EQ(list.size(), 2u);
	EXPECT_FLOAT_EQ(list.get(v3s16(1, 2, 3)).timeout, 1.0f);
	EXPECT_FLOAT_EQ(list.get(v3s16(4, 4, 4)).timeout, 3.0f);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
		"NodeTimerList::deSerialize(): invalid data at position(0,0,1): Ignoring.",
		"NodeTimerList::deSerialize(): already set data at position(1,2,3): Ignoring.",
		"NodeTimerList::deSerialize(): invalid data at position(4,3,18): Ignoring.",
	}));
}

TEST(NodeTimerList, HugeTimesStoreClampedInsteadOfOverflowing)
{
	NodeTimerList list;
	list.insert(NodeTimer(1e30f, 0.0f, v3s16(0, 0, 0)));
	EXPECT_EQ(hex(bytes_of(list, 29)).substr(15, 11), "7F FF FD 80");
}

} // namespace
