// The server's answers during a login and a password change: greetings the
// client can or cannot use, refusals in both forms, the acceptance and the
// SRP challenge, hostile bytes included.
#include <gtest/gtest.h>

#include "base/crypto/auth.h"
#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/bytes.h"
#include "tests/support/client_fixture.h"

using namespace vxtest;

namespace
{

struct LoginSession
{
	LoginSession(ClientFixture &f, ELoginRegister mode = ELoginRegister_Any,
			const std::string &password = "pw")
	{
		ClientParts parts;
		parts.command_table = f.table.entries;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto w = std::make_unique<ScriptedWire>();
			wire = w.get();
			return std::unique_ptr<con::IConnection>(std::move(w));
		};
		parts.wall_seconds = [] { return (u64)1700000000; };
		client = std::make_unique<Client>("alice", password, f.game.idef(),
				f.game.ndef(), std::move(parts), mode);
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		wire->sent.clear();
	}
	~LoginSession() { client->Stop(); }

	// Runs one handler over the payload, as the dispatcher does.
	void receive(u16 command, const std::string &payload)
	{
		std::string raw;
		raw.push_back((char)(command >> 8));
		raw.push_back((char)(command & 0xff));
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		switch (command) {
		case TOCLIENT_HELLO: client->handleCommand_Hello(&pkt); break;
		case TOCLIENT_AUTH_ACCEPT: client->handleCommand_AuthAccept(&pkt); break;
		case TOCLIENT_ACCEPT_SUDO_MODE:
			client->handleCommand_AcceptSudoMode(&pkt);
			break;
		case TOCLIENT_DENY_SUDO_MODE: client->handleCommand_DenySudoMode(&pkt); break;
		case TOCLIENT_SRP_BYTES_S_B: client->handleCommand_SrpBytesSandB(&pkt); break;
		default: client->handleCommand_AccessDenied(&pkt); break;
		}
	}

	ScriptedWire *wire = nullptr;
	std::unique_ptr<Client> client;
};

std::string hello(u8 ser_ver, u16 proto, u32 mechs)
{
	return bytes({ser_ver, 0, 0, proto >> 8, proto & 0xff, (int)(mechs >> 24),
			(int)((mechs >> 16) & 0xff), (int)((mechs >> 8) & 0xff),
			(int)(mechs & 0xff), 0, 0});
}

std::string login_str16(const std::string &s)
{
	return bytes({(int)(s.size() >> 8), (int)(s.size() & 0xff)}) + s;
}

} // namespace

