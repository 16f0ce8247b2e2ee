// Logins against the real program, `voxara --server` on our game: a new
// name registers and then logs in, a right password is accepted, a wrong
// one denied with the server's reason, and a password change proves the
// old password first. The client's own handlers answer the server, take
// its definitions and privileges; only the media announcement (taken as
// the end of the join) and chat lines are read by stand-ins here.
#include <gtest/gtest.h>

#include <thread>

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"
#include "net/transport/socket.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// Whether the stand-in saw the media announcement of one login.
struct LoginOutcome
{
	bool ready = false;

	static LoginOutcome *&current()
	{
		static LoginOutcome *outcome = nullptr;
		return outcome;
	}
};

// The join is taken as complete once the media are announced.
void login_announce_media(Client &client, NetworkPacket *)
{
	client.sendReady();
	client.setState(LC_Ready);
	LoginOutcome::current()->ready = true;
}

// One client session against the server.
class LiveLogin
{
public:
	LiveLogin(const LiveServer &server, const std::string &name, const std::string &password,
			TestGameDef &game)
	{
		LoginOutcome::current() = &outcome;
		for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++)
			m_table[i] = toClientCommandTable[i];
		m_table[TOCLIENT_ANNOUNCE_MEDIA].handler = &login_announce_media;
		ClientParts parts;
		parts.command_table = m_table;
		client = std::make_unique<Client>(name.c_str(), password, game.idef(), game.ndef(),
				std::move(parts));
		client->connect(server.address(), "127.0.0.1");
	}
	~LiveLogin()
	{
		client->Stop();
		client.reset();
		LoginOutcome::current() = nullptr;
	}

	bool stepUntil(const std::function<bool()> &done)
	{
		return wait_until([&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			client->step(0.01f);
			return done();
		}, k_patience, std::chrono::milliseconds(0));
	}

	// Steps until a received chat line holds the text; every line read is
	// kept in `lines`.
	bool chatLineArrives(const std::wstring &text)
	{
		return stepUntil([&] {
			std::wstring line;
			while (client->getChatMessage(line))
				lines.push_back(line);
			for (const std::wstring &l : lines)
				if (l.find(text) != std::wstring::npos)
					return true;
			return false;
		});
	}

	bool accepted() const { return client->getState() >= LC_Init; }
	bool denied() const { return client->accessDenied(); }

	LoginOutcome outcome;
	std::vector<std::wstring> lines;
	std::unique_ptr<Client> client;

private:
	ToClientCommandEntry m_table[TOCLIENT_NUM_COMMANDS];
};

} // namespace

TEST(ClientLoginLive, RegisterLoginChangePasswordAndBeDenied)
{
	LiveServer server;
	ASSERT_TRUE(server.startDefaultWorld());

	GlobalSettings settings;
	TempDir client_user;
	const std::string saved_user = porting::path_user;
	porting::path_user = client_user.path();
	TestGameDef game(TestGameDef::CLIENT);
	// Upper-case letters: the server's verifier is made for the lower-case
	// name, the proof names the player as typed.
	const std::string name = "NewPlayer";

	{
		SCOPED_TRACE("a new name registers");
		LiveLogin s(server, name, "first-pw", game);
		ASSERT_TRUE(s.stepUntil([&] { return s.accepted() || s.denied(); }));
		EXPECT_TRUE(s.accepted());
		EXPECT_EQ(s.client->getChosenAuthMech(), AUTH_MECHANISM_NONE);
	}
	{
		SCOPED_TRACE("the registered name logs in, then changes its password");
		LiveLogin s(server, name, "first-pw", game);
		ASSERT_TRUE(s.stepUntil([&] { return s.outcome.ready || s.denied(); }));
		ASSERT_FALSE(s.denied()) << s.client->accessDeniedReason();
		// The game's definitions came before the media, through the
		// client's own handlers.
		EXPECT_TRUE(s.client->itemdefReceived());
		EXPECT_TRUE(s.client->nodedefReceived());
		content_t stone = CONTENT_IGNORE;
		EXPECT_TRUE(s.client->getNodeDefManager()->getId("sf_base:stone", stone));
		EXPECT_EQ(s.client->getItemDefManager()->get("sf_base:cobble").name, "sf_base:cobble");
		// The server only takes a password change from a joined player.
		ASSERT_TRUE(s.stepUntil([&] { return server.logHolds("] joins game"); }))
				<< "join not seen in the server log";
		s.lines.clear();
		s.client->sendChangePassword("first-pw", "second-pw");
		// Either answer is a chat line: the server's success or the
		// client's own notice of a refusal.
		ASSERT_TRUE(s.chatLineArrives(L"Password change"));
		for (const std::wstring &line : s.lines)
			if (line.find(L"Password change") != std::wstring::npos)
				EXPECT_EQ(line, L"Password change successful.");
		EXPECT_EQ(s.client->getPassword(), "second-pw");
		// A new account's privileges, replaced whole by the server's list.
		EXPECT_TRUE(s.stepUntil([&] { return s.client->hasPrivilege("interact"); }));
		EXPECT_TRUE(s.client->hasPrivilege("shout"));
		// A line said comes back from the server as the game shows it.
		s.client->sendChatMessage(L"hello from the client \u00e9\U0001F600");
		EXPECT_TRUE(s.chatLineArrives(L"<NewPlayer> hello from the client \u00e9\U0001F600"));
	}
	{
		SCOPED_TRACE("the new password is accepted");
		LiveLogin s(server, name, "second-pw", game);
		ASSERT_TRUE(s.stepUntil([&] { return s.accepted() || s.denied(); }));
		EXPECT_TRUE(s.accepted());
	}
	{
		SCOPED_TRACE("the old password is denied with the server's reason");
		LiveLogin s(server, name, "first-pw", game);
		ASSERT_TRUE(s.stepUntil([&] { return s.accepted() || s.denied(); }));
		EXPECT_TRUE(s.denied());
		EXPECT_FALSE(s.accepted());
		EXPECT_EQ(s.client->accessDeniedReason(), "Invalid password");
	}

	porting::path_user = saved_user;
}
