// The engine string's edge rules for both widths, the narrow/wide character
// conversions, the UTF-8 conversions and the array's search rules. Expected
// pieces of the split table come from Python's re.split over the same
// delimiter set (empty pieces dropped where the table skips them).
#include <gtest/gtest.h>

#include <list>
#include <random>
#include <vector>

#include "engine/core/array.h"
#include "engine/core/string.h"

using namespace engine;

namespace
{

// ASCII test text in either width.
template <typename T>
std::basic_string<T> widen(const char *s)
{
	std::basic_string<T> out;
	for (; *s; ++s)
		out.push_back(static_cast<T>(*s));
	return out;
}

template <typename T>
core::string<T> S(const char *s)
{
	return core::string<T>(widen<T>(s));
}

template <typename T>
class EngineString : public ::testing::Test
{};

using Widths = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(EngineString, Widths);

} // namespace

TYPED_TEST(EngineString, SubStringRangesAndLowerCase)
{
	using T = TypeParam;
	struct Case
	{
		const char *text;
		u32 start;
		s32 length;
		bool lower;
		const char *expected; // Python: text[start:start+length] (lowered)
	};
	const Case cases[] = {
		{"hello", 1, 3, false, "ell"},
		{"hello", 2, 100, false, "llo"},
		{"hello", 5, 1, false, ""},
		{"hello", 0, 0, false, ""},
		{"hello", 0, -1, false, ""},
		{"hello", 0x7fffffff, 3, false, ""},
		{"hello", 0xffffffff, 0x7fffffff, false, ""},
		{"hello", 4, 0x7fffffff, false, "o"},
		{"", 0, 1, false, ""},
		{"AbC", 0, 3, true, "abc"},
		{"Z@[AZ", 0, 5, true, "z@[az"},
	};
	for (const Case &c : cases) {
		const core::string<T> s = S<T>(c.text);
		EXPECT_EQ(s.subString(c.start, c.length, c.lower), S<T>(c.expected))
				<< c.text << " from " << c.start << " length " << c.length;
	}
	// Characters outside ASCII stay as they are when lower-casing.
	core::string<T> high;
	high.append(static_cast<T>(0xC4));
	high.append(static_cast<T>('B'));
	high.append(static_cast<T>('C'));
	const core::string<T> low = high.subString(0, 3, true);
	ASSERT_EQ(low.size(), 3u);
	EXPECT_EQ(low[0], static_cast<T>(0xC4));
	EXPECT_EQ(low[1], static_cast<T>('b'));
	EXPECT_EQ(low[2], static_cast<T>('c'));
}

TYPED_TEST(EngineString, NullAndSelfAssignment)
{
	using T = TypeParam;
	core::string<T> s = S<T>("some text that does not fit the small buffer");
	s = static_cast<const T *>(nullptr);
	EXPECT_TRUE(s.empty());
	EXPECT_EQ(s.str().capacity(), std::basic_string<T>().capacity());

	EXPECT_TRUE(core::string<T>(static_cast<const char *>(nullptr)).empty());
	EXPECT_TRUE(core::string<T>(static_cast<const wchar_t *>(nullptr)).empty());
	EXPECT_TRUE(core::string<T>(static_cast<const T *>(nullptr), 5).empty());

	s = S<T>("abc");
	s = s.c_str();
	EXPECT_EQ(s, S<T>("abc"));
	s = s.c_str() + 1; // a pointer into the string itself
	EXPECT_EQ(s, S<T>("bc"));

	// A given length keeps NULs inside; the C-string comparison stops there.
	const T withNul[] = {'a', 0, 'b'};
	core::string<T> n(withNul, 3);
	EXPECT_EQ(n.size(), 3u);
	const T a[] = {'a', 0};
	EXPECT_TRUE(n == a);
	EXPECT_NE(n, S<T>("a"));
	n.truncateAtNul();
	EXPECT_EQ(n, S<T>("a"));
}

