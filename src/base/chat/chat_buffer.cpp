#include "base/chat/chat_buffer.h"

#include <algorithm>
#include <deque>
#include <iterator>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"

namespace
{

// The column of a fragment after which its row must end, while it waits.
constexpr u32 END_OF_ROW = 0x7FFFFFFF;
// Longer than the addresses browsers and servers commonly accept.
constexpr size_t MAX_WEBLINK_LENGTH = 8192;
const video::SColor PLAIN_TEXT_COLOUR(255, 255, 255, 255);

// Characters that end a link, and those left out when a link ends in them.
bool ends_link(wchar_t c)
{
	return is_space_char(c) || c == L'\'' || c == L'"' || c == L';';
}

bool trails_link(wchar_t c)
{
	return c == L',' || c == L'.';
}

// The next place of a link prefix at or after a position that only grows:
// searched again only once the position passed it, so a long line is
// scanned once, not once per row.
struct LinkSearch
{
	std::wstring_view prefix;
	size_t at = 0;
	bool searched = false;

	void findFrom(const std::wstring &text, size_t pos)
	{
		if (searched && (at == std::wstring::npos || at >= pos))
			return;
		at = text.find(prefix.data(), pos, prefix.size());
		searched = true;
	}
};

} // namespace

ChatBuffer::ChatBuffer(u32 scrollback) : m_line_limit(std::max<u32>(scrollback, 1))
{
	if (!g_settings)
		return;
	m_weblinks_clickable = !g_settings->exists("clickable_chat_weblinks") ||
			g_settings->getBool("clickable_chat_weblinks");
	if (m_weblinks_clickable) {
		const std::string color = g_settings->exists("chat_weblink_color")
				? g_settings->get("chat_weblink_color")
				: "#8888FF";
		parseColorString(color, m_weblink_color, false);
		m_weblink_color.setAlpha(255);
	}
}

void ChatBuffer::addLine(const EnrichedString &name, const EnrichedString &text)
{
	m_modified = true;
	ChatLine line;
	line.name = name;
	line.text = text;
	m_characters += lineCharacters(line);
	m_lines.push_back(std::move(line));
	if (m_rows > 0) {
		const bool at_bottom = m_scroll_pos == getBottomScrollPos();
		const u32 added = appendFormatted(m_lines.back(), m_columns);
		if (at_bottom)
			m_scroll_pos += added;
	}
	trimToLimits();
}

void ChatBuffer::trimToLimits()
{
	while (m_lines.size() > 1 &&
			(m_lines.size() > m_line_limit || getHeldUnits() > k_held_units))
		deleteOldest(1);
}

void ChatBuffer::clear()
{
	m_lines.clear();
	m_characters = 0;
	m_formatted.clear();
	m_scroll_pos = 0;
	m_modified = true;
}

void ChatBuffer::deleteOldest(u32 count)
{
	const bool at_bottom = m_scroll_pos == getBottomScrollPos();
	size_t del_lines = 0, del_formatted = 0;
	while (count > 0 && del_lines < m_lines.size()) {
		const ChatLine &line = m_lines[del_lines++];
		m_characters -= lineCharacters(line);
		// A named line too wide for its indentation owns no rows: it must
		// not take the next line's rows with it.
		const bool has_rows = m_rows == 0 || hangingIndentation(line, m_columns) < m_columns;
		if (has_rows && del_formatted < m_formatted.size()) {
			sanity_check(m_formatted[del_formatted].first);
			++del_formatted;
			while (del_formatted < m_formatted.size() && !m_formatted[del_formatted].first)
				++del_formatted;
		}
		--count;
	}
	m_lines.erase(m_lines.begin(), m_lines.begin() + del_lines);
	m_formatted.erase(m_formatted.begin(), m_formatted.begin() + del_formatted);
	if (del_lines > 0)
		m_modified = true;
	if (at_bottom)
		m_scroll_pos = getBottomScrollPos();
	else
		scrollAbsolute(m_scroll_pos - (s32)del_formatted);
}

void ChatBuffer::deleteByAge(f32 max_age)
{
	u32 count = 0;
	while (count < m_lines.size() && m_lines[count].age > max_age)
		++count;
	deleteOldest(count);
}

void ChatBuffer::ageLines(f32 dtime)
{
	for (ChatLine &line : m_lines)
		line.age += dtime;
}

