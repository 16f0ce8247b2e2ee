// Hostile datagrams into a server connection's receive path, from a few
// source addresses, with the send thread's steps in between: whatever
// arrives is taken, stored or dropped; nothing reads past a datagram,
// nothing ends the process, and the bytes a peer holds in split messages
// stay within its budget.
#include <cstdlib>

#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/connection.h"
#include "net/transport/connection_receive.h"
#include "net/transport/connection_send.h"
#include "tests/support/fuzz.h"

namespace
{

// The pacing of new peers lets every attempt through.
u64 fuzz_second()
{
	static u64 second = 0;
	return ++second;
}

class NoHandler : public con::PeerHandler
{
public:
	void peerAdded(con::IPeer *) override {}
	void deletingPeer(con::IPeer *, bool) override {}
};

} // namespace

VX_FUZZ_TARGET(connection_receive)
{
	using namespace con;
	sockets_init();
	NoHandler handler;
	UDPSocket socket;
	socket.Bind(Address(127, 0, 0, 1, 0));
	// A client connection on flag bit 0x80 of the first byte.
	const bool is_server = size == 0 || !(data[0] & 0x80);
	Connection con(MAX_PACKET_SIZE, PEER_TIMEOUT_S, std::move(socket), is_server, &handler,
			Connection::ManualThreads{});
	con.getReceiveThread().setSecondClock(fuzz_second);
	if (!is_server)
		con.createServerPeer(Address(127, 0, 0, 1, 1));

	// Records: u8 flags (source port 1 to 4 in bits 0-1; bit 2: run the
	// send thread's steps afterwards), u16 length, then the datagram.
	size_t at = 1;
	while (at + 3 <= size) {
		const u8 flags = data[at];
		const u16 len = readU16(data + at + 1);
		at += 3;
		const size_t n = std::min<size_t>(len, size - at);
		const Address from(127, 0, 0, 1, (u16)(1 + (flags & 3)));
		con.getReceiveThread().handleDatagram(from, data + at, (u32)n);
		at += n;

		if (flags & 4) {
			ConnectionSendThread &send = con.getSendThread();
			send.runCommands();
			send.runTimeouts(0.05f, 16);
			send.sendPackets(0.05f, 16);
		}
		for (session_t id : con.getPeerIDs()) {
			PeerHelper peer = con.getPeerNoEx(id);
			auto *udp = as_udp_peer(peer.get());
			if (udp && udp->m_split_budget.used() > SPLIT_BYTES_PER_PEER_MAX)
				abort();
		}
		NetworkPacket pkt;
		while (con.ReceiveTimeoutMs(&pkt, 0))
			pkt.clear();
	}
	return 0;
}
