// The login: its first message and the password exchange, one server per
// case over recording clients; then whole logins, sudo mode and the join
// over the real client table.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <set>

#include "base/crypto/auth.h"
#include "base/crypto/srp_internal.h"
#include "base/encoding/base64.h"
#include "base/settings/settings.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "tests/server/core/login_server.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scripted_login.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

using ServerLogin = RecordingServerTest;

// The hello as the message table lays it out, packed by Python's struct:
// serialization version, compression (none), protocol, mechanisms and the
// empty legacy name.
std::string hello_payload(u8 ser, u16 proto, u32 mechs)
{
	const std::string script = "import struct, sys; sys.stdout.buffer.write(struct.pack('>BHHIH', " +
			std::to_string(ser) + ", 0, " + std::to_string(proto) + ", " + std::to_string(mechs) +
			", 0))";
	const ProcessResult r = run_process("/usr/bin/python3", {"-c", script});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return r.out;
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
		NetworkPacket pkt = peer_packet(5, 0x02, c.init);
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
	NetworkPacket m = peer_packet(5, 0x52, LoginMessages::str16(std::string(32, 'm')));
	server->ProcessData(&m);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].command, TOCLIENT_ACCESS_DENIED);
	EXPECT_EQ((u8)clients->sent[0].payload[0], 1);

	// Registration stores exactly the record of what was sent.
	clients->sent.clear();
	clients->clients[5]->state = CS_HelloSent;
	NetworkPacket first = peer_packet(5, 0x50, LoginMessages::firstSrp("salt", "verifier", false));
	server->ProcessData(&first);
	EXPECT_EQ(script->auth["sam"], encode_srp_verifier("verifier", "salt"));
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].command, TOCLIENT_AUTH_ACCEPT);
}

// ---------------------------------------------------------------------
// Whole logins over the real client table.

namespace
{

class LoginFlow : public ::testing::Test
{
protected:
	void SetUp() override { s = std::make_unique<LoginServer>(); }
	void restart(bool simple_singleplayer) { s->start(simple_singleplayer); }

	std::unique_ptr<LoginServer> s;
};

std::string srp_record(const std::string &name, const std::string &password)
{
	std::string verifier, salt;
	generate_srp_verifier_and_salt(name, password, &verifier, &salt);
	return encode_srp_verifier(verifier, salt);
}

// The modulus of the group: A = N is A = 0 in disguise.
std::string group_modulus()
{
	srp_internal::NGConstant *ng = srp_internal::new_ng(SRP_NG_2048, nullptr, nullptr);
	std::string out((mpz_sizeinbase(ng->N, 2) + 7) / 8, '\0');
	mpz_export(out.data(), nullptr, 1, 1, 1, 0, ng->N);
	srp_internal::delete_ng(ng);
	return out;
}
const std::string GROUP_N = group_modulus();

Address address_v6(const char *text)
{
	IPv6AddressBytes b;
	EXPECT_EQ(inet_pton(AF_INET6, text, b.bytes), 1) << text;
	return Address(&b, 30000);
}

// UTF-16BE of a notice, as chat messages carry it.
std::string utf16be(const std::string &ascii)
{
	std::string out;
	for (char c : ascii) {
		out.push_back(0);
		out.push_back(c);
	}
	return out;
}

bool has_call(const std::vector<std::string> &calls, const std::string &call)
{
	return std::find(calls.begin(), calls.end(), call) != calls.end();
}

} // namespace

