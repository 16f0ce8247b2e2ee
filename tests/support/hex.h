// Hex text <-> bytes for the crypto tests' fixed vectors, and numbers as hex.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vxtest
{

// A number as lower-case hex digits without a prefix, as the logger writes
// thread ids.
inline std::string to_hex(unsigned long long v)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	do {
		out.insert(out.begin(), digits[v & 15]);
		v >>= 4;
	} while (v);
	return out;
}

inline std::string to_hex(std::string_view bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (unsigned char c : bytes) {
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

// Whitespace is skipped so that long RFC values can be pasted as they are.
inline std::string from_hex(std::string_view hex)
{
	std::string out;
	int hi = -1;
	for (char c : hex) {
		int v;
		if (c >= '0' && c <= '9')
			v = c - '0';
		else if (c >= 'a' && c <= 'f')
			v = c - 'a' + 10;
		else if (c >= 'A' && c <= 'F')
			v = c - 'A' + 10;
		else if (c == ' ' || c == '\n' || c == '\t')
			continue;
		else
			throw std::invalid_argument("bad hex digit");
		if (hi < 0) {
			hi = v;
		} else {
			out += (char)(hi << 4 | v);
			hi = -1;
		}
	}
	if (hi >= 0)
		throw std::invalid_argument("odd number of hex digits");
	return out;
}

} // namespace vxtest
