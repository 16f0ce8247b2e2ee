// The login: a peer's first message, the password exchange (also used to
// re-prove the password before changing it) and the join that follows.
// Passwords never reach the server; the salts, verifiers and proofs it
// handles are never written to a log.
#include <cmath>
#include <set>

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"
#include "base/encoding/base64.h"
#include "base/settings/settings.h"
#include "base/text/string.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/transport/errors.h"
#include "net/transport/transport.h"
#include "server/clients/clientiface.h"
#include "base/chat/chatmessage.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "world/items/itemdef.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

constexpr u8 SERIALIZATION_VERSION_HIGHEST = 29;
constexpr u8 SERIALIZATION_VERSION_LOWEST = 24;
constexpr u16 PROTOCOL_NEWEST = 54;
constexpr u16 PROTOCOL_OLDEST_NEGOTIATED = 37;
constexpr size_t PLAYER_NAME_MAX = 20;
constexpr std::string_view PLAYER_NAME_CHARS =
		"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
constexpr u8 PLAYER_LIST_INIT = 0;

// The throttle's clock: monotonic seconds.
double login_clock_s()
{
	return porting::getTimeMs() / 1000.0;
}

bool is_singleplayer_name(const std::string &name)
{
	if (name.size() != 12)
		return false;
	std::string lower = name;
	for (char &c : lower)
		if (c >= 'A' && c <= 'Z')
			c = (char)(c - 'A' + 'a');
	return lower == "singleplayer";
}

} // namespace