TYPED_TEST(EngineString, EqualsIgnoreCase)
{
	using T = TypeParam;
	struct Case
	{
		const char *a, *b;
		bool equal;
	};
	const Case cases[] = {
		{"ABC", "abc", true},
		{"abc", "abcd", false},
		{"", "", true},
		{"a[", "A{", false}, // '[' and '{' are 32 apart but not letters
		{"@", "`", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(S<T>(c.a).equals_ignore_case(S<T>(c.b)), c.equal) << c.a << " / " << c.b;

	// Non-ASCII letters are not folded: A-umlaut against a-umlaut.
	core::string<T> upper, lower;
	upper.append(static_cast<T>(0xC4));
	lower.append(static_cast<T>(0xE4));
	EXPECT_FALSE(upper.equals_ignore_case(lower));

	// After a NUL nothing is compared, but the lengths must still agree.
	const T x[] = {'a', 0, 'x'}, y[] = {'A', 0, 'y'};
	EXPECT_TRUE(core::string<T>(x, 3).equals_ignore_case(core::string<T>(y, 3)));
	EXPECT_FALSE(core::string<T>(x, 3).equals_ignore_case(core::string<T>(y, 2)));
}

TYPED_TEST(EngineString, SplitMatchesPythonSplit)
{
	using T = TypeParam;
	struct Case
	{
		const char *text;
		bool skip_empty, keep;
		std::vector<const char *> pieces;
	};
	const std::basic_string<T> delims = widen<T>("/\\,;");
	const Case cases[] = {
		{"/a//b/", true, false, {"a", "b"}},
		{"/a//b/", false, false, {"", "a", "", "b", ""}},
		{"/a//b/", false, true, {"", "/", "a", "/", "", "/", "b", "/", ""}},
		{"/a", true, true, {"/", "a"}},
		{"", true, false, {}},
		{"", false, false, {""}},
		{"abc", false, false, {"abc"}},
		{"a,b;;c", true, true, {"a", ",", "b", ";", ";", "c"}},
		{"a,b;;c", false, false, {"a", "b", "", "c"}},
		{",", false, false, {"", ""}},
		{"a\\b", true, false, {"a", "b"}},
	};
	for (const Case &c : cases) {
		std::list<core::string<T>> out;
		out.push_back(S<T>("kept")); // what was there stays
		const u32 n = S<T>(c.text).split(out, delims.c_str(), 4, c.skip_empty, c.keep);
		ASSERT_EQ(n, c.pieces.size()) << c.text;
		ASSERT_EQ(out.size(), c.pieces.size() + 1);
		auto it = out.begin();
		EXPECT_EQ(*it++, S<T>("kept"));
		for (const char *p : c.pieces)
			EXPECT_EQ(*it++, S<T>(p)) << c.text;
	}
	// Only the first count delimiters count; no delimiters, no pieces.
	std::vector<core::string<T>> out;
	EXPECT_EQ(S<T>("a/b,c").split(out, delims.c_str(), 1), 2u);
	EXPECT_EQ(out.back(), S<T>("b,c"));
	EXPECT_EQ(S<T>("a/b").split(out, static_cast<const T *>(nullptr), 1), 0u);
}

TYPED_TEST(EngineString, SearchesAndEdits)
{
	using T = TypeParam;
	core::string<T> s = S<T>("a\\b\\c");
	EXPECT_EQ(s.findLast('\\'), 3);
	EXPECT_EQ(s.findNext('\\', 2), 3);
	EXPECT_EQ(s.findNext('\\', 5), -1);
	EXPECT_EQ(s.findNext('\\', 0xffffffff), -1);
	EXPECT_EQ(s.findLast('x'), -1);
	s.replace('\\', '/');
	EXPECT_EQ(s, S<T>("a/b/c"));
	EXPECT_EQ(s.lastChar(), static_cast<T>('c'));
	EXPECT_EQ(S<T>("MiXeD 09").make_lower(), S<T>("mixed 09"));
	// Ordering is by unsigned units, a prefix first.
	EXPECT_LT(S<T>("ab"), S<T>("abc"));
	core::string<T> hi;
	hi.append(static_cast<T>(0xE9));
	EXPECT_LT(S<T>("z"), hi);
}

TEST(EngineStringConversion, CharacterByCharacterBetweenWidths)
{
	// U+1F600 keeps its low byte, 0x00: a NUL inside the narrow string.
	const wchar_t wide[] = {0x41, 0xE9, 0x20AC, 0x1F600, 0};
	const core::stringc narrow(wide);
	ASSERT_EQ(narrow.size(), 4u);
	EXPECT_EQ((unsigned char)narrow[0], 0x41);
	EXPECT_EQ((unsigned char)narrow[1], 0xE9);
	EXPECT_EQ((unsigned char)narrow[2], 0xAC);
	EXPECT_EQ((unsigned char)narrow[3], 0x00);

	const char bytes[] = {0x41, (char)0xE9, (char)0x80, (char)0xFF, 0};
	const core::stringw w(bytes);
	ASSERT_EQ(w.size(), 4u);
	EXPECT_EQ(w[0], 0x41);
	EXPECT_EQ(w[1], (wchar_t)(signed char)0xE9);
	EXPECT_EQ((u32)w[1], 0xFFFFFFE9u); // every bit above the low byte set
	EXPECT_EQ((u32)w[2], 0xFFFFFF80u);
	EXPECT_EQ((u32)w[3], 0xFFFFFFFFu);

	const unsigned char driver[] = {'G', 'L', 0xB2, 0};
	const core::stringc d(driver);
	EXPECT_EQ((unsigned char)d[2], 0xB2);

	core::stringw appended = L"a";
	appended += static_cast<const wchar_t *>(nullptr);
	appended += L"\U0001F600";
	EXPECT_EQ(appended.size(), 2u);
	EXPECT_EQ((u32)appended[1], 0x1F600u);
}

TEST(EngineStringConversion, NumbersAsDecimalText)
{
	// Python: str(n)
	const std::pair<unsigned int, const char *> cases[] = {
		{0u, "0"}, {7u, "7"}, {1000000u, "1000000"}, {4294967295u, "4294967295"}};
	for (const auto &[n, text] : cases)
		EXPECT_EQ(core::stringc(n), core::stringc(text));
}

TEST(EngineStringConversion, Utf8BothWays)
{
	struct Case
	{
		std::string utf8;
		std::wstring wide;
	};
	// Python: bytes.decode("utf-8", "replace")
	const Case cases[] = {
		{"plain", L"plain"},
		{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"\u00e9\u20ac\U0001F600"},
		{"\xc0\xaf", L"\uFFFD\uFFFD"},          // overlong
		{"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"}, // a surrogate
		{"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
		{"a\xe2\x82", L"a\uFFFD"}, // cut short
		{"\xff", L"\uFFFD"},
	};
	for (const Case &c : cases) {
		core::stringw w = L"old";
		EXPECT_EQ(core::utf8ToWString(w, c.utf8.c_str()), c.wide.size());
		EXPECT_EQ(w.str(), c.wide);
	}
	core::stringc n = "old";
	EXPECT_EQ(core::wStringToUTF8(n, L"\u00e9\U0001F600"), 6u);
	EXPECT_EQ(n.str(), "\xc3\xa9\xf0\x9f\x98\x80");
	// Lone surrogates and values beyond Unicode become U+FFFD.
	const wchar_t bad[] = {0xD800, (wchar_t)0x110000, (wchar_t)-23, 0};
	EXPECT_EQ(core::wStringToUTF8(n, bad), 9u);
	EXPECT_EQ(n.str(), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
	EXPECT_EQ(core::wStringToUTF8(n, L""), 0u);
	EXPECT_TRUE(n.empty());
}

TEST(EngineStringConversion, RandomBytesDecodeWithoutReadingPastTheEnd)
{
	const u32 seed = std::random_device()();
	SCOPED_TRACE(testing::Message() << "seed " << seed);
	std::mt19937 rng(seed);
	std::string bytes(1 << 20, '\0');
	for (char &b : bytes)
		b = static_cast<char>(rng() % 255 + 1); // no NUL: the whole MiB is read
	core::stringw w;
	const u32 n = core::utf8ToWString(w, bytes.c_str());
	EXPECT_GT(n, 0u);
	for (u32 i = 0; i < n; ++i) {
		const u32 c = (u32)w[i];
		ASSERT_TRUE(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) << i;
	}
	// Everything decoded encodes back to valid UTF-8 that decodes the same.
	core::stringc back;
	core::wStringToUTF8(back, w.c_str());
	core::stringw again;
	core::utf8ToWString(again, back.c_str());
	EXPECT_EQ(again, w);
}

TEST(EngineArray, SearchRules)
{
	core::array<int> empty;
	EXPECT_EQ(empty.binary_search(1, 0, -1), -1);
	EXPECT_EQ(std::as_const(empty).binary_search(1), -1);
	EXPECT_EQ(empty.binary_search(1), -1);

	core::array<int> a;
	for (int v : {5, 3, 9, 3, 1})
		a.push_back(v);
	EXPECT_FALSE(a.is_sorted());
	// Constant and unsorted: a linear scan finds the first equal element.
	const core::array<int> &ca = a;
	EXPECT_EQ(ca.binary_search(9), 2);
	EXPECT_EQ(ca.binary_search(3), 1);
	EXPECT_EQ(ca.binary_search(4), -1);
	EXPECT_FALSE(a.is_sorted());

	// Non-constant: sorted first, then the lowest equal index.
	EXPECT_EQ(a.binary_search(3), 1); // 1 3 3 5 9
	EXPECT_TRUE(a.is_sorted());
	EXPECT_EQ(a.binary_search(9), 4);
	EXPECT_EQ(a.binary_search(0), -1);
	EXPECT_EQ(a.binary_search(10), -1);
	EXPECT_EQ(ca.binary_search(5), 3);
	// Ranges: the last index is included; bad ranges find nothing.
	EXPECT_EQ(a.binary_search(9, 0, 4), 4);
	EXPECT_EQ(a.binary_search(9, 0, 3), -1);
	EXPECT_EQ(a.binary_search(3, 2, 4), 2);
	EXPECT_EQ(a.binary_search(3, 3, 2), -1);
	EXPECT_EQ(a.binary_search(3, -1, 4), -1);
	EXPECT_EQ(a.binary_search(3, 0, 5), -1);

	a.erase(0);
	EXPECT_TRUE(a.is_sorted());
	EXPECT_EQ(a[0], 3);
	a.erase(100);
	EXPECT_EQ(a.size(), 4u);
	a.clear();
	EXPECT_TRUE(a.is_sorted());
}

TEST(EngineArray, ReallocateNeverGrowsTheCount)
{
	core::array<int> a;
	a.reallocate(10);
	EXPECT_EQ(a.size(), 0u);
	EXPECT_EQ(a.allocated_size(), 10u);
	for (int i = 0; i < 6; ++i)
		a.push_back(i);
	a.reallocate(4, false);
	EXPECT_EQ(a.size(), 6u);
	a.reallocate(4, true);
	EXPECT_EQ(a.size(), 4u);
	EXPECT_EQ(a[3], 3);
	EXPECT_EQ(a.allocated_size(), 4u);
}
