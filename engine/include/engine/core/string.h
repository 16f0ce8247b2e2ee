// The engine layer's string value template. core::string<char> is the 8-bit
// string of file names (io::path), driver strings and UTF-8 text;
// core::string<wchar_t> the wide text of the GUI toolkit. A thin value over
// std::basic_string (no other state): what it adds are the engine's own rules
// at the edges — null pointers give empty strings, out-of-range positions
// give empty results, case folding touches only 'A' to 'Z', and the narrow
// and wide forms convert character by character, never as UTF-8 (that is
// utf8ToWString / wStringToUTF8 below).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "engine/types.h"

namespace engine
{
namespace core
{

// One character of another width: a byte widens as a signed char (0x80-0xFF
// become the sign-extended values of the wide type, the rule stored strings
// were made with), a wide character narrows to its low 8 bits.
template <typename To, typename From>
constexpr To convert_char(From c)
{
	if constexpr (std::is_same_v<From, char> && !std::is_same_v<To, char>)
		return static_cast<To>(static_cast<signed char>(c));
	else if constexpr (std::is_same_v<To, char>)
		return static_cast<char>(static_cast<unsigned char>(c & 0xFF));
	else
		return static_cast<To>(c);
}

// 'A' to 'Z' become 'a' to 'z'; every other value, letters outside ASCII
// included, stays.
template <typename T>
constexpr T ascii_lower(T c)
{
	return (c >= 'A' && c <= 'Z') ? static_cast<T>(c + 32) : c;
}

template <typename T>
class string
{
public:
	typedef T char_type;
	typedef std::basic_string<T> std_type;

	string() = default;
	string(std::nullptr_t) {}
	string(const char *c) { *this = c; }
	string(const wchar_t *c) { *this = c; }
	string(const unsigned char *c)
		requires std::is_same_v<T, char>
	{
		*this = c;
	}
	// Exactly length characters, NULs inside included.
	string(const T *c, u32 length) : m_str(c ? std_type(c, length) : std_type()) {}
	string(const std_type &s) : m_str(s) {}
	string(std_type &&s) : m_str(std::move(s)) {}
	explicit string(std::basic_string_view<T> s) : m_str(s) {}
	// The decimal digits of the number: no sign, padding or grouping.
	explicit string(unsigned int number)
		requires std::is_same_v<T, char>
		: m_str(std::to_string(number))
	{}

	string(const string<T> &) = default;
	string(string<T> &&) noexcept = default;
	string<T> &operator=(const string<T> &) = default;
	string<T> &operator=(string<T> &&) noexcept = default;

	// A null pointer empties the string and gives its storage back; the
	// string's own first character changes nothing; anything else is
	// copied up to its terminator, converted character by character.
	template <typename B>
		requires(std::is_same_v<B, char> || std::is_same_v<B, wchar_t> ||
			(std::is_same_v<B, unsigned char> && std::is_same_v<T, char>))
	string<T> &operator=(const B *c)
	{
		if (!c) {
			std_type().swap(m_str);
			return *this;
		}
		if constexpr (std::is_same_v<B, T>) {
			if (c == m_str.c_str())
				return *this;
			// assign() copes with a pointer into this string.
			m_str.assign(c);
		} else if constexpr (std::is_same_v<B, unsigned char>) {
			m_str.assign(reinterpret_cast<const char *>(c));
		} else {
			std_type converted;
			for (const B *p = c; *p; ++p)
				converted.push_back(convert_char<T>(*p));
			m_str = std::move(converted);
		}
		return *this;
	}
	string<T> &operator=(std::nullptr_t) { return *this = static_cast<const T *>(nullptr); }

	const T *c_str() const { return m_str.c_str(); }
	u32 size() const { return static_cast<u32>(m_str.size()); }
	bool empty() const { return m_str.empty(); }
	void clear() { m_str.clear(); }

	T &operator[](u32 i) { return m_str[i]; }
	const T &operator[](u32 i) const { return m_str[i]; }
	// Only asked of a non-empty string.
	T lastChar() const { return m_str.back(); }

	string<T> &append(T c) { m_str.push_back(c); return *this; }
	string<T> &append(const T *c) { if (c) m_str.append(c); return *this; }
	string<T> &append(const string<T> &o) { m_str.append(o.m_str); return *this; }
	string<T> &operator+=(const string<T> &o) { return append(o); }
	string<T> &operator+=(const T *c) { return append(c); }
	string<T> &operator+=(T c) { return append(c); }
	string<T> operator+(const string<T> &o) const { return string<T>(m_str + o.m_str); }

