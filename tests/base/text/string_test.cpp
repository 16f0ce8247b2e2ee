#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/math/numeric.h"
#include "base/text/string.h"

namespace
{

const FlagDesc flagdesc_test[] = {
	{"jungles", 1},
	{"snowbiomes", 2},
	{"caves", 4},
	{nullptr, 0},
};

const EnumString es_test[] = {
	{0, "zero"},
	{1, "One"},
	{2, "two"},
	{0, nullptr},
};

} // namespace

TEST(Utf8, AstralCharacterIsOneWideUnitAndRoundTrips)
{
	const std::string smile = "\xF0\x9F\x98\x80";
	EXPECT_EQ(utf8_to_wide(smile), std::wstring(1, (wchar_t)0x1F600));
	EXPECT_EQ(wide_to_utf8(std::wstring(1, (wchar_t)0x1F600)), smile);
	EXPECT_EQ(wide_to_utf16(std::wstring(1, (wchar_t)0x1F600)), u"\xD83D\xDE00");
	EXPECT_EQ(utf16_to_wide(u"\xD83D\xDE00"), std::wstring(1, (wchar_t)0x1F600));
}

TEST(Utf8, InvalidCodePointsBecomeReplacementCharacter)
{
	struct Case { u32 cp; u32 expected; } cases[] = {
		{0x41, 0x41}, {0xFFFF, 0xFFFF}, {0x1F600, 0x1F600}, {0x10FFFF, 0x10FFFF},
		{0x110000, 0xFFFD}, {0xD800, 0xFFFD}, {0xDFFF, 0xFFFD},
	};
	for (const Case &c : cases) {
		std::wstring s;
		wide_add_codepoint(s, c.cp);
		ASSERT_EQ(s.size(), 1u) << std::hex << c.cp;
		EXPECT_EQ((u32)s[0], c.expected) << std::hex << c.cp;
	}
	EXPECT_EQ(wide_to_utf8(std::wstring(1, (wchar_t)0xD800)), "\xEF\xBF\xBD");
	EXPECT_EQ(wide_to_utf16(std::wstring(1, (wchar_t)0x110000)), u"\xFFFD");
	// Lone or reversed surrogates of 16-bit text.
	EXPECT_EQ(utf16_to_wide(u"a\xD800" "b"), L"a\xFFFD" L"b");
	EXPECT_EQ(utf16_to_wide(u"\xDC00\xD800"), L"\xFFFD\xFFFD");
	EXPECT_EQ(utf16_to_wide(u"\xD83D"), L"\xFFFD");
}

TEST(Utf8, IllFormedInputNeverThrows)
{
	EXPECT_EQ(utf8_to_wide(""), L"");
	EXPECT_EQ(utf8_to_wide("\xC3"), L"\xFFFD");
	EXPECT_EQ(utf8_to_wide("a\xE2\x82z"), L"a\xFFFDz");
	EXPECT_EQ(utf8_to_wide("\xC0\xAF"), L"\xFFFD\xFFFD");           // overlong
	EXPECT_EQ(utf8_to_wide("\xED\xA0\x80"), L"\xFFFD\xFFFD\xFFFD"); // surrogate
	EXPECT_EQ(utf8_to_wide("\xF4\x90\x80\x80"), L"\xFFFD\xFFFD\xFFFD\xFFFD");
}

