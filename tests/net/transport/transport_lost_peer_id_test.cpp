// A client whose peer-id assignments are all lost on the way, through the
// lossy relay that drops exactly those: the server's half-open peer for it
// times out while the client keeps sending. The client must learn that its
// connection is gone, and nothing the server accepted may be lost in the
// middle of the order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/transport/connection.h"
#include "tests/net/transport/connection_fixture.h"
#include "tests/support/background_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

constexpr u16 CMD_NUMBERED = 0x10;

TEST(TransportLostPeerId, AClientThatNeverLearnsItsIdIsToldToGo)
{
	TempDir dir;
	RecordingHandler server_handler, client_handler;
	UDPSocket server_socket = loopback_socket();
	const u16 server_port = server_socket.GetLocalAddress().getPort();
	// A short time-out: the half-open peer goes after its minimum of 5 s.
	con::Connection server(512, 4.0f, std::move(server_socket), true, &server_handler);

	BackgroundProcess relay(python3_path(), {VX_UDP_RELAY, "--target-port",
			std::to_string(server_port), "--drop-set-peer-id", "--log", dir.file("relay.log")});
	const auto port_line = relay.readLine(30);
	ASSERT_TRUE(port_line && port_line->rfind("PORT ", 0) == 0);
	const u16 relay_port = (u16)std::stoi(port_line->substr(5));

	LogCapture warnings(LL_WARNING);
	std::unique_ptr<con::IConnection> client = con::createZMP(false, loopback_socket(),
			&client_handler);
	client->Connect(Address(127, 0, 0, 1, relay_port));

	// The client sends a numbered reliable message every 50 ms until it
	// learns that its server is gone; the server takes what comes.
	std::vector<u32> delivered;
	u32 sent = 0;
	bool client_told = false;
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!client_told && std::chrono::steady_clock::now() < give_up) {
		std::string index(4, '\0');
		writeU32((u8 *)index.data(), sent++);
		NetworkPacket pkt = make_packet(CMD_NUMBERED, index);
		client->Send(PEER_ID_SERVER, 0, &pkt, true);
		for (const auto &c : client_handler.calls)
			client_told |= !c.added && c.id == PEER_ID_SERVER;
		receive_message(*client, 0);
		for (;;) {
			const auto m = receive_message(server, 50);
			if (!m)
				break;
			if (m->command == CMD_NUMBERED && m->payload.size() == 4)
				delivered.push_back(readU32((const u8 *)m->payload.data()));
		}
	}
	relay.terminate();
	relay.wait(10);

	ASSERT_TRUE(client_told) << "the client never learned that its connection failed";
	EXPECT_FALSE(client->Connected());
	EXPECT_EQ(client->GetPeerID(), PEER_ID_INEXISTENT) << "no assignment got through";
	bool logged = false;
	for (const std::string &line : warnings.lines())
		logged |= line.find("before it gave this client a peer id") != std::string::npos;
	EXPECT_TRUE(logged) << "the client logs why it lost its connection";

	// What the server delivered is the start of what was sent, in order
	// and without holes.
	ASSERT_FALSE(delivered.empty());
	for (size_t i = 0; i < delivered.size(); ++i)
		ASSERT_EQ(delivered[i], i);
	// The server dropped its half-open peer for the time-out.
	bool timed_out = false;
	for (const auto &c : server_handler.calls)
		timed_out |= !c.added && c.timeout;
	EXPECT_TRUE(timed_out);
}

TEST(TransportLostPeerId, AStaleClientIsNotTakenInAsANewPeer)
{
	// The client's end by hand: what it sends under no id after its peer
	// timed out must not open a new peer that expects the first numbers
	// again.
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	con::Connection server(512, 4.0f, std::move(server_socket), true, &handler);
	RawPeer client;

	client.send(server_address, datagram(0, 0, reliable(65500, original(0x10, "a"))));
	ASSERT_TRUE(receive_message(server, 2000));
	// Everything the server sends (its acknowledgement, the id and its
	// resends) is lost.
	ASSERT_TRUE(pump_until(server, [&] { return handler.calls.size() == 2; }, 9000));
	EXPECT_TRUE(handler.calls[1] == (RecordingHandler::Call{false, handler.calls[0].id, true}));
	client.drain(100);

	// The next reliable message under no id: told to go, not acknowledged.
	client.send(server_address, datagram(0, 0, reliable(65501, original(0x10, "b"))));
	const auto answers = client.drain(300);
	ASSERT_EQ(answers.size(), 1u);
	EXPECT_TRUE(is_control(answers[0], con::CONTROLTYPE_DISCO));
	EXPECT_FALSE(receive_message(server, 100));
	EXPECT_EQ(handler.calls.size(), 2u) << "no new peer";

	// Starting over from the first number is a new connection.
	client.send(server_address, datagram(0, 0, reliable(65500, original(0x10, "c"))));
	const auto m = receive_message(server, 2000);
	ASSERT_TRUE(m);
	EXPECT_EQ(m->payload, "c");
	EXPECT_EQ(handler.calls.size(), 3u);
}

} // namespace
