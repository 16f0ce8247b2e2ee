#include "base/chat/chat_prompt.h"

#include <algorithm>

#include "base/chat/chat_buffer.h"
#include "base/system/log.h"
#include "base/text/enriched_string.h"
#include "base/text/gettext.h"
#include "base/text/string.h"

namespace
{

bool is_name_char(wchar_t c)
{
	return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
			c == L'-' || c == L'_';
}

wchar_t fold(wchar_t c)
{
	return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c;
}

s32 clamp_size(size_t n)
{
	return (s32)std::min<size_t>(n, 0x7FFFFFFF);
}

} // namespace

bool ChatPrompt::HistoryEntry::operator==(const HistoryEntry &other) const
{
	return line == other.line && unedited.value_or(line) == other.unedited.value_or(other.line);
}

ChatPrompt::ChatPrompt(const std::wstring &prompt, u32 history_limit) :
	m_prompt_text(prompt), m_history_limit(history_limit)
{
}

const std::wstring &ChatPrompt::getLineRef() const
{
	return m_history_index < m_history.size() ? m_history[m_history_index].line : m_edit_line;
}

std::wstring &ChatPrompt::makeLineRef()
{
	if (m_history_index >= m_history.size())
		return m_edit_line;
	HistoryEntry &entry = m_history[m_history_index];
	if (!entry.unedited)
		entry.unedited = entry.line;
	return entry.line;
}

std::wstring ChatPrompt::getSelection() const
{
	const std::wstring &line = getLineRef();
	if (m_cursor < 0 || (size_t)m_cursor >= line.size())
		return L"";
	return line.substr(m_cursor, std::max(m_selection_length, 0));
}

void ChatPrompt::input(wchar_t c)
{
	input(std::wstring(1, c));
}

void ChatPrompt::input(const std::wstring &text)
{
	std::wstring &line = makeLineRef();
	line.insert(std::min<size_t>(m_cursor, line.size()), text);
	m_cursor = clamp_size(m_cursor + text.size());
	clampView();
}

std::wstring ChatPrompt::replace(const std::wstring &line)
{
	std::wstring old = getLineRef();
	makeLineRef() = line;
	m_view_start = m_cursor = clamp_size(line.size());
	clampView();
	return old;
}

void ChatPrompt::addToHistory(const std::wstring &line)
{
	const std::wstring shown = getLineRef();

	if (m_history_index < m_history.size()) {
		HistoryEntry &entry = m_history[m_history_index];
		if (entry.unedited && entry.line == line) {
			// The entry that was edited and sent gets its old text back.
			entry.line = *entry.unedited;
			entry.unedited.reset();
			const HistoryEntry restored = entry;
			const auto before = std::find(m_history.begin(),
					m_history.begin() + m_history_index, restored);
			if (before != m_history.begin() + m_history_index) {
				m_history.erase(before);
			} else if (std::find(m_history.begin() + m_history_index + 1, m_history.end(),
							restored) != m_history.end()) {
				m_history.erase(m_history.begin() + m_history_index);
			}
		}
	}

	if (!line.empty() && (m_history.empty() || m_history.back().line != line)) {
		const HistoryEntry entry(line);
		m_history.erase(std::remove(m_history.begin(), m_history.end(), entry), m_history.end());
		m_history.push_back(entry);
	}
	if (m_history.size() > m_history_limit)
		m_history.erase(m_history.begin());

	m_history_index = (u32)m_history.size();
	m_edit_line = shown;
}

void ChatPrompt::historyPrev()
{
	if (m_history_index == 0)
		return;
	--m_history_index;
	m_view_start = m_cursor = clamp_size(getLineRef().size());
	clampView();
}

void ChatPrompt::historyNext()
{
	if (m_history_index >= m_history.size())
		return;
	++m_history_index;
	m_view_start = m_cursor = clamp_size(getLineRef().size());
	clampView();
}