TEST_F(LoginFlow, PasswordExchangeEdgeCases)
{
	const u8 DENIED = 0x0a, SB = 0x60, ACCEPT = 0x03, SUDO_OK = 0x04, SUDO_NO = 0x05;
	struct Case
	{
		const char *what;
		std::string name;
		bool sudo; // the player is in the game and asks for sudo mode
		bool singleplayer;
		std::function<void(LoginServer &)> before_init;
		std::function<void(LoginServer &)> steps; // peer 2, after the hello or the join
		std::vector<u16> sent; // to the peer during the steps
		int code; // of the access denial, or -1
		ClientState after;
		const char *call; // expected among the callbacks, or null
	};
	const auto stored_pw = [](LoginServer &l) { l.script->auth["sam"] = srp_record("sam", "pw"); };
	const auto prove = [](const std::string &name, const std::string &pw, u8 based_on = 1) {
		return [=](LoginServer &l) {
			SrpProof p(name, pw, based_on);
			l.prove(2, p, based_on);
		};
	};
	const auto send_a = [](const std::string &a, u8 based_on = 1) {
		return [=](LoginServer &l) { l.send(2, 0x51, LoginMessages::bytesA(a, based_on)); };
	};
	const auto then = [](std::function<void(LoginServer &)> a,
							  std::function<void(LoginServer &)> b) {
		return [=](LoginServer &l) {
			a(l);
			b(l);
		};
	};
	const auto m_of = [](size_t n) {
		return [=](LoginServer &l) {
			SrpProof p("sam", "pw");
			l.send(2, 0x51, LoginMessages::bytesA(p.a, 1));
			l.send(2, 0x52, LoginMessages::str16(std::string(n, 'm')));
		};
	};
	const std::string a_zero(256, '\0');
	const Case cases[] = {
		{"right password", "sam", false, false, stored_pw, prove("sam", "pw"), {SB, ACCEPT}, -1,
				CS_AwaitingInit2, "on_authplayer sam true"},
		{"mixed-case name", "SaM", false, false,
				[](LoginServer &l) { l.script->auth["SaM"] = srp_record("SaM", "pw"); },
				prove("SaM", "pw"), {SB, ACCEPT}, -1, CS_AwaitingInit2, "on_authplayer SaM true"},
		{"wrong password", "sam", false, false, stored_pw, prove("sam", "nope"), {SB, DENIED}, 0,
				CS_Denied, "on_authplayer sam false"},
		{"legacy hash", "sam", false, false,
				[](LoginServer &l) { l.script->auth["sam"] = translate_password("sam", "pw"); },
				prove("sam", "pw", 0), {SB, ACCEPT}, -1, CS_AwaitingInit2,
				"on_authplayer sam true"},
		{"M before A", "sam", false, false, stored_pw,
				[](LoginServer &l) { l.send(2, 0x52, LoginMessages::str16(std::string(32, 'm'))); },
				{DENIED}, 1, CS_Denied, nullptr},
		{"second A", "sam", false, false, stored_pw, then(send_a(a_zero + "x"), send_a("x")),
				{SB, DENIED}, 1, CS_Denied, nullptr},
		{"hash mechanism against an SRP record", "sam", false, false, stored_pw,
				send_a("abc", 0), {DENIED}, 1, CS_Denied, nullptr},
		{"A = 0", "sam", false, false, stored_pw, send_a(a_zero), {DENIED}, 1, CS_Denied,
				nullptr},
		{"A = N", "sam", false, false, stored_pw, send_a(GROUP_N), {DENIED}, 1, CS_Denied,
				nullptr},
		{"M of 31 bytes", "sam", false, false, stored_pw, m_of(31), {SB, DENIED}, 1, CS_Denied,
				nullptr},
		{"M of 33 bytes", "sam", false, false, stored_pw, m_of(33), {SB, DENIED}, 1, CS_Denied,
				nullptr},
		{"name registered meanwhile", "sam", false, false, nullptr,
				[](LoginServer &l) {
					l.script->auth["sam"] = "#1#c2FsdA==#dmVy";
					l.registerPassword(2, "sam", "pw");
				},
				{DENIED}, 8, CS_Denied, nullptr},
		{"empty password disallowed", "sam", false, false,
				[](LoginServer &) { g_settings->set("disallow_empty_password", "true"); },
				[](LoginServer &l) { l.registerPassword(2, "sam", ""); }, {DENIED}, 7, CS_Denied,
				nullptr},
		{"empty password in simple singleplayer mode", "singleplayer", false, true,
				[](LoginServer &) { g_settings->set("disallow_empty_password", "true"); },
				[](LoginServer &l) { l.registerPassword(2, "singleplayer", ""); }, {ACCEPT}, -1,
				CS_AwaitingInit2, "createAuth singleplayer"},
		{"default password: the record is made on success", "sam", false, false,
				[](LoginServer &) { g_settings->set("default_password", "open"); },
				prove("sam", "open"), {SB, ACCEPT}, -1, CS_AwaitingInit2, "createAuth sam"},
		{"record unreadable after it was created", "sam", false, false,
				[](LoginServer &l) {
					g_settings->set("default_password", "open");
					l.script->auth_unreadable = true;
				},
				prove("sam", "open"), {SB, DENIED}, 9, CS_Denied, "createAuth sam"},
		// Sudo: misuse refuses sudo mode and keeps the player, a proof of
		// the wrong length still denies; a refused attempt leaves room for
		// the next one.
		{"sudo: second A", "sam", true, false, nullptr, then(send_a(a_zero + "x"), send_a("x")),
				{SB, SUDO_NO}, -1, CS_Active, nullptr},
		{"sudo: hash mechanism", "sam", true, false, nullptr, send_a("abc", 0), {SUDO_NO}, -1,
				CS_Active, nullptr},
		{"sudo: A = 0, then the right proof", "sam", true, false, nullptr,
				then(send_a(a_zero), prove("sam", "pw")), {SUDO_NO, SB, SUDO_OK}, -1,
				CS_SudoMode, nullptr},
		{"sudo: A = N, then the right proof", "sam", true, false, nullptr,
				then(send_a(GROUP_N), prove("sam", "pw")), {SUDO_NO, SB, SUDO_OK}, -1,
				CS_SudoMode, nullptr},
		{"sudo: wrong password, then the right one", "sam", true, false, nullptr,
				then(prove("sam", "nope"), prove("sam", "pw")), {SB, SUDO_NO, SB, SUDO_OK}, -1,
				CS_SudoMode, nullptr},
		{"sudo: M of 31 bytes", "sam", true, false, nullptr, m_of(31), {SB, DENIED}, 1,
				CS_Denied, nullptr},
		{"FIRST_SRP in the game without sudo", "sam", true, false, nullptr,
				[](LoginServer &l) { l.registerPassword(2, "sam", "other"); }, {}, -1, CS_Active,
				nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s.reset();
		s = std::make_unique<LoginServer>(c.singleplayer);
		if (c.before_init)
			c.before_init(*s);
		if (c.sudo) {
			ASSERT_EQ(s->join(2, c.name, "pw"), CS_Active);
		} else {
			s->arrive(2);
			ASSERT_NE(s->hello(2, c.name), 0u);
		}
		const auto stored = s->script->auth; // before the steps
		const size_t from = s->con->sends.size();
		s->calls.clear();
		c.steps(*s);
		EXPECT_EQ(s->commandsTo(2, from), c.sent);
		if (s->commandsTo(2, from) != c.sent && !s->lastPayload(2, DENIED).empty())
			ADD_FAILURE() << "denied with " << (int)(u8)s->lastPayload(2, DENIED)[0];
		if (c.code >= 0) {
			const std::string denial = s->lastPayload(2, DENIED);
			ASSERT_FALSE(denial.empty());
			EXPECT_EQ((int)(u8)denial[0], c.code);
		}
		EXPECT_EQ(s->state(2), c.after);
		if (c.call)
			EXPECT_TRUE(has_call(s->calls, c.call)) << c.call;
		if (c.sudo) {
			EXPECT_EQ(s->script->auth, stored) << "the password stays";
			EXPECT_FALSE(has_call(s->calls, "setPassword sam"));
		}
	}
}

TEST_F(LoginFlow, SudoChangesThePasswordAndKeepsThePlayer)
{
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);
	struct Step
	{
		const char *what;
		std::string proof_password;
		std::string new_password;
		std::function<void()> before;
		const char *notice;
		bool changed;
	} steps[] = {
		{"change", "pw", "pw2", nullptr, "Password change successful.", true},
		{"again with the new one", "pw2", "pw3", nullptr, "Password change successful.", true},
		{"handler refuses", "pw3", "pw4", [&] { s->script->set_password_ok = false; },
				"Password change failed or unavailable.", false},
		{"empty disallowed", "pw3", "",
				[&] {
					s->script->set_password_ok = true;
					g_settings->set("disallow_empty_password", "true");
				},
				"Changing to an empty password is not allowed.", false},
	};
	for (const Step &st : steps) {
		SCOPED_TRACE(st.what);
		if (st.before)
			st.before();
		const std::string record = s->script->auth["sam"];
		const size_t from = s->con->sends.size();
		SrpProof proof("sam", st.proof_password);
		s->prove(2, proof);
		ASSERT_EQ(s->state(2), CS_SudoMode);
		std::string verifier, salt;
		generate_srp_verifier_and_salt("sam", st.new_password, &verifier, &salt);
		s->send(2, 0x50, LoginMessages::firstSrp(salt, verifier, st.new_password.empty()));
		EXPECT_EQ(s->state(2), CS_Active);
		EXPECT_EQ(s->commandsTo(2, from), (std::vector<u16>{0x60, 0x04, 0x2f}));
		EXPECT_NE(s->lastPayload(2, 0x2f).find(utf16be(st.notice)), std::string::npos);
		EXPECT_EQ(s->script->auth["sam"],
				st.changed ? encode_srp_verifier(verifier, salt) : record);
		EXPECT_EQ(s->client(2)->enc_pwd, s->script->auth["sam"]);
	}
	// The player never left; a new login proves the last stored password.
	ASSERT_NE(s->server->getEnv()->getPlayer("sam"), nullptr);
	EXPECT_EQ(s->server->getEnv()->getPlayer("sam")->getPeerId(), 2);
	s->leave(2);
	EXPECT_EQ(s->join(3, "sam", "pw3"), CS_Active);
}

