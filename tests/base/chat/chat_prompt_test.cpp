#include <gtest/gtest.h>

#include <filesystem>

#include "base/chat/chat_buffer.h"
#include "base/chat/chat_prompt.h"
#include "base/text/gettext.h"
#include "tests/base/chat/chat_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

std::vector<std::wstring> lines(const ChatPrompt &p)
{
	std::vector<std::wstring> out;
	for (const ChatPrompt::HistoryEntry &e : p.getHistory())
		out.push_back(e.line);
	return out;
}

void type(ChatPrompt &p, const std::wstring &text)
{
	p.input(text);
}

// What the console does on Enter.
void send(ChatPrompt &p)
{
	p.addToHistory(p.getLine());
	p.replace(L"");
}

} // namespace

TEST(ChatPrompt, History)
{
	ChatPrompt p(L"]", 3);
	type(p, L"one");
	send(p);
	type(p, L"two");
	send(p);
	EXPECT_EQ(lines(p), (std::vector<std::wstring>{L"one", L"two"}));

	// Editing a recalled entry keeps its old text; sending restores it and
	// appends the edited text.
	p.historyPrev();
	p.historyPrev();
	EXPECT_EQ(p.getLine(), L"one");
	type(p, L"!");
	p.historyNext();
	p.historyPrev();
	EXPECT_EQ(p.getLine(), L"one!");
	send(p);
	EXPECT_EQ(lines(p), (std::vector<std::wstring>{L"one", L"two", L"one!"}));
	EXPECT_EQ(p.getLine(), L"");

	// The same text twice in a row is one entry; an older copy moves to
	// the end.
	type(p, L"one!");
	send(p);
	EXPECT_EQ(lines(p).size(), 3u);
	type(p, L"two");
	send(p);
	EXPECT_EQ(lines(p), (std::vector<std::wstring>{L"one", L"one!", L"two"}));

	// An empty line adds nothing but still leaves the history.
	p.historyPrev();
	p.addToHistory(L"");
	EXPECT_EQ(lines(p).size(), 3u);
	p.historyNext();
	EXPECT_EQ(p.getLine(), L"two");

	// A fourth distinct line pushes out the oldest.
	p.replace(L"");
	type(p, L"four");
	send(p);
	EXPECT_EQ(lines(p), (std::vector<std::wstring>{L"one!", L"two", L"four"}));
}

