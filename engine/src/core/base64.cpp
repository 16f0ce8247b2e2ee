#include "engine/core/base64.h"

#include <array>
#include <cstdint>

namespace engine
{
namespace core
{

namespace
{

const std::string_view base64_chars =
	"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Characters that can end a text whose last group has three characters
// (the low two bits unused) ...
const std::string_view base64_chars_padding_1 = "AEIMQUYcgkosw048";
// ... or two characters (the low four bits unused).
const std::string_view base64_chars_padding_2 = "AQgw";

constexpr int8_t BASE64_NONE = -1;

constexpr std::array<int8_t, 256> make_base64_decode_table()
{
	std::array<int8_t, 256> t{};
	for (auto &v : t)
		v = BASE64_NONE;
	constexpr char chars[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	for (int i = 0; i < 64; i++)
		t[(unsigned char)chars[i]] = (int8_t)i;
	return t;
}

constexpr std::array<int8_t, 256> base64_decode_table = make_base64_decode_table();

inline int base64_value_of(char c)
{
	return base64_decode_table[(unsigned char)c];
}

} // namespace

bool base64_is_valid(std::string_view s)
{
	size_t i = 0;
	while (i < s.size() && base64_value_of(s[i]) != BASE64_NONE)
		i++;

	switch (i % 4) {
	case 1:
		return false;
	case 2:
		if (base64_chars_padding_2.find(s[i - 1]) == std::string_view::npos)
			return false;
		break;
	case 3:
		if (base64_chars_padding_1.find(s[i - 1]) == std::string_view::npos)
			return false;
		break;
	default:
		break;
	}

	if (i == s.size())
		return true;

	// Only the "=" that complete the last group may follow.
	const size_t padding = 3 - ((i + 3) % 4);
	if (padding == 0 || s.size() - i != padding)
		return false;
	for (size_t j = i; j < s.size(); j++) {
		if (s[j] != '=')
			return false;
	}
	return true;
}

std::string base64_encode(std::string_view data)
{
	std::string out;
	out.reserve((data.size() + 2) / 3 * 4);
	const auto *p = reinterpret_cast<const unsigned char *>(data.data());
	size_t n = data.size();
	size_t i = 0;
	for (; i + 3 <= n; i += 3) {
		uint32_t v = (uint32_t)p[i] << 16 | (uint32_t)p[i + 1] << 8 | p[i + 2];
		out += base64_chars[(v >> 18) & 63];
		out += base64_chars[(v >> 12) & 63];
		out += base64_chars[(v >> 6) & 63];
		out += base64_chars[v & 63];
	}
	if (n - i == 1) {
		uint32_t v = (uint32_t)p[i] << 16;
		out += base64_chars[(v >> 18) & 63];
		out += base64_chars[(v >> 12) & 63];
	} else if (n - i == 2) {
		uint32_t v = (uint32_t)p[i] << 16 | (uint32_t)p[i + 1] << 8;
		out += base64_chars[(v >> 18) & 63];
		out += base64_chars[(v >> 12) & 63];
		out += base64_chars[(v >> 6) & 63];
	}
	return out;
}

std::string base64_decode(std::string_view s)
{
	// Reading stops at the first "=" or character outside the alphabet.
	size_t n = 0;
	while (n < s.size() && base64_value_of(s[n]) != BASE64_NONE)
		n++;
	// A last group of two characters holds one byte, of three two bytes;
	// a lone character holds none.
	static constexpr size_t tail_bytes[4] = {0, 0, 1, 2};
	std::string out(n / 4 * 3 + tail_bytes[n % 4], '\0');
	// Model buffers arrive as megabytes of base64: whole groups are decoded
	// straight into the result.
	const auto *in = reinterpret_cast<const unsigned char *>(s.data());
	char *o = out.data();
	size_t i = 0;
	for (; i + 4 <= n; i += 4) {
		const uint32_t v = (uint32_t)base64_decode_table[in[i]] << 18 |
				(uint32_t)base64_decode_table[in[i + 1]] << 12 |
				(uint32_t)base64_decode_table[in[i + 2]] << 6 |
				(uint32_t)base64_decode_table[in[i + 3]];
		*o++ = (char)(v >> 16);
		*o++ = (char)(v >> 8);
		*o++ = (char)v;
	}
	if (n - i >= 2) {
		uint32_t v = (uint32_t)base64_decode_table[in[i]] << 18 |
				(uint32_t)base64_decode_table[in[i + 1]] << 12;
		if (n - i == 3)
			v |= (uint32_t)base64_decode_table[in[i + 2]] << 6;
		*o++ = (char)(v >> 16);
		if (n - i == 3)
			*o++ = (char)(v >> 8);
	}
	return out;
}

bool base64_decode_valid(std::string_view s, std::string &out)
{
	// Only the "=" that complete the last group may follow the characters
	// of the alphabet: two after a remainder of two, one after three.
	size_t padding = 0;
	while (padding < 2 && padding < s.size() && s[s.size() - 1 - padding] == '=')
		padding++;
	const size_t n = s.size() - padding;
	const size_t rest = n % 4;
	if (rest == 1 || (padding != 0 && padding + rest != 4))
		return false;
	static constexpr size_t tail_bytes[4] = {0, 0, 1, 2};
	out.resize(n / 4 * 3 + tail_bytes[rest]);
	const auto *in = reinterpret_cast<const unsigned char *>(s.data());
	char *o = out.data();
	size_t i = 0;
	for (; i + 4 <= n; i += 4) {
		const int a = base64_decode_table[in[i]], b = base64_decode_table[in[i + 1]],
				c = base64_decode_table[in[i + 2]], d = base64_decode_table[in[i + 3]];
		// BASE64_NONE is the only negative entry.
		if ((a | b | c | d) < 0)
			return false;
		const uint32_t v = (uint32_t)a << 18 | (uint32_t)b << 12 | (uint32_t)c << 6 | (uint32_t)d;
		o[0] = (char)(v >> 16);
		o[1] = (char)(v >> 8);
		o[2] = (char)v;
		o += 3;
	}
	if (rest == 0)
		return true;
	const int a = base64_decode_table[in[i]], b = base64_decode_table[in[i + 1]];
	const int c = rest == 3 ? base64_decode_table[in[i + 2]] : 0;
	if ((a | b | c) < 0)
		return false;
	// The bits of the last character that no byte takes must be zero.
	const int last = rest == 3 ? c : b;
	const int unused_bits_mask = rest == 3 ? 0x3 : 0xF;
	if (last & unused_bits_mask)
		return false;
	const uint32_t v = (uint32_t)a << 18 | (uint32_t)b << 12 | (uint32_t)c << 6;
	*o++ = (char)(v >> 16);
	if (rest == 3)
		*o++ = (char)(v >> 8);
	return true;
}

} // namespace core
} // namespace engine
