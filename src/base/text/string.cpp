#include "base/text/string.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iomanip>
#include <limits>
#include <locale.h>
#include <ostream>

#include "base/encoding/hex.h"
#include "engine/core/string.h"
#include "base/math/numeric.h"

static constexpr wchar_t REPLACEMENT_CHAR = 0xFFFD;

static bool is_valid_codepoint(u32 c)
{
	return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// One implementation for both layers: the engine's.
std::wstring utf8_to_wide(std::string_view input)
{
	return engine::core::utf8_to_wide(input);
}

std::string wide_to_utf8(std::wstring_view input)
{
	return engine::core::wide_to_utf8(input);
}

std::u16string wide_to_utf16(std::wstring_view input)
{
	std::u16string out;
	out.reserve(input.size());
	for (wchar_t wc : input) {
		u32 c = (u32)wc;
		if (!is_valid_codepoint(c))
			c = REPLACEMENT_CHAR;
		if (c < 0x10000) {
			out.push_back((char16_t)c);
		} else {
			c -= 0x10000;
			out.push_back((char16_t)(0xD800 + (c >> 10)));
			out.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
		}
	}
	return out;
}

std::wstring utf16_to_wide(std::u16string_view input)
{
	std::wstring out;
	out.reserve(input.size());
	for (size_t i = 0; i < input.size(); i++) {
		const u32 c = input[i];
		if (c >= 0xD800 && c <= 0xDBFF && i + 1 < input.size() &&
				input[i + 1] >= 0xDC00 && input[i + 1] <= 0xDFFF) {
			out.push_back((wchar_t)(0x10000 + ((c - 0xD800) << 10) +
					(input[i + 1] - 0xDC00)));
			i++;
		} else if (c >= 0xD800 && c <= 0xDFFF) {
			out.push_back(REPLACEMENT_CHAR);
		} else {
			out.push_back((wchar_t)c);
		}
	}
	return out;
}

void wide_add_codepoint(std::wstring &result, u32 codepoint)
{
	result.push_back(is_valid_codepoint(codepoint) ? (wchar_t)codepoint : REPLACEMENT_CHAR);
}

size_t utf8_truncate_count(std::string_view str)
{
	if (str.empty())
		return 0;
	const auto byte = [&](size_t from_end) {
		return (unsigned char)str[str.size() - from_end];
	};
	size_t a = 1;
	unsigned char lead = byte(1);
	if (!(lead >= 0xC2 && lead <= 0xF4)) {
		if (lead < 0x80 || lead > 0xBF)
			return 0;
		// Step back over at most three continuation bytes to the lead.
		for (a = 2;; a++) {
			if (a > 4 || a > str.size())
				return 0;
			lead = byte(a);
			if (lead >= 0xC2 && lead <= 0xF4)
				break;
			if (lead < 0x80 || lead > 0xBF)
				return 0;
		}
	}
	const size_t len = lead < 0xE0 ? 2 : (lead < 0xF0 ? 3 : 4);
	return len != a ? a : 0;
}

static const char url_hex_chars[] = "0123456789ABCDEF";

std::string urlencode(std::string_view str)
{
	std::string out;
	out.reserve(str.size());
	for (char ch : str) {
		const unsigned char c = (unsigned char)ch;
		if (std::isalnum(c) && c < 0x80) {
			out.push_back(ch);
		} else if (c == '-' || c == '.' || c == '_' || c == '~') {
			out.push_back(ch);
		} else {
			out.push_back('%');
			out.push_back(url_hex_chars[c >> 4]);
			out.push_back(url_hex_chars[c & 0xF]);
		}
	}
	return out;
}

std::string urldecode(std::string_view str)
{
	std::string out;
	out.reserve(str.size());
	for (size_t i = 0; i < str.size(); i++) {
		int hi, lo;
		if (str[i] == '%' && i + 2 < str.size() &&
				(hi = hex_digit_value(str[i + 1])) >= 0 &&
				(lo = hex_digit_value(str[i + 2])) >= 0) {
			out.push_back((char)(hi * 16 + lo));
			i += 2;
		} else {
			out.push_back(str[i]);
		}
	}
	return out;
}

static bool ascii_iequal(std::string_view a, std::string_view b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
			return false;
	}
	return true;
}

