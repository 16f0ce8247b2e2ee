// Hexadecimal digits of text formats (colours, URL escapes, JSON escapes,
// digests).
#pragma once

#include <string>
#include <string_view>

// 0 to 15 for 0-9, a-f and A-F; -1 for any other character.
inline int hex_digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// Two lower-case digits per byte.
inline std::string hex_encode(std::string_view data)
{
	static const char digits[] = "0123456789abcdef";
	std::string hex;
	hex.reserve(data.size() * 2);
	for (unsigned char c : data) {
		hex += digits[c >> 4];
		hex += digits[c & 15];
	}
	return hex;
}
