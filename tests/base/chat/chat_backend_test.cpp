#include <gtest/gtest.h>

#include "base/chat/chat_backend.h"
#include "tests/base/chat/chat_settings.h"

namespace
{

// Each line of a buffer as "name|text".
std::vector<std::wstring> contents(const ChatBuffer &b)
{
	std::vector<std::wstring> out;
	for (u32 i = 0; i < b.getLineCount(); i++)
		out.push_back(b.getLine(i).name.getString() + L"|" + b.getLine(i).text.getString());
	return out;
}

class ChatBackendTest : public ::testing::Test
{
protected:
	ChatSettings settings;
};

} // namespace

TEST_F(ChatBackendTest, RawLines)
{
	struct Case
	{
		std::wstring raw;
		std::vector<std::wstring> lines;
	} cases[] = {
		{L"<bob> hi there", {L"bob|hi there"}},
		{L"<bob>hi", {L"|<bob>hi"}},
		{L"<", {L"|<"}},
		{L"<bob>", {L"|<bob>"}},
		{L"<bob> ", {}}, // a sender with an empty message: no line
		{L"<bob> a> b", {L"bob|a> b"}},
		{L"<> hi", {L"|hi"}},
		{L"plain <x> text", {L"|plain <x> text"}},
		{L"a\n\nb\n", {L"|a", L"|", L"|b"}},
		{L"\nx", {L"|", L"|x"}},
		{L"", {}},
		{L"<bob> one\ntwo", {L"bob|one", L"bob|two"}},
	};
	for (const Case &c : cases) {
		ChatBackend chat;
		chat.applySettings();
		chat.addUnparsedMessage(c.raw);
		EXPECT_EQ(contents(chat.getConsoleBuffer()), c.lines) << testing::PrintToString(c.raw);
		EXPECT_EQ(contents(chat.getRecentBuffer()), c.lines) << testing::PrintToString(c.raw);
	}

	// A colour opened on one line carries into the next.
	ChatBackend chat;
	chat.addMessage(L"", L"\x1b(c@#f00)a\nb");
	EXPECT_EQ(chat.getConsoleBuffer().getLine(1).text.getColors()[0], video::SColor(0xFFFF0000));
}

TEST_F(ChatBackendTest, RecentLimitFromSettings)
{
	struct Case
	{
		const char *value;
		u32 limit;
	} cases[] = {{"1", 2}, {"0", 2}, {"-1", 20}, {"-99999999999", 20}, {"25", 20}, {"3", 3},
			{"", 2}, {"abc", 2}, {"99999999999", 20}, {"4294967298", 20}, {"7x", 7}};
	for (const Case &c : cases) {
		settings.set("recent_chat_messages", c.value);
		ChatBackend chat;
		chat.applySettings();
		for (int i = 0; i < 30; i++)
			chat.addMessage(L"", L"m" + std::to_wstring(i));
		EXPECT_EQ(chat.getRecentBuffer().getLineCount(), c.limit) << c.value;
	}
}

TEST_F(ChatBackendTest, RecentLinesAgeOut)
{
	settings.set("recent_chat_messages", "6");
	ChatBackend chat;
	chat.applySettings();
	for (int i = 0; i < 7; i++)
		chat.addMessage(L"", L"m" + std::to_wstring(i));
	EXPECT_EQ(chat.getRecentBuffer().getLineCount(), 6u);
	EXPECT_EQ(chat.getRecentBuffer().getLine(0).text.getString(), L"m1");
	chat.step(30);
	chat.addMessage(L"", L"late");
	chat.step(31);
	EXPECT_EQ(contents(chat.getRecentBuffer()), std::vector<std::wstring>{L"|late"});
	chat.step(30);
	EXPECT_EQ(chat.getRecentBuffer().getLineCount(), 0u);
	EXPECT_EQ(chat.getConsoleBuffer().getLineCount(), 8u);
}