TEST(ChatPrompt, CursorOperations)
{
	using P = ChatPrompt;
	struct Case
	{
		const wchar_t *line;
		s32 cursor; // placed by moving left from the end
		P::CursorOp op;
		P::CursorOpDir dir;
		P::CursorOpScope scope;
		const wchar_t *after;
		s32 cursor_after, selection_after;
	} cases[] = {
		{L"hello world", 8, P::CURSOROP_MOVE, P::CURSOROP_DIR_RIGHT, P::CURSOROP_SCOPE_WORD,
				L"hello world", 11, 0},
		{L"hello big world", 2, P::CURSOROP_MOVE, P::CURSOROP_DIR_RIGHT, P::CURSOROP_SCOPE_WORD,
				L"hello big world", 6, 0},
		{L"hello big world", 6, P::CURSOROP_MOVE, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_WORD,
				L"hello big world", 0, 0},
		{L"abc", 0, P::CURSOROP_DELETE, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_CHARACTER,
				L"abc", 0, 0},
		{L"abc", 2, P::CURSOROP_DELETE, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_CHARACTER,
				L"ac", 1, 0},
		{L"abc", 1, P::CURSOROP_DELETE, P::CURSOROP_DIR_RIGHT, P::CURSOROP_SCOPE_CHARACTER,
				L"ac", 1, 0},
		{L"hello world", 11, P::CURSOROP_DELETE, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_WORD,
				L"hello ", 6, 0},
		{L"hello world", 5, P::CURSOROP_DELETE, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_LINE,
				L" world", 0, 0},
		{L"hello world", 5, P::CURSOROP_SELECT, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_LINE,
				L"hello world", 0, 11},
		{L"hello world", 5, P::CURSOROP_SELECT, P::CURSOROP_DIR_RIGHT, P::CURSOROP_SCOPE_WORD,
				L"hello world", 5, 6},
		{L"hello world", 5, P::CURSOROP_SELECT, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_CHARACTER,
				L"hello world", 4, 1},
	};
	for (const Case &c : cases) {
		ChatPrompt p(L"]", 10);
		p.replace(c.line);
		for (size_t i = wcslen(c.line); i > (size_t)c.cursor; i--)
			p.cursorOperation(P::CURSOROP_MOVE, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_CHARACTER);
		p.cursorOperation(c.op, c.dir, c.scope);
		SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)) + " at " +
				std::to_string(c.cursor));
		EXPECT_EQ(p.getLine(), c.after);
		EXPECT_EQ(p.getCursorPos(), c.cursor_after);
		EXPECT_EQ(p.getSelectionLength(), c.selection_after);
	}

	// A selection is deleted whole, whatever direction and scope.
	for (auto scope : {P::CURSOROP_SCOPE_CHARACTER, P::CURSOROP_SCOPE_WORD,
				 P::CURSOROP_SCOPE_SELECTION}) {
		ChatPrompt p(L"]", 10);
		p.replace(L"abcdef");
		p.cursorOperation(P::CURSOROP_MOVE, P::CURSOROP_DIR_LEFT, P::CURSOROP_SCOPE_LINE);
		p.cursorOperation(P::CURSOROP_MOVE, P::CURSOROP_DIR_RIGHT, P::CURSOROP_SCOPE_CHARACTER);
		p.cursorOperation(P::CURSOROP_SELECT, P::CURSOROP_DIR_RIGHT, P::CURSOROP_SCOPE_CHARACTER);
		p.cursorOperation(P::CURSOROP_SELECT, P::CURSOROP_DIR_RIGHT, P::CURSOROP_SCOPE_CHARACTER);
		EXPECT_EQ(p.getSelection(), L"bc");
		p.cursorOperation(P::CURSOROP_DELETE, P::CURSOROP_DIR_RIGHT, scope);
		EXPECT_EQ(p.getLine(), L"adef");
		EXPECT_EQ(p.getCursorPos(), 1);
	}
}

TEST(ChatPrompt, ViewAndWidths)
{
	ChatPrompt p(L"]", 10);
	p.reformat(6); // five columns for the line
	p.replace(L"abcdefgh");
	EXPECT_EQ(p.getVisiblePortion(), L"]efgh");
	EXPECT_EQ(p.getVisibleCursorPosition(), 5);
	p.cursorOperation(ChatPrompt::CURSOROP_MOVE, ChatPrompt::CURSOROP_DIR_LEFT,
			ChatPrompt::CURSOROP_SCOPE_LINE);
	EXPECT_EQ(p.getVisiblePortion(), L"]abcde");
	EXPECT_EQ(p.getVisibleCursorPosition(), 1);

	for (u32 width : {0u, 1u}) {
		p.reformat(width);
		EXPECT_EQ(p.getVisiblePortion(), L"]");
		p.input(L'x');
		EXPECT_EQ(p.getVisiblePortion(), L"]");
	}
	p.reformat(0x80000000u);
	EXPECT_EQ(p.getVisiblePortion(), L"]xxabcdefgh");
	p.reformat(2);
	p.cursorOperation(ChatPrompt::CURSOROP_MOVE, ChatPrompt::CURSOROP_DIR_RIGHT,
			ChatPrompt::CURSOROP_SCOPE_LINE);
	EXPECT_EQ(p.getVisiblePortion(), L"]");
	EXPECT_EQ(p.getVisibleCursorPosition(), 1);
}

