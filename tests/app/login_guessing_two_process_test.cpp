// The program as a dedicated server of our game and a client on 127.0.0.1
// guessing an account's password: a few mistakes cost nothing, then each
// try waits longer, and the right password works once the wait is over.
#include <gtest/gtest.h>

#include <chrono>

#include "net/protocol/toclient.h"
#include "tests/app/server_process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

constexpr u8 WRONG_PASSWORD = 0;
constexpr u8 CUSTOM_STRING = 10;

constexpr u8 ALREADY_CONNECTED = 8;

// One login of alice with the password: the reason byte and text of the
// refusal, or "accepted".
std::string login_once(u16 port, const std::string &password)
{
	ScriptedClient c(port);
	if (!c.waitConnected())
		return "no connection";
	c.send(0x02, LoginMessages::init("alice"));
	if (!wait_for(c, 0x02))
		return "no hello";
	srp_login(c, "alice", password);
	std::string outcome = "nothing";
	wait_until([&] {
		c.receiveFor(20);
		for (const auto &m : c.received) {
			if (m.command == 0x03) {
				outcome = "accepted";
				return true;
			}
			if (m.command == TOCLIENT_ACCESS_DENIED && !m.payload.empty()) {
				const size_t len = m.payload.size() >= 3 ?
						((u8)m.payload[1] << 8 | (u8)m.payload[2]) : 0;
				outcome = std::to_string((u8)m.payload[0]) + " " + m.payload.substr(3, len);
				return true;
			}
		}
		return c.disconnected;
	});
	c.disconnect();
	return outcome;
}

// The same, once the server has let go of alice's previous connection.
std::string try_login(u16 port, const std::string &password)
{
	std::string outcome;
	wait_until([&] {
		outcome = login_once(port, password);
		return outcome.rfind(std::to_string(ALREADY_CONNECTED) + " ", 0) != 0;
	}, k_patience, std::chrono::milliseconds(100));
	return outcome;
}

} // namespace

TEST(LoginGuessingTwoProcess, WrongPasswordsSlowDownTheNextTries)
{
	TempDir user;
	const std::string log = user.path() + "/debug.txt";
	const u16 port = free_port();
	auto server = start_game_server(user, port, "plain", "", "", "");
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:", 60)) << file_text(log);
	{
		ScriptedClient first(port);
		ASSERT_TRUE(first.waitConnected());
		ASSERT_TRUE(join(first, "alice", "right"));
		first.disconnect();
	}
	// A correct login straight away is never slowed.
	EXPECT_EQ(try_login(port, "right"), "accepted");

	const std::string wrong = std::to_string(WRONG_PASSWORD) + " ";
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(try_login(port, "guess" + std::to_string(i)), wrong) << i;
	// The fourth failure makes the next try wait a second: too soon is
	// refused before the password is looked at, the right one included.
	const auto refused_at = std::chrono::steady_clock::now();
	EXPECT_EQ(try_login(port, "right"),
			std::to_string(CUSTOM_STRING) + " Too many failed logins. Try again in 1 seconds.");
	ASSERT_TRUE(wait_for_log(log, "repeated failed logins for alice from 127.0.0.1", 10));

	// After the wait the right password gets in.
	std::string outcome;
	ASSERT_TRUE(wait_until([&] {
		outcome = try_login(port, "right");
		return outcome == "accepted";
	}, std::chrono::seconds(10), std::chrono::milliseconds(200))) << outcome;
	EXPECT_GE(std::chrono::steady_clock::now() - refused_at, std::chrono::milliseconds(500));
	// The burst was logged once.
	const std::string text = file_text(log);
	EXPECT_EQ(text.find("repeated failed logins"), text.rfind("repeated failed logins"));
	stop_cleanly(*server);
}