TEST_F(ChatBackendTest, RecentChatText)
{
	ChatBackend chat;
	EXPECT_TRUE(chat.getRecentChat().empty());
	chat.addUnparsedMessage(L"<ann> hello");
	chat.addUnparsedMessage(L"server says \x1b(c@#f00)hi");
	chat.addUnparsedMessage(L"<bo\x1b(c@#0f0)b> yo");
	const EnrichedString text = chat.getRecentChat();
	EXPECT_EQ(text.getString(), L"<ann> hello\nserver says hi\n<bob> yo");
	// The default prefix runs up to the first character with a colour of
	// its own, so the screen can recolour it.
	EXPECT_EQ(text.getDefaultLength(), std::wstring(L"<ann> hello\nserver says ").size());
	EXPECT_EQ(text.getColors()[text.size() - 5], video::SColor(0xFF00FF00));
	EXPECT_EQ(text.getColors()[text.size() - 2], video::SColor(0xFFFFFFFF));
}

TEST_F(ChatBackendTest, ConsoleScrollingAndPrompt)
{
	ChatBackend chat;
	chat.addMessage(L"", L"one");
	chat.reformat(40, 10);
	ChatBuffer &console = chat.getConsoleBuffer();
	EXPECT_EQ(console.getScrollPos(), -9);
	chat.scrollPageUp();
	EXPECT_EQ(console.getScrollPos(), console.getTopScrollPos());
	EXPECT_EQ(console.getScrollPos(), -9);
	for (int i = 0; i < 30; i++)
		chat.addMessage(L"", L"m" + std::to_wstring(i));
	chat.scrollPageUp();
	EXPECT_EQ(console.getScrollPos(), 21 - 10);
	chat.scrollPageDown();
	EXPECT_EQ(console.getScrollPos(), 21);

	ChatPrompt &prompt = chat.getPrompt();
	prompt.input(L"hello");
	EXPECT_EQ(prompt.getVisiblePortion(), L"]hello");
	// Completion lists land in the console.
	prompt.replace(L"a");
	prompt.nickCompletion({"ab", "ac"});
	EXPECT_EQ(console.getLineCount(), 32u);
}

// Chat lines from the network: broken UTF-8 (already U+FFFD here), long
// lines, broken escapes and many translation arguments are kept or
// dropped as the escape format says, in time linear in their length.
TEST_F(ChatBackendTest, HostileLines)
{
	std::wstring args = L"\x1b(T@mod)";
	for (int i = 0; i < 12; i++)
		args += L"@" + std::to_wstring(i % 9 + 1) + L" \x1b" L"Fa" + std::to_wstring(i) + L"\x1b" L"E";
	args += L"\x1b" L"E";
	const std::wstring raws[] = {
		L"<bob> " + std::wstring(1 << 20, L'x'),
		std::wstring(1 << 20, L'\x1b'),
		L"<a> \x1b(c@#f00" + std::wstring(1 << 20, L'\\'),
		L"\xfffd\xfffd<\x1b(c@\x1b(b@)>\x1b",
		args,
	};
	ChatBackend chat;
	chat.reformat(80, 10);
	for (const std::wstring &raw : raws)
		chat.addUnparsedMessage(raw);
	ChatBuffer &console = chat.getConsoleBuffer();
	ASSERT_EQ(console.getLineCount(), 3u); // the escape-only lines show nothing
	EXPECT_EQ(console.getLine(0).text.size(), 1u << 20);
	EXPECT_EQ(console.getLine(1).text.getString(), L"\xfffd\xfffd<>");
	// "<bob> " and 74 characters, then rows of 74 at the indentation.
	const u32 long_rows = 1 + ((1u << 20) - 74 + 73) / 74;
	EXPECT_EQ(console.getFormattedRowCount(), long_rows + 2);

	// A link of a mebibyte, and a mebibyte of link beginnings.
	ChatBackend links;
	links.reformat(80, 10);
	links.addMessage(L"", L"https://" + std::wstring(1 << 20, L'h'));
	EXPECT_EQ(links.getConsoleBuffer().getFormattedRowCount(), ((1u << 20) + 8 + 79) / 80);
	links.getConsoleBuffer().scrollAbsolute(0);
	EXPECT_TRUE(links.getConsoleBuffer().getFormattedLine(0).fragments.at(0).weblink.empty());
	std::wstring starts;
	while (starts.size() < (1u << 20))
		starts += L"ahttp:/ ";
	links.addMessage(L"", starts);
	EXPECT_EQ(links.getConsoleBuffer().getLineCount(), 2u);
}
