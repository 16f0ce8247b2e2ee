#include "base/chat/chat_backend.h"

#include <algorithm>

#include "base/settings/settings.h"
#include "base/text/string.h"

namespace
{
constexpr u32 CONSOLE_LINES = 1500;
constexpr u32 RECENT_LINES_BEFORE_SETTINGS = 6;
constexpr u32 PROMPT_HISTORY = 1500;
const video::SColor WHITE(255, 255, 255, 255);
} // namespace

ChatBackend::ChatBackend() :
	m_console(CONSOLE_LINES), m_recent(RECENT_LINES_BEFORE_SETTINGS),
	m_prompt(L"]", PROMPT_HISTORY)
{
	m_prompt.setCompletionBuffer(&m_console);
}

void ChatBackend::addMessage(const std::wstring &name, std::wstring text)
{
	// Built whole first, so colours and translation groups may span lines.
	const EnrichedString built_name(name, WHITE);
	const EnrichedString built_text(text, WHITE);
	size_t pos = 0;
	while (pos < built_text.size()) {
		const EnrichedString line = built_text.getNextLine(&pos);
		m_console.addLine(built_name, line);
		m_recent.addLine(built_name, line);
	}
}

void ChatBackend::addUnparsedMessage(std::wstring message)
{
	if (message.size() >= 2 && message[0] == L'<') {
		const size_t close = message.find(L'>', 1);
		if (close != std::wstring::npos && close + 1 < message.size() &&
				message[close + 1] == L' ') {
			addMessage(message.substr(1, close - 1), message.substr(close + 2));
			return;
		}
	}
	addMessage(L"", std::move(message));
}

EnrichedString ChatBackend::getRecentChat() const
{
	EnrichedString result;
	EnrichedString newline, open, close;
	newline.addAtEnd(L"\n", WHITE);
	open.addAtEnd(L"<", WHITE);
	close.addAtEnd(L"> ", WHITE);
	for (u32 i = 0; i < m_recent.getLineCount(); i++) {
		const ChatLine &line = m_recent.getLine(i);
		if (i > 0)
			result += newline;
		if (!line.name.empty()) {
			result += open;
			result += line.name;
			result += close;
		}
		result += line.text;
	}
	return result;
}

void ChatBackend::reformat(u32 cols, u32 rows)
{
	m_console.reformat(cols, rows);
	m_prompt.reformat(cols);
}

void ChatBackend::applySettings()
{
	constexpr u32 FEWEST = 2, MOST = 20;
	u32 lines = RECENT_LINES_BEFORE_SETTINGS;
	if (g_settings) {
		// Read as an unsigned count: a negative number counts as very many,
		// text without a number as none.
		const std::optional<s64> value = parse_leading_int(g_settings->exists(
				"recent_chat_messages") ? g_settings->get("recent_chat_messages") : "6");
		const s64 v = value.value_or(0);
		lines = v < 0 || v > (s64)MOST ? MOST : (u32)v;
	}
	lines = std::clamp(lines, FEWEST, MOST);
	// Values below 3 become 2: there is no 1-line recent chat.
	if (lines < 3)
		lines = FEWEST;
	m_recent.resize(lines);
}

void ChatBackend::step(f32 dtime)
{
	m_recent.ageLines(dtime);
	m_recent.deleteByAge(RECENT_LINE_SECONDS);
}