void Server::handleCommand_Init(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	RemoteClient *client = getClient(peer_id, CS_Created);

	Address address;
	try {
		address = m_con->GetPeerAddress(peer_id);
	} catch (const con::PeerNotFoundException &) {
		infostream << "Server: peer " << peer_id << " not found during INIT?!" << std::endl;
		return;
	}
	const std::string addr_s = address.serializeString();

	if (client->getState() > CS_Created) {
		verbosestream << "Server: Ignoring multiple TOSERVER_INITs from " << addr_s
				<< " (peer_id=" << peer_id << ")" << std::endl;
		return;
	}
	client->setAddress(address);
	verbosestream << "Server: Got TOSERVER_INIT from " << addr_s << " (peer_id=" << peer_id
			<< ")" << std::endl;

	if (denyIfBanned(peer_id))
		return;

	u8 ser_max;
	u16 compression, proto_min, proto_max;
	std::string name;
	*pkt >> ser_max >> compression >> proto_min >> proto_max >> name;
	(void)compression;

	const u8 depl_ser = std::min(ser_max, SERIALIZATION_VERSION_HIGHEST);
	if (ser_max < SERIALIZATION_VERSION_LOWEST) {
		actionstream << "Server: A mismatched client tried to connect from " << addr_s
				<< " ser_fmt_max=" << (int)depl_ser << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_WRONG_VERSION);
		return;
	}
	client->setPendingSerializationVersion(depl_ser);

	u16 proto = 0;
	if (proto_max >= PROTOCOL_OLDEST_NEGOTIATED || proto_min <= PROTOCOL_NEWEST)
		proto = std::min(proto_max, PROTOCOL_NEWEST);
	verbosestream << "Server: " << addr_s << ": Protocol version: min: " << proto_min
			<< ", max: " << proto_max << ", chosen: " << proto << std::endl;
	client->net_proto_version = proto;
	if (proto < getProtocolVersionMin()) {
		actionstream << "Server: A mismatched client tried to connect from " << addr_s
				<< " proto_max=" << proto_max << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_WRONG_VERSION);
		return;
	}

	if (name.empty() || name.size() > PLAYER_NAME_MAX) {
		actionstream << "Server: Player with " << (name.empty() ? "an empty" : "a too long")
				<< " name tried to connect from " << addr_s << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_WRONG_NAME);
		return;
	}
	if (name.find_first_not_of(PLAYER_NAME_CHARS) != std::string::npos) {
		actionstream << "Server: Player with an invalid name tried to connect from " << addr_s
				<< std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_WRONG_CHARS_IN_NAME);
		return;
	}

	if (m_simple_singleplayer_mode) {
		// The local player logs in with any proof in this mode, so only
		// this machine may reach it.
		bool other_client = !address.isLocalhost();
		for (session_t id : m_clients->getClientIDs(CS_HelloSent))
			if (id != peer_id)
				other_client = true;
		if (other_client) {
			infostream << "Server: Not allowing another client (" << addr_s
					<< ") to connect in simple singleplayer mode" << std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_SINGLEPLAYER);
			return;
		}
	} else if (is_singleplayer_name(name)) {
		actionstream << "Server: Player with the name \"singleplayer\" tried to connect from "
				<< addr_s << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_WRONG_NAME);
		return;
	}

	RemotePlayer *existing = m_env ? m_env->getPlayer(name, true) : nullptr;
	if (existing && existing->getPeerId() != PEER_ID_INEXISTENT) {
		actionstream << "Server: Player with name \"" << name
				<< "\" tried to connect, but player with same name is already connected"
				<< std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_ALREADY_CONNECTED);
		return;
	}
	client->setName(name);

	std::string reason;
	if (m_script && m_script->on_prejoinplayer(name, addr_s, &reason)) {
		actionstream << "Server: Player with the name \"" << name << "\" tried to connect from "
				<< addr_s << " but was disallowed for the following reason: " << reason
				<< std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_CUSTOM_STRING, reason);
		return;
	}
	infostream << "Server: New connection: \"" << name << "\" from " << addr_s
			<< " (peer_id=" << peer_id << ")" << std::endl;

	if (checkUserLimit(name, addr_s)) {
		actionstream << "Server: " << name << " tried to join from " << addr_s
				<< ", but the user limit was reached." << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_TOO_MANY_USERS);
		return;
	}

	if (!m_script || !m_script->hasAuthHandler()) {
		errorstream << "Server: no authentication handler; the login is refused" << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_SERVER_FAIL);
		return;
	}
	u32 mechs = AUTH_MECHANISM_NONE;
	client->chosen_mech = AUTH_MECHANISM_NONE;
	std::string stored;
	if (m_script->getAuth(name, &stored, nullptr)) {
		const std::vector<std::string> parts = str_split(stored, '#');
		if (parts.size() == 4) {
			if (parts[1] != "1") {
				actionstream << "User " << name << " tried to log in, but password field"
						<< " was invalid (unknown mechcode)." << std::endl;
				DenyAccess(peer_id, SERVER_ACCESSDENIED_SERVER_FAIL);
				return;
			}
			mechs |= AUTH_MECHANISM_SRP;
		} else if (base64_is_valid(stored)) {
			mechs |= AUTH_MECHANISM_LEGACY_PASSWORD;
		} else {
			actionstream << "User " << name << " tried to log in, but password field"
					<< " was invalid (invalid base64)." << std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_SERVER_FAIL);
			return;
		}
		client->enc_pwd = stored;
	} else if (m_simple_singleplayer_mode) {
		mechs |= AUTH_MECHANISM_FIRST_SRP;
	} else if (const std::string default_pw =
					   g_settings->exists("default_password") ? g_settings->get("default_password") : "";
			!default_pw.empty()) {
		client->enc_pwd = get_encoded_srp_verifier(name, default_pw);
		mechs |= AUTH_MECHANISM_SRP;
		client->create_player_on_auth_success = true;
	} else {
		mechs |= AUTH_MECHANISM_FIRST_SRP;
	}

	verbosestream << "Sending TOCLIENT_HELLO with auth method field: " << mechs << std::endl;
	NetworkPacket hello(TOCLIENT_HELLO, 1 + 2 + 2 + 4 + 2, peer_id);
	hello << depl_ser << (u16)0 << proto << mechs << std::string_view();
	m_clients->send(peer_id, &hello);
	client->allowed_auth_mechs = mechs;
	m_clients->event(peer_id, CSE_ServerHello);
}

