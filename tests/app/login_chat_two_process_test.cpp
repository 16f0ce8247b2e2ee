// The program as a dedicated server of our game and clients on 127.0.0.1:
// accounts are made and read by the built-in auth handler in the world's
// SQLite3 file, chat lines pass the game's Lua, and a broken auth handler
// of a mod stops the server with the mod named.
#include <gtest/gtest.h>

#include <signal.h>

#include <set>

#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/app/server_process.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// A world of our game with one world mod, and the program serving it.
class ChatGameServer
{
public:
	explicit ChatGameServer(const std::string &mod_name, const std::string &mod_init)
	{
		world = user.path() + "/worlds/w";
		port = free_port();
		process = start_game_server(user, port, mod_name, "", mod_init, "");
	}

	bool waitListening()
	{
		return wait_for_log(user.path() + "/debug.txt", "listening on 127.0.0.1:", 60);
	}

	TempDir user;
	std::string world;
	u16 port = 0;
	std::unique_ptr<BackgroundProcess> process;
};

// The privilege names of a TOCLIENT_PRIVILEGES payload.
std::set<std::string> privileges_of(const std::string &p)
{
	std::set<std::string> names;
	size_t at = 2;
	const size_t count = p.size() >= 2 ? ((u8)p[0] << 8 | (u8)p[1]) : 0;
	for (size_t i = 0; i < count && at + 2 <= p.size(); i++) {
		const size_t len = (u8)p[at] << 8 | (u8)p[at + 1];
		names.insert(p.substr(at + 2, len));
		at += 2 + len;
	}
	return names;
}


} // namespace

TEST(LoginChatTwoProcess, NewAccountsLogInAgainAndChatPassesTheGame)
{
	ChatGameServer game("quiet", "core.register_on_chat_message(function(name, message)\n"
							 "  return message == 'psst' end)\n");
	ASSERT_TRUE(game.waitListening()) << file_text(game.user.path() + "/debug.txt");

	{
		ScriptedClient alice(game.port);
		ScriptedClient bob(game.port);
		ASSERT_TRUE(alice.waitConnected());
		ASSERT_TRUE(bob.waitConnected());
		// New names register their password and get the default privileges.
		ASSERT_TRUE(join(alice, "alice", "alice-pw"));
		ASSERT_TRUE(join(bob, "bob", "bob-pw"));
		const auto privs = payloads(alice, TOCLIENT_PRIVILEGES, 1);
		ASSERT_FALSE(privs.empty());
		EXPECT_EQ(privileges_of(privs[0]), (std::set<std::string>{"interact", "shout"}));

		// A line a mod's callback handles goes nowhere; the next one
		// reaches the other player in the game's format.
		alice.send(TOSERVER_CHAT_MESSAGE, utf16be(u"psst"));
		alice.send(TOSERVER_CHAT_MESSAGE, utf16be(u"hello"));
		const auto to_bob = payloads(bob, TOCLIENT_CHAT_MESSAGE, 1);
		ASSERT_EQ(to_bob.size(), 1u);
		const std::string line = utf16be(u"<alice> hello");
		EXPECT_EQ(to_bob[0].substr(0, 4 + line.size()),
				std::string("\x01\x01\x00\x00", 4) + line);
		alice.disconnect();
		bob.disconnect();
	}

	// The account exists now: the server asks for the SRP proof, and the
	// right password gets in again.
	{
		ScriptedClient again(game.port);
		ASSERT_TRUE(again.waitConnected());
		again.send(TOSERVER_INIT, LoginMessages::init("alice"));
		const auto *hello = wait_for(again, TOCLIENT_HELLO);
		ASSERT_NE(hello, nullptr);
		ASSERT_GE(hello->payload.size(), 9u);
		EXPECT_EQ((u8)hello->payload[8], 2) << "SRP, not a first password";
		ASSERT_TRUE(srp_login(again, "alice", "alice-pw"));
		EXPECT_NE(wait_for(again, 0x03), nullptr) << "accepted";
		again.disconnect();
	}

	stop_cleanly(*game.process);
	if (HasFatalFailure())
		return;

	// Both accounts in the world's file, with the privileges of
	// "default_privs" and the password verifiers, never the passwords.
	const std::string db = game.world + "/auth.sqlite";
	EXPECT_EQ(sqlite_cli(db, "SELECT name FROM auth ORDER BY name"), "alice\nbob\n");
	EXPECT_EQ(sqlite_cli(db, "SELECT auth.name, privilege FROM user_privileges "
							   "JOIN auth ON auth.id = user_privileges.id ORDER BY 1, 2"),
			"alice|interact\nalice|shout\nbob|interact\nbob|shout\n");
	const std::string passwords = sqlite_cli(db, "SELECT password FROM auth");
	EXPECT_EQ(passwords.rfind("#1#", 0), 0u) << passwords;
	EXPECT_EQ(passwords.find("alice-pw"), std::string::npos);
}

TEST(LoginChatTwoProcess, AFailingAuthHandlerStopsTheServerNamingTheMod)
{
	ChatGameServer game("broken_accounts",
			"core.register_authentication_handler({\n"
			"  get_auth = function() error('accounts offline') end,\n"
			"  create_auth = function() end,\n"
			"  set_password = function() return false end})\n");
	ASSERT_TRUE(game.waitListening()) << file_text(game.user.path() + "/debug.txt");

	ScriptedClient client(game.port);
	ASSERT_TRUE(client.waitConnected());
	client.send(TOSERVER_INIT, LoginMessages::init("victim"));
	// Refused, never let in.
	EXPECT_EQ(wait_for(client, TOCLIENT_HELLO, 2000), nullptr);

	const ProcessResult r = game.process->wait(60);
	ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
	EXPECT_NE(r.exit_status, 0);
	EXPECT_NE(r.err.find("error from mod 'broken_accounts' in callback getAuth()"),
			std::string::npos)
			<< r.err;
	EXPECT_NE(r.err.find("accounts offline"), std::string::npos) << r.err;
	// Stopped, not crashed: the world was saved on the way out.
	EXPECT_NE(file_text(game.world + "/env_meta.txt").find("game_time"), std::string::npos);
}
