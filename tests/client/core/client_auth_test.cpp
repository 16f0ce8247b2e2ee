// The start of a login: the mechanism chosen from the server's offer, and
// the client's A and M checked by an SRP-6a server written apart from the
// engine (srp6a_check.py, from RFC 5054's formulas), for the names and
// passwords players type.
#include <gtest/gtest.h>

#include <optional>

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"
#include "base/encoding/hex.h"
#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/bytes.h"
#include "tests/support/client_fixture.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

// A connected client with the given name and password, its messages kept.
struct AuthClient
{
	AuthClient(ClientFixture &f, const std::string &name, const std::string &password)
	{
		ClientParts parts;
		parts.command_table = f.table.entries;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto w = std::make_unique<ScriptedWire>();
			wire = w.get();
			return std::unique_ptr<con::IConnection>(std::move(w));
		};
		client = std::make_unique<Client>(name.c_str(), password, f.game.idef(),
				f.game.ndef(), std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	}
	~AuthClient() { client->Stop(); }

	ScriptedWire *wire = nullptr;
	std::unique_ptr<Client> client;
};

std::string read_str16(const std::string &payload, size_t &pos)
{
	const size_t len = ((u8)payload.at(pos) << 8) | (u8)payload.at(pos + 1);
	std::string s = payload.substr(pos + 2, len);
	pos += 2 + len;
	return s;
}

using SrpFields = std::vector<std::pair<std::string, std::string>>;

// The independent server, run once over a batch of logins: one output line
// for each.
class Srp6aReference
{
public:
	std::vector<std::string> run(const std::string &mode, const std::vector<SrpFields> &logins)
	{
		std::string json = "[";
		for (size_t l = 0; l < logins.size(); l++) {
			json += l ? ", {" : "{";
			for (size_t i = 0; i < logins[l].size(); i++)
				json += (i ? ", \"" : "\"") + logins[l][i].first + "\": \"" +
						hex_encode(logins[l][i].second) + "\"";
			json += "}";
		}
		json += "]";
		m_dir.write("logins.json", json);
		const ProcessResult r = run_process(python3_path(),
				{source_dir() + "/tests/client/core/srp6a_check.py", mode,
						m_dir.file("logins.json")});
		last_exit = r.exited ? r.exit_status : -1;
		last_err = r.err;
		std::vector<std::string> lines;
		std::string line;
		for (char c : r.out) {
			if (c == '\n') {
				lines.push_back(line);
				line.clear();
			} else {
				line += c;
			}
		}
		return lines;
	}
	int last_exit = -1;
	std::string last_err;

private:
	TempDir m_dir;
};

const std::string k_salt = unhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const std::string k_secret_b = unhex(
		"1122334455667788990011223344556677889900112233445566778899001122");

struct LoginCase
{
	const char *what;
	std::string name;
	std::string typed_password;
	AuthMechanism mech;
	// What the server's verifier was made from; the typed one when empty.
	std::optional<std::string> server_password;
};

// One client's side of a login, up to the proof.
struct LoginRun
{
	LoginRun(ClientFixture &f, const LoginCase &c) : a(f, c.name, c.typed_password)
	{
		a.client->startAuth(c.mech);
		const auto sent = a.wire->sentOf(TOSERVER_SRP_BYTES_A);
		if (sent.size() != 1)
			return;
		size_t pos = 0;
		A = read_str16(sent[0].payload, pos);
		based_on = (u8)sent[0].payload.at(pos);
		// The legacy mechanism proves the legacy hash of the name as typed.
		const std::string pw = c.server_password.value_or(c.typed_password);
		secret = c.mech == AUTH_MECHANISM_LEGACY_PASSWORD ? translate_password(c.name, pw)
														  : pw;
		fields = {{"name", c.name}, {"password", secret}, {"salt", k_salt},
				{"b", k_secret_b}};
	}
	// M for the server's B, or empty.
	std::string prove(const std::string &B)
	{
		unsigned char *bytes_M = nullptr;
		size_t len_M = 0;
		srp_user_process_challenge((SRPUser *)a.client->getAuthData(),
				(const unsigned char *)k_salt.data(), k_salt.size(),
				(const unsigned char *)B.data(), B.size(), &bytes_M, &len_M);
		return bytes_M ? std::string((const char *)bytes_M, len_M) : "";
	}