void Server::handleCommand_FirstSrp(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	RemoteClient *client = getClient(peer_id, CS_Invalid);
	const ClientState state = client->getState();
	const std::string name = client->getName();
	const std::string addr_s = client->getAddress().serializeString();

	std::string salt, verifier;
	u8 empty_flag;
	*pkt >> salt >> verifier >> empty_flag;
	const bool is_empty = empty_flag == 1;
	verbosestream << "Server: Got TOSERVER_FIRST_SRP from " << addr_s
			<< ", with is_empty=" << (is_empty ? 1 : 0) << std::endl;

	const bool empty_disallowed = !m_simple_singleplayer_mode && is_empty &&
			g_settings->exists("disallow_empty_password") &&
			is_yes(g_settings->get("disallow_empty_password"));

	if (state == CS_HelloSent) {
		if (!(client->allowed_auth_mechs & AUTH_MECHANISM_FIRST_SRP)) {
			actionstream << "Server: Client from " << addr_s
					<< " tried to set password without being "
					<< "authenticated, or the username being new." << std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_UNEXPECTED_DATA);
			return;
		}
		if (empty_disallowed) {
			actionstream << "Server: " << name << " supplied empty password from " << addr_s
					<< std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_EMPTY_PASSWORD);
			return;
		}
		const std::string encoded = encode_srp_verifier(verifier, salt);
		if (m_script->getAuth(name, nullptr, nullptr)) {
			actionstream << "Server: Client from " << addr_s << " tried to register " << name
					<< " a second time." << std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_ALREADY_CONNECTED);
			return;
		}
		m_script->createAuth(name, encoded);
		client->setEncryptedPassword(encoded);
		m_script->on_authplayer(name, addr_s, true);
		acceptAuth(peer_id, false);
		return;
	}
	if (state == CS_SudoMode) {
		m_clients->event(peer_id, CSE_SudoLeave);
		if (empty_disallowed) {
			actionstream << "Server: " << name << " supplied empty password" << std::endl;
			SendChatMessage(peer_id, ChatMessage(CHATMESSAGE_TYPE_SYSTEM,
					L"Changing to an empty password is not allowed.", L"",
					porting::getTimeS()));
			return;
		}
		const std::string encoded = encode_srp_verifier(verifier, salt);
		if (m_script->setPassword(name, encoded)) {
			actionstream << name << " changes password" << std::endl;
			SendChatMessage(peer_id, ChatMessage(CHATMESSAGE_TYPE_SYSTEM,
					L"Password change successful.", L"", porting::getTimeS()));
			client->setEncryptedPassword(encoded);
		} else {
			actionstream << name << " tries to change password but it fails" << std::endl;
			SendChatMessage(peer_id, ChatMessage(CHATMESSAGE_TYPE_SYSTEM,
					L"Password change failed or unavailable.", L"", porting::getTimeS()));
		}
		return;
	}
	infostream << "Server: Ignoring TOSERVER_FIRST_SRP from " << addr_s << ": "
			<< "Client has wrong state " << (int)state << "." << std::endl;
}

