// Light in vertex colours. A vertex carries its day and night light in one
// colour: red = green = blue = half the brighter of the two, alpha = the
// share of the day light that comes from the sun. The shaders and
// final_color_blend mix sunlight and artificial light from that every
// frame, so a change of the time of day touches no vertex.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/nodes/mapnode.h"

class NodeDefManager;

// A colour of four floats 0..1; the engine layer has no float colour yet.
struct LightColorF
{
	f32 r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// Day brightness in the low byte, night brightness in the high byte, each
// already decoded from a light level (0..255).
struct LightPair
{
	u8 lightDay = 0;
	u8 lightNight = 0;

	LightPair() = default;
	explicit LightPair(u16 value) : lightDay(value & 0xFF), lightNight(value >> 8) {}
	LightPair(u8 day, u8 night) : lightDay(day), lightNight(night) {}
	LightPair(f32 day, f32 night);
	u16 getPair() const { return (u16)((lightNight << 8) | lightDay); }
	operator u16() const { return getPair(); }
};

// The node's own light per bank, raised to its light source, moved by
// increment and decoded.
u16 getInteriorLight(MapNode n, s32 increment, const NodeDefManager *ndef);

// The flat light of a cube face between a node and its neighbour.
u16 faceLight(MapNode n, MapNode n2, const NodeDefManager *ndef);

namespace light_encoding
{
// n / d for n <= 255 * 255 and d in 1..255 by a multiply: the rounded-up
// reciprocal's excess, at most n / 2^32, stays below 1 / d.
constexpr u64 reciprocal(u32 d)
{
	return (1ull << 32) / d + 1;
}
constexpr std::array<u64, 256> make_reciprocals()
{
	std::array<u64, 256> t{};
	for (u32 d = 1; d < 256; d++)
		t[d] = reciprocal(d);
	return t;
}
inline constexpr std::array<u64, 256> k_reciprocals = make_reciprocals();
constexpr u32 divide(u32 n, u32 d)
{
	return (u32)((n * k_reciprocals[d]) >> 32);
}
} // namespace light_encoding

// Inline: every vertex of a mesh passes here.
inline video::SColor encode_light(u16 light, u8 emissive_light)
{
	const u32 day = light & 0xFF;
	const u32 night = std::min<u32>((light >> 8) + emissive_light * 5 / 2, 255);
	if (night > day)
		return video::SColor(0, night / 2, night / 2, night / 2);
	if (day == 0)
		return video::SColor(0, 0, 0, 0);
	const u32 sun_share = 255 - light_encoding::divide(night * 255, day);
	return video::SColor(sun_share, day / 2, day / 2, day / 2);
}
inline video::SColor encode_light(LightPair light, u8 emissive_light)
{
	return encode_light(light.getPair(), emissive_light);
}

// The sunlight colour of a day-night ratio (0..1000); alpha untouched.
void get_sunlight_color(LightColorF *sunlight, u32 daynight_ratio);
// The colour a vertex shows; both keep the alpha *result already holds.
void final_color_blend(video::SColor *result, u16 light, u32 daynight_ratio);
void final_color_blend(video::SColor *result, const video::SColor &data,
		const LightColorF &dayLight);

// Darkens a colour by the direction its face points in (up stays, down
// darkest); a zero normal leaves it alone.
void applyFacesShading(video::SColor &color, const v3f normal);
// The same in two steps, for faces of many vertices: the factor of a
// normal (negative where the colour stays) and its application.
f32 face_shading_factor(const v3f normal);
inline void apply_face_shading_factor(video::SColor &color, f32 factor)
{
	if (factor < 0.0f)
		return;
	auto shade = [factor](u32 c) {
		return (u32)std::clamp<f32>(std::floor(c * factor + 0.5f), 0.0f, 255.0f);
	};
	color.setRed(shade(color.getRed()));
	color.setGreen(shade(color.getGreen()));
	color.setBlue(shade(color.getBlue()));
}
