// The program as a dedicated server of our game and clients on 127.0.0.1
// that send what no honest client sends: control characters in chat and a
// media request naming tens of thousands of files nobody has.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/app/server_process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

size_t count_of(const std::string &text, const std::string &part)
{
	size_t n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		n++;
	return n;
}

struct GameServer
{
	GameServer()
	{
		world = user.path() + "/worlds/w";
		log = user.path() + "/debug.txt";
		port = free_port();
		process = start_game_server(user, port, "plain", "", "", "");
	}
	TempDir user;
	std::string world, log;
	u16 port = 0;
	std::unique_ptr<BackgroundProcess> process;
};

} // namespace

TEST(HostileClientsTwoProcess, ChatControlCharactersReachNobody)
{
	GameServer game;
	ASSERT_TRUE(wait_for_log(game.log, "listening on 127.0.0.1:", 60)) << file_text(game.log);
	{
		ScriptedClient alice(game.port), bob(game.port);
		ASSERT_TRUE(alice.waitConnected());
		ASSERT_TRUE(bob.waitConnected());
		ASSERT_TRUE(join(alice, "alice", "alice-pw"));
		ASSERT_TRUE(join(bob, "bob", "bob-pw"));
		alice.send(TOSERVER_CHAT_MESSAGE, utf16be(std::u16string(u"hi\0the\x07re", 9)));
		const auto to_bob = payloads(bob, TOCLIENT_CHAT_MESSAGE, 1);
		ASSERT_EQ(to_bob.size(), 1u);
		const std::string line = utf16be(u"<alice> hithere");
		EXPECT_EQ(to_bob[0].substr(0, 4 + line.size()), std::string("\x01\x01\x00\x00", 4) + line);
		ASSERT_TRUE(wait_for_log(game.log, "CHAT: <alice> hithere", 30)) << file_text(game.log);
		alice.disconnect();
		bob.disconnect();
	}
	stop_cleanly(*game.process);
	const std::string text = file_text(game.log);
	EXPECT_EQ(text.find('\0'), std::string::npos);
	EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST(HostileClientsTwoProcess, AHugeMediaRequestWritesABoundedLog)
{
	GameServer game;
	ASSERT_TRUE(wait_for_log(game.log, "listening on 127.0.0.1:", 60)) << file_text(game.log);
	{
		ScriptedClient mallory(game.port);
		ASSERT_TRUE(mallory.waitConnected());
		ASSERT_TRUE(join(mallory, "mallory", "pw"));
		// 65,535 names of unknown files, some 400 KB.
		std::string request = LoginMessages::u16be(65535);
		for (u32 i = 0; i < 65535; i++)
			request += LoginMessages::str16("no" + std::to_string(i) + ".png");
		const size_t before = file_text(game.log).size();
		for (int round = 1; round <= 2; round++) {
			mallory.send(TOSERVER_REQUEST_MEDIA, request);
			ASSERT_TRUE(wait_until([&] {
				mallory.receiveFor(20);
				return count_of(file_text(game.log), "65525 more unknown files") == (size_t)round;
			})) << round;
		}
		const std::string text = file_text(game.log);
		EXPECT_EQ(count_of(text, "Client asked for unknown file"), 20u);
		// Two requests: a few kilobytes of log, not megabytes.
		EXPECT_LT(text.size() - before, 8000u);
		mallory.disconnect();
	}
	stop_cleanly(*game.process);
}