TEST(ClientLoginHandlers, GreetingsAndTheLoginMode)
{
	struct GreetingCase
	{
		const char *what;
		ELoginRegister mode;
		u8 ser_ver;
		u16 proto;
		u32 mechs;
		AuthMechanism chosen;
		u16 sent_command; // 0: nothing sent
		const char *denied; // null: not denied; "*": any reason
	};
	const GreetingCase cases[] = {
			{"all three offered", ELoginRegister_Any, 29, 46, 7,
					AUTH_MECHANISM_SRP, TOSERVER_SRP_BYTES_A, nullptr},
			{"registration or legacy", ELoginRegister_Any, 29, 46, 5,
					AUTH_MECHANISM_FIRST_SRP, TOSERVER_FIRST_SRP, nullptr},
			{"legacy only", ELoginRegister_Any, 29, 46, 1,
					AUTH_MECHANISM_LEGACY_PASSWORD, TOSERVER_SRP_BYTES_A,
					nullptr},
			{"an unknown bit only", ELoginRegister_Any, 29, 46, 8,
					AUTH_MECHANISM_NONE, 0, "Unknown"},
			{"nothing offered", ELoginRegister_Any, 29, 46, 0, AUTH_MECHANISM_NONE,
					0, "Unknown"},
			{"unknown bits beside SRP", ELoginRegister_Any, 29, 46, 0xFFFFFFF2u,
					AUTH_MECHANISM_SRP, TOSERVER_SRP_BYTES_A, nullptr},
			{"serialisation 30", ELoginRegister_Any, 30, 46, 2,
					AUTH_MECHANISM_NONE, 0, "*"},
			{"serialisation 255", ELoginRegister_Any, 255, 46, 2,
					AUTH_MECHANISM_NONE, 0, "*"},
			{"protocol 0", ELoginRegister_Any, 29, 0, 2, AUTH_MECHANISM_NONE, 0,
					"*"},
			{"protocol 65535", ELoginRegister_Any, 29, 65535, 2,
					AUTH_MECHANISM_NONE, 0, "*"},
			{"login only, server wants registration", ELoginRegister_Login, 29, 46,
					4, AUTH_MECHANISM_NONE, 0,
					"Name is not registered. To create an account on this "
					"server, click 'Register'"},
			{"register only, server knows the name", ELoginRegister_Register, 29,
					46, 2, AUTH_MECHANISM_NONE, 0,
					"Name is taken. Please choose another name"},
			{"register only, registration offered", ELoginRegister_Register, 29,
					46, 4, AUTH_MECHANISM_FIRST_SRP, TOSERVER_FIRST_SRP,
					nullptr},
	};
	for (const GreetingCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		LoginSession s(f, c.mode);
		s.receive(TOCLIENT_HELLO, hello(c.ser_ver, c.proto, c.mechs));
		EXPECT_EQ(s.client->getChosenAuthMech(), c.chosen);
		if (c.sent_command) {
			ASSERT_EQ(s.wire->sent.size(), 1u);
			EXPECT_EQ(s.wire->sent[0].command, c.sent_command);
			EXPECT_EQ(s.client->getServerSerVer(), c.ser_ver);
		} else {
			EXPECT_TRUE(s.wire->sent.empty());
		}
		EXPECT_EQ(s.client->accessDenied(), c.denied != nullptr);
		EXPECT_EQ(s.wire->disconnected, c.denied != nullptr);
		if (c.denied && std::string(c.denied) != "*")
			EXPECT_EQ(s.client->accessDeniedReason(), c.denied);
		if (c.denied)
			EXPECT_FALSE(s.client->accessDeniedReason().empty());
		if (c.ser_ver >= 30)
			EXPECT_EQ(s.client->getServerSerVer(), 255);
	}
}

TEST(ClientLoginHandlers, SecondGreetingDuringALoginStartsNothing)
{
	ClientFixture f;
	LoginSession s(f);
	s.receive(TOCLIENT_HELLO, hello(29, 46, 2));
	s.receive(TOCLIENT_HELLO, hello(29, 46, 4));
	EXPECT_EQ(s.client->getChosenAuthMech(), AUTH_MECHANISM_SRP);
	EXPECT_EQ(s.wire->sent.size(), 1u);
	EXPECT_FALSE(s.client->accessDenied());
	// An empty greeting is no greeting.
	s.receive(TOCLIENT_HELLO, "");
	EXPECT_EQ(s.wire->sent.size(), 1u);
}

