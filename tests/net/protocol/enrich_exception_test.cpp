// The position a read error's text gets: it must survive whatever the
// text quotes of the peer's bytes, since every log line reads it as a C
// string.
#include <gtest/gtest.h>

#include <string>

#include "base/system/exceptions.h"
#include "net/protocol/enrich_exception.h"
#include "net/protocol/networkpacket.h"

TEST(EnrichException, NullBytesInTheTextDoNotHideThePosition)
{
	struct Case
	{
		const char *what;
		std::string text, expected;
	} cases[] = {
		{"plain", "bad list", "bad list @ name=TOCLIENT_INVENTORY cmd=39 offset=1 size=3"},
		{"a quoted name with a null byte", std::string("list=a\0b.", 9),
				"list=a\\0b. @ name=TOCLIENT_INVENTORY cmd=39 offset=1 size=3"},
		{"two together at the end", std::string("x\0\0", 3),
				"x\\0\\0 @ name=TOCLIENT_INVENTORY cmd=39 offset=1 size=3"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string raw{0, 0x27, 'a', 'b', 'c'};
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), 1);
		u8 b;
		pkt >> b;
		SerializationError e(c.text);
		enrich_exception(e, pkt, "TOCLIENT_INVENTORY", true);
		EXPECT_EQ(std::string(e.what()), c.expected);
	}
}
