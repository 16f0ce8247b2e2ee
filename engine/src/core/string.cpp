// The engine's UTF-8 conversions: strict decoding (overlong forms,
// surrogates and values above U+10FFFF are ill-formed) with one U+FFFD per
// maximal ill-formed subsequence, and encoding that replaces what no UTF-8
// sequence may hold. The program's own conversions forward here.
#include "engine/core/string.h"

namespace engine
{
namespace core
{

static constexpr wchar_t REPLACEMENT_CHAR = 0xFFFD;

static bool is_valid_codepoint(u32 c)
{
	return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

std::wstring utf8_to_wide(std::string_view input)
{
	// Never more code points than bytes: write into room made once
	// (no capacity check per character), then trim.
	std::wstring out(input.size(), L'\0');
	wchar_t *w = out.data();
	const auto *s = reinterpret_cast<const unsigned char *>(input.data());
	const size_t n = input.size();
	size_t i = 0;
	while (i < n) {
		const unsigned char b = s[i];
		if (b < 0x80) {
			*w++ = b;
			i++;
			continue;
		}
		// Well-formed sequences, the common case, decoded in one step;
		// anything else goes the careful way below.
		const size_t avail = n - i;
		if (b >= 0xC2 && b <= 0xDF && avail >= 2 && (s[i + 1] & 0xC0) == 0x80) {
			*w++ = (wchar_t)(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
			i += 2;
			continue;
		}
		if (b >= 0xE0 && b <= 0xEF && avail >= 3 && (s[i + 1] & 0xC0) == 0x80 &&
				(s[i + 2] & 0xC0) == 0x80) {
			const u32 c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
			if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
				*w++ = (wchar_t)c;
				i += 3;
				continue;
			}
		}
		if (b >= 0xF0 && b <= 0xF4 && avail >= 4 && (s[i + 1] & 0xC0) == 0x80 &&
				(s[i + 2] & 0xC0) == 0x80 && (s[i + 3] & 0xC0) == 0x80) {
			const u32 c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) |
					((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
			if (c >= 0x10000 && c <= 0x10FFFF) {
				*w++ = (wchar_t)c;
				i += 4;
				continue;
			}
		}
		// Sequence length and the allowed range of the second byte; the
		// narrower ranges rule out overlong forms, surrogates and values
		// above U+10FFFF.
		size_t len;
		unsigned char lo = 0x80, hi = 0xBF;
		u32 cp;
		if (b >= 0xC2 && b <= 0xDF) {
			len = 2;
			cp = b & 0x1F;
		} else if (b >= 0xE0 && b <= 0xEF) {
			len = 3;
			cp = b & 0x0F;
			if (b == 0xE0)
				lo = 0xA0;
			else if (b == 0xED)
				hi = 0x9F;
		} else if (b >= 0xF0 && b <= 0xF4) {
			len = 4;
			cp = b & 0x07;
			if (b == 0xF0)
				lo = 0x90;
			else if (b == 0xF4)
				hi = 0x8F;
		} else {
			*w++ = REPLACEMENT_CHAR;
			i++;
			continue;
		}
		// Take continuation bytes while they fit; a misfit ends the
		// maximal subpart, which becomes one U+FFFD, and is read again.
		size_t k = 1;
		for (; k < len && i + k < n; k++) {
			const unsigned char c = s[i + k];
			if (c < lo || c > hi)
				break;
			cp = (cp << 6) | (c & 0x3F);
			lo = 0x80;
			hi = 0xBF;
		}
		*w++ = k == len ? (wchar_t)cp : REPLACEMENT_CHAR;
		i += k;
	}
	out.resize(w - out.data());
	return out;
}

// Writes one code point (U+FFFD for an invalid one); returns the end.
static char *put_utf8(char *p, u32 c)
{
	if (!is_valid_codepoint(c))
		c = REPLACEMENT_CHAR;
	if (c < 0x80) {
		*p++ = (char)c;
	} else if (c < 0x800) {
		*p++ = (char)(0xC0 | (c >> 6));
		*p++ = (char)(0x80 | (c & 0x3F));
	} else if (c < 0x10000) {
		*p++ = (char)(0xE0 | (c >> 12));
		*p++ = (char)(0x80 | ((c >> 6) & 0x3F));
		*p++ = (char)(0x80 | (c & 0x3F));
	} else {
		*p++ = (char)(0xF0 | (c >> 18));
		*p++ = (char)(0x80 | ((c >> 12) & 0x3F));
		*p++ = (char)(0x80 | ((c >> 6) & 0x3F));
		*p++ = (char)(0x80 | (c & 0x3F));
	}
	return p;
}

std::string wide_to_utf8(std::wstring_view input)
{
	// At most four bytes a unit: write into room made once, then trim.
	std::string out(input.size() * 4, '\0');
	char *p = out.data();
	for (wchar_t wc : input)
		p = put_utf8(p, (u32)wc);
	out.resize(p - out.data());
	// Long results are often kept; do not keep them four times too large.
	if (out.size() > 4096 && out.capacity() > 2 * out.size())
		out.shrink_to_fit();
	return out;
}

u32 utf8ToWString(stringw &dest, const char *source)
{
	dest = stringw(utf8_to_wide(source));
	return dest.size();
}

u32 wStringToUTF8(stringc &dest, const wchar_t *source)
{
	dest = stringc(wide_to_utf8(source));
	return dest.size();
}

} // namespace core
} // namespace engine