void Server::handleCommand_SrpBytesA(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	RemoteClient *client = getClient(peer_id, CS_Invalid);
	const ClientState state = client->getState();
	const std::string addr_s = client->getAddress().serializeString();
	if (state != CS_HelloSent && state != CS_Active) {
		actionstream << "Server: got SRP _A packet in wrong state " << (int)state << " from "
				<< addr_s << ". Ignoring." << std::endl;
		return;
	}
	const bool sudo = state == CS_Active;
	auto refuse = [&](AccessDeniedCode code) {
		if (sudo) {
			NetworkPacket deny(TOCLIENT_DENY_SUDO_MODE, 0, peer_id);
			m_clients->send(peer_id, &deny);
		} else {
			DenyAccess(peer_id, code);
		}
	};
	if (client->chosen_mech != AUTH_MECHANISM_NONE) {
		actionstream << "Server: got SRP _A packet, while auth is already going on with mech "
				<< client->chosen_mech << " from " << addr_s << " (wantSudo=" << sudo
				<< "). Ignoring." << std::endl;
		refuse(SERVER_ACCESSDENIED_UNEXPECTED_DATA);
		return;
	}

	std::string bytes_a;
	u8 based_on;
	*pkt >> bytes_a >> based_on;
	infostream << "Server: TOSERVER_SRP_BYTES_A received with "
			<< "based_on=" << (int)based_on << " and len_A=" << bytes_a.size() << std::endl;

	const u32 mech = based_on == 0 ? AUTH_MECHANISM_LEGACY_PASSWORD : AUTH_MECHANISM_SRP;
	const std::string &name = client->getName();
	// Refused before the proof is even looked at, so a guesser learns
	// nothing from a try made too soon.
	if (!sudo) {
		const double wait = m_login_throttle.waitBefore(addr_s, name, login_clock_s());
		if (wait > 0.0) {
			verbosestream << "Server: login of " << name << " from " << addr_s
					<< " refused for " << wait << " s after failed logins" << std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_CUSTOM_STRING,
					"Too many failed logins. Try again in " +
							std::to_string((int)std::ceil(wait)) + " seconds.");
			return;
		}
	}
	if (!(client->allowed_auth_mechs & mech)) {
		if (sudo)
			actionstream << "Server: Player \"" << name << "\" from " << addr_s
					<< " tried to change password using unallowed mech " << mech << std::endl;
		else
			actionstream << "Server: Client tried to authenticate from " << addr_s
					<< " using unallowed mech " << mech << std::endl;
		refuse(SERVER_ACCESSDENIED_UNEXPECTED_DATA);
		return;
	}
	client->chosen_mech = mech;

	std::string verifier, salt;
	if (mech == AUTH_MECHANISM_SRP) {
		if (!decode_srp_verifier_and_salt(client->enc_pwd, &verifier, &salt)) {
			actionstream << "Server: User " << name << " tried to log in, but srp verifier"
					<< " field was invalid (most likely invalid base64)." << std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_SERVER_FAIL);
			return;
		}
	} else {
		generate_srp_verifier_and_salt(name, client->enc_pwd, &verifier, &salt);
	}

	unsigned char *bytes_b = nullptr;
	size_t len_b = 0;
	client->auth_data = srp_verifier_new(SRP_SHA256, SRP_NG_2048, name.c_str(),
			(const unsigned char *)salt.data(), salt.size(),
			(const unsigned char *)verifier.data(), verifier.size(),
			(const unsigned char *)bytes_a.data(), bytes_a.size(), nullptr, 0, &bytes_b, &len_b,
			nullptr, nullptr);
	if (!bytes_b) {
		actionstream << "Server: User " << name
				<< " tried to log in, SRP-6a safety check violated in _A handler." << std::endl;
		if (sudo) {
			refuse(SERVER_ACCESSDENIED_UNEXPECTED_DATA);
			client->resetChosenMech();
		} else {
			DenyAccess(peer_id, SERVER_ACCESSDENIED_UNEXPECTED_DATA);
		}
		return;
	}
	NetworkPacket answer(TOCLIENT_SRP_BYTES_S_B, 4 + salt.size() + len_b, peer_id);
	answer << std::string_view(salt) << std::string_view((const char *)bytes_b, len_b);
	m_clients->send(peer_id, &answer);
}

