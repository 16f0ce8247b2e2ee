// The receive thread takes datagrams in bursts (one system call for many
// where the platform allows) and handles them one by one: hostile
// datagrams inside a burst are refused each on its own, and the messages
// of an honest peer in the same burst all arrive, in order. Run with burst
// calls and with one call per datagram.
#include <gtest/gtest.h>

#include "net/transport/connection.h"
#include "tests/net/transport/connection_fixture.h"

using namespace vxtest;

namespace
{

class ConnectionBurst : public ::testing::TestWithParam<bool>
{
protected:
	void SetUp() override { UDPSocket::setBurstCalls(GetParam()); }
	void TearDown() override { UDPSocket::setBurstCalls(true); }
};

TEST_P(ConnectionBurst, HostileDatagramsInABurstLeaveTheOthersAlone)
{
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	con::Connection server(512, 30.0f, std::move(server_socket), true, &handler);

	// An honest peer by hand: its first message opens it, and it answers
	// under the id it is given.
	RawPeer honest;
	const session_t id = open_peer(server, server_address, honest);
	ASSERT_NE(id, 0);

	RawPeer hostile;
	const Bytes hostile_datagrams[] = {
			Bytes{0x4F, 0x45, 0x74},                                 // cut header
			datagram(id, 0, original(0x10, "x"), 0x12345678),         // wrong protocol
			datagram(999, 1, original(0x10, "who")),                  // unknown peer
			datagram(id, 7, original(0x10, "chan")),                  // no such channel
			datagram(0, 0, Bytes{con::PACKET_TYPE_SPLIT, 0, 1, 0xFF, 0xFF, 0, 0, 'z'}),
	};
	constexpr int MESSAGES = 40;
	for (int k = 0; k < MESSAGES; ++k) {
		hostile.send(server_address, hostile_datagrams[k % std::size(hostile_datagrams)]);
		honest.send(server_address, datagram(id, 1,
				reliable((u16)(65500 + k), original(0x11, std::to_string(k)))));
	}

	std::vector<std::string> got;
	while (got.size() < MESSAGES) {
		const auto m = receive_message(server, 2000);
		ASSERT_TRUE(m) << "after " << got.size();
		EXPECT_EQ(m->peer_id, id);
		got.push_back(m->payload);
	}
	for (int k = 0; k < MESSAGES; ++k)
		EXPECT_EQ(got[k], std::to_string(k));
	// The split chunk under no id came from a stranger's address: at most
	// a half-open peer for it, never a message.
	EXPECT_FALSE(receive_message(server, 100));
}

// The events of a burst reach the owner together at its end; a peer's
// goodbye in the same burst as its messages still comes after them.
TEST_P(ConnectionBurst, PeerRemovalComesAfterTheMessagesBeforeIt)
{
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	con::Connection server(512, 30.0f, std::move(server_socket), true, &handler);

	RawPeer peer;
	const session_t id = open_peer(server, server_address, peer);
	ASSERT_NE(id, 0);
	handler.calls.clear();

	constexpr int MESSAGES = 20;
	for (int k = 0; k < MESSAGES; ++k) {
		peer.send(server_address, datagram(id, 1,
				reliable((u16)(65500 + k), original(0x11, std::to_string(k)))));
	}
	peer.send(server_address, datagram(id, 0, control(con::CONTROLTYPE_DISCO)));

	for (int k = 0; k < MESSAGES; ++k) {
		const auto m = receive_message(server, 2000);
		ASSERT_TRUE(m) << "after " << k;
		EXPECT_EQ(m->payload, std::to_string(k));
		EXPECT_TRUE(handler.calls.empty()) << "the peer went before its message " << k;
	}
	EXPECT_FALSE(receive_message(server, 200));
	EXPECT_EQ(handler.calls,
			(std::vector<RecordingHandler::Call>{{false, id, false}}));
}

INSTANTIATE_TEST_SUITE_P(BurstAndSingleCalls, ConnectionBurst, ::testing::Bool());

} // namespace
