// The client's half of the login and of the password change: the server's
// greeting, the SRP challenge, the acceptance, the refusals and the two
// answers to a re-authentication.
#include "client/core/client.h"

#include <sstream>

#include "base/crypto/srp.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"

namespace
{

// The protocol range this client asks for in its first message; a server
// answering outside it cannot be understood.
constexpr u16 k_login_min_proto = 37;
constexpr u16 k_login_max_proto = 54;
// Versions from here on are map formats this client cannot read.
constexpr u8 k_login_unsupported_ser_ver = 30;
// The 2048-bit group: a public value longer than the modulus is not one, and
// a salt of this size is far beyond what any server makes.
constexpr size_t k_login_srp_max_bytes = 256;

// Indexed by the refusal code; code 10 is the server's own text.
const char *const k_access_denied_texts[] = {
	"Invalid password",
	"Your client sent something the server didn't expect.  Try reconnecting or updating "
	"your client.",
	"The server is running in singleplayer mode.  You cannot connect.",
	"Your client's version is not supported.\nPlease contact the server administrator.",
	"Player name contains disallowed characters",
	"Player name not allowed",
	"Too many users",
	"Empty passwords are disallowed.  Set a password and try again.",
	"Another client is connected with this name.  If your client closed unexpectedly, try "
	"again in a minute.",
	"Internal server error",
	"",
	"Server shutting down",
	"The server has experienced an internal error.  You will now be disconnected.",
};
constexpr u8 k_access_denied_custom_code = 10;
constexpr u8 k_access_denied_too_many_users = 6;

} // namespace

std::string Client::accessDeniedText(u8 code)
{
	if (code >= sizeof(k_access_denied_texts) / sizeof(k_access_denied_texts[0]))
		return strgettext("Unknown disconnect reason.");
	if (code == k_access_denied_custom_code)
		return "";
	return strgettext(k_access_denied_texts[code]);
}

void Client::refuseLogin(const std::string &reason)
{
	deleteAuthData();
	m_chosen_auth_mech = AUTH_MECHANISM_NONE;
	m_access_denied = true;
	m_access_denied_reason = reason;
	errorstream << "Client: login ended: " << reason << std::endl;
	m_con->Disconnect();
}

void Client::handleCommand_Hello(NetworkPacket *pkt)
{
	if (pkt->getSize() == 0)
		return;
	u8 ser_ver = 0;
	u16 unused_compression = 0;
	u16 proto_ver = 0;
	u32 auth_mechs = 0;
	*pkt >> ser_ver >> unused_compression >> proto_ver >> auth_mechs;
	const AuthMechanism chosen = choseAuthMech(auth_mechs);
	infostream << "Client: TOCLIENT_HELLO received with serialization_ver=" << (u32)ser_ver
			<< ", auth_mechs=" << auth_mechs << ", proto_ver=" << proto_ver
			<< ". Doing auth with mech " << (u32)chosen << std::endl;

	// One exchange per login: a repeated greeting would hash a legacy
	// password a second time and restart what the server already answers.
	if (m_state != LC_Created || getChosenAuthMech() != AUTH_MECHANISM_NONE) {
		errorstream << "Client: TOCLIENT_HELLO while auth was already going on"
				"(chosen_mech=" << m_chosen_auth_mech << "); ignored" << std::endl;
		return;
	}
	// Waiting on after a greeting we cannot use would only end in a
	// time-out that names the wrong cause.
	if (ser_ver >= k_login_unsupported_ser_ver) {
		warningstream << "Client: TOCLIENT_HELLO: Server sent unsupported "
				"serialization_ver=" << (u32)ser_ver << std::endl;
		refuseLogin("The server sent an unsupported serialization version " +
				std::to_string(ser_ver));
		return;
	}
	if (proto_ver < k_login_min_proto || proto_ver > k_login_max_proto) {
		refuseLogin("The server speaks protocol version " + std::to_string(proto_ver) +
				"; this client speaks " + std::to_string(k_login_min_proto) +
				" to " + std::to_string(k_login_max_proto));
		return;
	}
	setServerVersions(ser_ver, proto_ver);

	if (chosen == AUTH_MECHANISM_NONE) {
		refuseLogin("Unknown");
		return;
	}
	const ELoginRegister mode = chosen == AUTH_MECHANISM_FIRST_SRP ?
			ELoginRegister_Register : ELoginRegister_Login;
	if (m_allow_login_or_register != ELoginRegister_Any &&
			m_allow_login_or_register != mode) {
		refuseLogin(m_allow_login_or_register == ELoginRegister_Login ?
				strgettext("Name is not registered. To create an account on this "
						"server, click 'Register'") :
				strgettext("Name is taken. Please choose another name"));
		return;
	}
	startAuth(chosen);
}

