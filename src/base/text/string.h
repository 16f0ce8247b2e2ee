// Text helpers whose exact rules matter because their results are stored,
// sent or shown: UTF-8, UTF-16 and wide conversion, URL coding, flag lists,
// truth values, seeds, vectors and numbers in text, a tokenizer, splitting,
// trimming, row wrapping and making untrusted text or folder names safe.
//
// Wide text (std::wstring) holds one code point per unit: wchar_t is 32 bits
// on every platform we build for. Formats that carry 16-bit units convert
// with wide_to_utf16 / utf16_to_wide at their boundary.
//
// None of these throws for bad input or logs; each returns the documented
// fallback.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/system/types.h"

static_assert(sizeof(wchar_t) == 4, "wide text holds one code point per unit");

// One row of a flag table; the row with a null name ends the table.
struct FlagDesc
{
	const char *name;
	u32 flag;
};

// One row of an enumeration name table: row i holds the value i; the row
// with a null name ends the table.
struct EnumString
{
	int num;
	const char *str;
};

// Conversions. Ill-formed input becomes U+FFFD (one per maximal ill-formed
// subsequence), surrogates and values above U+10FFFF too.
std::wstring utf8_to_wide(std::string_view input);
std::string wide_to_utf8(std::wstring_view input);
std::u16string wide_to_utf16(std::wstring_view input);
std::wstring utf16_to_wide(std::u16string_view input);
void wide_add_codepoint(std::wstring &result, u32 codepoint);

// Bytes at the end that belong to an incomplete UTF-8 character.
size_t utf8_truncate_count(std::string_view str);

// Letters, digits and "-._~" stay; everything else becomes %XX.
std::string urlencode(std::string_view str);
// Malformed %-sequences are copied unchanged.
std::string urldecode(std::string_view str);

// "name, noname, ..." against a flag table; names without regard to case,
// unknown names ignored. flagmask receives every flag the text mentions.
u32 readFlagString(std::string str, const FlagDesc *flagdesc, u32 *flagmask);
std::string writeFlagString(u32 flags, const FlagDesc *flagdesc, u32 flagmask);

// "true", "yes", "y" (any case, blanks around) or a non-zero number.
bool is_yes(std::string_view str);
// A whole number (hexadecimal after "0x") or else the hash of the text.
u64 read_seed(const char *str);
// "(x, y, z)", "x,y,z" or "x y z".
std::optional<v3f> str_to_v3f(std::string_view str);

// Text that reads back to the same value, independent of the locale.
std::string my_double_to_string(double number);
std::optional<double> my_string_to_double(const std::string &str);
// At most 9 significant digits, as "%.9g": enough for any float.
std::string ftos(float f);

// The decimal integer at the start of str, as strtol reads it: leading
// white space, an optional sign, digits; saturated to the s64 range.
// Nothing when no digit follows. *end (when given) receives the index just
// past the last digit, or 0 when there is no number.
std::optional<s64> parse_leading_int(std::string_view str, size_t *end = nullptr);
// The same, narrowed as the numbers of old text formats are: saturated to
// the s32 range, 0 when there is no number.
s32 leading_s32(std::string_view str);

bool string_to_enum(const EnumString *spec, int &result, std::string_view str);
const char *enum_to_string(const EnumString *spec, int num);

void str_replace(std::string &str, char from, char to);
void str_replace(std::string &str, std::string_view pattern,
		std::string_view replacement);

// Inserts a line break before every row_len-th visible character; with
// colour codes the last escape sequence is repeated after each break.
std::string wrap_rows(std::string_view from, u32 row_len, bool has_color_codes);

// A name that is safe as a folder name on any system we may meet.
std::string sanitizeDirName(std::string_view str, std::string_view optional_prefix);
// Removes NUL (and everything after it), CR and other control bytes, and
// escape characters (with keep_escapes: only those not starting an escape
// sequence).
std::string sanitize_untrusted(std::string_view str, bool keep_escapes = true);
// Writes the text with unprintable bytes shown as "<hh>".
void safe_print_string(std::ostream &os, std::string_view str);

