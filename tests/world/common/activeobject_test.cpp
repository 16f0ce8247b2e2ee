#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "world/common/activeobject.h"

using vxtest::hex;

TEST(ActiveObjectMessage, AppendsIdAndLengthPrefixedData)
{
	std::string buffer;
	ActiveObjectMessage(7, true, vxtest::bytes({1, 2, 3})).appendTo(buffer);
	EXPECT_EQ(hex(buffer), "00 07 00 03 01 02 03");

	// Messages follow one another without framing; reliability is not sent.
	ActiveObjectMessage(0x1234, false).appendTo(buffer);
	EXPECT_EQ(hex(buffer), "00 07 00 03 01 02 03 12 34 00 00");
}

TEST(ActiveObjectMessage, TooLongDataThrowsAndLeavesTheBufferAsItWas)
{
	std::string buffer = "earlier";
	const ActiveObjectMessage msg(1, true, std::string(65536, 'x'));
	EXPECT_THROW(msg.appendTo(buffer), SerializationError);
	EXPECT_EQ(buffer, "earlier");

	ActiveObjectMessage(1, true, std::string(65535, 'x')).appendTo(buffer);
	EXPECT_EQ(buffer.size(), 7u + 2 + 2 + 65535);
}
