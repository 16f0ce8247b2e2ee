// The client against the real program: `voxara --server` on our game, on a
// free loopback port. The server's hello reaches the hello handler, and a
// server killed mid-session reaches the game as a timed-out connection
// through the transport, without a hang or a crash.
#include <gtest/gtest.h>

#include <signal.h>

#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/live_server.h"
#include "tests/support/wait.h"

using namespace vxtest;

TEST(ClientServerLive, HelloArrivesAndAKilledServerTimesOut)
{
	LiveServer server;
	ASSERT_TRUE(server.startDefaultWorld());

	ClientFixture f;
	ClientParts parts;
	parts.command_table = f.table.entries;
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
	// The transport gives up on a silent peer after its 30 s time-out.
	ASSERT_TRUE(wait_until([&] {
		client->step(0.05f);
		return client->accessDenied();
	}, k_patience, std::chrono::milliseconds(50)));
	EXPECT_EQ(client->accessDeniedReason(), "Connection timed out.");
	client->Stop();
	client.reset();
}