// strlcpy: returns strlen(src) + 1.
size_t mystrlcpy(char *dst, const char *src, size_t size);

// Pieces between delimiters, read as a line reader reads lines: empty text
// gives no piece, a trailing delimiter no empty last piece, two delimiters
// in a row an empty piece.
template <typename T>
std::vector<std::basic_string<T>> str_split(const std::basic_string<T> &str,
		std::type_identity_t<T> delimiter)
{
	std::vector<std::basic_string<T>> parts;
	size_t pos = 0;
	while (pos < str.size()) {
		size_t end = str.find(delimiter, pos);
		if (end == std::basic_string<T>::npos)
			end = str.size();
		parts.emplace_back(str, pos, end - pos);
		pos = end + 1;
	}
	return parts;
}

// Pieces between unescaped delimiters, for layout languages that escape
// with a backslash: an escaped character stays in its piece together with
// its escape character (so a piece can be split again at a lower level),
// the last piece is always added (an empty text gives one empty piece, a
// trailing delimiter an empty last piece), and an escape character at the
// very end is dropped.
std::vector<std::string> split(std::string_view str, char delimiter, char escape);
std::vector<std::wstring> split(std::wstring_view str, wchar_t delimiter, wchar_t escape);

// Every escape character dropped and the character after it kept as it is;
// an escape character at the very end is dropped.
std::string unescape_string(std::string_view str, char escape = '\\');
std::wstring unescape_string(std::wstring_view str, wchar_t escape = L'\\');

// White space as text formats read it, whatever the user's locale: the
// ASCII blanks (tab, line feed, vertical tab, form feed, carriage return,
// space) and, for wide text, the Unicode spaces a UTF-8 C library counts
// (U+1680, U+2000 to U+2006, U+2008 to U+200A, U+2028, U+2029, U+205F,
// U+3000); no-break spaces are not white space.
bool is_space_byte(char c);
bool is_space_char(wchar_t c);

// Without leading and trailing white space (is_space_byte / is_space_char).
std::string trim(std::string_view str);
std::wstring trim(std::wstring_view str);

// Walks a text piece by piece.
template <typename T>
class BasicStrfnd
{
public:
	typedef std::basic_string<T> String;
	typedef std::basic_string_view<T> StringView;

	BasicStrfnd(const String &s) : m_text(s) {}
	BasicStrfnd(StringView s) : m_text(s) {}
	BasicStrfnd(const T *s) : m_text(s) {}

	bool at_end() const { return m_pos >= m_text.size(); }
	size_t where() const { return m_pos; }

	// The text up to the next separator (or the end); moves past it.
	String next(StringView sep)
	{
		if (m_pos >= m_text.size())
			return String();
		size_t n;
		if (sep.empty() || (n = m_text.find(sep, m_pos)) == String::npos)
			n = m_text.size();
		String ret = m_text.substr(m_pos, n - m_pos);
		m_pos = n + sep.size();
		return ret;
	}

	// Like next(), but a separator right after the escape character does
	// not end the piece; escapes stay in the result.
	String next_esc(StringView sep, T esc = static_cast<T>('\\'))
	{
		if (m_pos >= m_text.size())
			return String();
		const size_t start = m_pos;
		if (sep.empty()) {
			m_pos = m_text.size();
			return m_text.substr(start);
		}
		size_t n;
		do {
			n = m_text.find(sep, m_pos);
			if (n == String::npos) {
				m_pos = m_text.size();
				return m_text.substr(start);
			}
			m_pos = n + sep.size();
		} while (n > start && m_text[n - 1] == esc);
		return m_text.substr(start, n - start);
	}

private:
	String m_text;
	size_t m_pos = 0;
};

typedef BasicStrfnd<char> Strfnd;
typedef BasicStrfnd<wchar_t> WStrfnd;
