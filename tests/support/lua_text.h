// Text that goes into Lua code a test writes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vxtest
{

// A Lua string literal holding s byte for byte: every byte as a decimal
// escape, so that a path with quotes, backslashes or line breaks in it (a
// checkout's path may hold any of them) stays one string.
inline std::string lua_string_literal(std::string_view s)
{
	std::string out = "\"";
	for (unsigned char c : s) {
		char buf[8];
		std::snprintf(buf, sizeof(buf), "\\%03u", c);
		out += buf;
	}
	return out + "\"";
}

} // namespace vxtest
