#include <gtest/gtest.h>

#include <random>

#include "base/chat/chat_buffer.h"
#include "tests/base/chat/chat_settings.h"

namespace
{

EnrichedString text(const std::wstring &s)
{
	return EnrichedString(s);
}

// A row as "column:text" pieces, links marked "[...]".
std::string describe(const ChatFormattedLine &row)
{
	std::string out;
	for (const ChatFormattedFragment &f : row.fragments) {
		if (!out.empty())
			out += " ";
		std::string t(f.text.getString().begin(), f.text.getString().end());
		out += std::to_string(f.column) + ":" + (f.weblink.empty() ? t : "[" + t + "]");
	}
	return out;
}

std::vector<std::string> format(ChatBuffer &buffer, const std::wstring &name,
		const std::wstring &message, u32 cols)
{
	ChatLine line;
	line.name = text(name);
	line.text = text(message);
	std::vector<ChatFormattedLine> rows;
	const u32 added = buffer.formatChatLine(line, cols, rows);
	EXPECT_EQ(added, rows.size());
	std::vector<std::string> out;
	for (size_t i = 0; i < rows.size(); i++) {
		EXPECT_EQ(rows[i].first, i == 0);
		out.push_back(describe(rows[i]));
	}
	return out;
}

class ChatBufferTest : public ::testing::Test
{
protected:
	ChatSettings settings;
};

} // namespace

TEST_F(ChatBufferTest, FormatLines)
{
	ChatBuffer buffer(10);
	using Rows = std::vector<std::string>;
	struct Case
	{
		const wchar_t *name, *message;
		u32 cols;
		Rows rows;
	} cases[] = {
		{L"ab", L"hello there friend", 40, {"0:< 1:ab 3:>  5:hello there friend"}},
		// Continuation rows hang at the name + 3 while that fits in half
		// the width, else at 2.
		{L"ab", L"hello there friend", 12, {"0:< 1:ab 3:>  5:hello ", "5:there ", "5:friend"}},
		{L"abcdef", L"one two three", 14, {"0:< 1:abcdef 7:>  9:one ", "2:two three"}},
		{L"ab", L"x", 2, {}},
		{L"ab", L"x", 1, {}},
		{L"", L"", 5, {""}},
		{L"", L"abcdefghij", 4, {"0:abcd", "0:efgh", "0:ij"}},
		{L"", L"ab cdefghij", 4, {"0:ab ", "0:cdef", "0:ghij"}},
		{L"", L"abc", 1, {"0:a", "0:b", "0:c"}},
		// Links: cut before ' " ; and a trailing , or . left out.
		{L"", L"see https://ex.com/a, then", 80,
				{"0:see  4:[https://ex.com/a] 20:, then"}},
		{L"", L"https://ex.com/a;b", 80, {"0:[https://ex.com/a] 16:;b"}},
		{L"", L"https://ex.com/a'b", 80, {"0:[https://ex.com/a] 16:'b"}},
		{L"", L"https://ex.com/a\"b", 80, {"0:[https://ex.com/a] 16:\"b"}},
		{L"", L"https://ex.com/a.b end.", 80, {"0:[https://ex.com/a.b] 18: end."}},
		{L"", L"x https://ex.com.", 80, {"0:x  2:[https://ex.com] 16:."}},
		{L"", L"http://a.org https://b.org", 80, {"0:http://a.org  13:[https://b.org]"}},
		// A link longer than the row continues on the next one.
		{L"", L"https://example.com/long", 10,
				{"0:[https://ex]", "0:[ample.com/]", "0:[long]"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::wstring(c.message)) + " in " +
				std::to_string(c.cols));
		EXPECT_EQ(format(buffer, c.name, c.message, c.cols), c.rows);
	}
}

