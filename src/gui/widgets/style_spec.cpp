#include "gui/widgets/style_spec.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "client/mesh/mesh_sources.h"
#include "gui/fonts/font_engine.h"

namespace
{

constexpr const char *k_style_property_names[StyleSpec::NUM_PROPERTIES] = {
	"textcolor",
	"bgcolor",
	"bgcolor_hovered",
	"bgcolor_pressed",
	"noclip",
	"border",
	"bgimg",
	"bgimg_hovered",
	"bgimg_middle",
	"bgimg_pressed",
	"fgimg",
	"fgimg_hovered",
	"fgimg_middle",
	"fgimg_pressed",
	"alpha",
	"content_offset",
	"padding",
	"font",
	"font_size",
	"halign",
	"valign",
	"colors",
	"bordercolors",
	"borderwidths",
	"sound",
	"spacing",
	"size",
	"editable",
};

// Server texts reach these readers: a number past the range of s32 is
// held at its end instead of wrapping (atoi's overflow is undefined).
s32 styleTextToInt(const std::string &text)
{
	errno = 0;
	const long long v = std::strtoll(text.c_str(), nullptr, 10);
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return static_cast<s32>(v);
}

f32 styleTextToFloat(const std::string &text)
{
	return static_cast<f32>(std::atof(text.c_str()));
}

// Truncation toward zero that stays defined for NaN and huge values.
s32 styleFloatToInt(f32 v)
{
	if (std::isnan(v))
		return 0;
	if (v >= 2147483520.0f)
		return INT_MAX;
	if (v <= -2147483648.0f)
		return INT_MIN;
	return static_cast<s32>(v);
}

} // namespace

std::optional<StyleSpec::Property> StyleSpec::propertyFromName(std::string_view name)
{
	for (u8 i = 0; i < NUM_PROPERTIES; ++i) {
		if (name == k_style_property_names[i])
			return static_cast<Property>(i);
	}
	return std::nullopt;
}

const char *StyleSpec::propertyName(Property prop)
{
	return prop < NUM_PROPERTIES ? k_style_property_names[prop] : "";
}

std::optional<StyleSpec::State> StyleSpec::stateFromName(std::string_view name)
{
	if (name == "default")
		return STATE_DEFAULT;
	if (name == "focused")
		return STATE_FOCUSED;
	if (name == "hovered")
		return STATE_HOVERED;
	if (name == "pressed")
		return STATE_PRESSED;
	return std::nullopt;
}

video::SColor StyleSpec::getColor(Property prop) const
{
	video::SColor color(0);
	parseColorString(m_values[prop], color, false, 0xff);
	return color;
}

video::SColor StyleSpec::getColor(Property prop, video::SColor def) const
{
	const std::string &value = m_values[prop];
	if (value.empty())
		return def;
	video::SColor color = def;
	if (!parseColorString(value, color, false, 0xff))
		return def;
	return color;
}

std::array<video::SColor, 4> StyleSpec::getColorArray(Property prop, std::array<video::SColor, 4> def) const
{
	const std::string &value = m_values[prop];
	std::array<std::string, 4> texts;
	if (value.empty() || !parseArray(value, texts))
		return def;
	for (size_t i = 0; i < 4; ++i) {
		video::SColor color;
		if (parseColorString(texts[i], color, false, 0xff))
			def[i] = color;
	}
	return def;
}

std::array<s32, 4> StyleSpec::getIntArray(Property prop, std::array<s32, 4> def) const
{
	const std::string &value = m_values[prop];
	std::array<std::string, 4> texts;
	if (value.empty() || !parseArray(value, texts))
		return def;
	std::array<s32, 4> result;
	for (size_t i = 0; i < 4; ++i)
		result[i] = styleTextToInt(texts[i]);
	return result;
}

bool StyleSpec::getBool(Property prop, bool def) const
{
	const std::string &value = m_values[prop];
	return value.empty() ? def : is_yes(value);
}

core::rect<s32> StyleSpec::getRect(Property prop, core::rect<s32> def) const
{
	const std::string &value = m_values[prop];
	if (value.empty())
		return def;
	core::rect<s32> rect;
	if (!parseRect(value, rect))
		return def;
	return rect;
}

core::vector2d<f32> StyleSpec::getVector2f(Property prop, core::vector2d<f32> def) const
{
	const std::string &value = m_values[prop];
	if (value.empty())
		return def;
	core::vector2d<f32> vec;
	if (!parseVector2f(value, vec))
		return def;
	return vec;
}

core::vector2d<s32> StyleSpec::getVector2i(Property prop, core::vector2d<s32> def) const
{
	const std::string &value = m_values[prop];
	if (value.empty())
		return def;
	core::vector2d<f32> vec;
	if (!parseVector2f(value, vec))
		return def;
	return {styleFloatToInt(vec.X), styleFloatToInt(vec.Y)};
}

