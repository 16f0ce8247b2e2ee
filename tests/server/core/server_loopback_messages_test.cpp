// Chat and mod channels between two clients that joined a server running
// in a process of its own, over 127.0.0.1.
#include <gtest/gtest.h>

#include "tests/support/background_process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

std::string port_of(BackgroundProcess &p)
{
	for (;;) {
		const auto line = p.readLine(30);
		if (!line)
			return "";
		if (line->rfind("PORT ", 0) == 0)
			return line->substr(5);
	}
}

} // namespace

TEST(ServerLoopback, ChatAndModChannelsBetweenTwoPlayers)
{
	TempDir user;
	BackgroundProcess server(VX_SERVER_DRIVER, {"login-server", user.path()});
	const std::string port = port_of(server);
	ASSERT_NE(port, "") << server.wait(5).err;
	ScriptedClient alice((u16)std::stoi(port));
	ScriptedClient bob((u16)std::stoi(port));
	ASSERT_TRUE(alice.waitConnected());
	ASSERT_TRUE(bob.waitConnected());
	ASSERT_TRUE(join(alice, "alice", "a"));
	ASSERT_TRUE(join(bob, "bob", "b"));

	// Above U+FFFF in both directions: a surrogate pair, unchanged.
	alice.send(0x32, utf16be(u"h\U0001F600i"));
	const std::string line = utf16be(u"<alice> h\U0001F600i");
	const std::vector<std::string> to_bob = payloads(bob, 0x2f, 1);
	ASSERT_EQ(to_bob.size(), 1u);
	// Version 1, type 1 (normal), no sender name, the line.
	EXPECT_EQ(to_bob[0].substr(0, 4 + line.size()), std::string("\x01\x01\x00\x00", 4) + line);
	const std::vector<std::string> to_alice = payloads(alice, 0x2f, 1);
	ASSERT_EQ(to_alice.size(), 1u);
	// The reply to the sender is a system message.
	EXPECT_EQ(to_alice[0].substr(0, 4 + line.size()), std::string("\x01\x03\x00\x00", 4) + line);

	// Sounds the server never played are forgotten quietly.
	alice.send(0x3a, std::string("\x00\x02\x00\x00\x00\x07\xff\xff\xff\xff", 10));

	// Both join a channel; what alice says reaches bob only.
	const std::string ch = LoginMessages::str16("ch");
	bob.send(0x17, ch);
	alice.send(0x17, ch);
	for (ScriptedClient *c : {&alice, &bob}) {
		const std::vector<std::string> signals = payloads(*c, 0x58, 1);
		ASSERT_EQ(signals.size(), 1u);
		EXPECT_EQ(signals[0], std::string("\x00", 1) + ch);
	}
	alice.send(0x19, ch + LoginMessages::str16("hello"));
	const std::vector<std::string> relayed = payloads(bob, 0x57, 1);
	ASSERT_EQ(relayed.size(), 1u);
	EXPECT_EQ(relayed[0], ch + LoginMessages::str16("alice") + LoginMessages::str16("hello"));
	alice.receiveFor(200);
	EXPECT_TRUE(payloads(alice, 0x57, 0).empty());

	alice.disconnect();
	bob.disconnect();
	server.terminate();
	server.wait(10);
}