TEST_F(ChatBufferTest, LinkFragmentsCarryTheUrlInTheLinkColour)
{
	settings.set("chat_weblink_color", "#102030");
	ChatBuffer buffer(10);
	ChatLine line;
	line.text = EnrichedString(L"go \x1b(c@#f00)https://ex.com/\xe4");
	std::vector<ChatFormattedLine> rows;
	buffer.formatChatLine(line, 80, rows);
	ASSERT_EQ(rows.size(), 1u);
	ASSERT_EQ(rows[0].fragments.size(), 2u);
	const ChatFormattedFragment &link = rows[0].fragments[1];
	EXPECT_EQ(link.weblink, "https://ex.com/\xC3\xA4");
	for (const video::SColor &c : link.text.getColors())
		EXPECT_EQ(c, video::SColor(0xFF102030));

	settings.set("clickable_chat_weblinks", "false");
	ChatBuffer plain(10);
	rows.clear();
	plain.formatChatLine(line, 80, rows);
	ASSERT_EQ(rows.size(), 1u);
	for (const ChatFormattedFragment &f : rows[0].fragments)
		EXPECT_TRUE(f.weblink.empty());
}

// Every width from 1 to 80: rows never exceed the width, and the text
// comes out whole and in order.
TEST_F(ChatBufferTest, EveryWidthKeepsTheText)
{
	ChatBuffer buffer(10);
	const std::wstring message = L"Hello, visit https://example.com/path?q=1, or "
			L"http://old.example.org; averyveryverylongwordthatneverends ok.";
	for (u32 cols = 1; cols <= 80; cols++) {
		ChatLine line;
		line.name = text(L"ab");
		line.text = text(message);
		std::vector<ChatFormattedLine> rows;
		buffer.formatChatLine(line, cols, rows);
		if (cols <= 2) {
			EXPECT_TRUE(rows.empty());
			continue;
		}
		std::wstring all;
		for (const ChatFormattedLine &row : rows) {
			u32 end = 0;
			for (const ChatFormattedFragment &f : row.fragments) {
				EXPECT_GE(f.column, end) << cols;
				end = f.column + (u32)f.text.size();
				all += f.text.getString();
			}
			EXPECT_LE(end, cols);
		}
		EXPECT_EQ(all, L"<ab> " + message) << cols;
	}
}

TEST_F(ChatBufferTest, LinesScrollbackAndAge)
{
	ChatBuffer one(0);
	one.addLine(text(L""), text(L"first"));
	one.addLine(text(L""), text(L"second"));
	ASSERT_EQ(one.getLineCount(), 1u);
	EXPECT_EQ(one.getLine(0).text.getString(), L"second");

	ChatBuffer buffer(10);
	for (const wchar_t *t : {L"a", L"b", L"c"})
		buffer.addLine(text(L""), text(t));
	const float ages[] = {70, 50, 80};
	for (u32 i = 0; i < 3; i++)
		const_cast<ChatLine &>(buffer.getLine(i)).age = ages[i];
	buffer.deleteByAge(60);
	ASSERT_EQ(buffer.getLineCount(), 2u);
	EXPECT_EQ(buffer.getLine(0).text.getString(), L"b");
	buffer.clearLinesModified();
	buffer.deleteByAge(60);
	EXPECT_FALSE(buffer.linesModified());
	buffer.deleteOldest(99);
	EXPECT_EQ(buffer.getLineCount(), 0u);
	EXPECT_TRUE(buffer.linesModified());
}