TEST(ClientLoginHandlers, RefusalsInBothForms)
{
	const std::string text_of_3 =
			"Your client's version is not supported.\nPlease contact the server "
			"administrator.";
	struct RefusalCase
	{
		const char *what;
		u16 command;
		std::string payload;
		std::string reason;
		bool reconnect;
	};
	const std::string long_text(65535, 'x');
	const RefusalCase cases[] = {
			{"empty", TOCLIENT_ACCESS_DENIED, "", "", false},
			{"code 0 only", TOCLIENT_ACCESS_DENIED, bytes({0}), "Invalid password",
					false},
			{"code 3 only", TOCLIENT_ACCESS_DENIED, bytes({3}), text_of_3, false},
			{"code 6, reconnect byte 0", TOCLIENT_ACCESS_DENIED,
					bytes({6}) + login_str16("") + bytes({0}), "Too many users",
					true},
			{"code 9, text, reconnect 1", TOCLIENT_ACCESS_DENIED,
					bytes({9}) + login_str16("maintenance") + bytes({1}),
					"maintenance", true},
			{"code 10 without text", TOCLIENT_ACCESS_DENIED, bytes({10}), "",
					false},
			{"code 10 with text", TOCLIENT_ACCESS_DENIED,
					bytes({10}) + login_str16("banned"), "banned", false},
			{"code 11, reconnect byte 2", TOCLIENT_ACCESS_DENIED,
					bytes({11}) + login_str16("") + bytes({2}),
					"Server shutting down", false},
			{"code 12", TOCLIENT_ACCESS_DENIED, bytes({12}),
					"The server has experienced an internal error.  You "
					"will now be "
					"disconnected.",
					false},
			{"code 13", TOCLIENT_ACCESS_DENIED, bytes({13}),
					"Unknown disconnect reason.", false},
			{"code 200", TOCLIENT_ACCESS_DENIED, bytes({200}),
					"Unknown disconnect reason.", false},
			{"longest text", TOCLIENT_ACCESS_DENIED,
					bytes({10}) + login_str16(long_text), long_text, false},
			{"legacy, one byte", TOCLIENT_ACCESS_DENIED_LEGACY, bytes({0}), "",
					false},
			{"legacy, wide text", TOCLIENT_ACCESS_DENIED_LEGACY,
					bytes({0, 3, 0, 'o', 0, 'f', 0xD8, 0x3D}),
					"of\xEF\xBF\xBD", false},
			{"legacy, surrogate pair", TOCLIENT_ACCESS_DENIED_LEGACY,
					bytes({0, 2, 0xD8, 0x3D, 0xDE, 0x00}),
					"\xF0\x9F\x98\x80", false},
	};
	for (const RefusalCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		LoginSession s(f);
		s.receive(c.command, c.payload);
		EXPECT_TRUE(s.client->accessDenied());
		EXPECT_EQ(s.client->accessDeniedReason(), c.reason);
		EXPECT_EQ(s.client->reconnectRequested(), c.reconnect);
	}
	// Every code below 13 but the server's own text has a text of its own.
	for (u8 code = 0; code < 13; code++)
		EXPECT_EQ(Client::accessDeniedText(code).empty(), code == 10) << (int)code;
}

TEST(ClientLoginHandlers, AcceptanceSendsOneInit2)
{
	// Position, seed, send interval 0.25, sudo mechanisms SRP.
	const std::string accept = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
			unhex("01 02 03 04 05 06 07 08 3E 80 00 00 00 00 00 02");
	{
		ClientFixture f;
		LoginSession s(f);
		s.receive(TOCLIENT_HELLO, hello(29, 46, 2));
		ASSERT_NE(s.client->getAuthData(), nullptr);
		s.receive(TOCLIENT_AUTH_ACCEPT, accept);
		EXPECT_EQ(s.wire->sentOf(TOSERVER_INIT2).size(), 1u);
		EXPECT_EQ(s.wire->sentOf(TOSERVER_INIT2)[0].channel, 1);
		EXPECT_TRUE(s.wire->sentOf(TOSERVER_INIT2)[0].reliable);
		EXPECT_EQ(s.client->getState(), LC_Init);
		EXPECT_EQ(s.client->getMapSeed(), 0x0102030405060708ull);
		EXPECT_FLOAT_EQ(s.client->m_recommended_send_interval, 0.25f);
		EXPECT_EQ(s.client->getSudoAuthMethods(), (u32)AUTH_MECHANISM_SRP);
		EXPECT_EQ(s.client->getAuthData(), nullptr);
		EXPECT_EQ(s.client->getChosenAuthMech(), AUTH_MECHANISM_NONE);
	}

	// A truncated acceptance sends nothing and leaves the state alone.
	ClientFixture f2;
	LoginSession t(f2);
	EXPECT_THROW(t.receive(TOCLIENT_AUTH_ACCEPT, accept.substr(0, 20)), PacketError);
	EXPECT_TRUE(t.wire->sentOf(TOSERVER_INIT2).empty());
	EXPECT_EQ(t.client->getState(), LC_Created);
}