	AuthClient a;
	std::string A, secret;
	int based_on = -1;
	SrpFields fields;
};

// Every login of the table through the reference: the verdict of each.
std::vector<std::string> check_logins(ClientFixture &f, const std::vector<LoginCase> &cases)
{
	std::vector<std::unique_ptr<LoginRun>> runs;
	std::vector<SrpFields> challenges;
	for (const LoginCase &c : cases) {
		runs.push_back(std::make_unique<LoginRun>(f, c));
		challenges.push_back(runs.back()->fields);
	}
	Srp6aReference ref;
	const auto answers = ref.run("challenge", challenges);
	EXPECT_EQ(answers.size(), cases.size()) << ref.last_err;
	if (answers.size() != cases.size())
		return {};
	std::vector<SrpFields> proofs;
	for (size_t i = 0; i < cases.size(); i++) {
		LoginRun &run = *runs[i];
		const std::string v = unhex(answers[i].substr(0, answers[i].find(' ')));
		const std::string B = unhex(answers[i].substr(answers[i].find(' ') + 1));
		// What a server stores at registration matches the reference.
		EXPECT_EQ(generate_srp_verifier(cases[i].name, run.secret, k_salt), v)
				<< cases[i].what;
		EXPECT_EQ(run.based_on, cases[i].mech == AUTH_MECHANISM_SRP ? 1 : 0)
				<< cases[i].what;
		SrpFields f = run.fields;
		f.push_back({"A", run.A});
		f.push_back({"M", run.prove(B)});
		proofs.push_back(f);
	}
	auto verdicts = ref.run("verify", proofs);
	EXPECT_EQ(verdicts.size(), cases.size()) << ref.last_err;
	verdicts.resize(cases.size());
	return verdicts;
}

} // namespace

TEST(ClientAuth, MechanismFromTheOfferedSet)
{
	struct OfferCase
	{
		u32 offered;
		AuthMechanism chosen;
	} cases[] = {
		{7, AUTH_MECHANISM_SRP},
		{5, AUTH_MECHANISM_FIRST_SRP},
		{1, AUTH_MECHANISM_LEGACY_PASSWORD},
		{0, AUTH_MECHANISM_NONE},
		{8, AUTH_MECHANISM_NONE},
		{6, AUTH_MECHANISM_SRP},
		{0xFFFFFFF8u, AUTH_MECHANISM_NONE},
		{0xFFFFFFF9u, AUTH_MECHANISM_LEGACY_PASSWORD},
		{0xFFFFFFFFu, AUTH_MECHANISM_SRP},
	};
	for (const OfferCase &c : cases)
		EXPECT_EQ(Client::choseAuthMech(c.offered), c.chosen) << c.offered;
}

TEST(ClientAuth, LoginProofsCheckedByAnIndependentServer)
{
	const std::vector<LoginCase> cases = {
		{"plain name", "alice", "correct horse", AUTH_MECHANISM_SRP, {}},
		{"upper-case name: lower-cased for the verifier only", "AliceB", "pw",
				AUTH_MECHANISM_SRP, {}},
		{"bytes of 0x80 and above stay as they are", "J\xC3\x96rG\xC3\xA9", "pw",
				AUTH_MECHANISM_SRP, {}},
		{"empty password", "bob", "", AUTH_MECHANISM_SRP, {}},
		{"legacy hash of the name as typed", "CarolX", "secret",
				AUTH_MECHANISM_LEGACY_PASSWORD, {}},
		{"password of 65535 bytes", "dave", std::string(65535, 'p'), AUTH_MECHANISM_SRP, {}},
		{"password of 70000 bytes", "dave", std::string(70000, 'q'), AUTH_MECHANISM_SRP, {}},
		// The reference must tell a wrong password from a right one, or
		// the cases above prove nothing.
		{"wrong password", "erin", "wrong", AUTH_MECHANISM_SRP, "right"},
	};
	ClientFixture f;
	const std::vector<std::string> verdicts = check_logins(f, cases);
	ASSERT_EQ(verdicts.size(), cases.size());
	for (size_t i = 0; i < cases.size(); i++) {
		SCOPED_TRACE(cases[i].what);
		if (cases[i].server_password)
			EXPECT_EQ(verdicts[i].rfind("M differs", 0), 0u) << verdicts[i];
		else
			EXPECT_EQ(verdicts[i], "ok");
	}
}