void ChatBuffer::resize(u32 scrollback)
{
	m_line_limit = scrollback;
	trimToLimits();
}

const ChatFormattedLine &ChatBuffer::getFormattedLine(u32 row) const
{
	const s64 index = (s64)row + m_scroll_pos;
	if (index >= 0 && index < (s64)m_formatted.size())
		return m_formatted[index];
	return m_empty_row;
}

s32 ChatBuffer::getTopScrollPos() const
{
	const s32 formatted = (s32)m_formatted.size();
	const s32 rows = (s32)std::min<u32>(m_rows, 0x7FFFFFFF);
	if (rows == 0 || formatted > rows)
		return 0;
	return formatted - rows;
}

s32 ChatBuffer::getBottomScrollPos() const
{
	const s32 rows = (s32)std::min<u32>(m_rows, 0x7FFFFFFF);
	if (rows == 0)
		return 0;
	return (s32)m_formatted.size() - rows;
}

void ChatBuffer::scrollAbsolute(s32 pos)
{
	m_scroll_pos = std::min(std::max(pos, getTopScrollPos()), getBottomScrollPos());
}

void ChatBuffer::reformat(u32 cols, u32 rows)
{
	if (cols == 0 || rows == 0) {
		m_columns = 0;
		m_rows = 0;
		m_scroll_pos = 0;
		m_formatted.clear();
		return;
	}
	if (cols == m_columns && rows == m_rows)
		return;

	const bool at_bottom = m_scroll_pos == getBottomScrollPos();
	// The line at the top of the view, kept there across the new wrap.
	u32 restore_line = 0;
	if (!at_bottom) {
		for (s32 i = 0; i < m_scroll_pos && i < (s32)m_formatted.size(); i++)
			restore_line += m_formatted[i].first;
	}
	size_t restore_row = 0;
	if (cols != m_columns) {
		// Narrower rows take more of them. Unless the rows surely fit (a
		// wrapped row is at least half full), the newest lines' rows are
		// counted first and the lines that no longer fit go before any row
		// of them is made.
		u64 rows_at_most = 0;
		for (const ChatLine &line : m_lines) {
			const u32 indentation = hangingIndentation(line, cols);
			if (indentation < cols)
				rows_at_most += 2 * (lineCharacters(line) + 3) / (cols - indentation) + 2;
		}
		size_t keep = m_lines.size();
		if (m_characters + k_row_units * rows_at_most > k_held_units) {
			std::vector<ChatFormattedLine> counted;
			u64 held = 0;
			for (keep = 0; keep < m_lines.size(); keep++) {
				const ChatLine &line = m_lines[m_lines.size() - 1 - keep];
				counted.clear();
				formatChatLine(line, cols, counted);
				const u64 units = lineCharacters(line) + k_row_units * counted.size();
				if (keep > 0 && held + units > k_held_units)
					break;
				held += units;
			}
		}
		const size_t dropped = m_lines.size() - keep;
		for (size_t i = 0; i < dropped; i++)
			m_characters -= lineCharacters(m_lines[i]);
		m_lines.erase(m_lines.begin(), m_lines.begin() + dropped);
		if (dropped > 0)
			m_modified = true;
		restore_line = restore_line > dropped ? restore_line - (u32)dropped : 0;
		m_formatted.clear();
		for (size_t i = 0; i < m_lines.size(); i++) {
			if (i == restore_line)
				restore_row = m_formatted.size();
			appendFormatted(m_lines[i], cols);
		}
	}
	m_columns = cols;
	m_rows = rows;
	trimToLimits();
	if (at_bottom)
		scrollBottom();
	else
		scrollAbsolute((s32)restore_row);
}

u32 ChatBuffer::appendFormatted(const ChatLine &line, u32 cols)
{
	std::vector<ChatFormattedLine> rows;
	const u32 added = formatChatLine(line, cols, rows);
	std::move(rows.begin(), rows.end(), std::back_inserter(m_formatted));
	return added;
}

u32 ChatBuffer::hangingIndentation(const ChatLine &line, u32 cols)
{
	if (line.name.empty())
		return 0;
	const size_t named = line.name.size() + 3;
	return named <= cols / 2 ? (u32)named : 2;
}

