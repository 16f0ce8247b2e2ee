// The start of a login or registration, and the re-authentication before a
// password change. The server's answers are the login handlers' part.
#include "client/core/client.h"

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"
#include "base/system/debug.h"
#include "base/system/log.h"

namespace
{

// ASCII letters only: a name with bytes of 0x80 and above keeps them, so
// every client lower-cases a name the same way whatever its locale.
std::string ascii_lower_name(const std::string &name)
{
	std::string out = name;
	for (char &c : out)
		if (c >= 'A' && c <= 'Z')
			c = (char)(c - 'A' + 'a');
	return out;
}

} // namespace

AuthMechanism Client::choseAuthMech(u32 mechs)
{
	if (mechs & AUTH_MECHANISM_SRP)
		return AUTH_MECHANISM_SRP;
	if (mechs & AUTH_MECHANISM_FIRST_SRP)
		return AUTH_MECHANISM_FIRST_SRP;
	if (mechs & AUTH_MECHANISM_LEGACY_PASSWORD)
		return AUTH_MECHANISM_LEGACY_PASSWORD;
	return AUTH_MECHANISM_NONE;
}

void Client::startAuth(AuthMechanism chosen_auth_mechanism)
{
	// A new exchange replaces one still under way, and frees its state.
	deleteAuthData();
	m_chosen_auth_mech = chosen_auth_mechanism;
	const std::string playername = m_env.getLocalPlayer()->getName();

	u8 based_on = 0;
	switch (chosen_auth_mechanism) {
	case AUTH_MECHANISM_FIRST_SRP: {
		std::string salt, verifier;
		generate_srp_verifier_and_salt(playername, m_password, &verifier, &salt);
		sendFirstSrp(salt, verifier, m_password.empty());
		return;
	}
	case AUTH_MECHANISM_LEGACY_PASSWORD:
		// The name as typed: that is how the legacy hash was made.
		m_password = translate_password(playername, m_password);
		based_on = 0;
		break;
	case AUTH_MECHANISM_SRP:
		based_on = 1;
		break;
	default:
		return;
	}

	const std::string name_for_verifier = ascii_lower_name(playername);
	SRPUser *user = srp_user_new(SRP_SHA256, SRP_NG_2048, playername.c_str(),
			name_for_verifier.c_str(), (const unsigned char *)m_password.data(),
			m_password.size(), nullptr, nullptr);
	unsigned char *bytes_A = nullptr;
	size_t len_A = 0;
	if (!user || srp_user_start_authentication(user, nullptr, nullptr, 0, &bytes_A, &len_A) !=
			SRP_OK) {
		if (user)
			srp_user_delete(user);
		FATAL_ERROR("Creating local SRP user failed.");
	}
	m_auth_data = user;
	sendSrpBytesA(std::string((const char *)bytes_A, len_A), based_on);
}

void Client::sendChangePassword(const std::string &old_password,
		const std::string &new_password)
{
	if (!m_env.getLocalPlayer())
		return;
	m_password = old_password;
	m_new_password = new_password;
	startAuth(choseAuthMech(m_sudo_auth_methods));
}

void Client::deleteAuthData()
{
	if (m_auth_data) {
		switch (m_chosen_auth_mech) {
		case AUTH_MECHANISM_SRP:
		case AUTH_MECHANISM_LEGACY_PASSWORD:
			srp_user_delete((SRPUser *)m_auth_data);
			break;
		default:
			break;
		}
		m_auth_data = nullptr;
	}
	m_chosen_auth_mech = AUTH_MECHANISM_NONE;
}