// A server's lines may each be 65,535 characters long: the console keeps
// what fits in its held units, the newest lines whole, and ordinary chat
// to its full line count.
TEST_F(ChatBufferTest, LongLinesKeptWithinTheHeldUnits)
{
	struct Case
	{
		u32 cols; // 0: never formatted, as the recent chat
		size_t length;
		u32 lines;
		bool all_kept;
	};
	const Case cases[] = {
		{0, 65535, 64, false},
		{80, 65535, 64, false},
		{20, 65535, 64, false},
		{80, 200, 1500, true},
		{20, 200, 1500, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.cols << " columns, lines of " << c.length);
		ChatBuffer buffer(1500);
		if (c.cols > 0)
			buffer.reformat(c.cols, 10);
		for (u32 i = 0; i < c.lines; i++)
			buffer.addLine(text(L""), text(std::to_wstring(i) + std::wstring(c.length, L'x')));
		EXPECT_LE(buffer.getHeldUnits(), ChatBuffer::k_held_units);
		const u32 kept = buffer.getLineCount();
		if (c.all_kept) {
			EXPECT_EQ(kept, c.lines);
		} else {
			ASSERT_LT(kept, c.lines);
			// Full: one more line of the same kind would not have fitted.
			EXPECT_GT(buffer.getHeldUnits() * (kept + 1) / kept, ChatBuffer::k_held_units);
		}
		// The newest lines, in order and whole.
		for (u32 k = 0; k < kept; k++) {
			const u32 i = c.lines - kept + k;
			ASSERT_EQ(buffer.getLine(k).text.getString(),
					std::to_wstring(i) + std::wstring(c.length, L'x'));
		}
		if (c.cols > 0)
			EXPECT_EQ(buffer.getScrollPos(), buffer.getBottomScrollPos());
	}

	// Narrower rows take more units: the oldest lines go, the view stays
	// valid, and widening again brings nothing back.
	ChatBuffer buffer(1500);
	buffer.reformat(80, 10);
	for (u32 i = 0; i < 64; i++)
		buffer.addLine(text(L"srv"), text(std::to_wstring(i) + std::wstring(65535, L'y')));
	const u32 wide = buffer.getLineCount();
	buffer.reformat(10, 10);
	EXPECT_LE(buffer.getHeldUnits(), ChatBuffer::k_held_units);
	EXPECT_LT(buffer.getLineCount(), wide);
	EXPECT_EQ(buffer.getLine(buffer.getLineCount() - 1).text.getString(),
			L"63" + std::wstring(65535, L'y'));
	EXPECT_EQ(buffer.getScrollPos(), buffer.getBottomScrollPos());
	const u32 narrow = buffer.getLineCount();
	buffer.reformat(80, 10);
	EXPECT_EQ(buffer.getLineCount(), narrow);

	// A single line past the bound (typed or printed locally) is kept alone.
	buffer.addLine(text(L""), text(std::wstring(ChatBuffer::k_held_units + 1, L'z')));
	EXPECT_EQ(buffer.getLineCount(), 1u);
	EXPECT_EQ(buffer.getLine(0).text.size(), ChatBuffer::k_held_units + 1);
}

TEST_F(ChatBufferTest, ScrollingFollowsTheBottom)
{
	ChatBuffer buffer(100);
	buffer.reformat(20, 5);
	// Fewer rows than the view: top and bottom are equal and negative.
	buffer.addLine(text(L""), text(L"one"));
	buffer.addLine(text(L""), text(L"two"));
	EXPECT_EQ(buffer.getTopScrollPos(), -3);
	EXPECT_EQ(buffer.getBottomScrollPos(), -3);
	EXPECT_TRUE(buffer.getFormattedLine(0).fragments.empty());
	EXPECT_EQ(describe(buffer.getFormattedLine(3)), "0:one");
	buffer.scroll(-10);
	EXPECT_EQ(buffer.getScrollPos(), -3);

	for (int i = 0; i < 10; i++)
		buffer.addLine(text(L""), text(L"line " + std::to_wstring(i)));
	EXPECT_EQ(buffer.getScrollPos(), 7);
	EXPECT_EQ(describe(buffer.getFormattedLine(4)), "0:line 9");

	// Scrolled up, the view stays where it is.
	buffer.scroll(-4);
	buffer.addLine(text(L""), text(L"more"));
	EXPECT_EQ(buffer.getScrollPos(), 3);
	EXPECT_EQ(buffer.getTopScrollPos(), 0);
	EXPECT_EQ(buffer.getBottomScrollPos(), 8);

	// Deleting rows above the view moves the position with them.
	buffer.deleteOldest(2);
	EXPECT_EQ(buffer.getScrollPos(), 1);

	buffer.reformat(0, 5);
	EXPECT_EQ(buffer.getFormattedRowCount(), 0u);
	EXPECT_EQ(buffer.getScrollPos(), 0);
	buffer.reformat(40, 5);
	EXPECT_EQ(buffer.getFormattedRowCount(), 11u);
	EXPECT_EQ(buffer.getScrollPos(), 6);
}

