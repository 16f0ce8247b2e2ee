// The client's chat model, without a window: the console buffer (the
// latest lines since the client started, as many as it holds), the recent
// chat the game screen shows (lines leave after a minute), and the prompt.
// The console and the game loop only draw it and feed it.
#pragma once

#include <string>

#include "base/chat/chat_buffer.h"
#include "base/chat/chat_prompt.h"

class ChatBackend
{
public:
	// Lines the recent chat keeps for at most this long.
	static constexpr f32 RECENT_LINE_SECONDS = 60.0f;

	ChatBackend();

	// The text may hold colour and translation escapes and newlines; each
	// line of it becomes one line in both buffers.
	void addMessage(const std::wstring &name, std::wstring text);
	// A raw line "<name> text" or plain text.
	void addUnparsedMessage(std::wstring message);

	ChatBuffer &getConsoleBuffer() { return m_console; }
	ChatBuffer &getRecentBuffer() { return m_recent; }
	ChatPrompt &getPrompt() { return m_prompt; }

	// The recent lines as one text, "<name> text" each, newline-separated.
	EnrichedString getRecentChat() const;

	void reformat(u32 cols, u32 rows);
	void clearRecentChat() { m_recent.clear(); }
	// Reads "recent_chat_messages": 2 to 20 lines.
	void applySettings();
	void step(f32 dtime);
	void scroll(s32 rows) { m_console.scroll(rows); }
	void scrollPageUp() { m_console.scroll(-(s32)m_console.getRows()); }
	void scrollPageDown() { m_console.scroll((s32)m_console.getRows()); }

private:
	ChatBuffer m_console;
	ChatBuffer m_recent;
	ChatPrompt m_prompt;
};