namespace
{

class Completion : public ::testing::Test
{
protected:
	ChatSettings settings;
	ChatBuffer console{10};
	ChatPrompt prompt{L"]", 10};

	std::wstring complete(const std::wstring &line, size_t cursor,
			const std::set<std::string> &names)
	{
		prompt.replace(line);
		for (size_t i = line.size(); i > cursor; i--)
			prompt.cursorOperation(ChatPrompt::CURSOROP_MOVE, ChatPrompt::CURSOROP_DIR_LEFT,
					ChatPrompt::CURSOROP_SCOPE_CHARACTER);
		prompt.nickCompletion(names);
		return prompt.getLine();
	}
};

} // namespace

TEST_F(Completion, NamesAroundTheCursor)
{
	prompt.setCompletionBuffer(&console);
	const std::set<std::string> names = {"Alice", "albert", "Bob", "Zo\xC3\xAB"};
	struct Case
	{
		std::wstring line;
		size_t cursor;
		std::wstring after;
	} cases[] = {
		{L"b", 1, L"Bob: "},
		{L"hi b", 4, L"hi Bob "},
		{L"hi b there", 4, L"hi Bob there"},
		{L"hi bo there", 4, L"hi Bob there"}, // the whole word around the cursor
		{L"Zo", 2, L"Zo\xeb: "}, // the name itself may go past ASCII
		{L"\xe9" L"b", 2, L"\xe9" L"Bob "}, // a non-ASCII letter ends the run
		{L"x", 1, L"x"},
		{L" ", 1, L" "},
		{L"alb", 3, L"albert: "},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(complete(c.line, c.cursor, names), c.after)
				<< testing::PrintToString(c.line);
	}
	EXPECT_EQ(console.getLineCount(), 0u);

	// Two candidates that part at the third letter: the line stays and the
	// list goes to the console.
	EXPECT_EQ(complete(L"al", 2, names), L"al");
	ASSERT_EQ(console.getLineCount(), 1u);
	const ChatLine &list = console.getLine(0);
	EXPECT_TRUE(list.name.empty());
	EXPECT_EQ(list.text.getString(), L"Player names: Alice, albert");
	for (const video::SColor &c : list.text.getColors())
		EXPECT_EQ(c, video::SColor(0xFFC8C8C8));

	// A common prefix longer than the run is inserted with its case.
	EXPECT_EQ(complete(L"ma", 2, {"Marianne", "MARIA"}), L"MARIA");
	EXPECT_EQ(prompt.getSelectionLength(), 0);
}

TEST_F(Completion, ListWithoutBufferGoesToTheLog)
{
	vxtest::LogCapture raw(LL_NONE);
	complete(L"a", 1, {"ab", "ac"});
	bool found = false;
	for (const std::string &l : raw.lines())
		found |= l.find("Player names: ab, ac") != std::string::npos;
	EXPECT_TRUE(found);
}

// The list's label comes from the engine's catalogue of the user's language.
TEST_F(Completion, ListLabelIsTranslated)
{
	vxtest::TempDir tmp;
	// init_gettext sets LANGUAGE.
	const vxtest::ScopedEnv language("LANGUAGE", nullptr);
	const vxtest::ScopedEnv lc_all("LC_ALL", nullptr);
	tmp.write("voxara.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
			"msgid \"Player names: \"\nmsgstr \"Spielernamen: \"\n");
	std::filesystem::create_directories(tmp.file("locale/de/LC_MESSAGES"));
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/msgfmt",
			{"-o", tmp.file("locale/de/LC_MESSAGES/voxara.mo"), tmp.file("voxara.po")});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	init_gettext(tmp.file("locale").c_str(), "de", 0, nullptr);

	prompt.setCompletionBuffer(&console);
	complete(L"a", 1, {"ab", "ac"});
	ASSERT_EQ(console.getLineCount(), 1u);
	EXPECT_EQ(console.getLine(0).text.getString(), L"Spielernamen: ab, ac");
	setlocale(LC_ALL, "C");
}
