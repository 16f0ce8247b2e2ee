// Byte-order reversal for the readers of little- and big-endian files.
// Floating-point values have the bytes of their bit pattern reversed.
#pragma once

#include <bit>
#include <cstring>

#include "engine/types.h"

namespace engine
{
namespace os
{

class Byteswap
{
public:
	static u16 byteswap(u16 v) { return static_cast<u16>((v >> 8) | (v << 8)); }
	static s16 byteswap(s16 v) { return static_cast<s16>(byteswap(static_cast<u16>(v))); }
	static u32 byteswap(u32 v) { return __builtin_bswap32(v); }
	static s32 byteswap(s32 v) { return static_cast<s32>(__builtin_bswap32(static_cast<u32>(v))); }
	static u64 byteswap(u64 v) { return __builtin_bswap64(v); }
	static s64 byteswap(s64 v) { return static_cast<s64>(__builtin_bswap64(static_cast<u64>(v))); }
	static f32 byteswap(f32 v) { return std::bit_cast<f32>(byteswap(std::bit_cast<u32>(v))); }
	static f64 byteswap(f64 v) { return std::bit_cast<f64>(byteswap(std::bit_cast<u64>(v))); }
};

} // namespace os
} // namespace engine
