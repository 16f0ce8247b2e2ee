#include <gtest/gtest.h>

#include "base/text/enriched_string.h"
#include "base/text/translation.h"

namespace
{

const video::SColor WHITE(0xFFFFFFFF), RED(0xFFFF0000), GREEN(0xFF00FF00);

// One letter per character: W white, R red, G green.
std::string colour_letters(const EnrichedString &s)
{
	std::string out;
	for (const video::SColor &c : s.getColors()) {
		if (c == WHITE)
			out += 'W';
		else if (c == RED)
			out += 'R';
		else if (c == GREEN)
			out += 'G';
		else
			out += '?';
	}
	return out;
}

} // namespace

TEST(EnrichedString, ColourEscapes)
{
	struct Case
	{
		std::wstring in;
		video::SColor initial;
		std::wstring text;
		std::string colours;
		bool background;
		size_t default_length;
	} cases[] = {
		{L"ab\x1b", WHITE, L"ab", "WW", false, 2},
		{L"a\x1bxb", WHITE, L"ab", "WW", false, 2},
		{L"one \x1b(c@#f00)two", WHITE, L"one two", "WWWWRRR", false, 4},
		{L"one \x1b(c@red)two", WHITE, L"one two", "WWWWRRR", false, 4},
		// An escaped ")" keeps the sequence open; what it holds is hidden.
		{L"a\x1b(c@#f00\\)hidden)b", WHITE, L"ab", "WW", false, 1},
		{L"ab\x1b(c@#f00cd", WHITE, L"ab", "WW", false, 2},
		{L"a\x1b(c)b", WHITE, L"ab", "WW", false, 2},
		{L"a\x1b(x@#f00)b", WHITE, L"ab", "WW", false, 2},
		{L"a\x1b(c\\@x@#f00)b", WHITE, L"ab", "WW", false, 2},
		// A colour that does not parse still ends the default prefix.
		{L"a\x1b(c@nope)b", WHITE, L"ab", "WW", false, 1},
		{L"\x1b(c@#f00)a\x1b(c@#0f0)b", WHITE, L"ab", "RG", false, 0},
		{L"a\x1b(b@#0f0)b", WHITE, L"ab", "WW", true, 2},
		{L"a\x1b(b@bad)b", WHITE, L"ab", "WW", true, 2},
		{L"abc", RED, L"abc", "RRR", false, 0},
		{L"", WHITE, L"", "", false, 0},
	};
	for (const Case &c : cases) {
		const EnrichedString s(c.in, c.initial);
		SCOPED_TRACE(testing::PrintToString(c.in));
		EXPECT_EQ(s.getString(), c.text);
		EXPECT_EQ(colour_letters(s), c.colours);
		EXPECT_EQ(s.hasBackground(), c.background);
		EXPECT_EQ(s.getDefaultLength(), c.default_length);
	}
	EXPECT_EQ(EnrichedString(L"a\x1b(b@#0f0)b").getBackground(), GREEN);
}

TEST(EnrichedString, DefaultPrefixFollowsAppendsAndRecolours)
{
	EnrichedString s(L"abc");
	s += EnrichedString(L"de");
	EXPECT_EQ(s.getDefaultLength(), 5u);
	s.setDefaultColor(RED);
	EXPECT_EQ(colour_letters(s), "RRRRR");

	// Text added in a colour of its own is never part of the prefix.
	EnrichedString red(L"abc", RED);
	red.setDefaultColor(GREEN);
	EXPECT_EQ(colour_letters(red), "RRR");

	EnrichedString mixed(L"ab\x1b(c@#f00)c");
	mixed += EnrichedString(L"de");
	EXPECT_EQ(mixed.getDefaultLength(), 2u);
	mixed.setDefaultColor(GREEN);
	EXPECT_EQ(colour_letters(mixed), "GGRWW");

	const EnrichedString sum = EnrichedString(L"x") + EnrichedString(L"y", RED);
	EXPECT_EQ(sum.getDefaultLength(), 1u);
	EXPECT_EQ(colour_letters(sum), "WR");

	// Assigning text starts over in white.
	mixed = std::wstring_view(L"plain");
	EXPECT_EQ(colour_letters(mixed), "WWWWW");
	EXPECT_EQ(mixed.getDefaultLength(), 5u);

	EnrichedString chars;
	chars.addCharNoColor(L'a');
	chars.addChar(sum, 1);
	chars.addCharNoColor(L'b');
	EXPECT_EQ(chars.getString(), L"ayb");
	EXPECT_EQ(colour_letters(chars), "WRR");
}

TEST(EnrichedString, SubstrAndLines)
{
	const EnrichedString s(L"abc\x1b(b@#0f0)\x1b(c@#f00)de");
	const EnrichedString end = s.substr(s.size());
	EXPECT_TRUE(end.empty());
	EXPECT_FALSE(end.hasBackground());
	EXPECT_EQ(end.getDefaultColor(), WHITE);

	EnrichedString inside = s.substr(1);
	EXPECT_EQ(inside.getString(), L"bcde");
	EXPECT_EQ(inside.getDefaultLength(), 2u);
	EXPECT_TRUE(inside.hasBackground());
	inside.setDefaultColor(GREEN);
	EXPECT_EQ(colour_letters(inside), "GGRR");
	EXPECT_EQ(s.substr(2, 1).getDefaultLength(), 1u);
	EXPECT_EQ(s.substr(3, 9).getDefaultLength(), 0u);
	EXPECT_EQ(s.substr(3, 9).getString(), L"de");

	const EnrichedString lines(L"a\nb");
	size_t pos = 0;
	EXPECT_EQ(lines.getNextLine(&pos).getString(), L"a");
	EXPECT_EQ(pos, 2u);
	EXPECT_EQ(lines.getNextLine(&pos).getString(), L"b");
	EXPECT_EQ(pos, 4u);
}

TEST(EnrichedString, TranslationsBeforeColours)
{
	client_translations.addTranslation(L"mod", L"Hello @1", L"Hallo @1");
	const EnrichedString s(
			L"\x1b(c@#f00)\x1b(T@mod)Hello \x1b" L"Fworld\x1b" L"E\x1b" L"E\x1b(c@#0f0)!");
	client_translations.clear();
	EXPECT_EQ(s.getString(), L"Hallo world!");
	EXPECT_EQ(colour_letters(s), "RRRRRRRRRRRG");
	EXPECT_EQ(s.getDefaultLength(), 0u);
}

// Lines from the network: long, broken or hostile escapes take linear time
// and keep the colours in step with the text.
TEST(EnrichedString, HostileLines)
{
	const size_t MiB = 1 << 20;
	std::wstring many;
	while (many.size() < MiB)
		many += L"x\x1b(c@#f00)y\x1b(c@nope\x1bz\x1b";
	const std::wstring inputs[] = {
		many,
		L"a\x1b(" + std::wstring(MiB, L'\\'),
		std::wstring(MiB, L'\x1b'),
		std::wstring(MiB / 2, L'\xD800') + L"\x1b(c@\x110000)q",
	};
	for (const std::wstring &in : inputs) {
		EnrichedString s;
		s.addAtEnd(in, WHITE);
		EXPECT_EQ(s.getColors().size(), s.size());
		EXPECT_LE(s.getDefaultLength(), s.size());
	}
}
