// Colours as text, as users, mods and servers write them: "#RGB", "#RGBA",
// "#RRGGBB", "#RRGGBBAA", or a CSS colour name with an optional alpha
// suffix ("red", "red#8", "red#80"). No white space is allowed.
#pragma once

#include <string>
#include <string_view>

#include "base/system/types.h"
#include "engine/video/SColor.h"

// True and color set when value is a colour; else false, color unchanged
// and, unless quiet, an "Invalid color" line on the error log.
// default_alpha serves the hexadecimal forms without alpha digits; names
// without a suffix are opaque.
bool parseColorString(std::string_view value, video::SColor &color, bool quiet,
		u8 default_alpha = 0xff);

// "#rrggbbaa", lower case, alpha always included.
std::string encodeHexColorString(video::SColor color);