void ChatPrompt::nickCompletion(const std::set<std::string> &names)
{
	const std::wstring &line = getLineRef();
	size_t start = std::min<size_t>(m_cursor, line.size()), end = start;
	while (start > 0 && is_name_char(line[start - 1]))
		--start;
	while (end < line.size() && is_name_char(line[end]))
		++end;
	if (start == end)
		return;
	const std::wstring run = line.substr(start, end - start);

	std::vector<std::wstring> candidates;
	for (const std::string &name : names) {
		const std::wstring wname = utf8_to_wide(name);
		if (wname.size() < run.size())
			continue;
		bool matches = true;
		for (size_t i = 0; i < run.size() && matches; i++)
			matches = fold(wname[i]) == fold(run[i]);
		if (matches)
			candidates.push_back(wname);
	}
	if (candidates.empty())
		return;

	std::wstring common = candidates[0];
	for (size_t c = 1; c < candidates.size(); c++) {
		const std::wstring &other = candidates[c];
		const size_t shorter = std::min(common.size(), other.size());
		size_t i = run.size();
		while (i < shorter && fold(common[i]) == fold(other[i]))
			++i;
		if (i < shorter)
			common.resize(i);
		else if (other.size() < common.size())
			common = other;
	}

	if (candidates.size() > 1 && common.size() <= run.size()) {
		std::wstring list = wstrgettext("Player names: ");
		for (size_t c = 0; c < candidates.size(); c++)
			list += (c ? L", " : L"") + candidates[c];
		if (m_completion_buffer) {
			EnrichedString text;
			text.addAtEnd(list, video::SColor(0xFFC8C8C8));
			m_completion_buffer->addLine(EnrichedString(), text);
		} else {
			rawstream << wide_to_utf8(list) << std::endl;
		}
		return;
	}

	std::wstring insert = common;
	if (candidates.size() == 1) {
		if (start == 0 && end == line.size())
			insert += L": ";
		else if (end == line.size())
			insert += L" ";
	}
	std::wstring &edit = makeLineRef();
	edit.replace(start, end - start, insert);
	m_cursor = clamp_size(start + insert.size());
	m_selection_length = 0;
	clampView();
}

void ChatPrompt::cursorOperation(CursorOp op, CursorOpDir dir, CursorOpScope scope)
{
	const s32 length = clamp_size(getLineRef().size());
	const std::wstring &line = getLineRef();
	s32 target = m_cursor;
	switch (scope) {
	case CURSOROP_SCOPE_CHARACTER:
		target += dir == CURSOROP_DIR_LEFT ? -1 : 1;
		break;
	case CURSOROP_SCOPE_WORD:
		if (dir == CURSOROP_DIR_RIGHT) {
			while (target < length && is_space_char(line[target]))
				++target;
			while (target < length && !is_space_char(line[target]))
				++target;
			while (target < length && is_space_char(line[target]))
				++target;
		} else {
			target = std::min(target, length);
			while (target > 0 && is_space_char(line[target - 1]))
				--target;
			while (target > 0 && !is_space_char(line[target - 1]))
				--target;
		}
		break;
	case CURSOROP_SCOPE_LINE:
		target += dir == CURSOROP_DIR_LEFT ? -length : length;
		break;
	case CURSOROP_SCOPE_SELECTION:
		break;
	}
	target = std::clamp(target, 0, length);
	const s32 range_start = std::min(target, m_cursor);
	const s32 range_length = std::abs(target - m_cursor);

	switch (op) {
	case CURSOROP_MOVE:
		m_cursor = target;
		m_selection_length = 0;
		break;
	case CURSOROP_SELECT:
		if (scope == CURSOROP_SCOPE_LINE) {
			m_cursor = 0;
			m_selection_length = length;
		} else {
			m_cursor = range_start;
			m_selection_length = std::min(range_length + m_selection_length, length - m_cursor);
		}
		break;
	case CURSOROP_DELETE: {
		std::wstring &edit = makeLineRef();
		if (m_selection_length > 0) {
			edit.erase(std::min<size_t>(m_cursor, edit.size()), m_selection_length);
		} else {
			m_cursor = range_start;
			edit.erase(range_start, range_length);
		}
		m_selection_length = 0;
		break;
	}
	}
	clampView();
}

void ChatPrompt::clampView()
{
	const s32 length = clamp_size(getLineRef().size());
	if (length < m_columns) {
		m_view_start = 0;
		return;
	}
	m_view_start = std::min(m_view_start, length - m_columns + 1);
	m_view_start = std::min(m_view_start, m_cursor);
	m_view_start = std::max(m_view_start, m_cursor - m_columns + 1);
	m_view_start = std::max(m_view_start, 0);
}

void ChatPrompt::reformat(u32 cols)
{
	const s32 prompt = clamp_size(m_prompt_text.size());
	if (cols <= (u32)prompt) {
		m_columns = 0;
		m_view_start = m_cursor;
		return;
	}
	const s32 length = clamp_size(getLineRef().size());
	const bool showed_end = (s64)m_view_start + m_columns >= (s64)length + 1;
	m_columns = clamp_size(cols - prompt);
	if (showed_end)
		m_view_start = length;
	clampView();
}

std::wstring ChatPrompt::getVisiblePortion() const
{
	const std::wstring &line = getLineRef();
	if (m_view_start < 0 || (size_t)m_view_start >= line.size())
		return m_prompt_text;
	return m_prompt_text + line.substr(m_view_start, std::max(m_columns, 0));
}

s32 ChatPrompt::getVisibleCursorPosition() const
{
	return m_cursor - m_view_start + clamp_size(m_prompt_text.size());
}
