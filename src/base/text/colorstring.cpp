#include "base/text/colorstring.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/encoding/hex.h"
#include "base/system/log.h"

namespace
{

struct NamedColor
{
	const char *name;
	u32 rgb; // 0xRRGGBB
};

// The named colours of CSS Color Module Level 4 (the extended keywords with
// both grey spellings, and rebeccapurple), sorted by name for lookup.
constexpr NamedColor s_named_colors[] = {
	{"aliceblue", 0xf0f8ff},
	{"antiquewhite", 0xfaebd7},
	{"aqua", 0x00ffff},
	{"aquamarine", 0x7fffd4},
	{"azure", 0xf0ffff},
	{"beige", 0xf5f5dc},
	{"bisque", 0xffe4c4},
	{"black", 0x000000},
	{"blanchedalmond", 0xffebcd},
	{"blue", 0x0000ff},
	{"blueviolet", 0x8a2be2},
	{"brown", 0xa52a2a},
	{"burlywood", 0xdeb887},
	{"cadetblue", 0x5f9ea0},
	{"chartreuse", 0x7fff00},
	{"chocolate", 0xd2691e},
	{"coral", 0xff7f50},
	{"cornflowerblue", 0x6495ed},
	{"cornsilk", 0xfff8dc},
	{"crimson", 0xdc143c},
	{"cyan", 0x00ffff},
	{"darkblue", 0x00008b},
	{"darkcyan", 0x008b8b},
	{"darkgoldenrod", 0xb8860b},
	{"darkgray", 0xa9a9a9},
	{"darkgreen", 0x006400},
	{"darkgrey", 0xa9a9a9},
	{"darkkhaki", 0xbdb76b},
	{"darkmagenta", 0x8b008b},
	{"darkolivegreen", 0x556b2f},
	{"darkorange", 0xff8c00},
	{"darkorchid", 0x9932cc},
	{"darkred", 0x8b0000},
	{"darksalmon", 0xe9967a},
	{"darkseagreen", 0x8fbc8f},
	{"darkslateblue", 0x483d8b},
	{"darkslategray", 0x2f4f4f},
	{"darkslategrey", 0x2f4f4f},
	{"darkturquoise", 0x00ced1},
	{"darkviolet", 0x9400d3},
	{"deeppink", 0xff1493},
	{"deepskyblue", 0x00bfff},
	{"dimgray", 0x696969},
	{"dimgrey", 0x696969},
	{"dodgerblue", 0x1e90ff},
	{"firebrick", 0xb22222},
	{"floralwhite", 0xfffaf0},
	{"forestgreen", 0x228b22},
	{"fuchsia", 0xff00ff},
	{"gainsboro", 0xdcdcdc},
	{"ghostwhite", 0xf8f8ff},
	{"gold", 0xffd700},
	{"goldenrod", 0xdaa520},
	{"gray", 0x808080},
	{"green", 0x008000},
	{"greenyellow", 0xadff2f},
	{"grey", 0x808080},
	{"honeydew", 0xf0fff0},
	{"hotpink", 0xff69b4},
	{"indianred", 0xcd5c5c},
	{"indigo", 0x4b0082},
	{"ivory", 0xfffff0},
	{"khaki", 0xf0e68c},
	{"lavender", 0xe6e6fa},
	{"lavenderblush", 0xfff0f5},
	{"lawngreen", 0x7cfc00},
	{"lemonchiffon", 0xfffacd},
	{"lightblue", 0xadd8e6},
	{"lightcoral", 0xf08080},
	{"lightcyan", 0xe0ffff},
	{"lightgoldenrodyellow", 0xfafad2},
	{"lightgray", 0xd3d3d3},
	{"lightgreen", 0x90ee90},
	{"lightgrey", 0xd3d3d3},
	{"lightpink", 0xffb6c1},
	{"lightsalmon", 0xffa07a},
	{"lightseagreen", 0x20b2aa},
	{"lightskyblue", 0x87cefa},
	{"lightslategray", 0x778899},
	{"lightslategrey", 0x778899},
	{"lightsteelblue", 0xb0c4de},
	{"lightyellow", 0xffffe0},
	{"lime", 0x00ff00},
	{"limegreen", 0x32cd32},
	{"linen", 0xfaf0e6},
	{"magenta", 0xff00ff},
	{"maroon", 0x800000},
	{"mediumaquamarine", 0x66cdaa},
	{"mediumblue", 0x0000cd},
	{"mediumorchid", 0xba55d3},
	{"mediumpurple", 0x9370db},
	{"mediumseagreen", 0x3cb371},
	{"mediumslateblue", 0x7b68ee},
	{"mediumspringgreen", 0x00fa9a},
	{"mediumturquoise", 0x48d1cc},
	{"mediumvioletred", 0xc71585},
	{"midnightblue", 0x191970},
	{"mintcream", 0xf5fffa},
	{"mistyrose", 0xffe4e1},
	{"moccasin", 0xffe4b5},
	{"navajowhite", 0xffdead},
	{"navy", 0x000080},
	{"oldlace", 0xfdf5e6},
	{"olive", 0x808000},
	{"olivedrab", 0x6b8e23},
	{"orange", 0xffa500},
	{"orangered", 0xff4500},
	{"orchid", 0xda70d6},
	{"palegoldenrod", 0xeee8aa},
	{"palegreen", 0x98fb98},
	{"paleturquoise", 0xafeeee},
	{"palevioletred", 0xdb7093},
	{"papayawhip", 0xffefd5},
	{"peachpuff", 0xffdab9},
	{"peru", 0xcd853f},
	{"pink", 0xffc0cb},
	{"plum", 0xdda0dd},
	{"powderblue", 0xb0e0e6},
	{"purple", 0x800080},
	{"rebeccapurple", 0x663399},
	{"red", 0xff0000},
	{"rosybrown", 0xbc8f8f},
	{"royalblue", 0x4169e1},
	{"saddlebrown", 0x8b4513},
	{"salmon", 0xfa8072},
	{"sandybrown", 0xf4a460},
	{"seagreen", 0x2e8b57},
	{"seashell", 0xfff5ee},
	{"sienna", 0xa0522d},
	{"silver", 0xc0c0c0},
	{"skyblue", 0x87ceeb},
	{"slateblue", 0x6a5acd},
	{"slategray", 0x708090},
	{"slategrey", 0x708090},
	{"snow", 0xfffafa},
	{"springgreen", 0x00ff7f},
	{"steelblue", 0x4682b4},
	{"tan", 0xd2b48c},
	{"teal", 0x008080},
	{"thistle", 0xd8bfd8},
	{"tomato", 0xff6347},
	{"turquoise", 0x40e0d0},
	{"violet", 0xee82ee},
	{"wheat", 0xf5deb3},
	{"white", 0xffffff},
	{"whitesmoke", 0xf5f5f5},
	{"yellow", 0xffff00},
	{"yellowgreen", 0x9acd32},
};

constexpr bool names_sorted()
{
	for (size_t i = 1; i < std::size(s_named_colors); i++) {
		if (!(std::string_view(s_named_colors[i - 1].name) < std::string_view(s_named_colors[i].name)))
			return false;
	}
	return true;
}
static_assert(names_sorted(), "the colour names must stay sorted");
static_assert(std::size(s_named_colors) == 148);

// #RGB, #RGBA, #RRGGBB or #RRGGBBAA.
bool parse_hex_color(std::string_view value, video::SColor &color, u8 default_alpha)
{
	const size_t len = value.size();
	if (len != 4 && len != 5 && len != 7 && len != 9)
		return false;
	const bool short_form = len <= 5;
	const size_t digits_per_channel = short_form ? 1 : 2;
	u32 channels[4] = {0, 0, 0, default_alpha};
	size_t pos = 1;
	for (size_t c = 0; pos < len; c++) {
		u32 v = 0;
		for (size_t d = 0; d < digits_per_channel; d++) {
			const int h = hex_digit_value(value[pos++]);
			if (h < 0)
				return false;
			v = v * 16 + (u32)h;
		}
		channels[c] = short_form ? v * 17 : v;
	}
	color = video::SColor(channels[3], channels[0], channels[1], channels[2]);
	return true;
}

// name, name#A or name#AA; names in any case.
bool parse_named_color(std::string_view value, video::SColor &color)
{
	const size_t hash = value.find('#');
	const std::string_view alpha_part =
			hash == std::string_view::npos ? std::string_view() : value.substr(hash + 1);
	const std::string_view name_part = value.substr(0, hash);

	// No colour name is longer than this; anything longer is no name.
	char lower[32];
	if (name_part.empty() || name_part.size() >= sizeof(lower))
		return false;
	for (size_t i = 0; i < name_part.size(); i++) {
		const char c = name_part[i];
		lower[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
	}
	const std::string_view name(lower, name_part.size());

	const auto it = std::lower_bound(std::begin(s_named_colors), std::end(s_named_colors), name,
			[](const NamedColor &e, std::string_view n) { return std::string_view(e.name) < n; });
	if (it == std::end(s_named_colors) || name != it->name)
		return false;

	u32 alpha = 0xFF;
	if (alpha_part.size() == 1) {
		const int h = hex_digit_value(alpha_part[0]);
		if (h < 0)
			return false;
		alpha = (u32)h * 17;
	} else if (alpha_part.size() == 2) {
		const int h1 = hex_digit_value(alpha_part[0]);
		const int h2 = hex_digit_value(alpha_part[1]);
		if (h1 < 0 || h2 < 0)
			return false;
		alpha = (u32)(h1 * 16 + h2);
	} else if (!alpha_part.empty()) {
		return false;
	}
	color = video::SColor((alpha << 24) | it->rgb);
	return true;
}

} // namespace

bool parseColorString(std::string_view value, video::SColor &color, bool quiet,
		u8 default_alpha)
{
	video::SColor parsed;
	const bool ok = !value.empty() && (value[0] == '#' ?
			parse_hex_color(value, parsed, default_alpha) :
			parse_named_color(value, parsed));
	if (ok)
		color = parsed;
	else if (!quiet)
		errorstream << "Invalid color: \"" << value << "\"" << std::endl;
	return ok;
}

std::string encodeHexColorString(video::SColor color)
{
	char buf[10];
	std::snprintf(buf, sizeof(buf), "#%02x%02x%02x%02x", color.getRed(),
			color.getGreen(), color.getBlue(), color.getAlpha());
	return buf;
}