TEST(ClientAuth, RegistrationSendsSaltVerifierAndTheEmptyFlag)
{
	struct RegisterCase
	{
		std::string name, password;
		u8 empty_flag;
	} cases[] = {{"Newcomer", "", 1}, {"Newcomer", "fresh", 0}};
	ClientFixture f;
	std::vector<SrpFields> registrations;
	std::vector<std::string> verifiers;
	for (const RegisterCase &c : cases) {
		SCOPED_TRACE(c.password);
		AuthClient a(f, c.name, c.password);
		a.client->startAuth(AUTH_MECHANISM_FIRST_SRP);
		const auto sent = a.wire->sentOf(TOSERVER_FIRST_SRP);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_TRUE(a.wire->sentOf(TOSERVER_SRP_BYTES_A).empty());
		size_t pos = 0;
		const std::string salt = read_str16(sent[0].payload, pos);
		verifiers.push_back(read_str16(sent[0].payload, pos));
		ASSERT_EQ(pos + 1, sent[0].payload.size());
		EXPECT_EQ((u8)sent[0].payload[pos], c.empty_flag);
		EXPECT_EQ(salt.size(), 16u);
		EXPECT_EQ(a.client->getAuthData(), nullptr);
		registrations.push_back({{"name", c.name}, {"password", c.password}, {"salt", salt},
				{"b", k_secret_b}});
	}
	// The verifier a server would store is the one its own formulas give.
	Srp6aReference ref;
	const auto answers = ref.run("challenge", registrations);
	ASSERT_EQ(answers.size(), verifiers.size()) << ref.last_err;
	for (size_t i = 0; i < answers.size(); i++)
		EXPECT_EQ(hex_encode(verifiers[i]), answers[i].substr(0, answers[i].find(' ')));
}

TEST(ClientAuth, HelloStartsTheChosenExchange)
{
	ClientFixture f;
	AuthClient a(f, "alice", "pw");
	// Serialisation 29, compression 0, protocol 46, mechanisms, no name.
	const std::string raw = bytes({0, TOCLIENT_HELLO, 29, 0, 0, 0, 46, 0, 0, 0, 2 | 8, 0, 0});
	NetworkPacket hello;
	hello.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	a.client->handleCommand_Hello(&hello);
	EXPECT_EQ(a.client->getServerSerVer(), 29);
	EXPECT_EQ(a.client->getProtoVersion(), 46);
	EXPECT_EQ(a.client->getChosenAuthMech(), AUTH_MECHANISM_SRP);
	EXPECT_EQ(a.wire->sentOf(TOSERVER_SRP_BYTES_A).size(), 1u);
	EXPECT_NE(a.client->getAuthData(), nullptr);
	// A repeated greeting does not start a second exchange.
	NetworkPacket again;
	again.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	a.client->handleCommand_Hello(&again);
	EXPECT_EQ(a.wire->sentOf(TOSERVER_SRP_BYTES_A).size(), 1u);
	a.client->deleteAuthData();
	EXPECT_EQ(a.client->getAuthData(), nullptr);
	EXPECT_EQ(a.client->getChosenAuthMech(), AUTH_MECHANISM_NONE);
}

TEST(ClientAuth, PasswordChangeReauthenticatesWithTheOldPassword)
{
	ClientFixture f;
	AuthClient a(f, "alice", "first");
	// No re-authentication mechanism allowed: nothing starts.
	a.client->sendChangePassword("first", "second");
	EXPECT_TRUE(a.wire->sent.empty() ||
			a.wire->sentOf(TOSERVER_SRP_BYTES_A).empty());

	a.client->setSudoAuthMethods(AUTH_MECHANISM_SRP);
	a.client->sendChangePassword("first", "second");
	EXPECT_EQ(a.client->getPassword(), "first");
	EXPECT_EQ(a.client->getNewPassword(), "second");
	const auto sent = a.wire->sentOf(TOSERVER_SRP_BYTES_A);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ((u8)sent[0].payload.back(), 1);
	EXPECT_NE(a.client->getAuthData(), nullptr);
}
