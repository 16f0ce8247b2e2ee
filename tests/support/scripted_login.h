// The user side of the login for the scripted client: the TOSERVER
// messages of the handshake and a join that registers or proves a
// password and walks the client to the game.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"
#include "tests/support/scripted_client.h"

namespace vxtest
{

struct LoginMessages
{
	static std::string u16be(u16 v) { return {(char)(v >> 8), (char)(v & 0xff)}; }
	static std::string str16(const std::string &s) { return u16be((u16)s.size()) + s; }

	static std::string init(const std::string &name, u8 ser_max = 29, u16 proto_min = 37,
			u16 proto_max = 54)
	{
		return std::string(1, (char)ser_max) + u16be(0) + u16be(proto_min) + u16be(proto_max) +
				str16(name);
	}
	static std::string firstSrp(const std::string &salt, const std::string &verifier, bool empty)
	{
		return str16(salt) + str16(verifier) + std::string(1, (char)(empty ? 1 : 0));
	}
	static std::string bytesA(const std::string &a, u8 based_on)
	{
		return str16(a) + std::string(1, (char)based_on);
	}
	static std::string clientReady(bool with_formspec_version = true)
	{
		std::string s = std::string{0, 1, 2, 0} + str16("0.1.2-test");
		if (with_formspec_version)
			s += u16be(7);
		return s;
	}
};

// The waiting side of a scripted login. The message that ended the wait, or
// null when none came in time or the connection is gone (a refused login:
// nothing more can arrive).
inline const ScriptedClient::Received *wait_for(ScriptedClient &client, u16 command,
		int timeout_ms = k_patience.count())
{
	const ScriptedClient::Received *found = nullptr;
	// Short slices: the wait ends soon after the message, which the
	// login benchmark times.
	wait_until([&] {
		for (const auto &m : client.received)
			if (m.command == command)
				return (found = &m) != nullptr;
		if (client.disconnected)
			return true;
		client.receiveFor(5);
		return false;
	}, std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(0));
	return found;
}

// The user side of one SRP exchange: A to send, then M for the server's
// salt and B (the payload of TOCLIENT_SRP_BYTES_S_B). based_on 0 proves
// the legacy hash of the password instead of the password.
class SrpProof
{
public:
	SrpProof(const std::string &name, const std::string &password, u8 based_on = 1)
	{
		std::string lower = name;
		for (char &c : lower)
			if (c >= 'A' && c <= 'Z')
				c = (char)(c - 'A' + 'a');
		const std::string secret =
				based_on == 0 ? translate_password(name, password) : password;
		m_user = srp_user_new(SRP_SHA256, SRP_NG_2048, name.c_str(), lower.c_str(),
				(const unsigned char *)secret.data(), secret.size(), nullptr, nullptr);
		unsigned char *bytes_a = nullptr;
		size_t len_a = 0;
		srp_user_start_authentication(m_user, nullptr, nullptr, 0, &bytes_a, &len_a);
		a = std::string((char *)bytes_a, len_a);
	}
	~SrpProof() { srp_user_delete(m_user); }
	SrpProof(const SrpProof &) = delete;
	SrpProof &operator=(const SrpProof &) = delete;

	// Empty when the payload is cut short.
	std::string answer(const std::string &s_b_payload)
	{
		const std::string &p = s_b_payload;
		if (p.size() < 2)
			return "";
		const size_t len_s = ((u8)p[0] << 8) | (u8)p[1];
		if (p.size() < 4 + len_s)
			return "";
		salt = p.substr(2, len_s);
		const size_t len_b = ((u8)p[2 + len_s] << 8) | (u8)p[3 + len_s];
		b = p.substr(4 + len_s, len_b);
		unsigned char *bytes_m = nullptr;
		size_t len_m = 0;
		srp_user_process_challenge(m_user, (const unsigned char *)salt.data(), salt.size(),
				(const unsigned char *)b.data(), b.size(), &bytes_m, &len_m);
		m = std::string((char *)bytes_m, len_m);
		return m;
	}

	std::string a, salt, b, m;

private:
	SRPUser *m_user;
};

// A wide string as the messages carry it: its length in UTF-16 units, then
// the units, big-endian.
inline std::string utf16be(const std::u16string &s)
{
	std::string out = LoginMessages::u16be((u16)s.size());
	for (char16_t c : s)
		out += LoginMessages::u16be(c);
	return out;
}

// The payloads of one command received so far, waiting for at least
// `count` of them.
inline std::vector<std::string> payloads(ScriptedClient &c, u16 command, size_t count)
{
	std::vector<std::string> out;
	wait_until([&] {
		out.clear();
		for (const auto &m : c.received)
			if (m.command == command)
				out.push_back(m.payload);
		if (out.size() >= count || c.disconnected)
			return true;
		c.receiveFor(20);
		return false;
	}, k_patience, std::chrono::milliseconds(0));
	return out;
}

// The SRP exchange from the user side after the hello: sends A and M.
// False when the server's salt and B never came.
inline bool srp_login(ScriptedClient &client, const std::string &name,
		const std::string &password, u8 based_on = 1)
{
	SrpProof proof(name, password, based_on);
	client.send(0x51, LoginMessages::bytesA(proof.a, based_on));
	const auto *sb = wait_for(client, 0x60);
	if (!sb)
		return false;
	client.send(0x52, LoginMessages::str16(proof.answer(sb->payload)));
	return true;
}

// INIT to CLIENT_READY: registers the password when the server offers
// that, else proves it; fetches every announced medium. False when the
// server refused or stalled.
inline bool join(ScriptedClient &client, const std::string &name, const std::string &password)
{
	client.send(0x02, LoginMessages::init(name));
	const auto *hello = wait_for(client, 0x02);
	if (!hello || hello->payload.size() < 9)
		return false;
	const u32 mechs = ((u8)hello->payload[5] << 24) | ((u8)hello->payload[6] << 16) |
			((u8)hello->payload[7] << 8) | (u8)hello->payload[8];
	if (mechs & 4) {
		std::string verifier, salt;
		generate_srp_verifier_and_salt(name, password, &verifier, &salt);
		client.send(0x50, LoginMessages::firstSrp(salt, verifier, password.empty()));
	} else if (!srp_login(client, name, password, (mechs & 2) ? 1 : 0)) {
		return false;
	}
	if (!wait_for(client, 0x03))
		return false;
	client.send(0x11, LoginMessages::str16(""));
	if (!wait_for(client, 0x3c)) // media announcement
		return false;
	client.send(0x43, LoginMessages::clientReady());
	return wait_for(client, 0x56) != nullptr;
}

} // namespace vxtest
