// A bounded list of chat lines (sender, coloured text, age), kept wrapped
// into rows of coloured fragments for a view of a fixed number of rows,
// with web links cut out as clickable fragments, and the view's scroll
// position. The console and the recent chat of the chat backend are two of
// them; only the console is ever formatted.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "base/text/enriched_string.h"

struct ChatLine
{
	f32 age = 0.0f;
	EnrichedString name; // empty without a sender
	EnrichedString text; // one line
};

struct ChatFormattedFragment
{
	EnrichedString text;
	u32 column = 0;
	std::string weblink; // UTF-8; empty for ordinary text
};

struct ChatFormattedLine
{
	std::vector<ChatFormattedFragment> fragments;
	bool first = true; // the first row of its chat line
};

class ChatBuffer
{
public:
	// What the kept lines may hold besides their number: each character
	// counts one, each wrapped row (a few hundred bytes of fragments) as
	// much as k_row_units characters. Servers send lines of up to 65,535
	// characters, so 1,500 of them would hold some 1.7 GB; at this bound
	// the oldest lines go first and the buffer holds under 70 MiB, while a
	// console of 1,500 ordinary lines is far below it. The newest line is
	// always kept.
	static constexpr u64 k_held_units = 1u << 22;
	static constexpr u64 k_row_units = 16;

	// A scrollback of 0 keeps one line. Reads "clickable_chat_weblinks"
	// and "chat_weblink_color" once.
	explicit ChatBuffer(u32 scrollback);

	void addLine(const EnrichedString &name, const EnrichedString &text);
	void clear();

	u32 getLineCount() const { return (u32)m_lines.size(); }
	// The kept lines' characters and rows, counted as k_held_units is.
	u64 getHeldUnits() const { return m_characters + k_row_units * m_formatted.size(); }
	const ChatLine &getLine(u32 index) const { return m_lines[index]; }

	void deleteOldest(u32 count);
	// Removes the run of oldest lines older than max_age.
	void deleteByAge(f32 max_age);
	void ageLines(f32 dtime);
	void resize(u32 scrollback);

	bool linesModified() const { return m_modified; }
	void clearLinesModified() { m_modified = false; }

	u32 getRows() const { return m_rows; }
	u32 getColumns() const { return m_columns; }
	// The row shown at this row of the view; an empty row outside.
	const ChatFormattedLine &getFormattedLine(u32 row) const;
	u32 getFormattedRowCount() const { return (u32)m_formatted.size(); }
	s32 getScrollPos() const { return m_scroll_pos; }
	s32 getTopScrollPos() const;
	s32 getBottomScrollPos() const;
	void scrollAbsolute(s32 pos);
	void scroll(s32 rows) { scrollAbsolute(m_scroll_pos + rows); }
	void scrollBottom() { m_scroll_pos = getBottomScrollPos(); }

	// A size of 0 leaves the buffer unformatted; a new width wraps every
	// line again, a new height only moves the view.
	void reformat(u32 cols, u32 rows);

	// Wraps one line into rows of at most cols characters appended to
	// destination; the number of rows added (none for a named line when
	// cols leaves no room after the indentation).
	u32 formatChatLine(const ChatLine &line, u32 cols,
			std::vector<ChatFormattedLine> &destination) const;

private:
	// Formats one line at the end of m_formatted; the number of rows.
	u32 appendFormatted(const ChatLine &line, u32 cols);
	// The column continuation rows start at.
	static u32 hangingIndentation(const ChatLine &line, u32 cols);
	static u64 lineCharacters(const ChatLine &line) { return line.name.size() + line.text.size(); }
	// Drops the oldest lines past the line limit or the held units, but
	// never the newest.
	void trimToLimits();

	u32 m_line_limit;
	// Deques: a full console drops its oldest line on every new one.
	std::deque<ChatLine> m_lines;
	u64 m_characters = 0;
	u32 m_columns = 0;
	u32 m_rows = 0;
	s32 m_scroll_pos = 0;
	std::deque<ChatFormattedLine> m_formatted;
	ChatFormattedLine m_empty_row;
	bool m_weblinks_clickable = false;
	video::SColor m_weblink_color;
	bool m_modified = true;
};
