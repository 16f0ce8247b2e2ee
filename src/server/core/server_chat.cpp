// Chat: what a player says, checked, handed to the mods and passed on.
#include <iostream>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "base/chat/chatmessage.h"
#include "server/core/server.h"
#include "server/core/server_send_util.h"
#include "server/world/serverenvironment.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Drops the colour and markup escapes: ESC followed by one character, or
// ESC "(" ... ")".
std::wstring strip_escapes(std::wstring_view s)
{
	std::wstring out;
	out.reserve(s.size());
	for (size_t i = 0; i < s.size(); i++) {
		if (s[i] != L'\x1b') {
			out += s[i];
			continue;
		}
		if (i + 1 >= s.size())
			break;
		if (s[i + 1] == L'(') {
			size_t end = s.find(L')', i + 2);
			if (end == std::wstring_view::npos)
				break;
			i = end;
		} else {
			i++;
		}
	}
	return out;
}

// Drops control characters (a NUL would cut the line short in other
// players' clients and in the log) except ESC, which starts the colour
// escapes, and the line breaks, which are refused with a reason below.
std::wstring drop_control_characters(std::wstring_view s)
{
	std::wstring out;
	out.reserve(s.size());
	for (wchar_t c : s) {
		const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
		if (!control || c == L'\x1b' || c == L'\n' || c == L'\r')
			out += c;
	}
	return out;
}

} // namespace

void Server::SendChatMessage(session_t peer_id, const ChatMessage &message)
{
	NetworkPacket pkt(TOCLIENT_CHAT_MESSAGE, 0, peer_id);
	pkt << (u8)1 << (u8)message.type;
	put_wide(pkt, "sender", message.sender);
	put_wide(pkt, "message", message.message);
	pkt << message.timestamp;
	if (peer_id == PEER_ID_INEXISTENT)
		m_clients->sendToAll(&pkt);
	else
		m_clients->send(peer_id, &pkt);
}

std::wstring Server::handleChat(const std::string &name, std::wstring wmessage,
		bool check_shout_priv, RemotePlayer *player)
{
	const u64 now = m_chat_hooks.clock_s ? m_chat_hooks.clock_s() : porting::getTimeS();
	wmessage = drop_control_characters(wmessage);
	if (g_settings->getBool("strip_color_codes"))
		wmessage = strip_escapes(wmessage);

	if (player) {
		const float limit = g_settings->getFloat("chat_message_limit_per_10sec");
		if (limit > 0.0f) {
			ChatFlood &flood = m_chat_flood[name];
			if (flood.allowance < 0.0f) {
				flood.allowance = limit;
				flood.last_check_s = now;
			}
			const u64 elapsed = now > flood.last_check_s ? now - flood.last_check_s : 0;
			flood.last_check_s = now;
			flood.allowance += elapsed * (limit / 10.0f);
			if (flood.allowance > limit)
				flood.allowance = limit;
			if (flood.allowance < 1.0f) {
				flood.refusals++;
				const u16 kick_at = g_settings->getU16("chat_message_limit_trigger_kick");
				if (kick_at > 0 && flood.refusals >= kick_at) {
					actionstream << "Player " << name << " was kicked for message flooding."
						     << std::endl;
					m_chat_flood.erase(name);
					DenyAccess(player->getPeerId(), SERVER_ACCESSDENIED_CUSTOM_STRING,
							"You have been kicked due to message flooding.");
					return L"";
				}
				return L"You are sending too many messages. Please wait a moment.";
			}
			flood.allowance -= 1.0f;
			flood.refusals = 0;
		}
	}

	if (m_max_chatmessage_length > 0 && wmessage.size() > m_max_chatmessage_length)
		return L"Your message exceeds the maximum chat message length set on the server. "
		       L"It was refused; please send a shorter message.";
	if (wmessage.find_first_of(L"\n\r") != std::wstring::npos)
		return L"Newlines are not permitted in chat messages.";

	const std::string message = wide_to_utf8(wmessage);
	if (m_chat_hooks.on_chat_message && m_chat_hooks.on_chat_message(name, message))
		return L"";
	if (check_shout_priv && !checkPriv(name, "shout"))
		return L"You don't have permission to shout.";

	const std::string line = m_chat_hooks.format_chat ?
			m_chat_hooks.format_chat(name, message) :
			"<" + name + "> " + message;
	const std::wstring wline = utf8_to_wide(line);
	actionstream << "CHAT: " << wide_to_utf8(strip_escapes(wline)) << std::endl;

	const session_t sender_peer = player ? player->getPeerId() : PEER_ID_INEXISTENT;
	const ChatMessage chat(CHATMESSAGE_TYPE_NORMAL, wline, L"", now);
	for (session_t peer_id : m_clients->getClientIDs(CS_Active))
		if (peer_id != sender_peer)
			SendChatMessage(peer_id, chat);
	if (player && m_chat_hooks.console_line)
		m_chat_hooks.console_line(utf8_to_wide(name), wmessage);
	return wline;
}

bool Server::notifyPlayer(const std::string &name, const std::wstring &msg)
{
	RemotePlayer *player = m_env ? m_env->getPlayer(name) : nullptr;
	if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
		return false;
	SendChatMessage(player->getPeerId(),
			ChatMessage(CHATMESSAGE_TYPE_SYSTEM, msg, L"", porting::getTimeS()));
	return true;
}

void Server::notifyPlayers(const std::wstring &msg)
{
	SendChatMessage(PEER_ID_INEXISTENT,
			ChatMessage(CHATMESSAGE_TYPE_SYSTEM, msg, L"", porting::getTimeS()));
	printToConsoleOnly(wide_to_utf8(msg));
}

void Server::printToConsoleOnly(const std::string &text)
{
	if (m_chat_hooks.console_line) {
		m_chat_hooks.console_line(L"", utf8_to_wide(text));
		return;
	}
	std::cout << text << std::endl;
}

void Server::handleCommand_ChatMessage(NetworkPacket *pkt)
{
	std::wstring message;
	*pkt >> message;

	const session_t peer_id = pkt->getPeerId();
	RemotePlayer *player = m_env ? m_env->getPlayer(peer_id) : nullptr;
	if (!player) {
		warningstream << "void Server::handleCommand_ChatMessage(NetworkPacket *)"
			      << ": player is null" << std::endl;
		return;
	}
	const std::wstring reply = handleChat(player->getName(), message, true, player);
	if (!reply.empty())
		SendChatMessage(peer_id, ChatMessage(CHATMESSAGE_TYPE_SYSTEM, reply, L"",
						 m_chat_hooks.clock_s ? m_chat_hooks.clock_s() :
									porting::getTimeS()));
}