TEST(ClientLoginHandlers, ChallengesThatCannotBeAnswered)
{
	struct ChallengeCase
	{
		const char *what;
		std::string salt;
		std::string B;
	};
	const ChallengeCase cases[] = {
			{"empty salt", "", std::string(256, '\x05')},
			{"empty B", "0123456789abcdef", ""},
			{"B of 64 KiB", "0123456789abcdef", std::string(65535, '\x05')},
			{"salt of 64 KiB", std::string(65535, 's'), std::string(256, '\x05')},
			// Zero modulo the group's prime: the safety check's own refusal.
			{"B of zero", "0123456789abcdef", std::string(256, '\0')},
	};
	for (const ChallengeCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		LoginSession s(f);
		s.receive(TOCLIENT_HELLO, hello(29, 46, 2));
		s.wire->sent.clear();
		s.receive(TOCLIENT_SRP_BYTES_S_B, login_str16(c.salt) + login_str16(c.B));
		EXPECT_TRUE(s.wire->sent.empty());
		EXPECT_TRUE(s.client->accessDenied());
		EXPECT_EQ(s.client->accessDeniedReason(), "SRP safety check failed");
		EXPECT_TRUE(s.wire->disconnected);
		EXPECT_EQ(s.client->getAuthData(), nullptr);
	}

	// During a registration a challenge is out of place and left unread.
	{
		ClientFixture f;
		LoginSession s(f);
		s.receive(TOCLIENT_HELLO, hello(29, 46, 4));
		s.wire->sent.clear();
		s.receive(TOCLIENT_SRP_BYTES_S_B,
				login_str16("salt") + login_str16(std::string(256, '\x05')));
		EXPECT_TRUE(s.wire->sent.empty());
		EXPECT_FALSE(s.client->accessDenied());
	}

	// A sound challenge is answered with M on the reliable channel 1.
	ClientFixture g;
	LoginSession ok(g);
	ok.receive(TOCLIENT_HELLO, hello(29, 46, 2));
	ok.wire->sent.clear();
	ok.receive(TOCLIENT_SRP_BYTES_S_B,
			login_str16("0123456789abcdef") + login_str16(std::string(256, '\x05')));
	ASSERT_EQ(ok.wire->sentOf(TOSERVER_SRP_BYTES_M).size(), 1u);
	EXPECT_EQ(ok.wire->sent[0].channel, 1);
	EXPECT_FALSE(ok.client->accessDenied());
}

TEST(ClientLoginHandlers, SudoAnswers)
{
	ClientFixture f;
	LoginSession s(f, ELoginRegister_Any, "first");
	s.client->setSudoAuthMethods(AUTH_MECHANISM_SRP);
	s.client->sendChangePassword("first", "second");
	s.wire->sent.clear();
	s.receive(TOCLIENT_DENY_SUDO_MODE, "");
	std::wstring line;
	ASSERT_TRUE(s.client->getChatMessage(line));
	EXPECT_EQ(line, L"Password change denied. Password NOT changed.");
	EXPECT_FALSE(s.client->getChatMessage(line));
	EXPECT_EQ(s.client->getAuthData(), nullptr);
	EXPECT_TRUE(s.wire->sent.empty());

	s.client->sendChangePassword("first", "second");
	s.wire->sent.clear();
	s.receive(TOCLIENT_ACCEPT_SUDO_MODE, "");
	EXPECT_EQ(s.client->getPassword(), "second");
	EXPECT_EQ(s.client->getChosenAuthMech(), AUTH_MECHANISM_NONE);
	const auto first_srp = s.wire->sentOf(TOSERVER_FIRST_SRP);
	ASSERT_EQ(first_srp.size(), 1u);
	// Salt, then the verifier for the new password, then the empty flag 0.
	const std::string &p = first_srp[0].payload;
	const size_t salt_len = ((u8)p[0] << 8) | (u8)p[1];
	const std::string salt = p.substr(2, salt_len);
	const size_t v_len = ((u8)p[2 + salt_len] << 8) | (u8)p[3 + salt_len];
	EXPECT_EQ(p.substr(4 + salt_len, v_len),
			generate_srp_verifier("alice", "second", salt));
	EXPECT_EQ((u8)p.back(), 0);
}
