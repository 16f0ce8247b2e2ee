// The server in a process of its own (vx_server_driver) with clients on
// 127.0.0.1: a client raised to Active gets the blocks around its player,
// nearest first; a clean leave and a vanished client are told apart.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <set>

#include "tests/server/core/driver_output.h"
#include "tests/support/background_process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

TEST(ServerTwoProcess, BlocksAroundThePlayerAndBothKindsOfLeave)
{
	TempDir user;
	BackgroundProcess server(VX_SERVER_DRIVER, {"server", user.path()});
	const std::string port = line_after(server, "PORT ", 30);
	ASSERT_NE(port, "(nothing)") << server.wait(5).err;

	{
		ScriptedClient client((u16)std::stoi(port));
		ASSERT_TRUE(client.waitConnected());
		const std::string id = std::to_string(client.peerId());
		ASSERT_EQ(line_after(server, "ACTIVE ", 10), id);

		std::vector<v3s16> blocks;
		for (Deadline d; blocks.size() < 50 && d.pending();) {
			client.receiveFor(50);
			blocks.clear();
			for (const auto &m : client.received) {
				if (m.command != 0x20)
					continue;
				ASSERT_GT(m.payload.size(), 7u);
				EXPECT_EQ(m.payload.back(), 2);
				blocks.push_back(block_message_pos(m.payload));
			}
		}
		// Fifty on their way and none acknowledged: the client gets no more.
		client.receiveFor(300);
		size_t total = 0;
		for (const auto &m : client.received)
			total += m.command == 0x20;
		EXPECT_EQ(total, 50u);
		ASSERT_EQ(blocks.size(), 50u);

		// The player stands in block (0,1,0): it comes first, then the
		// others by distance.
		EXPECT_EQ(blocks[0], v3s16(0, 1, 0));
		const auto dist = [](v3s16 p) {
			return std::max({std::abs(p.X), std::abs(p.Y - 1), std::abs(p.Z)});
		};
		for (size_t i = 1; i < blocks.size(); i++)
			EXPECT_LE(dist(blocks[i - 1]), dist(blocks[i]));
		EXPECT_EQ(std::set<v3s16>(blocks.begin(), blocks.end()).size(), blocks.size());

		client.disconnect();
		EXPECT_EQ(line_after(server, "DELETED ", 10), id + " timeout=0");
	}

	// A client that vanishes without a word is dropped by time-out.
	BackgroundProcess lost(VX_SERVER_DRIVER, {"client", port});
	const std::string lost_id = line_after(lost, "CONNECTED ", 10);
	ASSERT_EQ(line_after(server, "ACTIVE ", 10), lost_id);
	kill(lost.pid(), SIGKILL);
	lost.wait(5);
	EXPECT_EQ(line_after(server, "DELETED ", 20), lost_id + " timeout=1");

	server.terminate();
	server.wait(10);
}

// The real handshake: a new name registers its password and joins, gets
// the definitions, the media announcement and then blocks; a later login
// proves the password by SRP, and a wrong one is refused with code 0.
TEST(ServerTwoProcess, LoginByTheHandshakeThenBlocks)
{
	TempDir user;
	BackgroundProcess server(VX_SERVER_DRIVER, {"login-server", user.path()});
	const std::string port = line_after(server, "PORT ", 30);
	ASSERT_NE(port, "(nothing)") << server.wait(5).err;

	{
		ScriptedClient client((u16)std::stoi(port));
		ASSERT_TRUE(client.waitConnected());
		ASSERT_TRUE(join(client, "alice", "secret"));
		EXPECT_EQ(line_after(server, "ACTIVE ", 10), std::to_string(client.peerId()));
		// First arrivals only: the running server's step sends the time of
		// day again every few seconds.
		std::vector<u16> order;
		for (const auto &m : client.received)
			if ((m.command == 0x3d || m.command == 0x3a || m.command == 0x3c ||
						m.command == 0x29) &&
					std::find(order.begin(), order.end(), m.command) == order.end())
				order.push_back(m.command);
		EXPECT_EQ(order, (std::vector<u16>{0x3d, 0x3a, 0x3c, 0x29}));
		EXPECT_NE(wait_for(client, 0x20, 10000), nullptr) << "no block came";
		client.disconnect();
		line_after(server, "DELETED ", 10);
	}
	{
		ScriptedClient client((u16)std::stoi(port));
		ASSERT_TRUE(client.waitConnected());
		// A known name proves its password by SRP and is accepted.
		client.send(0x02, LoginMessages::init("alice"));
		const auto *hello = wait_for(client, 0x02);
		ASSERT_NE(hello, nullptr);
		EXPECT_EQ((u8)hello->payload[8], 2) << "SRP offered";
		ASSERT_TRUE(srp_login(client, "alice", "secret"));
		EXPECT_NE(wait_for(client, 0x03), nullptr);
		client.disconnect();
		line_after(server, "DELETED ", 10);
	}
	{
		ScriptedClient client((u16)std::stoi(port));
		ASSERT_TRUE(client.waitConnected());
		EXPECT_FALSE(join(client, "alice", "wrong"));
		const auto *denied = wait_for(client, 0x0a);
		ASSERT_NE(denied, nullptr);
		EXPECT_EQ((u8)denied->payload[0], 0);
	}
	server.terminate();
	server.wait(10);
}

// A name that left cleanly comes back, more than once, and reaches the
// game each time.
TEST(ServerTwoProcess, TheSameNameJoinsAgainAfterACleanLeave)
{
	TempDir user;
	BackgroundProcess server(VX_SERVER_DRIVER, {"login-server", user.path()});
	const std::string port = line_after(server, "PORT ", 30);
	ASSERT_NE(port, "(nothing)") << server.wait(5).err;
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE(round);
		ScriptedClient client((u16)std::stoi(port));
		ASSERT_TRUE(client.waitConnected());
		ASSERT_TRUE(join(client, "bob", "secret"));
		const std::string id = std::to_string(client.peerId());
		EXPECT_EQ(line_after(server, "ACTIVE ", 10), id);
		client.disconnect();
		EXPECT_EQ(line_after(server, "DELETED ", 10), id + " timeout=0");
	}
	server.terminate();
	server.wait(10);
}

} // namespace
