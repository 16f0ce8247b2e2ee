// Number conversions the world functions share, defined for every double a
// script can pass: no float-to-integer conversion sees a value outside
// its target's range.
#pragma once

#include <cmath>

#include "base/system/types.h"

// The low `bits` bits (at most 32) of v truncated toward zero, as two's
// complement keeps them: -1 gives all ones. NaN and the infinities give 0.
inline u32 low_bits(f64 v, int bits)
{
	if (!std::isfinite(v))
		return 0;
	const f64 modulus = std::ldexp(1.0, bits);
	// fmod is exact, so even doubles far beyond any integer type keep
	// their true low bits.
	f64 r = std::fmod(std::trunc(v), modulus);
	if (r < 0)
		r += modulus;
	return static_cast<u32>(r);
}
