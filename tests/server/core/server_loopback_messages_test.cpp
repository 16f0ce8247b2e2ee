// Chat and mod channels between two clients that joined a server running
// in a process of its own, over 127.0.0.1.
#include <gtest/gtest.h>

#include "tests/server/core/loopback_players.h"

using namespace vxtest;

TEST(ServerLoopback, ChatAndModChannelsBetweenTwoPlayers)
{
	LoopbackPlayers players;
	ASSERT_TRUE(players.joined);
	ScriptedClient &alice = *players.alice;
	ScriptedClient &bob = *players.bob;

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

}
