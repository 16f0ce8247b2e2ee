// The client against the real program: `voxara --server` on our game, on a
// free loopback port. The server's hello reaches the hello handler, and a
// server killed mid-session reaches the game as a timed-out connection
// through the transport, without a hang or a crash.
#include <gtest/gtest.h>

#include <signal.h>

#include "base/system/filesys.h"
#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/background_process.h"
#include "tests/support/client_fixture.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

u16 free_loopback_port()
{
	sockets_init();
	UDPSocket probe;
	probe.Bind(Address(127, 0, 0, 1, 0));
	return probe.GetLocalAddress().getPort();
}

bool log_holds(const std::string &path, const std::string &text)
{
	std::string content;
	return fs::ReadFile(path, content) && content.find(text) != std::string::npos;
}

} // namespace

TEST(ClientServerLive, HelloArrivesAndAKilledServerTimesOut)
{
	TempDir server_user;
	server_user.write("pelldorn.conf", "bind_address = 127.0.0.1\n");
	const std::string log = server_user.path() + "/debug.txt";
	const u16 port = free_loopback_port();
	ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", server_user.path()}, {"HOME", server_user.path()},
			{"LOG_TIMESTAMP", "none"}};
	BackgroundProcess server(voxara_path(), {"--server", "--port", std::to_string(port)}, opts);
	ASSERT_TRUE(wait_until([&] {
		return log_holds(log, "listening on 127.0.0.1:" + std::to_string(port));
	}, k_patience, std::chrono::milliseconds(50)));

	ClientFixture f;
	ClientParts parts;
	parts.command_table = f.table.entries;
	auto client = std::make_unique<Client>("livetester", "", f.game.idef(), f.game.ndef(),
			std::move(parts));
	client->connect(Address(127, 0, 0, 1, port), "127.0.0.1");
	ASSERT_TRUE(wait_until([&] {
		client->step(0.05f);
		for (const HandledMessage &m : f.table.seen)
			if (m.command == TOCLIENT_HELLO)
				return true;
		return false;
	}, k_patience, std::chrono::milliseconds(20)));
	EXPECT_FALSE(client->accessDenied());

	kill(server.pid(), SIGKILL);
	server.wait(10);
	// The transport gives up on a silent peer after its 30 s time-out.
	ASSERT_TRUE(wait_until([&] {
		client->step(0.05f);
		return client->accessDenied();
	}, k_patience, std::chrono::milliseconds(50)));
	EXPECT_EQ(client->accessDeniedReason(), "Connection timed out.");
	client->Stop();
	client.reset();
}