// Random adds, deletions, ageing and reformats keep the rows in line
// order, each line's rows together with the first flagged, and the view
// between its limits.
TEST_F(ChatBufferTest, InvariantsUnderRandomUse)
{
	std::mt19937 rng(42);
	ChatBuffer buffer(30);
	const std::wstring words[] = {L"hi", L"https://ex.com/x", L"averyveryverylongword", L" ",
			L"\x1b(c@#f00)red", L"ok."};
	for (int step = 0; step < 3000; step++) {
		switch (rng() % 6) {
		case 0: case 1: case 2: {
			std::wstring msg;
			for (int w = rng() % 6; w > 0; w--)
				msg += words[rng() % 6] + L" ";
			buffer.addLine(text(rng() % 2 ? L"" : L"name"), text(msg));
			break;
		}
		case 3: buffer.deleteOldest(rng() % 4); break;
		case 4:
			buffer.ageLines((float)(rng() % 30));
			buffer.deleteByAge(60);
			break;
		case 5: buffer.reformat(rng() % 50, rng() % 12); break;
		}
		if (rng() % 3 == 0)
			buffer.scroll((s32)(rng() % 21) - 10);

		if (buffer.getRows() == 0)
			continue;
		std::vector<ChatFormattedLine> expected;
		for (u32 i = 0; i < buffer.getLineCount(); i++)
			buffer.formatChatLine(buffer.getLine(i), buffer.getColumns(), expected);
		ASSERT_EQ(buffer.getFormattedRowCount(), expected.size()) << "step " << step;
		const s32 pos = buffer.getScrollPos();
		ASSERT_GE(pos, buffer.getTopScrollPos());
		ASSERT_LE(pos, buffer.getBottomScrollPos());
		for (u32 r = 0; r < buffer.getRows(); r++) {
			const s64 index = (s64)r + pos;
			if (index < 0 || index >= (s64)expected.size())
				continue;
			ASSERT_EQ(describe(buffer.getFormattedLine(r)), describe(expected[index]));
			ASSERT_EQ(buffer.getFormattedLine(r).first, expected[index].first);
		}
	}
}

TEST_F(ChatBufferTest, HugeWidthsAndLines)
{
	ChatBuffer buffer(5);
	buffer.reformat(0x80000000u, 0x80000000u);
	buffer.addLine(text(L"n"), text(std::wstring(1 << 20, L'x')));
	EXPECT_EQ(buffer.getFormattedRowCount(), 1u);
	buffer.reformat(1, 1);
	EXPECT_EQ(buffer.getFormattedRowCount(), 0u); // a named line has no room
	buffer.addLine(text(L""), text(L"abc"));
	EXPECT_EQ(buffer.getFormattedRowCount(), 3u);
	buffer.deleteOldest(1);
	EXPECT_EQ(buffer.getFormattedRowCount(), 3u);
}

// Each row piece of a link carries the URL, so a link past 8192 characters
// is wrapped as plain text.
TEST_F(ChatBufferTest, OverlongLinksArePlainText)
{
	ChatBuffer buffer(10);
	for (size_t length : {8192u, 8193u}) {
		ChatLine line;
		line.text = EnrichedString(L"https://" + std::wstring(length - 8, L'x'));
		std::vector<ChatFormattedLine> rows;
		buffer.formatChatLine(line, 100, rows);
		ASSERT_EQ(rows.size(), (length + 99) / 100);
		EXPECT_EQ(rows[0].fragments.at(0).weblink.empty(), length > 8192) << length;
	}
}
