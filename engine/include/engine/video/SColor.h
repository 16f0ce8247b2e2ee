// 32-bit ARGB colour of the engine layer: one u32, alpha in the top byte,
// then red, green and blue. Serialised and parsed as that value as a whole.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace video
{

class SColor
{
public:
	constexpr SColor() : color(0) {}
	constexpr SColor(u32 a, u32 r, u32 g, u32 b) :
		color(((a & 0xff) << 24) | ((r & 0xff) << 16) | ((g & 0xff) << 8) | (b & 0xff))
	{}
	constexpr SColor(u32 clr) : color(clr) {}

	constexpr u32 getAlpha() const { return color >> 24; }
	constexpr u32 getRed() const { return (color >> 16) & 0xff; }
	constexpr u32 getGreen() const { return (color >> 8) & 0xff; }
	constexpr u32 getBlue() const { return color & 0xff; }

	void setAlpha(u32 a) { color = ((a & 0xff) << 24) | (color & 0x00ffffff); }
	void setRed(u32 r) { color = ((r & 0xff) << 16) | (color & 0xff00ffff); }
	void setGreen(u32 g) { color = ((g & 0xff) << 8) | (color & 0xffff00ff); }
	void setBlue(u32 b) { color = (b & 0xff) | (color & 0xffffff00); }

	void set(u32 a, u32 r, u32 g, u32 b) { *this = SColor(a, r, g, b); }
	void set(u32 col) { color = col; }

	constexpr bool operator==(const SColor &o) const { return color == o.color; }
	constexpr bool operator!=(const SColor &o) const { return color != o.color; }
	constexpr bool operator<(const SColor &o) const { return color < o.color; }

	// alpha << 24 | red << 16 | green << 8 | blue
	u32 color;
};

} // namespace video
} // namespace engine