	// Whole-length comparisons, NULs inside included; ordering is the
	// standard string's (unsigned bytes, a prefix first), which the caches
	// keyed by paths rely on.
	bool operator==(const string<T> &o) const { return m_str == o.m_str; }
	bool operator!=(const string<T> &o) const { return m_str != o.m_str; }
	bool operator<(const string<T> &o) const { return m_str < o.m_str; }
	// Against a C string: the C-string view, up to the first NUL of either,
	// as the C library compares. A null pointer equals nothing.
	bool operator==(const T *c) const
	{
		if (!c)
			return false;
		const T *p = m_str.c_str();
		while (*p && *p == *c) {
			++p;
			++c;
		}
		return *p == *c;
	}
	bool operator!=(const T *c) const { return !(*this == c); }

	// Equal when the folded characters agree up to the first NUL of
	// either and the whole lengths agree.
	bool equals_ignore_case(const string<T> &o) const
	{
		const T *a = m_str.c_str();
		const T *b = o.m_str.c_str();
		for (; *a && *b; ++a, ++b) {
			if (ascii_lower(*a) != ascii_lower(*b))
				return false;
		}
		return m_str.size() == o.m_str.size();
	}

	// Index of the first / last occurrence of c, or -1.
	s32 findFirst(T c) const { return findNext(c, 0); }
	s32 findLast(T c) const
	{
		const auto p = m_str.rfind(c);
		return p == std_type::npos ? -1 : static_cast<s32>(p);
	}
	// Index of the first c at or after start, or -1 (also for a start past
	// the end).
	s32 findNext(T c, u32 start) const
	{
		if (start >= m_str.size())
			return -1;
		const auto p = m_str.find(c, start);
		return p == std_type::npos ? -1 : static_cast<s32>(p);
	}

	void replace(T from, T to)
	{
		for (T &c : m_str)
			if (c == from)
				c = to;
	}

	string<T> &make_lower()
	{
		for (T &c : m_str)
			c = ascii_lower(c);
		return *this;
	}

	// After a caller wrote a NUL into the string, cut it there.
	void truncateAtNul() { m_str.resize(std::char_traits<T>::length(m_str.c_str())); }

	// At most length characters from begin; empty for a start at or past
	// the end or a length of 0 or below. With make_lower only 'A' to 'Z'
	// are folded.
	string<T> subString(u32 begin, s32 length, bool make_lower = false) const
	{
		if (length <= 0 || begin >= m_str.size())
			return string<T>();
		string<T> out(m_str.substr(begin, static_cast<size_t>(length)));
		if (make_lower)
			out.make_lower();
		return out;
	}

	// Cuts the string at each character that is one of the first count
	// characters of delimiters and appends the pieces to ret; the
	// terminator after the last character is looked at too, so a NUL among
	// the delimiters ends a piece there. Returns the number appended.
	template <class Container>
	u32 split(Container &ret, const T *delimiters, u32 count = 1,
			bool skip_empty = true, bool keep_delimiters = false) const
	{
		if (!delimiters)
			return 0;
		const size_t before = ret.size();
		const T *s = m_str.c_str();
		const size_t len = m_str.size();
		size_t token_start = 0;
		for (size_t i = 0; i <= len; ++i) {
			for (u32 j = 0; j < count; ++j) {
				if (s[i] != delimiters[j])
					continue;
				if (i > token_start)
					ret.push_back(string<T>(s + token_start, static_cast<u32>(i - token_start)));
				else if (!skip_empty)
					ret.push_back(string<T>());
				if (keep_delimiters)
					ret.push_back(string<T>(&delimiters[j], 1));
				token_start = i + 1;
				break;
			}
		}
		if (len > token_start)
			ret.push_back(string<T>(s + token_start, static_cast<u32>(len - token_start)));
		else if (!skip_empty)
			ret.push_back(string<T>());
		return static_cast<u32>(ret.size() - before);
	}

	const std_type &str() const { return m_str; }
	operator std::basic_string_view<T>() const { return m_str; }

private:
	std_type m_str;
};

typedef string<char> stringc;
typedef string<wchar_t> stringw;

// UTF-8 and wide text (one code point per wchar_t here). Ill-formed input
// becomes U+FFFD, one per maximal ill-formed subsequence; lone surrogates and
// values above U+10FFFF too. The program's own conversions call these.
std::wstring utf8_to_wide(std::string_view input);
std::string wide_to_utf8(std::wstring_view input);

// Replace dest by the decoding / encoding of the terminated source (which
// must not be null); return dest's new length.
u32 utf8ToWString(stringw &dest, const char *source);
u32 wStringToUTF8(stringc &dest, const wchar_t *source);

} // namespace core
} // namespace engine
