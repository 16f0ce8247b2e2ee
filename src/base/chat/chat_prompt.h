// The chat console's one-line editor: a prompt text, the line being typed
// with cursor, selection and a horizontal view, a history of sent lines
// that can be browsed and edited without losing what they were, and
// completion of player names.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/system/types.h"

class ChatBuffer;

class ChatPrompt
{
public:
	struct HistoryEntry
	{
		std::wstring line;
		std::optional<std::wstring> unedited; // set by the first edit

		HistoryEntry() = default;
		explicit HistoryEntry(const std::wstring &l) : line(l) {}
		// An absent unedited text counts as the line itself.
		bool operator==(const HistoryEntry &other) const;
	};

	enum CursorOp { CURSOROP_MOVE, CURSOROP_SELECT, CURSOROP_DELETE };
	enum CursorOpDir { CURSOROP_DIR_LEFT, CURSOROP_DIR_RIGHT };
	enum CursorOpScope
	{
		CURSOROP_SCOPE_CHARACTER,
		CURSOROP_SCOPE_WORD,
		CURSOROP_SCOPE_LINE,
		CURSOROP_SCOPE_SELECTION
	};

	ChatPrompt(const std::wstring &prompt, u32 history_limit);

	const std::wstring &getLineRef() const;
	std::wstring getLine() const { return getLineRef(); }
	std::wstring getSelection() const;

	void input(wchar_t c);
	void input(const std::wstring &text);
	// The shown line before; the prompt then holds line.
	std::wstring replace(const std::wstring &line);

	void addToHistory(const std::wstring &line);
	void historyPrev();
	void historyNext();
	const std::vector<HistoryEntry> &getHistory() const { return m_history; }

	// Lists of several candidates go to this buffer (the log without one).
	void setCompletionBuffer(ChatBuffer *buffer) { m_completion_buffer = buffer; }
	void nickCompletion(const std::set<std::string> &names);

	void cursorOperation(CursorOp op, CursorOpDir dir, CursorOpScope scope);

	// cols is the whole width, prompt text included.
	void reformat(u32 cols);
	std::wstring getVisiblePortion() const;
	s32 getVisibleCursorPosition() const;

	s32 getCursorPos() const { return m_cursor; }
	s32 getSelectionLength() const { return m_selection_length; }
	s32 getViewStart() const { return m_view_start; }

private:
	std::wstring &makeLineRef();
	void clampView();

	std::wstring m_prompt_text;
	std::wstring m_edit_line;
	std::vector<HistoryEntry> m_history;
	u32 m_history_index = 0;
	u32 m_history_limit;
	s32 m_columns = 0;
	s32 m_view_start = 0;
	s32 m_cursor = 0;
	s32 m_selection_length = 0;
	ChatBuffer *m_completion_buffer = nullptr;
};