TEST_F(LoginFlow, ASecondJoinAfterACleanLeaveReachesTheGame)
{
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);
	ServerEnvironment *env = s->server->getEnv();
	env->getPlayer("sam")->getPlayerSAO()->setBasePosition(v3f(123.0f, 45.0f, 67.0f));
	s->leave(2);
	ASSERT_EQ(s->state(2), CS_Invalid);

	// Twice: the record of the first leave must not linger either.
	for (session_t id : {3, 4}) {
		SCOPED_TRACE(id);
		ASSERT_EQ(s->join(id, "sam", "pw"), CS_Active);
		RemotePlayer *player = env->getPlayer("sam");
		ASSERT_NE(player, nullptr);
		EXPECT_EQ(player->getPeerId(), id);
		ASSERT_NE(player->getPlayerSAO(), nullptr);
		EXPECT_EQ(player->getPlayerSAO()->getBasePosition(), v3f(123.0f, 45.0f, 67.0f))
				<< "what the player had when it left";
		size_t records = 0;
		for (RemotePlayer *p : env->getPlayers())
			records += p->getName() == "sam";
		EXPECT_EQ(records, 1u);
		s->leave(id);
	}
}

TEST_F(LoginFlow, Init2SendsTheContentInOrderOnce)
{
	s->arrive(2);
	ASSERT_EQ(s->hello(2, "sam"), (u32)AUTH_MECHANISM_FIRST_SRP);
	s->registerPassword(2, "sam", "pw");
	ASSERT_EQ(s->state(2), CS_AwaitingInit2);
	size_t from = s->con->sends.size();
	s->send(2, 0x11, LoginMessages::str16("de"));
	// Item and node definitions, media announcement, movement, time of
	// day, client-mod restrictions.
	EXPECT_EQ(s->commandsTo(2, from),
			(std::vector<u16>{0x3d, 0x3a, 0x3c, 0x45, 0x29, 0x2a}));
	EXPECT_EQ(s->state(2), CS_DefinitionsSent);
	EXPECT_EQ(s->client(2)->getLangCode(), "de");

	from = s->con->sends.size();
	s->send(2, 0x11, LoginMessages::str16("fr"));
	EXPECT_TRUE(s->commandsTo(2, from).empty()) << "definitions go once";
	EXPECT_EQ(s->client(2)->getLangCode(), "de");

	// Before the password: ignored.
	s->arrive(3);
	s->hello(3, "amy");
	from = s->con->sends.size();
	s->send(3, 0x11, LoginMessages::str16(""));
	EXPECT_TRUE(s->commandsTo(3, from).empty());
	EXPECT_EQ(s->state(3), CS_HelloSent);

	// Without a payload: no language.
	s->registerPassword(3, "amy", "pw");
	s->send(3, 0x11);
	EXPECT_EQ(s->state(3), CS_DefinitionsSent);
	EXPECT_EQ(s->client(3)->getLangCode(), "");
}