u32 readFlagString(std::string str, const FlagDesc *flagdesc, u32 *flagmask)
{
	u32 result = 0;
	u32 mask = 0;
	std::string_view rest(str);
	while (!rest.empty()) {
		const size_t comma = rest.find(',');
		std::string_view piece = rest.substr(0, comma);
		rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);

		// Leading blanks only: "jungles " names nothing.
		while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
			piece.remove_prefix(1);
		if (piece.empty())
			continue;
		bool clear = false;
		if (piece.size() >= 2 && ascii_iequal(piece.substr(0, 2), "no")) {
			clear = true;
			piece.remove_prefix(2);
		}
		for (size_t i = 0; flagdesc[i].name; i++) {
			if (ascii_iequal(piece, flagdesc[i].name)) {
				if (!clear)
					result |= flagdesc[i].flag;
				mask |= flagdesc[i].flag;
				break;
			}
		}
	}
	if (flagmask)
		*flagmask = mask;
	return result;
}

std::string writeFlagString(u32 flags, const FlagDesc *flagdesc, u32 flagmask)
{
	std::string result;
	for (size_t i = 0; flagdesc[i].name; i++) {
		if (!(flagmask & flagdesc[i].flag))
			continue;
		if (!(flags & flagdesc[i].flag))
			result += "no";
		result += flagdesc[i].name;
		result += ", ";
	}
	if (!result.empty())
		result.resize(result.size() - 2);
	return result;
}

bool is_yes(std::string_view str)
{
	std::string s = trim(str);
	for (char &c : s)
		c = (char)std::tolower((unsigned char)c);
	if (s == "true" || s == "yes" || s == "y")
		return true;
	// Read as a decimal integer: sign, then digits up to the first other
	// character; any non-zero digit makes it true.
	size_t i = 0;
	if (i < s.size() && (s[i] == '+' || s[i] == '-'))
		i++;
	for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
		if (s[i] != '0')
			return true;
	}
	return false;
}

u64 read_seed(const char *str)
{
	char *endptr;
	u64 num;
	if (str[0] == '0' && str[1] == 'x')
		num = strtoull(str, &endptr, 16);
	else
		num = strtoull(str, &endptr, 10);
	if (*endptr)
		num = murmur_hash_64_ua(str, strlen(str), 0x1337);
	return num;
}

// Number text must not depend on the user's locale.
static locale_t c_locale()
{
	static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
	return loc;
}

std::optional<v3f> str_to_v3f(std::string_view str)
{
	std::string s = trim(str);
	if (s.empty())
		return std::nullopt;
	if (s.size() >= 2 && s.front() == '(' && s.back() == ')')
		s = trim(std::string_view(s).substr(1, s.size() - 2));

	const char *p = s.c_str();
	float v[3];
	for (int i = 0; i < 3; i++) {
		char *end;
		v[i] = strtof_l(p, &end, c_locale());
		if (end == p)
			return std::nullopt;
		p = end;
		if (i < 2) {
			if (*p != ' ' && *p != ',')
				return std::nullopt;
			p++;
		}
	}
	if (*p != '\0')
		return std::nullopt;
	return v3f(v[0], v[1], v[2]);
}

std::string my_double_to_string(double number)
{
	if (std::isinf(number))
		return number > 0 ? "inf" : "-inf";
	if (std::isnan(number))
		return "nan";
	char buf[64];
	auto res = std::to_chars(buf, buf + sizeof(buf), number,
			std::chars_format::general, 17);
	return std::string(buf, res.ptr);
}

std::optional<double> my_string_to_double(const std::string &str)
{
	if (str.empty())
		return std::nullopt;
	char *end;
	const double d = strtod_l(str.c_str(), &end, c_locale());
	if (*end != '\0')
		return std::nullopt;
	return d;
}

std::string ftos(float f)
{
	char buf[64];
	auto res = std::to_chars(buf, buf + sizeof(buf), f,
			std::chars_format::general, 9);
	return std::string(buf, res.ptr);
}

bool string_to_enum(const EnumString *spec, int &result, std::string_view str)
{
	for (const EnumString *esp = spec; esp->str; esp++) {
		if (str == esp->str) {
			result = esp->num;
			return true;
		}
	}
	return false;
}

const char *enum_to_string(const EnumString *spec, int num)
{
	if (num < 0)
		return nullptr;
	return spec[num].str;
}

void str_replace(std::string &str, char from, char to)
{
	std::replace(str.begin(), str.end(), from, to);
}