void Server::handleCommand_SrpBytesM(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	RemoteClient *client = getClient(peer_id, CS_Invalid);
	const ClientState state = client->getState();
	const std::string name = client->getName();
	const std::string addr_s = client->getAddress().serializeString();
	verbosestream << "Server: Received TOSERVER_SRP_BYTES_M." << std::endl;
	if (state != CS_HelloSent && state != CS_Active) {
		warningstream << "Server: got SRP_M packet in wrong state " << (int)state << " from "
				<< addr_s << ". Ignoring." << std::endl;
		return;
	}
	const bool sudo = state == CS_Active;
	auto deny_sudo = [&] {
		NetworkPacket deny(TOCLIENT_DENY_SUDO_MODE, 0, peer_id);
		m_clients->send(peer_id, &deny);
	};
	if (client->chosen_mech != AUTH_MECHANISM_SRP &&
			client->chosen_mech != AUTH_MECHANISM_LEGACY_PASSWORD) {
		warningstream << "Server: got SRP_M packet, while auth is going on with mech "
				<< client->chosen_mech << " from " << addr_s << " (wantSudo=" << sudo
				<< "). Denying." << std::endl;
		if (sudo)
			deny_sudo();
		else
			DenyAccess(peer_id, SERVER_ACCESSDENIED_UNEXPECTED_DATA);
		return;
	}

	std::string bytes_m;
	*pkt >> bytes_m;
	if (!client->auth_data ||
			bytes_m.size() != srp_verifier_get_session_key_length(client->auth_data)) {
		actionstream << "Server: User " << name << " at " << addr_s
				<< " sent bytes_M with invalid length " << bytes_m.size() << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_UNEXPECTED_DATA);
		return;
	}
	unsigned char *bytes_hamk = nullptr;
	srp_verifier_verify_session(
			client->auth_data, (const unsigned char *)bytes_m.data(), &bytes_hamk);
	const bool accepted =
			bytes_hamk || (m_simple_singleplayer_mode && is_singleplayer_name(name));
	if (!accepted) {
		if (sudo) {
			actionstream << "Server: User " << name << " at " << addr_s
					<< " tried to change their password, but supplied wrong"
					<< " (SRP) password for authentication." << std::endl;
			deny_sudo();
			client->resetChosenMech();
			return;
		}
		actionstream << "Server: User " << name << " at " << addr_s
				<< " supplied wrong password (auth mechanism: SRP)." << std::endl;
		if (m_login_throttle.recordFailure(addr_s, name, login_clock_s())) {
			actionstream << "Server: repeated failed logins for " << name << " from "
					<< addr_s << ": further tries from there and for that account "
					<< "now wait longer after each failure" << std::endl;
		}
		m_script->on_authplayer(name, addr_s, false);
		DenyAccess(peer_id, SERVER_ACCESSDENIED_WRONG_PASSWORD);
		return;
	}

	if (client->create_player_on_auth_success) {
		m_script->createAuth(name, client->enc_pwd);
		if (!m_script->getAuth(name, nullptr, nullptr)) {
			errorstream << "Server: " << name
					<< " cannot be authenticated (auth handler does not work?)" << std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_SERVER_FAIL);
			return;
		}
		client->create_player_on_auth_success = false;
	}
	// The exchange is over: its verifier state goes, and a later sudo
	// request may start a new one.
	client->resetChosenMech();
	if (!sudo)
		m_login_throttle.recordSuccess(addr_s, name);
	m_script->on_authplayer(name, addr_s, true);
	acceptAuth(peer_id, sudo);
}

void Server::handleCommand_Init2(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	verbosestream << "Server: Got TOSERVER_INIT2 from " << peer_id << std::endl;
	RemoteClient *client = m_clients->getClientNoEx(peer_id, CS_Invalid);
	if (!client || client->getState() != CS_AwaitingInit2) {
		actionstream << "Server: Ignoring TOSERVER_INIT2 in wrong state from " << peer_id
				<< std::endl;
		return;
	}
	// Read first: a cut message must not leave the client past INIT2 with
	// no definitions on their way.
	std::string lang;
	if (pkt->getSize() > 0)
		*pkt >> lang;
	m_clients->event(peer_id, CSE_GotInit2);
	const u16 proto = client->getProtocolVersion();
	infostream << "Server: Sending content to " << client->getName() << std::endl;

	SendItemDef(peer_id, m_itemdef.get(), proto);
	SendNodeDef(peer_id, m_nodedef.get(), proto);
	m_clients->event(peer_id, CSE_SetDefinitionsSent);
	sendMediaAnnouncement(peer_id, lang);
	client->setLangCode(lang);
	SendMovement(peer_id);
	const float time_speed =
			g_settings->exists("time_speed") ? g_settings->getFloat("time_speed") : 72.0f;
	SendTimeOfDay(peer_id, m_env ? (u16)m_env->getTimeOfDay() : 0, time_speed);
	SendCSMRestrictionFlags(peer_id);
}