TEST_F(LoginFlow, ClientReadyMakesThePlayerAndTellsEveryone)
{
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);
	s->arrive(3);
	s->hello(3, "amy");
	s->registerPassword(3, "amy", "pw");
	s->send(3, 0x11);
	const size_t from = s->con->sends.size();
	s->calls.clear();
	s->send(3, 0x43, LoginMessages::clientReady(false));
	ASSERT_EQ(s->state(3), CS_Active);
	RemotePlayer *amy = s->server->getEnv()->getPlayer("amy");
	ASSERT_NE(amy, nullptr);
	EXPECT_EQ(amy->formspec_version, 1) << "a client that sends none";
	EXPECT_EQ(s->server->getEnv()->getPlayer("sam")->formspec_version, 7);
	EXPECT_TRUE(has_call(s->calls, "on_joinplayer 1000"));

	// The newcomer gets the whole list, the others the one name added.
	const std::string list = s->lastPayload(3, 0x56);
	ASSERT_GE(list.size(), 3u);
	EXPECT_EQ(list.substr(0, 3), std::string("\0\0\2", 3));
	std::set<std::string> names;
	for (size_t at = 3; at + 2 <= list.size();) {
		const size_t n = ((u8)list[at] << 8) | (u8)list[at + 1];
		names.insert(list.substr(at + 2, n));
		at += 2 + n;
	}
	EXPECT_EQ(names, (std::set<std::string>{"amy", "sam"}));
	std::vector<std::string> told;
	for (const auto &m : s->sentTo(2, from))
		if (m.command == 0x56)
			told.push_back(m.payload);
	EXPECT_EQ(told, (std::vector<std::string>{std::string("\1\0\1\0\3amy", 8)}));
}

