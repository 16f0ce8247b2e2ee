// Numbers of the form language as every element parser reads them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/system/types.h"

namespace formspec_detail
{
// Ids below this are the window's own (the proceed button and the like).
constexpr s32 k_first_field_id = 258;

// A pixel count from any number: NaN reads as 0, and the value is kept
// well inside an int so that sums of a few of them cannot overflow.
inline s32 to_pixels(double v)
{
	constexpr double limit = 1 << 28;
	if (std::isnan(v))
		return 0;
	return static_cast<s32>(std::clamp(v, -limit, limit));
}

// atof, with the texts that name no finite number ("nan", "inf", 1e999)
// read as 0, as any other text that is no number.
inline f32 read_number(const std::string &text)
{
	const double v = std::atof(text.c_str());
	if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
		return 0.0f;
	return static_cast<f32>(v);
}
} // namespace formspec_detail