video::ITexture *StyleSpec::getTexture(Property prop, ISimpleTextureSource *tsrc, video::ITexture *def) const
{
	const std::string &value = m_values[prop];
	if (value.empty())
		return def;
	// A style applied before the creator handed in a source draws no image.
	return tsrc ? tsrc->getTexture(value) : nullptr;
}

u32 StyleSpec::fontSizeFromText(std::string_view text, u32 mode_default_size)
{
	double size;
	const std::string str(text);
	if (str.empty()) {
		size = 0.0;
	} else if (str[0] == '*') {
		const f32 factor = static_cast<f32>(std::atof(str.c_str() + 1));
		size = static_cast<f32>(mode_default_size) * factor;
	} else if (str[0] == '+' || str[0] == '-') {
		size = static_cast<double>(mode_default_size) + static_cast<double>(styleTextToInt(str));
	} else {
		size = styleTextToInt(str);
	}
	// NaN fails both comparisons and would slip through a plain clamp.
	if (!(size >= 1.0))
		return 1;
	if (size > 999.0)
		return 999;
	return static_cast<u32>(size);
}

gui::IGUIFont *StyleSpec::getFont() const
{
	const std::string &font = m_values[FONT];
	const std::string &size_text = m_values[FONT_SIZE];
	if (font.empty() && size_text.empty())
		return nullptr;

	FontSpec spec(FONT_SIZE_UNSPECIFIED, FM_Standard, false, false, true);
	for (const std::string &token : split(font, ',', '\\')) {
		if (token == "normal")
			spec.mode = FM_Standard;
		else if (token == "mono")
			spec.mode = FM_Mono;
		else if (token == "bold")
			spec.bold = true;
		else if (token == "italic")
			spec.italic = true;
		else if (token == "_no_server_media")
			spec.allow_server_media = false;
	}
	if (!g_fontengine)
		return nullptr;
	if (!size_text.empty())
		spec.size = fontSizeFromText(size_text, g_fontengine->getFontSize(spec.mode));
	// A font that cannot be made leaves the element on its skin font
	// instead of ending the frame.
	return g_fontengine->getFont(spec, true);
}

bool StyleSpec::parseArray(std::string_view value, std::array<std::string, 4> &out)
{
	std::vector<std::string> texts = split(value, ',', '\\');
	switch (texts.size()) {
	case 1:
		out = {texts[0], texts[0], texts[0], texts[0]};
		return true;
	case 2:
		out = {texts[0], texts[1], texts[0], texts[1]};
		return true;
	case 4:
		out = {texts[0], texts[1], texts[2], texts[3]};
		return true;
	default:
		warningstream << "Invalid array size (" << texts.size() << " arguments): \"" << value << "\"" << std::endl;
		return false;
	}
}

bool StyleSpec::parseRect(std::string_view value, core::rect<s32> &out)
{
	std::vector<std::string> texts = split(value, ',', '\\');
	if (texts.size() == 4) {
		out = core::rect<s32>(styleTextToInt(texts[0]), styleTextToInt(texts[1]), styleTextToInt(texts[2]),
				styleTextToInt(texts[3]));
	} else if (texts.size() == 2) {
		const s32 x = styleTextToInt(texts[0]);
		const s32 y = styleTextToInt(texts[1]);
		// -INT_MIN does not exist; the nearest inset does.
		out = core::rect<s32>(x, y, x == INT_MIN ? INT_MAX : -x, y == INT_MIN ? INT_MAX : -y);
	} else if (texts.size() == 1) {
		const s32 x = styleTextToInt(texts[0]);
		const s32 nx = x == INT_MIN ? INT_MAX : -x;
		out = core::rect<s32>(x, x, nx, nx);
	} else {
		warningstream << "Invalid rectangle string format: \"" << value << "\"" << std::endl;
		return false;
	}
	return true;
}

bool StyleSpec::parseVector2f(std::string_view value, core::vector2d<f32> &out)
{
	std::vector<std::string> texts = split(value, ',', '\\');
	if (texts.size() == 2) {
		out = {styleTextToFloat(texts[0]), styleTextToFloat(texts[1])};
	} else if (texts.size() == 1) {
		const f32 v = styleTextToFloat(texts[0]);
		out = {v, v};
	} else {
		warningstream << "Invalid 2d vector string format: \"" << value << "\"" << std::endl;
		return false;
	}
	return true;
}

void StyleSpec::merge(const StyleSpec &other)
{
	for (size_t i = 0; i < NUM_PROPERTIES; ++i) {
		if (!other.m_declared[i])
			continue;
		m_values[i] = other.m_values[i];
		m_declared[i] = true;
	}
}

StyleSpec StyleSpec::getStyleFromStatePropagation(const StateStyles &styles, State state)
{
	StyleSpec result = styles[STATE_DEFAULT];
	result.setState(state);
	if (state == STATE_DEFAULT)
		return result;
	for (u8 i = 1; i <= state && i < NUM_STATES; ++i) {
		if (state & i)
			result.merge(styles[i]);
	}
	return result;
}
