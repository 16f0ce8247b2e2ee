// The look of a GUI element as a form's "style" and "style_type" elements
// give it: 28 named properties kept as the author's texts, read into
// colours, rectangles, vectors, arrays, textures and fonts only when an
// element applies them. Elements whose look follows their interaction state
// keep one style per state (focused, hovered, pressed and their unions) and
// build the effective one by propagation from the default state.
// Malformed values are logged as warnings and read as the reader's default.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/types.h"
#include "base/text/string.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"
#include "engine/video/SColor.h"

namespace engine::gui
{
class IGUIFont;
}
namespace engine::video
{
class ITexture;
}
class ISimpleTextureSource;

class StyleSpec
{
public:
	enum Property : u8
	{
		TEXTCOLOR,
		BGCOLOR,
		BGCOLOR_HOVERED,
		BGCOLOR_PRESSED,
		NOCLIP,
		BORDER,
		BGIMG,
		BGIMG_HOVERED,
		BGIMG_MIDDLE,
		BGIMG_PRESSED,
		FGIMG,
		FGIMG_HOVERED,
		FGIMG_MIDDLE,
		FGIMG_PRESSED,
		ALPHA,
		CONTENT_OFFSET,
		PADDING,
		FONT,
		FONT_SIZE,
		HALIGN,
		VALIGN,
		COLORS,
		BORDERCOLORS,
		BORDERWIDTHS,
		SOUND,
		SPACING,
		SIZE,
		EDITABLE,
		NUM_PROPERTIES,
	};

	// A set of interaction flags; the values 0..7 are the eight states.
	enum State : u8
	{
		STATE_DEFAULT = 0,
		STATE_FOCUSED = 1 << 0,
		STATE_HOVERED = 1 << 1,
		STATE_PRESSED = 1 << 2,
		NUM_STATES = 1 << 3,
	};

	using StateStyles = std::array<StyleSpec, NUM_STATES>;

	// Exact names; the form parser trims and lower-cases first.
	static std::optional<Property> propertyFromName(std::string_view name);
	static std::optional<State> stateFromName(std::string_view name);
	static const char *propertyName(Property prop);

	void set(Property prop, std::string value)
	{
		m_values[prop] = std::move(value);
		m_declared[prop] = true;
	}
	const std::string &get(Property prop, const std::string &def) const
	{
		return m_values[prop].empty() ? def : m_values[prop];
	}
	// Only a non-empty value counts, also when it was declared empty.
	bool isNotDefault(Property prop) const { return !m_values[prop].empty(); }
	bool isDeclared(Property prop) const { return m_declared[prop]; }

	State getState() const { return m_state; }
	void setState(State state) { m_state = state; }

	// Transparent black when the value does not parse.
	video::SColor getColor(Property prop) const;
	video::SColor getColor(Property prop, video::SColor def) const;
	// One, two (a, b, a, b) or four colours; each that parses replaces the
	// default's.
	std::array<video::SColor, 4> getColorArray(Property prop, std::array<video::SColor, 4> def) const;
	std::array<s32, 4> getIntArray(Property prop, std::array<s32, 4> def) const;
	bool getBool(Property prop, bool def) const;
	core::rect<s32> getRect(Property prop, core::rect<s32> def) const;
	core::vector2d<f32> getVector2f(Property prop, core::vector2d<f32> def) const;
	// The float vector truncated toward zero.
	core::vector2d<s32> getVector2i(Property prop, core::vector2d<s32> def) const;
	// The source's texture of the value, which may be null.
	video::ITexture *getTexture(Property prop, ISimpleTextureSource *tsrc, video::ITexture *def) const;
	// Null when neither "font" nor "font_size" is given, or without a font
	// engine.
	gui::IGUIFont *getFont() const;

	// On failure: false, a warning, and out untouched.
	static bool parseArray(std::string_view value, std::array<std::string, 4> &out);
	// Four numbers are two corners; two or one are insets from every edge
	// (the far corner negative).
	static bool parseRect(std::string_view value, core::rect<s32> &out);
	static bool parseVector2f(std::string_view value, core::vector2d<f32> &out);

	// The font size "font_size" asks for against a mode's default size,
	// clamped to 1..999.
	static u32 fontSizeFromText(std::string_view text, u32 mode_default_size);

	// Copies every property the other style declared; the state stays.
	void merge(const StyleSpec &other);

	// The default style with every state style sharing a flag with state
	// merged over it, in increasing state order.
	static StyleSpec getStyleFromStatePropagation(const StateStyles &styles, State state);

private:
	std::array<bool, NUM_PROPERTIES> m_declared{};
	std::array<std::string, NUM_PROPERTIES> m_values;
	State m_state = STATE_DEFAULT;
};
