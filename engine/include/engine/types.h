// Fixed-width number types of the engine layer. Everything above the engine
// spells sizes with these names (u8 ... s64, f32, f64).
#pragma once

#include <cstdint>

namespace engine
{
typedef uint8_t u8;
typedef int8_t s8;
typedef char c8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;
typedef float f32;
typedef double f64;
} // namespace engine
