// The description of one fractal noise, as stored in settings and passed to
// the noise library of world generation.
#pragma once

#include "base/system/types.h"
#include "base/text/string.h"

constexpr u32 NOISE_FLAG_DEFAULTS = 0x01;
constexpr u32 NOISE_FLAG_EASED = 0x02;
constexpr u32 NOISE_FLAG_ABSVALUE = 0x04;
// Stored for compatibility; they change nothing.
constexpr u32 NOISE_FLAG_POINTBUFFER = 0x08;
constexpr u32 NOISE_FLAG_SIMPLEX = 0x10;

extern const FlagDesc flagdesc_noiseparams[];

struct NoiseParams
{
	float offset = 0.0f;
	float scale = 1.0f;
	v3f spread = v3f(250, 250, 250);
	s32 seed = 12345;
	u16 octaves = 3;
	float persist = 0.6f;
	float lacunarity = 2.0f;
	u32 flags = NOISE_FLAG_DEFAULTS;

	NoiseParams() = default;

	NoiseParams(float offset_, float scale_, const v3f &spread_, s32 seed_,
			u16 octaves_, float persist_, float lacunarity_,
			u32 flags_ = NOISE_FLAG_DEFAULTS) :
		offset(offset_), scale(scale_), spread(spread_), seed(seed_),
		octaves(octaves_), persist(persist_), lacunarity(lacunarity_),
		flags(flags_)
	{}
};
