// Numbers of the form language as every element parser reads them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "base/system/types.h"
#include "base/text/string.h"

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

// An element's first two fields, its position and its geometry, split into
// their two numbers each; false, with the error line naming the element and
// the field, when either is not two numbers.
inline bool split_pos_geometry(const char *element, const std::vector<std::string> &parts,
		std::vector<std::string> &v_pos, std::vector<std::string> &v_geom)
{
	v_pos = split(parts[0], ',', '\\');
	v_geom = split(parts[1], ',', '\\');
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element " << element << " specified: \"" << parts[0] << "\"" << std::endl;
		return false;
	}
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element " << element << " specified: \"" << parts[1] << "\""
			    << std::endl;
		return false;
	}
	return true;
}
} // namespace formspec_detail
