#include "client/mesh/vertex_light.h"

#include <algorithm>
#include <cmath>

#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

LightPair::LightPair(f32 day, f32 night) :
	lightDay((u8)std::clamp<f32>(day, 0.0f, 255.0f)),
	lightNight((u8)std::clamp<f32>(night, 0.0f, 255.0f))
{
}

// Light sources come from the server: a value above the highest level must
// not index past the light curve.
static u8 clamped_source(const ContentFeatures &f)
{
	return std::min<u8>(f.light_source, LIGHT_SUNLIGHT);
}

static u8 bank_level(MapNode n, const ContentFeatures &f, LightBank bank)
{
	const u8 stored = f.paramtype == CPT_LIGHT
			? (bank == LIGHTBANK_DAY ? (n.param1 & 0x0F) : (n.param1 >> 4))
			: 0;
	return std::max(stored, clamped_source(f));
}

u16 getInteriorLight(MapNode n, s32 increment, const NodeDefManager *ndef)
{
	const ContentFeatures &f = ndef->get(n);
	u8 decoded[2];
	for (LightBank bank : voxalgo::banks) {
		const s32 level = std::clamp<s32>(bank_level(n, f, bank) + increment, 0, LIGHT_SUNLIGHT);
		decoded[bank] = light_LUT[level];
	}
	return LightPair(decoded[LIGHTBANK_DAY], decoded[LIGHTBANK_NIGHT]).getPair();
}

u16 faceLight(MapNode n, MapNode n2, const NodeDefManager *ndef)
{
	const ContentFeatures &f = ndef->get(n);
	const ContentFeatures &f2 = ndef->get(n2);
	const u8 source = std::max(clamped_source(f), clamped_source(f2));
	u8 decoded[2];
	for (LightBank bank : voxalgo::banks) {
		const u8 level = std::max({bank_level(n, f, bank), bank_level(n2, f2, bank), source});
		decoded[bank] = light_LUT[level];
	}
	return LightPair(decoded[LIGHTBANK_DAY], decoded[LIGHTBANK_NIGHT]).getPair();
}

void get_sunlight_color(LightColorF *sunlight, u32 daynight_ratio)
{
	const f32 r = (f32)daynight_ratio;
	sunlight->r = r * 1.0f / 1000.0f - 0.04f;
	sunlight->g = sunlight->r;
	sunlight->b = r * 0.98f / 1000.0f + 0.078f;
}

void final_color_blend(video::SColor *result, u16 light, u32 daynight_ratio)
{
	LightColorF day_light;
	get_sunlight_color(&day_light, daynight_ratio);
	day_light.a = 1.0f;
	final_color_blend(result, encode_light(light, 0), day_light);
}

// Brightness / 8 to extra blue: dark scenes lean blue as night does.
static const u8 emphase_blue_when_dark[32] = {
	1, 4, 6, 6, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

static u32 to_channel(f32 v)
{
	return (u32)std::clamp<s32>((s32)(v * 255.0f), 0, 255);
}

void final_color_blend(video::SColor *result, const video::SColor &data,
		const LightColorF &dayLight)
{
	static const LightColorF artificial_color{1.04f, 1.04f, 1.04f, 1.0f};
	const f32 inv255 = 0.003921569f;
	const f32 f = data.getAlpha() * inv255;
	const f32 r = data.getRed() * inv255 * 2.0f *
			(f * dayLight.r + (1.0f - f) * artificial_color.r);
	const f32 g = data.getGreen() * inv255 * 2.0f *
			(f * dayLight.g + (1.0f - f) * artificial_color.g);
	f32 b = data.getBlue() * inv255 * 2.0f *
			(f * dayLight.b + (1.0f - f) * artificial_color.b);
	const s32 brightness = std::clamp<s32>((s32)((r + g + b) / 3.0f * 255.0f), 0, 255);
	b += emphase_blue_when_dark[brightness / 8] / 255.0f;
	result->setRed(to_channel(r));
	result->setGreen(to_channel(g));
	result->setBlue(to_channel(b));
}

f32 face_shading_factor(const v3f normal)
{
	const f32 x2 = normal.X * normal.X;
	const f32 y2 = normal.Y * normal.Y;
	const f32 z2 = normal.Z * normal.Z;
	if (normal.Y < 0)
		return 0.670820f * x2 + 0.447213f * y2 + 0.836660f * z2;
	if ((f64)x2 > 1e-3 || (f64)z2 > 1e-3)
		return 0.670820f * x2 + y2 + 0.836660f * z2;
	return -1.0f;
}

void applyFacesShading(video::SColor &color, const v3f normal)
{
	apply_face_shading_factor(color, face_shading_factor(normal));
}
