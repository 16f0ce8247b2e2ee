// Byte strings in tests of binary formats, written as numbers
//   bytes({0x00, 0x02, 'a', 'b'})
// or as hex for readable expectations
//   unhex("00 07 FF"), hex(bytes) == "00 07 FF"
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vxtest
{

inline std::string bytes(std::initializer_list<int> b)
{
	std::string s;
	for (int c : b)
		s.push_back((char)c);
	return s;
}

// Pairs of hex digits; spaces between them are ignored.
inline std::string unhex(std::string_view text)
{
	std::string digits;
	for (char c : text) {
		if (c != ' ')
			digits += c;
	}
	if (digits.size() % 2 != 0)
		throw std::invalid_argument("unhex: odd number of digits");
	std::string out;
	for (size_t i = 0; i < digits.size(); i += 2) {
		const std::string pair = digits.substr(i, 2);
		size_t used = 0;
		const unsigned long value = std::stoul(pair, &used, 16);
		if (used != 2)
			throw std::invalid_argument("unhex: not a hex pair: " + pair);
		out += (char)value;
	}
	return out;
}

// The big-endian 16-bit number at a position of a message.
inline std::uint16_t be16(std::string_view s, std::size_t at)
{
	return (std::uint16_t)(((unsigned char)s[at] << 8) | (unsigned char)s[at + 1]);
}

// Upper-case pairs separated by single spaces.
inline std::string hex(std::string_view bytes)
{
	static const char digits[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char b : bytes) {
		if (!out.empty())
			out += ' ';
		out += digits[b >> 4];
		out += digits[b & 15];
	}
	return out;
}

// The bytes a record's serialize(os, args...) writes.
template <typename T, typename... Args>
std::string serialized(const T &record, Args... args)
{
	std::ostringstream os(std::ios::binary);
	record.serialize(os, args...);
	return os.str();
}

} // namespace vxtest