void Server::handleCommand_RequestMedia(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	u16 count;
	*pkt >> count;
	std::set<std::string> wanted;
	std::string listing;
	for (u16 i = 0; i < count; i++) {
		std::string name;
		*pkt >> name;
		listing += "  " + name + "\n";
		wanted.insert(std::move(name));
	}
	verbosestream << "Client " << getPlayerName(peer_id) << " requested media file(s):\n"
			<< listing;
	sendRequestedMedia(peer_id, std::vector<std::string>(wanted.begin(), wanted.end()));
}

void Server::handleCommand_ClientReady(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	RemoteClient *client = getClient(peer_id, CS_Created);

	u8 major, minor, patch, reserved;
	std::string full_version;
	*pkt >> major >> minor >> patch >> reserved >> full_version;
	u16 formspec_version = 1;
	if (pkt->getRemainingBytes() >= 2)
		*pkt >> formspec_version;
	client->setVersionInfo(major, minor, patch, full_version);

	const std::string name = client->getName();
	const std::string addr_s = client->getAddress().serializeString();
	if (checkUserLimit(name, addr_s)) {
		actionstream << "Server: " << name << " tried to join from " << addr_s
				<< ", but the user limit was reached (late)." << std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_TOO_MANY_USERS);
		return;
	}

	PlayerSAO *sao = StageTwoClientInit(peer_id);
	if (!sao) {
		errorstream << "Server: stage 2 client init failed peer_id=" << peer_id << std::endl;
		m_con->DisconnectPeer(peer_id);
		return;
	}
	RemotePlayer *player = sao->getPlayer();
	player->formspec_version = formspec_version;
	m_clients->event(peer_id, CSE_ClientReady);

	const std::vector<std::string> names = m_clients->getPlayerNames();
	NetworkPacket list(TOCLIENT_UPDATE_PLAYER_LIST, 0, peer_id);
	list << PLAYER_LIST_INIT << (u16)names.size();
	for (const std::string &n : names)
		list << std::string_view(n);
	m_clients->send(peer_id, &list);

	s64 last_login = -1;
	if (m_script) {
		m_script->getAuth(name, nullptr, &last_login);
		m_script->on_joinplayer(sao, last_login);
	}

	if (m_shutdown_state.isTimerRunning()) {
		SendChatMessage(peer_id, ChatMessage(CHATMESSAGE_TYPE_RAW,
				m_shutdown_state.getShutdownTimerMessage(), L"", porting::getTimeS()));
	}
}

void Server::handleCommand_HaveMedia(NetworkPacket *pkt)
{
	const session_t peer_id = pkt->getPeerId();
	u8 count;
	*pkt >> count;
	std::vector<u32> tokens(count);
	for (u32 &token : tokens)
		*pkt >> token;

	RemotePlayer *player = nullptr;
	if (m_env)
		for (RemotePlayer *p : m_env->getPlayers())
			if (p->getPeerId() == peer_id)
				player = p;

	for (u32 token : tokens) {
		auto it = m_pending_dyn_media.find(token);
		if (it == m_pending_dyn_media.end())
			continue;
		if (it->second.waiting_players.erase(peer_id) == 0)
			continue;
		if (player && m_script)
			m_script->on_dynamic_media_added(token, player->getName());
	}
}

void Server::handleCommand_UpdateClientInfo(NetworkPacket *pkt)
{
	ClientDynamicInfo info;
	*pkt >> info.render_target_width >> info.render_target_height >> info.real_gui_scaling >>
			info.real_hud_scaling >> info.max_fs_width >> info.max_fs_height;
	if (pkt->getRemainingBytes() > 0) {
		u8 touch;
		*pkt >> touch;
		info.touch_controls = touch != 0;
	}
	// Scripts read these back as the player's window: a scale or size that
	// is not a number is a broken message, not a window.
	for (f32 v : {info.real_gui_scaling, info.real_hud_scaling, info.max_fs_width,
				 info.max_fs_height})
		if (!std::isfinite(v))
			throw PacketError("TOSERVER_UPDATE_CLIENT_INFO: a scale or size is not finite");
	RemoteClient *client = m_clients->getClientNoEx(pkt->getPeerId(), CS_Invalid);
	if (!client)
		throw ClientNotFoundException("Client not found");
	client->dynamic_info = info;
}