TEST_F(LoginFlow, RefusalsAtClientReady)
{
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);

	// Late user limit: the content went out, then the refusal.
	g_settings->set("max_users", "2");
	s->arrive(3);
	s->hello(3, "bob");
	s->registerPassword(3, "bob", "pw");
	s->send(3, 0x11);
	g_settings->set("max_users", "1");
	const size_t from = s->con->sends.size();
	s->send(3, 0x43, LoginMessages::clientReady());
	EXPECT_EQ(s->commandsTo(3, from), (std::vector<u16>{0x0a}));
	EXPECT_EQ((u8)s->lastPayload(3, 0x0a)[0], 6);
	EXPECT_EQ(s->server->getEnv()->getPlayer("bob"), nullptr);
	g_settings->set("max_users", "15");

	// A second record for a name in the game: stage two fails and the
	// peer is dropped without a word.
	s->arrive(4);
	RemoteClient *twin = s->client(4);
	twin->setName("sam");
	twin->setPendingSerializationVersion(29);
	for (ClientStateEvent e : {CSE_ServerHello, CSE_AuthAccepted, CSE_GotInit2,
				 CSE_SetDefinitionsSent})
		s->clients()->event(4, e);
	const size_t from4 = s->con->sends.size();
	s->send(4, 0x43, LoginMessages::clientReady());
	EXPECT_TRUE(s->commandsTo(4, from4).empty());
	ASSERT_FALSE(s->con->disconnected.empty());
	EXPECT_EQ(s->con->disconnected.back(), 4);
	EXPECT_EQ(s->state(4), CS_DefinitionsSent);
	EXPECT_EQ(s->server->getEnv()->getPlayer("sam")->getPeerId(), 2);
}

TEST_F(LoginFlow, ARunningShutdownCountdownIsToldOnJoin)
{
	s->server->requestShutdown("", false, 60.0f);
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);
	const std::vector<u16> sent = s->commandsTo(2);
	const auto list = std::find(sent.begin(), sent.end(), 0x56);
	ASSERT_NE(list, sent.end());
	EXPECT_NE(std::find(list, sent.end(), 0x2f), sent.end()) << "the countdown after the list";
}

TEST_F(LoginFlow, ConfirmedMediaCallsBackOncePerToken)
{
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);
	Server::DynamicMediaArgs args;
	args.filename = "pushed.png";
	const std::string data = "not really a picture";
	args.data = data;
	args.token = 7;
	ASSERT_TRUE(s->server->dynamicAddMedia(args));
	s->calls.clear();
	const auto tokens = [](std::vector<u32> list) {
		std::string p(1, (char)list.size());
		for (u32 t : list)
			p += std::string{(char)(t >> 24), (char)(t >> 16), (char)(t >> 8), (char)t};
		return p;
	};
	s->send(2, 0x41, tokens({7, 7}));
	s->send(2, 0x41, tokens({7}));
	s->send(2, 0x41, tokens({99}));
	EXPECT_EQ(s->calls, (std::vector<std::string>{"on_dynamic_media_added 7 sam"}));
}