void str_replace(std::string &str, std::string_view pattern,
		std::string_view replacement)
{
	if (pattern == replacement)
		return;
	if (pattern.size() == 1 && replacement.size() == 1) {
		str_replace(str, pattern[0], replacement[0]);
		return;
	}
	size_t pos = 0;
	while ((pos = str.find(pattern, pos)) != std::string::npos) {
		str.replace(pos, pattern.size(), replacement);
		pos += replacement.size();
	}
}

std::string wrap_rows(std::string_view from, u32 row_len, bool has_color_codes)
{
	std::string to;
	to.reserve(from.size() + from.size() / std::max<u32>(row_len, 1));
	std::string last_color_code;
	bool in_escape = false;
	u32 character_idx = 0;
	for (char ch : from) {
		const unsigned char c = (unsigned char)ch;
		if (c >= 0x80 && c <= 0xBF) {
			// Continuation bytes belong to the character already counted.
			to += ch;
		} else if (in_escape) {
			last_color_code += ch;
			to += ch;
			if (ch == ')')
				in_escape = false;
		} else if (ch == '\x1b' && has_color_codes) {
			last_color_code = ch;
			in_escape = true;
			to += ch;
		} else {
			if (character_idx > 0 && character_idx % row_len == 0)
				to.append("\n").append(last_color_code);
			character_idx++;
			to += ch;
		}
	}
	return to;
}

// Names the platforms reserve for devices.
static const wchar_t *const disallowed_dir_names[] = {
	L"CON", L"PRN", L"AUX", L"NUL",
	L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9",
	L"COM\u00B2", L"COM\u00B3", L"COM\u00B9",
	L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9",
	L"LPT\u00B2", L"LPT\u00B3", L"LPT\u00B9",
	L"CONIN$", L"CONOUT$",
};

static wchar_t ascii_upper(wchar_t c)
{
	return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c;
}

std::string sanitizeDirName(std::string_view str, std::string_view optional_prefix)
{
	std::wstring name = utf8_to_wide(str);

	for (const wchar_t *disallowed : disallowed_dir_names) {
		const std::wstring_view d(disallowed);
		if (d.size() != name.size())
			continue;
		bool same = true;
		for (size_t i = 0; i < d.size() && same; i++)
			same = ascii_upper(name[i]) == d[i];
		if (same) {
			name = utf8_to_wide(optional_prefix) + name;
			break;
		}
	}

	for (auto it = name.begin(); it != name.end() && *it == L' '; ++it)
		*it = L'_';
	for (auto it = name.rbegin(); it != name.rend() && *it == L' '; ++it)
		*it = L'_';

	for (wchar_t &c : name) {
		if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*.").find(c) != std::wstring_view::npos)
			c = L'_';
	}
	return wide_to_utf8(name);
}

