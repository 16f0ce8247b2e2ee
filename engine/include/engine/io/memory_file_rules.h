// The position rules the memory read and write files share: every length
// and position stays within 0 .. 2^31 - 1, and sums are checked before they
// are made, so no offset a caller passes can overflow them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine
{
namespace io
{
namespace memory_file_rules
{

inline constexpr long k_max_memory_file_length = INT32_MAX;

// A missing block or a length outside the 32-bit range is an empty file:
// nothing may be read from or written to memory that is not there.
inline long usableLength(const void *memory, long len)
{
	if (!memory || len < 0 || len > k_max_memory_file_length)
		return 0;
	return len;
}

// min(requested, len - pos), the request taken as a signed long (so a
// request of SIZE_MAX, -1 as a long, moves nothing).
inline long transferAmount(size_t requested, long len, long pos)
{
	const long wanted = static_cast<long>(requested);
	const long left = len - pos;
	return wanted < left ? wanted : left;
}

// Moves pos to the target when it lies in 0 .. len; otherwise false and pos
// stays.
inline bool seek(long offset, bool relative, long len, long &pos)
{
	long target = offset;
	if (relative && __builtin_add_overflow(pos, offset, &target))
		return false;
	if (target < 0 || target > len)
		return false;
	pos = target;
	return true;
}

} // namespace memory_file_rules
} // namespace io
} // namespace engine