u32 ChatBuffer::formatChatLine(const ChatLine &line, u32 cols,
		std::vector<ChatFormattedLine> &destination) const
{
	std::deque<ChatFormattedFragment> queue;
	ChatFormattedLine row;
	row.first = true;
	u32 out_column = 0;
	size_t in_pos = 0;
	u32 added = 0;
	LinkSearch next_https{L"https://"}, next_http{L"http://"};

	if (!line.name.empty()) {
		ChatFormattedFragment f;
		f.text.addAtEnd(L"<", PLAIN_TEXT_COLOUR);
		queue.push_back(f);
		f.text = line.name;
		queue.push_back(f);
		f.text = EnrichedString();
		f.text.addAtEnd(L"> ", PLAIN_TEXT_COLOUR);
		queue.push_back(f);
	}
	const u32 indentation = hangingIndentation(line, cols);
	if (indentation >= cols)
		return 0;

	const auto end_row = [&]() {
		destination.push_back(std::move(row));
		row = ChatFormattedLine();
		row.first = false;
		++added;
		out_column = indentation;
	};

	const std::wstring &text = line.text.getString();
	// Characters of the front fragment already placed: a long link is cut
	// row by row without copying its rest each time.
	size_t front_used = 0;
	while (!queue.empty() || in_pos < text.size()) {
		while (!queue.empty()) {
			ChatFormattedFragment &f = queue.front();
			const u32 room = cols - out_column;
			const size_t left = f.text.size() - front_used;
			if (left <= room) {
				const bool ends = f.column == END_OF_ROW && front_used == 0;
				if (front_used > 0)
					f.text = f.text.substr(front_used);
				front_used = 0;
				f.column = out_column;
				out_column += (u32)left;
				row.fragments.push_back(std::move(f));
				queue.pop_front();
				if (out_column == cols || ends)
					end_row();
			} else {
				ChatFormattedFragment piece;
				piece.text = f.text.substr(front_used, room);
				piece.column = out_column;
				piece.weblink = f.weblink;
				row.fragments.push_back(std::move(piece));
				front_used += room;
				end_row();
			}
		}
		if (in_pos >= text.size())
			continue;

		size_t room = cols - out_column;
		bool row_ends = false;
		while (!row_ends) {
			const size_t remaining = text.size() - in_pos;
			size_t link = std::wstring::npos;
			if (m_weblinks_clickable) {
				next_https.findFrom(text, in_pos);
				link = next_https.at;
				if (link == std::wstring::npos) {
					next_http.findFrom(text, in_pos);
					link = next_http.at;
				}
				if (link != std::wstring::npos)
					link -= in_pos;
			}
			size_t length = std::min(remaining, room);
			size_t break_pos = 0;
			for (size_t k = length; k-- > 0;) {
				if (is_space_char(text[in_pos + k])) {
					break_pos = k;
					break;
				}
			}
			size_t link_length = 0;
			if (link == 0) {
				link_length = remaining;
				for (size_t k = 6; k < remaining; k++) {
					if (ends_link(text[in_pos + k])) {
						link_length = k;
						break;
					}
				}
				if (trails_link(text[in_pos + link_length - 1]))
					--link_length;
				// Every row piece of a link carries the whole URL: an
				// absurdly long one is shown as plain text instead.
				if (link_length > MAX_WEBLINK_LENGTH)
					link = std::wstring::npos;
			}
			bool is_link = false;
			if (link == std::wstring::npos || link >= room) {
				row_ends = true;
			} else if (link == 0) {
				is_link = true;
				length = link_length;
				break_pos = length - 1;
				row_ends = length >= room;
			} else {
				length = link;
				break_pos = link - 1;
			}
			if (break_pos != 0 && length < remaining)
				length = break_pos + 1;

			if (length == 0)
				break; // the text ended right after a link: nothing to place
			ChatFormattedFragment f;
			f.text = line.text.substr(in_pos, length);
			f.column = row_ends ? END_OF_ROW : 0;
			if (is_link) {
				const std::wstring url = f.text.getString();
				f.text = EnrichedString();
				f.text.addAtEnd(url, PLAIN_TEXT_COLOUR);
				f.text.setDefaultColor(m_weblink_color);
				f.weblink = wide_to_utf8(url);
			}
			queue.push_back(std::move(f));
			in_pos += length;
			room = room > length ? room - length : 0;
		}
	}
	if (added == 0 || !row.fragments.empty()) {
		destination.push_back(std::move(row));
		++added;
	}
	return added;
}
