// The first message of a login and the password exchange, one server per
// case over recording clients.
#include <gtest/gtest.h>

#include "base/crypto/auth.h"
#include "base/settings/settings.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_login.h"

using namespace vxtest;

namespace
{

using ServerLogin = RecordingServerTest;

NetworkPacket packet(session_t peer, u16 cmd, const std::string &data)
{
	std::string raw{(char)(cmd >> 8), (char)(cmd & 0xff)};
	raw += data;
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), peer);
	return pkt;
}

std::string hello_payload(u8 ser, u16 proto, u32 mechs)
{
	return std::string{(char)ser, 0, 0, (char)(proto >> 8), (char)(proto & 0xff),
			(char)(mechs >> 24), (char)(mechs >> 16), (char)(mechs >> 8), (char)mechs, 0, 0};
}

} // namespace

TEST_F(ServerLogin, InitRefusalsAndHello)
{
	constexpr int HELLO = -1;
	struct Case
	{
		std::string init;
		const char *stored; // password text in the auth table, or null
		const char *setting; // "key=value" set first, or null
		int code; // access-denied code, or HELLO
		std::string hello; // expected hello payload
		const char *log; // expected in the log, or null
	} cases[] = {
		{LoginMessages::init("sam", 23), nullptr, nullptr, 3, "", "ser_fmt_max=23"},
		{LoginMessages::init("sam", 40), nullptr, nullptr, HELLO, hello_payload(29, 54, 4), nullptr},
		{LoginMessages::init("sam", 29, 20, 36), nullptr, nullptr, 3, "", "proto_max=36"},
		{LoginMessages::init("sam", 29, 37, 60), nullptr, nullptr, HELLO, hello_payload(29, 54, 4),
				"chosen: 54"},
		{LoginMessages::init("sam", 29, 55, 60), nullptr, nullptr, HELLO, hello_payload(29, 54, 4),
				nullptr},
		{LoginMessages::init("sam", 29, 37, 53), nullptr, "strict_protocol_version_checking=true",
				3, "", nullptr},
		{LoginMessages::init(std::string(21, 'a')), nullptr, nullptr, 5, "", "a too long"},
		{LoginMessages::init(""), nullptr, nullptr, 5, "", "an empty"},
		{LoginMessages::init(std::string(20, 'a')), nullptr, nullptr, HELLO,
				hello_payload(29, 54, 4), nullptr},
		{LoginMessages::init("a b"), nullptr, nullptr, 4, "", "an invalid name"},
		{LoginMessages::init("a.b"), nullptr, nullptr, 4, "", nullptr},
		{LoginMessages::init("a\xc3\xa9"), nullptr, nullptr, 4, "", nullptr},
		{LoginMessages::init("SinglePlayer"), nullptr, nullptr, 5, "", "\"singleplayer\""},
		{LoginMessages::init("sam"), "#1#c2FsdA==#dmVy", nullptr, HELLO,
				hello_payload(29, 54, 2), nullptr},
		{LoginMessages::init("sam"), "#2#c2FsdA==#dmVy", nullptr, 9, "", "unknown mechcode"},
		{LoginMessages::init("sam"), "a#b", nullptr, 9, "", "invalid base64"},
		{LoginMessages::init("sam"), "c2VjcmV0aGFzaA", nullptr, HELLO, hello_payload(29, 54, 1),
				nullptr},
		{LoginMessages::init("sam"), nullptr, "default_password=open", HELLO,
				hello_payload(29, 54, 2), nullptr},
	};
	for (const Case &c : cases) {
		buildInitialised();
		if (c.setting) {
			const std::string kv = c.setting;
			g_settings->set(kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
		}
		if (c.stored)
			script->auth["sam"] = c.stored;
		clients->add(5, CS_Created, 0);
		LogCapture a(LL_ACTION), i(LL_INFO), v(LL_VERBOSE);
		NetworkPacket pkt = packet(5, 0x02, c.init);
		server->ProcessData(&pkt);
		const std::string what = c.setting ? c.setting : std::to_string(c.code);
		ASSERT_EQ(clients->sent.size(), 1u) << what;
		if (c.code == HELLO) {
			EXPECT_EQ(clients->sent[0].command, TOCLIENT_HELLO) << what;
			EXPECT_EQ(clients->sent[0].payload, c.hello) << what;
		} else {
			EXPECT_EQ(clients->sent[0].command, TOCLIENT_ACCESS_DENIED) << what;
			EXPECT_EQ((int)(u8)clients->sent[0].payload[0], c.code) << what;
		}
		std::string text;
		for (const LogCapture *c : {&a, &i, &v})
			for (const std::string &line : c->lines())
				text += line + "\n";
		if (c.log)
			EXPECT_NE(text.find(c.log), std::string::npos) << c.log;
		g_settings->remove("strict_protocol_version_checking");
		g_settings->remove("default_password");
	}
}

TEST_F(ServerLogin, RegistrationThenSrpProofAndWrongOrder)
{
	buildInitialised();
	clients->add(5, CS_HelloSent, 54)->allowed_auth_mechs = AUTH_MECHANISM_FIRST_SRP;
	clients->clients[5]->setName("sam");

	// M before A: no mechanism chosen.
	NetworkPacket m = packet(5, 0x52, LoginMessages::str16(std::string(32, 'm')));
	server->ProcessData(&m);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].command, TOCLIENT_ACCESS_DENIED);
	EXPECT_EQ((u8)clients->sent[0].payload[0], 1);

	// Registration stores exactly the record of what was sent.
	clients->sent.clear();
	clients->clients[5]->state = CS_HelloSent;
	NetworkPacket first = packet(5, 0x50, LoginMessages::firstSrp("salt", "verifier", false));
	server->ProcessData(&first);
	EXPECT_EQ(script->auth["sam"], encode_srp_verifier("verifier", "salt"));
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].command, TOCLIENT_AUTH_ACCEPT);
}