TEST_F(LoginFlow, RequestedMediaIsServedOnce)
{
	s->user.write("textures/server/a.png", "aaaa");
	s->start(false);
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);
	std::string req = LoginMessages::u16be(3) + LoginMessages::str16("a.png") +
			LoginMessages::str16("a.png") + LoginMessages::str16("../../worlds/w/world.zm");
	size_t from = s->con->sends.size();
	s->send(2, 0x40, req);
	ASSERT_EQ(s->commandsTo(2, from), (std::vector<u16>{0x38}));
	const std::string media = s->lastPayload(2, 0x38);
	ASSERT_GE(media.size(), 8u);
	EXPECT_EQ(media.substr(4, 4), std::string("\0\0\0\1", 4)) << "one file";

	// The most names a message can hold, none known.
	req = LoginMessages::u16be(65535);
	for (int i = 0; i < 65535; i++)
		req += LoginMessages::str16("n");
	s->send(2, 0x40, req);
	EXPECT_EQ(s->state(2), CS_Active);
}

TEST_F(LoginFlow, ClientInfoWithAndWithoutTheTouchByte)
{
	ASSERT_EQ(s->join(2, "sam", "pw"), CS_Active);
	const auto f32be = [](f32 f) {
		const u32 b = std::bit_cast<u32>(f);
		return std::string{(char)(b >> 24), (char)(b >> 16), (char)(b >> 8), (char)b};
	};
	const auto info = [&](f32 gui, const std::string &tail) {
		return std::string("\0\0\3\0\0\0\2\0", 8) + f32be(gui) + f32be(1.0f) + f32be(20.0f) +
				f32be(15.0f) + tail;
	};
	const f32 inf = std::numeric_limits<f32>::infinity();
	struct Case
	{
		const char *what;
		std::string payload;
		bool stored;
		bool touch;
	} cases[] = {
		{"with the touch byte", info(1.5f, "\1"), true, true},
		{"without it", info(1.25f, ""), true, false},
		{"NaN", info(std::numeric_limits<f32>::quiet_NaN(), "\1"), false, false},
		{"infinity", info(inf, ""), false, false},
		{"minus infinity", info(-inf, ""), false, false},
		{"cut short", info(1.5f, "").substr(0, 20), false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RemoteClient *client = s->client(2);
		client->dynamic_info = ClientDynamicInfo();
		client->dynamic_info.real_gui_scaling = -7.0f;
		s->send(2, 0x53, c.payload);
		if (!c.stored) {
			EXPECT_EQ(client->dynamic_info.real_gui_scaling, -7.0f);
			continue;
		}
		EXPECT_EQ(client->dynamic_info.render_target_width, 768u);
		EXPECT_EQ(client->dynamic_info.render_target_height, 512u);
		EXPECT_EQ(client->dynamic_info.max_fs_width, 20.0f);
		EXPECT_EQ(client->dynamic_info.touch_controls, c.touch);
	}
}

// Every login message cut short at each byte before its end: a read error
// the receive phase logs, with nothing answered, stored or moved on.
TEST_F(LoginFlow, TruncatedLoginMessagesChangeNothing)
{
	std::string verifier, salt;
	generate_srp_verifier_and_salt("sam", "pw", &verifier, &salt);
	SrpProof proof("sam", "pw");
	struct Case
	{
		const char *what;
		ClientState state; // the record is raised to it first
		u16 command;
		std::string payload;
	} cases[] = {
		{"INIT", CS_Created, 0x02, LoginMessages::init("sam")},
		{"FIRST_SRP", CS_HelloSent, 0x50, LoginMessages::firstSrp(salt, verifier, false)},
		{"SRP_BYTES_A", CS_HelloSent, 0x51, LoginMessages::bytesA(proof.a, 1)},
		{"INIT2", CS_AwaitingInit2, 0x11, LoginMessages::str16("de")},
		{"REQUEST_MEDIA", CS_DefinitionsSent, 0x40,
				LoginMessages::u16be(1) + LoginMessages::str16("a.png")},
		{"CLIENT_READY", CS_DefinitionsSent, 0x43,
				LoginMessages::clientReady(false)},
		{"HAVE_MEDIA", CS_Active, 0x41, std::string("\2\0\0\0\7\0\0\0\7", 9)},
		{"UPDATE_CLIENT_INFO", CS_Active, 0x53, std::string(24, '\0')},
	};
	session_t id = 10;
	for (const Case &c : cases) {
		for (size_t cut = 0; cut < c.payload.size(); cut++) {
			SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
			if (c.command == 0x11 && cut == 0)
				continue; // no payload at all is allowed
			id++;
			s->arrive(id);
			RemoteClient *client = s->client(id);
			client->setPendingSerializationVersion(29);
			if (c.state >= CS_HelloSent) {
				s->hello(id, "p" + std::to_string(id));
				client->allowed_auth_mechs = AUTH_MECHANISM_FIRST_SRP | AUTH_MECHANISM_SRP;
				client->enc_pwd = encode_srp_verifier(verifier, salt);
			}
			for (ClientStateEvent e : {CSE_AuthAccepted, CSE_GotInit2,
						 CSE_SetDefinitionsSent, CSE_ClientReady}) {
				if (s->state(id) >= c.state)
					break;
				s->clients()->event(id, e);
			}
			ASSERT_EQ(s->state(id), c.state);
			const auto auth = s->script->auth;
			const size_t from = s->con->sends.size();
			s->calls.clear();
			s->send(id, c.command, c.payload.substr(0, cut));
			EXPECT_TRUE(s->commandsTo(id, from).empty());
			EXPECT_EQ(s->state(id), c.state);
			EXPECT_EQ(s->script->auth, auth);
			EXPECT_TRUE(s->calls.empty());
			EXPECT_EQ(client->chosen_mech, 0u);
			s->leave(id);
		}
	}
}

TEST_F(LoginFlow, ASecondInitIsIgnored)
{
	s->arrive(2);
	ASSERT_NE(s->hello(2, "sam"), 0u);
	const size_t from = s->con->sends.size();
	s->send(2, 0x02, LoginMessages::init("sam"));
	s->send(2, 0x02, LoginMessages::init("other"));
	EXPECT_TRUE(s->commandsTo(2, from).empty());
	EXPECT_EQ(s->client(2)->getName(), "sam");
}

// In simple singleplayer mode the local player's proof is not checked, so
// only this machine may log in; IPv4 peers on the dual-stack socket come
// in the mapped form.
TEST_F(LoginFlow, SimpleSingleplayerAcceptsOnlyThisMachine)
{
	struct Case
	{
		const char *what;
		Address address;
		bool local;
	} cases[] = {
		{"127.0.0.1", Address(127, 0, 0, 1, 30000), true},
		{"127.3.4.5", Address(127, 3, 4, 5, 30000), true},
		{"::1", address_v6("::1"), true},
		{"::ffff:127.0.0.1", address_v6("::ffff:127.0.0.1"), true},
		{"10.1.2.3", Address(10, 1, 2, 3, 30000), false},
		{"::ffff:10.1.2.3", address_v6("::ffff:10.1.2.3"), false},
		{"2001:db8::5", address_v6("2001:db8::5"), false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s.reset();
		s = std::make_unique<LoginServer>(true);
		s->con->peer_address = c.address;
		LogCapture info(LL_INFO);
		s->arrive(2);
		const u32 mechs = s->hello(2, "singleplayer");
		if (c.local) {
			EXPECT_EQ(s->lastPayload(2, 0x02), hello_payload(29, 54, 4));
			EXPECT_NE(mechs, 0u);
			EXPECT_EQ(s->state(2), CS_HelloSent);
			continue;
		}
		EXPECT_EQ(mechs, 0u);
		EXPECT_EQ((u8)s->lastPayload(2, 0x0a)[0], 2);
		bool logged = false;
		for (const std::string &l : info.lines())
			logged |= l.find("to connect in simple singleplayer mode") != std::string::npos;
		EXPECT_TRUE(logged);
	}

	// The local player logs in as before, and a second local client is
	// refused while the first one is logging in.
	s.reset();
	s = std::make_unique<LoginServer>(true);
	EXPECT_EQ(s->join(2, "singleplayer", ""), CS_Active);
	s->arrive(3);
	EXPECT_EQ(s->hello(3, "other"), 0u);
	EXPECT_EQ((u8)s->lastPayload(3, 0x0a)[0], 2);
}

// Passwords never reach the server, and what stands for them (salts,
// verifiers, the exchange's A, B and M) never reaches a log, in any form.
TEST_F(LoginFlow, NoSecretReachesTheLog)
{
	std::vector<std::unique_ptr<LogCapture>> logs;
	for (int level = LL_ERROR; level < (int)LL_MAX; level++)
		logs.push_back(std::make_unique<LogCapture>((LogLevel)level));
	std::vector<std::string> secrets;
	const std::string pw1 = "correct horse battery staple", pw2 = "tr0ub4dor and 3";
	secrets.push_back(pw1);
	secrets.push_back(pw2);

	// Registration, sudo and a password change, a new login, a wrong
	// proof and the legacy hash.
	std::string verifier, salt;
	generate_srp_verifier_and_salt("sam", pw1, &verifier, &salt);
	s->arrive(2);
	s->hello(2, "sam");
	s->send(2, 0x50, LoginMessages::firstSrp(salt, verifier, false));
	s->send(2, 0x11);
	s->send(2, 0x43, LoginMessages::clientReady());
	ASSERT_EQ(s->state(2), CS_Active);
	secrets.insert(secrets.end(), {verifier, salt});
	SrpProof sudo("sam", pw1);
	s->prove(2, sudo);
	ASSERT_EQ(s->state(2), CS_SudoMode);
	generate_srp_verifier_and_salt("sam", pw2, &verifier, &salt);
	s->send(2, 0x50, LoginMessages::firstSrp(salt, verifier, false));
	secrets.insert(secrets.end(), {verifier, salt, sudo.a, sudo.b, sudo.m});
	s->leave(2);

	SrpProof again("sam", pw2);
	s->arrive(3);
	s->hello(3, "sam");
	s->prove(3, again);
	ASSERT_EQ(s->state(3), CS_AwaitingInit2);
	SrpProof wrong("sam", pw1);
	s->arrive(4);
	s->hello(4, "sam");
	s->prove(4, wrong);
	ASSERT_EQ(s->state(4), CS_Denied);
	s->script->auth["bob"] = translate_password("bob", pw1);
	SrpProof legacy("bob", pw1, 0);
	s->arrive(5);
	s->hello(5, "bob");
	s->prove(5, legacy, 0);
	ASSERT_EQ(s->state(5), CS_AwaitingInit2);
	for (const SrpProof *p : {&again, &wrong, &legacy})
		secrets.insert(secrets.end(), {p->a, p->b, p->m, p->salt});
	secrets.push_back(s->script->auth["sam"]);
	secrets.push_back(s->script->auth["bob"]);

	std::string text;
	for (const auto &log : logs)
		for (const std::string &line : log->lines())
			text += line + "\n";
	ASSERT_NE(text.find("sam"), std::string::npos) << "the logins were logged";
	const auto hex = [](const std::string &bytes, const char *digits) {
		std::string out;
		for (char c : bytes) {
			out.push_back(digits[(u8)c >> 4]);
			out.push_back(digits[(u8)c & 15]);
		}
		return out;
	};
	for (const std::string &secret : secrets) {
		ASSERT_GE(secret.size(), 12u);
		// A part long enough not to turn up by chance.
		for (const std::string &form : {secret, hex(secret, "0123456789abcdef"),
					 hex(secret, "0123456789ABCDEF"), base64_encode(secret)}) {
			const std::string needle = form.substr(0, 16);
			EXPECT_EQ(text.find(needle), std::string::npos) << needle;
		}
	}
}

// A ban names the address as an admin writes it; the dual-stack socket may
// report the same IPv4 peer in the mapped form.
TEST_F(LoginFlow, BansMatchTheMappedFormOfAnIPv4Peer)
{
	s->server->setIpBanned("10.1.2.3", "eve");
	struct Case
	{
		const char *what;
		Address address;
		bool banned;
	} cases[] = {
		{"the address as banned", Address(10, 1, 2, 3, 30000), true},
		{"its mapped form", address_v6("::ffff:10.1.2.3"), true},
		{"a neighbour", address_v6("::ffff:10.1.2.4"), false},
		{"an IPv6 peer", address_v6("2001:db8::5"), false},
	};
	session_t id = 2;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s->con->peer_address = c.address;
		s->arrive(++id);
		const u32 mechs = s->hello(id, "p" + std::to_string(id));
		EXPECT_EQ(mechs == 0, c.banned);
		if (c.banned) {
			const std::string denial = s->lastPayload(id, 0x0a);
			ASSERT_FALSE(denial.empty());
			EXPECT_EQ((u8)denial[0], 10);
			EXPECT_NE(denial.find("Your IP is banned. Banned name was eve"), std::string::npos);
		}
	}
}
