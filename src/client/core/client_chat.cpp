// The player's chat lines on their way out, and the received lines on
// their way to the chat console.
#include <algorithm>
#include <memory>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_scripting.h"
#include "client/core/screenshot.h"
#include "base/text/gettext.h"
#include "net/protocol/networkpacket.h"

namespace
{

// A line beyond this many UTF-16 units cannot be written as one wire string.
constexpr size_t k_chat_wire_units_max = 65535;

s16 out_chat_queue_limit()
{
	// The settings reader holds values outside the 16-bit range at its ends.
	return g_settings->exists("max_out_chat_queue_size")
			? g_settings->getS16("max_out_chat_queue_size")
			: 20;
}

} // namespace

f32 Client::chatAllowanceNow() const
{
	const u32 now = (u32)m_wall_seconds();
	// Unsigned: a clock that stepped back counts as a long silence, which
	// the cap of ten lines bounds anyway.
	const u32 elapsed = now - m_last_chat_message_sent;
	return (f32)elapsed * 1.25f + m_chat_message_allowance;
}

void Client::sendChatMessage(const std::wstring &message)
{
	if (wide_to_utf16(message).size() > k_chat_wire_units_max) {
		infostream << "Could not send chat message: it is longer than "
				   << k_chat_wire_units_max << " characters." << std::endl;
		pushToChatQueue(std::make_unique<ChatMessage>(CHATMESSAGE_TYPE_SYSTEM,
				L"The chat message is too long to send.", L"",
				(u64)m_wall_seconds()));
		return;
	}

	const s16 queue_limit = out_chat_queue_limit();
	const f32 allowance = chatAllowanceNow();
	if (allowance >= 1.0f) {
		m_last_chat_message_sent = (u32)m_wall_seconds();
		m_chat_message_allowance = std::min(allowance, 10.0f) - 1.0f;
		sendChatMessagePacket(message);
	} else if (queue_limit < 0 || m_out_chat_queue.size() < (size_t)queue_limit) {
		m_out_chat_queue.push_back(message);
	} else {
		infostream << "Could not queue chat message because maximum out chat queue size ("
				   << queue_limit << ") is reached." << std::endl;
	}
}

void Client::typeChatMessage(const std::wstring &message)
{
	if (message.empty())
		return;
	const std::string utf8 = wide_to_utf8(message);
	infostream << "Typed chat message: \"" << utf8 << "\"" << std::endl;
	if (m_mods_loaded && m_script && m_script->on_sending_message(utf8))
		return;
	sendChatMessage(message);
}

namespace
{

u64 chat_characters(const ChatMessage &message)
{
	return message.message.size() + message.sender.size();
}

} // namespace

void Client::pushToChatQueue(std::unique_ptr<ChatMessage> message)
{
	// Nothing takes the lines while the join runs: they wait here, bounded
	// as the console is, which would drop the oldest of them anyway.
	m_chat_queue_characters += chat_characters(*message);
	m_chat_queue.push_back(std::move(message));
	while (m_chat_queue.size() > 1 &&
			m_chat_queue_characters > server_limits::k_waiting_chat_characters) {
		m_chat_queue_characters -= chat_characters(*m_chat_queue.front());
		m_chat_queue.pop_front();
	}
}

bool Client::getChatMessage(std::wstring &line)
{
	if (m_chat_queue.empty())
		return false;
	std::unique_ptr<ChatMessage> msg = std::move(m_chat_queue.front());
	m_chat_queue.pop_front();
	m_chat_queue_characters -= chat_characters(*msg);

	switch ((int)msg->type) {
	case CHATMESSAGE_TYPE_RAW:
	case CHATMESSAGE_TYPE_ANNOUNCE:
	case CHATMESSAGE_TYPE_SYSTEM:
		line = msg->message;
		break;
	case CHATMESSAGE_TYPE_NORMAL:
		line = msg->sender.empty() ? msg->message
								   : L"<" + msg->sender + L"> " + msg->message;
		break;
	default:
		line.clear();
		break;
	}
	return true;
}

void Client::takeScreenshotIfRequested()
{
	if (!m_screenshot_requested)
		return;
	m_screenshot_requested = false;
	if (!m_video_driver) {
		errorstream << "Could not take a screenshot: no video driver." << std::endl;
		return;
	}
	std::string filename;
	if (!takeScreenshot(m_video_driver, filename))
		return;
	const std::string text = fmtgettext("Saved screenshot to \"%s\"", filename.c_str());
	pushToChatQueue(std::make_unique<ChatMessage>(CHATMESSAGE_TYPE_SYSTEM,
			utf8_to_wide(text), L"", (u64)m_wall_seconds()));
}