void Client::handleCommand_SrpBytesSandB(NetworkPacket *pkt)
{
	if (m_chosen_auth_mech != AUTH_MECHANISM_SRP &&
			m_chosen_auth_mech != AUTH_MECHANISM_LEGACY_PASSWORD) {
		errorstream << "Client: Received SRP S_B login message, but wasn't supposed to "
				"(chosen_mech=" << m_chosen_auth_mech << ")." << std::endl;
		return;
	}
	std::string s, B;
	*pkt >> s >> B;
	infostream << "Client: Received TOCLIENT_SRP_BYTES_S_B." << std::endl;

	unsigned char *bytes_M = nullptr;
	size_t len_M = 0;
	if (!s.empty() && !B.empty() && s.size() <= k_login_srp_max_bytes &&
			B.size() <= k_login_srp_max_bytes && m_auth_data) {
		srp_user_process_challenge((SRPUser *)m_auth_data,
				(const unsigned char *)s.data(), s.size(),
				(const unsigned char *)B.data(), B.size(), &bytes_M, &len_M);
	}
	// Staying silent would leave the login hanging until the transport
	// gives up, blaming the network instead of the server's answer.
	if (!bytes_M) {
		errorstream << "Client: SRP-6a S_B safety check violation!" << std::endl;
		refuseLogin("SRP safety check failed");
		return;
	}
	sendSrpBytesM(std::string((const char *)bytes_M, len_M));
}

void Client::handleCommand_AuthAccept(NetworkPacket *pkt)
{
	deleteAuthData();
	v3f unused_playerpos;
	*pkt >> unused_playerpos >> m_map_seed >> m_recommended_send_interval >>
			m_sudo_auth_methods;
	infostream << "Client: received map seed: " << m_map_seed << std::endl;
	infostream << "Client: received recommended send interval "
			<< m_recommended_send_interval << std::endl;
	sendInit2(gettext_get_lang_code());
	setState(LC_Init);
	if (!m_local_server) {
		std::ostringstream address;
		m_con->GetPeerAddress(PEER_ID_SERVER).print(address);
		actionstream << "Connected to " << m_address_name << " (" << address.str()
				<< ")" << std::endl;
	}
}

void Client::handleCommand_AcceptSudoMode(NetworkPacket *pkt)
{
	deleteAuthData();
	m_password = m_new_password;
	verbosestream << "Client: Received TOCLIENT_ACCEPT_SUDO_MODE." << std::endl;
	startAuth(AUTH_MECHANISM_FIRST_SRP);
	m_chosen_auth_mech = AUTH_MECHANISM_NONE;
}

void Client::handleCommand_DenySudoMode(NetworkPacket *pkt)
{
	pushToChatQueue(std::make_unique<ChatMessage>(CHATMESSAGE_TYPE_SYSTEM,
			L"Password change denied. Password NOT changed.", L"",
			m_wall_seconds()));
	deleteAuthData();
}

void Client::handleCommand_AccessDenied(NetworkPacket *pkt)
{
	m_access_denied = true;
	if (pkt->getCommand() != TOCLIENT_ACCESS_DENIED) {
		if (pkt->getSize() < 2)
			return;
		std::wstring wide_reason;
		*pkt >> wide_reason;
		m_access_denied_reason = wide_to_utf8(wide_reason);
		return;
	}
	if (pkt->getSize() == 0)
		return;
	u8 code = 0;
	*pkt >> code;
	bool reconnect = false;
	if (pkt->getRemainingBytes() > 0)
		*pkt >> m_access_denied_reason;
	if (pkt->getRemainingBytes() > 0) {
		u8 reconnect_byte = 0;
		*pkt >> reconnect_byte;
		reconnect = reconnect_byte & 1;
	}
	if (m_access_denied_reason.empty())
		m_access_denied_reason = accessDeniedText(code);
	m_access_denied_reconnect = code == k_access_denied_too_many_users || reconnect;
}
