// The client against the real program: `voxara --server` on our game, on a
// free loopback port. The server's hello reaches the hello handler, and a
// server killed mid-session reaches the game as a timed-out connection
// through the transport, without a hang or a crash.
#include <gtest/gtest.h>

#include <signal.h>

#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "net/transport/connection.h"
#include "tests/support/client_fixture.h"
#include "tests/support/live_server.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{
// Long enough that a loaded machine's server still answers the hello in
// time.
constexpr float k_silent_server_s = 5.0f;
} // namespace

TEST(ClientServerLive, HelloArrivesAndAKilledServerTimesOut)
{
	LiveServer server;
	ASSERT_TRUE(server.startDefaultWorld());

	ClientFixture f;
	ClientParts parts;
	parts.command_table = f.table.entries;
	// The transport as the game makes it, but giving up on a silent peer
	// after a few seconds instead of its thirty: the time-out is the
	// transport's own (its tests time it), what is tested here is that a
	// dead server ends the session through it.
	parts.make_connection = [](UDPSocket &&socket, con::PeerHandler *handler) {
		return std::make_unique<con::Connection>(con::MAX_PACKET_SIZE, k_silent_server_s,
				std::move(socket), false, handler);
	};
	auto client = std::make_unique<Client>("livetester", "", f.game.idef(), f.game.ndef(),
			std::move(parts));
	client->connect(server.address(), "127.0.0.1");
	ASSERT_TRUE(wait_until([&] {
		client->step(0.05f);
		for (const HandledMessage &m : f.table.seen)
			if (m.command == TOCLIENT_HELLO)
				return true;
		return false;
	}, k_patience, std::chrono::milliseconds(20)));
	EXPECT_FALSE(client->accessDenied());

	kill(server.process().pid(), SIGKILL);
	server.process().wait(10);
	// The transport gives up on the silent peer after its time-out.
	ASSERT_TRUE(wait_until([&] {
		client->step(0.05f);
		return client->accessDenied();
	}, k_patience, std::chrono::milliseconds(50)));
	EXPECT_EQ(client->accessDeniedReason(), "Connection timed out.");
	client->Stop();
	client.reset();
}
