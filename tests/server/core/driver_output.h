// Reading the server driver and its clients in the two-process tests: the
// driver's output lines and the block position a block message carries.
#pragma once

#include <string>

#include "base/system/types.h"
#include "tests/support/background_process.h"

namespace vxtest
{

// The rest of the next line of the process that starts with the prefix;
// "(nothing)" when no such line comes within the time.
inline std::string line_after(BackgroundProcess &p, const std::string &prefix,
		double timeout_s)
{
	for (;;) {
		const auto line = p.readLine(timeout_s);
		if (!line)
			return "(nothing)";
		if (line->rfind(prefix, 0) == 0)
			return line->substr(prefix.size());
	}
}

// The big-endian 16-bit number at the offset.
inline s16 read_s16(const std::string &s, size_t at)
{
	return (s16)(((u8)s[at] << 8) | (u8)s[at + 1]);
}

// The position at the start of a block message's payload.
inline v3s16 block_message_pos(const std::string &payload)
{
	return v3s16(read_s16(payload, 0), read_s16(payload, 2), read_s16(payload, 4));
}

} // namespace vxtest