TEST(Utf8, TruncateCountFindsIncompleteTail)
{
	struct Case { const char *text; size_t expected; } cases[] = {
		{"", 0}, {"a\xC3", 1}, {"a\xE2\x82", 2}, {"a\xE2\x82\xAC", 0}, {"abc", 0},
		{"\xC3\xA9\xA9", 3}, {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
		{"\x80\x80\x80\x80", 0}, {"a\x80", 0},
		// A two-byte lead followed by three continuation bytes: all four.
		{"a\xDA\x80\x80\x90", 4}, {"\xDA\x80\x80\x80\x80", 0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(utf8_truncate_count(c.text), c.expected) << c.text;
}

TEST(UrlCoding, EncodesAllButUnreservedAndDecodesLeniently)
{
	EXPECT_EQ(urlencode("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
	EXPECT_EQ(urlencode("AZaz09-._~"), "AZaz09-._~");
	struct Case { const char *in, *out; } cases[] = {
		{"%4", "%4"}, {"%zz", "%zz"}, {"%4a", "J"}, {"%4A%42", "JB"}, {"a%", "a%"},
		{"%%41", "%A"}, {"%g1x", "%g1x"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(urldecode(c.in), c.out) << c.in;
}

TEST(FlagString, ReadsSettingAndClearingEntries)
{
	u32 mask = 0;
	EXPECT_EQ(readFlagString(" jungles, nosnowbiomes, Caves", flagdesc_test, &mask), 5u);
	EXPECT_EQ(mask, 7u);
	EXPECT_EQ(readFlagString("jungles ", flagdesc_test, &mask), 0u);
	EXPECT_EQ(mask, 0u);
	EXPECT_EQ(readFlagString("nonsense,,\tNOCAVES, unknown", flagdesc_test, &mask), 0u);
	EXPECT_EQ(mask, 4u);
	EXPECT_EQ(readFlagString("", flagdesc_test, nullptr), 0u);
}

TEST(FlagString, WritesMaskedFlagsInTableOrder)
{
	EXPECT_EQ(writeFlagString(1, flagdesc_test, 1 | 4), "jungles, nocaves");
	EXPECT_EQ(writeFlagString(7, flagdesc_test, 0), "");
	EXPECT_EQ(writeFlagString(6, flagdesc_test, 7), "nojungles, snowbiomes, caves");
}

TEST(TextValues, IsYes)
{
	for (const char *t : {" Yes ", "TRUE", "2", "y", "1abc", "-1", "+5"})
		EXPECT_TRUE(is_yes(t)) << t;
	for (const char *t : {"false", "0", "no", "", "abc", "00", "-"})
		EXPECT_FALSE(is_yes(t)) << t;
}

TEST(TextValues, ReadSeed)
{
	EXPECT_EQ(read_seed("12345"), 12345u);
	EXPECT_EQ(read_seed("0x1f"), 31u);
	EXPECT_EQ(read_seed(""), 0u);
	EXPECT_EQ(read_seed("-1"), ~(u64)0);
	EXPECT_EQ(read_seed("99999999999999999999999"), ~(u64)0);
	EXPECT_EQ(read_seed("0X1f"), murmur_hash_64_ua("0X1f", 4, 0x1337));
	EXPECT_EQ(read_seed("hello"), murmur_hash_64_ua("hello", 5, 0x1337));
	EXPECT_NE(read_seed("hello"), 0u);
}

TEST(TextValues, StrToV3f)
{
	struct Case { const char *text; bool ok; v3f v; } cases[] = {
		{"(1, 2, 3)", true, v3f(1, 2, 3)},
		{"1,2,3", true, v3f(1, 2, 3)},
		{"  1 2 3 ", true, v3f(1, 2, 3)},
		{"( -1.5,2e1 ,3 )", false, v3f()},
		{"( -1.5,2e1, 3 )", true, v3f(-1.5f, 20, 3)},
		{"1 ,2,3", false, v3f()},
		{"(1,2,3", false, v3f()},
		{"1,2", false, v3f()},
		{"1,2,3x", false, v3f()},
		{"", false, v3f()},
		{"()", false, v3f()},
	};
	for (const Case &c : cases) {
		const auto r = str_to_v3f(c.text);
		ASSERT_EQ(r.has_value(), c.ok) << c.text;
		if (c.ok) {
			EXPECT_EQ(*r, c.v) << c.text;
		}
	}
}

TEST(TextValues, DoublesRoundTripAndRejectLeftovers)
{
	EXPECT_EQ(my_double_to_string(0.1), "0.10000000000000001");
	EXPECT_EQ(my_double_to_string(1.0 / 0.0), "inf");
	EXPECT_EQ(my_double_to_string(-1.0 / 0.0), "-inf");
	EXPECT_EQ(my_double_to_string(std::nan("")), "nan");
	EXPECT_FALSE(my_string_to_double("1.5x").has_value());
	EXPECT_FALSE(my_string_to_double("").has_value());
	EXPECT_FALSE(my_string_to_double("x").has_value());
	EXPECT_EQ(my_string_to_double(" 2"), 2.0);
	EXPECT_EQ(my_string_to_double("0x10"), 16.0);
	EXPECT_EQ(my_string_to_double(my_double_to_string(0.1)), 0.1);
}

TEST(TextValues, FloatText)
{
	EXPECT_EQ(ftos(0.1f), "0.100000001");
	EXPECT_EQ(ftos(1.0f), "1");
	EXPECT_EQ(ftos(1.5f), "1.5");
	EXPECT_EQ(ftos(1e20f), "1.00000002e+20");
	EXPECT_EQ(ftos(-0.0001f), "-9.99999975e-05");
}

TEST(EnumTable, CaseSensitiveLookupBothWays)
{
	int v = -7;
	EXPECT_TRUE(string_to_enum(es_test, v, "One"));
	EXPECT_EQ(v, 1);
	v = -7;
	EXPECT_FALSE(string_to_enum(es_test, v, "one"));
	EXPECT_EQ(v, -7);
	EXPECT_STREQ(enum_to_string(es_test, 2), "two");
	EXPECT_EQ(enum_to_string(es_test, -1), nullptr);
}

TEST(Strfnd, NextAndNextEsc)
{
	Strfnd f("a,b");
	EXPECT_EQ(f.next(","), "a");
	EXPECT_EQ(f.next(","), "b");
	EXPECT_TRUE(f.at_end());
	EXPECT_EQ(f.next(","), "");

	Strfnd e("a\\,b,c");
	EXPECT_EQ(e.next_esc(","), "a\\,b");
	EXPECT_EQ(e.next_esc(","), "c");
	EXPECT_EQ(e.next_esc(","), "");

	WStrfnd w(L"x;;y");
	EXPECT_EQ(w.next(L";;"), L"x");
	EXPECT_EQ(w.next(L""), L"y");
}

TEST(Replace, BytesAndPatterns)
{
	std::string s = "a.b.c";
	str_replace(s, '.', '/');
	EXPECT_EQ(s, "a/b/c");
	s = "aXbXc";
	str_replace(s, "X", "--");
	EXPECT_EQ(s, "a--b--c");
	s = "aaa";
	str_replace(s, "a", "aa"); // the replacement is not searched again
	EXPECT_EQ(s, "aaaaaa");
	s = "abab";
	str_replace(s, "ab", "ab");
	EXPECT_EQ(s, "abab");
}

TEST(WrapRows, BreaksEveryRowAndRepeatsColour)
{
	EXPECT_EQ(wrap_rows("abcdef", 2, false), "ab\ncd\nef");
	EXPECT_EQ(wrap_rows("ab", 2, false), "ab");
	EXPECT_EQ(wrap_rows("\x1b(c@red)abcd", 2, true), "\x1b(c@red)ab\n\x1b(c@red)cd");
	// Continuation bytes do not count.
	EXPECT_EQ(wrap_rows("\xC3\xA9\xC3\xA9\xC3\xA9", 2, false), "\xC3\xA9\xC3\xA9\n\xC3\xA9");
	// Without colour codes an escape character is visible.
	EXPECT_EQ(wrap_rows("\x1b" "ab", 2, false), "\x1b" "a\nb");
}

TEST(Sanitize, DirName)
{
	struct Case { const char *in, *prefix, *out; } cases[] = {
		{"con", "world_", "world_con"},
		{"CON.txt", "world_", "CON_txt"},
		{" a ", "", "_a_"},
		{"   ", "", "___"},
		{"a<b>c:d\"e/f\\g|h?i*j.k", "", "a_b_c_d_e_f_g_h_i_j_k"},
		{"com\xC2\xB9", "p_", "p_com\xC2\xB9"},
		{"caf\xC3\xA9\x01", "", "caf\xC3\xA9_"},
		{"", "x", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(sanitizeDirName(c.in, c.prefix), c.out) << c.in;
}

TEST(Sanitize, UntrustedText)
{
	using namespace std::string_literals;
	EXPECT_EQ(sanitize_untrusted("ab\0cd"s), "ab");
	EXPECT_EQ(sanitize_untrusted("a\rb\x01\x7f\tc\n"), "ab\x7f\tc\n");
	EXPECT_EQ(sanitize_untrusted("\x1b(c@red)x\x1b(1\x1b" "E\x1b"), "\x1b(c@red)x(1\x1b" "E");
	EXPECT_EQ(sanitize_untrusted("\x1b(c@red)x\x1b" "E", false), "(c@red)xE");
	// A removed CR does not hide an escape's letter.
	EXPECT_EQ(sanitize_untrusted("\x1b\ra"), "\x1b" "a");
}

TEST(Sanitize, SafePrintShowsUnsafeBytesInHex)
{
	std::ostringstream os;
	os << 255 << " ";
	safe_print_string(os, "A\x05\xC0\xC3\xA9");
	os << " " << 255;
	EXPECT_EQ(os.str(), "255 A< 5><c0>\xC3\xA9 255");
}

TEST(BoundedCopy, Mystrlcpy)
{
	char buf[4] = {'x', 'x', 'x', 'x'};
	EXPECT_EQ(mystrlcpy(buf, "hello", sizeof(buf)), 6u);
	EXPECT_STREQ(buf, "hel");
	EXPECT_EQ(mystrlcpy(buf, "hi", sizeof(buf)), 3u);
	EXPECT_STREQ(buf, "hi");
	buf[0] = 'q';
	EXPECT_EQ(mystrlcpy(buf, "hello", 0), 6u);
	EXPECT_EQ(buf[0], 'q');
}

TEST(Split, LineReaderRules)
{
	using V = std::vector<std::string>;
	struct Case { const char *text; V parts; } cases[] = {
		{"", {}},
		{"a", {"a"}},
		{"a,b", {"a", "b"}},
		{"a,", {"a"}},
		{",a", {"", "a"}},
		{"a,,b", {"a", "", "b"}},
		{",", {""}},
		{"a,,", {"a", ""}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(str_split(std::string(c.text), ','), c.parts) << c.text;
	EXPECT_EQ(str_split(std::wstring(L"x\0y", 3), L'\0'),
			(std::vector<std::wstring>{L"x", L"y"}));
}

TEST(Trim, NarrowAndWide)
{
	EXPECT_EQ(trim(" \t\r\n\v\fa b \n"), "a b");
	EXPECT_EQ(trim("   "), "");
	EXPECT_EQ(trim(""), "");
	EXPECT_EQ(trim(std::wstring_view(L"\n x\t")), L"x");
	// One fixed set of blanks, whatever the user's locale: the Unicode
	// spaces count, no-break spaces and bytes above ASCII do not.
	EXPECT_EQ(trim(std::wstring_view(L"\u3000\u2028x\u1680\u205f")), L"x");
	EXPECT_EQ(trim(std::wstring_view(L"\u00a0x\u2007\u202f")), L"\u00a0x\u2007\u202f");
	EXPECT_EQ(trim("\xa0x\x85"), "\xa0x\x85");
}

TEST(EscapedSplit, PiecesKeepTheirEscapesForTheNextLevel)
{
	struct Case
	{
		std::string text;
		char delimiter;
		std::vector<std::string> pieces;
	};
	const Case cases[] = {
		{"", ';', {""}},
		{"a;b;", ';', {"a", "b", ""}},
		{"a;b\\", ';', {"a", "b"}},
		{"label[0,0;a\\]b]x", ']', {"label[0,0;a\\]b", "x"}},
		{"a\\;b;c", ';', {"a\\;b", "c"}},
		{"a\\\\;b", ';', {"a\\\\", "b"}},
		{";;", ';', {"", "", ""}},
		{"\n  size[1,2]", ']', {"\n  size[1,2", ""}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(split(c.text, c.delimiter, '\\'), c.pieces);
	}
	// Wide text splits by the same rule.
	EXPECT_EQ(split(std::wstring_view(L"\u00e9\\;x;y\\"), L';', L'\\'),
			(std::vector<std::wstring>{L"\u00e9\\;x", L"y"}));
}

TEST(EscapedSplit, UnescapeKeepsTheEscapedCharacter)
{
	struct Case
	{
		std::string text;
		std::string plain;
	};
	const Case cases[] = {
		{"", ""},
		{"a\\]b", "a]b"},
		{"a\\\\b", "a\\b"},
		{"end\\", "end"},
		{"\\n", "n"},
		{"\\\\\\;", "\\;"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(unescape_string(c.text), c.plain);
		EXPECT_EQ(unescape_string(utf8_to_wide(c.text)), utf8_to_wide(c.plain));
	}
	// What a parser sees of a label after both levels of splitting.
	const std::vector<std::string> elements = split("label[0,0;x\\]y\\;z]", ']', '\\');
	const std::vector<std::string> params = split(elements[0].substr(6), ';', '\\');
	ASSERT_EQ(params.size(), 2u);
	EXPECT_EQ(unescape_string(params[1]), "x]y;z");
}
