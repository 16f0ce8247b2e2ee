// Random datagrams given to the stores a peer's receive path feeds: the
// reliable store of early packets and the split reassembly. Each one is
// either kept, delivered or dropped with a log line; nothing reads past a
// datagram, and the bytes held stay within the peer's budget.
#include <cstdlib>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "net/transport/errors.h"
#include "net/transport/peer.h"
#include "tests/net/transport/fake_connection.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(transport_datagram)
{
	using namespace con;
	vxtest::FakeConnection con;
	UDPPeer peer(2, Address(127, 0, 0, 1, 1), &con);
	// Input: records of u16 length, u8 flags, then the packet bytes after
	// the base header.
	size_t at = 0;
	while (at + 3 <= size) {
		const u16 len = readU16(data + at);
		const u8 flags = data[at + 2];
		at += 3;
		const size_t n = std::min<size_t>(len, size - at);
		const u8 channel = flags % CHANNEL_COUNT;
		BufferedPacketPtr dg = makePacket(Address(127, 0, 0, 1, 1), data + at, (u32)n,
				PROTOCOL_ID, 2, channel);
		at += n;
		Channel &chan = peer.channels[channel];
		if (flags & 0x10) {
			try {
				chan.incoming_reliables.insert(dg, chan.readNextIncomingSeqNum());
			} catch (const IncomingDataCorruption &) {
			}
			u16 first;
			if ((flags & 0x20) && chan.incoming_reliables.getFirstSeqnum(first)) {
				chan.incNextIncomingSeqNum();
				chan.incoming_reliables.popFirst();
			}
		} else {
			peer.addSplitPacket(channel, dg, flags & 0x40);
			if (flags & 0x80)
				chan.incoming_splits.removeUnreliableTimedOuts(10.0f, 30.0f);
		}
		if (peer.m_split_budget.used() > SPLIT_BYTES_PER_PEER_MAX)
			abort();
	}
	return 0;
}
