// The server functions over real connections: a server of our game running
// its thread on 127.0.0.1 or ::1 (skipped where ::1 cannot be bound), a
// scripted client that logs in through the game's own accounts, and the
// scripts asking about it, banning it and kicking it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/system/exceptions.h"
#include "net/protocol/networkprotocol.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"

using namespace vxtest;

namespace
{

Address loopback(bool ipv6, u16 port)
{
	if (!ipv6)
		return Address(127, 0, 0, 1, port);
	IPv6AddressBytes bytes;
	bytes.bytes[15] = 1;
	return Address(&bytes, port);
}

// A server of our game with its real transport and client table, its
// thread running.
struct RunningServer : StonefieldServer
{
	// False when the address cannot be bound here.
	bool startOn(bool ipv6)
	{
		sockets_init();
		UDPSocket sock;
		try {
			sock.Bind(loopback(ipv6, 0));
		} catch (const BaseException &) {
			return false;
		}
		address = loopback(ipv6, sock.GetLocalAddress().getPort());
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		server = std::make_unique<Server>(worldPath(),
				SubgameSpec("stonefield", game, game + "/mods"), false, std::move(sock), true);
		server->start();
		return true;
	}

	// Evaluates with the world held still, as the server thread's own
	// scripts run.
	std::string evalLocked(const std::string &expr)
	{
		std::lock_guard<std::mutex> lock(server->getEnvMutex());
		return eval(expr);
	}

	Address address;
};

// The payload of the first message of that command.
std::string first_of(ScriptedClient &client, u16 command)
{
	const ScriptedClient::Received *m = wait_for(client, command);
	return m ? m->payload : std::string();
}

class ServerFunctionsLoopback : public ::testing::TestWithParam<bool>
{};

TEST_P(ServerFunctionsLoopback, InformationBanAndKickOfARealClient)
{
	const bool ipv6 = GetParam();
	RunningServer s;
	if (!s.startOn(ipv6))
		GTEST_SKIP() << "::1 cannot be bound here";
	ScriptedClient client(s.address);
	ASSERT_TRUE(client.waitConnected());
	ASSERT_TRUE(join(client, "alice", "secret"));

	const std::string ip = ipv6 ? "::1" : "127.0.0.1";
	EXPECT_EQ(s.evalLocked("core.get_player_ip('alice')"), ip);
	// The round trips are measured once acknowledgements came back.
	std::string rtt = "nil";
	EXPECT_TRUE(wait_until([&] {
		client.receiveFor(30);
		rtt = s.evalLocked("core.get_player_information('alice').avg_rtt");
		return rtt != "nil";
	}));
	const std::string info = s.evalLocked(
			"(function() local t = core.get_player_information('alice') "
			"return table.concat({t.address, t.ip_version, t.protocol_version, "
			"t.formspec_version, t.version_string, "
			"tostring(t.min_rtt <= t.avg_rtt and t.avg_rtt <= t.max_rtt), "
			"tostring(t.connection_uptime >= 0)}, ' ') end)()");
	EXPECT_EQ(info, ip + (ipv6 ? " 6 " : " 4 ") + std::to_string(LATEST_PROTOCOL_VERSION) +
					" 7 0.1.2-test true true");

	EXPECT_EQ(s.evalLocked("core.ban_player('alice')"), "true");
	const std::string denied = first_of(client, 0x0a);
	EXPECT_NE(denied.find("Your IP is banned. Banned name was alice"), std::string::npos)
			<< denied;
	EXPECT_EQ(s.evalLocked("core.get_ban_list()"), ip + "|alice");

	// A second client from the same address is refused at its hello.
	ScriptedClient again(s.address);
	ASSERT_TRUE(again.waitConnected());
	again.send(0x02, LoginMessages::init("bob"));
	EXPECT_NE(first_of(again, 0x0a).find("Banned name was alice"), std::string::npos);

	EXPECT_EQ(s.evalLocked("core.unban_player_or_ip('" + ip + "')"), "true");
	EXPECT_EQ(s.evalLocked("core.get_ban_list()"), "");
	client.disconnect();
	again.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Families, ServerFunctionsLoopback, ::testing::Values(false, true),
		[](const ::testing::TestParamInfo<bool> &info) {
			return std::string(info.param ? "Ipv6" : "Ipv4");
		});

} // namespace