static bool is_removed_control(unsigned char c)
{
	return c <= 0x08 || (c >= 0x0D && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

static bool is_ascii_letter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string sanitize_untrusted(std::string_view str, bool keep_escapes)
{
	str = str.substr(0, str.find('\0'));
	std::string cleaned;
	cleaned.reserve(str.size());
	for (char c : str) {
		if (!is_removed_control((unsigned char)c))
			cleaned += c;
	}

	std::string out;
	out.reserve(cleaned.size());
	for (size_t i = 0; i < cleaned.size(); i++) {
		if (cleaned[i] != '\x1b') {
			out += cleaned[i];
			continue;
		}
		if (!keep_escapes)
			continue;
		const bool well_formed = (i + 1 < cleaned.size() && is_ascii_letter(cleaned[i + 1])) ||
				(i + 2 < cleaned.size() && cleaned[i + 1] == '(' &&
						is_ascii_letter(cleaned[i + 2]));
		if (well_formed)
			out += cleaned[i];
	}
	return out;
}

void safe_print_string(std::ostream &os, std::string_view str)
{
	const std::ios_base::fmtflags old_base = os.flags() & std::ios_base::basefield;
	os.setf(std::ios_base::hex, std::ios_base::basefield);
	for (char ch : str) {
		const unsigned char c = (unsigned char)ch;
		if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' ||
				(c >= 0x80 && c <= 0xBF) || (c >= 0xC2 && c <= 0xF4)) {
			os << ch;
		} else {
			os << '<' << std::setw(2) << (unsigned int)c << '>';
		}
	}
	os.setf(old_base, std::ios_base::basefield);
}

size_t mystrlcpy(char *dst, const char *src, size_t size)
{
	const size_t srclen = strlen(src) + 1;
	if (size == 0)
		return srclen;
	const size_t copylen = std::min(srclen, size);
	memcpy(dst, src, copylen - 1);
	dst[copylen - 1] = '\0';
	return srclen;
}

std::optional<s64> parse_leading_int(std::string_view str, size_t *end)
{
	size_t i = 0;
	while (i < str.size() && std::isspace((unsigned char)str[i]))
		i++;
	bool negative = false;
	if (i < str.size() && (str[i] == '+' || str[i] == '-'))
		negative = str[i++] == '-';
	const size_t digits = i;
	// Accumulated as a negative number so that the s64 minimum fits.
	s64 value = 0;
	bool saturated = false;
	for (; i < str.size() && str[i] >= '0' && str[i] <= '9'; i++) {
		const int digit = str[i] - '0';
		if (value < (std::numeric_limits<s64>::min() + digit) / 10)
			saturated = true;
		else
			value = value * 10 - digit;
	}
	if (i == digits) {
		if (end)
			*end = 0;
		return std::nullopt;
	}
	if (end)
		*end = i;
	if (negative)
		return saturated ? std::numeric_limits<s64>::min() : value;
	if (saturated || value == std::numeric_limits<s64>::min())
		return std::numeric_limits<s64>::max();
	return -value;
}

s32 leading_s32(std::string_view str)
{
	const std::optional<s64> v = parse_leading_int(str);
	if (!v)
		return 0;
	return (s32)std::clamp<s64>(*v, std::numeric_limits<s32>::min(),
			std::numeric_limits<s32>::max());
}

bool is_space_byte(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_space_char(wchar_t c)
{
	if (c <= 0x7F)
		return is_space_byte((char)c);
	return c == 0x1680 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) ||
			c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view str)
{
	size_t front = 0, back = str.size();
	while (front < back && is_space_byte(str[front]))
		front++;
	while (back > front && is_space_byte(str[back - 1]))
		back--;
	return std::string(str.substr(front, back - front));
}

std::wstring trim(std::wstring_view str)
{
	size_t front = 0, back = str.size();
	while (front < back && is_space_char(str[front]))
		front++;
	while (back > front && is_space_char(str[back - 1]))
		back--;
	return std::wstring(str.substr(front, back - front));
}

namespace
{
template <typename C>
std::vector<std::basic_string<C>> split_escaped(std::basic_string_view<C> str, C delimiter, C escape)
{
	// Runs of plain characters are copied at once: form texts are mostly
	// such runs, and a character-by-character copy costs twice the time.
	std::vector<std::basic_string<C>> parts;
	std::basic_string<C> current;
	size_t run = 0;
	for (size_t i = 0; i < str.size(); ++i) {
		const C c = str[i];
		if (c == delimiter) {
			current.append(str.data() + run, i - run);
			parts.push_back(std::move(current));
			current.clear();
			run = i + 1;
		} else if (c == escape) {
			// The escape and the character after it stay in the piece; a
			// lone escape at the very end is dropped.
			if (i + 1 == str.size()) {
				current.append(str.data() + run, i - run);
				run = str.size();
				break;
			}
			++i;
		}
	}
	if (run < str.size())
		current.append(str.data() + run, str.size() - run);
	parts.push_back(std::move(current));
	return parts;
}

template <typename C>
std::basic_string<C> unescape_escaped(std::basic_string_view<C> str, C escape)
{
	std::basic_string<C> result;
	result.reserve(str.size());
	for (size_t i = 0; i < str.size(); ++i) {
		if (str[i] == escape) {
			if (++i == str.size())
				break;
		}
		result.push_back(str[i]);
	}
	return result;
}
} // namespace

std::vector<std::string> split(std::string_view str, char delimiter, char escape)
{
	return split_escaped<char>(str, delimiter, escape);
}

std::vector<std::wstring> split(std::wstring_view str, wchar_t delimiter, wchar_t escape)
{
	return split_escaped<wchar_t>(str, delimiter, escape);
}

std::string unescape_string(std::string_view str, char escape)
{
	return unescape_escaped<char>(str, escape);
}

std::wstring unescape_string(std::wstring_view str, wchar_t escape)
{
	return unescape_escaped<wchar_t>(str, escape);
}
